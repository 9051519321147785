// Numeric edit masks: analysis, fitting, output, input and round trips.
#include "foundation/internal/cvnum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvlog.h"
#include "foundation/foundation_testseam.h"
#include "foundation/pacdec.h"
#include "cv_elem_fixture.h"

namespace {

// Checks numeric conversion through edit masks: how a mask is analysed and fitted, how values are
// shown, and how typed text is read back. Num holds one compiled field with its buffers: make
// compiles the element and binds them, set and held encode and decode the internal value, and
// cv_itoe or type_in converts between value and ext. Numbers pass through set and held as integers
// scaled by the decimals. A test may patch cnv after make, but must call rebind once a buffer has
// moved.
struct Num {
  uint8_t cnv[kCnvSize];
  std::vector<uint8_t> value, ext;
  uint32_t hv = 0, he = 0;

  // Compiles a numeric element; keep = right-aligned at the mask's places.
  int make(uint8_t type, uint16_t len, uint8_t ints, uint8_t decs, const char* mask, bool keep = false,
           bool is_signed = true, bool as_given = true) {
    cv_elem e = test_elem(type, len);
    e.hi = ints;
    e.lo = decs;
    e.is_signed = is_signed;
    e.align = keep ? 2 : 0;
    e.mask_as_given = as_given;
    std::memcpy(e.ds_mask, mask, std::strlen(mask));
    int ok = cv_cmpl(cnv, &e, nullptr);
    // A refused compile leaves the buffers unsized and unbound; only the status in cnv is of use
    // then.
    if (!ok) return 0;
    value.assign(len, 0);
    // The display length comes from the compiled field, because fitting can make the mask longer
    // or shorter than the one passed in.
    ext.assign(get_le16(cnv + cnv_off::ext_len), ' ');
    rebind();
    return 1;
  }
  // Binds the value and display buffers (again after they moved).
  void rebind() {
    // These addresses point into vector storage, so a push_back or resize that reallocates makes
    // them stale until they are put again.
    hv = cv_addr_put(value.data());
    he = cv_addr_put(ext.data());
    put_le32(cnv + cnv_off::int_addr, hv);
    cnv[cnv_off::int_addr_ind] = 0;
    put_le32(cnv + cnv_off::ext_buf, he);
  }
  std::string mask() const {
    return std::string(reinterpret_cast<const char*>(cnv + cnv_off::num_mask), cnv[cnv_off::num_mask_len]);
  }
  std::string shown() const { return std::string(ext.begin(), ext.end()); }
  // Types text and reads it in.
  int type_in(const std::string& t) {
    // Blanks first, so that a short text leaves nothing of an earlier display behind it; a text
    // longer than the display is cut to its length.
    std::fill(ext.begin(), ext.end(), ' ');
    std::memcpy(ext.data(), t.data(), std::min(t.size(), ext.size()));
    return cv_etoi(cnv);
  }
  // The internal value as a scaled integer.
  int64_t held() const {
    uint8_t sub = cnv[cnv_off::num_subtype];
    switch (sub) {
      case kNumS8: return int8_t(value[0]);
      case kNumU8: return value[0];
      case kNumS16: return get_le16s(value.data());
      case kNumU16: return get_le16(value.data());
      case kNumS32: return get_le32s(value.data());
      case kNumU32: return get_le32(value.data());
      default: {
        int64_t v = 0;
        // The last byte of a kNumPackedV value is its scale and not digits, so it is left out here
        // and in set.
        size_t n = sub == kNumPacked ? value.size() : value.size() - 1;
        for (size_t i = 0; i < n; ++i) {
          if (i > 0) v = v * 10 + (value[i] >> 4);
          else v = value[i] >> 4;
          // The low nibble of the last digit byte is the sign, so it is not added as a digit. The
          // bytes 0x12 0x3D give 1, then 12, then 123, and the sign nibble 13 makes it -123.
          if (i + 1 < n) v = v * 10 + (value[i] & 15);
        }
        return (value[n - 1] & 15) == 13 ? -v : v;
      }
    }
  }
  void set(int64_t v) {
    uint8_t sub = cnv[cnv_off::num_subtype];
    // The comparisons rely on the order of the subtype constants: one-byte kinds first, then
    // two-byte, then four-byte, with the packed kinds after them.
    if (sub <= kNumU8) {
      value[0] = uint8_t(v);
    } else if (sub <= kNumU16) {
      put_le16(value.data(), uint16_t(v));
    } else if (sub <= kNumU32) {
      put_le32(value.data(), uint32_t(v));
    } else {
      size_t n = sub == kNumPacked ? value.size() : value.size() - 1;
      std::vector<uint8_t> w(16);
      // Starts from a packed zero, so the nibbles above the number's highest digit need no writing
      // in the loop.
      ASSERT_EQ(pd_cvp(w.data(), 16, 0), 1);
      uint64_t m = v < 0 ? uint64_t(-v) : uint64_t(v);
      for (int r = 0; m; ++r, m /= 10) {
        // r counts digits from the right. Digit 0 goes to the high nibble of w[15], beside the
        // sign, digit 1 to the low nibble of w[14] and digit 2 to its high nibble; the other
        // nibble of the byte is kept each time.
        uint8_t& b = w[15 - (r + 1) / 2];
        b = r % 2 == 0 ? uint8_t((b & 15) | (m % 10) << 4) : uint8_t((b & 0xF0) | m % 10);
      }
      // The sign nibble is 13 for negative and 12 for zero or positive, which matches the test for
      // 13 in held.
      w[15] = uint8_t((w[15] & 0xF0) | (v < 0 ? 13 : 12));
      ASSERT_EQ(pd_set(value.data(), int(n), w.data(), 16), 1);
      // The scale byte takes the decimals of the field, so v is read with the same scaling as in a
      // plain packed value.
      if (sub == kNumPackedV) value[n] = cnv[cnv_off::num_dec];
    }
  }
};

// Refills com and resets the converter before each test, since tests here change the separators
// and the currency symbol in the shared com.
class CvNumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    cv_reset_for_tests();
  }
};

// The mask goes straight into a zeroed cnv, padded with blanks and with its length set, so
// cv_num_msk is tested without a compile around it. Accepted masks report their digit positions on
// each side of the point: **,***.00 has 5 and 2, and .99 has 0 and 2. Currency signs, brackets, cr
// and text set off by underscores add no positions.
TEST_F(CvNumTest, MaskAnalysis) {
  struct Case {
    const char* mask;
    bool ok;
    int ints, decs;
  } cases[] = {
      {"999,999.99", true, 6, 2}, {"9,99", false, 0, 0},     {"999,9999", false, 0, 0},
      {"899.99", true, 3, 2},     {"099", false, 0, 0},      {"99.90", false, 0, 0},
      {"(999.99)", true, 3, 2},   {"(999.99", false, 0, 0},  {"999)", false, 0, 0},
      {"-999+", false, 0, 0},     {"$999.99$", true, 3, 2},  {"$$999", false, 0, 0},
      {"999.99cr", true, 3, 2},   {"_-_999", false, 0, 0},   {"abc_$999.99_ xyz", true, 3, 2},
      {".99", true, 0, 2},        {"(999-)", false, 0, 0},   {"", false, 0, 0},
      {"**,***.00", true, 5, 2},  {"<999>", true, 3, 0},     {"(999>", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t cnv[kCnvSize] = {};
    std::memset(cnv + cnv_off::num_mask, ' ', 60);
    std::memcpy(cnv + cnv_off::num_mask, c.mask, std::strlen(c.mask));
    cnv[cnv_off::num_mask_len] = uint8_t(std::strlen(c.mask));
    EXPECT_EQ(cv_num_msk(cnv), c.ok ? 1 : 0) << c.mask;
    // The counts in refused rows are only fillers and are not compared.
    if (c.ok) {
      EXPECT_EQ(cnv[cnv_off::num_int_pos], c.ints) << c.mask;
      EXPECT_EQ(cnv[cnv_off::num_dec_pos], c.decs) << c.mask;
    }
  }
}

// With mask_as_given off, the compile adjusts the mask to the element's digits. For 7 integer
// digits 9,999.99 grows to 9,999,999.99 with a new separator, for 3 it shrinks to 999.99, and
// 899.99 grows by repeating its leading 8. With no decimals 999.00 loses its point as well.
TEST_F(CvNumTest, FittingToTheElement) {
  struct Case {
    const char* mask;
    uint8_t ints, decs;
    const char* fitted;
  } cases[] = {
      {"9,999.99", 7, 2, "9,999,999.99"},
      {"9,999.99", 3, 2, "999.99"},
      {"899.99", 5, 2, "88899.99"},
      {"$999.9-", 4, 3, "$9999.999-"},
      {"999", 2, 2, "99.99"},
      {"999.00", 3, 0, "999"},
  };
  for (const Case& c : cases) {
    Num n;
    ASSERT_EQ(n.make(kElemPacked, 8, c.ints, c.decs, c.mask, false, true, false), 1) << c.mask;
    EXPECT_EQ(n.mask(), c.fitted) << c.mask;
    // The width has to follow the fitted mask, not the one passed in.
    EXPECT_EQ(get_le32(n.cnv + cnv_off::width), std::strlen(c.fitted));
  }
  Num bad;
  EXPECT_EQ(bad.make(kElemPacked, 8, 3, 0, "9,99", false, true, false), 0);
  EXPECT_EQ(cv_status(bad.cnv), kCvBadNumMask);
  EXPECT_EQ(bad.make(kElemPacked, 8, 3, 0, "9,99"), 0);  // as given, still analysed
  // The mask is good here; a binary element of 3 bytes is refused for its length, hence the
  // different status.
  EXPECT_EQ(bad.make(kElemBinary, 3, 3, 0, "999"), 0);
  EXPECT_EQ(cv_status(bad.cnv), kCvBadNumType);
}

// Output of values through masks, with and without keep-positions.
struct OutCase {
  uint8_t type;
  uint16_t len;
  uint8_t ints, decs;
  const char* mask;
  bool keep;
  int64_t value;  // scaled by the decimals
  // A leading question mark says that the value must overflow. The number of them in the table
  // does not matter, as expect_shown rebuilds the text to the real display length.
  const char* shown;
};
// Without a sign place in the mask, a minus uses up a digit position: -5 through 999 fits, but
// -2147483648 needs eleven places and 9999999999 has ten. With cr in the mask a negative value
// shows CR and a positive one DR; with dr the negative value shows DR. Brackets turn to blanks for
// positive values. Keep leaves the digits at their mask places, so 1,234.50 has its blanks in
// front instead of behind.
const OutCase kOutCases[] = {
      {kElemPacked, 8, 6, 2, "999,999.99", false, 123450, "1,234.50  "},
      {kElemPacked, 8, 6, 2, "999,999.99", true, 123450, "  1,234.50"},
      {kElemPacked, 8, 3, 0, "999", false, -5, "-5 "},
      {kElemPacked, 8, 3, 2, "888.88", false, 0, "   .00"},
      {kElemPacked, 8, 3, 2, "000.00", false, 0, "000.00"},
      {kElemPacked, 8, 3, 2, "***.**", false, 0, "***.00"},
      {kElemPacked, 8, 3, 2, "999.99cr", false, -1234, "12.34CR "},
      {kElemPacked, 8, 3, 2, "999.99cr", false, 1234, "12.34DR "},
      {kElemPacked, 8, 3, 2, "999.99dr", false, -1234, "12.34DR "},
      {kElemPacked, 8, 3, 0, "(999)", false, -42, "(42) "},
      {kElemPacked, 8, 3, 0, "(999)", false, 42, " 42  "},
      {kElemPacked, 8, 3, 0, "(999)", true, -42, " (42)"},
      {kElemPacked, 8, 3, 0, "(999)", true, 42, "  42 "},
      {kElemPacked, 8, 3, 0, "+999", false, 7, "+7  "},
      {kElemPacked, 8, 3, 0, "999-", true, -7, "  7-"},
      {kElemPacked, 8, 4, 2, "$9,999.99", false, 100000, "$1,000.00"},
      {kElemPacked, 8, 4, 2, "9,999.99$", true, 5, "     .05$"},
      {kElemPacked, 8, 4, 0, "0,000", false, 5, "0,005"},
      {kElemPacked, 8, 4, 0, "9,990", false, 0, "0    "},
      {kElemBinary, 4, 10, 0, "9999999999", false, int64_t(3000000000), "3000000000"},
      {kElemBinary, 4, 10, 0, "9999999999", false, int64_t(-2147483648), "?????????????"},
      {kElemPacked, 5, 7, 2, "-9999999.99", false, -123456789, "-1234567.89"},
      {kElemPacked, 5, 7, 2, "-9999999.99", false, 0, " .00       "},
      {kElemPacked, 5, 7, 2, "-9999999.99", true, 5, "        .05"},
      {kElemPacked, 8, 9, 2, "-9999999.99", false, 10000000000, "???????????"},
  };

// Shows case c through its own compiled field and checks the text.
void expect_shown(Num& n, const OutCase& c) {
  n.set(c.value);
  // Filled with dots so that a position the conversion skips cannot pass for a blank it wrote.
  std::fill(n.ext.begin(), n.ext.end(), '.');
  std::string want = c.shown;
  if (want[0] == '?') {
    EXPECT_EQ(cv_itoe(n.cnv), 0) << c.mask;
    EXPECT_EQ(cv_status(n.cnv), kCvNumOverflow);
    want = std::string(n.ext.size(), '?');
  } else {
    EXPECT_EQ(cv_itoe(n.cnv), 1) << c.mask << " " << c.value;
  }
  EXPECT_EQ(n.shown(), want) << c.mask << " keep " << c.keep << " value " << c.value;
}

bool make_case(Num& n, const OutCase& c) {
  // 3000000000 does not fit four signed bytes, so that binary case is compiled unsigned, while
  // -2147483648 stays signed.
  bool is_signed = !(c.type == kElemBinary && c.value > 2147483647);
  return n.make(c.type, c.len, c.ints, c.decs, c.mask, c.keep, is_signed) == 1;
}

TEST_F(CvNumTest, OutputThroughMasks) {
  for (const OutCase& c : kOutCases) {
    Num n;
    ASSERT_TRUE(make_case(n, c)) << c.mask;
    expect_shown(n, c);
  }
}

// The fields of the table shown in a random interleaving, as a report
// shows a few masks in turn line after line: each field shows its own
// mask's text whichever masks were shown before it (masks that differ only
// in the keep flag, in a prefix, or not at all, more masks than are kept
// analysed).
TEST_F(CvNumTest, FieldsShownInTurnEachShowTheirOwnMask) {
  constexpr size_t kCases = std::size(kOutCases);
  std::vector<Num> fields(kCases);
  for (size_t i = 0; i < kCases; ++i) ASSERT_TRUE(make_case(fields[i], kOutCases[i])) << kOutCases[i].mask;
  // The fixed seed gives the same order of fields on each run, so a failure can be repeated.
  std::mt19937 rng(102);
  for (int round = 0; round < 3000; ++round) {
    size_t i = rng() % kCases;
    // Every third round picks one of the three rows before the last, which share the mask
    // -9999999.99 and differ in value or keep flag. With 25 rows, i = 7 becomes 1 + 25 - 4 = 22.
    if (round % 3 == 0) i = (i % 3) + kCases - 4;  // the report's mask more often
    expect_shown(fields[i], kOutCases[i]);
  }
}

// The digits of packed values of every length, against the decimal text of
// the same number: leading zero bytes and nibbles, zero, both signs.
TEST_F(CvNumTest, DigitsOfPackedValues) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 5000; ++round) {
    const int len = 1 + int(rng() % 10);           // 1 to 10 bytes: up to 19 digits
    const int digits = int(rng() % (2 * len));      // 0 to 2 * len - 1 digits
    // At most 19 digits are drawn, so mag stays below 10 to the 19th and fits in 64 bits.
    uint64_t mag = 0;
    for (int d = 0; d < digits; ++d) mag = mag * 10 + rng() % 10;
    const bool neg = rng() % 2 != 0;
    std::vector<uint8_t> w(size_t(len), 0);
    // Zero is expected as an empty text, not as "0", and leading zeros that were drawn disappear
    // because the text is made from the number.
    const std::string text = mag != 0 ? std::to_string(mag) : "";
    ASSERT_EQ(cv_pd_of_digits(w.data(), len, text, neg), 1);
    EXPECT_EQ(cv_pd_digits(w.data(), len), text) << "length " << len;
    // The sign is compared for zero too, so a negative zero must keep its sign even though it has
    // no digits.
    EXPECT_EQ(cv_pd_neg(w.data(), len), neg) << text;
  }
}

TEST_F(CvNumTest, OverflowShowsQuestionMarksOverTheDisplayOnly) {
  Num n;
  // One position holds one digit and no sign, so both -5 and 1000 are too long for it.
  ASSERT_EQ(n.make(kElemPacked, 8, 3, 0, "9"), 1);
  n.set(-5);
  n.ext.push_back('.');  // one byte past the display
  // The push_back may have moved the buffer, and the address in cnv would still point to the old
  // one.
  n.rebind();
  EXPECT_EQ(cv_itoe(n.cnv), 0);
  EXPECT_EQ(cv_status(n.cnv), kCvNumOverflow);
  // ext_len in cnv is still 1, so the question mark covers one position and the dot behind it must
  // survive.
  EXPECT_EQ(n.shown(), "?.");
  n.set(1000);
  EXPECT_EQ(cv_itoe(n.cnv), 0);
}

// Every value shown through a mask reads back as the same value.
TEST_F(CvNumTest, RoundTrips) {
  struct Case {
    uint8_t type;
    uint16_t len;
    uint8_t ints, decs;
    const char* mask;
    bool keep;
    bool is_signed;
  } masks[] = {
      {kElemPacked, 8, 6, 2, "999,999.99-", false, true},
      {kElemPacked, 8, 6, 2, "-999,999.99", true, true},
      {kElemPacked, 8, 6, 2, "+999,999.99", false, true},
      {kElemPacked, 8, 6, 2, "999,999.99+", true, true},
      {kElemPacked, 8, 6, 2, "(999,999.99)", false, true},
      {kElemPacked, 8, 6, 2, "(999,999.99)", true, true},
      {kElemPacked, 8, 6, 2, "<999999.99>", false, true},
      {kElemPacked, 8, 6, 2, "999,999.99cr", false, true},
      {kElemPacked, 8, 6, 2, "999,999.99dr", true, true},
      {kElemPacked, 8, 6, 2, "$999,999.99-", false, true},
      {kElemPacked, 8, 6, 2, "-999,999.99$", true, true},
      {kElemPacked, 8, 6, 2, "-$999999.99", false, true},
      {kElemPacked, 8, 6, 2, "888,888.88-", true, true},
      {kElemPacked, 8, 6, 2, "***,***.**-", false, true},
      {kElemPacked, 8, 6, 2, "000000.00-", true, true},
      {kElemPacked, 8, 6, 2, "990,000.00-", false, true},
      {kElemPacked, 8, 6, 2, "TOTAL _999,999.99-_ EUR", false, true},
      {kElemPacked, 8, 7, 2, "9999999.99", false, true},  // sign takes an integer position
      {kElemPacked, 8, 6, 0, "999,999", false, false},
      {kElemBinary, 1, 3, 0, "-999", false, true},
      {kElemBinary, 2, 5, 0, "99999", false, false},
      {kElemBinary, 4, 8, 2, "99,999,999.99-", false, true},
      {kElemPackedV, 9, 6, 2, "-999999.99", false, true},
  };
  // The same integers go through every mask, so their meaning depends on the decimals: 12345678 is
  // 123456.78 with two decimals, but has too many digits for 999,999. 127 and -128 are the limits
  // of a signed byte.
  const int64_t values[] = {0, 1, -1, 5, -5, 99, 1000, -1234, 100000, 12345678, -99999999, 127, -128, 255};
  for (const Case& c : masks) {
    Num n;
    ASSERT_EQ(n.make(c.type, c.len, c.ints, c.decs, c.mask, c.keep, c.is_signed), 1) << c.mask;
    // Reading into a second field compiled the same way keeps the value held by n from hiding a
    // read that stores nothing.
    Num back;
    ASSERT_EQ(back.make(c.type, c.len, c.ints, c.decs, c.mask, c.keep, c.is_signed), 1);
    for (int64_t v : values) {
      if (!c.is_signed && v < 0) continue;
      // Values outside the binary type are skipped, because set would cut them: 255 in one signed
      // byte would be held as -1.
      if (c.type == kElemBinary && c.len == 1 && (v > 127 || v < -128)) continue;
      if (c.type == kElemBinary && c.len == 2 && v > 65535) continue;
      n.set(v);
      int out = cv_itoe(n.cnv);
      // A mask may be too narrow for a value, as 999,999 is for 12345678; that is accepted only
      // with the overflow status, and there is then no text to read back.
      if (out == 0) {
        EXPECT_EQ(cv_status(n.cnv), kCvNumOverflow) << c.mask << " " << v;
        continue;
      }
      back.ext = n.ext;
      back.set(v == 7 ? 0 : 7);  // something else before the read
      std::string shown = n.shown();
      EXPECT_EQ(back.type_in(shown), 1) << c.mask << " [" << shown << "] " << cv_status(back.cnv);
      EXPECT_EQ(back.held(), v) << c.mask << " [" << shown << "]";
    }
  }
}

TEST_F(CvNumTest, InputRangesAndRefusals) {
  struct Case {
    uint8_t type;
    uint16_t len;
    uint8_t ints, decs;
    bool is_signed;
    const char* text;
    int ok;
    int64_t value;
    uint32_t status;
  } cases[] = {
      {kElemBinary, 1, 3, 0, true, "128", 0, 0, kCvNumTooLarge},
      {kElemBinary, 1, 3, 0, true, "-129", 0, 0, kCvNumTooSmall},
      {kElemBinary, 1, 3, 0, true, "-128", 1, -128, kCvOk},
      {kElemBinary, 1, 3, 0, false, "-1", 0, 0, kCvNumTooSmall},
      {kElemBinary, 2, 5, 0, false, "65535", 1, 65535, kCvOk},
      {kElemBinary, 2, 5, 0, true, "32768", 0, 0, kCvNumTooLarge},
      {kElemBinary, 4, 10, 0, false, "3000000000", 1, 3000000000, kCvOk},
      {kElemPacked, 8, 3, 2, true, "12.345", 1, 1235, kCvOk},  // extra decimals rounded half up
      {kElemPacked, 8, 3, 2, true, "12.344", 1, 1234, kCvOk},
      {kElemPacked, 8, 3, 2, true, "12.3", 1, 1230, kCvOk},
      {kElemPacked, 8, 3, 2, true, "999.999", 0, 0, kCvNumTooLarge},  // rounds past the digits
      {kElemPacked, 8, 3, 0, true, "1234", 0, 0, kCvNotNumber},     // more than the positions
      {kElemPacked, 8, 3, 0, false, "-5", 0, 0, kCvNumTooSmall},
      {kElemPacked, 8, 3, 0, true, "(12", 0, 0, kCvNotNumber},
      {kElemPacked, 8, 3, 0, true, "12-", 1, -12, kCvOk},
      {kElemPacked, 8, 3, 0, true, "(12)", 1, -12, kCvOk},
      {kElemPacked, 8, 3, 0, true, "+12", 1, 12, kCvOk},
      {kElemPacked, 8, 3, 0, true, "1x2", 0, 0, kCvNotNumber},
      {kElemPacked, 8, 3, 0, true, "-", 0, 0, kCvNotNumber},
      {kElemPacked, 8, 3, 0, true, "", 1, 0, kCvOk},
      {kElemPackedV, 9, 6, 2, true, "-1.2345", 1, -12345, kCvOk},
  };
  for (const Case& c : cases) {
    Num n;
    // The long mask is fitted to each row's digits, so the row and not the mask decides what is
    // accepted: with 3 integer digits, 1234 is no number.
    ASSERT_EQ(n.make(c.type, c.len, c.ints, c.decs, "-9999999999.9999", false, c.is_signed, false), 1);
    // No accepted row expects 77, so a read that reports success without storing anything is
    // caught.
    n.set(77);
    EXPECT_EQ(n.type_in(c.text), c.ok) << c.text;
    EXPECT_EQ(cv_status(n.cnv), c.status) << c.text;
    if (c.ok) {
      // held leaves out the scale byte, so the kElemPackedV row compares bare digits: -1.2345
      // gives -12345 although the element has two decimals.
      EXPECT_EQ(n.held(), c.value) << c.text;
    }
  }
  Num v;
  ASSERT_EQ(v.make(kElemPackedV, 9, 6, 2, "-999999.9999", false), 1);
  EXPECT_EQ(v.type_in("-1.234"), 1);
  // Byte 8 is the last of the nine; -1.234 was typed with three decimals, and these win over the
  // two of the element.
  EXPECT_EQ(v.value[8], 3);  // the scale byte keeps the decimals typed
}

TEST_F(CvNumTest, LanguageSeparatorsAndCurrency) {
  com->com_dec_sep = ',';
  com->com_thou_sep = '.';
  std::memcpy(com->com_cur_sym, "EUR", 3);
  com->com_cur_sym_len = 3;
  Num n;
  // The mask is written with a comma for thousands and a point for decimals whatever the language;
  // the separators in com appear only on display and in typed text.
  ASSERT_EQ(n.make(kElemPacked, 8, 6, 2, "999,999.99$", false), 1);
  // The $ takes one of the mask's 11 places while EUR needs three, so 13 are needed. The buffer,
  // its address and ext_len all have to change together.
  n.ext.resize(13);  // room for the longer symbol
  n.rebind();
  put_le16(n.cnv + cnv_off::ext_len, 13);
  n.set(123450);
  EXPECT_EQ(cv_itoe(n.cnv), 1);
  EXPECT_EQ(n.shown(), "1.234,50EUR  ");
  n.set(0);
  EXPECT_EQ(n.type_in("1.234,50EUR"), 1);
  EXPECT_EQ(n.held(), 123450);

  uint8_t mask[64];
  std::memset(mask, ' ', 60);
  std::memcpy(mask, "EUR9.999,99CR", 13);
  // The language form becomes the neutral one: EUR shrinks to a single $, the separators are
  // exchanged and CR becomes lower case.
  EXPECT_EQ(cv_xlate_num_msk(nullptr, mask), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mask), 10), "$9,999.99c");
  EXPECT_EQ(get_le32(mask + 60), 1u);
  EXPECT_EQ(cv_unxlate_num_msk(nullptr, mask), 1);
  // The symbol gets back only the one place that $ had, so just its first letter appears.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mask), 11), "E9.999,99CR");
}

TEST_F(CvNumTest, BlankWhenZeroAndNullValue) {
  Num n;
  ASSERT_EQ(n.make(kElemPacked, 8, 3, 2, "999.99"), 1);
  n.cnv[cnv_off::num_bwz] = 1;
  n.set(0);
  EXPECT_EQ(cv_itoe(n.cnv), 1);
  EXPECT_EQ(n.shown(), "      ");
  // Turned off again so that the blanks expected below can come only from the null value.
  n.cnv[cnv_off::num_bwz] = 0;
  std::vector<uint8_t> null_value(8);
  n.set(-100);
  null_value = n.value;
  n.cnv[cnv_off::num_null] = 1;
  // Put after the assignment above, which could have moved the storage. The held value now equals
  // the null value byte for byte, so it shows as blanks instead of -1.00.
  put_le32(n.cnv + cnv_off::null_addr, cv_addr_put(null_value.data()));
  EXPECT_EQ(cv_itoe(n.cnv), 1);
  EXPECT_EQ(n.shown(), "      ");
  // Blank input gives the null value.
  n.set(5);
  EXPECT_EQ(n.type_in(""), 1);
  EXPECT_EQ(n.held(), -100);
}

TEST_F(CvNumTest, FreeFormText) {
  struct Case {
    uint8_t subtype;
    uint16_t len;
    uint8_t dec;
    int64_t value;
    const char* text;
  } cases[] = {
      {kNumPacked, 10, 2, -1250, "-12.50    "},
      {kNumPacked, 10, 0, 1234, "1234      "},
      {kNumS32, 4, 0, -7, "-7        "},
      {kNumPacked, 10, 0, 0, "0         "},
  };
  for (const Case& c : cases) {
    // Num serves only to encode and decode the number here; the conversion itself runs in buf.
    Num n;
    uint8_t type = c.subtype == kNumPacked ? kElemPacked : kElemBinary;
    ASSERT_EQ(n.make(type, c.len, 15, c.dec, "-99", false, true, false), 1);
    n.set(c.value);
    // dyn_ntoa and dyn_aton convert in place, so the buffer has to be large enough for both the
    // internal form and the text.
    std::vector<uint8_t> buf(20, 0);
    std::memcpy(buf.data(), n.value.data(), c.len);
    // The text is 10 characters, left-aligned and padded with blanks; -1250 with two decimals
    // becomes -12.50 and four blanks.
    dyn_ntoa(buf.data(), c.len, 10, c.subtype, c.dec);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 10), c.text);
    dyn_aton(buf.data(), 10, c.subtype, c.dec);
    std::memcpy(n.value.data(), buf.data(), c.len);
    EXPECT_EQ(n.held(), c.value) << c.text;
  }
  // Letters give a positive zero; 16 integer digits have no free-form text.
  std::vector<uint8_t> buf(20, ' ');
  std::memcpy(buf.data(), "12AB", 4);
  dyn_aton(buf.data(), 10, kNumPacked, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(buf[size_t(i)], 0) << i;
  // A zero digit in the high nibble and the positive sign 12 in the low one.
  EXPECT_EQ(buf[9], 12);
  Num big;
  ASSERT_EQ(big.make(kElemPacked, 16, 20, 0, "-99", false, true, false), 1);
  big.set(0);
  big.value[6] = 0x10;  // a digit in the 17th place from the right
  std::vector<uint8_t> text(20);
  std::memcpy(text.data(), big.value.data(), 16);
  dyn_ntoa(text.data(), 16, 20, kNumPacked, 0);
  // A number that is too long is not cut to fit: the whole text length is filled with the
  // character 0.
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string(20, '0'));
}

TEST_F(CvNumTest, DynamicFieldsHoldText) {
  Num n;
  ASSERT_EQ(n.make(kElemPacked, 12, 5, 2, "-99999.99", false), 1);
  // From here on value holds 12 characters of text in place of packed digits, so set and held no
  // longer apply to it.
  n.cnv[cnv_off::num_dyn] = 1;
  std::memcpy(n.value.data(), "-12.5       ", 12);
  EXPECT_EQ(cv_itoe(n.cnv), 1);
  // The text passes through the mask like a number, so -12.5 gains its second decimal and is
  // padded to the mask's nine places.
  EXPECT_EQ(n.shown(), "-12.50   ");
  EXPECT_EQ(n.type_in("7.25"), 1);
  EXPECT_EQ(std::string(n.value.begin(), n.value.end()), "7.25        ");
  EXPECT_EQ(n.type_in(""), 1);
  // Blank input is stored as blanks and not as a zero.
  EXPECT_EQ(std::string(n.value.begin(), n.value.end()), std::string(12, ' '));
}

}  // namespace
