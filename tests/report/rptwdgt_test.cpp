// The report widget record's bytes and the colour tokens of its cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "formats/rptwdgt.h"

namespace {

// Gives two lowercase digits a byte in memory order, so a little-endian 0x01020304 reads
// "04030201".
std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

TEST(RptWdgtRecord, GoldenBytes) {
  RptWdgt w;
  // Neighbouring bytes always differ, so a definition copied one byte off would fail the
  // comparison below.
  for (size_t i = 0; i < wm::kWdgtDefSize; ++i) w.def[i] = uint8_t(i * 7);
  std::memset(w.name, ' ', sizeof w.name);
  std::memcpy(w.name, "BOX", 3);
  w.img = 3;
  w.row = 0x01020304;
  w.col = 5;
  w.id = 9;
  w.item = 0x00100001;
  w.snap_len = 11;
  w.snap = 0x00200002;
  w.uline = '1';
  // One byte longer than the record: the 0xEE fill survives there only if rwdgt_put stops at
  // RWDGT_SIZE.
  uint8_t rec[RWDGT_SIZE + 1];
  std::memset(rec, 0xEE, sizeof rec);
  rwdgt_put(rec, w);
  // The definition as it stands, then the report's fields.
  for (size_t i = 0; i < wm::kWdgtDefSize; ++i) ASSERT_EQ(rec[i], uint8_t(i * 7)) << i;
  // "BOX" and 27 blanks fill a 30-byte name field, which has no terminator.
  std::string blanks;
  for (int i = 0; i < 27; ++i) blanks += "20";
  // img takes two bytes and the numbers after it four each, low byte first; the zeros between col
  // and id stand for nothing set above.
  EXPECT_EQ(hex(rec + RWDGT_NAME, RWDGT_SIZE - RWDGT_NAME),
            "424f58" + blanks + "0300" "04030201" "05000000" "00000000" "09000000" "01001000" "0b000000" "02002000" "31000000");
  EXPECT_EQ(rec[RWDGT_SIZE], 0xEE);  // nothing past the record
  EXPECT_EQ(rwdgt_get(rec), w);
}

TEST(RptWdgtRecord, ColourTokens) {
  const struct {
    unsigned token;
    RptRgb rgb;
  } cases[] = {
      {0, {0, 0, 0, 0}},          {1, {0, 0, 0, 1}},         {2, {0, 0, 255, 1}},      {3, {0, 255, 255, 1}},
      {4, {0, 255, 0, 1}},        {5, {255, 0, 255, 1}},     {6, {255, 0, 0, 1}},      {7, {255, 255, 0, 1}},
      {8, {255, 255, 255, 1}},    {9, {107, 35, 142, 1}},    {10, {95, 159, 159, 1}},  {11, {47, 79, 47, 1}},
      {12, {142, 35, 107, 1}},    {13, {130, 35, 35, 1}},    {14, {102, 102, 102, 1}}, {15, {153, 153, 153, 1}},
      {16, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // Starting from 9s shows that tokens 0 and 16, which return 0, still write zeros to all four
    // bytes.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(rm_color_token_to_rgb(out, c.token), c.rgb.set);
    EXPECT_EQ((RptRgb{out[0], out[1], out[2], out[3]}), c.rgb);
  }
}

}  // namespace
