// A file manager in this process whose disk files (driver type 1, as the
// minimal open layer chooses without a directory record) go to a driver
// under test: the C-ISAM driver or the native one, over a data directory
// of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "disam/disam_testseam.h"
#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/unixio.h"
#include "support/record_suite.h"
#include "support/tempdir.h"

class DiskDriverEnv {
 public:
  // cisam: the C-ISAM driver, else the native 32-bit one.
  explicit DiskDriverEnv(bool cisam) {
    com_fill();
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    com_text_set(com->com_data_path, dir.path().c_str(), dir.path().size());
    const fms_fn* t = nullptr;
    if (cisam) vrms_init(&t);
    else t = unix_fm_init();
    fms_register(FMS_TYPE_UNIX, t);
  }
  ~DiskDriverEnv() {
    vrms_reset_for_tests();
    cisam_reset_for_tests();
    disam_reset_for_tests();
    unixio_reset_for_tests();
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
    fms_register(FMS_TYPE_UNIX, nullptr);
    com_text_set(com->com_data_path, nullptr, 0);
    unsetenv("KIVO_ISKEYSEG");
  }
  TempDir dir;
};

// The path of a data file of application TST version 01 without directory
// record or dictionary.
inline void place_tst(FDB* fdb, const std::string& name) {
  std::memcpy(fdb->fdb_path.path_ap, "TST", 3);
  std::memcpy(fdb->fdb_path.path_ver, "01", 2);
  put_text(reinterpret_cast<uint8_t*>(fdb->fdb_path.path_nam), 8, name.c_str());
  fdb->fdb_path.path_type = PATH_TYPE_DATA;
  fdb->fdb_opt |= FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
}
