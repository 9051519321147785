// Automatic totals: the roll of one bucket into another (the larger scale
// kept, the sum normalised to the 8-byte bucket, an overflow refused) and
// the bytes of the records the totals write.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "foundation/com.h"
#include "foundation/pacdec.h"
#include "report/internal/opsum.h"

namespace {

// A bucket of `digits` (a decimal integer text, "-" first when negative)
// with `scale` decimals.
std::array<uint8_t, kBucketLen> opsum_bucket(const std::string& digits, uint8_t scale) {
  std::array<uint8_t, kBucketLen> b{};
  __int128 v = 0;
  const bool neg = !digits.empty() && digits[0] == '-';
  for (size_t i = neg ? 1 : 0; i < digits.size(); ++i) v = v * 10 + (digits[i] - '0');
  EXPECT_TRUE(pd_of_int(b.data(), 8, neg ? -v : v));
  b[kBucketScale] = scale;
  return b;
}

std::string opsum_text(const std::array<uint8_t, kBucketLen>& b) {
  __int128 v = 0;
  EXPECT_TRUE(pd_to_int(b.data(), 8, &v));
  const bool neg = v < 0;
  if (neg) v = -v;
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return (neg ? "-" : "") + s + " scale " + std::to_string(b[kBucketScale]);
}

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

TEST(OpSumRecords, GoldenBytes) {
  uint8_t rec[TSUM_SIZE];
  TsumRec r;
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
  static_assert(kSumEntryBytes == 28 && ATOT_SIZE == 20 && HITM_SIZE == 68 && kSortEntrySize == 68);
}

}  // namespace
