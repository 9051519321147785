/*
 * Both constructors end in start, which points the session at a data directory, clears what
 * earlier tests left and brings the file manager up; the destructor clears it all again. The state
 * is the process's own, so a second FmDataDir alive at the same time would reset the first.
 */
#include "support/fmdata.h"

#include <cstdint>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "nativefs/nativefs_testseam.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "drivers/drivers_testseam.h"
#include "nativefs/unixio.h"
#include "session/session_testseam.h"
#include "support/datadir.h"

namespace {
void reset_all() {
  // The SQL driver's blocks live in the file manager's pools: they go
  // first.
  odio_reset_for_tests();
  la_reset_for_tests();
  fmfi_reset_for_tests();
  unixio_reset_for_tests();
  fms_reset_for_tests();
  mmfile_reset_for_tests();
  fdcache_reset_for_tests<Addr32>();
  fdcache_reset_for_tests<Addr64>();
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
  // fm_init runs only once fms_init has returned 1; if either fails, ok() stays false.
  ok_ = fms_init() == 1 && fm_init() == 1;
}

FmDataDir::~FmDataDir() {
  reset_all();
  com_text_set(com->com_data_path, nullptr, 0);
}

std::vector<std::string> design_records(const std::string& dir, DesignFdbInit init, size_t len, bool as_stored,
                                        const char* app, const char* ver) {
  // The session lasts for this call alone: the records are copied into the returned strings before
  // data's destructor resets the file manager.
  FmDataDir data(dir);
  if (!data.ok()) return {"no file manager"};
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  init(&f, k, sd, app, ver);
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  return fm_records(f, len, as_stored);
}
