// Security bit strings as text: bits to characters and back, bounded by the
// caller's bit string and window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "passcall.h"
#include "rtlib/internal/rtsecr.h"

namespace {

// One table row for a single RT_SECR_BITS call. The parameterized test builds its buffers from the
// row, makes the call, then compares both the window and the bit string, so each row also states
// what its source side must still hold afterwards.
struct SecrCase {
  const char* name;
  uint16_t first;
  std::vector<uint8_t> bits;     // the bit string before the call
  // Passed as the field's length, so a row with direction '1' must supply a window of exactly this
  // many characters.
  size_t window_len;             // the window's declared size
  std::string window;            // characters in (to bits) or expected out (to characters)
  // '1' turns characters into bits; the rows with '0' and ' ' both expect bits turned into
  // characters.
  char direction;
  std::vector<uint8_t> bits_after;
};

std::string zeros(size_t n) { return std::string(n, '0'); }

std::vector<SecrCase> secr_cases() {
  std::vector<uint8_t> wide(16, 0);
  std::vector<SecrCase> cases = {
      {"FirstZeroReadsLowBitsFirst", 0, {0x05, 0x00}, 100, "101" + zeros(97), '0', {0x05, 0x00}},
      {"FirstEightReadsSecondByte", 8, {0xFF, 0x06}, 100, "011" + zeros(97), '0', {0xFF, 0x06}},
      {"WindowCrossesBytes", 6, {0xC0, 0x01}, 100, "111" + zeros(97), ' ', {0xC0, 0x01}},
      {"ShortStringReadsZerosBeyond", 0, {0xFF}, 100, std::string(8, '1') + zeros(92), '0', {0xFF}},
      {"ShortWindowReadsItsOwnWidth", 1, {0xFF}, 4, "1111", '0', {0xFF}},
      {"OtherCharacterClears", 0, {0xFF, 0x00}, 100, "1x01" + zeros(96), '1', {0x09, 0x00}},
      {"NeighboursKept", 4, {0x0F, 0xFF}, 8, "1010" "0101", '1', {0x5F, 0xFA}},
      {"ShortStringNeverWrittenBeyond", 4, {0x00}, 100, std::string(100, '1'), '1', {0xF0}},
  };
  // A full window in the middle of a longer string: bits 8..107 set, the
  // rest untouched.
  std::vector<uint8_t> after = wide;
  // Bit k is in byte k / 8, lowest bit first: k = 8 sets 0x01 in byte 1 and k = 107 sets 0x08 in
  // byte 13, leaving bytes 1 to 12 at 0xFF and byte 13 at 0x0F.
  for (size_t k = 8; k < 108; ++k) after[k / 8] |= uint8_t(1u << (k % 8));
  cases.push_back({"FullWindowInsideLongString", 8, wide, 100, std::string(100, '1'), '1', after});
  return cases;
}

class SecrBits : public ::testing::TestWithParam<SecrCase> {};

TEST_P(SecrBits, ConvertsTheWindowOnly) {
  const SecrCase& c = GetParam();
  uint8_t first[2];
  put_le16(first, c.first);
  // When characters are the output, the '?' fill makes any position the call leaves unwritten fail
  // the comparison.
  std::string window = c.direction == '1' ? c.window : std::string(c.window_len, '?');
  // A copy, because the parameter is const and the call may change the bits.
  std::vector<uint8_t> bits = c.bits;
  char fourth[4] = {};
  char direction = c.direction;
  PassCall call;
  call.field(first, 2, kElemBinary);
  call.field(window.data(), uint32_t(c.window_len));
  call.field(bits.data(), uint32_t(bits.size()));
  call.field(fourth, sizeof fourth);
  call.field(&direction, 1);
  EXPECT_EQ(call.call(rtsecr::RT_SECR_BITS), 1);
  EXPECT_EQ(window, c.window);
  EXPECT_EQ(bits, c.bits_after);
}

// The row names become test names, so they must be unique and use only characters GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(Cases, SecrBits, ::testing::ValuesIn(secr_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The field list stops after the second field, leaving out the bit string and the direction, and
// the result is 0 instead of 1.
TEST(SecrBitsArgs, WithoutWindowOrBitStringGivesZero) {
  uint8_t first[2] = {};
  char window[100];
  PassCall call;
  call.field(first, 2, kElemBinary);
  call.field(window, sizeof window);
  EXPECT_EQ(call.call(rtsecr::RT_SECR_BITS), 0);
}

TEST(SecrBitsArgs, HighFirstBitPastTheStringReadsZeros) {
  uint8_t first[2];
  // Bit 65535 is far beyond the 16 bits supplied, yet the call still returns 1 and both bytes stay
  // 0xFF.
  put_le16(first, 0xFFFF);
  std::string window(100, '?');
  uint8_t bits[2] = {0xFF, 0xFF};
  char direction = '1';
  std::string ones(100, '1');
  {
    PassCall call;
    call.field(first, 2, kElemBinary);
    call.field(ones.data(), 100);
    call.field(bits, 2);
    call.field(window.data(), 0);
    call.field(&direction, 1);
    EXPECT_EQ(call.call(rtsecr::RT_SECR_BITS), 1);
  }
  EXPECT_EQ(bits[0], 0xFF);
  EXPECT_EQ(bits[1], 0xFF);
}

}  // namespace
