// The image instructions on a process with one image on the headless
// window manager (and, for OUTPUT processes, the report stand-in): the
// cursor tests and moves, the attribute and display statements, the
// messages, and the register loads other families' code needs.
#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../procrt/fpimg_fixture.h"
#include "../procrt/rwdgt_fixture.h"
#include "interp/internal/ii.h"
#include "formats/formats.h"
#include "filemgr/descriptors.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/interp_scripts.h"
#include "ii_move_fixture.h"
#include "procrt/procrt.h"
#include "support/report_record.h"
#include "rtlib/rtlib.h"
#include "support/profile.h"
#include "screen/screen.h"
#include "support/screen_model.h"

namespace {

// LD_REG_1 to LD_REG_4: each sets only its register.
class IiImgRegs : public IiMoveFixture {};

TEST_F(IiImgRegs, LoadRegisterSetsOnlyItsRegister) {
  uint8_t a[4], b[4], c[4], d[4];
  const std::array<uint8_t*, 4> regs{a, b, c, d};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n + 1);
    const uint16_t op = uint16_t(INST_LD_REG_1 + 2 * n);
    ASSERT_EQ(exec({Inst(op, kInstLdRegLen).u32(LD_REG_OFF_VALUE, 0)}, regs), 0u);
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(ctx.reg[r], r == n ? nullptr : regs[size_t(r)]) << r + 1;
  }
}

// The text register 1 points at for MSG_TMP (opcode 104 loads it).
std::string g_text;
constexpr uint16_t kLoadText = 104;
void load_text(IiExecBlock*, IiCtx* ctx) {
  ctx->reg[0] = reinterpret_cast<uint8_t*>(g_text.data());
  PC_ADJUST(kInstBareLen, ctx);
}

// One instruction's bytes.
struct ImgCode {
  std::vector<uint8_t> b;
  ImgCode& add(uint16_t op, uint32_t len) {
    size_t at = b.size();
    b.resize(at + inst_round(len), 0);
    put_le16(b.data() + at, op);
    last = at;
    return *this;
  }
  ImgCode& u8(int off, uint8_t v) {
    b[last + size_t(off)] = v;
    return *this;
  }
  ImgCode& u16(int off, uint16_t v) {
    put_le16(b.data() + last + off, v);
    return *this;
  }
  ImgCode& u32(int off, uint32_t v) {
    put_le32(b.data() + last + off, v);
    return *this;
  }
  ImgCode& id(int ap_off, int name_off, const char* ap, const char* name) {
    std::string a = (std::string(ap) + "   ").substr(0, 3), n = (std::string(name) + std::string(22, ' ')).substr(0, 22);
    std::memcpy(b.data() + last + ap_off, a.data(), 3);
    std::memcpy(b.data() + last + name_off, n.data(), 22);
    return *this;
  }
  size_t last = 0;
};

constexpr uint8_t kTfLevel = 10;  // the first condition column

class IiImg : public FpImgSession {
 protected:
  void SetUp() override {
    FpImgSession::SetUp();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    ii_inst_fns[kLoadText] = ii_inst_fns[kLoadText + 1] = load_text;
    com->com_no_db_traps = 1;
    com->com_scr_rows = 24;
    com->com_scr_cols = 80;
    report_reset();
  }
  void TearDown() override {
    pcb.profile = nullptr;
    report_reset();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    FpImgSession::TearDown();
  }

  // The user's profile grants every class but `classes`; the process's
  // rights are checked.
  void user_lacks(std::initializer_list<int> classes) {
    profile = profile_lacking(classes);
    pcb.profile = profile.data();
    if (uint8_t* p9 = pi_pdf_rec(&pcb, 9, kPdf9OpPhase + 1)) p9[kPdf9OpPhase] = '2';
  }
  std::vector<uint8_t> profile;

  // The image with its items, current, in a window of its own; the items'
  // regions written; the call log empty.
  void image(const std::vector<FpItem>& items, uint8_t depth = 0) {
    build(items, depth);
    wnd = show_image();
    // Compiled items count their occurrences from 1.
    for (uint16_t i = 1; i <= items.size(); ++i) put_le16(citm(i) + CITM_OCC, 1);
    screen_standin_calls().clear();
  }
  // Item i's compiled record, to change what the fixture wrote.
  uint8_t* citm(uint16_t i) { return const_cast<uint8_t*>(pcb.itm_tbl[i].itm); }
  void name_item(uint16_t i, const char* name, uint16_t occ) {
    std::string n = (std::string(name) + std::string(22, ' ')).substr(0, 22);
    std::memcpy(citm(i) + CITM_FLD_NAME, n.data(), 22);
    put_le16(citm(i) + CITM_OCC, occ);
  }
  void rect(uint16_t i, uint32_t last_row, uint32_t last_col) {
    put_le32(citm(i) + CITM_LAST_POS, last_row);
    put_le32(citm(i) + CITM_LAST_POS + 4, last_col);
  }

  // Runs the code (an END is added) as an event point in a scope level of
  // its own: the level's code (1 when it ended normally).
  uint32_t run(ImgCode code) {
    code.add(INST_END, kInstBareLen);
    run_b = IiExecBlock{};
    run_b.pcb = &pcb;
    run_b.entry_pc = code.b.data();
    run_b.tf_final = kTfUnset;
    return MARK(MARK_PLAIN, [](void* p) { ii_exec(static_cast<IiExecBlock*>(p)); }, &run_b, ut_cleanup);
  }
  uint32_t tf() { return GET_TF(kTfLevel, &run_b.tf_final); }

  std::string cursor_ap() { return std::string(reinterpret_cast<char*>(r7() + kPdf7CursAp), 3); }
  std::string cursor_name() { return std::string(reinterpret_cast<char*>(r7() + kPdf7CursFld), 22); }

  uint32_t wnd = 0;
  IiExecBlock run_b{};
};

std::string img_pad(const char* s) { return (std::string(s) + std::string(22, ' ')).substr(0, 22); }

// ---------------------------------------------------------------- AT FIELD

TEST_F(IiImg, AtFieldOnTheSecondItemOfOneOccurrenceCountsTwo) {
  image({{3, 5, 5}, {4, 5, 5}, {6, 5, 5}});
  name_item(1, "AMOUNT", 1);
  name_item(2, "AMOUNT", 1);
  name_item(3, "AMOUNT", 2);
  for (uint16_t i = 1; i <= 3; ++i) rect(i, get_le32(citm(i) + CITM_ROW), 9);
  pcb.curs_row = 4;
  pcb.curs_col = 7;
  ImgCode c;
  c.add(INST_AT_FIELD_2, kInstImgPosLen).id(IMG_POS_OFF_AP, IMG_POS_OFF_NAME, "TST", "AMOUNT").u8(IMG_POS_OFF_TF, kTfLevel);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(cursor_ap(), "TST");
  EXPECT_EQ(cursor_name(), img_pad("AMOUNT"));
  EXPECT_EQ(get_le16(r7() + kPdf7CursItm), 1u);  // the first occurrence as stored
  EXPECT_EQ(get_le16(r7() + kPdf7CursSeq), 2u);  // the count

  // The item of the next occurrence counts 1 again.
  pcb.curs_row = 6;
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(get_le16(r7() + kPdf7CursItm), 2u);
  EXPECT_EQ(get_le16(r7() + kPdf7CursSeq), 1u);
}

TEST_F(IiImg, AtFieldWithTheCursorRowZeroIsFalseAndClearsTheFields) {
  image({{3, 5, 5}});
  rect(1, 3, 9);
  std::memcpy(r7() + kPdf7CursAp, "OLDOLD NAME", 11);
  put_le16(r7() + kPdf7CursItm, 7);
  put_le16(r7() + kPdf7CursSeq, 8);
  pcb.curs_row = 0;
  pcb.curs_col = 6;
  ImgCode c;
  c.add(INST_AT_FIELD_0, kInstImgPosLen).u8(IMG_POS_OFF_TF, kTfLevel);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(tf(), TF_FALSE);
  EXPECT_EQ(cursor_ap(), "   ");
  EXPECT_EQ(cursor_name(), std::string(22, ' '));
  EXPECT_EQ(get_le16(r7() + kPdf7CursItm), 0u);
  EXPECT_EQ(get_le16(r7() + kPdf7CursSeq), 0u);

  // On the item the same instruction finds it.
  pcb.curs_row = 3;
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(cursor_name(), img_pad("FIELD1"));
}

TEST_F(IiImg, AtFieldLeavesOutItemsAboveTheEntryLevel) {
  FpItem deep{3, 5, 5};
  deep.depth = 3;
  image({deep});
  rect(1, 3, 9);
  pcb.curs_row = 3;
  pcb.curs_col = 5;
  ImgCode c;
  c.add(INST_AT_FIELD_0, kInstImgPosLen).u8(IMG_POS_OFF_TF, kTfLevel);
  phase(1, 1);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(tf(), TF_FALSE);
  phase(7, 1);  // lifted in the change phase
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(tf(), TF_TRUE);
}

// ---------------------------------------------------------------- POSITION

TEST_F(IiImg, PositionBelowTheLastRowKeepsTheScreenRowsAndNoCursorRow) {
  image({{30, 5, 5}, {4, 6, 5}});
  name_item(1, "LOW", 1);
  ImgCode c;
  c.add(INST_POSITION_2, kInstImgPosLen).id(IMG_POS_OFF_AP, IMG_POS_OFF_NAME, "TST", "LOW");
  pcb.pend_opt = 331;
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(get_le32(r7() + kPdf7CursRow), 24u);
  EXPECT_EQ(get_le32(r7() + kPdf7CursCol), 5u);
  EXPECT_EQ(pcb.curs_row, 0);
  EXPECT_EQ(pcb.curs_col, 5);
  EXPECT_EQ(pcb.pend_opt, 0u);

  ImgCode to_second;
  to_second.add(INST_POSITION_2, kInstImgPosLen).id(IMG_POS_OFF_AP, IMG_POS_OFF_NAME, "TST", "FIELD2");
  ASSERT_EQ(run(to_second), 1u);
  EXPECT_EQ(pcb.curs_row, 4);
  EXPECT_EQ(pcb.curs_col, 6);
  EXPECT_EQ(get_le32(r7() + kPdf7CursRow), 4u);
}

TEST_F(IiImg, PositionZeroLimitsTheRequestedPositionToTheScreen) {
  image({{3, 5, 5}});
  put_le32(r7() + kPdf7CursRow, 99);
  put_le32(r7() + kPdf7CursCol, 0);
  ImgCode c;
  c.add(INST_POSITION_0, kInstImgPosLen);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(get_le32(r7() + kPdf7CursRow), 24u);
  EXPECT_EQ(get_le32(r7() + kPdf7CursCol), 1u);
  EXPECT_EQ(pcb.curs_req, kCursDefault);
  EXPECT_EQ(pcb.curs_row, 0);  // no item there
  put_le32(r7() + kPdf7CursRow, 3);
  put_le32(r7() + kPdf7CursCol, 5);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(pcb.curs_row, 3);
  EXPECT_EQ(pcb.curs_col, 5);
}

// ---------------------------------------------------------------- attributes

TEST_F(IiImg, OkInputWithoutTheChangeRightDoesNothing) {
  image({{3, 5, 5}});
  put_le32(citm(1) + CITM_SECR + 4, 12);  // a modify class
  ImgCode c;
  c.add(INST_CHR_DEF, kInstChrDefLen).id(CHR_DEF_OFF_AP, CHR_DEF_OFF_NAME, "TST", "FIELD1").u32(CHR_DEF_OFF_OCC1, 1)
      .u32(CHR_DEF_OFF_OCC2, 1).u32(CHR_DEF_OFF_VALUE, 0x1045).u32(CHR_DEF_OFF_CHANGE, 0x1045)
      .u16(CHR_DEF_OFF_STMT, 50);
  user_lacks({12});
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(mask_at(3, 5) & 0x1040u, 0u);
  EXPECT_EQ(pcb.itm_tbl[1].ilf_bits, 0u);

  user_lacks({});
  ASSERT_EQ(run(c), 1u);
  // The item's five cells take the bits, the cell after them not.
  EXPECT_EQ(mask_at(3, 5) & 0x1045u, 0x1045u);
  EXPECT_EQ(mask_at(3, 9) & 0x1045u, 0x1045u);
  EXPECT_EQ(mask_at(3, 10) & 0x1040u, 0u);
  EXPECT_EQ(pcb.itm_tbl[1].ilf_bits, 0x1045u);
  EXPECT_EQ(pcb.itm_tbl[1].input, 1);
}

TEST_F(IiImg, AttributeRulesByStatementAndPhase) {
  struct Case {
    const char* what;
    uint16_t stmt;
    uint8_t phase;
    uint32_t base;
    bool changes;
  } cases[] = {
      {"OK INPUT of an input item", 50, 7, 0x0D, true},
      {"OK INPUT of an item that takes no input", 50, 7, 0x0C, false},
      {"OK INPUT in the inquire phase", 50, 3, 0x0D, false},
      {"NO INPUT in the key-entry phase", 46, 6, 0x0D, false},
      {"NO INPUT in the change phase", 46, 7, 0x0D, true},
      {"INVERSE in the inquire phase", 41, 3, 0x0D, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    FpItem it{3, 5, 5};
    it.base = k.base;
    image({it});
    phase(k.phase, 0);
    ImgCode c;
    c.add(INST_CHR_ALL, kInstChrAllLen).u32(CHR_ALL_OFF_VALUE, 0x80).u32(CHR_ALL_OFF_CHANGE, 0x80)
        .u16(CHR_ALL_OFF_STMT, k.stmt);
    ASSERT_EQ(run(c), 1u);
    EXPECT_EQ(mask_at(3, 5) & 0x80u, k.changes ? 0x80u : 0u);
  }
}

TEST_F(IiImg, BlinkMovesTheCursorToTheItem) {
  image({{3, 5, 5}, {7, 9, 4}});
  pcb.pend_opt = 331;
  ImgCode c;
  c.add(INST_CHR_DEF, kInstChrDefLen).id(CHR_DEF_OFF_AP, CHR_DEF_OFF_NAME, "TST", "FIELD2").u32(CHR_DEF_OFF_OCC1, 1).u32(CHR_DEF_OFF_OCC2, 1)
      .u32(CHR_DEF_OFF_VALUE, 0x200).u32(CHR_DEF_OFF_CHANGE, 0x200).u32(CHR_DEF_OFF_CLEAR, 0x40)
      .u16(CHR_DEF_OFF_STMT, 10);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(pcb.curs_row, 7);
  EXPECT_EQ(pcb.curs_col, 9);
  EXPECT_EQ(pcb.curs_req, kCursRowCol);
  EXPECT_EQ(pcb.pend_opt, 0u);
}

TEST_F(IiImg, ColorTakesItsByteFromTheOptionRecord) {
  image({{3, 5, 5}});
  r7()[kPdf7FgColour] = 2;
  r7()[kPdf7BgColour] = 5;
  ImgCode c;
  c.add(INST_CHR_ALL, kInstChrAllLen).u16(CHR_ALL_OFF_STMT, 93);
  ASSERT_EQ(run(c), 1u);
  uint32_t mask = 0;
  uint8_t colour = 0;
  ASSERT_TRUE(screen_attr_at(wnd, 1, 3, 5, &mask, &colour));
  EXPECT_EQ(colour, 2 * 16 + 5);
}

// ---------------------------------------------------------------- BLANK and DISPLAY

TEST_F(IiImg, BlankThroughDsplVarStaysThroughDsplAllLastsOneDisplay) {
  image({{3, 5, 5}, {4, 5, 5}});
  // Both items shown with a value first.
  std::memcpy(data(), "AAAAA", 5);
  ImgCode first;
  first.add(INST_DSPL_ALL, kInstDsplAllLen);
  ASSERT_EQ(run(first), 1u);
  ASSERT_EQ(text_at(3, 5, 5), "AAAAA");
  ASSERT_EQ(text_at(4, 5, 5), "AAAAA");
  pcb.itm_tbl[1].changed = pcb.itm_tbl[2].changed = 0;
  // DSPL VAR: the occurrences in registers 1 and 2.
  ImgCode var;
  var.add(INST_LD_REG_1, kInstLdRegLen).u32(LD_REG_OFF_VALUE, 1);
  var.add(INST_LD_REG_2, kInstLdRegLen).u32(LD_REG_OFF_VALUE, 1);
  var.add(INST_DSPL_VAR, kInstDsplVarLen).u8(DSPL_VAR_OFF_BLANK, 1).id(DSPL_VAR_OFF_AP, DSPL_VAR_OFF_NAME, "TST", "FIELD1");
  ASSERT_EQ(run(var), 1u);
  EXPECT_EQ(pcb.itm_tbl[1].blank, 2);
  EXPECT_EQ(pcb.itm_tbl[1].changed, 1);
  EXPECT_EQ(pcb.itm_tbl[2].blank, 0);
  EXPECT_EQ(text_at(3, 5, 5), "     ");  // shown empty
  EXPECT_EQ(text_at(4, 5, 5), "AAAAA");

  // DSPL ALL: blank for that display, the flag back afterwards.
  ImgCode all;
  all.add(INST_DSPL_ALL, kInstDsplAllLen).u8(DSPL_ALL_OFF_BLANK, 1);
  ASSERT_EQ(run(all), 1u);
  EXPECT_EQ(text_at(3, 5, 5), "     ");
  EXPECT_EQ(text_at(4, 5, 5), "     ");
  EXPECT_EQ(pcb.itm_tbl[2].blank, 0);
  EXPECT_EQ(pcb.itm_tbl[1].blank, 2);  // DSPL VAR's stays

  // DISPLAY brings the item back and asks for bit 0x10 off.
  ImgCode show;
  show.add(INST_DSPL_DEF, kInstDsplDefLen).id(DSPL_DEF_OFF_AP, DSPL_DEF_OFF_NAME, "TST", "FIELD2")
      .u32(DSPL_DEF_OFF_OCC1, 1).u32(DSPL_DEF_OFF_OCC2, 1);
  ASSERT_EQ(run(show), 1u);
  EXPECT_EQ(text_at(3, 5, 5), "     ");
  EXPECT_EQ(text_at(4, 5, 5), "AAAAA");
  EXPECT_EQ(mask_at(4, 5) & 0x10u, 0u);
  EXPECT_EQ(pcb.itm_tbl[2].blank, 0);
  EXPECT_EQ(pcb.itm_tbl[1].blank, 2);
}

TEST_F(IiImg, DisplayWithoutTheReadRightShowsTheItemHidden) {
  image({{3, 5, 5}});
  put_le32(citm(1) + CITM_SECR, 4);  // a read class
  user_lacks({4});
  ImgCode c;
  c.add(INST_DSPL_ALL, kInstDsplAllLen);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(mask_at(3, 5) & 0x10u, 0x10u);  // hidden
  // A profile that grants the class shows the item.
  user_lacks({});
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(mask_at(3, 5) & 0x10u, 0u);
}

// A DISPLAY that reaches a window that is not active changes its items at
// once: the window manager keeps the change and draws it when the window
// is shown, so the image loop needs no redisplay. The update state is the
// show's to set (2 after it converted the operator's input), never the
// display's.
TEST_F(IiImg, DisplayOnAnInactiveWindowChangesTheItemsAtOnce) {
  image({{3, 5, 5}, {4, 5, 5}});
  ImgCode c;
  c.add(INST_DSPL_ALL, kInstDsplAllLen);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(pcb.itm_tbl[1].upd_state, 1);
  EXPECT_EQ(pcb.redisplay, 0);
  wm::Twnd* w = wm::wnd_handles().get(wnd);
  ASSERT_EQ(wm::wm_deactv(w), 1);
  std::memcpy(data(), "AAAAA", 5);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(text_at(3, 5, 5), "AAAAA");
  EXPECT_EQ(text_at(4, 5, 5), "AAAAA");
  EXPECT_EQ(pcb.itm_tbl[1].upd_state, 1);
  EXPECT_EQ(pcb.itm_tbl[2].upd_state, 1);
  EXPECT_EQ(pcb.redisplay, 0);
  wm::wm_actv(w);
  EXPECT_EQ(w->mod & wm::kModInactive, 0);
}

// REFRESH of an input process gives its region back the widget it had
// (or none) after the show; other processes keep what the widget refill
// gave.
TEST_F(IiImg, RefreshOfAnInputProcessKeepsTheRegionsWidget) {
  image({{3, 5, 5}});
  std::vector<uint8_t> mine(kWdgtSize, 'w');
  struct Case {
    uint8_t type;
    bool had;
  } cases[] = {{PT_INPUT, true}, {PT_TBLSRC, false}, {PT_MENU, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.type));
    invoc_name(pcb.invoc, "TST", "01", k.type, "ORDERS", 'k');
    ASSERT_EQ(wm::wm_upd_reg_wdgt(wm::wnd_handles().find(wnd), k.had ? mine.data() : nullptr), 1);
    screen_standin_calls().clear();
    ImgCode c;
    c.add(INST_REFRESH, kInstImgMsgLen);
    ASSERT_EQ(run(c), 1u);
    EXPECT_EQ(calls({"wm_show"}), std::vector<std::string>{"wm_show 66"});
    const wm::Twnd* hw = screen_standin_window(wnd);
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->wdgt_copy, k.had ? mine : std::vector<uint8_t>{});
  }
}

TEST_F(IiImg, AnOutputProcessChangesItsReportImage) {
  image({{3, 5, 5}});
  invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
  rpt_blk report{};
  pcb.rpt_blk = &report;
  pcb.img_tbl[1].rpt_img = 6;  // the report image number
  ImgCode c;
  c.add(INST_DSPL_ALL, kInstDsplAllLen).u8(DSPL_ALL_OFF_BLANK, 1);
  c.add(INST_CHR_ALL, kInstChrAllLen).u32(CHR_ALL_OFF_VALUE, 0x80).u32(CHR_ALL_OFF_CHANGE, 0x80)
      .u16(CHR_ALL_OFF_STMT, 41);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(calls({"wm_upd", "wm_show"}), std::vector<std::string>{});
  std::vector<std::string> ops;
  for (const ReportCall& rc : report_calls()) {
    EXPECT_EQ(rc.ref, &report);
    ops.push_back(rc.op);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"rm_upd_itm", "rm_upd_chr"}));
  EXPECT_EQ(report_calls()[0].args, (std::vector<uintptr_t>{6, 3, 5, 0, 0, 2}));
  EXPECT_EQ(report_calls()[1].args[5], 0x80u);
  pcb.rpt_blk = nullptr;
}

// The display and attribute statements on a report image: the blank flag
// the report item is updated with, and what stays on the item afterwards;
// OK INPUT without the change right changes nothing there either.
TEST_F(IiImg, ReportImageStatementsTable) {
  struct Case {
    const char* what;
    uint16_t op;
    uint8_t blank;
    bool deny_modify;
    std::vector<std::string> ops;
    uintptr_t shown_blank;  // the blank flag rm_upd_itm was given
    uint8_t after;          // the item's blank flag afterwards
  } cases[] = {
      {"BLANK through DSPL VAR stays", INST_DSPL_VAR, 1, false, {"rm_upd_itm"}, 2, 2},
      {"BLANK through DSPL ALL lasts one display", INST_DSPL_ALL, 1, false, {"rm_upd_itm"}, 2, 0},
      {"BLANK through DSPL DEF lasts one display", INST_DSPL_DEF, 1, false, {"rm_upd_itm"}, 2, 0},
      {"DISPLAY through DSPL VAR", INST_DSPL_VAR, 0, false, {"rm_upd_itm"}, 0, 0},
      {"OK INPUT with the change right", INST_CHR_ALL, 0, false, {"rm_upd_chr"}, 0, 0},
      {"OK INPUT without the change right", INST_CHR_ALL, 0, true, {}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    image({{3, 5, 5}});
    invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
    put_le32(citm(1) + CITM_SECR + 4, 12);  // a modify class
    if (k.deny_modify) user_lacks({12});
    rpt_blk report{};
    pcb.rpt_blk = &report;
    ImgCode c;
    c.add(INST_LD_REG_1, kInstLdRegLen).u32(LD_REG_OFF_VALUE, 1);
    c.add(INST_LD_REG_2, kInstLdRegLen).u32(LD_REG_OFF_VALUE, 1);
    if (k.op == INST_DSPL_VAR)
      c.add(INST_DSPL_VAR, kInstDsplVarLen).u8(DSPL_VAR_OFF_BLANK, k.blank).id(DSPL_VAR_OFF_AP, DSPL_VAR_OFF_NAME, "TST", "FIELD1");
    else if (k.op == INST_DSPL_DEF)
      c.add(INST_DSPL_DEF, kInstDsplDefLen).u8(DSPL_DEF_OFF_BLANK, k.blank).id(DSPL_DEF_OFF_AP, DSPL_DEF_OFF_NAME, "TST", "FIELD1")
          .u32(DSPL_DEF_OFF_OCC1, 1).u32(DSPL_DEF_OFF_OCC2, 1);
    else if (k.op == INST_DSPL_ALL)
      c.add(INST_DSPL_ALL, kInstDsplAllLen).u8(DSPL_ALL_OFF_BLANK, k.blank);
    else
      c.add(INST_CHR_ALL, kInstChrAllLen).u32(CHR_ALL_OFF_VALUE, 0x1045).u32(CHR_ALL_OFF_CHANGE, 0x1045)
          .u16(CHR_ALL_OFF_STMT, 50);
    ASSERT_EQ(run(c), 1u);
    std::vector<std::string> ops;
    for (const ReportCall& rc : report_calls()) ops.push_back(rc.op);
    EXPECT_EQ(ops, k.ops);
    if (!ops.empty() && ops[0] == "rm_upd_itm") {
      EXPECT_EQ(report_calls()[0].args.back(), k.shown_blank);
    }
    EXPECT_EQ(pcb.itm_tbl[1].blank, k.after);
    EXPECT_EQ(calls({"wm_upd", "wm_show"}), std::vector<std::string>{});
    pcb.rpt_blk = nullptr;
  }
}

// ---------------------------------------------------------------- messages

ImgCode msg_tmp(uint32_t kind, uint16_t len) {
  ImgCode c;
  c.add(kLoadText, kInstBareLen);
  c.add(INST_MSG_TMP, kInstImgMsgLen).u16(IMG_MSG_OFF_LEN, len).u32(IMG_MSG_OFF_KIND, kind);
  return c;
}

TEST_F(IiImg, ErrorAddsToTheMessageListButNotInAnAutomaticProcess) {
  image({{3, 5, 5}});
  ASSERT_NE(pcb.msg_list, 0u);
  g_text = "BAD VALUE";
  ASSERT_EQ(run(msg_tmp(kImgMsgError, 9)), 1u);
  std::string word(reinterpret_cast<const char*>(com->com_wrd_error), com->com_len_error);
  EXPECT_EQ(messages(pcb.msg_list), std::vector<std::string>{"2:" + word + " - BAD VALUE"});
  EXPECT_EQ(get_le32(r7()), 1u);  // ERRORS
  EXPECT_EQ(run_b.word[kIiErrCount], 1u);
  EXPECT_NE(pcb.show_flags & kShowHasMsgs, 0);

  la_clear_fi(pcb.msg_list);
  pcb.invoc[INVOC_AUTO] = 1;
  ASSERT_EQ(run(msg_tmp(kImgMsgError, 9)), 1u);
  EXPECT_EQ(messages(pcb.msg_list), std::vector<std::string>{});
  EXPECT_EQ(get_le32(r7()), 1u);
}

TEST_F(IiImg, ALongMessageIsCutToTheWidthOfTheList) {
  image({{3, 5, 5}});
  g_text = std::string(120, 'x');
  ASSERT_EQ(run(msg_tmp(kImgMsgMessage, 120)), 1u);
  EXPECT_EQ(messages(pcb.msg_list), std::vector<std::string>{"0:" + std::string(kPiMsgText, 'x')});
}

TEST_F(IiImg, MessageAndWarningEntries) {
  image({{3, 5, 5}});
  g_text = "NOTE";
  ASSERT_EQ(run(msg_tmp(kImgMsgMessage, 4)), 1u);
  g_text = "MIND";
  ASSERT_EQ(run(msg_tmp(kImgMsgWarning, 4)), 1u);
  std::string word(reinterpret_cast<const char*>(com->com_wrd_warning), com->com_len_warning);
  std::vector<std::string> got = messages(pcb.msg_list);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"0:NOTE", "1:" + word + " - MIND"}));
  EXPECT_EQ(get_le32(r7() + 4), 1u);  // WARNINGS
}

TEST_F(IiImg, CancelWithABlankTextEndsWithoutAScreen) {
  image({{3, 5, 5}});
  g_text = "    ";
  EXPECT_EQ(run(msg_tmp(kImgMsgCancel, 4)), uint32_t(INVOC_CANCEL));
  EXPECT_EQ(fp_option(&pcb), 278);
  EXPECT_EQ(calls({"wm_create_srf", "wm_show"}), std::vector<std::string>{});
}


TEST_F(IiImg, MessageOfAConstantIsRelocatedOnceAndLogged) {
  image({{3, 5, 5}});
  // The module's constant table with the text as record 1.
  FDB f;
  INIT_MAP_FDB(&f);
  ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1);
  module.cnst_arb = f.fdb_arb;
  std::string text = "SAVED ALL       ";
  ASSERT_EQ(fm_put_rec(module.cnst_arb, reinterpret_cast<const uint8_t*>(text.data()), 16), 1);
  ImgCode c;
  c.add(INST_MSG_CNST, kInstImgMsgLen).u32(IMG_MSG_OFF_TEXT, 1).u16(IMG_MSG_OFF_LEN, 9).u32(IMG_MSG_OFF_KIND, kImgMsgMessage);
  c.add(INST_END, kInstBareLen);
  run_b = IiExecBlock{};
  run_b.pcb = &pcb;
  run_b.entry_pc = c.b.data();
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(MARK(MARK_PLAIN, [](void* p) { ii_exec(static_cast<IiExecBlock*>(p)); }, &run_b, ut_cleanup), 1u);
  EXPECT_EQ(inst_op(c.b.data()), INST_MSG_CNST + 1);  // relocated by the first run
  EXPECT_EQ(messages(pcb.msg_list), (std::vector<std::string>{"0:SAVED ALL", "0:SAVED ALL"}));
  pl_rloc_table_free(&module);
  FM_CLOSE(module.cnst_arb, 0);
  module.cnst_arb = nullptr;
}

TEST_F(IiImg, RefreshShowsTheScreenWithItsTextAsTheOnlyMessage) {
  image({{3, 5, 5}});
  g_text = "WORKING";
  pcb.curs_req = kCursRowCol;
  ImgCode c;
  c.add(kLoadText, kInstBareLen);
  c.add(INST_REFRESH, kInstImgMsgLen).u16(IMG_MSG_OFF_LEN, 7).u32(IMG_MSG_OFF_KIND, 0);
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(calls({"wm_show"}), std::vector<std::string>{"wm_show 66"});
  EXPECT_EQ(pcb.curs_req, kCursRowCol);  // the request comes back
  EXPECT_EQ(messages(pcb.msg_list), std::vector<std::string>{});  // the process's list is not touched

  // An automatic process shows nothing.
  screen_standin_calls().clear();
  pcb.invoc[INVOC_AUTO] = 1;
  ASSERT_EQ(run(c), 1u);
  EXPECT_EQ(calls({"wm_show"}), std::vector<std::string>{});
}

TEST_F(IiImg, WarningsAndErrorsOfTheInquirePhaseCanBeSuppressed) {
  image({{3, 5, 5}});
  invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDERS", 'k');
  phase(3, 0);
  setenv("KIVO_SUPPRESS_INQUIRE_ERRORS", "1", 1);
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  ii_inst_fns[kLoadText] = ii_inst_fns[kLoadText + 1] = load_text;
  g_text = "NOT HERE";
  ASSERT_EQ(run(msg_tmp(kImgMsgError, 8)), 1u);
  ASSERT_EQ(run(msg_tmp(kImgMsgMessage, 8)), 1u);
  EXPECT_EQ(messages(pcb.msg_list), std::vector<std::string>{"0:NOT HERE"});
  // Outside the inquire phase the error stays.
  phase(7, 0);
  ASSERT_EQ(run(msg_tmp(kImgMsgError, 8)), 1u);
  EXPECT_EQ(messages(pcb.msg_list).size(), 2u);
  unsetenv("KIVO_SUPPRESS_INQUIRE_ERRORS");
  ii_reset_for_tests();
  rtinit_reset_for_tests();
}

TEST_F(IiImg, BrowseWritesTheItemsPlaceAndTheKeyValues) {
  image({{3, 5, 5}});
  invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
  rpt_blk report{};
  pcb.rpt_blk = &report;
  g_text = "ABCDEFGH";
  ImgCode c;
  c.add(kLoadText, kInstBareLen);
  c.add(INST_BROWSE, inst_browse_len(2)).u16(BROWSE_OFF_OCC1, 1).u16(BROWSE_OFF_OCC2, 1)
      .id(BROWSE_OFF_AP, BROWSE_OFF_NAME, "TST", "FIELD1").u32(BROWSE_OFF_TOTAL, 3).u32(BROWSE_OFF_COUNT, 2)
      .u32(+BROWSE_OFF_SEGS + BSEG_OFF_SRC, 1).u16(+BROWSE_OFF_SEGS + BSEG_OFF_LEN, 2)
      .u32(+BROWSE_OFF_SEGS + kBrowseSegSize + BSEG_OFF_SRC, 6).u16(+BROWSE_OFF_SEGS + kBrowseSegSize + BSEG_OFF_LEN, 1);
  std::memcpy(c.b.data() + c.last + BROWSE_OFF_FILE, "ORDERS  ", 8);
  ASSERT_EQ(run(c), 1u);
  ASSERT_EQ(report_calls().size(), 1u);
  const ReportCall& rc = report_calls()[0];
  EXPECT_EQ(rc.op, "rm_put_browse");
  std::string bytes;
  for (size_t i = 3; i < rc.args.size(); ++i) bytes += char(rc.args[i]);
  EXPECT_EQ(rc.args[0], 0u);  // the report's current image
  EXPECT_EQ(rc.args[1], 3u);
  EXPECT_EQ(rc.args[2], 5u);
  EXPECT_EQ(bytes, "TSTORDERS  BCG");
  pcb.rpt_blk = nullptr;
}

// The attribute statement BROWSE (95) of a report image writes the PCF
// record's key values at the item's place, with the report image number.
TEST_F(IiImg, BrowseStatementWritesThePlaceOfEveryItem) {
  image({{3, 5, 5}, {4, 7, 5}});
  invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
  std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
  std::memcpy(pc.em + EM_PCF_NAME, "ORDERS  ", 8);
  rpt_blk report{};
  pcb.rpt_blk = &report;
  pcb.img_tbl[1].rpt_img = 6;
  ImgCode c;
  c.add(INST_CHR_ALL, kInstChrAllLen).u16(CHR_ALL_OFF_STMT, 95);
  ASSERT_EQ(run(c), 1u);
  std::vector<std::vector<uintptr_t>> browse;
  for (const ReportCall& rc : report_calls())
    if (rc.op == "rm_put_browse") browse.push_back(rc.args);
  auto place = [](uintptr_t row, uintptr_t col) {
    std::vector<uintptr_t> v{6, row, col};
    for (char ch : std::string("TSTORDERS  ")) v.push_back(uint8_t(ch));
    return v;
  };
  EXPECT_EQ(browse, (std::vector<std::vector<uintptr_t>>{place(4, 7), place(3, 5)}));  // last item first
  pcb.rpt_blk = nullptr;
}

// ---------------------------------------------------------------- ENABLE and DISABLE

// The region-widget file of the process, with four widgets.
class IiImgWidgets : public RwdgtSession {
 protected:
  void SetUp() override {
    RwdgtSession::SetUp();
    com->com_no_db_traps = 1;
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    ii_inst_fns[kLoadText] = ii_inst_fns[kLoadText + 1] = load_text;
    for (const char* n : {"BTN_A", "BTN_B", "LIST_C", "XBTN"}) put(n);
  }
  void TearDown() override {
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    RwdgtSession::TearDown();
  }
  // Each widget's name and enabled character, in key order.
  std::string states() {
    std::string out;
    arb->arb_mod = ARB_FIRST;
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    if (!fm_start(arb)) return out;
    while (const uint8_t* r = fm_rdnxt_fast(arb, 0))
      out += name_of(r, 6) + char(r[RWDGT_ENABLED]) + "|";
    arb->arb_mod = 0;
    return out;
  }
  // Every record of the file, in key order.
  std::vector<std::vector<uint8_t>> all_records() {
    std::vector<std::vector<uint8_t>> out;
    arb->arb_mod = ARB_FIRST;
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    if (!fm_start(arb)) return out;
    while (const uint8_t* r = fm_rdnxt_fast(arb, 0)) out.emplace_back(r, r + kRwdgtSize);
    arb->arb_mod = 0;
    return out;
  }
  // ENABLE (1) or DISABLE (0) of the prefix with its length.
  void enable(uint8_t on, const char* prefix, uint32_t len) {
    g_text = prefix;
    ImgCode c;
    c.add(kLoadText, kInstBareLen);
    c.add(INST_LD_REG_2, kInstLdRegLen).u32(LD_REG_OFF_VALUE, len);
    c.add(INST_WDGT_ENABLE, kInstWdgtEnableLen).u8(WDGT_ENABLE_OFF_ON, on);
    c.add(INST_END, kInstBareLen);
    IiExecBlock b{};
    b.pcb = &pcb;
    b.entry_pc = c.b.data();
    ASSERT_EQ(MARK(MARK_PLAIN, [](void* p) { ii_exec(static_cast<IiExecBlock*>(p)); }, &b, ut_cleanup), 1u);
  }
};

TEST_F(IiImgWidgets, DisableAndEnableTheWidgetsOfAPrefix) {
  enable(0, "BTN", 3);
  EXPECT_EQ(states(), "BTN_A 0|BTN_B 0|LIST_C1|XBTN  1|");
  enable(1, "BTN_B", 5);
  EXPECT_EQ(states(), "BTN_A 0|BTN_B 1|LIST_C1|XBTN  1|");
  // A length out of range takes the whole name.
  enable(0, "LIST_C                        ", 99);
  EXPECT_EQ(states(), "BTN_A 0|BTN_B 1|LIST_C0|XBTN  1|");
}

// What DISABLE leaves in "--- WIDGET" is what the run-time widgets read
// back: the frame widgets write the records, DISABLE finds them by name,
// and each run-time widget carries the enabled character it was given.
// ENABLE leaves the handle's record area (the process's, where ILF reads
// the file's records) as it was.
TEST_F(IiImgWidgets, EnableLeavesTheRecordArea) {
  std::vector<uint8_t> area(kRwdgtSize, ' ');
  arb->arb_rec = area.data();
  arb->arb_rlen = uint16_t(kRwdgtSize);
  enable(1, "BTN", 3);
  EXPECT_EQ(arb->arb_rec, area.data());
  EXPECT_EQ(arb->arb_rlen, kRwdgtSize);
}

TEST_F(IiImgWidgets, DisabledWidgetsReachTheRunTimeWidgets) {
  enable(0, "BTN", 3);
  std::string got;
  for (const std::vector<uint8_t>& r : all_records()) {
    uint8_t w[kWdgtSize];
    EXPECT_EQ(make_cwdgt(w, r.data(), &pcb, nullptr), 6u);
    got += std::string(reinterpret_cast<const char*>(w + CWDGT_LABEL_SRC), 6) + char(w[+WDGT_ATTR + WPROP_ENABLED]) + "|";
  }
  EXPECT_EQ(got, "BTN_A 0|BTN_B 0|LIST_C1|XBTN  1|");
}

}  // namespace
