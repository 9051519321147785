// A file-manager session with the files the saved-file tests use: a
// variable-length indexed file and the keyless carrier of a saved file.
#pragma once

#include <string>
#include <vector>

#include "fmopen_fixture.h"

class SaveSession : public FmSession {
 protected:
  // A variable-length indexed file (up to 64 bytes, key the first byte).
  FDB var_fdb(const char* name) {
    init_sdb_func(&sdb1_, 0, 0, 1, SDB_TEXT, ' ');
    INIT_KDB(&kdb1_, 0, '+', 0, &sdb1_, 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, 64, 1, &kdb1_, 1);
    INIT_DB_PATH(&f, "ABC", "TST", "01", name, PATH_TYPE_DATA);
    f.fdb_date[0] = 100;
    f.fdb_date[1] = 1;
    return f;
  }
  // A variable-length file without keys: the carrier of a saved file.
  FDB seq_fdb(const char* name) {
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, 64, 1, nullptr, 0);
    INIT_DB_PATH(&f, "ABC", "TST", "01", name, PATH_TYPE_DATA);
    f.fdb_date[0] = 100;
    f.fdb_date[1] = 1;
    return f;
  }
  ARB* create(FDB f) {
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
    f.fdb_acc = f.fdb_shr = 15;
    EXPECT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  static void put(ARB* a, const std::string& r) {
    std::vector<uint8_t> b(r.begin(), r.end());
    a->arb_rec = b.data();
    a->arb_rlen = uint16_t(b.size());
    a->arb_cur_len = uint16_t(b.size());
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << r;
  }
  static void rewind(ARB* a) {
    uint8_t rec[64];
    a->arb_rec = rec;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(a), 1);
  }

 private:
  KDB kdb1_;
  SDB sdb1_;
};
