// Packed-decimal kernel: the documented cases, then every operation against
// exact arithmetic on random fields of 1 to 24 bytes under both sign
// settings.
#include "foundation/pacdec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "packed_fields.h"
#include "foundation/foundation_testseam.h"

namespace {

using packed::field;
using packed::text;

class PacdecTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { packed::use_signs(GetParam()); }
  void TearDown() override { packed::use_signs(""); }
};

INSTANTIATE_TEST_SUITE_P(Signs, PacdecTest, ::testing::Values("", "FD", "CF"),
                         [](const auto& info) { return std::string(info.param[0] ? info.param : "CD"); });

// ---------------------------------------------------------------------------
// Documented cases

TEST_P(PacdecTest, AddAndSubtractSignsOfZero) {
  auto a = field("5", 3);
  auto b = field("-5", 2);
  EXPECT_EQ(pd_add(a.data(), 3, b.data(), 2), 1);
  EXPECT_EQ(a, field("0", 3));

  a = field("-0", 4);
  b = field("-0", 4);
  EXPECT_EQ(pd_add(a.data(), 4, b.data(), 4), 1);
  EXPECT_EQ(text(a), "-0");

  a = field("0", 4);
  b = field("0", 4);
  EXPECT_EQ(pd_sub(a.data(), 4, b.data(), 4), 1);
  EXPECT_EQ(a, field("0", 4));
}

TEST_P(PacdecTest, AdditionOverflowKeepsLowDigits) {
  struct Case {
    const char* a;
    int alen;
    const char* b;
    int blen;
    int result;
    const char* after;
  } cases[] = {
      {"99999", 3, "1", 1, 0, "0"},  {"99999", 4, "1", 1, 1, "100000"}, {"5", 2, "1000", 4, 0, "5"},
      {"5", 2, "1", 4, 1, "6"},      {"-998", 2, "-5", 1, 0, "-3"},     {"3", 1, "-120", 2, 0, "-7"},
  };
  for (const Case& c : cases) {
    auto a = field(c.a, c.alen);
    auto b = field(c.b, c.blen);
    EXPECT_EQ(pd_add(a.data(), c.alen, b.data(), c.blen), c.result) << c.a << " + " << c.b;
    EXPECT_EQ(text(a), c.after) << c.a << " + " << c.b;
  }
}

TEST_P(PacdecTest, CompareAcrossLengthsAndZeros) {
  uint8_t twelve3[3] = {0x00, 0x01, uint8_t(0x20 | packed::pos_nibble())};
  uint8_t twelve2[2] = {0x01, uint8_t(0x20 | packed::pos_nibble())};
  EXPECT_EQ(pd_cmp(twelve3, 3, twelve2, 2), 0);
  auto nz = field("-0", 2);
  auto pz = field("0", 5);
  EXPECT_EQ(pd_cmp(nz.data(), 2, pz.data(), 5), -1);
  EXPECT_EQ(pd_cmp(pz.data(), 5, nz.data(), 2), 1);
  auto a = field("-7", 8);
  auto b = field("-70", 8);
  EXPECT_EQ(pd_fast_cmp(a.data(), b.data()), 1);
  EXPECT_EQ(pd_fast_cmp(b.data(), a.data()), -1);
  EXPECT_EQ(pd_fast_cmp(a.data(), a.data()), 0);
}

TEST_P(PacdecTest, ShiftRoundsOrTruncates) {
  struct Case {
    const char* v;
    int len;
    int n;
    bool round;
    int result;
    const char* after;
  } cases[] = {
      {"15", 2, -1, true, 1, "2"},      {"-15", 2, -1, true, 1, "-2"},   {"14", 2, -1, true, 1, "1"},
      {"15", 2, -1, false, 1, "1"},     {"-15", 2, -1, false, 1, "-1"},  {"-4", 2, -1, true, 1, "0"},
      {"50000", 3, -5, true, 1, "1"},   {"-50000", 3, -5, true, 1, "-1"}, {"49999", 3, -5, true, 1, "0"},
      {"50000", 3, -6, true, 1, "0"},   {"99999", 3, -1, true, 1, "10000"}, {"123", 2, 2, true, 0, "123"},
      {"1", 2, 2, true, 1, "100"},      {"1", 2, 3, false, 0, "0"},      {"0", 2, 3, true, 1, "0"},
      {"-0", 2, 1, true, 1, "-0"},      {"7", 2, 0, true, 1, "7"},       {"7", 2, INT32_MIN, true, 1, "0"},
      {"7", 2, INT32_MAX, true, 0, "0"},
  };
  for (const Case& c : cases) {
    auto a = field(c.v, c.len);
    int r = c.round ? pd_shft(a.data(), c.len, c.n) : pd_shftn(a.data(), c.len, c.n);
    EXPECT_EQ(r, c.result) << c.v << " by " << c.n;
    EXPECT_EQ(text(a), c.after) << c.v << " by " << c.n;
  }
}

TEST_P(PacdecTest, MultiplyAtTheEdgeOf31Digits) {
  std::string nines15(15, '9'), nines16(16, '9');
  auto a = field(nines15, 16);
  auto b = field("-" + nines16, 16);
  EXPECT_EQ(pd_mul(a.data(), 16, b.data(), 16), 1);  // 31 digits
  EXPECT_EQ(text(a), "-9999999999999989000000000000001");

  a = field(nines16, 16);
  b = field(nines16, 16);
  EXPECT_EQ(pd_mul(a.data(), 16, b.data(), 16), 0);  // 32 digits
  EXPECT_EQ(text(a), "9999999999999980000000000000001");

  a = field("-3", 2);
  b = field("0", 9);
  EXPECT_EQ(pd_mul(a.data(), 2, b.data(), 9), 1);
  EXPECT_EQ(a, field("0", 2));
}

TEST_P(PacdecTest, DivideRoundsPositiveTruncatesNegative) {
  struct Case {
    const char* a;
    const char* b;
    bool rem;
    int result;
    const char* q;
    const char* r;
  } cases[] = {
      {"7", "2", false, 1, "4", ""},   {"-7", "2", false, 1, "-3", ""},   {"7", "-2", false, 1, "-3", ""},
      {"7", "2", true, 1, "3", "1"},   {"-7", "2", true, 1, "-3", "-1"},  {"-6", "3", true, 1, "-2", "0"},
      {"1", "3", false, 1, "0", ""},   {"-1", "3", false, 1, "0", ""},    {"2", "3", false, 1, "1", ""},
      {"7", "0", false, 0, "7", ""},   {"7", "-0", true, 0, "7", "55"},   {"-5", "9", true, 1, "0", "-5"},
  };
  for (const Case& c : cases) {
    auto a = field(c.a, 8);
    auto b = field(c.b, 8);
    auto r = field("55", 8);
    EXPECT_EQ(pd_div(a.data(), 8, b.data(), 8, c.rem ? r.data() : nullptr, 8), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(text(a), c.q) << c.a << " / " << c.b;
    if (c.rem) {
      EXPECT_EQ(text(r), c.r) << c.a << " / " << c.b;
    }
  }
  // Beyond what a double holds: 31-digit quotients are exact.
  std::string big = "1234567890123456789012345678901";
  auto a = field(big, 16);
  auto one = field("1", 1);
  EXPECT_EQ(pd_div(a.data(), 16, one.data(), 1, nullptr, 0), 1);
  EXPECT_EQ(text(a), big);
  auto three = field("3", 1);
  auto r = field("0", 1);
  EXPECT_EQ(pd_div(a.data(), 16, three.data(), 1, r.data(), 1), 1);
  EXPECT_EQ(text(a), "411522630041152263004115226300");
  EXPECT_EQ(text(r), "1");
  // A remainder that does not fit r: the quotient is stored, r untouched.
  a = field("1000", 4);
  auto b = field("999", 4);
  auto r1 = field("4", 1);
  EXPECT_EQ(pd_div(a.data(), 4, b.data(), 4, r1.data(), 1), 1);
  a = field("998", 4);
  r1 = field("4", 1);
  EXPECT_EQ(pd_div(a.data(), 4, b.data(), 4, r1.data(), 1), 0);
  EXPECT_EQ(text(a), "0");
  EXPECT_EQ(text(r1), "4");
}

TEST_P(PacdecTest, IntegerConversions) {
  auto a = field("0", 1);
  EXPECT_EQ(pd_cvp(a.data(), 1, 123), 0);
  EXPECT_EQ(text(a), "3");
  auto b = field("0", 6);
  EXPECT_EQ(pd_cvp(b.data(), 6, INT32_MIN), 1);
  EXPECT_EQ(text(b), "-2147483648");
  EXPECT_EQ(pd_cvb(b.data(), 6), INT32_MIN);
  auto c = field("4294967297", 8);  // 2^32 + 1: the low 32 bits
  EXPECT_EQ(pd_cvb(c.data(), 8), 1);
  auto d = field("-4294967297", 20);
  EXPECT_EQ(pd_cvb(d.data(), 20), -1);
}

TEST_P(PacdecTest, SetAcrossLengths) {
  auto a = field("77", 2);
  auto nz = field("-0", 5);
  EXPECT_EQ(pd_set(a.data(), 2, nz.data(), 5), 1);
  EXPECT_EQ(a, field("0", 2));

  uint8_t b4[4] = {0x00, 0x00, 0x12, uint8_t(0x30 | packed::pos_nibble())};
  EXPECT_EQ(pd_set(a.data(), 2, b4, 4), 1);
  EXPECT_EQ(a[0], 0x12);
  EXPECT_EQ(a[1], b4[3]);

  uint8_t c4[4] = {0x10, 0x00, 0x12, uint8_t(0x30 | packed::pos_nibble())};
  auto before = a;
  EXPECT_EQ(pd_set(a.data(), 2, c4, 4), 0);
  EXPECT_EQ(a, before);

  uint8_t f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  pd_fast_set(f, f);
  EXPECT_EQ(f[7], 8);
}

// Widening a field of up to 8 bytes into one of 9 to 16 (what the
// interpreter does to every packed operand): the source's bytes right-
// aligned behind zeros, its sign nibble in the session's form (a negative
// zero positive, a foreign positive nibble positive), digit nibbles that
// are no digits carried as they stand; in place as well, the source inside
// the target.
TEST_P(PacdecTest, WideningKeepsTheSourceBytesBehindZeros) {
  const uint8_t pos = packed::pos_nibble(), neg = packed::neg_nibble();
  struct Src {
    const char* what;
    std::vector<uint8_t> b;  // as given at 8 bytes, its last blen bytes used
  };
  const Src kSrcs[] = {
      {"zero", field("0", 8)},
      {"negative zero", {0, 0, 0, 0, 0, 0, 0, uint8_t(neg)}},
      {"largest", field("999999999999999", 8)},
      {"smallest", field("-999999999999999", 8)},
      {"minus one", field("-1", 8)},
      {"foreign positive nibble", {0, 0, 0, 0, 0, 0, 0x12, 0x3F}},
      {"nibble A", {0, 0, 0, 0, 0, 0, 0x45, 0x6A}},
      {"garbled digits", {0xAB, 0xCD, 0xEF, 0xFA, 0xBC, 0xDE, 0xF1, uint8_t(0x20 | neg)}},
      {"all FF", std::vector<uint8_t>(8, 0xFF)},
  };
  for (const Src& src : kSrcs)
    for (int blen = 1; blen <= 8; ++blen)
      for (int alen = 9; alen <= 16; ++alen)
        for (bool in_place : {false, true}) {
          SCOPED_TRACE(std::string(src.what) + " from " + std::to_string(blen) + " to " + std::to_string(alen) +
                       (in_place ? " in place" : ""));
          const uint8_t* b = src.b.data() + 8 - blen;
          bool zero = (b[blen - 1] & 0xF0) == 0 && std::all_of(b, b + blen - 1, [](uint8_t c) { return c == 0; });
          bool negative = (b[blen - 1] & 0x0F) == neg && !zero;
          std::vector<uint8_t> want(size_t(alen), 0);
          std::copy(b, b + blen, want.end() - blen);
          want.back() = uint8_t((want.back() & 0xF0) | (negative ? neg : pos));
          std::vector<uint8_t> a(size_t(alen), 0x77);
          const uint8_t* from = b;
          if (in_place) {  // the source in the target's last bytes
            std::copy(b, b + blen, a.end() - blen);
            from = a.data() + alen - blen;
          }
          ASSERT_EQ(pd_set(a.data(), alen, from, blen), 1);
          EXPECT_EQ(a, want);
        }
}

TEST_P(PacdecTest, ForeignPositiveNibbleReadsAsPositive) {
  auto a = field("5", 2);
  auto b = field("3", 2);
  b[1] = uint8_t((b[1] & 0xF0) | 0x0A);  // neither session nibble
  EXPECT_EQ(pd_add(a.data(), 2, b.data(), 2), 1);
  EXPECT_EQ(a, field("8", 2));
  EXPECT_EQ(pd_cmp(b.data(), 2, field("3", 2).data(), 2), 0);

  // The same through the paths of two 8- and two 16-byte fields.
  auto foreign = [](std::vector<uint8_t> f) {
    f.back() = uint8_t((f.back() & 0xF0) | 0x0A);
    return f;
  };
  for (int len : {8, 16}) {
    auto three = foreign(field("3", len));
    struct Case {
      const char* a;
      int (*op)(uint8_t*, int, const uint8_t*, int);
      const char* after;
    } cases[] = {{"5", pd_add, "8"}, {"-5", pd_add, "-2"}, {"5", pd_sub, "2"}, {"-5", pd_mul, "-15"}};
    for (const Case& c : cases) {
      auto x = field(c.a, len);
      EXPECT_EQ(c.op(x.data(), len, three.data(), len), 1) << c.a << " [" << len << "]";
      EXPECT_EQ(text(x), c.after) << c.a << " [" << len << "]";
    }
    auto x = field("-7", len);
    EXPECT_EQ(pd_div(x.data(), uint8_t(len), three.data(), uint8_t(len), nullptr, 0), 1);
    EXPECT_EQ(text(x), "-2");
    EXPECT_EQ(pd_cmp(three.data(), len, field("3", len).data(), len), 0) << len;
    EXPECT_EQ(pd_cmp(three.data(), len, field("-3", len).data(), len), 1) << len;
    EXPECT_EQ(pd_cmp(field("-3", len).data(), len, three.data(), len), -1) << len;
    EXPECT_EQ(pd_cmp(field("4", len).data(), len, three.data(), len), 1) << len;
    EXPECT_EQ(pd_cmp(three.data(), len, foreign(field("30", len)).data(), len), -1) << len;
  }
}

TEST_P(PacdecTest, LengthsOutsideTheModelAreRefused) {
  uint8_t a[2] = {0, packed::pos_nibble()};
  EXPECT_EQ(pd_add(a, 0, a, 2), 0);
  EXPECT_EQ(pd_mul(a, 2, a, kPdMaxLen + 1), 0);
  EXPECT_EQ(pd_shft(a, -1, 1), 0);
}

// A record read from a damaged file can hold nibbles A-F where digits
// belong. What such a field computes to is not defined, but no operation
// may read or write outside its fields and tables (the sanitizers see it).
TEST_P(PacdecTest, GarbledDigitsStayInsideTheFields) {
  std::mt19937_64 rng(99);
  const std::vector<uint8_t> fills = {0xFF, 0xAA, 0x9F, 0xF9, 0xEE};
  for (int len : {3, 8, 12, 16, 20}) {
    for (int round = 0; round < 2000; ++round) {
      std::vector<uint8_t> x(static_cast<size_t>(len)), y(x), r(x);
      // Leading zero bytes send short garbled values down the fast paths.
      int xz = int(rng() % uint64_t(len)), yz = int(rng() % uint64_t(len));
      for (int i = 0; i < len; ++i) {
        x[size_t(i)] = i < xz ? 0 : round < 5 ? fills[size_t(round)] : uint8_t(rng());
        y[size_t(i)] = i < yz ? 0 : uint8_t(rng());
      }
      y[size_t(len - 1)] |= 0x10;  // a non-zero divisor
      auto w = x;
      pd_add(w.data(), len, y.data(), len);
      w = x;
      pd_sub(w.data(), len, y.data(), len);
      w = x;
      pd_mul(w.data(), len, y.data(), len);
      w = x;
      pd_div(w.data(), uint8_t(len), y.data(), uint8_t(len), nullptr, 0);
      w = x;
      pd_div(w.data(), uint8_t(len), y.data(), uint8_t(len), r.data(), uint8_t(len));
      w = x;
      pd_shft(w.data(), len, -3);
      pd_set(w.data(), len, y.data(), len);
      int32_t c = pd_cmp(x.data(), len, y.data(), len);
      EXPECT_TRUE(c >= -1 && c <= 1);
      pd_cvb(x.data(), len);
    }
  }
}

// ---------------------------------------------------------------------------
// Reference arithmetic on decimal text (magnitudes without leading zeros).

std::string strip(std::string s) {
  size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

int mag_cmp(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

std::string mag_add(const std::string& a, const std::string& b) {
  std::string r;
  int carry = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int t = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    r += char('0' + t % 10);
    carry = t / 10;
  }
  std::reverse(r.begin(), r.end());
  return strip(r);
}

std::string mag_sub(const std::string& a, const std::string& b) {  // a >= b
  std::string r;
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int t = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = t < 0;
    r += char('0' + (t + 10) % 10);
  }
  std::reverse(r.begin(), r.end());
  return strip(r);
}

std::string mag_mul(const std::string& a, const std::string& b) {
  std::vector<int> acc(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
  for (size_t k = acc.size() - 1; k > 0; --k) {
    acc[k - 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  std::string r;
  for (int d : acc) r += char('0' + d);
  return strip(r);
}

// The low `cap` digits.
std::string low(const std::string& m, int cap) {
  return int(m.size()) <= cap ? m : strip(m.substr(m.size() - size_t(cap)));
}

unsigned __int128 to_u128(const std::string& m) {
  unsigned __int128 v = 0;
  for (char c : m) v = v * 10 + unsigned(c - '0');
  return v;
}

std::string from_u128(unsigned __int128 v) {
  std::string r;
  do {
    r += char('0' + int(v % 10));
    v /= 10;
  } while (v != 0);
  std::reverse(r.begin(), r.end());
  return r;
}

struct Val {
  bool neg;
  std::string mag;
  std::string str() const { return (neg ? "-" : "") + mag; }
};

std::string vstr(bool neg, const std::string& mag) { return (neg ? "-" : "") + mag; }

// Sum with the kernel's sign rules: like signs keep a's sign (so two
// negative zeros stay negative), unlike signs give the sign of the larger
// magnitude and a positive zero when they cancel.
Val add(const Val& a, Val b, bool subtract) {
  b.neg ^= subtract;
  if (a.neg == b.neg) return {a.neg, mag_add(a.mag, b.mag)};
  int c = mag_cmp(a.mag, b.mag);
  if (c == 0) return {false, "0"};
  return c > 0 ? Val{a.neg, mag_sub(a.mag, b.mag)} : Val{b.neg, mag_sub(b.mag, a.mag)};
}

// A random value of at most `cap` digits: the digit count is uniform, so
// short and full fields are both common; a tenth are (signed) zeros.
Val random_val(std::mt19937_64& rng, int cap) {
  Val v;
  v.neg = rng() & 1;
  if (rng() % 10 == 0) {
    v.mag = "0";
    return v;
  }
  int nd = 1 + int(rng() % uint64_t(cap));
  std::string m;
  for (int i = 0; i < nd; ++i) m += char('0' + rng() % 10);
  if (rng() % 8 == 0) std::fill(m.begin(), m.end(), '9');  // carries all the way
  v.mag = strip(m);
  return v;
}

int random_len(std::mt19937_64& rng) {
  // Mostly the fast path (1..16 bytes), some longer fields.
  return rng() % 8 == 0 ? 17 + int(rng() % 8) : 1 + int(rng() % 16);
}

bool sign_is_session(const std::vector<uint8_t>& f) {
  uint8_t s = f.back() & 0x0F;
  return s == packed::pos_nibble() || s == packed::neg_nibble();
}

// Checks addition, subtraction, comparison, copy, multiplication and
// division of the fields of a and b (with a remainder field of rlen bytes)
// against exact arithmetic; stops the test at the first difference.
void check_arithmetic(const Val& a, int alen, const Val& b, int blen, int rlen) {
  int acap = 2 * alen - 1;
  const auto fa = field(a.str(), alen), fb = field(b.str(), blen);
  // Built only when an assertion fails.
  auto ctx = [&] { return a.str() + "[" + std::to_string(alen) + "] " + b.str() + "[" + std::to_string(blen) + "]"; };

  for (int sub = 0; sub < 2; ++sub) {
    auto x = fa;
    int r = sub ? pd_sub(x.data(), alen, fb.data(), blen) : pd_add(x.data(), alen, fb.data(), blen);
    Val e = add(a, b, sub);
    ASSERT_EQ(r, int(e.mag.size()) <= acap) << ctx() << (sub ? " -" : " +");
    ASSERT_EQ(text(x), vstr(e.neg, low(e.mag, acap))) << ctx() << (sub ? " -" : " +");
    ASSERT_TRUE(sign_is_session(x));
  }
  if (alen == blen) {
    auto x = fa;
    pd_fix_add(x.data(), fb.data(), alen);
    auto y = fa;
    pd_add(y.data(), alen, fb.data(), blen);
    ASSERT_EQ(x, y);
  }

  int c = pd_cmp(fa.data(), alen, fb.data(), blen);
  Val d = add(a, b, true);
  int ec = d.mag != "0" ? (d.neg ? -1 : 1) : (a.mag == "0" && a.neg != b.neg ? (a.neg ? -1 : 1) : 0);
  ASSERT_EQ(c, ec) << ctx() << " cmp";

  {
    auto x = fa;
    int r = pd_set(x.data(), alen, fb.data(), blen);
    bool fits = int(b.mag.size()) <= acap;
    ASSERT_EQ(r, fits) << ctx() << " set";
    ASSERT_EQ(text(x), fits ? vstr(b.neg && b.mag != "0", b.mag) : a.str()) << ctx() << " set";
  }

  {
    auto x = fa;
    int r = pd_mul(x.data(), alen, fb.data(), blen);
    std::string p = mag_mul(a.mag, b.mag);
    bool zero = p == "0";
    ASSERT_EQ(r, zero || int(p.size()) <= acap) << ctx() << " *";
    ASSERT_EQ(text(x), vstr(!zero && a.neg != b.neg, low(p, acap))) << ctx() << " *";
  }

  // Division: values that __int128 holds.
  if (a.mag.size() <= 37 && b.mag.size() <= 37 && alen <= 255 && blen <= 255) {
    unsigned __int128 na = to_u128(a.mag), nb = to_u128(b.mag);
    for (int with_rem = 0; with_rem < 2; ++with_rem) {
      auto x = fa;
      auto rf = field("1", rlen);
      int r = pd_div(x.data(), uint8_t(alen), fb.data(), uint8_t(blen), with_rem ? rf.data() : nullptr,
                     uint8_t(rlen));
      if (nb == 0) {
        ASSERT_EQ(r, 0) << ctx() << " / 0";
        ASSERT_EQ(x, fa);
        continue;
      }
      unsigned __int128 q = na / nb, rm = na % nb;
      bool qneg = a.neg != b.neg;
      if (!with_rem && !qneg && rm != 0 && 2 * rm >= nb) ++q;
      std::string qs = from_u128(q), rs = from_u128(rm);
      bool qfits = int(qs.size()) <= acap, rfits = int(rs.size()) <= 2 * rlen - 1;
      ASSERT_EQ(r, qfits && (!with_rem || rfits)) << ctx() << " /";
      ASSERT_EQ(text(x), qfits ? vstr(qneg && q != 0, qs) : a.str()) << ctx() << " /";
      if (with_rem) {
        ASSERT_EQ(text(rf), qfits && rfits ? vstr(a.neg && rm != 0, rs) : "1") << ctx() << " %";
      }
    }
  }
}

// A field as a binary integer and back: the value of its digits, in the
// session's signs, for fields of 1 to 16 bytes; a nibble that is no digit,
// a length outside 1..16 or a value wider than the field is refused (the
// field unchanged). The bytes written are those pd_set writes for the value.
TEST_P(PacdecTest, BinaryIntegerConversions) {
  std::mt19937_64 rng(5612);
  for (int n = 0; n < 2000; ++n) {
    int len = 1 + int(rng() % 16);
    Val v = random_val(rng, 2 * len - 1);
    auto f = field(v.str(), len);
    __int128 got = 0;
    ASSERT_TRUE(pd_to_int(f.data(), len, &got)) << v.str();
    unsigned __int128 m = 0;
    for (char c : v.mag) m = m * 10 + unsigned(c - '0');
    ASSERT_TRUE(got == (v.neg ? -__int128(m) : __int128(m))) << v.str() << " in " << len;
    if (len <= 8) {
      int64_t w = 0;
      ASSERT_TRUE(pd_to_i64(f.data(), len, &w));
      ASSERT_TRUE(w == got);
    }
    // Written back into a field of any length that holds it.
    int out = 1 + int(rng() % 16);
    auto want = field("0", out), back = field("7", out);
    bool fits = pd_set(want.data(), out, f.data(), len) == 1;
    ASSERT_EQ(pd_of_int(back.data(), out, got), fits) << v.str() << " into " << out;
    if (fits) ASSERT_EQ(back, want) << v.str() << " into " << out;
    else ASSERT_EQ(back, field("7", out));
    if (out <= 8 && m < (unsigned __int128)1 << 62) {
      auto back64 = field("7", out);
      ASSERT_EQ(pd_of_i64(back64.data(), out, int64_t(got)), fits);
      if (fits) {
        ASSERT_EQ(back64, want);
      }
    }
    // A nibble that is no digit (the sign nibble may hold anything).
    f[size_t(rng() % uint64_t(len))] |= rng() % 2 ? 0xA0 : 0x0F;
    bool digits = true;
    for (int i = 0; i < 2 * len - 1; ++i) digits = digits && ((f[size_t(i / 2)] >> (i % 2 == 0 ? 4 : 0)) & 0x0F) < 10;
    ASSERT_EQ(pd_to_int(f.data(), len, &got), digits) << v.str();
  }
  __int128 v = 0;
  uint8_t f17[17] = {};
  EXPECT_FALSE(pd_to_int(f17, 17, &v));
  EXPECT_FALSE(pd_of_int(f17, 17, 1));
  EXPECT_FALSE(pd_to_int(f17, 0, &v));
  int64_t w = 0;
  EXPECT_FALSE(pd_to_i64(f17, 9, &w));
  EXPECT_FALSE(pd_to_i64(f17, 0, &w));
}

TEST_P(PacdecTest, EveryOperationMatchesExactArithmetic) {
  std::mt19937_64 rng(20261213 + (GetParam()[0] ? 1 : 0));
  // Two random operands a round: 120,000 operands over the two sign settings.
  constexpr int kRounds = 30000;
  for (int round = 0; round < kRounds; ++round) {
    int alen = random_len(rng), blen = random_len(rng);
    int acap = 2 * alen - 1, bcap = 2 * blen - 1;
    Val a = random_val(rng, acap), b = random_val(rng, bcap);
    const auto fa = field(a.str(), alen), fb = field(b.str(), blen);
    // Built only when an assertion fails.
    auto ctx = [&] { return a.str() + "[" + std::to_string(alen) + "] " + b.str() + "[" + std::to_string(blen) + "]"; };

    int rlen = random_len(rng);
    check_arithmetic(a, alen, b, blen, rlen);
    if (HasFatalFailure()) return;

    {
      int n = int(rng() % uint64_t(2 * acap + 6)) - (acap + 3);  // both directions, past the field
      for (int rnd = 0; rnd < 2; ++rnd) {
        auto x = fa;
        int r = rnd ? pd_shft(x.data(), alen, n) : pd_shftn(x.data(), alen, n);
        auto ctxs = [&] { return ctx() + " shift " + std::to_string(n) + (rnd ? " rounded" : ""); };
        if (n == 0) {
          ASSERT_EQ(r, 1);
          ASSERT_EQ(x, fa);
        } else if (n > 0) {
          if (n >= acap) {
            ASSERT_EQ(r, a.mag == "0") << ctxs();
            ASSERT_EQ(x, field("0", alen)) << ctxs();
          } else if (a.mag != "0" && int(a.mag.size()) + n > acap) {
            ASSERT_EQ(r, 0) << ctxs();
          } else {
            ASSERT_EQ(r, 1) << ctxs();
            ASSERT_EQ(text(x), vstr(a.neg, a.mag == "0" ? "0" : a.mag + std::string(size_t(n), '0'))) << ctxs();
          }
        } else {
          int m = -n;
          std::string padded = std::string(size_t(std::max(0, m + 1 - int(a.mag.size()))), '0') + a.mag;
          std::string q = strip(padded.substr(0, padded.size() - size_t(m)));
          int dropped = padded[padded.size() - size_t(m)] - '0';
          if (m > acap) q = "0", dropped = 0;
          if (rnd && dropped >= 5) q = mag_add(q, "1");
          ASSERT_EQ(r, 1) << ctxs();
          ASSERT_EQ(text(x), vstr(a.neg && q != "0", q)) << ctxs();
        }
      }
    }

    {
      unsigned __int128 mod = 0;
      for (char ch : a.mag) mod = (mod * 10 + unsigned(ch - '0')) & 0xFFFFFFFFu;
      uint32_t v = uint32_t(mod);
      if (a.neg) v = 0u - v;
      ASSERT_EQ(pd_cvb(fa.data(), alen), int32_t(v)) << ctx() << " cvb";
    }
    {
      int32_t v = int32_t(uint32_t(rng()));
      if (round % 3 == 0) v %= 1000;
      auto x = field("0", alen);
      int r = pd_cvp(x.data(), alen, v);
      std::string m = std::to_string(v < 0 ? -int64_t(v) : int64_t(v));
      ASSERT_EQ(r, int(m.size()) <= acap) << v;
      ASSERT_EQ(text(x), vstr(v < 0, low(m, acap))) << v;
    }
  }
}

// A value of exactly `nd` digits (zero for nd 0, with either sign): random
// digits, all nines (carries all the way) or a power of ten.
Val value_of_digits(std::mt19937_64& rng, int nd) {
  Val v;
  v.neg = rng() & 1;
  if (nd == 0) {
    v.mag = "0";
    return v;
  }
  switch (rng() % 4) {
    case 0: v.mag = std::string(size_t(nd), '9'); break;
    case 1: v.mag = "1" + std::string(size_t(nd - 1), '0'); break;
    default:
      v.mag = char('1' + rng() % 9);
      for (int i = 1; i < nd; ++i) v.mag += char('0' + rng() % 10);
  }
  return v;
}

// Two fields of 8 or of 16 bytes take paths of their own; their digit
// counts are drawn around where those paths switch (8, 16 and the field's
// full width) as often as anywhere else.
TEST_P(PacdecTest, EqualLengthsMatchExactArithmeticAtTheirEdges) {
  std::mt19937_64 rng(5 + (GetParam()[0] ? 1 : 0));
  for (int len : {8, 16}) {
    int cap = 2 * len - 1;
    std::vector<int> edges = {0, 1, 7, 8, 9, 15};
    if (len == 16) edges.insert(edges.end(), {16, 17, 30, 31});
    auto digits = [&] { return rng() % 2 ? edges[rng() % edges.size()] : int(rng() % uint64_t(cap + 1)); };
    for (int round = 0; round < 10000; ++round) {
      Val a = value_of_digits(rng, digits()), b = value_of_digits(rng, digits());
      check_arithmetic(a, len, b, len, rng() % 4 ? len : 1 + int(rng() % 16));
      if (HasFatalFailure()) return;
    }
  }
}

// Two 8- or 16-byte fields multiply on vector code where the processor has
// it and on portable code elsewhere: both against exact arithmetic, with
// digit counts around where the short forms end (7 and 8 digits for 8
// bytes, 15 and 16 for 16) and positive signs in foreign nibbles too.
TEST_P(PacdecTest, EqualLengthProductsMatchOnEveryPath) {
  for (bool vector : {true, false}) {
    pd_mul_vector_for_tests(vector);
    std::mt19937_64 rng(13 + (GetParam()[0] ? 1 : 0));
    for (int len : {8, 16}) {
      int cap = 2 * len - 1;
      std::vector<int> edges = {0, 1, 6, 7, 8, 9, 15};
      if (len == 16) edges.insert(edges.end(), {14, 16, 17, 30, 31});
      auto digits = [&] { return rng() % 2 ? edges[rng() % edges.size()] : int(rng() % uint64_t(cap + 1)); };
      for (int round = 0; round < 10000; ++round) {
        Val a = value_of_digits(rng, digits()), b = value_of_digits(rng, digits());
        auto fa = field(a.str(), len), fb = field(b.str(), len);
        for (auto* f : {&fa, &fb}) {
          uint8_t foreign = uint8_t(10 + rng() % 6);
          bool negative = (f->back() & 0x0F) == packed::neg_nibble();
          if (negative || foreign == packed::neg_nibble() || rng() % 4 != 0) continue;
          f->back() = uint8_t((f->back() & 0xF0) | foreign);
        }
        int r = pd_mul(fa.data(), len, fb.data(), len);
        std::string p = mag_mul(a.mag, b.mag);
        bool zero = p == "0";
        auto ctx = [&] { return a.str() + " * " + b.str() + " [" + std::to_string(len) + "]" + (vector ? "" : " portable"); };
        ASSERT_EQ(r, zero || int(p.size()) <= cap) << ctx();
        ASSERT_EQ(text(fa), vstr(!zero && a.neg != b.neg, low(p, cap))) << ctx();
        ASSERT_TRUE(sign_is_session(fa)) << ctx();
      }
      // Garbled digits (nibbles A-F) compute to anything, but inside the
      // fields and tables on this path too.
      for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> x(size_t(len), 0), y(x);
        int zeros = int(rng() % uint64_t(len));
        for (int i = zeros; i < len; ++i) x[size_t(i)] = uint8_t(rng()), y[size_t(i)] = uint8_t(rng() | 0x99);
        pd_mul(x.data(), len, y.data(), len);
      }
    }
  }
  pd_mul_vector_for_tests(true);
}

// Operands that share their leading digits: the two 8- and 16-byte paths
// order unlike signs by the borrow out of a subtraction, which then runs
// through equal high digits (up to a whole half of a 16-byte field) or
// cancels altogether.
TEST_P(PacdecTest, EqualLengthsSharingLeadingDigits) {
  std::mt19937_64 rng(11 + (GetParam()[0] ? 1 : 0));
  for (int len : {8, 16}) {
    int cap = 2 * len - 1;
    for (int round = 0; round < 4000; ++round) {
      Val a = value_of_digits(rng, 1 + int(rng() % uint64_t(cap))), b = a;
      b.neg = rng() & 1;
      if (rng() % 4 != 0) {  // else equal magnitudes
        size_t k = 1 + size_t(rng() % std::min<uint64_t>(a.mag.size(), 17));
        for (size_t i = b.mag.size() - k; i < b.mag.size(); ++i) b.mag[i] = char('0' + rng() % 10);
        b.mag = strip(b.mag);
      }
      if (rng() & 1) std::swap(a, b);
      check_arithmetic(a, len, b, len, len);
      if (HasFatalFailure()) return;
    }
  }
}

// Two 16-byte fields divide in two limbs of 16 digits and turn the
// quotient's low limb and the remainder into digits four at a time: the
// dividends are built from quotients and remainders at the edges of those
// groups and limbs (a high limb that is a multiple of the divisor, a low limb
// that rounds up into the high one, 31-digit quotients), over divisors up to
// 16 digits (the top one in the field's high half).
TEST_P(PacdecTest, SixteenByteQuotientsAtTheEdgesOfTheirDigitGroups) {
  using u128 = unsigned __int128;
  const u128 e4 = 10000, e8 = e4 * e4, e12 = e8 * e4, e16 = e8 * e8, e31 = e16 * e12 * 1000;
  const u128 divisors[] = {1, 2, 3, 7, e4 - 1, e4, e8 - 1, e8, e8 + 1, 1234567891, e12 + 1, e16 / 10, e16 / 10 + 3,
                           e16 - 1, e16 - 2, 9876543210987654};
  const u128 quotients[] = {0,      1,          e4 - 1,       e4,      e8 - 1,          e8,       e12 - 1,
                            e12,    e16 - 1,    e16,          e16 + 1, 2 * e16,         e16 * e4, e16 * e16 / 10 - 1,
                            e31 / 7, e31 - 1,   e16 * 12345 + e12 - 1};
  std::mt19937_64 rng(3);
  for (u128 y : divisors) {
    const u128 rems[] = {0, 1, y / 2, (y - 1) / 2, (y + 1) / 2, y - 1};
    for (u128 q : quotients) {
      for (u128 m : rems) {
        if (m >= y || q > (e31 - 1 - m) / y) continue;  // the dividend has 31 digits at most
        Val a{bool(rng() & 1), from_u128(q * y + m)}, b{bool(rng() & 1), from_u128(y)};
        check_arithmetic(a, 16, b, 16, 16);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_P(PacdecTest, FastFormsEqualTheGeneralOnes) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    Val a = random_val(rng, 15), b = random_val(rng, 15);
    auto fa = field(a.str(), 8), fb = field(b.str(), 8);
    auto x = fa, y = fa;
    ASSERT_EQ(pd_fast_add(x.data(), fb.data()), pd_fix_add(y.data(), fb.data(), 8));
    ASSERT_EQ(x, y);
    x = fa, y = fa;
    ASSERT_EQ(pd_fast_sub(x.data(), fb.data()), pd_fix_sub(y.data(), fb.data(), 8));
    ASSERT_EQ(x, y);
    ASSERT_EQ(pd_fast_cmp(fa.data(), fb.data()), pd_cmp(fa.data(), 8, fb.data(), 8));
  }
}

}  // namespace
