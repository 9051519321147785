// The miscellaneous instructions: their handlers and their registration in
// the handler table. The debugger's entries (TRAP, and the STEP handler the
// run loop calls before an instruction where the debugger stops), the
// statement markers (COPY, END COPY, NOP, GHOST), the block continuation
// BNB, PRINT (a text printed as an image of the report of an output or
// inquiry process) and VERIFY (a field's stored value checked against its
// definition). Layouts: formats/internal/inst.h, "miscellaneous instructions".
//
// What holds: no handler here keeps state between runs; PRINT grows the
// report's print image in place and gives the report its current image
// back before it advances; a failed VERIFY always leaves its level false,
// whatever its failure action.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "formats/formats.h"

namespace {

constexpr uint32_t kDbgAgain = 100;   // the dialogue asks to be run again
constexpr uint32_t kDbgCancel = 278;  // the user cancelled in the dialogue
constexpr uint32_t kMsgPrint = 300170;  // PRINT without a report, a text or a valid size

// ---------------------------------------------------------------- the debugger's entries

// Starts the debugger for the process and runs its dialogue; the user's
// cancel makes the process status 278 and unwinds with INVOC_CANCEL. A
// debugger that cannot start leaves the control word's bit 0 clear and its
// block cleaned up.
void dbg_dialogue(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  if (pcb == nullptr || !dbg_init(pcb, 0)) {
    dbg_ctl(6);
    dbg_cleanup(pcb);
    return;
  }
  dbg_ctl(5);
  dbg_ctl(12);
  uint32_t result = 0;
  while (dbg_stmt(blk, ctx, &result) && result == kDbgAgain) {
  }
  if (result != kDbgCancel) return;
  if (pcb->pdf7 != nullptr) put_le16(pcb->pdf7 + kPdf7Option, uint16_t(kDbgCancel));
  scope_jump(INVOC_CANCEL);
}

// TRAP does nothing without KIVO_DB_TRAPS, in a detached session, or where
// its breakpoint flag says the run loop has stopped already.
void inst_trap(IiExecBlock* blk, IiCtx* ctx) {
  bool disabled = (ctx->pc[INST_OFF_FLAGS] & kInstFlagBreak) != 0;
  if (!com->com_no_db_traps && !com->com_detached && !disabled) dbg_dialogue(blk, ctx);
  PC_ADJUST(inst_len_of<INST_TRAP>(), ctx);
}

// The run loop's stop: the dialogue, without the guards; the instruction
// it stopped before runs next.
void inst_step_break(IiExecBlock* blk, IiCtx* ctx) { dbg_dialogue(blk, ctx); }

// ---------------------------------------------------------------- markers

void inst_copy(IiExecBlock*, IiCtx* ctx) { PC_ADJUST(inst_len_of<INST_COPY>(), ctx); }
void inst_end_copy(IiExecBlock*, IiCtx* ctx) { PC_ADJUST(inst_len_of<INST_END_COPY>(), ctx); }

// ---------------------------------------------------------------- PRINT

bool print_size_ok(uint16_t n) { return n >= 1 && n <= 255; }

// The report's print image at least rows x columns characters wide (text,
// then the attribute bytes of every character), cleared when it grows.
uint8_t* print_image(rpt_blk* rpt, uint32_t chars) {
  if (rpt->prt_img == nullptr || chars > rpt->prt_img_chars) {
    if (rpt->prt_img != nullptr) mm_free(rpt->prt_img);
    size_t size = rpt_prt_img_size(chars);
    rpt->prt_img = static_cast<uint8_t*>(mm_alloc(ii_pool(), size));
    std::memset(rpt->prt_img, 0, size);
    rpt->prt_img_chars = chars;
  }
  return rpt->prt_img;
}

void print_fault(int line, const char* text) { os_fault(KIVO_MODULE, line, "%s", text); }

void inst_print(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  uint8_t type = pcb != nullptr ? pcb->invoc[INVOC_TYPE] : 0;
  if (type != PT_OUTPUT && type != PT_INQ) {
    PC_ADJUST(inst_len_of<INST_PRINT>(), ctx);
    return;
  }
  uint16_t value = ctx->len[1], cols = ctx->len[2], rows = ctx->len[3];
  auto* rpt = static_cast<rpt_blk*>(pcb->rpt_blk);
  if (!print_size_ok(value) || !print_size_ok(cols) || !print_size_ok(rows) || rpt == nullptr ||
      ctx->reg[0] == nullptr) {
    err_handler(ctx, blk, kMsgPrint);
    return;
  }
  const uint8_t* pdf7 = pcb->pdf7;
  if (pdf7 != nullptr && pdf7[kPdf7PageBefore] == '1') pi_report().op_finish_pg(pcb, 0);
  uint32_t chars = uint32_t(rows) * cols;
  uint8_t* img = print_image(rpt, chars);
  put_le16(img + PRT_IMG_VALUE, value);
  put_le16(img + PRT_IMG_COLS, cols);
  put_le16(img + PRT_IMG_ROWS, rows);
  img[PRT_IMG_CHAR1] = pdf7 != nullptr ? pdf7[kPdf7PrintChar1] : ' ';
  img[PRT_IMG_CHAR2] = pdf7 != nullptr ? pdf7[kPdf7PrintChar2] : ' ';
  std::memset(img + PRT_IMG_TEXT, ' ', chars);
  std::memcpy(img + PRT_IMG_TEXT, ctx->reg[0], std::min(chars, get_le32(ctx->pc + PRINT_OFF_LEN)));

  const uint8_t* current = rpt->cur_img;
  rpt->cur_img = img;
  const uint16_t no = pi_report().rm_prt_img(rpt, img);
  if (!pi_report().rm_exec_img(rpt, no)) print_fault(__LINE__, "ii_exec() - print : rm_exec_reg() failed");
  pi_report().rm_empty(rpt, 0, 0, 1, 0);
  // The image's widgets: the process's widget work file, filled from its
  // "--- WIDGET" records, which are emptied then; the work file is emptied
  // again once the image is written. A process without "--- WIDGET" prints
  // no widgets.
  ARB* widgets = nullptr;
  if (fp_find_rwdgt_arb(pcb) != nullptr) {
    widgets = fp_fill_cwdgt(pcb, pcb->cur_img, 0);
    fp_empty_rwdgt(pcb);
  }
  if (!pi_report().rm_write_img_ex(rpt, no, pcb->msg_list, 0, widgets, 0, 0))
    print_fault(__LINE__, "ii_exec() - print: rm_write_reg() failed");
  if (widgets != nullptr && !fp_empty_file(widgets, uint16_t(kWdgtSize))) print_fault(__LINE__, "ii_exec() - print: can't empty cwdgt file");
  rpt->cur_img = current;

  if (rpt->cur_line == rpt->page_len) pi_report().op_prt_buf(pcb, 0, 0);
  if (pdf7 != nullptr && pdf7[kPdf7ScreenPage] == '1') pi_report().op_finish_pg(pcb, 0);
  PC_ADJUST(inst_len_of<INST_PRINT>(), ctx);
}

// ---------------------------------------------------------------- VERIFY

// The token group of a coded field: the list of the session's shown
// version, loaded once per session and version. It is not kept in the
// instruction, which every process of the module runs while the shown
// version changes.
uint16_t vfy_group(const uint8_t* pc) {
  return cv_load_token(reinterpret_cast<const char*>(pc + VFY_OFF_AP), reinterpret_cast<const char*>(com->com_ver),
                       kTokKindCoded, pc + VFY_OFF_NAME);
}

void inst_vfy(IiExecBlock* blk, IiCtx* ctx);
void rloc_vfy(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  inst_vfy(blk, ctx);
}

bool vfy_date_ok(const uint8_t* pc, uint8_t* value, uint16_t len) {
  date_desc d;
  d.val = value;
  d.len = len;
  d.msk = const_cast<uint8_t*>(pc + VFY_OFF_MASK);
  d.msk_len = std::min<uint16_t>(pc[VFY_OFF_MASK_LEN], uint16_t(kVfyMaskLen));
  d.hi = pc[VFY_OFF_DIGITS];
  d.lo = pc[VFY_OFF_DEC];
  d.type = pc[VFY_OFF_TYPE];
  d.ordinal = pc[VFY_OFF_ORDINAL];
  d.h24 = pc[VFY_OFF_H24];
  return cv_ntos_date(&d) != 0;
}

// Every nibble a digit but the last, which is one of the common area's two
// signs; a field of an even digit count has a spare first nibble of 0. A
// packed variable keeps its scale in its last byte, after the digits.
bool vfy_packed_ok(const uint8_t* pc, const uint8_t* v, uint16_t len) {
  size_t n = pc[VFY_OFF_TYPE] == kElemPackedV && len > 1 ? len - 1u : len;
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if ((v[i] >> 4) > 9) return false;
    if (i + 1 < n && (v[i] & 0x0F) > 9) return false;
  }
  uint8_t sign = v[n - 1] & 0x0F;
  if (sign != (com->com_pd_minus_one[7] & 0x0F) && sign != (com->com_pd_one[7] & 0x0F)) return false;
  return (pc[VFY_OFF_DIGITS] + pc[VFY_OFF_DEC]) % 2 != 0 || (v[0] >> 4) == 0;
}

// The failure text of a field's value, or "" when the value is valid.
void vfy_check(const uint8_t* pc, uint8_t* v, uint16_t len, const char* name, char* text, size_t size) {
  text[0] = '\0';
  uint8_t type = pc[VFY_OFF_TYPE];
  if (is_elem_date(type)) {
    if (!vfy_date_ok(pc, v, len)) std::snprintf(text, size, "%s contains an invalid date", name);
  } else if (type == kElemBinary && pc[VFY_OFF_CODED]) {
    int size_b = len == 1 || len == 2 ? len : 4;
    auto value = int32_t(ii_bin_get(v, size_b, true));
    if (value != 0 && cv_get_token(vfy_group(pc), nullptr, value, 1) == nullptr)
      std::snprintf(text, size, "%s contains an invalid token value (%d)", name, int(value));
  } else if (type == kElemPacked || type == kElemPackedV) {
    if (!vfy_packed_ok(pc, v, len)) std::snprintf(text, size, "%s contains invalid packed decimal data", name);
  } else if (type == kElemLogic) {
    if (v[0] != '0' && v[0] != '1' && v[0] != ' ')
      std::snprintf(text, size, "%s must contain 0, 1, or ' ' (%x)", name, unsigned(v[0]));
  }
}

void inst_vfy(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint32_t level = get_le32(pc + VFY_OFF_LEVEL);
  char name[kVfyTextLen + 1];
  std::memcpy(name, pc + VFY_OFF_TEXT, kVfyTextLen);
  name[kVfyTextLen] = '\0';
  char text[128];
  uint8_t* value = ctx->reg[0];
  if (value == nullptr) {
    std::snprintf(text, sizeof text, "%s contains no value", name);
  } else {
    vfy_check(pc, value, get_le16(pc + VFY_OFF_LEN), name, text, sizeof text);
  }
  if (text[0] == '\0' && pc[VFY_OFF_RANGE] && GET_TF(int(level), &ctx->tf_msk) != TF_TRUE)
    std::snprintf(text, sizeof text, "%s does not meet data dictionary constraints", name);
  if (text[0] == '\0') {
    SET_TF(TF_TRUE, int(level), &ctx->tf_msk);
    PC_ADJUST(inst_len_of<INST_VFY>(), ctx);
    return;
  }
  la_sys_err(text);
  SET_TF(TF_FALSE, int(level), &ctx->tf_msk);
  PCB* pcb = blk->pcb;
  uint8_t action = pc[VFY_OFF_ACTION];
  if (action == kVfyCancel) {
    if (pcb != nullptr && pcb->pdf7 != nullptr) put_le16(pcb->pdf7 + kPdf7Option, uint16_t(kDbgCancel));
    scope_jump(INVOC_EXIT);
  }
  if ((action == kVfyWarn || action == kVfyError) && pcb != nullptr) {
    bool warn = action == kVfyWarn;
    add_wrn_err(pcb, la_sys_err_text(), warn ? 1 : 2);
    ++blk->word[warn ? kIiWrnCount : kIiErrCount];
  }
  PC_ADJUST(inst_len_of<INST_VFY>(), ctx);
}

}  // namespace

void rloc_bnb(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + BNB_OFF_NEXT, ii_module(blk));
  ii_relocated(ctx->pc);
  inst_bnb(blk, ctx);
}

void inst_bnb(IiExecBlock* blk, IiCtx* ctx) { ctx->pc = ii_rloc_addr(blk, ctx->pc + BNB_OFF_NEXT); }

void inst_ghost_nop(IiExecBlock*, IiCtx* ctx) { PC_ADJUST(inst_len_of<INST_NOP>(), ctx); }

void ii_misc_init() {
  ii_reg(INST_VFY, rloc_vfy, inst_vfy);
  ii_reg(INST_TRAP, nullptr, inst_trap);
  ii_reg(INST_STEP, nullptr, inst_step_break);
  ii_reg(INST_BREAK, nullptr, inst_step_break);
  ii_reg(INST_COPY, rloc_target<COPY_OFF_END, inst_copy>, inst_copy);
  ii_reg(INST_END_COPY, nullptr, inst_end_copy);
  ii_reg(INST_BNB, rloc_bnb, inst_bnb);
  ii_reg(INST_NOP, nullptr, inst_ghost_nop);
  ii_reg(INST_GHOST, nullptr, inst_ghost_nop);
  ii_reg(INST_PRINT, nullptr, inst_print);
}
