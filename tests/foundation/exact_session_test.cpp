// A whole session stores the results of CALC, COMPUTE and SET statements
// in one record (tests/data/exact-run.txt), which the test reads back byte
// for byte: products with zero at several scales, constants of 15 to 18
// decimals, divisions whose last digit depends on how a packed value
// becomes a double, a text holding the bytes 0x02 and 0x03 (moved as it
// is and into texts of each justification that formats it), the lowest
// value of each signed binary width, the zero date in two forms and hash
// totals whose operators are spelt as digits. A constant that the eight
// digit bytes of a packed variable cannot hold stops the compile.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/session.h"

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

class ExactSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "exact-run.txt"}), "");
  }
  Session s;
};

TEST_F(ExactSession, EveryResultIsStoredToTheLastDigit) {
  ChildResult r = s.start("subr", "exact_run");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> recs = xdb_records(s.dir.path(), "EXACT", 187);
  ASSERT_EQ(recs.size(), 1u) << r.out << r.err;
  const std::string& rec = recs[0];
  ASSERT_EQ(rec.size(), 187u) << rec;
  struct Case {
    const char* what;
    size_t off, len;
    const char* bytes;  // hex; a packed variable's 8 digit bytes, then its scale
  } cases[] = {
      {"CALC X \"A * 0\" with A 1.5", 4, 9, "000000000000000C00"},
      {"CALC Y \"X + 1\" after it", 13, 9, "000000000000001C00"},
      {"CALC X \"0.25 * A * 0\"", 22, 9, "000000000000000C00"},
      {"CALC X \"A * 0.2\"", 31, 9, "000000000000003C01"},
      {"COMPUTE 1.23456789012345 * 0.00", 40, 9, "000000000000000C00"},
      {"CALC X \"0.000000000000000001\"", 49, 9, "000000000000000C11"},
      {"CALC X \"0.00000000000000005\"", 58, 9, "000000000000005C11"},
      {"CALC X \"0.123456789012345\"", 67, 9, "123456789012345C0F"},
      {"CALC X \"3112.84 / 90.0476189803\"", 76, 9, "345688207556160C0D"},
      {"CALC X \"56724.77 / 781.0034\"", 85, 9, "726306313135129C0D"},
      {"CALC X \"1 / 3\"", 94, 9, "333333333333333C0F"},
      {"CALC X \"2 / 3\"", 103, 9, "666666666666667C0F"},
      {"CALC X \"0.5 * 0.2\"", 112, 9, "000000000000001C01"},
      {"CALC X \"0.00000000000000001 * 0\"", 121, 9, "000000000000000C00"},
      {"CNV BIN of the bytes 41 02 03 42", 130, 4, "41020342"},
      {"SET of that text to a text of its length", 134, 4, "41020342"},
      {"SET -128 into 1 signed byte", 138, 1, "80"},
      {"SET -32768 into 2 signed bytes", 139, 2, "0080"},
      {"SET -2147483648 into 4 signed bytes", 141, 4, "00000080"},
      {"SET the zero date into DATE-BG", 145, 4, "00000000"},
      {"SET the zero date into a text date of every part", 149, 16, "30303030303030303030303030303030"},
      {"COMPUTE 99999 1 1 (hash add)", 165, 3, "00000C"},
      {"COMPUTE 3 2 5 (hash subtract)", 168, 3, "00002D"},
      {"SET of that text to a text justified left", 171, 4, "41020342"},
      {"SET of that text to a justified text", 175, 4, "41020342"},
      {"SET of that text to a text justified right", 179, 4, "41020342"},
      {"SET of that text to a centred text", 183, 4, "41020342"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(rec.substr(c.off, c.len)), c.bytes) << c.what;
}

// Sixteen decimals do not fit the eight digit bytes of a packed variable:
// the CALC does not compile, the process is cancelled after its errors
// were listed, and the session ends with the cancel's status.
TEST_F(ExactSession, ConstantTheDigitBytesCannotHoldIsRefused) {
  ChildResult r = s.start("subr", "exact_refused");
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("EM BUILD ERRORS: 0XY/01 EXACT REFUSED #1: message 101060"), std::string::npos) << r.err;
}

}  // namespace
