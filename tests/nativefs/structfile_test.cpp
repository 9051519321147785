// Descriptors built from a structure file: file fields, keys over single
// elements, groups and split binary dates, and the missing key element.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/memory.h"
#include "filemgr/structure.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/ntvstruct.h"
#include "nativefs_fixture.h"
#include "support/structfile.h"
#include "support/tempdir.h"

namespace {

using namespace structfmt;

// One row of a test's element table. The rows are filled by position, so the member order here is
// part of every table below; structure() rearranges it into the order StructElemSpec takes.
struct Elem {
  const char* name;
  uint8_t kind;  // 2 = group
  // Name of the element that closes a group, as "C" closes TRIPLE; plain elements leave it empty.
  const char* last;
  uint16_t offset, size, occurs;
  uint32_t id;
  uint8_t type;
  uint16_t field;
  char dups = '1';
  uint8_t key_no = 1;
};

// The element is referred to by its id, not by its place in the table, and len is the length of
// the whole key over all its segments: 12 for three 4-byte fields.
struct Key {
  uint32_t elem;
  uint8_t nseg;
  uint16_t len;
};

// A structure file of file "CUST    " laid out record by record.
std::string structure(uint8_t org, const std::vector<Key>& keys, const std::vector<Elem>& elems, int initials = 1) {
  std::vector<StructKeySpec> ks;
  for (const Key& k : keys) ks.push_back({k.nseg, k.len, k.elem});
  std::vector<StructElemSpec> es;
  for (const Elem& e : elems)
    es.push_back({e.name, e.offset, e.size, e.id, e.type, e.key_no, e.dups, e.kind, e.last, e.occurs, e.field});
  std::string out;
  // The 120 and the two dates come back as fdb_rlen and fdb_date, so the tests' expected values
  // depend on these literals.
  for (const std::string& r : structure_records("CUST", org, 120, ks, es,
                                                {.date0 = 20261213, .date1 = 815, .var = '1', .opt2 = ' ',
                                                 .opt4 = '1', .initials = initials}))
    out += r;
  return out;
}

class StructFileTest : public ::testing::Test {
 protected:
  void SetUp() override { pool = mm_create_pool("structtest", 0, 0); }
  // Runs even when an ASSERT ends a test early, so faults quieted by one test do not stay quiet
  // for the next.
  void TearDown() override {
    mm_destroy_pool(pool);
    fdcache_reset_for_tests<Addr32>();
    quiet_faults(false);
  }
  // Each call writes cust.dat anew, which lets one test try several layouts in turn. The result is
  // 1 when a descriptor was built and 0 when not.
  int build(const std::string& bytes, FDB* fdb) {
    write_file(dir.file("cust.dat"), bytes);
    return make_fdb_from_struct(fdb, dir.file("cust.dat").c_str(), pool);
  }
  TempDir dir;
  MmPool* pool = nullptr;
};

TEST_F(StructFileTest, SequentialFileHasNoKeysButItsKeyCount) {
  FDB fdb;
  ASSERT_EQ(build(structure(2, {{7, 1, 6}}, {{"CODE", 1, "", 0, 6, 1, 7, 1, 3}}), &fdb), 1);
  EXPECT_EQ(fdb.fdb_org, 2);
  EXPECT_EQ(fdb.fdb_nkey, 1);
  EXPECT_EQ(fdb.fdb_kdb, nullptr);
  EXPECT_EQ(fdb.fdb_var, 1);
  EXPECT_EQ(fdb.fdb_rlen, 120);
  EXPECT_EQ(fdb.fdb_kind, 1);
  EXPECT_EQ(fdb.fdb_acc, 15);
  EXPECT_EQ(fdb.fdb_shr, 0);
  EXPECT_EQ(fdb.fdb_attr, 0x04u);  // the file attributes, not the option bits
  EXPECT_EQ(fdb.fdb_opt, 0u);
  EXPECT_EQ(fdb.fdb_date[0], 20261213u);
  EXPECT_EQ(fdb.fdb_date[1], 815u);
}

TEST_F(StructFileTest, KeysOverElementsGroupsAndBinaryDates) {
  // Key 0: a 6-byte text code; key 1: a group of three 4-byte binary
  // fields; key 2: one 8-byte binary date, split in two.
  std::vector<Elem> elems = {
      {"CODE", 1, "", 0, 6, 1, 10, 1, 3, ' ', 0},
      {"TRIPLE", 2, "C", 6, 12, 1, 11, 0, 7},
      {"A", 1, "", 6, 4, 1, 12, 5, 8},
      {"B", 1, "", 10, 4, 1, 13, 5, 9},
      {"C", 1, "", 14, 4, 1, 14, 5, 10},
      {"WHEN", 1, "", 18, 8, 1, 15, 6, 11, '1', 2},
  };
  FDB fdb;
  // Elements 12 to 14 have no key entry of their own; key 1 reaches them through group 11.
  ASSERT_EQ(build(structure(3, {{10, 1, 6}, {11, 3, 12}, {15, 2, 8}}, elems), &fdb), 1);
  ASSERT_NE(fdb.fdb_kdb, nullptr);
  const KDB* k = fdb.fdb_kdb;
  EXPECT_EQ(k[0].kdb_no, 0);
  EXPECT_EQ(k[0].kdb_flg, 0x11 | 0x04);  // blank duplicates column, key 0
  ASSERT_EQ(k[0].kdb_nseg, 1);
  EXPECT_EQ(k[0].kdb_sdb[0].sdb_len, 6);
  EXPECT_EQ(k[0].kdb_sdb[0].sdb_type, 1);

  ASSERT_EQ(k[1].kdb_nseg, 3);
  EXPECT_EQ(k[1].kdb_flg, 0x01);
  // The keys share one run of segments: key 0 uses a single slot, so key 1 starts at the next.
  EXPECT_EQ(k[1].kdb_sdb, k[0].kdb_sdb + 1);
  for (int i = 0; i < 3; ++i) {
    // Type, offset and field number come from the members, not from the group row: type 5 becomes
    // 8, the offsets are 6, 10 and 14, and the fields 8, 9 and 10.
    EXPECT_EQ(k[1].kdb_sdb[i].sdb_type, 8);
    EXPECT_EQ(k[1].kdb_sdb[i].sdb_len, 4);
    EXPECT_EQ(k[1].kdb_sdb[i].sdb_off, 6 + 4 * i);
    EXPECT_EQ(k[1].kdb_sdb[i].sdb_fld, 8 + i);
  }
  // The date at offset 18 yields a second segment at 18 + 4 = 22, with field number 11 + 1 = 12.
  ASSERT_EQ(k[2].kdb_nseg, 2);
  EXPECT_EQ(k[2].kdb_sdb[0].sdb_off, 18);
  EXPECT_EQ(k[2].kdb_sdb[1].sdb_off, 22);
  EXPECT_EQ(k[2].kdb_sdb[1].sdb_fld, 12);
  EXPECT_EQ(k[2].kdb_sdb[0].sdb_len + k[2].kdb_sdb[1].sdb_len, 8);
  EXPECT_EQ(k[2].kdb_sdb[1].sdb_type, 8);
}

TEST_F(StructFileTest, MissingFilesElementsAndMismatchedKeys) {
  FDB fdb;
  EXPECT_EQ(make_fdb_from_struct(&fdb, dir.file("none.dat").c_str(), pool), 0);
  EXPECT_EQ(fdb.fdb_stat, uint32_t(ENOENT));
  // The key asks for element 99 while the table holds only 10, and the build fails.
  EXPECT_EQ(build(structure(3, {{99, 1, 6}}, {{"CODE", 1, "", 0, 6, 1, 10, 1, 3}}), &fdb), 0);

  quiet_faults(true);
  // A key length of 9 over a 6-byte element is reported in ut_dbg only; the build still returns 1.
  ASSERT_EQ(build(structure(3, {{10, 1, 9}}, {{"CODE", 1, "", 0, 6, 1, 10, 1, 3}}), &fdb), 1);
  EXPECT_NE(std::string(ut_dbg).find("bld_kdb() - key size mismatch"), std::string::npos) << ut_dbg;
  quiet_faults(true);
  // The key length matches the group's 4 bytes, so the unmatched closing name "NEVER" is the one
  // thing wrong here.
  ASSERT_EQ(build(structure(3, {{10, 1, 4}}, {{"G", 2, "NEVER", 0, 4, 1, 10, 0, 1}, {"X", 1, "", 0, 4, 1, 11, 5, 2}}),
                  &fdb),
            1);
  EXPECT_NE(std::string(ut_dbg).find("Bld_kdb() - group thru not found"), std::string::npos) << ut_dbg;
}

}  // namespace
