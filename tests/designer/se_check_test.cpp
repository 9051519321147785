// The statement checks and conversions that read the dictionary, on the
// fixture application "TAP" (tests/data/se-dict.txt) beside the "0LA" of
// the installation, in this process's file manager: the look-ups, the
// validator's findings with their severity, message and column, the
// rewrite of an application to "0LA", the token conversion both ways, the
// conversion handles, and the text conversion of every opcode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "designer/se.h"
#include "editors/editors.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "designer_fixture.h"

namespace {

// Takes exactly n bytes, so trailing blanks count in the comparisons below and no terminator is
// needed in the record.
std::string str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// An IF record on TAP's field with a constant (no second application).
std::vector<uint8_t> if_const(const char* field, const char* constant, const char* ap = "TAP") {
  // Offsets inside a stored record differ from the columns of a typed line. The application typed
  // at operand column 0 is stored at offset 4, the field of column 4 at offset 7 and the constant
  // of column 38 at offset 37.
  std::vector<uint8_t> rec(kStmtRecSize);
  se_stmt_init(rec.data(), SeStmtOwner{});
  put_le16(rec.data() + kStmtOpcode, STMT_IF);
  uint8_t* ops = rec.data() + kStmtOperands;
  // The texts go in without a terminator, and the bytes behind them keep what se_stmt_init put
  // there. An empty constant therefore copies nothing and leaves the operand as initialised.
  std::memcpy(ops + 4, ap, 3);
  std::memcpy(ops + 7, field, std::strlen(field));
  std::memcpy(ops + 37, constant, std::strlen(constant));
  ops[60] = 1;
  return rec;
}

// Every test gets its own session with the TAP dictionary loaded, a file manager directory over
// that session's files, and TAP version 01 set as the edited application in se_dicts(). The checks
// read that shared state rather than taking the application as a parameter, so a test that needs
// another one has to change se_dicts() before it calls them.
class SeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // load answers with an error text, and an empty one means success. The dictionary has to be in
    // the session's directory before FmDataDir is built on that path. A failed ASSERT here makes
    // gtest skip the test body but still run TearDown.
    ASSERT_EQ(s.load({"se-dict.txt"}), "");
    data = std::make_unique<FmDataDir>(s.dir.path());
    ASSERT_TRUE(data->ok());
    // Fixed-width fields: three and two characters are copied, without a terminator.
    std::memcpy(se_dicts().ap, "TAP", 3);
    std::memcpy(se_dicts().ver, "01", 2);
  }
  // se_dicts() hands out one object that outlives the fixture. Assigning a fresh one keeps the
  // application, the version and the file pointers of one test out of the next; the handle test,
  // for example, begins by expecting lang_dtoken to be null.
  void TearDown() override { se_dicts() = SeDicts{}; }

  // What one validation left behind: the return value (0 for a refusal, 1 for acceptance with or
  // without a warning), the finding, whether the line has to be shown again, and the record built
  // from the line.
  struct Checked {
    int ok;
    SeParseErr err;
    bool expanded;
    uint8_t rec[kStmtRecSize];
  };
  // Runs one typed line through the validator as if it stood in a process of the given type. Pass
  // `use` to read the block's warning flags afterwards; without it a local block is used and its
  // flags are lost on return.
  Checked check(const std::string& line, bool lenient = false, uint8_t owner_type = PT_SUBR, uint8_t ep = 1,
                SeEditBlk* use = nullptr) {
    Checked c;
    SeEditBlk own;
    SeEditBlk& blk = use != nullptr ? *use : own;
    // The copy takes kSeLineWidth bytes whatever the string's size, so the line must be padded to
    // at least that width.
    std::memcpy(blk.line_buf, line.data(), kSeLineWidth);
    SeStmtOwner o;
    o.type = owner_type;
    o.name = "TOK ENTRY";
    o.ep = ep;
    // The record is initialised with its owner before the check, because some verdicts depend on
    // the owner: IF DIFF ORIGINAL is accepted for a PT_INPUT owner and refused for a PT_MENU one.
    se_stmt_init(c.rec, o);
    c.ok = se_degen_stmt_ex(&blk, c.rec, &c.err, lenient, &c.expanded);
    return c;
  }

  Session s;
  // Declared after the session so that it is destroyed first, while the session that supplied its
  // directory still exists.
  std::unique_ptr<FmDataDir> data;
};

// The se_get_ functions answer 1 or 0 and accept a null buffer when only the existence matters.
// The _status variants also separate a missing record (0) from a file that cannot be opened (-1).
TEST_F(SeCheck, LookUpsAnswerFoundOrNotAndNeverRaise) {
  uint8_t rec[kDelemSize];
  EXPECT_EQ(se_get_delem("TAP", "COLOUR", rec), 1);
  EXPECT_EQ(rec[delem_off::type], 5);
  EXPECT_EQ(se_get_delem("TAP", "NOWHERE", nullptr), 0);
  // Dashes stand for "0LA" in a look-up, as they do on the screen.
  EXPECT_EQ(se_get_delem("---", "USER ID", nullptr), 1);
  EXPECT_EQ(is_pdf("0LA", "USER ID"), 1);
  EXPECT_EQ(is_pdf("TAP", "COLOUR"), 0);
  EXPECT_EQ(se_get_dfi("TAP", "ORDERS", nullptr), 1);
  EXPECT_EQ(se_get_dfi("TAP", "NOFILE", nullptr), 0);
  EXPECT_EQ(se_get_dproc("TAP", PT_SUBR, "TOK SUB", nullptr), 1);
  // The process type is part of the look-up: TOK SUB exists as a SUBR, so the same name asked for
  // as an INPUT process is not found.
  EXPECT_EQ(se_get_dproc("TAP", PT_INPUT, "TOK SUB", nullptr), 0);
  uint8_t tok[60];
  ASSERT_EQ(se_get_dtoken(tok, "TAP", "01", "COLOUR", "Blue"), 1);
  // The token's value sits at offset 24 of the record as a little-endian 32-bit number; Blue is
  // token 3 of COLOUR, which the conversion test below relies on.
  EXPECT_EQ(get_le32(tok + 24), 3u);
  EXPECT_EQ(se_get_dtoken(nullptr, "TAP", "01", "COLOUR", "Purple"), 0);
  EXPECT_EQ(se_get_ddom("TAP", ' ', "NOSUCH", nullptr), 0);
  EXPECT_EQ(se_get_ddom("TAP", ' ', "TAP-CODE", nullptr), 1);
  // A file that opens but lacks the record, and one that cannot open.
  EXPECT_EQ(se_delem_status("TAP", "NOWHERE", nullptr), 0);
  // se_get_delem folds this -1 into a plain 0, as the check on ZZZ further down shows, so a caller
  // that must tell the two cases apart needs the status form.
  EXPECT_EQ(se_delem_status("ZZZ", "COLOUR", nullptr), -1);
  EXPECT_EQ(se_dproc_status("TAP", PT_SUBR, "NO SUCH", nullptr), 0);
  EXPECT_EQ(se_dproc_status("ZZZ", PT_SUBR, "TOK SUB", nullptr), -1);
  // An application APPL lacks, or one whose id is not an id, opens nothing.
  EXPECT_EQ(se_get_delem("ZZZ", "COLOUR", nullptr), 0);
  // An id with characters such as dots, a slash or a blank is answered as not found, just like an
  // unknown application.
  EXPECT_EQ(se_get_delem("../", "COLOUR", nullptr), 0);
  EXPECT_EQ(se_get_dfi("t p", "ORDERS", nullptr), 0);
}

// One table of typed statements: (severity, message, line column,
// accepted, shown again) under the validator, and (severity, line column)
// under the old validator, whose refusals carry no message number and
// whose warnings are 102500.
TEST_F(SeCheck, FindingsTable) {
  // The operand columns in `ops` count from 0 at the start of the operand text, while the expected
  // columns count from 1 at the start of the line, so an operand at column c is reported at c +
  // 16: the field at 4 gives 20, the constant at 38 gives 54. A finding inside an operand moves
  // further right: in the bad CALC the expression starts at 5, and its "*" is four characters in,
  // which gives 25.
  struct Case {
    const char* what;
    std::string verb;
    std::vector<std::pair<int, std::string>> ops;
    bool lenient;
    uint8_t owner;
    uint32_t severity, msg, column;
    bool expanded;
    uint32_t old_severity, old_column;
    // Applies to the old validator's pass only; under the new one the flag must stay off for every
    // row.
    bool old_fi_warn;
  } cases[] = {
      {"application missing from APPL: a warning, nothing else examined", "IF      ",
       {{0, "ZZZ"}, {4, "NOWHERE"}, {31, "EQ"}, {38, "X"}}, false, PT_SUBR, 1, 102500, 16, false, 1, 16, false},
      {"field found only in 0LA: accepted, shown ---", "IF      ",
       {{0, "TAP"}, {4, "USER ID"}, {31, "EQ"}, {38, "ABC"}}, false, PT_SUBR, 0, 0, 0, true, 2, 20, false},
      {"token constant that is no token, binary element", "IF      ",
       {{0, "TAP"}, {4, "COLOUR"}, {31, "EQ"}, {38, "Purple"}}, false, PT_SUBR, 2, 200060, 54, false, 2, 54, false},
      {"token constant that is no token, alphanumeric element", "IF      ",
       {{0, "TAP"}, {4, "SHADE"}, {31, "EQ"}, {38, "Dark"}}, false, PT_SUBR, 1, 200060, 54, false, 2, 54, false},
      {"a token name", "IF      ", {{0, "TAP"}, {4, "COLOUR"}, {31, "EQ"}, {38, "Green"}}, false, PT_SUBR, 0, 0, 0,
       false, 0, 0, false},
      {"a numeric constant that does not convert", "IF      ",
       {{0, "TAP"}, {4, "AMOUNT"}, {31, "EQ"}, {38, "ABC"}}, false, PT_SUBR, 2, 102520, 54, false, 2, 54, false},
      {"fields of two classes", "IF      ",
       {{0, "TAP"}, {4, "AMOUNT"}, {31, "EQ"}, {34, "TAP"}, {38, "NAME"}}, false, PT_SUBR, 2, 102930, 54, false, 2,
       54, false},
      {"second field only in 0LA: its application becomes 0LA", "IF      ",
       {{0, "TAP"}, {4, "NAME"}, {31, "EQ"}, {34, "TAP"}, {38, "USER ID"}}, false, PT_SUBR, 0, 0, 0, true, 0, 0,
       false},
      {"an occurrence above the element's count", "IF      ",
       {{0, "TAP"}, {4, "AMOUNTS"}, {27, "004"}, {31, "EQ"}, {38, "5"}}, false, PT_SUBR, 0, 0, 0, false, 2, 43, false},
      {"READ of a one-record file with a key field", "READ    ",
       {{0, "TAP"}, {4, "ONEREC"}, {32, "0"}, {37, "0"}, {42, "ONE-NO"}}, false, PT_SUBR, 2, 102860, 58, false, 2,
       58, false},
      {"READ of the indexed file by its key", "READ    ",
       {{0, "TAP"}, {4, "ORDERS"}, {32, "0"}, {37, "0"}, {42, "ORD-NO"}}, false, PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"READNEXT of a sequential file with a key field", "READNEXT",
       {{0, "TAP"}, {4, "SEQLOG"}, {32, "0"}, {37, "0"}, {42, "LOG-NO"}}, false, PT_SUBR, 2, 102980, 58, false, 1,
       58, false},
      {"READNEXT of a one-record file", "READNEXT", {{0, "TAP"}, {4, "ONEREC"}, {32, "0"}, {37, "0"}}, false, PT_SUBR,
       2, 102740, 20, false, 0, 0, false},
      {"READNEXT of the indexed file without a key field: from its start", "READNEXT",
       {{0, "TAP"}, {4, "ORDERS"}, {32, "0"}, {37, "0"}}, false, PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"BEG READ of the indexed file without a key field: from its start", "BEG READ",
       {{0, "TAP"}, {4, "ORDERS"}, {32, "0"}}, false, PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"BEG READ of the indexed file from a key", "BEG READ", {{0, "TAP"}, {4, "ORDERS"}, {32, "0"}, {42, "ORD-NO"}},
       false, PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"BEG READ of the indexed file by a field that is no key", "BEG READ",
       {{0, "TAP"}, {4, "ORDERS"}, {32, "0"}, {42, "NAME"}}, false, PT_SUBR, 2, 103000, 58, false, 2, 58, false},
      {"BEG READ of a sequential file with a key field", "BEG READ",
       {{0, "TAP"}, {4, "SEQLOG"}, {32, "0"}, {42, "LOG-NO"}}, false, PT_SUBR, 2, 102980, 58, false, 0, 0, false},
      {"BEG READ of a one-record file", "BEG READ", {{0, "TAP"}, {4, "ONEREC"}, {32, "0"}}, false, PT_SUBR, 2, 102740,
       20, false, 0, 0, false},
      {"BEG AT of a one-record file", "BEG AT  ", {{0, "TAP"}, {4, "ONEREC"}, {13, "IN"}}, false, PT_SUBR, 2, 102940,
       20, false, 1, 20, true},
      {"field that exists nowhere, typed", "IF      ", {{0, "TAP"}, {4, "NOWHERE"}, {31, "EQ"}, {38, "X"}}, false,
       PT_SUBR, 2, 102480, 20, false, 2, 20, false},
      {"field that exists nowhere, pasted", "IF      ", {{0, "TAP"}, {4, "NOWHERE"}, {31, "EQ"}, {38, "X"}}, true,
       PT_SUBR, 1, 102480, 20, false, 2, 20, false},
      {"file that exists nowhere", "OPEN    ", {{0, "TAP"}, {4, "NOFILE"}, {21, "N"}, {29, "0"}, {38, "N"}}, false,
       PT_SUBR, 2, 102640, 20, false, 1, 20, true},
      {"a bad CALC at its failing column", "CALC    ", {{0, "A"}, {5, "A + * B"}}, false, PT_SUBR, 2, 101060, 25,
       false, 0, 0, false},
      {"a good CALC", "CALC    ", {{0, "A"}, {5, "A + B * 2"}}, false, PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"IF DIFF ORIGINAL outside its process types", "IF DIFF ", {{0, "TAP"}, {4, "ORD-NO"}, {32, "ORIGINAL"}},
       false, PT_MENU, 2, 103025, 48, false, 0, 0, false},
      {"IF DIFF ORIGINAL in the entry on its principal file", "IF DIFF ",
       {{0, "TAP"}, {4, "ORD-NO"}, {32, "ORIGINAL"}}, false, PT_INPUT, 0, 0, 0, false, 0, 0, false},
      {"IF DIFF STORE of nothing", "IF DIFF ", {{0, "TAP"}, {4, "NOWHERE"}, {32, "STORE"}}, false, PT_SUBR, 2,
       102960, 20, false, 2, 16, false},
      {"GOSUB of a SUBR of the application", "GOSUB   ", {{4, "TOK SUB"}}, false, PT_SUBR, 0, 0, 0, false, 0, 0,
       false},
      {"GOSUB of nothing", "GOSUB   ", {{4, "NO SUCH"}}, false, PT_SUBR, 1, 100880, 20, false, 0, 0, false},
      {"COPY of a process that is no SUBR", "COPY    ", {{0, "TAP"}, {4, "TOK MENU"}}, false, PT_SUBR, 1, 100880, 20,
       false, 2, 20, false},
      {"SET of the mode", "SET     ", {{0, "---"}, {4, "MODE"}, {38, "3"}}, false, PT_SUBR, 0, 0, 0, true, 2, 20,
       false},
      {"SET TEMP of a temporary field of 0LA", "SET TEMP",
       {{0, "PVROW"}, {9, "1"}, {17, "5"}, {21, "INTO"}, {26, "1"}, {34, "TAP"}, {38, "NAME"}}, false, PT_SUBR, 0,
       0, 0, false, 0, 0, false},
      {"SET TEMP of no temporary field", "SET TEMP",
       {{0, "NOPE"}, {9, "1"}, {17, "5"}, {21, "INTO"}, {26, "1"}, {34, "TAP"}, {38, "NAME"}}, false, PT_SUBR, 2,
       103240, 16, false, 2, 16, false},
      {"PASS of a file as a FIELD", "PASS    ", {{0, "TAP"}, {4, "ORDERS"}, {31, "FIELD"}, {55, "Y"}}, false,
       PT_SUBR, 2, 102480, 20, false, 0, 0, false},
      {"PASS of a file as a RECORD", "PASS    ", {{0, "TAP"}, {4, "ORDERS"}, {31, "RECORD"}, {55, "Y"}}, false,
       PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"RECEIVE into a STORE RECORD", "RECEIVE ", {{0, "TAP"}, {4, "ORDERS"}, {31, "STORE RECORD"}, {55, "Y"}},
       false, PT_SUBR, 2, 102360, 47, false, 0, 0, false},
      {"CNV BIN of a number into a long text", "CNV BIN ", {{0, "TAP"}, {4, "AMOUNT"}, {34, "TAP"}, {38, "NAME"}},
       false, PT_SUBR, 2, 102230, 54, false, 2, 54, false},
      {"CNV BIN of a number from a constant", "CNV BIN ", {{0, "TAP"}, {4, "AMOUNT"}, {38, "12"}}, false, PT_SUBR,
       0, 0, 0, false, 0, 0, false},
      {"CNV TEXT of a file into a text", "CNV TEXT", {{0, "TAP"}, {4, "ORDERS"}, {34, "TAP"}, {38, "NAME"}}, false,
       PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"CNV TEXT of a file into a constant", "CNV TEXT", {{0, "TAP"}, {4, "ORDERS"}, {38, "ABC"}}, false, PT_SUBR, 0,
       0, 0, false, 0, 0, false},
      {"CNV TEXT of a file into a file", "CNV TEXT", {{0, "TAP"}, {4, "ORDERS"}, {34, "TAP"}, {38, "ONEREC"}}, false,
       PT_SUBR, 2, 102660, 20, false, 0, 0, false},
      {"CNV TEXT of a file into a number", "CNV TEXT", {{0, "TAP"}, {4, "ORDERS"}, {34, "TAP"}, {38, "AMOUNT"}},
       false, PT_SUBR, 2, 102230, 54, false, 0, 0, false},
      {"CNV TEXT of a number into a file", "CNV TEXT", {{0, "TAP"}, {4, "AMOUNT"}, {34, "TAP"}, {38, "ORDERS"}},
       false, PT_SUBR, 2, 102230, 20, false, 0, 0, false},
      {"CNV TEXT of a number into a text", "CNV TEXT", {{0, "TAP"}, {4, "AMOUNT"}, {34, "TAP"}, {38, "NAME"}}, false,
       PT_SUBR, 0, 0, 0, false, 0, 0, false},
      {"CNV TEXT of two numbers", "CNV TEXT", {{0, "TAP"}, {4, "AMOUNT"}, {34, "TAP"}, {38, "COLOUR"}}, false,
       PT_SUBR, 2, 102230, 20, false, 0, 0, false},
      {"AT FIELD in an INPUT process outside its event points", "AT FIELD", {{0, "TAP"}, {4, "NAME"}}, false,
       PT_INPUT, 1, 103027, 20, false, 0, 0, false},
      {"a bad second occurrence of BLANK, its field given", "BLANK   ", {{4, "NAME"}, {48, "X9"}}, false, PT_SUBR,
       2, 103150, 64, false, 2, 20, false},
      {"a bad occurrence of RETURN, its field blank", "RETURN  ", {{0, "TAP"}, {27, "1X"}}, false, PT_SUBR, 2,
       103150, 43, false, 2, 20, false},
  };
  // The new validator's pass has to come first, because nothing in the loop switches back once the
  // old one is selected.
  for (bool old : {false, true}) {
    if (old) {
      // The variable is needed only while se_init runs, so it is removed straight afterwards. The
      // assertion then proves that the switch took effect; otherwise the second pass would test
      // the new validator against the old expectations.
      setenv("KIVO_OLD_ILF_VALIDATOR", "1", 1);
      se_init();
      unsetenv("KIVO_OLD_ILF_VALIDATOR");
      ASSERT_FALSE(se_use_new_validator());
    }
    for (const Case& c : cases) {
      // The warning flags live in the block, so each case gets a new one; a flag set by an earlier
      // row would otherwise spoil the two flag checks at the end.
      SeEditBlk blk;
      const Checked r = check(line_of("", c.verb, c.ops), c.lenient, c.owner, 1, &blk);
      const std::string what = std::string(old ? "old: " : "") + c.what;
      // The same line can fare differently in the two passes. READNEXT of SEQLOG with LOG-NO is
      // refused by the new validator (severity 2, message 102980) but accepted by the old one with
      // a warning (severity 1, message 102500), both at column 58.
      const uint32_t severity = old ? c.old_severity : c.severity;
      const uint32_t msg = !old ? c.msg : c.old_severity == 1 ? 102500 : 0;
      EXPECT_EQ(r.err.severity, severity) << what << ": " << r.err.msg << " at " << r.err.column;
      EXPECT_EQ(r.err.msg, msg) << what;
      EXPECT_EQ(r.err.column, old ? c.old_column : c.column) << what;
      // Only severity 2 refuses a statement; a warning is reported and the statement still goes
      // through.
      EXPECT_EQ(r.ok, severity == 2 ? 0 : 1) << what;
      // When the old validator refuses a line, its expanded flag is left unchecked. The new one
      // must leave it off for a refusal. An accepted line is compared in both passes, such as the
      // IF whose second field exists only in 0LA, which is shown again under either.
      if (!old || severity != 2) {
        EXPECT_EQ(r.expanded, c.expanded && severity != 2) << what;
      }
      // The application warning is tied to message 102500, so under the old validator every row
      // that ends in a warning must set this flag, even where the complaint is about a file.
      EXPECT_EQ(blk.ap_warn_shown, msg == 102500) << what;
      EXPECT_EQ(blk.fi_warn_shown, old && c.old_fi_warn) << what;
    }
  }
}

// A field of "0LA" typed with the edited application is stored with
// "0LA" and shown with dashes.
TEST_F(SeCheck, FieldOnlyInTheRuntimeApplicationIsRewritten) {
  const Checked r = check(line_of("", "IF      ", {{0, "TAP"}, {4, "USER ID"}, {31, "EQ"}, {38, "ABC"}}));
  ASSERT_EQ(r.ok, 1);
  // The line was typed with TAP, so finding 0LA here proves that the check rewrote the record
  // itself and not just the display.
  EXPECT_EQ(str(r.rec + kStmtOperands + 4, 3), "0LA");
  char shown[kSeLineWidth];
  se_gen_stmt(shown, sizeof shown, r.rec);
  // Operand text starts at offset 15 of a generated line, so the application at operand column 0
  // fills offsets 15 to 17.
  EXPECT_EQ(std::string(shown + 15, 3), "---");
}

// The third argument of cnv_token picks the direction: 1 turns the stored value into a token name
// for display, 2 turns the name into a value for storing. Both rewrite the 22-character constant
// in place.
TEST_F(SeCheck, TokenValuesShowAsNamesAndNamesStoreAsValues) {
  // Value 3 shows the name of token 3 over the name length.
  auto rec = if_const("COLOUR", "03");
  cnv_token(rec.data(), nullptr, 1, 0);
  EXPECT_EQ(str(rec.data() + kStmtOperands + 37, 22), "Blue                  ");
  // Saving stores the value as digits in digit count + 1 characters.
  cnv_token(rec.data(), nullptr, 2, 0);
  // The whole operand is compared because the value is shorter than the name it replaces: "Blue"
  // has to become "03" and 20 blanks, with no "ue" left over.
  EXPECT_EQ(str(rec.data() + kStmtOperands + 37, 22), "03                    ");
  // A value without a token shows "?" over the name length.
  rec = if_const("COLOUR", "7");
  cnv_token(rec.data(), nullptr, 1, 0);
  // COLOUR's name length is ten, so ten question marks appear and the other twelve characters are
  // blank.
  EXPECT_EQ(str(rec.data() + kStmtOperands + 37, 22), "??????????            ");
  // Blank is stored "-1" and shown blank again.
  rec = if_const("COLOUR", "");
  cnv_token(rec.data(), nullptr, 2, 0);
  // The blank constant gets a value of its own, which keeps it apart from every token number and
  // lets the next call restore the blanks.
  EXPECT_EQ(str(rec.data() + kStmtOperands + 37, 2), "-1");
  cnv_token(rec.data(), nullptr, 1, 0);
  EXPECT_EQ(str(rec.data() + kStmtOperands + 37, 22), std::string(22, ' '));
  // A name that is no token keeps the constant as typed.
  rec = if_const("COLOUR", "Purple");
  cnv_token(rec.data(), nullptr, 2, 0);
  // The typed text survives so that the user can correct it; the refusal itself comes from the
  // validator, message 200060 in the table above.
  EXPECT_EQ(str(rec.data() + kStmtOperands + 37, 6), "Purple");
  // A field that is not coded, a second field, and other verbs: unchanged.
  for (auto r : {if_const("AMOUNT", "3"), if_const("NOWHERE", "3"), if_const("COLOUR", "3", "ZZZ")}) {
    const auto before = r;
    cnv_token(r.data(), nullptr, 1, 0);
    EXPECT_EQ(r, before);
  }
  rec = if_const("COLOUR", "3");
  // An application at offset 34 makes the second operand a field name, so the "3" behind it must
  // not be read as a token value.
  std::memcpy(rec.data() + kStmtOperands + 34, "TAP", 3);
  auto before = rec;
  cnv_token(rec.data(), nullptr, 1, 0);
  EXPECT_EQ(rec, before);
  rec = if_const("COLOUR", "3");
  // The operands stay those of a convertible IF, so only the opcode can be what stops the
  // conversion.
  put_le16(rec.data() + kStmtOpcode, STMT_COMPUTE);
  before = rec;
  cnv_token(rec.data(), nullptr, 1, 0);
  EXPECT_EQ(rec, before);
}

// The first handle opens the two language files and owns them. A later one made while they are
// open is valid but owns nothing, so nested users can each pair a begin with an end.
TEST_F(SeCheck, ConversionHandlesCloseOnlyWhatTheyOpened) {
  ASSERT_EQ(se_dicts().lang_dtoken, nullptr);
  const uint32_t first = se_convert_beg();
  ASSERT_NE(first, 0u);
  ARB* token = se_dicts().lang_dtoken;
  ARB* elem = se_dicts().lang_delem;
  ASSERT_NE(token, nullptr);
  ASSERT_NE(elem, nullptr);
  // Made while the files are open: it closes nothing.
  const uint32_t second = se_convert_beg();
  ASSERT_NE(second, 0u);
  EXPECT_EQ(se_convert_end(second), 1);
  // Comparing the pointers, and not just testing them for null, shows that the files were neither
  // closed nor reopened behind the first handle's back.
  EXPECT_EQ(se_dicts().lang_dtoken, token);
  EXPECT_EQ(se_dicts().lang_delem, elem);
  // A stale handle and a forged one are refused.
  EXPECT_EQ(se_convert_end(second), 0);
  // Altering a few bits of a live handle must fail without using it up: the genuine value still
  // closes the files two lines further on.
  EXPECT_EQ(se_convert_end(first ^ 0x00700000u), 0);
  EXPECT_EQ(se_convert_end(12345), 0);
  EXPECT_EQ(se_convert_end(first), 1);
  EXPECT_EQ(se_dicts().lang_dtoken, nullptr);
  EXPECT_EQ(se_dicts().lang_delem, nullptr);
}


// Every opcode 0 to 123 as a stored record (a token constant of IF, AND,
// OR and SET as its value "02"): SE_CONVERT_TO_TEXT's line parsed back by
// SE_CONVERT_FROM_TEXT gives the same bytes, T/F text included.
TEST_F(SeCheck, EveryOpcodeRoundTripsThroughTheTextConversion) {
  // The handle is taken before the loop and given back after it, so the language files stay open
  // across all the conversions.
  const uint32_t h = se_convert_beg();
  ASSERT_NE(h, 0u);
  for (int opcode = 0; opcode < kStmtNoOpcode; ++opcode) {
    // Each opcode runs twice: once with a sample in every visible operand and T/F text in front,
    // once blank.
    for (bool filled : {true, false}) {
      size_t n = 0;
      const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
      std::string line(kSeLineWidth, ' ');
      line.replace(0, 5, filled ? "TF-  " : "     ");
      line.replace(6, kSeVerbLen, opcode_tbl[opcode], kSeVerbLen);
      int aps = 0;
      for (size_t k = 0; k < n; ++k) {
        const SeOperandDesc& d = row[k];
        // Hidden operands have no column on the line and fillers carry no data, so neither can be
        // typed. In the blank pass only the yes/no operands get a value, "N".
        if (d.col == kSeHidden || d.kind == XME_FILLER) continue;
        if (!filled && d.kind != XME_YN) continue;
        std::string t = filled ? operand_sample(d.kind, {"TAP", "COLOUR", "PVROW"}).substr(0, d.width) : "N";
        // The counter moves only on application operands, so 2 means the second one. For verbs
        // that take tokens it stays blank, which makes the following operand a constant; other
        // verbs get dashes there.
        if (d.kind == XME_AP && ++aps == 2) t = stmt_has(opcode, kVerbTokens) ? "" : "---";
        // Once the second application has been passed, a token verb's field operand holds the
        // constant, so it gets a token name of COLOUR instead of a sample field name.
        if (d.kind == XME_FIELD && aps == 2 && stmt_has(opcode, kVerbTokens)) t = "Green";
        // Each text replaces as many characters as it has, so the line keeps its width and later
        // columns do not shift.
        line.replace(size_t(15 + d.col), t.size(), t);
      }
      uint8_t stored[kStmtRecSize];
      SeStmtOwner o;
      o.type = PT_SUBR;
      o.name = "TOK SUB";
      o.ep = 1;
      o.seq = 7;
      se_stmt_init(stored, o);
      ASSERT_EQ(se_convert_from_text(stored, line.data(), line.size()), 1) << line;
      uint8_t rec[kStmtRecSize];
      // The text is made from a copy, so `stored` stays as the reference whatever the conversion
      // does to the record it is given.
      std::memcpy(rec, stored, sizeof rec);
      char text[kSeLineWidth];
      ASSERT_EQ(se_convert_to_text(text, sizeof text, rec), 1);
      uint8_t back[kStmtRecSize];
      // Parsing starts from the converted record, not an empty one, so bytes that the line does
      // not carry, such as the owner's, are present when the whole records are compared.
      std::memcpy(back, rec, sizeof back);
      ASSERT_EQ(se_convert_from_text(back, text, sizeof text), 1);
      EXPECT_EQ(std::memcmp(stored, back, kStmtRecSize), 0)
          << "opcode " << opcode << (filled ? " filled" : " blank") << "\n typed: " << line
          << "\n text:  " << std::string(text, sizeof text);
      if (filled && opcode == STMT_IF) {
        // The round trip alone would also succeed if the value "02" stayed on the line as digits;
        // this proves that the text really carries the token's name.
        EXPECT_EQ(std::string(text + 15 + 38, 5), "Green");
      }
    }
  }
  // A line whose verb is unknown is refused.
  uint8_t rec[kStmtRecSize];
  se_stmt_init(rec, SeStmtOwner{});
  const std::string bad = line_of("", "FROB    ", {});
  EXPECT_EQ(se_convert_from_text(rec, bad.data(), bad.size()), 0);
  // The handle must still be good after the refused line.
  EXPECT_EQ(se_convert_end(h), 1);
}

}  // namespace
