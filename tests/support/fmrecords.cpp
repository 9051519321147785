#include "support/fmrecords.h"

#include "filemgr/filemgr.h"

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
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      const bool cut = as_stored && f.fdb_var && a->arb_cur_len != 0 && a->arb_cur_len < len;
      out.emplace_back(reinterpret_cast<const char*>(buf.data()), cut ? a->arb_cur_len : len);
    }
  a->arb_mod = 0;
  fm_close(a);
  return out;
}
