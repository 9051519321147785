// Enciphered files opened through the file manager: the native driver
// takes the cipher and key that the file's directory records name and
// hands them to the record file, in both builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crypt_fixture.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "foundation/foundation_testseam.h"
#include "nativefs/internal/brf.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/unixio.h"
#include "support/tempdir.h"

namespace {

using namespace crypt_fixture;

constexpr const char* kEnv[] = {"KIVO_DATA_SERVER", "KIVO_DB_GROUP", "KIVO_TOLERATE_MISSING_SYSDIR",
                                "KIVO_32BIT_PORTDATA"};
constexpr uint16_t kFmcryptRecLen = 64;

// A session whose system files and data files are native files of a data
// directory, both builds registered.
class FmCryptTest : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    for (const char* v : kEnv) unsetenv(v);
    for (const char* v : kCryptVars) unsetenv(v);
    com_fill();
    com->com_conn = 5;  // faults are reported without asking the console
    fms_reset_for_tests();
    fmfi_reset_for_tests();
    mmfile_reset_for_tests();
    unixio_reset_for_tests();
    ASSERT_EQ(fms_init(), 1);
    com_text_set(com->com_data_path, dir_.path().c_str(), dir_.path().size());
    fms_register(FMS_TYPE_UNIX, unix_fm_init());
    fms_register(FMS_TYPE_UNIX64, unix_fm_init64());
    set_phrase(marked(1));
    std::string err;
    ASSERT_EQ(mkdata_load_file(KIVO_SOURCE_DIR "/tests/data/sysfiles.txt", &err), 1) << err;
    name_directory_key(marked(7));
    ASSERT_EQ(fm_init(), 1);
  }
  void TearDown() override {
    fmfi_reset_for_tests();
    fms_reset_for_tests();
    unixio_reset_for_tests();
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
    brf_reset_for_tests();
    mmfile_reset_for_tests();
    ut_crypt_reset_for_tests();
    com_text_set(com->com_data_path, nullptr, 0);
  }

  // The directory record of TST/SECRET in database ABC, served by the
  // build under test, names a cipher and the key field of `material`; with
  // in_defaults the key is in its defaults record "KEYED" instead and the
  // directory's key field is blank.
  void name_directory_key(const Bytes& material, bool in_defaults = false) {
    std::string field = key_field(material);
    std::string text = "file SYSDIR\nrec 0=ABC 3=TST 6=\"  \" 8=SECRET 16=u32:0 20=u16:" + std::to_string(GetParam()) +
                       " 22=KEYED 564=\"   \" 567=\" \" 568=u32:100 572=u32:1";
    if (in_defaults) text += "\nfile SYSDFLT\nrec 0=KEYED 30=u16:" + std::to_string(GetParam()) + " 32=1 1171=AES-128-ECB 1201=" + field;
    else text += " 919=AES-128-ECB 949=" + field;
    std::string err;
    ASSERT_EQ(mkdata_load_text(text + "\n", &err), 1) << err;
  }

  FDB secret_fdb() {
    init_sdb_func(&sdb_, 0, 0, 8, SDB_TEXT, ' ');
    INIT_KDB(&kdb_, 0, '+', 0, &sdb_, 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, kFmcryptRecLen, 0, &kdb_, 1);
    INIT_DB_PATH(&f, "ABC", "TST", "01", "SECRET", PATH_TYPE_DATA);
    f.fdb_date[0] = 100;
    f.fdb_date[1] = 1;
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    return f;
  }

  static std::string record(int i) {
    std::string r = "KEY" + std::to_string(10000 + i) + "CONFIDENTIAL PAYLOAD " + std::to_string(i);
    r.resize(kFmcryptRecLen, ' ');
    return r;
  }

  // The contents of every file of the data directory whose name starts
  // with "SECRET" and ends in `ext`.
  std::string files_named(const char* ext) {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      std::string base = e.path().filename().string();
      if (base.rfind("SECRET", 0) == 0 && e.path().extension() == ext) all += read_file(e.path().string());
    }
    return all;
  }

  // Writes 40 records through the file manager, checks that neither file
  // holds their text, and reads three back.
  void write_and_check();

  TempDir dir_;

 private:
  KDB kdb_;
  SDB sdb_;
};

TEST_P(FmCryptTest, DirectoryCipherEnciphersTheFileAndRoundTrips) {
  write_and_check();
}

// A directory record whose key field is blank leaves the defaults record's
// key in force.
TEST_P(FmCryptTest, DefaultsRecordKeyServesABlankDirectoryField) {
  name_directory_key(marked(9), true);
  write_and_check();
}

void FmCryptTest::write_and_check() {
  {
    FDB f = secret_fdb();
    ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    ARB* a = f.fdb_arb;
    for (int i = 0; i < 40; ++i) {
      std::string r = record(i);
      a->arb_rec = reinterpret_cast<uint8_t*>(r.data());
      a->arb_rlen = a->arb_cur_len = kFmcryptRecLen;
      a->arb_key_no = 0;
      a->arb_mod = 0;
      ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
    }
    a->arb_mod = 0;
    ASSERT_EQ(fm_close(a), 1);
  }
  std::string dat = files_named(".dat"), key = files_named(".key");
  ASSERT_FALSE(dat.empty());
  ASSERT_FALSE(key.empty());
  for (const std::string* file : {&dat, &key}) {
    EXPECT_EQ(file->find("CONFIDENTIAL"), std::string::npos);
    EXPECT_EQ(file->find("KEY100"), std::string::npos);
  }

  FDB g = secret_fdb();
  ASSERT_EQ(fm_open(&g, 1), 1) << g.fdb_stat;
  ARB* a = g.fdb_arb;
  for (int i : {0, 17, 39}) {
    std::string want = record(i), got(kFmcryptRecLen, ' ');
    std::memcpy(got.data(), want.data(), 8);
    a->arb_rec = reinterpret_cast<uint8_t*>(got.data());
    a->arb_rlen = a->arb_cur_len = kFmcryptRecLen;
    a->arb_key_no = 0;
    a->arb_mod = ARB_EXACT;
    ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
    EXPECT_EQ(got, want);
  }
  a->arb_mod = 0;
  EXPECT_EQ(fm_close(a), 1);
}

TEST_P(FmCryptTest, AnotherKeyInTheDirectoryRefusesTheOpen) {
  {
    FDB f = secret_fdb();
    ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    f.fdb_arb->arb_mod = 0;
    ASSERT_EQ(fm_close(f.fdb_arb), 1);
  }
  name_directory_key(marked(8));
  FDB g = secret_fdb();
  EXPECT_EQ(fm_open(&g, 1), 0);
  EXPECT_EQ(g.fdb_stat, 200880u);
}

// A structure file takes no key, whatever the directory records name.
TEST_P(FmCryptTest, StructureFileStaysPlain) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, 1016, 0, nullptr, 0);
  f.fdb_org = FI_ORG_SEQUENTIAL;
  INIT_DB_PATH(&f, "ABC", "TST", "01", "SECRET", PATH_TYPE_STRUCT);
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT;  // its records written here
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  std::string r = "PLAIN STRUCTURE TEXT";
  r.resize(1016, ' ');
  ARB* a = f.fdb_arb;
  a->arb_rec = reinterpret_cast<uint8_t*>(r.data());
  a->arb_rlen = a->arb_cur_len = 1016;
  a->arb_mod = 0;
  ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  ASSERT_EQ(fm_close(a), 1);
  EXPECT_NE(files_named(".dat").find("PLAIN STRUCTURE TEXT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Builds, FmCryptTest, ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)),
                         [](const auto& info) { return info.param == FMS_TYPE_UNIX ? "Addr32" : "Addr64"; });

}  // namespace
