#include "support/fmdata.h"

#include <cstdint>

#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "foundation/com.h"
#include "session/la.h"
#include "foundation/mm.h"
#include "filemgr/mmfile.h"
#include "nativefs/brf.h"
#include "nativefs/fdcache.h"
#include "nativefs/ntvaddr.h"
#include "nativefs/unixio.h"
#include "support/datadir.h"

namespace {
void reset_all() {
  la_reset_for_tests();
  fmfi_reset_for_tests();
  unixio_reset_for_tests();
  fms_reset_for_tests();
  mmfile_reset_for_tests();
  FdCache<Addr32>::reset_for_tests();
  FdCache<Addr64>::reset_for_tests();
  brf_reset_for_tests();
}
}  // namespace

FmDataDir::FmDataDir(bool installed) {
  prepare_data_dir(dir.path(), installed);
  start(dir.path());
}

FmDataDir::FmDataDir(const std::string& existing) { start(existing); }

void FmDataDir::start(const std::string& path) {
  com_fill();
  com->com_conn = 1;  // internal faults come back without the console
  com_text_set(com->com_data_path, path.c_str(), path.size());
  reset_all();
  ok_ = fms_init() == 1 && fm_init() == 1;
}

FmDataDir::~FmDataDir() {
  reset_all();
  com_text_set(com->com_data_path, nullptr, 0);
}

std::vector<std::string> fm_records(FDB f, size_t len) {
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
      out.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
    }
  a->arb_mod = 0;
  fm_close(a);
  return out;
}
