// CNV BIN through the statement compile driver: the constant's parsing,
// the operand types each direction accepts, and the instruction a clean
// compile leaves with its constant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/sccnv.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "formats/formats.h"
#include "sc_resolver.h"

namespace {

// One row of the parsing table. A msg of 0 stands for a successful parse, and only then is value
// compared.
struct CnstCase {
  const char* text;
  uint32_t msg;
  uint32_t value;
};

// The rows sit on both sides of the limits: 4294967295 passes and 4294967296 gives 200120, while a
// negative number passes down to -2147483647 and -2147483648 gives 102320. A sign may lead or
// trail, but two signs are refused.
TEST(ScCnvConstant, ParsingTable) {
  const CnstCase cases[] = {
      {" -12 ", 0, uint32_t(-12)},
      {"12-", 0, uint32_t(-12)},
      {"+7", 0, 7},
      {"4294967295", 0, 4294967295u},
      {"4294967296", 200120, 0},
      {"99999999999", 200120, 0},
      {"1 2", 102320, 0},
      {"", 102320, 0},
      {"-", 102320, 0},
      {"+-1", 102320, 0},
      {"-1-", 102320, 0},
      {"12a", 102320, 0},
      {"-2147483647", 0, uint32_t(-2147483647)},
      {"-2147483648", 102320, 0},
  };
  for (const CnstCase& c : cases) {
    // Pads the text with blanks to 22 characters, the width opnd() gives an operand's name, so "
    // -12 " gets 17 more. A row's text must not exceed 22 characters, or the unsigned subtraction
    // wraps.
    std::string t = c.text + std::string(22 - std::strlen(c.text), ' ');
    uint32_t v = 0;
    EXPECT_EQ(sc_cnv_cnst(reinterpret_cast<const uint8_t*>(t.data()), t.size(), &v), c.msg) << c.text;
    if (c.msg == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

class ScCnv : public ScDictSession {
 protected:
  void SetUp() override {
    ScDictSession::SetUp();
    uint32_t dln = 1;
    plain("CODE", kElemAlpha, 4, dln++);
    plain("CODE1", kElemAlpha, 1, dln++);
    plain("LONG", kElemAlpha, 6, dln++);
    plain("COUNT", kElemBinary, 4, dln++);
  }
  // Puts an element straight into the session's dictionary. The key is the application followed by
  // the padded name, the same two values opnd() writes into an operand, so both must be padded
  // alike.
  void plain(const std::string& name, uint8_t type, uint16_t len, uint32_t dln) {
    Celem c(kCelemSize, 0);
    if (type == kElemBinary) INIT_NUM_DELEM(c.data(), len, 9);
    else INIT_ALP_DELEM(c.data(), len);
    std::memcpy(c.data() + delem_off::name, pad22(name).data(), 22);
    put_le32(c.data() + CELEM_DLN, dln);
    c[CELEM_KIND] = 2;
    std::memcpy(c.data() + CELEM_AP, "TST", 3);
    dictionary_()["TST" + pad22(name)] = c;
  }
  // A field, or a constant when the name starts with '=' (its text after).
  static void opnd(uint8_t* rec, size_t at, const std::string& name) {
    uint8_t* o = rec + at;
    put_le16(o + OPND_OCC_KIND, kOccNone);
    // Blanks in the application mark a constant. Only the '=' is dropped, so "= -12 " keeps its
    // leading blank for the parser to deal with.
    if (name[0] == '=') {
      std::memset(o + OPND_AP, ' ', 3);
      std::memcpy(o + OPND_NAME, pad22(name.substr(1)).data(), 22);
    } else {
      std::memcpy(o + OPND_AP, "TST", 3);
      std::memcpy(o + OPND_NAME, pad22(name).data(), 22);
    }
  }
  // Builds one statement record with two operands, adds it and returns the messages its compile
  // reports.
  std::vector<uint32_t> run(const std::string& first, const std::string& second) {
    uint8_t rec[kStmtRecSize];
    place(rec, 1, 10);
    std::memcpy(rec + kStmtTf, "     ", 5);
    put_le16(rec + kStmtOpcode, 16);
    std::memset(rec + kStmtOperands, ' ', 64);
    // Clears the two operands of 30 bytes each and leaves the last 4 of the 64 bytes blank. This
    // has to come before the opnd() calls, which fill in only some of an operand's bytes.
    std::memset(rec + kStmtOperands, 0, 60);
    opnd(rec, kStmtOperands, first);
    opnd(rec, kStmtOperands + 30, second);
    add_rec(rec);
    return compile_msgs(10);
  }
};

// Rows that expect a message leave inst at 0, which skips the search for an instruction.
struct BinCase {
  const char* what;
  const char* first;
  const char* second;
  std::vector<uint32_t> msgs;
  uint16_t inst = 0;  // the instruction a clean compile leaves
};

TEST_F(ScCnv, ErrorTable) {
  const BinCase cases[] = {
      {"a code into a number", "COUNT", "CODE", {}, INST_CNV_BIN_N_A},
      {"a number into a code", "CODE", "COUNT", {}, INST_CNV_BIN_A_N},
      {"a text of 6 characters", "COUNT", "LONG", {102250}},
      {"a number into a number", "COUNT", "COUNT", {102660}},
      {"a text into a text", "CODE", "LONG", {102660}},
      {"a constant code into a number", "COUNT", "=AB", {}, INST_CNV_BIN_N_A},
      {"a constant number", "CODE", "= -12 ", {}, INST_CNV_BIN_A_N},
      {"a constant with a blank inside", "CODE", "=1 2", {102320}},
      {"the largest constant", "CODE", "=4294967295", {}, INST_CNV_BIN_A_N},
      {"a constant too large", "CODE", "=4294967296", {200120}},
      {"a constant destination", "=12", "COUNT", {102360}},
  };
  for (const BinCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a fresh session, so the statement added by the row before is not
    // compiled again.
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.first, c.second), c.msgs);
    if (c.inst != 0) {
      EXPECT_NE(code(1, 0, 2016).find(op(c.inst)), std::string::npos);
    }
  }
}

// The constant's value and flag in the instruction.
TEST_F(ScCnv, AConstantNumberIsStoredInTheInstruction) {
  // The destination is one character wide, yet the instruction keeps all 32 bits of the constant:
  // -12 is stored as 4294967284, with the code length of 1 beside it.
  ASSERT_EQ(run("CODE1", "= -12 "), std::vector<uint32_t>{});
  std::string all = code(1, 0, 2016);
  size_t at = all.find(op(INST_CNV_BIN_A_N));
  ASSERT_NE(at, std::string::npos);
  // Points into the string all, which must stay alive and unchanged while the fields are read.
  const uint8_t* i = reinterpret_cast<const uint8_t*>(all.data()) + at;
  EXPECT_EQ(i[CNV_BIN_AN_OFF_CNST], 1);
  EXPECT_EQ(get_le32(i + CNV_BIN_AN_OFF_VALUE), uint32_t(-12));
  EXPECT_EQ(i[CNV_BIN_AN_OFF_CODE_LEN], 1);
}

}  // namespace
