// Help on the operand under the cursor, the "Statement Keywords" picker and
// operand completion on a scripted editor (the screen on the window
// manager with the scripted front end).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "designer/designer_testseam.h"
#include "dictionary/ddcompile.h"
#include "dictionary/dictionary.h"
#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "filemgr/filemgr_testseam.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "procrt/procrt.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/screen_record.h"
#include "support/tempdir.h"
#include "support/wmstart.h"

namespace {

SeRec compl_stmt(uint16_t op, const char* text) {
  SeRec r{};
  se_stmt_init(r.data(), SeStmtOwner{});
  put_le16(r.data() + kStmtOpcode, op);
  std::memcpy(r.data() + kStmtOperands, text, std::strlen(text));
  return r;
}

// The first descriptor of a kind: its opcode and descriptor, or -1.
int opcode_with_kind(uint16_t kind, const SeOperandDesc** out) {
  for (int op = 0; op < int(kStmtNoOpcode); ++op) {
    size_t n = 0;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    for (size_t i = 0; i < n; ++i)
      if (row[i].kind == kind && row[i].col != kSeHidden) {
        *out = &row[i];
        return op;
      }
  }
  return -1;
}

class SeHelpEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    mmfile_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
  }
  void TearDown() override {
    se_free_lines(&blk);
    se_free_screen(&blk);
    end_window_manager();
    screen_standin_reset();
    mmfile_reset_for_tests();
  }
  void load(const std::vector<SeRec>& recs) {
    se_load(&blk, recs, 0);
    asm_scr(&blk);
  }
  // The cursor row's verb and operand text.
  std::string verb() const { return std::string(blk.rows_shown[size_t(blk.row - 2)].verb, 8); }
  std::string text(size_t col, size_t n) const { return std::string(blk.rows_shown[size_t(blk.row - 2)].text + col, n); }
  SeEditReq req;
  SeEditBlk blk;
};

// Help by the column and the operand under the cursor: the condition
// columns, the verb, an arithmetic operator; a column with no operand
// runs the general help (0, nothing added).
TEST_F(SeHelpEditor, HelpMessageOfTheOperandUnderTheCursor) {
  const SeOperandDesc* arith = nullptr;
  const int op = opcode_with_kind(XME_ARITH, &arith);
  ASSERT_GE(op, 0);
  load({compl_stmt(uint16_t(op), "")});
  blk.msg_list = 0;
  struct Case {
    int mode, col;
    uint32_t msg;
  };
  const Case cases[] = {
      {1, 1, 103270}, {1, 5, 103270}, {0, 7, 103120}, {0, 14, 103120}, {0, 20, 0},
      {1, int(arith->col) + 16, 103121}, {1, 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.col));
    blk.row = 2;
    blk.col = c.col;
    blk.messages.clear();
    EXPECT_EQ(kivo_help(c.mode, &blk), c.msg);
    EXPECT_EQ(blk.messages.size(), c.msg != 0 ? 1u : 0u);
    EXPECT_EQ(blk.col, c.col);
  }
  // On "[END]": the general help.
  blk.row = 3;
  blk.col = 20;
  EXPECT_EQ(kivo_help(1, &blk), 0u);
}

// The picker: 105 verbs column by column, 18 to a column on a 24-row
// screen, the title and the prompt centred; ENTER on READ's text gives its
// opcode, CANCEL gives 255.
TEST_F(SeHelpEditor, KeywordPicker) {
  const std::vector<SePickerEntry> layout = se_picker_layout(24);
  ASSERT_EQ(layout.size(), 105u);
  const std::vector<std::string> rows = se_picker_rows(24, 80);
  ASSERT_EQ(rows.size(), 21u);
  std::string dump;
  for (const std::string& r : rows) {
    std::string t = r;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    dump += t + "\n";
  }
  const std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/data/se-picker.txt");
  EXPECT_EQ(dump, golden);
  for (const char* gone : {"CNV FLT", "CNV ZONE", "NO TRACE", "VERSION", "PUSH", "POP", "read"})
    EXPECT_EQ(dump.find(std::string(" ") + gone + " "), std::string::npos) << gone;
  const auto read = std::find_if(layout.begin(), layout.end(), [](const SePickerEntry& e) {
    return std::memcmp(opcode_tbl[e.op], "READ    ", 8) == 0;
  });
  ASSERT_NE(read, layout.end());
  WmShowReply miss;
  miss.key = SE_KEY_ENTER;
  miss.region = 1;
  miss.row = read->row;
  miss.col = read->col + 5;  // past READ's last letter: waits
  screen_standin_push_reply(miss);
  WmShowReply hit = miss;
  hit.col = read->col + 3;
  screen_standin_push_reply(hit);
  EXPECT_EQ(scan_for_opc(&blk), read->op);
  EXPECT_STREQ(std::string(opcode_tbl[read->op], 8).c_str(), "READ    ");
  screen_standin_push_key(SE_KEY_CANCEL);
  EXPECT_EQ(scan_for_opc(&blk), 255);
}

// Completion, one table per kind.
TEST_F(SeHelpEditor, CompletionOfVerbsAreasAndLabels) {
  // Verbs: the next in byte order after the typed text; the last wraps.
  load({compl_stmt(45, "x")});
  blk.row = 2;
  blk.col = 7;
  std::memcpy(blk.rows_shown[0].verb, "CAL     ", 8);
  ASSERT_EQ(ilf_complete(&blk, 1), 1);
  EXPECT_EQ(verb(), "CALC    ");
  std::vector<std::string> verbs;
  for (size_t op = 0; op < kStmtNoOpcode; ++op) verbs.emplace_back(opcode_tbl[op], 8);
  std::sort(verbs.begin(), verbs.end());
  std::memcpy(blk.rows_shown[0].verb, verbs.back().data(), 8);
  ASSERT_EQ(ilf_complete(&blk, 1), 1);
  EXPECT_EQ(verb(), verbs.front());
  // Three NEXT and two PREV show the first candidate again; a third PREV
  // keeps it.
  ilf_complete_clear(&blk);
  std::memcpy(blk.rows_shown[0].verb, "CAL     ", 8);
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ilf_complete(&blk, 1), 1);
    shown.push_back(verb());
  }
  EXPECT_EQ(shown[0], "CALC    ");
  EXPECT_LT(shown[0], shown[1]);
  EXPECT_LT(shown[1], shown[2]);
  ASSERT_EQ(ilf_complete(&blk, 0), 1);
  EXPECT_EQ(verb(), shown[1]);
  ASSERT_EQ(ilf_complete(&blk, 0), 1);
  EXPECT_EQ(verb(), shown[0]);
  ASSERT_EQ(ilf_complete(&blk, 0), 1);
  EXPECT_EQ(verb(), shown[0]);
  // An empty history: PREV changes nothing.
  ilf_complete_clear(&blk);
  EXPECT_EQ(ilf_complete(&blk, 0), 0);

  // STORE's areas: the eight store area names in byte order.
  const SeOperandDesc* area = nullptr;
  const int store = opcode_with_kind(XME_AREA, &area);
  ASSERT_GE(store, 0);
  load({compl_stmt(uint16_t(store), "")});
  blk.row = 2;
  blk.col = int(area->col) + 16;
  std::memset(blk.rows_shown[0].text + area->col, ' ', area->width);
  std::vector<std::string> areas;
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(ilf_complete(&blk, 1), 1);
    std::string a = text(area->col, area->width);
    while (!a.empty() && a.back() == ' ') a.pop_back();
    areas.push_back(a);
  }
  std::vector<std::string> want;
  for (int code : {1, 3, 4, 5, 6, 7, 9, 8}) want.push_back(area_spell_tbl[code]);
  std::sort(want.begin(), want.end());
  want.push_back(want.front());  // wraps
  EXPECT_EQ(areas, want);

  // GOTO: only the labels from the first line shown on.
  std::vector<SeRec> set = {compl_stmt(42, "AAA"), compl_stmt(42, "ZZZ"), compl_stmt(42, "MMM"), compl_stmt(37, "")};
  load(set);
  blk.top_line = se_next(blk.lines.head[0]);  // AAA is above the screen
  asm_scr(&blk);
  blk.row = 4;  // the GOTO
  blk.col = 16;
  std::vector<std::string> labels;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ilf_complete(&blk, 1), 1);
    labels.push_back(text(0, 3));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"MMM", "ZZZ", "MMM"}));
}

// The spelling order of the keyword lists is a strict order with null
// entries last.
TEST(SeCompleteOrder, NullEntriesSortLast) {
  std::vector<const char*> v = {"B", nullptr, "A", nullptr, "C"};
  std::sort(v.begin(), v.end(), mycompare);
  EXPECT_STREQ(v[0], "A");
  EXPECT_STREQ(v[2], "C");
  EXPECT_EQ(v[3], nullptr);
  EXPECT_EQ(v[4], nullptr);
  EXPECT_FALSE(mycompare(nullptr, nullptr));
  EXPECT_FALSE(mycompare("A", "A"));
}

}  // namespace

namespace {

// The scan through "SCAN" of "0LA": a function registered in its place
// sees the request the editor made and answers with a text or blanks.
class SeScanEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    ASSERT_TRUE(dict_drop_installed_process("0LA", PT_SUBR, "SCAN"));
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    owner = pi_pcb_new();
    owner->invoc[INVOC_TYPE] = PT_INPUT;
    std::memcpy(owner->db, "XDB", 3);
    blk.pcb = owner;
    pi_sys_register("0LA", "SCAN", [this](uint8_t* inv) -> uint32_t {
      SeScanReq* r = se_scan();
      if (r == nullptr) {
        seen.push_back("no request");
        return 1;
      }
      seen.push_back(std::to_string(r->kind) + "|" + std::string(r->ap, 3) + "|" + std::string(r->ver, 2) + "|" +
                     std::string(r->field, 22) + "|" + (r->filter == scan_callback_keys ? "keys" : "all") + "|" +
                     char('0' + inv[INVOC_TYPE]) + char(inv[INVOC_FIRST_EXIT]) + "|" + char('0' + r->active));
      const char* filter = r->filter == nullptr                        ? "all"
                           : r->filter == scan_callback_keys          ? "keys"
                           : r->filter == scan_callback_date_elems    ? "date"
                           : r->filter == scan_callback_alpha_elems   ? "alpha"
                                                                      : "other";
      constraints.push_back(
          std::string(filter) + "|" +
          (r->constraint == nullptr
               ? std::string("-")
               : std::to_string(r->constraint->scb_key_no) + ":" +
                     std::string(reinterpret_cast<const char*>(r->constraint->scb_lo), r->constraint->scb_lo_len)));
      std::memset(r->result, ' ', sizeof r->result);
      std::memcpy(r->result, answer.data(), answer.size());
      return 1;
    });
  }
  void TearDown() override {
    pi_sys_reset();
    se_free_lines(&blk);
    se_free_screen(&blk);
    pi_pcb_free(owner);
    end_window_manager();
    screen_standin_reset();
  }
  // ilf_scan in operand mode on the first operand of `kind` of one
  // statement of `op` whose operand text is `text`.
  int scan_on(uint16_t op, const char* text, uint16_t kind, int nth = 0) {
    se_load(&blk, {compl_stmt(op, "")}, 0);
    asm_scr(&blk);
    std::memset(blk.rows_shown[0].text, ' ', sizeof blk.rows_shown[0].text);
    std::memcpy(blk.rows_shown[0].text, text, std::strlen(text));
    size_t n = 0;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    for (size_t i = 0; i < n; ++i)
      if (row[i].kind == kind && row[i].col != kSeHidden && nth-- == 0) {
        blk.row = 2;
        blk.col = int(row[i].col) + 16;
        return ilf_scan(1, &blk);
      }
    ADD_FAILURE() << "no operand of kind " << kind;
    return -1;
  }
  FmDataDir data;
  SeEditReq req;
  SeEditBlk blk;
  PCB* owner = nullptr;
  std::string answer;
  std::vector<std::string> seen;
  std::vector<std::string> constraints;  // filter|key:value of each request
};

TEST_F(SeScanEditor, RequestsByOperandKind) {
  const std::string blanks22(22, ' ');
  auto pad22 = [](const char* s) {
    std::string t(s);
    t.resize(22, ' ');
    return t;
  };
  // The area of RECEIVE and of PASS: token lists of "0AD"; a blank answer
  // leaves the operand alone.
  answer = "RECORD";
  EXPECT_GT(scan_on(61, "", XME_AREA_ALL), 0);
  answer = "";
  EXPECT_EQ(scan_on(55, "", XME_AREA_ALL), 0);
  // READ's key field with an application: the fields (of a key only
  // when the file is named; below).
  answer = "ORDER NO";
  const int at = scan_on(110, "0XY", XME_FIELD);
  EXPECT_GT(at, 0);
  EXPECT_EQ(std::string(blk.scan.result, 8), "ORDER NO");
  EXPECT_EQ(blk.scan_len, 22u);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "5|0AD|00|" + pad22("WORK ILFSCAN IPC AREA2") + "|all|61|1");
  EXPECT_EQ(seen[1], "5|0AD|00|" + pad22("WORK ILFSCAN IPC AREA") + "|all|61|1");
  EXPECT_EQ(seen[2], "2|0XY|00|" + blanks22 + "|all|61|1");
  EXPECT_EQ(se_scan(), nullptr);
  EXPECT_EQ(blk.scan.active, 0);
}

// The constraint and filter by statement: the key fields of the file a
// READ or SELECT names (key 3 of FIELD), none when the file is unknown;
// the processes of a process statement's type (key 0 of PROCESS); date
// fields for SET DAY's second field, alphanumeric ones for APPEND; the
// second operand of an IF whose application is blank offers the tokens of
// the IF's first field.
TEST_F(SeScanEditor, ConstraintsAndFiltersByStatement) {
  answer = "X";
  struct Case {
    uint16_t op;
    const char* text;
    uint16_t kind;
    int nth;
    const char* request;     // kind|application|version|field
    const char* constraint;  // filter|key:value
  };
  const Case cases[] = {
      {110, "0AD PROCESS", XME_FIELD, 0, "2|0AD|00|", "keys|3:PROCESS "},
      {123, "0AD PROCESS", XME_FIELD, 0, "2|0AD|00|", "keys|3:PROCESS "},
      {110, "0AD NOSUCH", XME_FIELD, 0, "2|0AD|00|", "all|-"},
      {68, "0AD PROCESS", XME_FIELD, 0, "2|0AD|00|", "keys|3:PROCESS "},
      {40, "0AD", XME_PROC, 0, "4|0AD|00|", "all|0:\x02"},
      {76, "0AD", XME_PROC, 0, "4|0AD|00|", "all|0:\x06"},
      {71, "0AD                               0AD", XME_FIELD, 1, "2|0AD|00|", "date|-"},
      {71, "0AD                               0AD", XME_FIELD, 0, "2|0AD|00|", "all|-"},
      {70, "0AD", XME_FIELD, 0, "2|0AD|00|", "date|-"},
      {4, "0AD                               0AD", XME_FIELD, 1, "2|0AD|00|", "alpha|-"},
      {38, "0AD WORK ILFSCAN REL", XME_FIELD, 1, "5|0AD|00|WORK ILFSCAN REL      ", "all|-"},
  };
  for (const Case& c : cases) {
    seen.clear();
    constraints.clear();
    EXPECT_GT(scan_on(c.op, c.text, c.kind, c.nth), 0) << c.op << " " << c.text;
    ASSERT_EQ(seen.size(), 1u) << c.op << " " << c.text;
    const std::string want = c.request;
    EXPECT_EQ(seen[0].substr(0, want.size()), want) << c.op << " " << c.text;
    EXPECT_EQ(constraints[0], std::string(c.constraint)) << c.op << " " << c.text;
  }
  // A process statement without an application lists no process.
  seen.clear();
  EXPECT_EQ(scan_on(40, "", XME_PROC), 0);
  EXPECT_TRUE(seen.empty());
}

// get_xme_type: the operand kind under the cursor, its application and
// column, and the blank test.
TEST_F(SeScanEditor, OperandTypeUnderTheCursor) {
  se_load(&blk, {compl_stmt(38, "")}, 0);
  asm_scr(&blk);
  std::memset(blk.rows_shown[0].text, ' ', sizeof blk.rows_shown[0].text);
  const char* text = "0AD WORK ILFSCAN REL              TAP";
  std::memcpy(blk.rows_shown[0].text, text, std::strlen(text));
  blk.row = 2;
  blk.col = 38 + 16;  // the second field
  char ap[3];
  int at = 0, op = -1;
  EXPECT_EQ(get_xme_type(&blk, &op, false, ap, &at), XME_FIELD);
  EXPECT_EQ(op, 38);
  EXPECT_EQ(std::string(ap, 3), "TAP");
  EXPECT_EQ(at, 39);
  EXPECT_EQ(std::string(blk.line_buf + 15, 20), "0AD WORK ILFSCAN REL");
  EXPECT_EQ(get_xme_type(&blk, nullptr, true, nullptr, nullptr), XME_FIELD);  // blank
  blk.col = 4 + 16;  // the first field, not blank
  EXPECT_EQ(get_xme_type(&blk, nullptr, true, ap, nullptr), 25);
  EXPECT_EQ(std::string(ap, 3), "0AD");
  blk.col = 3;  // the T/F columns
  EXPECT_EQ(get_xme_type(&blk, nullptr, false, nullptr, nullptr), 0);
}

// Completion from the dictionary: the INPUT processes of the named
// application only, in name order and wrapping; the token values of an
// IF's first field for its second operand; a token list of "0AD"; the
// files of the application a READ names.
TEST_F(SeScanEditor, CompletionFromTheDictionary) {
  auto on_row = [this](uint16_t op, const char* text, int col) {
    se_load(&blk, {compl_stmt(op, "")}, 0);
    asm_scr(&blk);
    ilf_complete_clear(&blk);
    std::memset(blk.rows_shown[0].text, ' ', sizeof blk.rows_shown[0].text);
    std::memcpy(blk.rows_shown[0].text, text, std::strlen(text));
    blk.row = 2;
    blk.col = col + 16;
  };
  auto shown = [this](int col, size_t width) {
    std::string t(blk.rows_shown[0].text + col, width);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  INIT_DPROC_FDB(&f, k, sd, "0LA", "00");
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  std::vector<std::string> inputs;
  bool other_types = false;
  for (const std::string& r : fm_records(f, kDprocSize)) {
    std::string name = r.substr(1, 30);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    if (r[0] == char(PT_INPUT)) inputs.push_back(name);
    else other_types = true;
  }
  ASSERT_GE(inputs.size(), 2u);
  ASSERT_TRUE(other_types);
  on_row(40, "0LA", 4);
  for (size_t i = 0; i <= inputs.size(); ++i) {
    ASSERT_EQ(ilf_complete(&blk, 1), 1);
    EXPECT_EQ(shown(4, 30), inputs[i % inputs.size()]) << i;
  }

  on_row(38, "0AD WORK ILFSCAN REL", 38);
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ilf_complete(&blk, 1), 1);
    got.push_back(shown(38, 22));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"EQ", "EX", "GE"}));
  EXPECT_EQ(ilf_complete(&blk, 0), 1);
  EXPECT_EQ(shown(38, 22), "EX");

  on_row(2, "0LA", 37);  // ACTION's invocation type
  ASSERT_EQ(ilf_complete(&blk, 1), 1);
  EXPECT_EQ(shown(37, 10), "DETACHED");
  ASSERT_EQ(ilf_complete(&blk, 1), 1);
  EXPECT_EQ(shown(37, 10), "RELATED");

  INIT_DFI_FDB(&f, k, sd, "0AD", "00");
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  const std::vector<std::string> files = fm_records(f, 304);
  ASSERT_GE(files.size(), 2u);
  on_row(110, "0AD", 4);  // READ's file
  ASSERT_EQ(ilf_complete(&blk, 1), 1);
  EXPECT_EQ(shown(4, 8), files[0].substr(0, files[0].substr(0, 8).find_last_not_of(' ') + 1));
  ASSERT_EQ(ilf_complete(&blk, 1), 1);
  EXPECT_EQ(shown(4, 8), files[1].substr(0, files[1].substr(0, 8).find_last_not_of(' ') + 1));
}

}  // namespace
