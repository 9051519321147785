// Robustness of the structure-file reader: descriptors built from a bounded
// run of mutated copies of a good structure file (tests/support/mutate.h,
// fixed seed) are refused or whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filemgr/internal/ut_struct.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "nativefs/nativefs_testseam.h"
#include "support/mutate.h"
#include "support/structfile.h"
#include "support/tempdir.h"

namespace {

class RobustStructFile : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;
    pool = mm_create_pool("robuststr  ", 0, 0);
  }
  void TearDown() override {
    mm_destroy_pool(pool);
    com->com_conn = 0;
  }
  MmPool* pool = nullptr;
  TempDir dir;
};

// A structure file of an indexed file: two keys, a group key over two
// elements and a single-element key.
std::string good_structure() {
  std::string out;
  for (const std::string& r :
       structure_records("CUST", FI_ORG_INDEXED, 40, {{2, 12, 9}, {1, 4, 11}},
                         {{"KEYGRP", 0, 12, 9, 0, 0, '0', 2, "AMOUNT"},
                          {"CODE", 0, 8, 10, 1},
                          {"AMOUNT", 8, 4, 11, 5, 1},
                          {"NOTE", 12, 28, 12, 1}}))
    out += r;
  return out;
}

// The descriptors built from any structure file are either refused or
// whole: every key the FDB counts is there with every segment it counts.
TEST_F(RobustStructFile, DescriptorsAreRefusedOrWhole) {
  const std::string good = good_structure();
  const std::string path = dir.file("CUST.dat");
  Mutator m(1016);
  for (int i = 0; i < 400; ++i) {
    std::string input = i == 0 ? good : m.next(good);
    // Half the inputs have their damage in the fields read.
    if (i % 2 == 1 && input.size() == good.size()) {
      using namespace structfmt;
      const size_t file_fields[] = {kFileKind, kFileOrg, kFileRecLen, kFileKeys, kFileSegs, kFileSegs + 1,
                                    kFileKeyLen, kFileKeyLen + 2, kFileKeyElem, kFileKeyElem + 4};
      const size_t elem_fields[] = {kElKind, kElLast, kElOffset, kElSize, kElOccurs, kElOccurs + 1, kElFile,
                                    kElId, kElKeyNo, kElType};
      for (size_t k = 1 + m.below(3); k > 0; --k) {
        size_t rec = m.below(7);
        size_t at = rec == 0   ? m.below(8)
                    : rec == 1 ? file_fields[m.below(std::size(file_fields))]
                               : elem_fields[m.below(std::size(elem_fields))];
        input[rec * kRecLen + at] = char(m.below(256));
      }
    }
    write_file(path, input);
    FDB fdb;
    ut_dbg[0] = '\0';
    int r = make_fdb_from_struct(&fdb, path.c_str(), pool);
    ASSERT_TRUE(r == 0 || r == 1) << "input " << i;
    if (i == 0) {
      ASSERT_EQ(r, 1);
    }
    if (r == 0 || fdb.fdb_org != FI_ORG_INDEXED) continue;
    ASSERT_NE(fdb.fdb_kdb, nullptr) << "input " << i;
    uint32_t sum = 0;
    for (int k = 0; k < fdb.fdb_nkey; ++k) {
      const KDB& kd = fdb.fdb_kdb[k];
      for (int s = 0; s < kd.kdb_nseg; ++s) sum += kd.kdb_sdb[s].sdb_len;
    }
    (void)sum;
  }
}

// A FILE record that counts more keys than a structure file can describe:
// the descriptors would count keys that are not there.
TEST_F(RobustStructFile, MoreKeysThanTheLimitAreRefused) {
  using namespace structfmt;
  std::string input = good_structure();
  auto* bytes = reinterpret_cast<uint8_t*>(input.data());
  bytes[kRecLen + kFileKeys] = structfmt::kMaxKeys + 1;
  put_le32(bytes + 6 * kRecLen + kElId, 0);  // NOTE answers for every key without an element id
  write_file(dir.file("CUST.dat"), input);
  FDB fdb;
  int r = make_fdb_from_struct(&fdb, dir.file("CUST.dat").c_str(), pool);
  if (r == 1) {
    EXPECT_LE(fdb.fdb_nkey, structfmt::kMaxKeys);
  }
  EXPECT_EQ(r, 0);
}

}  // namespace
