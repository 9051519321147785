// The image window's characteristic runs for a small image (6 rows by
// 40): an attribute run, a box, a one-row item reaching into a two-row
// item, and the same with the second item drawn by the client.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "foundation/coding.h"

namespace {

// Makes a characteristic's record for the runs. The vector starts zeroed, so what neither this
// function nor prep_dchr_key sets stays 0. Exactly four bytes of `flags` are copied without
// looking for an end, so shorter flags must be filled with blanks.
std::vector<uint8_t> chr(uint32_t row, uint32_t col, uint32_t rows, uint32_t cols, const char* flags, char box) {
  std::vector<uint8_t> d(kDchrSize);
  uint8_t key[kImgKeyLen] = {};
  prep_dchr_key(d.data(), key, &row, &col);
  put_le32(d.data() + dchr::rows, rows);
  put_le32(d.data() + dchr::cols, cols);
  std::memcpy(d.data() + dchr::flags, flags, 4);
  d[dchr::box] = uint8_t(box);
  return d;
}

// Makes an item as the display code sees it, its size in the display fields and not the designed
// ones. The record is blank-filled, so the colour has to be set to 0 by hand, or it would hold the
// blank's code 0x20.
std::vector<uint8_t> itm(uint32_t row, uint32_t col, uint32_t rows, uint32_t cols) {
  std::vector<uint8_t> t(kIeItmSize, ' ');
  put_le32(t.data() + ditm::row, row);
  put_le32(t.data() + ditm::col, col);
  put_le32(t.data() + ie_itm::dspl_rows, rows);
  put_le32(t.data() + ie_itm::dspl_cols, cols);
  t[ditm::colour] = 0;
  return t;
}

struct WantRun {
  int32_t row, col, rows, cols;
  uint32_t mask;
};
// The colour is no field of WantRun but must be 0 for a match. A run's item_row and item_col are
// not compared here; the loop after the table checks them.
bool operator==(const IeChrRun& a, const WantRun& b) {
  return a.row == b.row && a.col == b.col && a.rows == b.rows && a.cols == b.cols && a.mask == b.mask &&
         a.colour == 0;
}

// In row 2 the item `a` covers columns 5 to 12 and `b` columns 10 to 13, so they share 10 to 12.
// `b` goes on into row 3, which `a` does not reach.
TEST(IeChrRuns, SmallImageRunsPerRowBlinkingOverlapAndBox) {
  auto bright = chr(1, 1, 1, 10, "  1 ", ' ');
  auto box = chr(4, 2, 2, 10, " 1  ", '1');
  auto a = itm(2, 5, 1, 8), b = itm(2, 10, 2, 4);
  std::vector<IeChrRun> out;
  ASSERT_TRUE(ie_chr_runs(6, 40, true, false, {bright.data(), box.data()}, {{a.data(), false}, {b.data(), false}}, &out));
  // Runs come row by row from left to right and the box comes last. The bright run takes columns 1
  // to 10 of row 1 and leaves 30 plain ones. In row 2 `a` is cut to columns 5 to 9, where `b`
  // begins, and the first cell of each item is a run of its own; in row 3 `b` is one run, as its
  // first cell lies in the row above.
  const std::vector<WantRun> want = {
      {1, 1, 1, 10, 0x43},   {1, 11, 1, 30, 0x3},
      {2, 1, 1, 4, 0x3},     {2, 5, 1, 1, 0x32CE},  {2, 6, 1, 4, 0x32C2}, {2, 10, 1, 1, 0x300E},
      {2, 11, 1, 3, 0x3002}, {2, 14, 1, 27, 0x3},
      {3, 1, 1, 9, 0x3},     {3, 10, 1, 4, 0x3002}, {3, 14, 1, 27, 0x3},
      {4, 1, 1, 1, 0x3},     {4, 3, 1, 38, 0x3},  // the box's corner is no run
      {5, 1, 1, 40, 0x3},    {6, 1, 1, 40, 0x3},
      {4, 2, 2, 10, 0x88000100},
  };
  ASSERT_EQ(out.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(out[i] == want[i]) << i << ": " << out[i].row << "," << out[i].col << " " << out[i].cols << " 0x"
                                    << std::hex << out[i].mask;
  // In change mode a run outside the box names its own row and column 1 as its item position, even
  // where an item covers it.
  for (const IeChrRun& r : out)
    if (r.mask != 0x88000100) {
      EXPECT_TRUE(r.item_row == r.row && r.item_col == 1);
    }

  // The second item drawn by the client: no cells of its own, no blinking.
  ASSERT_TRUE(ie_chr_runs(6, 40, true, false, {}, {{a.data(), false}, {b.data(), true}}, &out));
  // Now `a` keeps all of its columns 5 to 12, and its masks lack the bits 0x2C0 that the overlap
  // gave before (0x32CE against 0x300E).
  const std::vector<WantRun> row2 = {{2, 1, 1, 4, 0x3}, {2, 5, 1, 1, 0x300E}, {2, 6, 1, 7, 0x3002}, {2, 13, 1, 28, 0x3}};
  std::vector<IeChrRun> got;
  // `out` still held the first call's runs when it was passed again. Had they stayed, row 2 would
  // give 6 + 4 = 10 runs and not 4.
  for (const IeChrRun& r : out)
    if (r.row == 2) got.push_back(r);
  ASSERT_EQ(got.size(), row2.size());
  for (size_t i = 0; i < row2.size(); ++i) EXPECT_TRUE(got[i] == row2[i]) << i;
}

TEST(IeChrRuns, ReadOnlyExceptionViewAndOutsideTheImage) {
  auto hl = chr(3, 5, 1, 6, "011 ", '0');
  std::vector<IeChrRun> out;
  ASSERT_TRUE(ie_chr_runs(6, 40, false, true, {hl.data()}, {}, &out));
  bool seen = false;
  // The run is looked up by position, and `seen` makes the test fail if there is none, as the
  // checks inside the loop would then not run at all.
  for (const IeChrRun& r : out)
    if (r.row == 3 && r.col == 5) {
      EXPECT_EQ(r.cols, 6);
      EXPECT_EQ(r.mask, 0x2u | 0x100 | 0x40 | 0x0C);
      seen = true;
    }
  EXPECT_TRUE(seen);
  auto past = chr(2, 35, 1, 7, "  1 ", ' ');  // one column past the last
  EXPECT_FALSE(ie_chr_runs(6, 40, true, false, {past.data()}, {}, &out));
  // Columns 39 to 41 of a 40-column image: an item that reaches outside makes the whole call fail,
  // it is not cut off at the edge.
  auto wide = itm(6, 39, 1, 3);
  EXPECT_FALSE(ie_chr_runs(6, 40, true, false, {}, {{wide.data(), false}}, &out));
}

TEST(IeRowText, AtMostTheImageColumnsBlankFilled) {
  std::vector<uint8_t> rec(kDrowSize, ' ');
  uint8_t key[kImgKeyLen] = {};
  const uint32_t len = ie_put_drow(rec.data(), key, 1, "Customer name and address", 25);
  // The buffers get no ending zero, so each string is built with its size. The 25 characters are
  // cut to 12 here and filled with 5 blanks in the buffer of 30 below.
  char line[12];
  ie_row_text(line, sizeof line, rec.data(), len);
  EXPECT_EQ(std::string(line, sizeof line), "Customer nam");
  char wide[30];
  ie_row_text(wide, sizeof wide, rec.data(), len);
  EXPECT_EQ(std::string(wide, sizeof wide), "Customer name and address     ");
  // With no record the row is blank. The buffer still holds the text of the call before, so this
  // shows that all 30 places are written.
  ie_row_text(wide, sizeof wide, nullptr, 0);
  EXPECT_EQ(std::string(wide, sizeof wide), std::string(30, ' '));
}

}  // namespace

namespace {

TEST(IeXceptHighlight, RowTextExceptionsOnly) {
  uint8_t key[kImgKeyLen] = {3};
  // `d` starts as 0x5A bytes, so a field that reads back right was set by the call and was not 0
  // by chance.
  std::vector<uint8_t> x(kDxceptSize), d(kDchrSize, 0x5A);
  uint32_t row = 4, col = 7;
  prep_dxcept(x.data(), key, &row, &col, "FRE");
  put_le16(x.data() + dxcept::len, 9);
  ASSERT_TRUE(ie_xcept_highlight(d.data(), key, x.data()));
  EXPECT_EQ(get_le32(d.data() + dchr::row), 4u);
  EXPECT_EQ(get_le32(d.data() + dchr::col), 7u);
  EXPECT_EQ(get_le32(d.data() + dchr::rows), 1u);
  EXPECT_EQ(get_le32(d.data() + dchr::cols), 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data() + dchr::flags), 4), "0110");
  EXPECT_EQ(d[dchr::colour], 0);
  EXPECT_EQ(d[dchr::box], '0');
  // Its runs are underlined and bright.
  std::vector<IeChrRun> out;
  // The record made above goes straight into the runs, in the exception view.
  ASSERT_TRUE(ie_chr_runs(6, 40, false, true, {d.data()}, {}, &out));
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[4].row, 4);  // rows 1 to 3 whole, then columns 1 to 6 of row 4
  EXPECT_EQ(out[4].col, 7);
  EXPECT_EQ(out[4].cols, 9);
  EXPECT_EQ(out[4].mask, 0x2u | 0x100 | 0x40 | 0x0C);
  // An exception of another object is not highlighted.
  put_text(x.data() + dxcept::name, 22, "ROW TXT2");
  // A refused call must leave the caller's record as it was, byte for byte.
  std::vector<uint8_t> untouched(kDchrSize, 0x5A);
  EXPECT_FALSE(ie_xcept_highlight(untouched.data(), key, x.data()));
  EXPECT_EQ(untouched, std::vector<uint8_t>(kDchrSize, 0x5A));
}

}  // namespace
