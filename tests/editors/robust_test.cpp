// The statement parser on lines of any characters: it answers 0 or 1,
// refuses with a column on the line, and writes only the T/F text, the
// opcode and the operand area of the record.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "formats/design.h"

namespace {

TEST(RobustStmtParse, AnyLineTouchesOnlyItsPartOfTheRecord) {
  std::mt19937 rng(20261213);
  const std::string alphabet = " TFC*-0123456789AEIKLNORSTXY:.-_\"abc\x01\xff";
  // Verbs spelt right half of the time, so that operands get parsed.
  const char* const verbs[] = {"IF      ", "SET     ", "BEG LOOP", "CALL    ", "STORE   ", "CNV TEXT",
                               "READ    ", "SET TEMP", "CREATE  ", "IF DIFF ", "GOTO    ", "PASS    "};
  for (int i = 0; i < 5000; ++i) {
    std::string line(kSeLineWidth, ' ');
    for (char& ch : line) ch = alphabet[rng() % alphabet.size()];
    if (rng() % 2 == 0) line.replace(6, 8, verbs[rng() % (sizeof verbs / sizeof verbs[0])]);
    uint8_t rec[kStmtRecSize + 8];
    std::memset(rec, 0xA5, sizeof rec);
    SeStmtOwner owner;
    owner.name = "P";
    owner.seq = 7;
    se_stmt_init(rec, owner);
    uint8_t before[kStmtRecSize + 8];
    std::memcpy(before, rec, sizeof rec);
    SeParseErr err;
    size_t len = rng() % (kSeLineWidth + 1);
    int ok = se_parse_line(line.data(), len, rec, &err);
    ASSERT_TRUE(ok == 0 || ok == 1) << line;
    if (ok == 0) {
      EXPECT_EQ(err.severity, 2u) << line;
      EXPECT_GE(err.column, 1u) << line;
      EXPECT_LE(err.column, kSeLineWidth) << line;
    }
    EXPECT_EQ(std::memcmp(rec, before, kStmtTf), 0) << line;
    EXPECT_EQ(std::memcmp(rec + kStmtRecSize, before + kStmtRecSize, 8), 0) << line;
  }
}

}  // namespace
