// The editor's parser on the block's line: the T/F text, the verb matched
// exactly as the language spells it (bold mode's words first), each
// operand kind's refusal with its message and line column, the smallest
// column of a required operand not valid, and the lines that must be
// shown again from their record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "designer/se.h"
#include "editors/editors.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "designer_fixture.h"

namespace {

struct Parsed {
  int ok;
  SeParseErr err;
  bool expanded = false;
  uint8_t rec[kStmtRecSize];
};

Parsed degen(SeEditBlk* blk, const std::string& line) {
  Parsed p;
  std::memcpy(blk->line_buf, line.data(), kSeLineWidth);
  se_stmt_init(p.rec, SeStmtOwner{});
  p.ok = se_degen_stmt_ex(blk, p.rec, &p.err, false, &p.expanded);
  return p;
}

constexpr int kAny = -1;

// The editor's parser checks the names of a line against the dictionary
// of the fixture application "TAP" (tests/data/se-dict.txt).
class SeDegenDict : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"se-dict.txt"}), "");
    data = std::make_unique<FmDataDir>(s.dir.path());
    ASSERT_TRUE(data->ok());
    std::memcpy(se_dicts().ap, "TAP", 3);
    std::memcpy(se_dicts().ver, "01", 2);
  }
  void TearDown() override { se_dicts() = SeDicts{}; }
  Session s;
  std::unique_ptr<FmDataDir> data;
};

TEST_F(SeDegenDict, RefusalsAndAcceptanceTable) {
  struct Case {
    const char* what;
    std::string tf, verb;
    std::vector<std::pair<int, std::string>> ops;
    bool bold;
    int ok;  // kAny: only the opcode is checked
    uint32_t msg, column;
    int opcode;
    bool expanded;
  } cases[] = {
      {"T F X in columns 1-4", "T F X", "END     ", {}, false, 0, 300390, 1, kAny, false},
      {"TF and blanks", "TF   ", "END     ", {}, false, 1, 0, 0, STMT_END, false},
      {"commented out, anything after C", "C?!x ", "IF      ", {{0, "TAP"}, {4, "A"}, {32, "QQ"}}, false, 1, 0, 0,
       STMT_IF, false},
      {"lower-case verb is the old opcode", "", "read    ", {}, false, kAny, 0, 0, 59, false},
      {"upper-case READ is the current one", "", "READ    ", {}, false, kAny, 0, 0, STMT_READ, false},
      {"unknown verb", "", "FROB    ", {}, false, 0, 102520, 7, kStmtNoOpcode, false},
      {"verbs match exactly, case included", "", "Goto    ", {}, false, 0, 102520, 7, kStmtNoOpcode, false},
      {"required operand blank", "", "GOTO    ", {}, false, 0, 300070, 16, STMT_GOTO, false},
      {"REL is stored as RELATED and redrawn", "", "ACTION  ",
       {{0, "TAP"}, {4, "POST ORDERS"}, {37, "REL"}, {55, "Y"}, {63, "2"}}, false, 1, 0, 0, STMT_ACTION, true},
      {"blank invocation is SUBPROCESS, redrawn", "", "ACTION  ", {{0, "TAP"}, {4, "POST"}, {55, "Y"}, {63, "2"}},
       false, 1, 0, 0, STMT_ACTION, true},
      {"whole invocation word, no redraw", "", "ACTION  ",
       {{0, "TAP"}, {4, "POST"}, {37, "DETACHED"}, {55, "Y"}, {63, "2"}}, false, 1, 0, 0, STMT_ACTION, false},
      {"CACHE blank is invalid", "", "CREATE  ", {{0, "TAP"}, {4, "ORDERS"}, {21, "Y"}, {29, "0"}}, false, 0, 103232,
       53, STMT_CREATE, false},
      {"CACHE NO LOAD", "", "CREATE  ", {{0, "TAP"}, {4, "ORDERS"}, {21, "Y"}, {29, "0"}, {37, "NO LOAD"}}, false, 1,
       0, 0, STMT_CREATE, false},
      {"COPYSRC blank is invalid", "", "IF DIFF ", {{0, "TAP"}, {4, "NAME"}}, false, 0, 102360, 48, STMT_IF_DIFF, false},
      {"RI in BEG AT's IN/EX is refused", "", "BEG AT  ", {{0, "TAP"}, {4, "ORDERS"}, {13, "RI"}}, false, 0, 103170,
       29, STMT_BEG_AT, false},
      {"RS in END AT's IN/EX is refused", "", "END AT  ", {{0, "TAP"}, {4, "ORDERS"}, {13, "RS"}}, false, 0, 103170,
       29, STMT_END_AT, false},
      {"IN in BEG AT", "", "BEG AT  ", {{0, "TAP"}, {4, "ORDERS"}, {13, "IN"}}, false, kAny, 0, 0, STMT_BEG_AT,
       false},
      {"BOLD in bold mode is BRIGHT", "", "BOLD    ", {}, true, kAny, 0, 0, STMT_BRIGHT, false},
      {"NO BOLD in bold mode is DIM", "", "NO BOLD ", {}, true, kAny, 0, 0, STMT_DIM, false},
      {"BOLD outside bold mode is no verb", "", "BOLD    ", {}, false, 0, 102520, 7, kStmtNoOpcode, false},
  };
  for (const Case& c : cases) {
    SeEditBlk blk;
    blk.bold_mode = c.bold;
    blk.ap_warn_shown = blk.fi_warn_shown = true;
    const Parsed p = degen(&blk, line_of(c.tf, c.verb, c.ops));
    EXPECT_FALSE(blk.ap_warn_shown || blk.fi_warn_shown) << c.what;
    EXPECT_EQ(blk.line_buf[5], '\0') << c.what;
    if (c.opcode != kAny) {
      EXPECT_EQ(get_le16(p.rec + kStmtOpcode), c.opcode) << c.what;
    }
    if (c.ok == kAny) continue;
    EXPECT_EQ(p.ok, c.ok) << c.what << " " << p.err.msg << " " << p.err.column;
    EXPECT_EQ(p.err.severity, c.ok ? 0u : 2u) << c.what;
    EXPECT_EQ(p.err.msg, c.msg) << c.what;
    EXPECT_EQ(p.err.column, c.column) << c.what;
    EXPECT_EQ(p.expanded, c.expanded) << c.what;
  }
}

// The T/F text is stored as typed (a commented-out one too), with byte 83
// and bytes 86-87 blank.
TEST(SeDegen, TfTextStoredAsTyped) {
  for (const char* tf : {"TF-  ", "C?!x ", "*    ", "     "}) {
    SeEditBlk blk;
    const Parsed p = degen(&blk, line_of(tf, "END     ", {}));
    EXPECT_EQ(p.ok, 1) << tf;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.rec + kStmtTf), 5), tf);
    EXPECT_EQ(p.rec[83], ' ');
    EXPECT_EQ(p.rec[86], ' ');
    EXPECT_EQ(p.rec[87], ' ');
  }
}

// An occurrence "000" is stored as none and shown blank.
TEST_F(SeDegenDict, OccurrenceZeroIsNoneAndShownBlank) {
  SeEditBlk blk;
  Parsed p = degen(&blk, line_of("", "SET     ", {{0, "TAP"}, {4, "AMOUNT"}, {27, "000"}, {38, "1"}}));
  ASSERT_EQ(p.ok, 1) << p.err.msg << " " << p.err.column;
  EXPECT_EQ(get_le16(p.rec + kStmtOperands + 2), 2);  // kind none
  char shown[kSeLineWidth];
  SeGenItems items;
  se_gen_line(shown, sizeof shown, p.rec, SeGenOpts{}, &items);
  EXPECT_EQ(std::string(shown + 15 + 27, 3), "   ");
  EXPECT_EQ(std::string(shown + 15, 3), "TAP");
}

// What the parse learnt beside the record: the field area, the old
// validator's P/M flag and the smallest column of a required operand not
// valid, which need not be the column of the first fault in row order.
TEST(SeDegen, ParseInfoTable) {
  struct Case {
    const char* what;
    std::string verb;
    std::vector<std::pair<int, std::string>> ops;
    bool field_area, pm;
    uint32_t required_col, err_col;
  } cases[] = {
      {"STORE to FIELD", "STORE", {{0, "0XY"}, {4, "A"}, {31, "FIELD"}}, true, false, 0, 0},
      {"STORE to RECORD", "STORE", {{0, "0XY"}, {4, "A"}, {31, "RECORD"}}, false, false, 0, 0},
      {"COMPUTE P", "COMPUTE", {{0, "0XY"}, {4, "T"}, {31, "P"}, {34, "0XY"}, {38, "B"}}, false, true, 0, 0},
      {"COMPUTE +", "COMPUTE", {{0, "0XY"}, {4, "T"}, {31, "+"}, {34, "0XY"}, {38, "B"}}, false, false, 0, 0},
      // Row order meets the second field (column 54) before the operator
      // (column 47).
      {"first fault is not the smallest", "COMPUTE", {{0, "0XY"}, {4, "T"}}, false, false, 47, 54},
  };
  for (const Case& c : cases) {
    std::string line = line_of("", c.verb, c.ops);
    uint8_t rec[kStmtRecSize];
    se_stmt_init(rec, SeStmtOwner{});
    SeParseErr err;
    SeParseInfo info;
    se_parse_line_ex(line.data(), line.size(), rec, &err, &info);
    EXPECT_EQ(err.column, c.err_col) << c.what << " " << err.msg;
    EXPECT_EQ(info.field_area, c.field_area) << c.what;
    EXPECT_EQ(info.pm, c.pm) << c.what;
    EXPECT_EQ(info.required_col, c.required_col) << c.what;
    size_t n = 0;
    xme_stmt_desc(get_le16(rec + kStmtOpcode), &n);
    EXPECT_EQ(info.states.size(), n) << c.what;
  }
}

}  // namespace

// Every opcode 0 to 123, its operands filled with a text of their kind and
// then all blank but the yes/no ones: the record parsed from the line, rendered by the
// editor's renderer and parsed again is byte for byte the same (hidden
// occurrences, "---", defaults and blank operands included).
TEST(SeDegen, EveryOpcodeRoundTripsThroughTheRenderer) {
  for (int opcode = 0; opcode < kStmtNoOpcode; ++opcode) {
    for (bool filled : {true, false}) {
      size_t n = 0;
      const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
      std::string line(kSeLineWidth, ' ');
      line.replace(6, kSeVerbLen, opcode_tbl[opcode], kSeVerbLen);
      int aps = 0;  // the second application of a row is typed "---"
      for (size_t k = 0; k < n; ++k) {
        const SeOperandDesc& d = row[k];
        if (d.col == kSeHidden || d.kind == XME_FILLER) continue;
        // A blank yes/no is stored blank and shown "N", which stores '0':
        // the blank line types the "N" it will show.
        if (!filled && d.kind != XME_YN) continue;
        std::string t = filled ? operand_sample(d.kind, {"0XY", "AMOUNT", "TEMP00001"}).substr(0, d.width) : "N";
        if (d.kind == XME_AP && ++aps == 2) t = "---";
        line.replace(size_t(15 + d.col), t.size(), t);
      }
      uint8_t first[kStmtRecSize], again[kStmtRecSize];
      se_stmt_init(first, SeStmtOwner{});
      se_stmt_init(again, SeStmtOwner{});
      SeParseErr err;
      se_parse_line(line.data(), line.size(), first, &err);
      ASSERT_EQ(get_le16(first + kStmtOpcode), opcode) << line;
      uint8_t shown_rec[kStmtRecSize];
      std::memcpy(shown_rec, first, sizeof shown_rec);
      char shown[kSeLineWidth];
      SeGenItems items;
      se_gen_line(shown, sizeof shown, shown_rec, SeGenOpts{}, &items);
      se_parse_line(shown, sizeof shown, again, &err);
      EXPECT_EQ(std::memcmp(first, again, kStmtRecSize), 0)
          << "opcode " << opcode << (filled ? " filled" : " blank") << "\n typed: " << line
          << "\n shown: " << std::string(shown, sizeof shown);
    }
  }
}

// The validator's reports: a column given, or the column of the operand
// at an offset of the opcode's row (kept when no operand starts there),
// nothing for message 0 or without a block; the severity comes back.
TEST(SeDegen, ReportTable) {
  struct Case {
    const char* what;
    uint32_t msg, severity;
    int offset;  // -1: report_msg with column 33
    int opcode;
    SeParseErr want;
  } cases[] = {
      {"a column given", 103050, 2, -1, 0, {2, 103050, 33}},
      {"SET's second field", 102500, 1, 37, STMT_SET, {1, 102500, 38}},
      {"SET's first occurrence", 103150, 2, 0, STMT_SET, {2, 103150, 27}},
      {"no operand at the offset", 103150, 2, 5, STMT_SET, {2, 103150, 9}},
      {"message 0 reports nothing", 0, 2, 0, STMT_SET, {0, 0, 9}},
  };
  for (const Case& c : cases) {
    SeParseErr err{0, 0, 9};
    const uint32_t sev = c.offset < 0 ? report_msg(&err, c.msg, c.severity, 33)
                                      : report_err(&err, c.msg, c.severity, uint16_t(c.offset), c.opcode);
    EXPECT_EQ(sev, c.severity) << c.what;
    EXPECT_EQ(err.severity, c.want.severity) << c.what;
    EXPECT_EQ(err.msg, c.want.msg) << c.what;
    EXPECT_EQ(err.column, c.want.column) << c.what;
  }
  EXPECT_EQ(report_msg(nullptr, 1, 2, 3), 2u);
  EXPECT_EQ(report_err(nullptr, 1, 1, 0, STMT_SET), 1u);
}
