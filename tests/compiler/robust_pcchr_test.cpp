// Resources and characteristics from design records with any slot, stated
// length, place and width (fixed seeds, bounded counts): a widget's slots
// stay its eleven, a RES record never states more data than it holds, and
// the CCHR records of a row never share a column of the first 256.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compiler/internal/pcchr.h"
#include "foundation/coding.h"
#include "pcchr_fixture.h"
#include "formats/design.h"

namespace {

class RobustPcChr : public PcChr {};

TEST_F(RobustPcChr, ResourcesOfAnySlotAndLength) {
  std::mt19937 rng(37);
  std::string lines;
  for (int i = 0; i < 24; ++i) {
    uint32_t slot = rng() % 3 == 0 ? rng() % 256 : rng() % 14;
    uint32_t size = rng() % 4 == 0 ? rng() % 2049 : rng() % 40;
    uint32_t len = rng() % 3 == 0 ? rng() % 65536 : size;
    lines += "resource TST 01 ANY slot=" + std::to_string(slot) + " w68=" + std::to_string(i) +
             " size=" + std::to_string(size) + " dlen=" + std::to_string(len) + "\n";
  }
  designs(lines);
  const std::vector<uint8_t> w = resource_button("ANY");
  EXPECT_EQ(get_le32(w.data() + WDGT_KIND), uint32_t(kWdgtButton));
  auto res = all(PCS_RES, kResMaxSize);
  for (const auto& r : res) {
    uint32_t dlen = get_le32(r.data() + RES_DLEN);
    EXPECT_LT(get_le16(r.data() + RES_SLOT), kWdgtResSlots);
    EXPECT_GE(dlen, 1u);
    EXPECT_LE(dlen - 1, uint32_t(kResMaxSize - kResHdrSize));
  }
  for (int i = 0; i < kWdgtResSlots; ++i) {
    uint16_t no = get_le16(w.data() + WDGT_RES + 8 * i + 4);
    if (w[WDGT_RES + 8 * i + 6] == 0) continue;
    ASSERT_GE(no, 1);
    ASSERT_LE(no, res.size());
  }
}

TEST_F(RobustPcChr, CharacteristicsOfAnyPlaceAndWidth) {
  std::mt19937 rng(41);
  std::string lines;
  for (int i = 0; i < 30; ++i) {
    uint32_t row = 1 + rng() % 3;
    uint32_t col = rng() % 5 == 0 ? uint32_t(rng()) : rng() % 300;
    uint32_t cols = rng() % 5 == 0 ? uint32_t(rng()) : rng() % 20;
    lines += "chr TST 01 INPUT ORDERS ftype=1 frame=1 image=1 row=" + std::to_string(row) +
             " col=" + std::to_string(col) + " cols=" + std::to_string(cols) + " attr=\" 1  \"\n";
  }
  designs(lines);
  (void)pc_chr(&pc, cimg);
  auto c = all(PCS_CCHR, kCchrSize);
  std::vector<std::vector<int>> taken(4, std::vector<int>(256, 0));
  for (const auto& r : c) {
    uint32_t row = get_le32(r.data() + CCHR_POS), col = get_le32(r.data() + CCHR_POS + 4);
    uint32_t cols = get_le32(r.data() + CCHR_POS + 12);
    ASSERT_LT(row, 4u);
    for (uint64_t k = col; k < uint64_t(col) + std::min<uint32_t>(cols, 256) && k < 256; ++k)
      EXPECT_EQ(taken[row][k]++, 0) << "row " << row << " column " << k;
  }
}

}  // namespace
