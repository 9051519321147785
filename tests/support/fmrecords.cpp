/*
 * Scans a file in key order through the ARB that the open leaves in the FDB, and looks up a
 * structure date by running the same scan over the dictionary's FILE records.
 */
#include "support/fmrecords.h"

#include "filemgr/filemgr.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"

std::vector<std::string> fm_records(FDB f, size_t len, bool as_stored) {
  if (!fm_open(&f, 0)) return {"open failed: " + std::to_string(f.fdb_stat)};
  std::vector<std::string> out;
  ARB* a = f.fdb_arb;
  std::vector<uint8_t> buf(len);
  a->arb_rec = buf.data();
  a->arb_rlen = uint16_t(len);
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a))
    for (;;) {
      a->arb_rec = buf.data();
      // ARB_FIRST is for fm_start alone, so the mode is cleared before each read.
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      // With len 440, a stored length of 120 keeps 120 bytes; 0 or anything from 440 up keeps all
      // 440.
      const bool cut = as_stored && f.fdb_var && a->arb_cur_len != 0 && a->arb_cur_len < len;
      out.emplace_back(reinterpret_cast<const char*>(buf.data()), cut ? a->arb_cur_len : len);
    }
  a->arb_mod = 0;
  fm_close(a);
  return out;
}

std::pair<uint32_t, uint32_t> dictionary_date(const char* name, const char* app, const char* ver) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  if (!sys_fdb_by_name("FILE", &f, k, sd, app, ver)) return {0, 0};
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  const std::string want = (std::string(name) + "        ").substr(0, 8);
  for (const std::string& r : fm_records(f, f.fdb_rlen)) {
    // The date's two 4-byte words end at 140; the length check also drops the short entry of a
    // failed open, which so ends in {0, 0}.
    if (r.size() < 140 || r.compare(0, 8, want) != 0) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(r.data()) + 132;  // the structure date
    return {get_le32(p), get_le32(p + 4)};
  }
  return {0, 0};
}
