// A file-manager session over the test data directory of
// tests/data/sysfiles.txt. The native drivers (types 1 and 9) are stood in
// for by two copies of the memory driver's table, so that files of every
// kind live in memory and each test starts from the same dictionary.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/foundation.h"
#include "filemgr/internal/mmfile.h"
#include "mkdata.h"
#include "support/wmstart.h"

class FmSession : public ::testing::Test {
 protected:
  static inline fms_fn native32{};
  static inline fms_fn native64{};

  void SetUp() override {
    for (const char* v : kEnv) unsetenv(v);
    com_fill();
    fms_reset_for_tests();
    fmfi_reset_for_tests();
    mmfile_reset_for_tests();
    ASSERT_EQ(fms_init(), 1);
    native32 = *fms_table(FMS_TYPE_MM);
    native64 = *fms_table(FMS_TYPE_MM);
    fms_register(FMS_TYPE_UNIX, &native32);
    fms_register(FMS_TYPE_UNIX64, &native64);
    std::string err;
    ASSERT_EQ(mkdata_load_file(KIVO_SOURCE_DIR "/tests/data/sysfiles.txt", &err), 1) << err;
    if (!start_late) {
      ASSERT_EQ(fm_init(), 1);
      ASSERT_TRUE(start_window_manager());
    }
  }
  void TearDown() override {
    end_window_manager();
    for (const char* v : kEnv) unsetenv(v);
    fmfi_reset_for_tests();
    fms_reset_for_tests();
    mmfile_reset_for_tests();
  }

  // A data file of application TST in a database, one key of 8 bytes.
  FDB data_fdb(const char* db, const char* name, uint8_t kind = FI_KIND_DISK, uint8_t type = PATH_TYPE_DATA) {
    init_sdb_func(&sdb_, 0, 0, 8, SDB_TEXT, ' ');
    INIT_KDB(&kdb_, 0, '+', 0, &sdb_, 1);
    FDB f;
    INIT_FDB(&f, kind, 64, 0, &kdb_, 1);
    INIT_DB_PATH(&f, db, "TST", "01", name, type);
    f.fdb_date[0] = 100;
    f.fdb_date[1] = 1;
    return f;
  }

  bool start_late = false;  // the test calls fm_init itself
  static constexpr const char* kEnv[] = {"KIVO_DATA_SERVER", "KIVO_DB_GROUP", "KIVO_TOLERATE_MISSING_SYSDIR",
                                         "KIVO_32BIT_PORTDATA"};

 private:
  KDB kdb_;
  SDB sdb_;
};

// Records of 64 bytes ('.' after an 8-character key), written in order.
inline void put_recs(ARB* a, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    uint8_t rec[64];
    std::memset(rec, '.', sizeof rec);
    put_text(rec, 8, k);
    a->arb_rec = rec;
    a->arb_rlen = sizeof rec;
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << k;
  }
}

// The records of a file (up to 64 bytes) in the order of key 0: the first
// `take` bytes of each, or its current length when take is 0.
inline std::vector<std::string> records_of(ARB* a, size_t take) {
  std::vector<std::string> out;
  uint8_t rec[64];
  a->arb_rec = rec;
  a->arb_rlen = sizeof rec;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return out;
  for (;;) {
    a->arb_rec = rec;
    a->arb_rlen = sizeof rec;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    out.emplace_back(reinterpret_cast<char*>(rec), take != 0 ? take : a->arb_cur_len);
  }
  return out;
}

inline std::vector<std::string> keys_of(ARB* a) { return records_of(a, 8); }
