// The statement vocabulary and the parser of one statement line.
#include "formats/design.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editors/editors.h"
#include "foundation/coding.h"

namespace {

int opcode_of(const char* verb) { return sc_verb_opcode(verb, std::strlen(verb)); }

TEST(StmtVerbs, TablePlacesAndLookUp) {
  EXPECT_STREQ(verb_spell_tbl[0], "*       ");
  EXPECT_STREQ(verb_spell_tbl[109], "SAVEPNT ");
  EXPECT_STREQ(verb_spell_tbl[123], "READPREV");
  EXPECT_STREQ(verb_spell_tbl[59], "read    ");
  EXPECT_EQ(opcode_of("*"), 0);
  EXPECT_EQ(opcode_of("SAVEPNT"), 109);
  EXPECT_EQ(opcode_of("SAVE PNT"), -1);
  EXPECT_EQ(opcode_of("READPREV"), 123);
  // The older forms only as they are spelt, in lower case.
  EXPECT_EQ(opcode_of("read"), 59);
  EXPECT_EQ(opcode_of("READ"), 110);
  EXPECT_EQ(opcode_of("Read"), -1);
  EXPECT_EQ(opcode_of("beg read"), 8);
  EXPECT_EQ(opcode_of("BEG READ"), 112);
  EXPECT_EQ(opcode_of("END LOOP"), 31);
  EXPECT_EQ(opcode_of("READPREVX"), -1);
  EXPECT_EQ(opcode_of(""), -1);
}

// Every opcode has a row, and its operands stay inside the operand area
// and the operand text.
TEST(StmtVerbs, EveryRowFitsTheOperandArea) {
  for (int op = 0; op < kScVerbCount; ++op) {
    size_t n;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    ASSERT_NE(row, nullptr) << op;
    for (size_t k = 0; k < n; ++k) {
      EXPECT_LE(row[k].off + row[k].len, kStmtOperandLen) << op << " " << k;
      if (row[k].col != kSeHidden) {
        EXPECT_LE(row[k].col + row[k].width, kStmtOperandLen) << op << " " << k;
      }
    }
  }
  // Neither the stored bytes nor the shown columns of two operands overlap
  // (a filler may begin inside the 23 bytes of a field before it, as in
  // PUTATTR and MOVEATTR).
  for (int op = 0; op < kScVerbCount; ++op) {
    size_t n;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b) {
        const SeOperandDesc& x = row[a];
        const SeOperandDesc& y = row[b];
        if (x.kind != XME_FILLER && y.kind != XME_FILLER) {
          EXPECT_TRUE(x.off + x.len <= y.off || y.off + y.len <= x.off) << op << " " << a << " " << b;
        }
        if (x.col == kSeHidden || y.col == kSeHidden) continue;
        EXPECT_TRUE(x.col + x.width <= y.col || y.col + y.width <= x.col) << op << " " << a << " " << b;
      }
  }
  size_t n;
  EXPECT_EQ(xme_stmt_desc(124, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(StmtOccurrence, Forms) {
  struct Case {
    const char* text;
    uint16_t kind;
    int state;
    int16_t value;
    uint16_t occ_kind;
    const char* name;
  } cases[] = {
      {"  1", XME_OCC, 1, 1, 0, nullptr},  {"-5 ", XME_OCC, 1, -5, 0, nullptr},
      {"A  ", XME_OCC, 1, 0, 1, "A "},     {"AI ", XME_OCC, 1, 0, 1, "AI"},
      {"1A ", XME_OCC, 0, 0, 0, nullptr},  {"--1", XME_OCC, 0, 0, 0, nullptr},
      {"AB ", XME_OCC, 0, 0, 0, nullptr},  {"-A ", XME_OCC, 0, 0, 0, nullptr},
      {"   ", XME_OCC, 2, 0, 2, nullptr},  {"-5 ", XME_POS, 0, 0, 0, nullptr},
      {"12 ", XME_POS, 1, 12, 0, nullptr}, {"1  ", XME_LOOPVAR, 0, 0, 0, nullptr},
      {"B  ", XME_LOOPVAR, 1, 0, 1, "B "}, {"-9 ", XME_LOOPVAL, 1, -9, 0, nullptr},
      {"a  ", XME_OCC, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {' ', ' ', ' ', ' '};
    ASSERT_EQ(se_get_occ(c.text, 3, c.kind, out), c.state) << c.text;
    if (c.state == 0) continue;
    EXPECT_EQ(get_le16(out + 2), c.occ_kind) << c.text;
    if (c.name != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), c.name) << c.text;
    } else {
      EXPECT_EQ(get_le16s(out), c.value) << c.text;
    }
  }
}

std::string line_of(const std::string& tf, const std::string& verb, const std::vector<std::string>& ops) {
  std::string line;
  SeParseErr err;
  EXPECT_EQ(se_layout_line(tf, verb, ops, &line, &err), 1) << verb;
  return line;
}

// An IF with a field and a constant: the record's T/F text, opcode, the
// two 30-byte operands and the relation at 148.
TEST(StmtParse, IfWithFieldAndConstant) {
  std::string line = line_of("T", "IF", {"0XY", "ORD-NO", "002", "EQ", "", "17"});
  EXPECT_EQ(line.substr(0, 22), "T     IF       0XY ORD");
  uint8_t rec[kStmtRecSize];
  se_stmt_init(rec, SeStmtOwner{});
  SeParseErr err;
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  std::vector<uint8_t> want(64, ' ');
  put_le16(want.data() + 0, 2);
  put_le16(want.data() + 2, 0);
  std::memcpy(want.data() + 4, "0XYORD-NO", 9);
  put_le16(want.data() + 30, 0);
  put_le16(want.data() + 32, 2);  // no occurrence given
  std::memcpy(want.data() + 37, "17", 2);
  want[60] = 1;  // EQ
  EXPECT_EQ(std::vector<uint8_t>(rec + kStmtOperands, rec + kStmtRecSize), want);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + kStmtTf), 6), "T     ");
  EXPECT_EQ(get_le16(rec + kStmtOpcode), 38);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 86), 2), "  ");
}

// A record made for a line (kivo-mkdata's writer, which stamps nothing):
// the owner and place, no added and no changed stamp, blank user ids.
TEST(StmtParse, InitialRecordCarriesNoAuditStamps) {
  uint8_t rec[kStmtRecSize];
  SeStmtOwner o;
  o.type = 6;
  o.name = "SUB";
  o.ep = 1;
  o.seq = 300;
  se_stmt_init(rec, o);
  std::vector<uint8_t> want(kStmtRecSize, 0);
  want[0] = 6;
  std::memcpy(want.data() + 1, "SUB                           ", 30);
  want[38] = want[39] = ' ';
  want[44] = 1;
  want[45] = want[46] = want[47] = ' ';
  put_le32(want.data() + 48, 300);
  put_le32(want.data() + 56, 0xFFFFFFFFu);
  put_le32(want.data() + 64, 0xFFFFFFFFu);
  std::memset(want.data() + 72, ' ', 6);
  std::memset(want.data() + 78, ' ', 6);
  put_le16(want.data() + 84, 124);
  std::memset(want.data() + 86, ' ', 2 + 64);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + kStmtRecSize), want);
}

// Lines refused, each with its message and column; the record then holds
// what was parsed and is not stored by the caller.
TEST(StmtParse, RefusedLines) {
  struct Case {
    std::string tf, verb;
    std::vector<std::string> ops;
    uint32_t msg, column;
  } cases[] = {
      {"TFX", "END", {}, 300390, 1},
      {"", "IF", {"0XY", "A", "001", "QQ", "", "1"}, 103110, 47},
      {"", "IF", {"0XY", "", "001", "EQ", "", "1"}, 300070, 20},
      {"", "IF", {"", "", "", "EQ", "", "1"}, 300070, 16},
      {"", "SET", {"0XY", "A", "1A"}, 103150, 43},
      {"", "GOTO", {}, 300070, 16},
      {"", "CALL", {"0XY", "SUB", "", "Q", "N", "0"}, 102310, 57},
      {"", "BEG LOOP", {"1", "1", "10", "1"}, 102480, 16},
      {"", "STORE", {"0XY", "A", "", "NOWHERE"}, 103210, 47},
      {"", "SET", {"0XY", "A", "", "0XY", "", ""}, 103050, 54},
  };
  for (const Case& c : cases) {
    std::string line = line_of(c.tf, c.verb, c.ops);
    uint8_t rec[kStmtRecSize];
    se_stmt_init(rec, SeStmtOwner{});
    SeParseErr err;
    EXPECT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 0) << c.verb;
    EXPECT_EQ(err.severity, 2u) << c.verb;
    EXPECT_EQ(err.msg, c.msg) << c.verb;
    EXPECT_EQ(err.column, c.column) << c.verb;
  }
  // A verb the table does not hold.
  std::string line(80, ' ');
  line.replace(6, 4, "FROB");
  uint8_t rec[kStmtRecSize];
  SeParseErr err;
  EXPECT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 0);
  EXPECT_EQ(err.msg, 102520u);
  EXPECT_EQ(err.column, 7u);
  EXPECT_EQ(get_le16(rec + kStmtOpcode), kStmtNoOpcode);
}

// A commented-out statement keeps its T/F text as typed and is accepted
// whatever its operands.
TEST(StmtParse, CommentedOutIsAccepted) {
  std::string line = line_of("C T", "IF", {"0XY", "A", "001", "QQ"});
  uint8_t rec[kStmtRecSize];
  SeParseErr err;
  EXPECT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + kStmtTf), 5), "C T  ");
}

// The layout refuses an unknown verb, a text wider than its operand and
// more operands than the row shows.
TEST(StmtLayout, Refusals) {
  std::string line;
  SeParseErr err;
  EXPECT_EQ(se_layout_line("", "FROB", {}, &line, &err), 0);
  EXPECT_EQ(err.column, 7u);
  EXPECT_EQ(se_layout_line("", "SET", {"0XY", std::string(23, 'X')}, &line, &err), 0);
  EXPECT_EQ(err.column, 20u);
  EXPECT_EQ(se_layout_line("", "END", {"X"}, &line, &err), 0);
  EXPECT_EQ(err.column, 0u);
  EXPECT_EQ(se_layout_line("TFTFTF", "END", {}, &line, &err), 0);
  EXPECT_EQ(err.column, 1u);
}

// A field name of 22 characters in PUTATTR stays whole although the
// filler of the row begins at its 22nd byte.
TEST(StmtParse, PutattrKeepsTheWholeFieldName) {
  std::string name(22, 'N');
  name.back() = 'Z';
  std::string line = line_of("", "PUTATTR", {"0XY", "ORDERS", "COLOR", "0XY", name});
  uint8_t rec[kStmtRecSize];
  SeParseErr err;
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + kStmtOperands + 35), 23), name + " ");
}

// Operand kinds that store codes: the invocation type by prefix, FAIL,
// HOLD, the area of STORE, the arithmetic operator of COMPUTE, and "---"
// for the runtime application.
TEST(StmtParse, CodedOperands) {
  uint8_t rec[kStmtRecSize];
  SeParseErr err;
  std::string line = line_of("", "ACTION", {"---", "POST ORDERS", "REL", "Y", "2"});
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  const uint8_t* op = rec + kStmtOperands;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(op), 3), "0LA");
  EXPECT_EQ(op[33], 1);  // RELATED
  EXPECT_EQ(op[34], '1');
  EXPECT_EQ(op[35], 2);

  line = line_of("", "STORE", {"0XY", "ORDERS", "", "DEFAULT RECORD"});
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  EXPECT_EQ(op[30], 6);

  line = line_of("", "COMPUTE", {"0XY", "TOTAL", "", "+", "0XY", "AMOUNT", "3"});
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  EXPECT_EQ(op[60], '+');
  EXPECT_EQ(get_le16(op + 30), 3);
  EXPECT_EQ(get_le16(op + 32), 0);
  // Every operator COMPUTE knows, the hash add and subtract spelt as
  // letters or as digits; others are refused.
  for (const char* oper : {"+", "-", "*", "/", "P", "M", "1", "2", "3", "X"}) {
    line = line_of("", "COMPUTE", {"0XY", "TOTAL", "", oper, "0XY", "AMOUNT", "3"});
    bool known = std::string("3X").find(oper) == std::string::npos;
    EXPECT_EQ(se_parse_line(line.data(), line.size(), rec, &err), known ? 1 : 0) << oper;
    if (known) {
      EXPECT_EQ(op[60], oper[0]) << oper;
    }
  }

  // BEG LOOP keeps a 0; elsewhere an occurrence 0 is none.
  line = line_of("", "BEG LOOP", {"A", "0", "10", "1"});
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(op), 2), "A ");
  EXPECT_EQ(get_le16(op + 2), 1);
  EXPECT_EQ(get_le16(op + 4), 0);
  EXPECT_EQ(get_le16(op + 6), 0);
  line = line_of("", "SET", {"0XY", "A", "000", "", "1"});
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
  EXPECT_EQ(get_le16(op + 2), 2);
}

// The display line of a stored statement reads back into the same
// record: each operand in its column in its display form, occurrences as
// numbers or loop-index names, coded operands as their words.
TEST(StmtDisplayLine, ParsesBackToTheSameRecord) {
  struct Case {
    const char* tf;
    const char* verb;
    std::vector<std::string> ops;
  } cases[] = {
      {"T", "IF", {"0XY", "ORD-NO", "2", "EQ", "", "17"}},
      {"TF", "COMPUTE", {"0XY", "TOTAL", "", "+", "0XY", "AMOUNT", "3"}},
      {"", "ACTION", {"---", "POST ORDERS", "REL", "Y", "2"}},
      {"", "STORE", {"0XY", "ORDERS", "", "DEFAULT RECORD"}},
      {"", "BEG LOOP", {"A", "0", "10", "1"}},
      {"-", "SET", {"0XY", "QTY", "AI", "", "-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    std::string line = line_of(c.tf, c.verb, c.ops);
    uint8_t rec[kStmtRecSize], again[kStmtRecSize];
    se_stmt_init(rec, SeStmtOwner{});
    se_stmt_init(again, SeStmtOwner{});
    SeParseErr err;
    ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
    char shown[kSeLineWidth];
    ASSERT_EQ(se_gen_stmt(shown, sizeof shown, rec), 1);
    ASSERT_EQ(se_parse_line(shown, sizeof shown, again, &err), 1) << std::string(shown, sizeof shown);
    EXPECT_EQ(std::vector<uint8_t>(again, again + kStmtRecSize), std::vector<uint8_t>(rec, rec + kStmtRecSize))
        << std::string(shown, sizeof shown);
  }
  std::string line = line_of("T", "IF", {"0XY", "ORD-NO", "12", "GE", "0XY", "LIMIT", "3"});
  uint8_t rec[kStmtRecSize];
  SeParseErr err;
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1);
  char shown[kSeLineWidth];
  se_gen_stmt(shown, sizeof shown, rec);
  EXPECT_EQ(std::string(shown, 15), "T     IF       ");
  std::string ops(shown + 15, 64);
  EXPECT_EQ(ops.substr(0, 10), "0XY ORD-NO");
  EXPECT_EQ(ops.substr(27, 3), "012");  // occurrences show three digits
  EXPECT_EQ(ops.substr(31, 2), "GE");
  EXPECT_EQ(ops.substr(34, 9), "0XY LIMIT");
  EXPECT_EQ(ops.substr(61, 3), "003");
}

}  // namespace
