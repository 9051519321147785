// Numbers and logic values as text, and text reformatted in place: the
// conversion to the text of a work area, then the formatting step into
// the destination field.
#include <string>

#include "foundation/codes.h"
#include "ii_move_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string txt_str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class IiText : public IiMoveFixture {
 protected:
  // NUM_TO_ALP of a source under a picture, then FMT_ALP as is into a
  // destination of dlen characters.
  std::string number_as_text(Bytes src, uint8_t form, uint8_t digits, uint8_t dec, const std::string& pic, uint16_t dlen) {
    Inst num(INST_NUM_TO_ALP, inst_num_to_alp_len(uint32_t(pic.size())));
    num.u8(NUM_TO_ALP_OFF_FORM, form).u8(NUM_TO_ALP_OFF_DIGITS, digits).u8(NUM_TO_ALP_OFF_DEC, dec)
        .u8(NUM_TO_ALP_OFF_FIXED, form != 8).u16(NUM_TO_ALP_OFF_SRC_LEN, uint16_t(src.size()))
        .u16(NUM_TO_ALP_OFF_MASK_LEN, uint16_t(pic.size()));
    std::memcpy(num.b.data() + NUM_TO_ALP_OFF_MASK, pic.data(), pic.size());
    Bytes dst(dlen, 'x');
    EXPECT_EQ(exec({num, fmt(dlen)}, {dst.data(), src.data(), nullptr, nullptr}, {uint16_t(pic.size()), 0, 0, 0}), 0u);
    return txt_str(dst);
  }
  static Inst fmt(uint16_t dlen, uint8_t work = 1) {
    return Inst(INST_FMT_ALP, inst_fmt_alp_len(0)).u16(FMT_ALP_OFF_DST_LEN, dlen).u8(FMT_ALP_OFF_WORK, work)
        .u8(FMT_ALP_OFF_FILL, ' ').u8(FMT_ALP_OFF_JUST, kAlignAsIs);
  }
};

// Pictures as the compiler builds them: "9" for each integer digit but
// the last, "0", then "." and a "9" per decimal, "-" for a signed value.
// Unused leading "9" positions go, the "0" stays; a point left without a
// digit after it goes too, and a "-" after it takes its place.
TEST_F(IiText, NumberUnderItsPicture) {
  struct Case {
    Bytes src;
    uint8_t form, digits, dec;
    const char* pic;
    const char* want;
  } cases[] = {
      {{0x01, 0x23, 0x4C}, 7, 3, 2, "990.99-", "12.34   "},
      {{0x01, 0x23, 0x4D}, 7, 3, 2, "990.99-", "12.34-  "},
      {{0x00, 0x00, 0x0C}, 7, 3, 2, "990.99-", "0.00    "},
      {{0xFF}, 1, 3, 0, "990", "255     "},   // one byte unsigned
      {{0xFF}, 2, 3, 0, "990-", "1-      "},  // one byte signed
      {{0x39, 0x30}, 3, 5, 0, "99990", "12345   "},
      {{0xC7, 0xCF}, 4, 5, 0, "99990-", "12345-  "},
      {{0x01, 0x2C}, 7, 3, 0, "990.", "12      "},
      {{0x01, 0x2D}, 7, 3, 0, "990.-", "12-     "},
      {{0, 0, 0, 0, 0, 0, 0x12, 0x5D, 1}, 8, 3, 1, "990.9-", "12.5-   "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(number_as_text(c.src, c.form, c.digits, c.dec, c.pic, 8), c.want) << c.pic << " form " << int(c.form);
}

// A logic value as text: "N", "Y" or blank, then the destination filled.
TEST_F(IiText, LogicAsText) {
  const std::pair<char, const char*> cases[] = {{'0', "N    "}, {'1', "Y    "}, {' ', "     "}};
  for (const auto& [value, want] : cases) {
    Bytes src = {uint8_t(value)}, dst(5, 'x');
    ASSERT_EQ(exec({Inst(INST_LOG_TO_ALP, kInstBareLen), fmt(5)}, {dst.data(), src.data(), nullptr, nullptr}, {1, 0, 0, 0}),
              0u);
    EXPECT_EQ(txt_str(dst), want) << value;
    EXPECT_EQ(ctx.app_known_len, 1u);
  }
}

// Reformatting in place keeps the ends of paragraphs and records the used
// length up to the last non-blank character.
TEST_F(IiText, TextReformattedInPlace) {
  const uint8_t ep = com->com_end_parag;
  struct Case {
    Bytes text;
    uint32_t used;
  } cases[] = {
      {{'A', 'B', ep, 'C', ' ', ' '}, 4},
      {{' ', 'A', ' ', ' ', ' ', ' '}, 2},
      {{ep, ' ', ' ', ' ', ' ', ' '}, 1},
      {{' ', ' ', ' ', ' ', ' ', ' '}, 0},
  };
  for (const Case& c : cases) {
    Bytes field = c.text;
    Inst i = Inst(INST_ALP_TO_ALP, inst_alp_to_alp_len(0)).u16(ALP_TO_ALP_OFF_LEN, 6).u16(ALP_TO_ALP_OFF_WIDTH, 6)
                 .u8(ALP_TO_ALP_OFF_FILL, ' ').u8(ALP_TO_ALP_OFF_JUST, kAlignAsIs);
    ASSERT_EQ(exec({i}, {field.data(), nullptr, nullptr, nullptr}), 0u);
    EXPECT_EQ(field, c.text);
    EXPECT_EQ(ctx.app_known_fld, field.data());
    EXPECT_EQ(ctx.app_known_len, c.used);
  }
}

// A text whose own bytes equal the markers of the first and last
// characters (2, 3) or of an end of paragraph (29) comes back byte for
// byte under every justification that formats (left, justified, right,
// centred), with or without a fill character; the markers of its ends
// are still put back as its own characters.
TEST_F(IiText, ATextHoldingTheMarkerBytesComesBackByteForByte) {
  const uint8_t ep = com->com_end_parag;
  struct Case {
    uint8_t just, fill;
    Bytes text;
  } cases[] = {
      {kAlignLeft, ' ', {'A', 2, 3, 'B', ' ', ' '}},
      {kAlignLeft, ' ', {'A', 3, 29, 2, 'B', ' '}},
      {kAlignJustify, ' ', {'A', 2, 3, 'B', ' ', ' '}},
      {kAlignRight, ' ', {' ', ' ', 'A', 2, 3, 'B'}},
      {kAlignCentre, ' ', {' ', 'A', 2, 3, 'B', ' '}},
      {kAlignLeft, ' ', {3, 'A', 2, 'B', 29, ' '}},          // the markers' bytes at the ends
      {kAlignLeft, ' ', {2, ep, 3, 29, 'B', ' '}},            // an end of paragraph among them
      {kAlignLeft, '*', {'*', 2, 3, '*', '*', '*'}},           // a fill character at the start
      {kAlignRight, '*', {'*', '*', '*', 2, 3, '*'}},          // and at the end
  };
  for (const Case& c : cases) {
    Bytes field = c.text;
    Inst i = Inst(INST_ALP_TO_ALP, inst_alp_to_alp_len(0)).u16(ALP_TO_ALP_OFF_LEN, 6).u16(ALP_TO_ALP_OFF_WIDTH, 6)
                 .u8(ALP_TO_ALP_OFF_FILL, c.fill).u8(ALP_TO_ALP_OFF_JUST, c.just);
    ASSERT_EQ(exec({i}, {field.data(), nullptr, nullptr, nullptr}), 0u);
    EXPECT_EQ(field, c.text) << "justification bits " << int(c.just) << " fill " << c.fill;
  }
}

}  // namespace
