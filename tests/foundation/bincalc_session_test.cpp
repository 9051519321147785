// A whole session subtracts into signed binary fields of two and four bytes
// (tests/data/bincalc-run.txt) and stores every difference in one record,
// which the test reads back: negative results, results at the lowest
// value of each width, a packed source with decimals, a constant source,
// a two-byte source into a four-byte target, a target with decimals, and
// unsigned four-byte values above 2147483647 as target and as source.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/coding.h"
#include "support/session.h"

namespace {

class BinCalcSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "bincalc-run.txt"}), ""); }
  Session s;
};

TEST_F(BinCalcSession, DifferencesThatFitAreStoredExactly) {
  ChildResult r = s.start("subr", "bincalc_run");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> recs = xdb_records(s.dir.path(), "BINCALC", 100);
  ASSERT_EQ(recs.size(), 1u) << r.out << r.err;
  const auto* rec = reinterpret_cast<const uint8_t*>(recs[0].data());
  struct Case {
    const char* what;
    size_t off, len;
    int64_t value;  // a two-decimal field's value times 100
    bool unsig = false;
  } cases[] = {
      {"2 bytes: 5 - 7 (binary)", 4, 2, -2},
      {"2 bytes: -32767 - 1 (binary)", 6, 2, -32768},
      {"2 bytes: 100 - 250.25 (packed), rounded", 8, 2, -150},
      {"2 bytes: 0 - 3 (constant)", 10, 2, -3},
      {"2 bytes: 3 - 5 (constant)", 12, 2, -2},
      {"4 bytes: 5 - 7 (binary)", 14, 4, -2},
      {"4 bytes: -2147483647 - 1 (binary)", 18, 4, INT32_MIN},
      {"4 bytes: 100 - 250.25 (packed), rounded", 22, 4, -150},
      {"4 bytes: 0 - 3 (constant)", 26, 4, -3},
      {"4 bytes: 3 - 5 (two-byte binary)", 30, 4, -2},
      {"two decimals: 0.05 - 7 (binary)", 34, 2, -695},
      {"two decimals: 1.5 - 2.75 (packed)", 36, 2, -125},
      {"unsigned 4 bytes: 3000000000 - 1 (constant)", 52, 4, 2999999999, true},
      {"unsigned 4 bytes: 4294967295 - 2.75 (packed), rounded", 56, 4, 4294967292, true},
      {"4 bytes: -5 + 2147483650 (unsigned binary)", 60, 4, 2147483645},
  };
  for (const Case& c : cases) {
    const int64_t got = c.len == 2 ? int64_t(int16_t(get_le16(rec + c.off)))
                        : c.unsig  ? int64_t(get_le32(rec + c.off))
                                   : int64_t(int32_t(get_le32(rec + c.off)));
    EXPECT_EQ(got, c.value) << c.what;
  }
}

}  // namespace
