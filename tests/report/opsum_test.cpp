// Automatic totals: the roll of one bucket into another (the larger scale
// kept, the sum normalised to the 8-byte bucket, an overflow refused) and
// the bytes of the records the totals write.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "formats/formats.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "report/internal/opsum.h"

namespace {

// A bucket of `digits` (a decimal integer text, "-" first when negative)
// with `scale` decimals.
std::array<uint8_t, kBucketLen> opsum_bucket(const std::string& digits, uint8_t scale) {
  // Only the digits go into the packed field; the scale is a separate byte. "-250" with scale 2
  // therefore means -2.50. The first 8 bytes hold 15 digits and a sign, and a longer text fails
  // the expectation.
  std::array<uint8_t, kBucketLen> b{};
  __int128 v = 0;
  const bool neg = !digits.empty() && digits[0] == '-';
  for (size_t i = neg ? 1 : 0; i < digits.size(); ++i) v = v * 10 + (digits[i] - '0');
  EXPECT_TRUE(pd_of_int(b.data(), 8, neg ? -v : v));
  b[kBucketScale] = scale;
  return b;
}

// Gives the stored digits without placing a decimal point, so 10.5 reads "105 scale 1".
std::string opsum_text(const std::array<uint8_t, kBucketLen>& b) {
  __int128 v = 0;
  EXPECT_TRUE(pd_to_int(b.data(), 8, &v));
  const bool neg = v < 0;
  if (neg) v = -v;
  std::string s;
  // The loop runs at least once, so that zero gives "0" and not an empty text; the check of a
  // cleared source depends on it.
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return (neg ? "-" : "") + s + " scale " + std::to_string(b[kBucketScale]);
}

// `ok` is the expected return value: 1 for a roll that was done, 0 for a refused one.
struct OpsumRollCase {
  const char* what;
  const char* target;
  uint8_t tscale;
  const char* source;
  uint8_t sscale;
  int ok;
  const char* want;  // the target after the roll
};

TEST(OpSumRoll, TheLargerScaleIsKeptAndTheSumNormalised) {
  com_fill();  // the session's sign nibbles and packed zero
  // 10 at scale 0 is shifted to 100 before 5 at scale 1 is added, giving 105, or 10.5. In the
  // rounding case 999999999999999 + 6 is 1000000000000005, 16 digits at scale 3; its last digit is
  // dropped and rounds up, leaving 100000000000001 at scale 2. The refused case has the same
  // excess digit, but at scale 0 there is no decimal to give up.
  const OpsumRollCase cases[] = {
      {"10 plus 0.5 keeps the scale of 0.5", "10", 0, "5", 1, 1, "105 scale 1"},
      {"0.5 plus 10 likewise", "5", 1, "10", 0, 1, "105 scale 1"},
      {"a negative source", "1000", 2, "-250", 2, 1, "750 scale 2"},
      {"15 digits still fit", "99999999999999", 0, "1", 0, 1, "100000000000000 scale 0"},
      {"16 digits drop the last decimal, rounded", "999999999999999", 3, "6", 3, 1,
       "100000000000001 scale 2"},
      {"the integer digits alone do not fit: refused", "999999999999999", 0, "1", 0, 0,
       "999999999999999 scale 0"},
  };
  for (const OpsumRollCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = opsum_bucket(c.target, c.tscale), s = opsum_bucket(c.source, c.sscale);
    // Kept because a successful roll overwrites the source too.
    const auto s_before = s;
    ASSERT_EQ(op_roll_bucket(t.data(), s.data()), c.ok);
    EXPECT_EQ(opsum_text(t), c.want);
    if (c.ok) {
      EXPECT_EQ(opsum_text(s), "0 scale 0") << "the source is cleared";
    } else {
      EXPECT_EQ(s, s_before) << "a refused roll changes nothing";
    }
  }
}

// Every roll gives the bytes the packed operations give (the larger scale
// by a shift, the sum, its digits beyond 15 dropped from the right with
// the scale lowered, the source cleared), whatever the values, their
// scales and the sign nibbles they were stored with; a refused roll
// changes neither bucket.
TEST(OpSumRoll, EveryRollGivesTheBytesOfThePackedOperations) {
  com_fill();
  // The seed is fixed and the values come from plain remainders, not from library distributions,
  // so a failing round can be repeated.
  std::mt19937_64 rng(20261218);
  auto value = [&]() -> __int128 {
    // Small amounts mostly, some near and at the bucket's 15 digits.
    static const int64_t kLimits[] = {1000, 1'000'000, 1'000'000'000'000, 999'999'999'999'999};
    const int64_t lim = kLimits[rng() % std::size(kLimits)];
    // The limit itself can be drawn, so the largest one reaches the full 15 digits. About a third
    // of the values are then made negative.
    int64_t v = int64_t(rng() % uint64_t(lim + 1));
    if (rng() % 3 == 0) v = -v;
    return v;
  };
  auto bucket = [&](__int128 v, uint8_t scale) {
    std::array<uint8_t, kBucketLen> b{};
    EXPECT_TRUE(pd_of_int(b.data(), 8, v));
    // The other sign nibbles a stored value may carry.
    const uint8_t sign = b[7] & 0x0F;
    // In packed decimal B and D mean minus, and A, C, E and F plus. The replacement stays within
    // its own group, so the nibble changes but the value does not.
    static const uint8_t kPos[] = {0x0A, 0x0C, 0x0E, 0x0F}, kNeg[] = {0x0B, 0x0D};
    const bool neg = sign == 0x0B || sign == 0x0D;
    const uint8_t other = neg ? kNeg[rng() % 2] : kPos[rng() % 4];
    if (rng() % 2 == 0) b[7] = uint8_t((b[7] & 0xF0) | other);
    b[kBucketScale] = scale;
    return b;
  };
  // A model of the roll in 16-byte fields. Two 15-digit values shifted by at most 5 places need no
  // more than 21 digits, so nothing is lost before the final fit into 8 bytes.
  auto packed_roll = [](std::array<uint8_t, kBucketLen>* tb, std::array<uint8_t, kBucketLen>* sb) {
    uint8_t t[16] = {}, s[16] = {};
    if (!pd_set(t, 16, tb->data(), 8) || !pd_set(s, 16, sb->data(), 8)) return 0;
    uint8_t scale = (*tb)[kBucketScale];
    const uint8_t sscale = (*sb)[kBucketScale];
    // The side with the smaller scale is shifted left by the difference: with scales 3 and 1 the
    // source moves two places and the result keeps scale 3.
    if (scale > sscale && !pd_shft(s, 16, scale - sscale)) return 0;
    if (sscale > scale) {
      if (!pd_shft(t, 16, sscale - scale)) return 0;
      scale = sscale;
    }
    if (!pd_add(t, 16, s, 16)) return 0;
    __int128 v = 0;
    EXPECT_TRUE(pd_to_int(t, 16, &v));
    int digits = 0;
    for (__int128 m = v < 0 ? -v : v; m != 0; m /= 10) ++digits;
    // Excess digits may be taken from the decimals alone. A sum of 17 digits at scale 3 loses two
    // and ends at scale 1; at scale 1 it is refused.
    if (digits > 15) {
      if (digits - 15 > scale) return 0;
      pd_shft(t, 16, -(digits - 15));
      scale = uint8_t(scale - (digits - 15));
    }
    // Rounding can carry into a sixteenth digit again, as 9999999999999996 less its last digit
    // does, so the store into 8 bytes has to be checked too.
    if (!pd_set(tb->data(), 8, t, 16)) return 0;
    (*tb)[kBucketScale] = scale;
    // The packed zero comes from the session data, which com_fill has to set up first. Its sign
    // nibble counts as well, because the buckets are compared byte by byte.
    std::memcpy(sb->data(), com->com_pd_zero, 8);
    (*sb)[kBucketScale] = 0;
    return 1;
  };
  for (int i = 0; i < 20000; ++i) {
    const uint8_t ts = uint8_t(rng() % 6), ss = uint8_t(rng() % 6);
    auto t = bucket(value(), ts), s = bucket(value(), ss);
    auto want_t = t, want_s = s;
    const int want = packed_roll(&want_t, &want_s);
    // The model may have changed its copies before it gave up, so a refusal takes the original
    // buckets as the expected result.
    if (!want) {
      want_t = t;
      want_s = s;
    }
    // Built before the call, since the roll changes both buckets and a failure message needs the
    // values that went in.
    const std::string before = opsum_text(t) + " + " + opsum_text(s);
    ASSERT_EQ(op_roll_bucket(t.data(), s.data()), want) << before;
    ASSERT_EQ(t, want_t) << before;
    ASSERT_EQ(s, want_s) << before;
  }
}

TEST(OpSumRecords, GoldenBytes) {
  uint8_t rec[TSUM_SIZE];
  TsumRec r;
  // Two different bytes, so that the expected 0x02, 0x01 shows the low byte stored first.
  r.col = 0x0102;
  r.width = 12;
  std::memcpy(r.text, "        1,234.50 CUSTOMER 0001", 30);
  tsum_put(rec, r);
  const uint8_t want[TSUM_SIZE] = {0x02, 0x01, 12, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '1', ',', '2', '3', '4',
                                   '.',  '5',  '0', ' ', 'C', 'U', 'S', 'T', 'O', 'M', 'E', 'R', ' ', '0', '0', '0', '1'};
  EXPECT_EQ(std::memcmp(rec, want, TSUM_SIZE), 0);
  const TsumRec back = tsum_get(rec);
  EXPECT_EQ(back.col, 0x0102);
  EXPECT_EQ(back.width, 12);
  // Fixes the record sizes at compile time: a changed layout stops the build.
  static_assert(kSumEntryBytes == 28 && ATOT_SIZE == 20 && HITM_SIZE == 68 && kSortEntrySize == 68);
}

struct OpsumJustCase {
  const char* what;
  uint8_t type;
  uint8_t align;      // alphanumeric alignment bits
  uint8_t mask_len;   // numeric edit mask length (0: none)
  uint8_t trail3, trail4;  // the mask's two trailing regions
  bool ok;
  uint8_t just;
  uint16_t width;     // of an item 12 wide
};

TEST(OpSumHeadings, JustificationByElementTypeAndDisplayOptions) {
  // When several alignment bits are set, one outranks another: justify over right, right over
  // left, centre over right. A numeric item without a mask goes left; with one it goes right, and
  // the mask's trailing regions come off its width, 12 - 1 - 2 = 9. Regions of 10 + 10 exceed 12,
  // and the width stops at 0 instead of wrapping around in its unsigned type.
  const OpsumJustCase cases[] = {
      {"ALPHA without options: left", kElemAlpha, 0, 0, 0, 0, true, kJustLeft, 12},
      {"ALPHA as is: left", kElemAlpha, kAlignAsIs, 0, 0, 0, true, kJustLeft, 12},
      {"ALPHA right", kElemAlpha, kAlignRight, 0, 0, 0, true, kJustRight, 12},
      {"ALPHA-NC centre", kElemAlphaNc, kAlignCentre, 0, 0, 0, true, kJustCentre, 12},
      {"SUBSTR right then justify: justify is later, left", kElemSubstr, kAlignRight | kAlignJustify, 0, 0, 0, true,
       kJustLeft, 12},
      {"ALPHA left then right: right is later", kElemAlpha, kAlignLeft | kAlignRight, 0, 0, 0, true, kJustRight, 12},
      {"ALPHA right then centre: centre wins", kElemAlpha, kAlignRight | kAlignCentre, 0, 0, 0, true, kJustCentre, 12},
      {"a date: left", kElemDateAg, kAlignRight, 0, 0, 0, true, kJustLeft, 12},
      {"a universal date: left", kElemDateUni, 0, 0, 0, 0, true, kJustLeft, 12},
      {"LOGIC: left", kElemLogic, kAlignCentre, 0, 0, 0, true, kJustLeft, 12},
      {"packed without mask: left", kElemPacked, 0, 0, 0, 0, true, kJustLeft, 12},
      {"packed with a mask: right, less its trailing regions", kElemPacked, 0, 10, 1, 2, true, kJustRight, 9},
      {"binary with a mask without trailing regions", kElemBinary, 0, 8, 0, 0, true, kJustRight, 12},
      {"packed variable with a mask", kElemPackedV, 0, 8, 3, 0, true, kJustRight, 9},
      {"trailing regions wider than the item: 0", kElemPacked, 0, 20, 10, 10, true, kJustRight, 0},
      {"COMPRESS has none", kElemCompress, kAlignRight, 0, 0, 0, false, 0, 0},
      {"type 0 has none", kElemBad, 0, 0, 0, 0, false, 0, 0},
  };
  for (const OpsumJustCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed for each case, so a field that is not set below means no alignment, no mask and no
    // trailing regions.
    uint8_t cnv[kCnvSize] = {};
    cnv[cnv_off::type] = c.type;
    if (is_elem_alp(c.type) || c.type == kElemCompress) {
      cnv[cnv_off::alp_align] = c.align;
    } else if (c.type == kElemBinary || c.type == kElemPacked || c.type == kElemPackedV) {
      cnv[cnv_off::num_mask_len] = c.mask_len;
      cnv[cnv_off::num_regions + 2] = c.trail3;
      cnv[cnv_off::num_regions + 3] = c.trail4;
    }
    uint8_t just = 0;
    uint16_t width = 0;
    ASSERT_EQ(oitm_just(cnv, 12, &just, &width), c.ok);
    // Without a justification the two results have no meaning, so the zeros in the table are not
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(just, c.just);
    EXPECT_EQ(width, c.width);
  }
}

TEST(OpSumRecords, HeadingAndAutoTotalGoldenBytes) {
  HitmRec h;
  h.col = 0x0203;
  h.width = 14;
  h.owner = 0x0105;
  h.just = kJustRight;
  std::memcpy(h.hdg1, "ORDER                         ", 30);
  std::memcpy(h.hdg2, "AMOUNT                        ", 30);
  uint8_t rec[HITM_SIZE];
  // The fill is a value that the expected bytes do not contain, so a byte hitm_put leaves
  // unwritten shows up, the closing zero included.
  std::memset(rec, 0xEE, sizeof rec);
  hitm_put(rec, h);
  // The explicit length 7 is needed because the literal contains a zero byte, at which a plain
  // conversion would stop.
  std::string want = std::string("\x03\x02\x0e\x00\x05\x01\x03", 7) + "ORDER" + std::string(25, ' ') + "AMOUNT" +
                     std::string(24, ' ') + std::string(1, '\0');
  ASSERT_EQ(want.size(), size_t(HITM_SIZE));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), HITM_SIZE), want);

  AtotRec a;
  a.depth = 2;
  a.pcb = 0x11223344;
  a.ref = 0x0A0B0C0D;
  a.item = 7;
  a.image = 0x0102;
  uint8_t arec[ATOT_SIZE];
  std::memset(arec, 0xEE, sizeof arec);
  atot_put(arec, a);
  // The depth takes one byte and three zeros follow it; handle, reference, item and image then
  // take four bytes each, low byte first, 20 in all.
  const uint8_t awant[ATOT_SIZE] = {2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x0D, 0x0C,
                                    0x0B, 0x0A, 7, 0, 0, 0, 0x02, 0x01, 0, 0};
  EXPECT_EQ(std::memcmp(arec, awant, ATOT_SIZE), 0);
  // Reading the same bytes back shows that atot_get uses the offsets that atot_put wrote to.
  const AtotRec back = atot_get(arec);
  EXPECT_EQ(back.depth, 2);
  EXPECT_EQ(back.pcb, 0x11223344u);
  EXPECT_EQ(back.ref, 0x0A0B0C0Du);
  EXPECT_EQ(back.item, 7u);
  EXPECT_EQ(back.image, 0x0102u);
}

}  // namespace
