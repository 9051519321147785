// The debugger's field lines over a compiled process of TST 01 with an
// ELEMENT file and a data area: values shown and stored by field kind
// (alpha, packed with decimals, a date under the language's mask, a coded
// field, a work field's null value), token literals shown as their texts in
// the statement window, and the field entry and field edit commands through
// the character dialogue on the headless window manager.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/design.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "interp/interp_testseam.h"
#include "session/la.h"
#include "foundation/pacdec.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "pl_fixture.h"
#include "session/session_testseam.h"
#include "support/screen_record.h"
#include "interp/dbg_windows.h"
#include "support/tokens.h"
#include "support/screen_model.h"

namespace {

// The coded values of STATUS: 1 OPEN, 2 CLOSED.
int status_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, std::vector<CvTokenItem>* tokens, uint8_t*) {
  tokens->push_back(token_item(1, "OPEN"));
  tokens->push_back(token_item(2, "CLOSED"));
  return 1;
}

// The data area of TST (area code 1000001), 48 bytes:
//   0 CUSTOMER alpha 10      10 PRICE packed 4, 2 decimals
//  14 SHIPPED date 4        18 STATUS binary 2, coded     20 QTY packed 3, null value 99999 (work field)
//  24 LINES packed 3 x 2 occurrences
constexpr char kElements[] =
    "file ELEMENT TST 01\n"
    "element TST 01 CUSTOMER number=1000001 offset=0 len=10 type=1\n"
    "element TST 01 PRICE number=1000001 offset=10 len=4 type=8 digits=5 decimals=2 mask=99999.99\n"
    "element TST 01 SHIPPED number=1000001 offset=14 len=4 type=7 mask=08070605 digits=8 decimals=5\n"
    "element TST 01 STATUS number=1000001 offset=18 len=2 type=5 digits=4 toklen=10 tokname=STATUSES\n"
    "element TST 01 QTY work=1 number=1000001 offset=20 len=3 type=8 digits=5 mask=99999 null=99999\n"
    "element TST 01 LINES number=1000001 offset=24 len=3 occ=2 type=8 digits=5 mask=99999\n";

class DbgFld : public PlRunSession {
 protected:
  void SetUp() override {
    PlRunSession::SetUp();
    if (HasFatalFailure()) return;
    std::string err;
    ASSERT_EQ(mkdata_load_text(kElements, &err), 1) << err;
    dbg_reset_for_tests();
    cv_token_reset();
    keep_tokens = cv_set_token_source(status_tokens);
    // The message texts as shipped (the language's date mask among them).
    la_reset_for_tests();
    la_set_msg_reader(la_source_reader);
    char lang[] = "00 ";
    ASSERT_EQ(la_slct(lang, com->com_gbl_scope), 1);
    ASSERT_EQ(pc_prep(&pc), 1);
    std::vector<uint8_t> dlf(kDlfSize, 0);
    dlf[DLF_TYPE] = 1;
    std::memcpy(&dlf[DLF_AP], "TST", 3);
    put_le32(&dlf[DLF_ANO], 1);
    uint32_t no = add_dlf(&pc, dlf.data());
    pc_bld_dla(&pc);
    // QTY's compiled field record names constant 1 as its null value.
    std::vector<uint8_t> cfld(kCfldSize, 0);
    std::memcpy(&cfld[CFLD_AP], "TST", 3);
    put_text(&cfld[CFLD_NAME], 22, "QTY");
    put_le16(&cfld[CFLD_NULL], 1);
    put_sub_rec(pc, PCS_CFLD, cfld);
    FDB f;
    INIT_MAP_FDB(&f);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1);
    cnst = f.fdb_arb;
    std::vector<uint8_t> c(16, 0);
    pd_cvp(c.data(), 3, 99999);
    ASSERT_EQ(fm_put_rec(cnst, c.data(), uint16_t(c.size())), 1);
    std::memset(&module, 0, sizeof module);
    module.em = pc.em;
    module.cnst_arb = cnst;
    pcb.module = &module;
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDERS", 'k');
    area.assign(48, 0);
    std::memcpy(area.data(), "WIDGETS   ", 10);
    pd_cvp(area.data() + 10, 4, 12345);
    pd_cvp(area.data() + 20, 3, 99999);
    pd_cvp(area.data() + 24, 3, 7);
    pd_cvp(area.data() + 27, 3, 8);
    put_le16(area.data() + 18, 2);
    slots.assign(no + 1, nullptr);
    slots[no] = area.data();
    pcb.ira_slots = slots.data();
    pcb.ira_slot_count = no;
    // The debugger block with the ELEMENT file of TST open, as start-up
    // leaves it.
    pcb.dbg = new DbgBlk;
    pcb.dbg->scr_cols = 80;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DELEM_FDB(&f, k, s, "TST", "01");
    ASSERT_EQ(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15), 1);
    pcb.dbg->elem_arb = f.fdb_arb;
    std::memcpy(pcb.dbg->elem_ap, "TST", 3);
    std::memcpy(pcb.dbg->elem_ver, "01", 2);
    blk.pcb = &pcb;
    blk.ep = 5;
  }
  void TearDown() override {
    dbg_cleanup(&pcb);
    dbg_reset_for_tests();
    dbgstmt_reset_for_tests();
    cv_set_token_source(keep_tokens);
    cv_token_reset();
    la_set_msg_reader(nullptr);
    la_reset_for_tests();
    PlRunSession::TearDown();
  }

  // A field line naming TST's field `name` at occurrence `occ`, holding `value`.
  static DbgFldLine line(const char* name, const char* occ = "001", const char* value = "") {
    DbgFldLine f;
    std::memcpy(f.ap, "TST", 3);
    put_text(reinterpret_cast<uint8_t*>(f.name), 22, name);
    std::memcpy(f.occ, occ, 3);
    f.value.assign(80, ' ');
    std::memcpy(f.value.data(), value, std::strlen(value));
    return f;
  }
  static std::string trimmed(const DbgFldLine& f) {
    std::string s(f.value.begin(), f.value.end());
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' '));
    return s;
  }
  std::string shown(const char* name, const char* occ = "001") {
    DbgFldLine f = line(name, occ);
    cnv_fld_val(&blk, &f, 1, nullptr);
    return trimmed(f);
  }

  PlModule module;
  ARB* cnst = nullptr;
  std::vector<uint8_t> area;
  std::vector<uint8_t*> slots;
  IiExecBlock blk{};
  CvTokenSource keep_tokens = nullptr;
};

// Each kind of field shown, then an edited text stored and shown again.
TEST_F(DbgFld, ValuesShowAndStoreByFieldKind) {
  struct Case {
    const char* name;
    const char* shown;   // the value as the line shows it
    const char* typed;   // an edited text
    const char* after;   // shown after storing it
  } cases[] = {
      {"CUSTOMER", "WIDGETS", "ACME", "ACME"},
      {"PRICE", "123.45", "9.5", "9.50"},
      {"STATUS", "CLOSED", "OPEN", "OPEN"},
      {"QTY", "", "42", "42"},          // the null value shows blank
      {"SHIPPED", "0000-00-00", "2024-02-29", "2024-02-29"},  // under the language's mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.name), c.shown);
    DbgFldLine f = line(c.name, "001", c.typed);
    EXPECT_EQ(cnv_fld_val(&blk, &f, 2, nullptr), 1);
    EXPECT_EQ(shown(c.name), c.after);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()), 10), "ACME      ");
  EXPECT_EQ(pd_cvb(area.data() + 10, 4), 950);
  EXPECT_EQ(get_le16(area.data() + 18), 1);  // the token's number
  EXPECT_EQ(pd_cvb(area.data() + 20, 3), 42);
  // A blank text stores the null value.
  DbgFldLine q = line("QTY", "001", "");
  EXPECT_EQ(cnv_fld_val(&blk, &q, 2, nullptr), 1);
  EXPECT_EQ(pd_cvb(area.data() + 20, 3), 99999);
  EXPECT_EQ(shown("QTY"), "");
}

// A text that does not convert, an occurrence outside the element and an
// unknown field show "?" and store nothing.
TEST_F(DbgFld, WhatCannotBeConvertedShowsQuestionMarksAndStoresNothing) {
  const std::vector<uint8_t> before = area;
  struct Case {
    const char* name;
    const char* occ;
    const char* typed;
  } cases[] = {
      {"PRICE", "001", "12x"},   {"SHIPPED", "001", "2024-13-45"}, {"STATUS", "001", "NOSUCH"},
      {"LINES", "003", "5"},     {"LINES", "000", "abc"},          {"NOSUCH", "001", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.occ);
    DbgFldLine f = line(c.name, c.occ, c.typed);
    EXPECT_EQ(cnv_fld_val(&blk, &f, 2, nullptr), 0);
    EXPECT_EQ(f.value[0], '?');
    EXPECT_EQ(area, before);
  }
  EXPECT_EQ(shown("LINES", "002"), "8");
  EXPECT_EQ(shown("LINES", "003").substr(0, 3), "???");
}

// A file field's null value is its place in the file's null-values
// record: shown blank, and a blank text stores it.
TEST_F(DbgFld, AFileFieldsNullValueComesFromTheFilesNullValuesRecord) {
  // ORDQTY of file ORDLINE (record of 48 bytes) at offset 44 of the area;
  // the file's null-values record holds 99999 there.
  uint8_t null_rec[48] = {};
  pd_cvp(null_rec + 44, 3, 99999);
  const std::string text =
      "element TST 01 ORDQTY file=ORDLINE number=1000001 offset=44 len=3 type=8 digits=5 mask=99999 null=99999\n" +
      dict_entries_text("TST", "01", 95, {"INITIAL"}) +
      dict_initial_text("TST", "01", "ORDLINE", 2, std::vector<uint8_t>(std::begin(null_rec), std::end(null_rec)));
  std::string err;
  ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
  FDB file;
  INIT_FDB(&file, FI_KIND_DISK, 48, 0, nullptr, 0);
  INIT_DB_PATH(&file, "XDB", "TST", "01", "ORDLINE", PATH_TYPE_DATA);
  std::vector<uint8_t> cfi(kCfiSize, 0);
  fdb_put(&cfi[CFI_FDB], file, FdbWireRefs{});
  put_le16(&cfi[CFI_NO], 3);
  put_sub_rec(pc, PCS_CFI, cfi);
  pd_cvp(area.data() + 44, 3, 99999);
  EXPECT_EQ(shown("ORDQTY"), "");
  pd_cvp(area.data() + 44, 3, 12);
  EXPECT_EQ(shown("ORDQTY"), "12");
  DbgFldLine f = line("ORDQTY", "001", "");
  EXPECT_EQ(cnv_fld_val(&blk, &f, 2, nullptr), 1);
  EXPECT_EQ(pd_cvb(area.data() + 44, 3), 99999);
}

}  // namespace

// ---------------------------------------------------------------- the dialogue

namespace {

// The statements of ORDERS's event point 5, one trap each (the first
// instruction of statement n at offset 4n of block 1):
constexpr const char* kStmts[] = {
    "SET TST CUSTOMER \"\" \"\" X",   // 0
    "IF TST STATUS \"\" EQ \"\" 2",    // 1: token 2 of a coded field
    "IF TST STATUS \"\" EQ \"\" -",    // 2: blank
    "SET TST STATUS \"\" \"\" 7",      // 3: no such token
    "IF TST CUSTOMER \"\" EQ \"\" 2",  // 4: not a coded field
    "SET TST PRICE \"\" \"\" 1",       // 5
};
constexpr int kStmtCount = 6;

class DbgFldDialogue : public DbgFld {
 protected:
  void SetUp() override {
    DbgFld::SetUp();
    if (HasFatalFailure()) return;
    std::string text = "process TST 01 INPUT ORDERS\n";
    for (int s = 0; s < kStmtCount; ++s)
      text += "stmt TST 01 " + std::to_string(PT_INPUT) + " ORDERS ep=5 seq=" + std::to_string(100 + 10 * s) + " " +
              kStmts[s] + "\n";
    std::string err;
    ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
    FDB f;
    INIT_INST_FDB(&f);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1);
    inst = f.fdb_arb;
    std::vector<uint8_t> b(kInstBlockSize, 0);
    ASSERT_EQ(fm_put_rec(inst, b.data(), uint16_t(b.size())), 1);
    module.inst_arb = inst;
    DbgBlk* d = pcb.dbg;
    d->inst_arb = inst;
    d->trap_cnt = kStmtCount;
    d->traps.assign(size_t(kStmtCount) * kTrapSize, 0);
    for (int s = 0; s < kStmtCount; ++s) {
      uint8_t* t = d->traps.data() + size_t(s) * kTrapSize;
      put_le32(t + TRAP_ADDR, 1u | uint32_t(4 * s) << 16);
      put_le32(t + TRAP_SEQ, 100u + 10u * uint32_t(s));
      put_le16(t + TRAP_EP, 5);
      d->trap_ndx.push_back(uint32_t(s));
    }
    d->toc.assign(kTocSize, 0);
    d->toc[TOC_EP] = 5;
    put_le32(d->toc.data() + TOC_LAST, kStmtCount - 1);
    d->toc_cnt = 1;
    d->stmt_rows = kStmtCount;
    // The debugger's surface: the statement window and the field area.
    screen_standin_reset();
    last_show.reset();
    screen_watch_shows([this](const WmModelView& m) { last_show = m; });
    wm::SrfDef srf;
    srf.rows = 12;
    srf.cols = 80;
    wm::Tsrf* s = wm::WM_CREATE_SRF(&srf, com->com_gbl_scope);
    ASSERT_NE(s, nullptr);
    d->srf[1] = srf.handle;
    wm::SrfDef first;
    ASSERT_NE(wm::WM_CREATE_SRF(&first, com->com_gbl_scope), nullptr);
    d->srf[0] = first.handle;
    int row = 1;
    for (auto [wnd, rows] : {std::pair{&d->wnd_stmt, kStmtCount}, {&d->wnd_fld, 3}}) {
      wm::WndDef w;
      wm::INIT_WND(&w, row, 1, rows, 80, 0);
      wm::Twnd* t = wm::WM_ATTACH(&w, s, com->com_gbl_scope);
      ASSERT_NE(t, nullptr);
      *wnd = t->handle;
      row += rows;
    }
  }
  ~DbgFldDialogue() override { screen_watch_shows(nullptr); }

  // Runs one stop at statement 0; the dialogue's code.
  uint32_t stop() {
    IiCtx ctx{};
    ctx.pc = MADDR(inst, 1);
    uint32_t code = 999;
    EXPECT_EQ(dbg_stmt(&blk, &ctx, &code), 1);
    return code;
  }
  static WmShowReply reply(int32_t key, int32_t row = 0, std::vector<WmTyped> typed = {}) {
    WmShowReply r;
    r.key = key;
    r.row = row;
    r.col = row != 0 ? 1 : 0;  // the cursor on the line's first column
    r.typed = std::move(typed);
    return r;
  }
  // What a window showed at the last show, row by row.
  std::vector<std::string> rows(uint32_t wnd, size_t count) const {
    std::vector<std::string> out = last_show ? dbg_window_rows(*last_show, wnd) : std::vector<std::string>{};
    out.resize(count);
    return out;
  }

  std::optional<WmModelView> last_show;
  ARB* inst = nullptr;
};

// Token literals of a coded field's SET and IF show as the token's text.
TEST_F(DbgFldDialogue, TokenLiteralsShowAsTheirTexts) {
  screen_standin_push_key(kDbgContinue);
  EXPECT_EQ(stop(), uint32_t(kDbgContinue));
  std::vector<std::string> lines = rows(pcb.dbg->wnd_stmt, kStmtCount);
  // The second operand stands at column 54 for 22 characters.
  auto operand = [&](int s) { return lines[size_t(s)].substr(53, 22); };
  EXPECT_EQ(operand(1), "CLOSED                ");
  EXPECT_EQ(operand(2), std::string(22, ' '));
  EXPECT_EQ(operand(3), std::string(22, '?'));
  EXPECT_EQ(operand(4).substr(0, 2), "2 ");
  EXPECT_EQ(operand(5).substr(0, 2), "1 ");
}

// Field display (268) on a statement's line, then an edited value stored;
// a text that does not convert shows "?" and stores nothing.
TEST_F(DbgFldDialogue, FieldEditStoresTheEditedValue) {
  screen_standin_push_reply(reply(kDbgFieldEdit, 1));
  screen_standin_push_reply(reply(kDbgFieldEdit, 0, {{2, 33, "ACME"}}));
  screen_standin_push_key(kDbgContinue);
  EXPECT_EQ(stop(), uint32_t(kDbgContinue));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()), 10), "ACME      ");
  std::string want(40, ' ');  // a statement's field without an occurrence shows none
  want.replace(DBG_FLD_COL_AP - 1, 3, "TST");
  want.replace(DBG_FLD_COL_NAME - 1, 8, "CUSTOMER");
  want.replace(DBG_FLD_COL_VALUE - 1, 4, "ACME");
  EXPECT_EQ(rows(pcb.dbg->wnd_fld, 3)[1].substr(0, 40), want);

  const std::vector<uint8_t> before = area;
  screen_standin_push_reply(reply(kDbgFieldEdit, 6));  // SET TST PRICE
  screen_standin_push_reply(reply(kDbgContinue, 0, {{2, 33, "12x"}}));
  EXPECT_EQ(stop(), uint32_t(kDbgContinue));
  EXPECT_EQ(area, before);
  EXPECT_EQ(std::string(pcb.dbg->fld[0].name, 5), "PRICE");
  EXPECT_EQ(pcb.dbg->fld[0].value[0], '?');
}

// Field entry (267): the named fields are looked up at the next end code
// (which only shows again), a name not found or an occurrence outside the
// element shows "?", and the values can then be edited.
TEST_F(DbgFldDialogue, FieldEntryLooksUpTheNamedFields) {
  const std::vector<uint8_t> lines_before(area.begin() + 24, area.end());
  screen_standin_push_key(kDbgFieldEntry);
  screen_standin_push_reply(reply(
      kDbgStep, 0, {{2, 1, "TST"}, {2, 6, "PRICE"}, {2, 29, "001"}, {3, 1, "TST"}, {3, 6, "LINES"}, {3, 29, "009"}}));
  screen_standin_push_reply(reply(kDbgContinue, 0, {{2, 33, "7.25"}, {3, 33, "5"}}));
  com_dbg_ctl_bits = DBG_ENTERED;
  EXPECT_EQ(stop(), uint32_t(kDbgContinue));
  EXPECT_EQ(com_dbg_ctl_bits & DBG_STEP, 0u);  // the end code of the entry did not step
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  EXPECT_EQ(pd_cvb(area.data() + 10, 4), 725);
  EXPECT_EQ(std::vector<uint8_t>(area.begin() + 24, area.end()), lines_before);
  EXPECT_EQ(pcb.dbg->fld[1].value[0], '?');
  std::string v0(pcb.dbg->fld[0].value.begin(), pcb.dbg->fld[0].value.begin() + 4);
  EXPECT_EQ(v0, "7.25");
}

}  // namespace
