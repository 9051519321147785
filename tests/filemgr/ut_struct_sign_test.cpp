// The structure file's ELEMENT records are the dictionary compile's: a
// single packed key under KIVO_PD_KEYS is a signed packed segment (0x84)
// when the element's sign byte says it may be negative, and the reader
// finds the coded-value width, translate flag and storage mask where the
// compile puts them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/ut_struct.h"
#include "foundation/codes.h"
#include "foundation/memory.h"
#include "support/structfile.h"

namespace {

using namespace structfmt;

static_assert(kElSigned == delem_off::sign && kElTokenRef == delem_off::tok_len && kElXlate == delem_off::xlate &&
              kElDateMask == delem_off::st_mask && kElDigits == delem_off::hi && kElDecimals == delem_off::lo);

// The segment type of a one-element packed key whose sign byte is `sign`.
uint8_t packed_key_type(char sign) {
  auto recs = structure_records("PK", 3, 16, {{1, 5, 7}}, {{"AMOUNT", 0, 5, 7, 8}});
  recs.back()[kElSigned] = sign;
  StructFile sf;
  EXPECT_TRUE(parse_structure(recs, &sf));
  MmPool* pool = mm_create_pool("signkey    ", 0, 0);
  FDB fdb{};
  uint8_t type = 0xFF;
  if (fdb_from_struct(&fdb, sf, pool) == 1 && fdb.fdb_nkey == 1) type = fdb.fdb_kdb[0].kdb_sdb[0].sdb_type;
  mm_destroy_pool(pool);
  return type;
}

TEST(StructSign, ASinglePackedKeyIsSignedWhenTheElementMayBeNegative) {
  setenv("KIVO_PD_KEYS", "1", 1);
  ut_struct_reset_for_tests();
  EXPECT_EQ(packed_key_type('1'), 0x84);
  EXPECT_EQ(packed_key_type('0'), 4);
  unsetenv("KIVO_PD_KEYS");
  ut_struct_reset_for_tests();
  EXPECT_EQ(packed_key_type('1'), 1);
}

}  // namespace
