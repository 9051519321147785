// A native data file opened by its PATH alone: the descriptors come from
// its structure file, read through the file manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "filemgr/internal/ut_struct.h"
#include "nativefs/unixio_fixture.h"
#include "support/structfile.h"

namespace {

using namespace structfmt;

// Writes a structure file and a data file, then opens the data file knowing only its PATH, once
// under each of two native drivers. write_structure() and write_data() state the same layout
// separately, one as dictionary records and one as key descriptors, so a change to one needs the
// same change in the other. The tests then compare the descriptors built from the structure file
// with that layout, and read the data through them. These two dates go into both files and must
// come back in the FDB.
constexpr uint32_t kDate0 = 20261213, kDate1 = 815;

class OpenByPath : public ::testing::TestWithParam<uint16_t> {
 protected:
  // The driver is chosen in the constructor, which runs before SetUp() and so before the first
  // file is created.
  OpenByPath() : env(GetParam()) {}
  void SetUp() override {
    setenv("KIVO_TOLERATE_MISSING_SYSDIR", "1", 1);
    // The descriptors built from the structure file are allocated here, so they must not be used
    // after TearDown().
    pool = mm_create_pool("bypath     ", 0, 0);
    path = cust_data_path();
  }
  void TearDown() override {
    mm_destroy_pool(pool);
    unsetenv("KIVO_TOLERATE_MISSING_SYSDIR");
  }

  // The structure file of CUST: one indexed key over the 8-byte CODE at 0
  // and a duplicate key over the 4-byte binary AMOUNT at 8; 40-byte records.
  void write_structure() {
    FDB s;
    INIT_FDB(&s, FI_KIND_DISK, uint16_t(kRecLen), 0, nullptr, 0);
    INIT_DB_PATH(&s, "ABC", "TST", "01", "CUST", PATH_TYPE_STRUCT);
    // Leaving the file open is what makes s.fdb_arb usable for the writes below.
    ASSERT_EQ(FM_CREATE(&s, 1, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT, 15, 15), 1) << s.fdb_stat;
    std::vector<std::string> recs =
        structure_records("CUST", FI_ORG_INDEXED, 40, {{1, 8, 10}, {1, 4, 11}},
                          {{"CODE", 0, 8, 10, 1, 0, '0'}, {"AMOUNT", 8, 4, 11, 5, 1, '1'}},
                          {.date0 = kDate0, .date1 = kDate1});
    ARB* a = s.fdb_arb;
    for (auto& r : recs) {
      a->arb_rec = reinterpret_cast<uint8_t*>(r.data());
      a->arb_rlen = uint16_t(kRecLen);
      a->arb_cur_len = uint16_t(kRecLen);
      a->arb_mod = 0;
      ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
    }
    ASSERT_EQ(FM_CLOSE(a, 0), 1);
  }

  // The data file as its application wrote it, with three records.
  void write_data() {
    // The FDB points to the keys and the keys to their segments, so these arrays must live until
    // the file is closed.
    SDB sd[2];
    KDB kd[2];
    init_sdb_func(&sd[0], 10, 0, 8, SDB_TEXT, '+');
    init_sdb_func(&sd[1], 11, 8, 4, SDB_BINARY, '+');
    INIT_KDB(&kd[0], 0, '+', 0x04, &sd[0], 1);
    INIT_KDB(&kd[1], 1, '+', 0x01, &sd[1], 1);
    FDB d;
    INIT_FDB(&d, FI_KIND_DISK, 40, 0, kd, 2);
    INIT_DB_PATH(&d, "ABC", "TST", "01", "CUST", PATH_TYPE_DATA);
    d.fdb_date[0] = kDate0;
    d.fdb_date[1] = kDate1;
    // The structure file is the test's own: the create writes none.
    ASSERT_EQ(FM_CREATE(&d, 1, 0, FI_OPT_LEAVE_OPEN | FI_OPT_UNIQUE, 15, 15), 1) << d.fdb_stat;
    // Written as B, A, G, so a read that followed the order of writing instead of a key would
    // show.
    for (const char* code : {"BETA", "ALPHA", "GAMMA"}) {
      uint8_t rec[40];
      std::memset(rec, ' ', sizeof rec);
      put_text(rec, 8, code);
      // AMOUNT is the code of the first letter, 66, 65 and 71 here, so both keys sort the records
      // alike.
      put_le32(rec + 8, uint32_t(code[0]));
      d.fdb_arb->arb_rec = rec;
      d.fdb_arb->arb_rlen = sizeof rec;
      d.fdb_arb->arb_mod = 0;
      ASSERT_EQ(fm_write(d.fdb_arb), 1) << d.fdb_arb->arb_stat;
    }
    ASSERT_EQ(FM_CLOSE(d.fdb_arb, 0), 1);
  }

  DriverEnv env;
  MmPool* pool = nullptr;
  PATH path;
};

TEST_P(OpenByPath, OpensTheDataFileFromItsStructureFile) {
  write_structure();
  write_data();
  FDB got;
  ASSERT_EQ(make_fdb_from_path(&got, &path, pool), 1) << got.fdb_stat;
  EXPECT_EQ(std::memcmp(&got.fdb_path, &path, sizeof path), 0);
  EXPECT_EQ(got.fdb_rlen, 40);
  EXPECT_EQ(got.fdb_nkey, 2);
  EXPECT_EQ(got.fdb_date[0], kDate0);
  EXPECT_EQ(got.fdb_date[1], kDate1);
  ASSERT_NE(got.fdb_kdb, nullptr);
  // The binary type is not stored in the key entry of the structure records; it has to be worked
  // out from the AMOUNT element.
  EXPECT_EQ(got.fdb_kdb[1].kdb_sdb[0].sdb_type, SDB_BINARY);
  EXPECT_EQ(got.fdb_kdb[1].kdb_sdb[0].sdb_off, 8);

  ARB* a = ut_open_file_by_path(&path, pool, 1);
  ASSERT_NE(a, nullptr);
  const LFB* l = arb_strm(a)->strm_lfb;
  // The access mode is the 1 passed to the open; the share mode of 15 is not given by the caller.
  EXPECT_EQ(l->lfb_acc, 1);
  EXPECT_EQ(l->lfb_shr, 15);
  uint8_t rec[40];
  std::memset(rec, ' ', sizeof rec);
  // Only the key is filled in. AMOUNT still holds four spaces, so finding 71 there afterwards
  // proves that the record was read from the file.
  put_text(rec, 8, "GAMMA");
  a->arb_rec = rec;
  a->arb_rlen = sizeof rec;
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT;
  ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
  EXPECT_EQ(get_le32(rec + 8), uint32_t('G'));
  // Along the binary key.
  a->arb_key_no = 1;
  // The start positions at the low end of the key chosen just before; the loop then clears the
  // mode for its reads.
  a->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(a), 1);
  std::string order;
  for (;;) {
    a->arb_rec = rec;
    a->arb_mod = 0;
    // Any failed read ends the loop, not just the end of the file; the comparison below catches
    // one that stops early.
    if (!fm_rdnxt(a)) break;
    order += char(rec[0]);
  }
  EXPECT_EQ(order, "ABG");
  EXPECT_EQ(FM_CLOSE(a, 0), 1);
}

TEST_P(OpenByPath, WithoutStructureFileNothingOpens) {
  // The data file does exist, so the not-found status can only be about its structure file.
  write_data();
  FDB got;
  EXPECT_EQ(make_fdb_from_path(&got, &path, pool), 0);
  EXPECT_EQ(got.fdb_stat, FI_FILE_NOT_FOUND);
  EXPECT_EQ(ut_open_file_by_path(&path, pool, 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OpenByPath, ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)),
                         [](const testing::TestParamInfo<uint16_t>& i) {
                           return i.param == FMS_TYPE_UNIX64 ? std::string("Native64") : std::string("Native32");
                         });

}  // namespace
