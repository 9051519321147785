// The common area's start-up bytes, checked by offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"

namespace {

// Bytes expected from an offset of the common area on; the vector's length says how many are
// compared.
struct ComBytes {
  size_t offset;
  std::vector<uint8_t> bytes;
};

// Pads s with blanks to the width of its field. The copy is not bounded, so s must not be longer
// than width.
std::vector<uint8_t> text(const char* s, size_t width) {
  std::vector<uint8_t> v(width, ' ');
  std::memcpy(v.data(), s, std::strlen(s));
  return v;
}

// The common area is shared by the whole process and com_fill reads the settings from the
// environment. Both are therefore reset before each test and again after it, or a sign or
// paragraph setting would leak into later tests.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KIVO_PD_SIGNS");
    unsetenv("KIVO_END_PARAGRAPH");
    com_fill();
  }
  void TearDown() override {
    unsetenv("KIVO_PD_SIGNS");
    unsetenv("KIVO_END_PARAGRAPH");
    com_fill();
  }
  // Compares raw bytes rather than members, so a member that moved fails as surely as a wrong
  // value.
  static void expect_bytes(const ComBytes& e) {
    std::vector<uint8_t> got(com_bytes() + e.offset, com_bytes() + e.offset + e.bytes.size());
    EXPECT_EQ(got, e.bytes) << "at offset " << e.offset;
  }
};

// Binary numbers are little-endian: 00 CA 9A 3B is 0x3B9ACA00. A packed number holds two digits a
// byte and its sign in the last nibble, C for plus and D for minus, so 01 0C reads 10. The first
// packed constants are eight bytes long but sit nine apart; the ninth byte serves as a scale when
// one is used as a variable packed value.
TEST_F(ComTest, StartUpConstantsSitAtTheirOffsets) {
  const std::vector<ComBytes> table = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0x1D}},          // packed -1
      {9, {0, 0, 0, 0, 0, 0, 0, 0x0C}},          // packed 0
      {18, {0, 0, 0, 0, 0, 0, 0, 0x1C}},         // packed 1
      {27, {0, 0, 0, 0, 0, 0, 0, 0x2C}},         // packed 2
      {36, {0, 0, 0, 0, 0, 0, 0x01, 0x0C}},      // packed 10
      {45, {0, 0, 0, 0, 0x86, 0x40, 0x00, 0x0C}},  // packed 8640000
      {60, {0xFF, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {80, std::vector<uint8_t>(16, 0)},
      {100, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {140, {10, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0}},
      {156, {'1', '0', ' ', ' '}},
      {414, {' ', ' ', ' '}},
      {424, {1, 0, 0, 0, 10, 0, 0, 0, 100, 0, 0, 0}},
      {460, {0x00, 0xCA, 0x9A, 0x3B}},  // 1000000000
      {464, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {492, {0}},
      {46652, {0, 0, 0x02, 0x14, 0x74, 0x83, 0x64, 0x8D}},  // packed -2147483648
      {46660, {0, 0, 0x02, 0x14, 0x74, 0x83, 0x64, 0x7C}},  // packed 2147483647
      {46676, {182, '_', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
      {46696, text("USER:", 30)},
      {46726, text("APPLICATION:", 30)},
      {46876, text("EXACT KEY REQ'D", 30)},
      {47026, text("CANCEL", 30)},
      {47056, {6, 0, 7, 0, 5, 0, 6, 0}},
      {47786, text("0807-06-05 04:03:02.01", 60)},
      {47846, text("~MC 55~SL, 44:03 ~AL", 60)},
      {47908, text("   yYnNEQGEGTLELTNEINEXRIRSANDOR DRCR", 37)},
      {47953, text("CCYYMMDDhhmmssthDDDAMPM", 23)},
      {47976, {7, 0, 6, 0, 7, 0, 9, 0, 8, 0, 6, 0, 8, 0, 6, 0}},
      {47992, {5, 0, 7, 0, 8, 0, 5, 0, 5, 0, 3, 0, 4, 0, 4, 0, 6, 0, 9, 0, 7, 0, 8, 0, 8, 0}},
      {48018, text("DAYMONTUEWEDTHUFRISATSUN", 24)},
      {48042, text("WEEKDAY   MONDAY    ", 20)},
      {48122, text("MMMJANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC", 39)},
      {48281, text("DECEMBER  ", 10)},
  };
  for (const auto& e : table) expect_bytes(e);
}

// The codes tested sit on both sides of each edge: 31 and 32, 126 and 127, 160 and 161, 254 and
// 255. Class 4 is the hard blank and 5 the end of paragraph, here with their default characters.
TEST_F(ComTest, CharacterClasses) {
  const uint8_t* cls = com->com_chr_class;
  struct Case {
    int code;
    uint8_t cls;
  } cases[] = {{0, 0}, {31, 0}, {' ', 1}, {'!', 2}, {'A', 2}, {'~', 2}, {127, 0}, {160, 0},
               {161, 2}, {254, 2}, {255, 0}, {'0', 3}, {'9', 3}, {'_', 4}, {182, 5}};
  for (auto c : cases) EXPECT_EQ(cls[c.code], c.cls) << "code " << c.code;
}

// The first letter of the setting is the plus sign's nibble and the second the minus sign's. With
// FD, plus one ends in 1F while minus one stays 1D.
TEST_F(ComTest, SignNibblesFromTheSetting) {
  setenv("KIVO_PD_SIGNS", "FD", 1);
  // A changed setting has no effect until the area is filled again.
  com_fill();
  EXPECT_EQ(com->com_pd_zero[7], 0x0F);
  EXPECT_EQ(com->com_pd_one[7], 0x1F);
  EXPECT_EQ(com->com_pd_two[7], 0x2F);
  // The last byte holds only the final digit and the sign, so 10 ends in 0F; its digit 1 is in the
  // byte before.
  EXPECT_EQ(com->com_pd_ten[7], 0x0F);
  EXPECT_EQ(com->com_pd_day_th[7], 0x0F);
  EXPECT_EQ(com->com_pd_minus_one[7], 0x1D);
  setenv("KIVO_PD_SIGNS", "ab", 1);  // lower case is upper-cased
  com_fill();
  EXPECT_EQ(com->com_pd_one[7], 0x1A);
  EXPECT_EQ(com->com_pd_minus_one[7], 0x1B);
}

// The prefix sets the number's base: 0x7E is hexadecimal, 0176 octal (64 + 56 + 6) and 126
// decimal, all the code of '~'.
TEST_F(ComTest, EndOfParagraphSetting) {
  const struct {
    const char* value;
    uint8_t code;
  } cases[] = {{"0x7E", '~'}, {"0176", '~'}, {"126", '~'}, {"95", '_'}};
  for (auto c : cases) {
    setenv("KIVO_END_PARAGRAPH", c.value, 1);
    com_fill();
    EXPECT_EQ(com->com_end_parag, c.code) << c.value;
    EXPECT_EQ(com->com_chr_class[c.code], 5) << c.value;  // wins over the hard blank too
  }
}

TEST_F(ComTest, TextDescriptorsKeepTheirText) {
  static const char path[] = "/srv/kivo/data";
  // The length leaves out the terminating null: 14 bytes. The descriptor holds it in two bytes,
  // with a four-byte address four bytes further on.
  com_text_set(com->com_data_path, path, sizeof path - 1);
  EXPECT_EQ(get_le16(com_bytes() + 46592), sizeof path - 1);
  EXPECT_NE(get_le32(com_bytes() + 46596), 0u);
  EXPECT_EQ(com_text_view(com->com_data_path), "/srv/kivo/data");
  // A zeroed descriptor has to read as empty text, with no address to follow.
  TextDesc empty{};
  EXPECT_TRUE(com_text_view(empty).empty());
}

}  // namespace
