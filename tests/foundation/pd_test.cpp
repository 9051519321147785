// Packed values to and from doubles, text and the variable form; binary
// arithmetic through packed decimal.
#include "foundation/internal/pd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "foundation/internal/binc.h"
#include "foundation/internal/cvnum.h"
#include "packed_fields.h"

namespace {

using packed::field;
using packed::text;

class PdTest : public ::testing::Test {
 protected:
  void SetUp() override { packed::use_signs(""); }
};

pd_ref ref(std::vector<uint8_t>& f, uint8_t dec) { return pd_ref{f.data(), uint8_t(f.size()), dec, 7}; }

// A field of length 0 is refused as the arithmetic refuses it: nothing is
// read or written before it (the guard byte in front holds a negative 9).
TEST_F(PdTest, ZeroLengthFieldsAreRefused) {
  uint8_t buf[2];
  uint8_t* field0 = buf + 1;
  auto guard = [&]() { return buf[0] = 0x9D; };
  pd_ref r{field0, 0, 0, 7};
  guard();
  EXPECT_EQ(pd_cva("12", 2, '.', &r), 0);
  EXPECT_EQ(buf[0], 0x9D);
  guard();
  EXPECT_EQ(pd_to_float(&r), 0.0);
  EXPECT_FALSE(cv_pd_neg(field0, 0));
  EXPECT_EQ(cv_pd_of_digits(field0, 0, "5", true), 0);
  EXPECT_EQ(buf[0], 0x9D);
  EXPECT_EQ(cv_pd_of_digits(buf, 1, "5", true), 1);
  EXPECT_TRUE(cv_pd_neg(buf, 1));
}

TEST_F(PdTest, PackedToDouble) {
  auto f = field("12345", 3);
  pd_ref r = ref(f, 2);
  EXPECT_DOUBLE_EQ(pd_to_float(&r), 123.45);
  f = field("-12345", 3);
  r = ref(f, 2);
  EXPECT_DOUBLE_EQ(pd_to_float(&r), -123.45);
  auto big = field("1234567890123456789012345678901234567", 19);  // 37 digits
  pd_ref rb = ref(big, 0);
  EXPECT_DOUBLE_EQ(pd_to_float(&rb), 1234567890123456789012345678901234567.0);
  auto longer = field("5" + std::string(40, '0'), 24);
  pd_ref rl = ref(longer, 40);
  EXPECT_DOUBLE_EQ(pd_to_float(&rl), 5.0);
}

// The digits sum in groups of nine from the least significant, each group
// with its weight; then one rounded division by ten per decimal, so the
// last bit is that of the division sequence, not of one division by a
// power of ten (7 with 3 decimals is 0.006999999999999999).
TEST_F(PdTest, PackedToDoubleDividesByTenPerDecimal) {
  struct Case {
    const char* digits;
    int len;
    uint8_t dec;
    double sum;  // the digits' value as the groups add up
  } cases[] = {
      {"7", 1, 3, 7.0},
      {"900476189803", 7, 10, 900476189803.0},
      {"123456789012345", 8, 15, 123456789012345.0},
      {"-311284", 4, 2, 311284.0},
      {"1234567890123456789012345678901", 16, 4, 345678901.0 + 456789012 * 1e9 + 567890123 * 1e18 + 1234 * 1e27},
      // Leading zeros weigh nothing, however far up their weight would go
      // (509 digits: past the largest double).
      {"5", 255, 0, 5.0},
  };
  for (const Case& c : cases) {
    auto f = field(c.digits, c.len);
    pd_ref r = ref(f, c.dec);
    double want = c.sum;
    for (int i = 0; i < c.dec; ++i) want /= 10;
    if (c.digits[0] == '-') want = -want;
    EXPECT_EQ(pd_to_float(&r), want) << c.digits << " dec " << int(c.dec);
  }
}

TEST_F(PdTest, DoubleToPackedFitsOrLeavesTheField) {
  struct Case {
    double v;
    int len;
    uint8_t dec;
    int result;
    const char* after;
    uint8_t neg;
  } cases[] = {
      {999.99, 3, 2, 1, "99999", 0}, {999.999, 3, 2, 0, "777", 7},  {1000.0, 3, 2, 0, "777", 7},
      {-1000.0, 3, 2, 0, "777", 7},  {-0.001, 3, 2, 1, "-0", 1},    {-12.5, 4, 1, 1, "-125", 1},
      {0.125, 2, 3, 1, "125", 0},    {0.0125, 2, 4, 1, "125", 0},   {0.125, 2, 4, 0, "777", 7},
      {NAN, 8, 0, 0, "777", 7},      {INFINITY, 8, 0, 0, "777", 7}, {1e300, 200, 0, 1, "", 0},
  };
  for (const Case& c : cases) {
    auto f = field("777", c.len);
    pd_ref r = ref(f, c.dec);
    EXPECT_EQ(pd_from_float(&r, c.v), c.result) << c.v;
    if (c.after[0] != 0) {
      EXPECT_EQ(text(f), c.after) << c.v;
    }
    EXPECT_EQ(r.neg, c.neg) << c.v;
  }
}

TEST_F(PdTest, DoublesRoundTripThroughFifteenDigits) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string digits;
    int nd = 1 + int(rng() % 15);
    for (int k = 0; k < nd; ++k) digits += char('0' + rng() % 10);
    if (rng() & 1) digits = "-" + digits;
    uint8_t dec = uint8_t(rng() % uint64_t(nd + 1));
    auto f = field(digits, 8);
    pd_ref r = ref(f, dec);
    double v = pd_to_float(&r);
    auto g = field("0", 8);
    pd_ref rg = ref(g, dec);
    ASSERT_EQ(pd_from_float(&rg, v), 1) << digits << " dec " << int(dec);
    // A negative zero in the source reads back as a positive one.
    std::string expect = text(f) == "-0" ? "0" : text(f);
    ASSERT_EQ(text(g), expect) << digits << " dec " << int(dec);
  }
}

TEST_F(PdTest, VariableFormToBinary) {
  struct Case {
    const char* digits;
    uint8_t scale;
    int32_t expect;
  } cases[] = {
      {"12345", 1, 1235},        {"-12345", 1, -1235},         {"2147483648", 0, INT32_MAX},
      {"2147483648", 3, 2147484}, {"-2147483649", 0, INT32_MIN}, {"-2147483648", 0, INT32_MIN},
      {"999999999999999", 0, INT32_MAX}, {"5", 1, 1},           {"4", 1, 0},
  };
  for (const Case& c : cases) {
    auto v = field(c.digits, kPdVarDigitLen);
    v.push_back(c.scale);
    EXPECT_EQ(pd_var_bin(v.data()), c.expect) << c.digits << " scale " << int(c.scale);
  }
}

// Nibbles A-F where digits belong (a damaged record) and any scale byte
// convert to some number, reading nothing outside the field.
TEST_F(PdTest, GarbledFieldsConvertInsideTheirBytes) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> v(kPdVarLen);
    for (uint8_t& b : v) b = uint8_t(rng());
    pd_var_bin(v.data());
    uint8_t len = uint8_t(1 + rng() % 20);
    std::vector<uint8_t> f(len);
    for (uint8_t& b : f) b = uint8_t(rng());
    pd_ref r{f.data(), len, uint8_t(rng() % (2u * len)), 0};
    double d = pd_to_float(&r);
    EXPECT_FALSE(std::isnan(d));
  }
}

TEST_F(PdTest, NumericText) {
  struct Case {
    const char* text;
    int len;
    int result;
    const char* digits;
    uint8_t dec;
    uint8_t neg;
  } cases[] = {
      {"  -12.50", 4, 1, "-1250", 2, 1}, {"12.50-", 4, 1, "-1250", 2, 1}, {"1 2", 4, 0, "", 9, 7},
      {"1.2.3", 4, 0, "", 9, 7},         {"", 4, 1, "0", 0, 0},            {"    ", 4, 1, "0", 0, 0},
      {"-", 4, 1, "-0", 0, 1},           {".", 4, 1, "0", 0, 0},           {"123", 2, 1, "123", 0, 0},
      {"1234", 2, 0, "", 9, 7},          {"+7", 2, 1, "7", 0, 0},          {"7 ", 2, 1, "7", 0, 0},
      {"1x", 2, 0, "", 9, 7},            {"--1", 2, 0, "", 9, 7},          {"3,25", 2, 1, "325", 2, 0},
      {"12.", 2, 1, "12", 0, 0},         {"- 5", 2, 0, "", 9, 7},        {"5 -", 2, 0, "", 9, 7},
  };
  for (const Case& c : cases) {
    auto f = field("0", c.len);
    pd_ref r = ref(f, 9);
    EXPECT_EQ(pd_cva(c.text, uint16_t(std::strlen(c.text)), ',', &r), c.result) << '"' << c.text << '"';
    if (c.result) {
      EXPECT_EQ(text(f), c.digits) << '"' << c.text << '"';
    }
    EXPECT_EQ(r.dec, c.dec) << '"' << c.text << '"';
    EXPECT_EQ(r.neg, c.neg) << '"' << c.text << '"';
  }
}

TEST_F(PdTest, BinaryArithmetic) {
  struct Case {
    int32_t first;
    int32_t second;
    int op;
    int scale2, mode2, scale1, mode1;
    int result;
    int32_t after;
  } cases[] = {
      {7, 5, kBinAdd, 1, kBinSigned, 1, kBinSigned, 1, 12},
      {7, 2, kBinDiv, 1, kBinSigned, 1, kBinSigned, 1, 4},
      {-7, 2, kBinDiv, 1, kBinSigned, 1, kBinSigned, 1, -3},
      {7, 0, kBinDiv, 1, kBinSigned, 1, kBinSigned, 0, 7},
      {7, -5, kBinSet, 1, kBinMagnitude, 1, kBinSigned, 1, 5},
      {-5, 3, kBinAdd, 1, kBinSigned, 1, kBinMagnitude, 1, 8},
      {7, 5, kBinSub, 1, kBinSigned, 1, kBinSigned, 1, 2},
      {123, 25, kBinMul, 3, kBinSigned, 3, kBinSigned, 1, 307500},  // (12300 * 2500) / 100
      {7, 5, 6, 1, kBinSigned, 1, kBinSigned, 0, 7},
      // Beyond 32 bits: an overflow, not the low 32 bits.
      {INT32_MAX, 1, kBinAdd, 1, kBinSigned, 1, kBinSigned, 0, INT32_MAX},
      {65536, 65536, kBinMul, 1, kBinSigned, 1, kBinSigned, 0, 65536},
      {INT32_MIN, -1, kBinMul, 1, kBinSigned, 1, kBinSigned, 0, INT32_MIN},
      {INT32_MIN, 0, kBinAdd, 1, kBinSigned, 1, kBinSigned, 1, INT32_MIN},
      {1, 1, kBinAdd, 40, kBinSigned, 1, kBinSigned, 0, 1},  // factor beyond 31 digits
  };
  for (const Case& c : cases) {
    int32_t v = c.first;
    EXPECT_EQ(bin_math(&v, c.second, c.op, c.scale2, c.mode2, c.scale1, c.mode1), c.result)
        << c.first << " op " << c.op << " " << c.second;
    EXPECT_EQ(v, c.after) << c.first << " op " << c.op << " " << c.second;
  }
}

}  // namespace
