// The report buffers' records: a span's 12 bytes in a characteristic
// record, little-endian, and back.
#include <gtest/gtest.h>

#include <vector>

#include "report/internal/rmbuf.h"

namespace {

TEST(RmBufRecords, ASpanIsTwelveBytesAndComesBack) {
  std::vector<uint8_t> rec(RM_CHR_SIZE, 0xEE);
  const PlbSpan span{0x3140, 5, 0x0203, 7, {}};
  rm_put_span(rec.data() + RM_CHR_SPAN, span);
  const std::vector<uint8_t> want = {0xEE, 0xEE, 0xEE, 0xEE, 0x40, 0x31, 0, 0, 5, 0, 3, 2, 7, 0, 0, 0};
  EXPECT_EQ(rec, want);
  const PlbSpan back = rm_get_span(rec.data() + RM_CHR_SPAN);
  EXPECT_EQ(back.attr, 0x3140u);
  EXPECT_EQ(back.start, 5);
  EXPECT_EQ(back.len, 0x0203);
  EXPECT_EQ(back.colour, 7);
  EXPECT_EQ(rm_line_size(80), 91u);
}

}  // namespace
