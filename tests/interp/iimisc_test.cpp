// The miscellaneous instructions on hand-assembled code: TRAP's guards and
// the debugger's start through it and through the run loop's STEP, PRINT
// as the report layer sees it, and VERIFY by element type and failure
// action.
#include <string>

#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "foundation/codes.h"
#include "ii_move_fixture.h"
#include "formats/formats.h"
#include "report/report.h"
#include "support/report_record.h"

namespace {

using Bytes = std::vector<uint8_t>;
Bytes misc_text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------- TRAP and STEP

class IiTrap : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    ii_count<INST_NOP>();
  }
  // Block 1: TRAP (with its flags), NOP, END, with the debugger started
  // on the TRAP's statement, or refused (its set-up failed at the first
  // start); the run's result.
  uint32_t run_trap(uint8_t trap_flags, bool started = true) {
    blocks.clear();
    uint8_t* b = block(1);
    op(b, 0, INST_TRAP, trap_flags);
    op(b, 4, INST_NOP);
    op(b, 8, INST_END);
    reload();
    debugger_started({0});
    pcb.dbg->refused = started ? 0 : 1;
    g_ii_calls.clear();
    return run(1, 0);
  }
};

// TRAP runs the dialogue only with KIVO_DB_TRAPS set, in a session with a
// terminal and on a trap not disabled; when the debugger cannot start, bit
// 0 of the control word is cleared and the process's debugger block is
// gone; either way the code goes on after the TRAP.
TEST_F(IiTrap, GuardsAndAStartThatFailsAdvance) {
  struct Case {
    const char* what;
    bool traps;
    uint8_t detached;
    uint8_t flags;
    int starts;   // what the debugger's start answers
    int turns;    // dialogue turns
  } cases[] = {
      {"KIVO_DB_TRAPS unset", false, 0, 0, 1, 0},
      {"detached session", true, 1, 0, 1, 0},
      {"trap disabled", true, 0, kInstFlagBreak, 1, 0},
      {"debugger cannot start", true, 0, 0, 0, 0},
      {"debugger starts", true, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com->com_no_db_traps = !c.traps;
    com->com_detached = c.detached;
    int turns = 0;
    ii_on_dbg(nullptr, [&](IiExecBlock*, IiCtx*, uint32_t* result) {
      ++turns;
      *result = 0;
      return 0;
    });
    com_dbg_ctl_bits = 0;
    EXPECT_EQ(run_trap(c.flags, c.starts != 0), INVOC_OK);
    EXPECT_EQ(turns, c.turns);
    EXPECT_EQ(g_ii_calls[INST_NOP], 1);
    if (c.traps && !c.detached && c.flags == 0 && !c.starts) {
      EXPECT_EQ(com_dbg_ctl_bits & DBG_RUNNING, 0u);
      EXPECT_EQ(pcb.dbg, nullptr);  // cleaned up
    }
    if (c.turns > 0) {
      EXPECT_EQ(com_dbg_ctl_bits & (DBG_RUNNING | DBG_ENTERED), DBG_RUNNING | DBG_ENTERED);
    }
    dbg_cleanup(&pcb);
  }
  com->com_detached = 0;
}

// A started debugger clears the step and interrupt bits, asks its dialogue
// again while it answers 100, and the user's cancel ends the process with
// status 278 and result 4.
TEST_F(IiTrap, DialogueRepeatsAndTheUsersCancelEndsTheProcess) {
  com->com_no_db_traps = 0;
  std::vector<uint32_t> answers = {100, 100, 0};
  size_t turn = 0;
  ii_on_dbg(nullptr, [&](IiExecBlock*, IiCtx*, uint32_t* result) {
    *result = answers[turn++];
    return 1;
  });
  com_dbg_ctl_bits = DBG_STEP | DBG_INTERRUPT;
  // The TRAP carries no statement flag, so the run loop does not stop at it.
  EXPECT_EQ(run_trap(0), INVOC_OK);
  EXPECT_EQ(turn, 3u);
  EXPECT_EQ(com_dbg_ctl_bits & (DBG_STEP | DBG_INTERRUPT), 0u);
  EXPECT_EQ(g_ii_calls[INST_NOP], 1);

  answers = {100, 278};
  turn = 0;
  EXPECT_EQ(run_trap(0), INVOC_CANCEL);
  EXPECT_EQ(turn, 2u);
  EXPECT_EQ(get_le16(pdf7.data() + kPdf7Option), 278);
  EXPECT_EQ(g_ii_calls[INST_NOP], 0);
}

// The run loop's stop runs the dialogue before the instruction, which then
// runs: STEP does not advance.
TEST_F(IiTrap, StepRunsTheDialogueBeforeTheInstructionItStopsAt) {
  com->com_no_db_traps = 0;
  std::vector<int> order;
  ii_on_dbg(nullptr, [&](IiExecBlock*, IiCtx* ctx, uint32_t* result) {
    order.push_back(inst_op(ctx->pc));
    *result = 0;
    return 0;
  });
  uint8_t* b = block(1);
  op(b, 0, INST_NOP, kInstFlagStmt);
  op(b, 4, INST_NOP, kInstFlagStmt);
  op(b, 8, INST_END);
  load();
  debugger_started({0, 4});
  IiExecBlock req = request(1, 0);
  IiCtx ctx{};
  com_dbg_ctl_bits = DBG_STEP;  // single step: stop at the next statement
  EXPECT_EQ(run_ctx(&req, &ctx), INVOC_OK);
  // One stop: the debugger's start cleared the step bit.
  EXPECT_EQ(order, std::vector<int>{INST_NOP});
  EXPECT_EQ(g_ii_calls[INST_NOP], 2);
}

// ---------------------------------------------------------------- PRINT

class IiPrint : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    report_reset();
    invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDER LIST", 'k');
    pcb.msg_list = 7;
    rpt = rpt_blk{};
    rpt.cur_img = kCurrent;
    rpt.page_len = 60;
    pcb.rpt_blk = &rpt;
    // The report block here is bare (no buffers, no starting process): the
    // report layer's internal errors about it come back without the console.
    conn = com->com_conn;
    com->com_conn = 5;
  }
  void TearDown() override {
    com->com_conn = conn;
    if (rpt.prt_img != nullptr) mm_free(rpt.prt_img);
    report_reset();
    IiMoveFixture::TearDown();
  }
  // PRINT of a text with header value, columns and rows.
  uint32_t print(Bytes* txt, uint16_t value, uint16_t cols, uint16_t rows) {
    Inst p = Inst(INST_PRINT, kInstPrintLen).u32(PRINT_OFF_LEN, uint32_t(txt != nullptr ? txt->size() : 0));
    return exec({p}, {txt != nullptr ? txt->data() : nullptr, nullptr, nullptr, nullptr}, {0, value, cols, rows});
  }

  static inline const uint8_t kCurrent[1] = {0};
  rpt_blk rpt{};
  uint32_t conn = 0;
};

TEST_F(IiPrint, RefusedWithoutReportTextOrSizeAndIgnoredOutsideOutput) {
  Bytes t = misc_text("HELLO");
  struct Case {
    const char* what;
    uint8_t type;
    bool report;
    bool with_text;
    uint16_t value, cols, rows;
    uint32_t raised;
  } cases[] = {
      {"input process", PT_INPUT, true, true, 1, 0, 0, 0},  // no check at all
      {"rows 0", PT_OUTPUT, true, true, 1, 10, 0, 300170},
      {"columns 256", PT_INQ, true, true, 1, 256, 1, 300170},
      {"header value 0", PT_OUTPUT, true, true, 0, 10, 1, 300170},
      {"no report", PT_OUTPUT, false, true, 1, 10, 1, 300170},
      {"no text", PT_OUTPUT, true, false, 1, 10, 1, 300170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    report_reset();
    invoc_name(pcb.invoc, "TST", "01", c.type, "ORDER LIST", 'k');
    pcb.rpt_blk = c.report ? &rpt : nullptr;
    EXPECT_EQ(print(c.with_text ? &t : nullptr, c.value, c.cols, c.rows), c.raised);
    EXPECT_TRUE(report_calls().empty());
  }
}

// One PRINT with both page flags set and the report buffer full: the page
// is finished before, the image goes through the report layer, the buffer
// is printed and the page finished again; the image holds the header and
// the text, blank-filled, and the report's current image is back.
TEST_F(IiPrint, OnePrintCallsTheReportLayerInOrder) {
  pdf7[55] = '1';
  pdf7[56] = '1';
  pdf7[40] = 'B';
  pdf7[41] = 'A';
  rpt.cur_line = 60;
  Bytes t = misc_text("ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // longer than the image
  ASSERT_EQ(print(&t, 7, 4, 3), 0u);
  ASSERT_NE(rpt.prt_img, nullptr);
  const uint8_t* img = rpt.prt_img;
  std::vector<std::string> log;
  for (const ReportCall& c : report_calls()) {
    std::string line = c.op + "(" + (c.pcb == &pcb ? "pcb" : c.ref == &rpt ? "rpt" : "?");
    for (uintptr_t a : c.args) line += "," + (a == uintptr_t(img) ? std::string("img") : std::to_string(a));
    log.push_back(line + ")");
  }
  std::vector<std::string> want = {"op_finish_pg(pcb,0)",
                                   "rm_prt_img(rpt,img)",
                                   "rm_exec_img(rpt,0)",
                                   "rm_empty(rpt,0,0,1,0)",
                                   "rm_write_img_ex(rpt,0,7,0,0,0,0)",
                                   "op_prt_buf(pcb,0,0)",
                                   "op_finish_pg(pcb,0)"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(get_le16(img + PRT_IMG_VALUE), 7);
  EXPECT_EQ(get_le16(img + PRT_IMG_COLS), 4);
  EXPECT_EQ(get_le16(img + PRT_IMG_ROWS), 3);
  EXPECT_EQ(img[PRT_IMG_CHAR1], 'A');
  EXPECT_EQ(img[PRT_IMG_CHAR2], 'B');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img + PRT_IMG_TEXT), 12), "ABCDEFGHIJKL");
  EXPECT_EQ(rpt.prt_img_chars, 12u);
  EXPECT_EQ(rpt.cur_img, kCurrent);

  // A smaller image keeps the buffer; a larger one grows it, cleared.
  report_reset();
  pdf7[55] = pdf7[56] = ' ';
  rpt.cur_line = 3;
  Bytes s = misc_text("XY");
  ASSERT_EQ(print(&s, 1, 2, 2), 0u);
  EXPECT_EQ(rpt.prt_img, img);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img + PRT_IMG_TEXT), 4), "XY  ");
  EXPECT_EQ(report_calls().size(), 4u);  // no page work, no print of the buffer
  ASSERT_EQ(print(&s, 1, 5, 5), 0u);
  EXPECT_EQ(rpt.prt_img_chars, 25u);
  const uint8_t* grown = rpt.prt_img;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(grown + PRT_IMG_TEXT), 25), "XY" + std::string(23, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(grown + PRT_IMG_TEXT + 25), 25 * kPrtAttrBytes),
            std::string(25 * kPrtAttrBytes, '\0'));
}

// ---------------------------------------------------------------- VERIFY

class IiVfy : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    la_sys_err_reset();
    pcb.msg_list = la_create_fi(80, 1);
    prev = cv_set_token_source(open_token_source);
    cv_token_reset();
  }
  void TearDown() override {
    la_free_fi(pcb.msg_list);
    cv_set_token_source(prev);
    cv_token_reset();
    la_sys_err_reset();
    IiMoveFixture::TearDown();
  }
  // A VFY of a field named "AMOUNT" at level 10.
  static Inst vfy(uint8_t type, uint16_t len, uint8_t action, uint8_t digits = 0, uint8_t dec = 0) {
    Inst i(INST_VFY, kInstVfyLen);
    i.u32(VFY_OFF_LEVEL, 10).u16(VFY_OFF_LEN, len).u8(VFY_OFF_TYPE, type).u8(VFY_OFF_ACTION, action);
    i.u8(VFY_OFF_DIGITS, digits).u8(VFY_OFF_DEC, dec);
    std::memcpy(i.b.data() + VFY_OFF_TEXT, "AMOUNT", 7);
    return i;
  }
  CvTokenSource prev = nullptr;
};

Bytes packed(int32_t v, int len) {
  Bytes b(size_t(len), 0);
  pd_cvp(b.data(), len, v);
  return b;
}

// Stored values by type: the outcome at the level, the text the system
// error log got, and the counters by action.
TEST_F(IiVfy, StoredValuesByTypeAndAction) {
  struct Case {
    const char* what;
    Inst inst;
    Bytes value;
    const char* outcome;
    const char* text;  // the failure text, "" when valid
  };
  Bytes digit_sign = packed(123, 3);
  digit_sign[2] = uint8_t((digit_sign[2] & 0xF0) | 0x05);
  Bytes even_first = packed(123, 3);
  even_first[0] = uint8_t(0x10 | (even_first[0] & 0x0F));
  Bytes date_bad(4);
  put_le32(date_bad.data(), 0x7FFFFFFF);
  Bytes date_ok(4);
  put_le32(date_ok.data(), uint32_t(cv_day_number(2024, 3, 15) - kBinDayBias));
  Inst date_inst = vfy(kElemDateBg, 4, 1, PART_CC, PART_DD);
  Inst coded = vfy(kElemBinary, 2, 1);
  coded.u8(VFY_OFF_CODED, 1);
  std::memcpy(coded.b.data() + VFY_OFF_AP, "TST", 3);
  std::memset(coded.b.data() + VFY_OFF_NAME, ' ', 22);
  std::memcpy(coded.b.data() + VFY_OFF_NAME, "STATUS", 6);
  Bytes tok2 = {2, 0}, tok3 = {3, 0}, tok0 = {0, 0};
  Bytes var = packed(-45, 8);
  var.push_back(2);
  Case cases[] = {
      {"packed", vfy(kElemPacked, 3, 1, 5, 0), packed(-12345, 3), "T", ""},
      {"digit in the sign nibble", vfy(kElemPacked, 3, 1, 5, 0), digit_sign, "F",
       "*AMOUNT contains invalid packed decimal data"},
      {"even digit count, first nibble set", vfy(kElemPacked, 3, 1, 4, 0), even_first, "F",
       "*AMOUNT contains invalid packed decimal data"},
      {"packed variable", vfy(kElemPackedV, 9, 1, 13, 2), var, "T", ""},
      {"logic 1", vfy(kElemLogic, 1, 1), misc_text("1"), "T", ""},
      {"logic blank", vfy(kElemLogic, 1, 1), misc_text(" "), "T", ""},
      {"logic Y", vfy(kElemLogic, 1, 1), misc_text("Y"), "F", "*AMOUNT must contain 0, 1, or ' ' (59)"},
      {"a token", coded, tok2, "T", ""},
      {"no value", coded, tok0, "T", ""},
      {"unknown token", coded, tok3, "F", "*AMOUNT contains an invalid token value (3)"},
      {"date", date_inst, date_ok, "T", ""},
      {"bad date", date_inst, date_bad, "F", "*AMOUNT contains an invalid date"},
      {"alpha is not checked", vfy(kElemAlpha, 3, 1), misc_text("x\x01y"), "T", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    la_sys_err_reset();
    la_clear_fi(pcb.msg_list);
    std::memset(pdf7.data(), 0, 8);
    Bytes v = c.value;
    ASSERT_EQ(exec({c.inst}, {v.data(), nullptr, nullptr, nullptr}), 0u);
    EXPECT_EQ(std::string(GET_TF(10, &ctx.tf_msk) == TF_TRUE ? "T" : "F"), c.outcome);
    EXPECT_EQ(std::string(la_sys_err_text()), c.text);
    bool failed = *c.text != '\0';
    EXPECT_EQ(get_le32(pdf7.data() + 4), failed ? 1u : 0u);  // warnings
    EXPECT_EQ(run_b.word[kIiWrnCount], failed ? 1u : 0u);
    uint8_t rec[128];
    EXPECT_EQ(la_list_rec(pcb.msg_list, 0, rec, sizeof rec) != 0, failed);
  }
}

// Token 2 in every list; token 3 in version 02's lists only.
int token_3_from_02(const uint8_t*, const uint8_t* ver2, uint8_t, const uint8_t*, std::vector<CvTokenItem>* tokens,
                    uint8_t*) {
  tokens->push_back(token_item(2, "OPEN"));
  if (std::memcmp(ver2, "02", 2) == 0) tokens->push_back(token_item(3, "SHUT"));
  return 1;
}

// A coded value is checked against the list of the version the session
// shows when the check runs: the instruction, relocated by its first run,
// keeps no group of an earlier version.
TEST_F(IiVfy, ACodedValueIsCheckedAgainstTheShownVersionsList) {
  cv_set_token_source(token_3_from_02);
  cv_token_reset();
  uint8_t shown[2];
  std::memcpy(shown, com->com_ver, 2);
  Inst coded = vfy(kElemBinary, 2, 0);
  coded.u8(VFY_OFF_CODED, 1);
  std::memcpy(coded.b.data() + VFY_OFF_AP, "TST", 3);
  std::memset(coded.b.data() + VFY_OFF_NAME, ' ', 22);
  std::memcpy(coded.b.data() + VFY_OFF_NAME, "STATUS", 6);
  Bytes v = {3, 0};
  std::memcpy(com->com_ver, "01", 2);
  ASSERT_EQ(exec({coded}, {v.data(), nullptr, nullptr, nullptr}), 0u);
  EXPECT_EQ(GET_TF(10, &ctx.tf_msk), TF_FALSE);
  ASSERT_EQ(inst_op(at(1, 8)), INST_VFY + 1);
  std::memcpy(com->com_ver, "02", 2);
  run_b = request(1, 0);
  ctx = IiCtx{};
  ASSERT_EQ(run_ctx(&run_b, &ctx), uint32_t(INVOC_OK));  // the same instruction memory, not loaded again
  EXPECT_EQ(GET_TF(10, &ctx.tf_msk), TF_TRUE);
  std::memcpy(com->com_ver, shown, 2);
}

// Failure actions: 0 only sets the level, 2 counts an error, 3 ends the
// process with status 278 and result 3; a passing value that the range
// comparisons found outside its range fails the constraint.
TEST_F(IiVfy, FailureActionsAndTheConstraint) {
  Bytes y = misc_text("Y");
  ASSERT_EQ(exec({vfy(kElemLogic, 1, 0)}, {y.data(), nullptr, nullptr, nullptr}), 0u);
  EXPECT_EQ(GET_TF(10, &ctx.tf_msk), TF_FALSE);
  uint8_t rec[128];
  EXPECT_EQ(la_list_rec(pcb.msg_list, 0, rec, sizeof rec), 0u);

  ASSERT_EQ(exec({vfy(kElemLogic, 1, 2)}, {y.data(), nullptr, nullptr, nullptr}), 0u);
  EXPECT_EQ(get_le32(pdf7.data() + 0), 1u);  // errors
  EXPECT_EQ(get_le32(pdf7.data() + 4), 0u);
  EXPECT_EQ(run_b.word[kIiErrCount], 1u);

  // The range comparisons left the level false; the value itself is good.
  Bytes one = misc_text("1");
  Inst ranged = vfy(kElemLogic, 1, 1).u8(VFY_OFF_RANGE, 1);
  la_sys_err_reset();
  g_move_regs = {one.data(), nullptr, nullptr, nullptr};
  blocks.clear();
  uint8_t* b = block(1);
  op(b, 0, kMoveLoadOp);
  std::memcpy(b + 8, ranged.b.data(), ranged.b.size());
  op(b, uint16_t(8 + ranged.b.size()), INST_END);
  reload();
  IiExecBlock req = request(1, 0);
  IiCtx c{};
  ii_prep(&req, &c);
  SET_TF(TF_FALSE, 10, &c.tf_msk);
  EXPECT_EQ(ii_run(&req, &c), 1);
  EXPECT_EQ(std::string(la_sys_err_text()), "*AMOUNT does not meet data dictionary constraints");
  EXPECT_EQ(GET_TF(10, &c.tf_msk), TF_FALSE);
  c = IiCtx{};
  reload();
  ii_prep(&req, &c);
  SET_TF(TF_TRUE, 10, &c.tf_msk);
  la_sys_err_reset();
  EXPECT_EQ(ii_run(&req, &c), 1);
  EXPECT_EQ(std::string(la_sys_err_text()), "");
  EXPECT_EQ(GET_TF(10, &c.tf_msk), TF_TRUE);

  // Cancel: the scope ends with 3.
  g_move_regs = {y.data(), nullptr, nullptr, nullptr};
  blocks.clear();
  b = block(1);
  op(b, 0, kMoveLoadOp);
  Inst cancel = vfy(kElemLogic, 1, 3);
  std::memcpy(b + 8, cancel.b.data(), cancel.b.size());
  op(b, uint16_t(8 + cancel.b.size()), INST_END);
  reload();
  EXPECT_EQ(run(1, 0), INVOC_EXIT);
  EXPECT_EQ(get_le16(pdf7.data() + kPdf7Option), 278);
}

}  // namespace
