// Opening an image: the design files' rows and items of one image copied
// into the caller's work files (other images left out, rows blank-filled,
// items with no display size yet), and the IMAGE record's cursor
// positions made cursor-position records, an unknown one unset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/screen.h"
#include "foundation/foundation.h"
#include "rtlib/memfile.h"
#include "support/fmdata.h"

namespace {

// Builds row and item records in memory, runs the image editor's load, populate and write-back
// calls on them, and compares the resulting records byte for byte. The key, drow and ditm helpers
// make both the input and the expected records, so a layout change reaches the two sides together.
// The fixture supplies keyed memory files, and the work files use the same key segments as the
// design files. The later tests go through an editor block, whose image key and size must be set
// before rows are populated or written back.
constexpr uint8_t kText = SDB_TEXT, kBin = SDB_BINARY | SDB_UNSIGNED;

// Images differ in byte 36 alone, so key(2) and key(3) share every byte before it and a copy that
// compared a shorter prefix would mix their records.
std::string key(uint8_t img) {
  std::string k(kImgKeyLen, '\0');
  k[0] = 2;
  std::string name = "ORDERS";
  name.resize(30, ' ');
  k.replace(1, 30, name);
  k[31] = 1;
  k[32] = 3;
  k[36] = char(img);
  return k;
}

// Returns only the length ie_put_drow reports, not the full kDrowSize buffer. Tests that need a
// full-length record must therefore pad the result with blanks themselves.
std::string drow(uint8_t img, uint32_t row, const std::string& text) {
  std::vector<uint8_t> r(kDrowSize);
  const std::string k = key(img);
  const uint32_t len = ie_put_drow(r.data(), reinterpret_cast<const uint8_t*>(k.data()), row, text.data(), text.size());
  return std::string(reinterpret_cast<char*>(r.data()), len);
}

// The record starts as blanks so that bytes not set here compare equal after a copy. Rows and cols
// hold 32767, the value that stands for no size.
std::string ditm(uint8_t img, uint32_t row, uint32_t col, const std::string& name, uint16_t occ) {
  std::string r(kDitmSize, ' ');
  r.replace(0, kImgKeyLen, key(img));
  auto* p = reinterpret_cast<uint8_t*>(r.data());
  put_le32(p + ditm::row, row);
  put_le32(p + ditm::col, col);
  put_le32(p + ditm::rows, 32767);
  put_le32(p + ditm::cols, 32767);
  std::memcpy(p + ditm::ap, "TST", 3);
  put_text(p + ditm::name, 22, name.c_str());
  put_le16(p + ditm::occ, occ);
  return r;
}

class IeLoad : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its data
  // directory.
  void SetUp() override { ASSERT_TRUE(data.ok()); }
  ARB* row_file(const char* name, uint16_t rlen) {
    return files.create(name, rlen, {{0, 1, kBin}, {1, 30, kText}, {31, 1, kBin}, {32, 4, kBin}, {36, 1, kBin},
                                     {37, 3, kText}, {40, 4, kBin}});
  }
  // Differs from row_file by one more key segment, the four bytes at 44, so several items can
  // share a row.
  ARB* item_file(const char* name, uint16_t rlen) {
    return files.create(name, rlen, {{0, 1, kBin}, {1, 30, kText}, {31, 1, kBin}, {32, 4, kBin}, {36, 1, kBin},
                                     {37, 3, kText}, {40, 4, kBin}, {44, 4, kBin}});
  }
  // Declared before files, so it is constructed first and destroyed last.
  FmDataDir data;
  MemFiles files;
};

TEST_F(IeLoad, RowsAndItemsOfTheImageOnly) {
  ARB* rows = row_file("ROW", kDrowSize);
  ARB* items = item_file("ITEM", kDitmSize);
  MemFiles::add(rows, drow(2, 1, "Customer"));
  MemFiles::add(rows, drow(2, 4, "Total:"));
  // Same row number as the first record, so only the image byte of the key can keep it out of the
  // copy.
  MemFiles::add(rows, drow(3, 1, "another image"));
  MemFiles::add(items, ditm(2, 1, 10, "CUSTOMER", 0));
  MemFiles::add(items, ditm(3, 1, 10, "ELSEWHERE", 0));
  ARB* wrows = row_file("WROW", kDrowSize);
  ARB* witems = item_file("WITEM", kIeItmSize);
  const std::string img = key(2);
  const auto* k = reinterpret_cast<const uint8_t*>(img.data());
  ASSERT_EQ(ie_copy_rows(rows, wrows, k, com->com_gbl_scope), 1);
  ASSERT_EQ(ie_copy_items(items, witems, k, com->com_gbl_scope), 1);
  const std::vector<std::string> got = MemFiles::records(wrows, kDrowSize);
  ASSERT_EQ(got.size(), 2u);
  std::string want = drow(2, 1, "Customer");
  want.resize(kDrowSize, ' ');
  EXPECT_EQ(got[0], want);
  EXPECT_EQ(got[1].substr(drow::text, 8), "Total:  ");
  const std::vector<std::string> its = MemFiles::records(witems, kIeItmSize);
  ASSERT_EQ(its.size(), 1u);
  EXPECT_EQ(its[0].substr(0, kDitmSize), ditm(2, 1, 10, "CUSTOMER", 0));
  // The work record is the design record followed by eight more bytes, which the copy leaves zero.
  EXPECT_EQ(its[0].substr(kDitmSize), std::string(8, '\0'));  // display size not computed
}

TEST_F(IeLoad, CursorPositionsOfTheImage) {
  ARB* witems = item_file("WITEM", kIeItmSize);
  for (const std::string& r : {ditm(2, 1, 10, "CUSTOMER", 0), ditm(2, 3, 5, "AMOUNT", 2)}) {
    std::string i = r;
    i.resize(kIeItmSize, '\0');
    MemFiles::add(witems, i);
  }
  // The records come back in application and name order, which is why AMOUNT precedes CUSTOMER
  // below although its item lies further down the image.
  ARB* curs = files.create("IECU", kCursPosSize, {{0, 3, kText}, {3, 22, kText}, {25, 1, kText}, {26, 2, kBin},
                                                   {28, 2, kBin}});
  std::vector<uint8_t> img(kDimgSize, 0);
  const std::string k = key(2);
  std::memcpy(img.data(), k.data(), kImgKeyLen);
  // Each position is a row and column pair of eight bytes: position 4 has its row at offset 32 and
  // its column at 36 from dimg::curs.
  auto set = [&](int p, uint32_t row, uint32_t col) {
    put_le32(img.data() + dimg::curs + 8 * p, row);
    put_le32(img.data() + dimg::curs + 8 * p + 4, col);
  };
  set(0, 3, 5);      // AMOUNT
  set(1, 2, 2);      // no item there
  set(3, 3, 5);      // AMOUNT again
  set(4, 1, 10);     // CUSTOMER
  set(5, 32767, 0);  // unset
  ASSERT_EQ(ie_load_curs(witems, curs, img.data(), com->com_gbl_scope), 1);
  // Position 1 pointed at row 2, column 2, where no item lies, so both halves of its pair were
  // overwritten with 32767. Position 0 matched an item and keeps its row.
  EXPECT_EQ(get_le32(img.data() + dimg::curs + 8), 32767u);
  EXPECT_EQ(get_le32(img.data() + dimg::curs + 12), 32767u);
  EXPECT_EQ(get_le32(img.data() + dimg::curs), 3u);
  const std::vector<std::string> got = MemFiles::records(curs, kCursPosSize);
  ASSERT_EQ(got.size(), 2u);
  auto ord = [](const std::string& r) { return get_le16(reinterpret_cast<const uint8_t*>(r.data()) + curs_pos::ord); };
  auto occ = [](const std::string& r) { return get_le16(reinterpret_cast<const uint8_t*>(r.data()) + curs_pos::occ); };
  EXPECT_EQ(got[0].substr(0, 25), "TSTAMOUNT                ");
  EXPECT_EQ(occ(got[0]), 2);
  // The ordinal counts items by row and column: CUSTOMER at row 1 is 1, AMOUNT at row 3 is 2.
  EXPECT_EQ(ord(got[0]), 2);  // second in key order
  // One flag character per cursor position. Positions 0 and 3 both name AMOUNT, so they share one
  // record with characters 0 and 3 set instead of making two.
  EXPECT_EQ(got[0].substr(curs_pos::flags), "1  1      ");
  EXPECT_EQ(got[1].substr(0, 25), "TSTCUSTOMER              ");
  EXPECT_EQ(ord(got[1]), 1);
  EXPECT_EQ(got[1].substr(curs_pos::flags), "    1     ");
}

}  // namespace

namespace {

TEST_F(IeLoad, RowItemsNameTheRowTextsAndStates) {
  ARB* wrows = row_file("WROW", kDrowSize);
  // With an image of 6 rows by 12 columns, the first text must be cut to 12 characters and the
  // record for row 9 must produce no item.
  std::string long_row = drow(2, 1, "Customer name and address"), total = drow(2, 4, "Total:"), past = drow(2, 9, "x");
  for (std::string* r : {&long_row, &total, &past}) {
    r->resize(kDrowSize, ' ');
    MemFiles::add(wrows, *r);
  }
  IeBlk* ie = ie_open_blk();
  ASSERT_NE(ie, nullptr);
  const std::string k = key(2);
  std::memcpy(ie->img, k.data(), kImgKeyLen);
  put_le32(ie->img + dimg::rows, 6);
  put_le32(ie->img + dimg::cols, 12);
  std::vector<std::vector<uint8_t>> items;
  ie_populate_rows(ie, wrows, com->com_gbl_scope, &items);
  // One item per image row, not per stored record: rows 2, 3, 5 and 6 have no record and come out
  // blank.
  ASSERT_EQ(items.size(), 6u);
  const char* want[] = {"Customer nam", "            ", "            ", "Total:      ", "            ", "            "};
  for (int r = 1; r <= 6; ++r) {
    const uint8_t* it = items[size_t(r - 1)].data();
    const uint8_t* c = it + wm::item_off::cnv;
    EXPECT_EQ(get_le32(it + wm::item_off::row), uint32_t(r));
    EXPECT_EQ(get_le32(it + wm::item_off::col), 1u);
    EXPECT_EQ(get_le16(c + cnv_off::int_len), 12);
    EXPECT_EQ(c[cnv_off::type], kElemAlpha);
    // The item stores a 32-bit handle, which cv_addr_get turns back into a pointer. It must
    // resolve to the editor's own line buffer, not to a copy.
    uint8_t* text = cv_addr_get(get_le32(c + cnv_off::int_addr));
    ASSERT_EQ(text, reinterpret_cast<uint8_t*>(ie_line(ie->level, r)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 12), want[r - 1]) << r;
    // The handle leads to the element inside row_state, so reallocating that container after
    // populating would leave the handle dangling.
    EXPECT_EQ(cv_addr_get(get_le32(it + wm::item_off::mod_state)), &ie->row_state[size_t(r - 1)]);
  }
  // Typing into a row is typing into its text, and its state says so.
  uint8_t* row4 = cv_addr_get(get_le32(items[3].data() + wm::item_off::cnv + cnv_off::int_addr));
  // Index 7 is column 8, a blank after the six characters of "Total:".
  row4[7] = '9';
  *cv_addr_get(get_le32(items[3].data() + wm::item_off::mod_state)) = 2;
  EXPECT_EQ(ie_line(ie->level, 4)[7], '9');
  EXPECT_EQ(ie->row_state[3], 2);
  // The handles end with the editor.
  const uint32_t h = get_le32(items[0].data() + wm::item_off::cnv + cnv_off::int_addr);
  ie_close_blk(ie);
  EXPECT_EQ(cv_addr_get(h), nullptr);
}

}  // namespace

namespace {

TEST_F(IeLoad, RowTextsWrittenBackAsRows) {
  ARB* wrows = row_file("WROW", kDrowSize);
  // Row 3 lies outside the two-row image set below, so the write-back has to remove this record as
  // well as add the new ones.
  std::string stale = drow(2, 3, "stale");
  stale.resize(kDrowSize, ' ');
  MemFiles::add(wrows, stale);
  IeBlk* ie = ie_open_blk();
  const std::string k = key(2);
  std::memcpy(ie->img, k.data(), kImgKeyLen);
  put_le32(ie->img + dimg::rows, 2);
  put_le32(ie->img + dimg::cols, 6);
  // ie_line yields the pointer slot itself, so the array is stored in the block. It holds exactly
  // dimg::cols characters with no terminator.
  ie_line(ie->level, 1) = new char[6];
  std::memcpy(ie_line(ie->level, 1), "Name: ", 6);
  ie_line(ie->level, 2) = new char[6];
  std::memcpy(ie_line(ie->level, 2), "      ", 6);
  ie->row_state.assign(2, 0);
  EXPECT_FALSE(ie_rows_typed(ie));
  // One nonzero state is enough: states 0 and 0 count as untyped, 0 and 2 as typed.
  ie->row_state[1] = 2;
  EXPECT_TRUE(ie_rows_typed(ie));
  ie_upd_rows(ie, wrows);
  const std::vector<std::string> got = MemFiles::records(wrows, kDrowSize);
  ASSERT_EQ(got.size(), 2u);
  std::string one = drow(2, 1, "Name:"), two = drow(2, 2, "");
  one.resize(kDrowSize, ' ');
  two.resize(kDrowSize, ' ');
  EXPECT_EQ(got[0], one);
  // A wholly blank line still gets its own record, so the file holds one record per image row.
  EXPECT_EQ(got[1], two);
  ie_close_blk(ie);
}

}  // namespace
