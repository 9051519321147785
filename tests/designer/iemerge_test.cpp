// Characteristics kept merged: a row's runs after a record is added or an
// attribute toggled, and the DCHR copy after a store (boxes kept whole,
// a box at the same place replaced, a rectangle outside the image
// refused).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "foundation/coding.h"
#include "rtlib/memfile.h"
#include "support/fmdata.h"

namespace {

// A DCHR of row `row`: columns col to col + cols - 1, flags in the
// record's order (fourth, underline, bright, inverse), colour, box flag.
std::vector<uint8_t> iemg_chr(uint32_t row, uint32_t col, uint32_t cols, const char* flags, uint8_t colour = 0,
                              char box = '0', uint32_t rows = 1) {
  std::vector<uint8_t> d(kDchrSize);
  const uint8_t key[kImgKeyLen] = {2, 'O', 'E'};
  prep_dchr_key(d.data(), key, &row, &col);
  put_le32(d.data() + dchr::rows, rows);
  put_le32(d.data() + dchr::cols, cols);
  std::memcpy(d.data() + dchr::flags, flags, 4);
  d[dchr::colour] = colour;
  d[dchr::box] = uint8_t(box);
  return d;
}

// A run as "COL-LAST FLAGS/COLOUR".
std::string iemg_run(const uint8_t* d) {
  const uint32_t c = get_le32(d + dchr::col);
  return std::to_string(c) + "-" + std::to_string(c + get_le32(d + dchr::cols) - 1) + " " +
         std::string(reinterpret_cast<const char*>(d + dchr::flags), 4) + "/" + std::to_string(d[dchr::colour]);
}

TEST(IeMerge, RowRunsAfterAddOrToggle) {
  using Recs = std::vector<std::vector<uint8_t>>;
  const struct {
    const char* name;
    Recs row;                  // the row's records before
    std::vector<uint8_t> rec;  // added or toggled
    uint32_t toggle;
    std::vector<std::string> after;
  } cases[] = {
      {"underline over part of a bright run splits it", {iemg_chr(1, 1, 10, "  1 ")}, iemg_chr(1, 4, 3, " 1  "), 0,
       {"1-3   1 /0", "4-6  11 /0", "7-10   1 /0"}},
      {"'0' flags alone over empty columns leave nothing", {}, iemg_chr(1, 3, 4, "0000"), 0, {}},
      {"a run in the last column is kept", {}, iemg_chr(1, 10, 1, "  1 "), 0, {"10-10   1 /0"}},
      {"colour 0 overwrites a colour", {iemg_chr(1, 1, 4, "    ", 5)}, iemg_chr(1, 3, 2, "    ", 0), 0,
       {"1-2     /5"}},
      {"a '0' flag turns an attribute off", {iemg_chr(1, 1, 10, "  1 ")}, iemg_chr(1, 1, 5, "  0 "), 0,
       {"6-10   1 /0"}},
      {"a '0' flag stays beside an attribute", {iemg_chr(1, 1, 10, "   1")}, iemg_chr(1, 1, 10, " 0  ", 2), 0,
       {"1-10  0 1/2"}},
      {"a box on the row is left alone", {iemg_chr(1, 3, 4, "    ", 0, '1')}, iemg_chr(1, 1, 10, "  1 "), 0,
       {"1-10   1 /0"}},
      {"inverse toggled on part of a run", {iemg_chr(1, 1, 10, "  1 ", 3)}, iemg_chr(1, 3, 5, "    "), 0x80,
       {"1-2   1 /3", "3-7   11/3", "8-10   1 /3"}},
      {"toggled on a row without records", {}, iemg_chr(1, 2, 3, "    ", 7), 0x100, {"2-4  1  /0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const uint8_t*> row;
    for (const auto& r : c.row) row.push_back(r.data());
    Recs out;
    ASSERT_TRUE(ie_merge_row(row, c.rec.data(), 1, 10, c.toggle, &out));
    std::vector<std::string> got;
    for (const auto& r : out) got.push_back(iemg_run(r.data()));
    EXPECT_EQ(got, c.after);
  }
}

// Inverse switched twice over the same columns gives every column its
// former attributes and colour.
TEST(IeMerge, ToggleTwiceRestores) {
  const auto before = {iemg_chr(1, 1, 4, "  1 ", 2), iemg_chr(1, 5, 3, " 1 1"), iemg_chr(1, 9, 2, "1   ")};
  std::vector<std::vector<uint8_t>> row(before), once, twice;
  std::vector<const uint8_t*> p;
  for (const auto& r : row) p.push_back(r.data());
  const auto rec = iemg_chr(1, 2, 8, "    ");
  ASSERT_TRUE(ie_merge_row(p, rec.data(), 1, 10, 0x80, &once));
  p.clear();
  for (const auto& r : once) p.push_back(r.data());
  ASSERT_TRUE(ie_merge_row(p, rec.data(), 1, 10, 0x80, &twice));
  std::vector<std::string> want, got;
  for (const auto& r : row) want.push_back(iemg_run(r.data()));
  for (const auto& r : twice) got.push_back(iemg_run(r.data()));
  EXPECT_EQ(got, want);
}

TEST(IeMerge, RecordOutsideTheRowIsRefused) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& rec : {iemg_chr(1, 9, 5, "  1 "), iemg_chr(1, 0, 2, "  1 "), iemg_chr(1, 0xFFFFFFF0u, 0x20, "  1 ")})
    EXPECT_FALSE(ie_merge_row({}, rec.data(), 1, 10, 0, &out));
  EXPECT_TRUE(out.empty());
}

class IeMergeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    ie = ie_open_blk();
    ASSERT_NE(ie, nullptr);
    const uint8_t key[kImgKeyLen] = {2, 'O', 'E'};
    std::memcpy(ie->img, key, kImgKeyLen);
    put_le32(ie->img + dimg::rows, 6);
    put_le32(ie->img + dimg::cols, 40);
    ie->chr_copy = files.create("IECH", kDchrSize,
                                {{0, 40, SDB_TEXT}, {40, 4, SDB_BINARY | SDB_UNSIGNED}, {44, 4, SDB_BINARY | SDB_UNSIGNED}});
  }
  void TearDown() override { ie_close_blk(ie); }
  std::vector<std::string> copy() {
    std::vector<std::string> out;
    for (const std::string& r : MemFiles::records(ie->chr_copy, kDchrSize)) {
      const auto* d = reinterpret_cast<const uint8_t*>(r.data());
      out.push_back(std::to_string(get_le32(d + dchr::row)) + ":" + iemg_run(d) + (d[dchr::box] == '1' ? " box" : ""));
    }
    return out;
  }
  FmDataDir data;
  MemFiles files;
  IeBlk* ie = nullptr;
};

// A bright rectangle over two rows merges into each row's runs; a box is
// stored whole and a second box at its place replaces it; a rectangle
// past the image changes nothing; del_box takes the box away.
TEST_F(IeMergeStore, StoreMergesRowsAndReplacesBoxes) {
  MemFiles::add(ie->chr_copy, std::string(reinterpret_cast<const char*>(iemg_chr(2, 1, 20, " 1  ").data()), kDchrSize));
  ASSERT_TRUE(ie_store_chr(ie, iemg_chr(2, 11, 5, "  1 ", 0, '0', 2).data(), 0));
  EXPECT_EQ(copy(), (std::vector<std::string>{"2:1-10  1  /0", "2:11-15  11 /0", "2:16-20  1  /0", "3:11-15   1 /0"}));
  ASSERT_TRUE(ie_store_chr(ie, iemg_chr(5, 30, 4, "    ", 0, '1', 2).data(), 0));
  ASSERT_TRUE(ie_store_chr(ie, iemg_chr(5, 30, 8, "  1 ", 0, '1', 1).data(), 0));
  EXPECT_EQ(copy().back(), "5:30-37   1 /0 box");
  EXPECT_EQ(copy().size(), 5u);
  EXPECT_FALSE(ie_store_chr(ie, iemg_chr(6, 38, 5, "  1 ").data(), 0));
  EXPECT_FALSE(ie_store_chr(ie, iemg_chr(6, 1, 5, "  1 ", 0, '0', 2).data(), 0));
  EXPECT_EQ(copy().size(), 5u);
  // A run that would start where the box starts is refused whole: the
  // rows above and below it stay as they were.
  ASSERT_TRUE(ie_store_chr(ie, iemg_chr(4, 30, 3, " 1  ").data(), 0));
  const auto before_refused = copy();
  EXPECT_FALSE(ie_store_chr(ie, iemg_chr(4, 30, 3, "  1 ", 0, '0', 3).data(), 0));
  EXPECT_EQ(copy(), before_refused);
  EXPECT_TRUE(ie_del_box(ie, 5, 30));
  EXPECT_FALSE(ie_del_box(ie, 5, 30));
  EXPECT_EQ(copy().size(), 5u);
}

}  // namespace
