// Universal values of constants: the free number scanner, the binary store
// and constants of every element type turned into internal values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "cv_elem_fixture.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/cvdat.h"
#include "foundation/internal/cvnum.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/mm.h"

namespace {


// Each test compiles an element into cnv, attaches a constant's text, converts it and reads back
// the result code, the shared flag and the value.
class ConstantsTest : public ::testing::Test {
 protected:
  uint8_t cnv[kCnvSize];
  // The conversion holds only this text's address, so the text must outlive the call that converts
  // it; a temporary string would not.
  std::string text;
  // Common constants such as zero and blanks are handed out by address from the common area, which
  // must therefore be filled first.
  void SetUp() override {
    com_fill();
    cv_reset_for_tests();
  }
  // Compiles an element and puts the constant text in its display.
  void make(uint8_t type, uint16_t len, uint8_t ints, uint8_t decs, bool is_signed, const char* t) {
    cv_elem e = test_elem(type, len);
    e.hi = ints;
    e.lo = decs;
    e.is_signed = is_signed;
    std::memcpy(e.ds_mask, "-9999999999.9999", 16);
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in
    // the same test may be mere consequences.
    ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
    text = t;
    // Taken after the assignment, which may move the characters. The field has four bytes, so
    // cv_addr_put supplies a 32-bit form of the address.
    put_le32(cnv + cnv_off::ext_buf, cv_addr_put(text.data()));
    put_le16(cnv + cnv_off::ext_len, uint16_t(text.size()));
  }
  // The address may lie in the common area, when the value is a shared constant, or in a pool.
  // Treat what it points to as read-only.
  const uint8_t* value() const { return cv_int_addr(cnv); }
};

// With exact set, the number is rounded to the decimals asked for: 1.5 with none gives 2. Without
// it, extra decimals are kept and reported: 12.5 gives digits 125, one decimal and exact 0.
// Missing decimals are filled up, so 12,5 with three gives 12500.
TEST_F(ConstantsTest, GetNumber) {
  struct Case {
    const char* text;
    uint8_t ints, decs, exact, neg_ok, bin_len;
    int ok;
    const char* digits;
    uint8_t int_out, dec_out, exact_out;
    bool neg;
  } cases[] = {
      {"12,5", 5, 3, 0, 1, 0, 1, "12500", 2, 3, 1, false},  // comma starts decimals; padded to 3
      {"12.5", 5, 0, 0, 1, 0, 1, "125", 2, 1, 0, false},
      {"1.5", 5, 0, 1, 1, 0, 1, "2", 1, 0, 1, false},  // exact: rounded
      {" -7 ", 5, 0, 0, 1, 0, 1, "7", 1, 0, 1, true},
      {"7-", 5, 0, 0, 1, 0, 1, "7", 1, 0, 1, true},
      {"-7", 5, 0, 0, 0, 0, 0, "7", 1, 0, 1, true},  // negatives not allowed
      {"007.50", 5, 2, 0, 1, 0, 1, "750", 1, 2, 1, false},
      {"", 5, 0, 0, 1, 0, 1, "", 1, 0, 1, false},
      {"12x", 5, 0, 0, 1, 0, 0, "12", 2, 0, 1, false},
      {"1234567890123456789012345678901234567890", 31, 0, 0, 1, 0, 0, "", 31, 0, 1, false},
  };
  // The cv_number carries the limits in and the results out in the same members, so each case
  // needs a fresh one.
  for (const Case& c : cases) {
    cv_number n{};
    n.int_dig = c.ints;
    n.dec = c.decs;
    n.exact = c.exact;
    // On the way in, sign says whether negatives are allowed; on the way out, whether the number
    // was negative. The refused -7 still reports its digit and its sign.
    n.sign = c.neg_ok;
    n.bin_len = c.bin_len;
    EXPECT_EQ(get_number(&n, u8(c.text), std::strlen(c.text)), c.ok) << c.text;
    // An empty digits entry means the digits are not checked.
    if (std::strlen(c.digits) > 0) {
      EXPECT_EQ(cv_pd_digits(n.pd, 16), c.digits) << c.text;
    }
    EXPECT_EQ(n.dec, c.dec_out) << c.text;
    // After a refusal the integer count and the exact flag are not compared; the decimals and the
    // sign are.
    if (c.ok) {
      EXPECT_EQ(n.int_dig, c.int_out) << c.text;
      EXPECT_EQ(n.exact, c.exact_out) << c.text;
    }
    EXPECT_EQ(n.sign != 0, c.neg) << c.text;
  }
  // A nonzero bin_len also asks for the binary value. Whether it fits is reported apart from the
  // result: 65536 is one more than two bytes hold, yet the call returns 1 with bin_fits 0, so a
  // caller must look at both.
  cv_number b{};
  b.int_dig = 10;
  b.sign = 1;
  b.bin_len = 1;
  EXPECT_EQ(get_number(&b, u8("255"), 3), 1);
  EXPECT_EQ(b.bin, 255u);
  EXPECT_EQ(b.bin_fits, 1);
  b = cv_number{};
  b.int_dig = 10;
  b.bin_len = 2;
  EXPECT_EQ(get_number(&b, u8("65536"), 5), 1);
  EXPECT_EQ(b.bin_fits, 0);
}

// The value is passed as a magnitude and a negative flag, and the width sets the range. One byte
// takes 128 as -128 and a plain 200 as unsigned; 300 exceeds 255, and -40000 lies below -32768, so
// both are refused.
TEST_F(ConstantsTest, PutBin) {
  uint8_t v[4];
  EXPECT_EQ(put_bin(v, 1, 128, true), 1);
  EXPECT_EQ(int8_t(v[0]), -128);
  EXPECT_EQ(put_bin(v, 1, 200, false), 1);
  EXPECT_EQ(put_bin(v, 1, 300, false), 0);
  EXPECT_EQ(put_bin(v, 2, 40000, true), 0);
  EXPECT_EQ(put_bin(v, 4, 7, true), 1);
  EXPECT_EQ(get_le32s(v), -7);
}

TEST_F(ConstantsTest, BinaryConstants) {
  // Starts at a value the call does not produce, so a flag left unset would show.
  int shared = -1;
  make(kElemBinary, 2, 5, 0, true, "0");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(shared, 1);
  // Each binary constant has a four-byte slot for each length, at (length - 1) * 4: two bytes are
  // read at 4, four bytes at 12.
  EXPECT_EQ(value(), com->com_bin_zero + 4);
  make(kElemBinary, 2, 5, 0, true, "7");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  // There is no shared constant for 7, so the value is built for this text and the flag is 0.
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(get_le16s(value()), 7);
  make(kElemBinary, 4, 9, 0, true, "-1");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(value(), com->com_bin_minus_one + 12);
  // The same text that gave a shared constant is refused once the element is unsigned.
  make(kElemBinary, 4, 9, 0, false, "-1");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 0);
  make(kElemBinary, 1, 3, 0, true, "-128");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(int8_t(value()[0]), -128);
  // A signed byte ends at 127, while its lower end -128 was accepted above.
  make(kElemBinary, 1, 3, 0, true, "128");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 0);

  // 1.5 into a binary element without decimals.
  make(kElemBinary, 2, 5, 0, true, "1.5");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(value(), com->com_bin_two + 4);  // rounded to 2
  make(kElemBinary, 2, 5, 0, true, "1.5");
  // The second argument 0 lets the constant keep its own form: 1.5 does not fit a binary element
  // without decimals, so type, length and decimals in cnv change to packed, 2 and 1, and the bytes
  // are 01 5C. Read these fields again after such a call, and compile the element again before the
  // next constant.
  EXPECT_EQ(cv_get_universal(cnv, 0, &shared, nullptr), 1);
  EXPECT_EQ(cnv[cnv_off::type], kElemPacked);
  EXPECT_EQ(get_le16(cnv + cnv_off::int_len), 2);
  EXPECT_EQ(cnv[cnv_off::num_dec], 1);
  EXPECT_EQ(value()[0], 0x01);
  EXPECT_EQ(value()[1], 0x5C);
}

TEST_F(ConstantsTest, PackedConstants) {
  int shared = -1;
  make(kElemPacked, 4, 7, 0, true, "10");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(value(), com->com_pd_ten + 4);  // the last 4 bytes of the 8-byte constant
  // Two decimals are asked for, so 12,5 becomes 12.50: the digits 0001250 and the plus sign fill
  // four bytes.
  make(kElemPacked, 4, 5, 2, true, "12,5");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(shared, 0);
  const uint8_t want[4] = {0x00, 0x01, 0x25, 0x0C};
  EXPECT_EQ(std::memcmp(value(), want, 4), 0);
  make(kElemPacked, 8, 9, 0, true, "1234567890123456789012345678901234567890");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 0);
  // Variable packed: decimals typed are kept in the scale byte.
  make(kElemPackedV, 9, 9, 2, true, "-3.125");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(shared, 0);
  // The element declares two decimals but three were typed, and the ninth byte records 3. The byte
  // before it holds the last digit, 5, and the minus nibble.
  EXPECT_EQ(value()[8], 3);
  EXPECT_EQ(value()[7], 0x5D);
  make(kElemPackedV, 9, 9, 2, true, "2");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(value(), com->com_pd_two);
  EXPECT_EQ(value()[8], 0);  // the scale after the constant
}

// A packed-variable constant rounds away only the decimals beyond 17
// digits; what is left must fit the 15 digits of its eight digit bytes,
// else the constant is refused.
TEST_F(ConstantsTest, PackedVariableConstantsRoundBeyondSeventeenDigits) {
  struct Case {
    const char* text;
    int result;
    const char* bytes;  // the 8 digit bytes and the scale, in hex
  } cases[] = {
      {"0.123456789012345", 1, "123456789012345C0F"},    {"0.1234567890123456", 0, ""},
      {"0.12345678901234567", 0, ""},                    {"0.123456789012345678", 0, ""},
      {"0.000000000000000001", 1, "000000000000000C11"}, {"0.000000000000000005", 1, "000000000000001C11"},
      {"-0.00000000000000001", 1, "000000000000001D11"}, {"12345678901234.5", 1, "123456789012345C01"},
      {"1234567890123.456", 0, ""},                      {"123456789012345", 1, "123456789012345C00"},
  };
  for (const Case& c : cases) {
    int shared = -1;
    make(kElemPackedV, 9, 9, 2, true, c.text);
    EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), c.result) << c.text;
    if (c.result == 0) continue;
    std::string hex;
    for (int i = 0; i < 9; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", value()[i]);
      hex += b;
    }
    EXPECT_EQ(hex, c.bytes) << c.text;
  }
}

TEST_F(ConstantsTest, ValuesFromAPool) {
  // The fixture does not start the memory manager, and pools need it.
  mm_init();
  MmPool* pool = mm_create_pool("CONSTANTS  ", 0, 0);
  ASSERT_NE(pool, nullptr);
  int shared = -1;
  // A number without a shared constant is chosen on purpose: only then must the conversion take
  // memory from the pool it is given.
  make(kElemPacked, 6, 9, 0, true, "-4711");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, pool), 1);
  EXPECT_EQ(mm_get_pool(value()), pool);
  // This frees the value as well, so cnv must not be read through value() afterwards.
  mm_destroy_pool(pool);
}

// One character decides, after trailing blanks are dropped: "y  " is accepted and "yes" is not. A
// blank stays a blank, a third state beside '1' and '0'. The refused texts still leave '1' as the
// value, so the result code must be checked first.
TEST_F(ConstantsTest, LogicConstants) {
  struct Case {
    const char* text;
    int ok;
    uint8_t value;
  } cases[] = {{"y", 1, '1'}, {"Y", 1, '1'}, {"1", 1, '1'}, {"0", 1, '0'}, {"n", 1, '0'},
               {" ", 1, ' '}, {"X", 0, '1'}, {"yes", 0, '1'}, {"y  ", 1, '1'}};
  for (const Case& c : cases) {
    int shared = -1;
    make(kElemLogic, 1, 0, 0, false, c.text);
    EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), c.ok) << c.text;
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(value()[0], c.value) << c.text;
  }
}

TEST_F(ConstantsTest, AlphanumericConstants) {
  int shared = -1;
  make(kElemAlpha, 10, 0, 0, false, "   ");
  // In free mode the constant takes the length of its text without trailing blanks: "ABC  " gives
  // 3. Text of blanks alone keeps a length of 1 and uses the shared blanks.
  EXPECT_EQ(cv_get_universal(cnv, 0, &shared, nullptr), 1);
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(value(), com->com_blanks);
  EXPECT_EQ(get_le16(cnv + cnv_off::int_len), 1);
  make(kElemAlpha, 10, 0, 0, false, "ABC  ");
  EXPECT_EQ(cv_get_universal(cnv, 0, &shared, nullptr), 1);
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(get_le16(cnv + cnv_off::int_len), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value()), 3), "ABC");
  make(kElemAlpha, 6, 0, 0, false, "ABC");
  // In strict mode the value fills the element, so ABC is padded to six characters.
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value()), 6), "ABC   ");
  // A blank constant of a coded 1-byte field is the blank token.
  make(kElemAlpha, 1, 0, 0, false, "  ");
  // Storing a token group in the conversion is what makes the field coded. Its blank is then the
  // byte FF, the one-byte form of minus one, not a space.
  put_le32(cnv + cnv_off::alp_tok_grp, cv_load_token("ABC", "01", 1, u8("NONE                  ")));
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(value(), com->com_bin_minus_one);
}

}  // namespace

namespace {

// Date parts are numbered from 8, the century, down to 1, the hundredths; 6 is the month and 5 the
// day. The constants are 16 characters long, and parts not given are dashes.
class DateConstantsTest : public ConstantsTest {
 protected:
  // The range starts at the century in each test, and lo names its finest part. The mask is copied
  // without a terminator or a length check, so it must fit ds_mask.
  void make_date(uint8_t type, uint16_t len, uint8_t lo, const char* mask, const char* t) {
    cv_elem e = test_elem(type, len);
    e.hi = 8;
    e.lo = lo;
    std::memcpy(e.ds_mask, mask, std::strlen(mask));
    ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1) << cv_status(cnv);
    text = t;
    put_le32(cnv + cnv_off::ext_buf, cv_addr_put(text.data()));
    put_le16(cnv + cnv_off::ext_len, uint16_t(text.size()));
  }
  // The internal value shown through a DATE-UNI conversion.
  std::string universal_text() {
    // Goes the long way round, from internal value to parts and from parts to 16 characters, so
    // tests can compare dates without knowing the stored bytes. Range and parts are copied by hand
    // because the two descriptors belong to different buffers.
    date_desc d;
    INT_DATE(&d, cnv, 1);
    EXPECT_EQ(cv_ntos_date(&d), 1);
    uint8_t out[16];
    date_desc u;
    UNIVERSAL_DATE(&u, out, 16);
    u.hi = d.hi;
    u.lo = d.lo;
    std::memcpy(u.part, d.part, sizeof u.part);
    EXPECT_EQ(cv_ston_date(&u), 1);
    return std::string(reinterpret_cast<char*>(out), 16);
  }
};

TEST_F(DateConstantsTest, ExactTextIsStoredInTheElementsForm) {
  int shared = -1;
  // The element ends at the day, so the zero hours to hundredths in the text are dropped and read
  // back as dashes.
  make_date(kElemDateBg, 4, 5, "8877-06-05", "2026121200000000");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(universal_text(), "20261212--------");
}

TEST_F(DateConstantsTest, FreeModeKeepsTheConstantsOwnRange) {
  int shared = -1;
  make_date(kElemDateBg, 8, 1, "8877-06-05 44:33:22.11", "202612----------");
  EXPECT_EQ(cv_get_universal(cnv, 0, &shared, nullptr), 1);
  EXPECT_EQ(cnv[cnv_off::type], kElemDateBg);
  // The element reaches down to hundredths in eight bytes, but the constant stops at the month.
  // Free mode narrows the range to 8 through 6 and the length to 4, so the length must be taken
  // from cnv, not from the element.
  EXPECT_EQ(cnv[cnv_off::dat_hi], 8);
  EXPECT_EQ(cnv[cnv_off::dat_lo], 6);
  EXPECT_EQ(get_le16(cnv + cnv_off::int_len), 4);
  EXPECT_EQ(universal_text(), "202612----------");
}

TEST_F(DateConstantsTest, StrictModeClampsToTheElementsRange) {
  int shared = -1;
  // The text stops at the month while the element needs a day, and strict mode may not shorten the
  // range.
  make_date(kElemDateBg, 4, 5, "8877-06-05", "202602----------");
  EXPECT_EQ(cv_get_universal(cnv, 1, &shared, nullptr), 1);
  EXPECT_EQ(universal_text(), "20260201--------");  // the day clamped to 1
}

}  // namespace
