// The standard record's numbers land at their places, little-endian, and
// a column outside 1 to 255 is nobody's.
#include <gtest/gtest.h>

#include <vector>

#include "formats/formats.h"

namespace {

TEST(StdRecord, NumbersAtTheirPlaces) {
  // The blanks mark bytes that no setter touches.
  std::vector<uint8_t> rec(STD_SIZE, ' ');
  std_set_page_no(rec.data(), 0x01020304);
  std_set_width(rec.data(), 132);
  std_set_owner(rec.data(), 7);
  std_set_col_owner(rec.data(), 1, 0x0A0B);
  std_set_col_owner(rec.data(), 255, 9);
  // Column owners take two bytes each from byte 8, so column 0 would fall on bytes 6 and 7 and
  // overwrite the owner 7 that head expects.
  std_set_col_owner(rec.data(), 0, 5);    // outside: written nowhere
  std_set_col_owner(rec.data(), 256, 5);
  rec[STD_COLH_MODE] = STD_COLH_NONE;
  const std::vector<uint8_t> head = {4, 3, 2, 1, 132, 0, 7, 0, 0x0B, 0x0A};
  EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 10), head);
  EXPECT_EQ(rec[STD_COL_OWNERS + 2 * 254], 9);
  EXPECT_EQ(rec[STD_COLH_LINES], ' ');
  // The plain offset pins both the place of STD_COLH_MODE and the value of STD_COLH_NONE.
  EXPECT_EQ(rec[580], 3);
  EXPECT_EQ(std_page_no(rec.data()), 0x01020304u);
  EXPECT_EQ(std_width(rec.data()), 132);
  EXPECT_EQ(std_owner(rec.data()), 7);
  EXPECT_EQ(std_col_owner(rec.data(), 1), 0x0A0B);
  EXPECT_EQ(std_col_owner(rec.data(), 255), 9);
  // Reading outside 1 to 255 gives 0, not the neighbouring bytes; column 0 would otherwise read
  // the owner 7.
  EXPECT_EQ(std_col_owner(rec.data(), 0), 0);
  EXPECT_EQ(std_col_owner(rec.data(), 256), 0);
  EXPECT_EQ(size_t(STD_HDG_DONE), 581u);
  EXPECT_EQ(size_t(STD_SIZE), 2176u);
}

}  // namespace
