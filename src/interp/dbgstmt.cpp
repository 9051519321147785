// The debugger's dialogue (interp/dbgstmt.h): display lines and their
// attribute words, the commands, the GUI records DBGIF and DBGSTMT
// (docs/formats/debugger-gui.md) and the bounds of a field line's storage.
// The view a command works on belongs to the process's debugger block;
// nothing here keeps state of its own.
#include "interp/dbgstmt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/delem.h"
#include "interp/dbg.h"
#include "interp/ii.h"
#include "interp/inst.h"

namespace {

bool is_op(const uint8_t* inst, uint16_t even_op) { return (inst_op(inst) & ~1u) == even_op; }

// The instruction at the cursor's line, or null (cursor outside the window
// or past the set); *line gets the line.
bool cursor_line(const DbgView* v, int32_t* line) {
  if (v->cursor < 1 || v->cursor > v->height) return false;
  int32_t n = v->top + v->cursor - 1;
  if (n < 0 || n >= v->count) return false;
  *line = n;
  return true;
}

// Marks the instruction after a GOSUB's return or a COPY's end with the
// refresh flag, so that the run loop stops at the next statement after it.
// An instruction not run yet still holds its target as block and offset:
// it is relocated first, as running it would.
void step_over(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  int off = is_op(pc, INST_GOSUB) ? GOSUB_OFF_RETURN : is_op(pc, INST_COPY) ? COPY_OFF_END : -1;
  if (off < 0) {
    dbg_ctl(11);
    return;
  }
  if ((inst_op(pc) & 1u) == 0) {
    if (off == GOSUB_OFF_RETURN) INST_RLOC(pc + GOSUB_OFF_TARGET, ii_module(blk));
    INST_RLOC(pc + off, ii_module(blk));
    ii_relocated(pc);
  }
  if (uint8_t* next = ii_rloc_addr(blk, pc + off)) next[INST_OFF_FLAGS] |= kInstFlagRefresh;
}

bool acts_on_error(uint32_t code) {
  switch (code) {
    case kDbgCancel: case kDbgHelp: case kDbgFieldEntry: case kDbgJump: case kDbgFieldEdit: case kDbgToggle:
      return true;
    default:
      return code >= kDbgFirstPage && code <= kDbgLineBack;
  }
}

}  // namespace

bool dbg_break_active(const uint8_t* inst) {
  if (inst == nullptr) return false;
  bool flag = (inst[INST_OFF_FLAGS] & kInstFlagBreak) != 0;
  return is_op(inst, INST_TRAP) ? !flag : flag;
}

void dbg_view_place(DbgView* v) {
  int32_t above = std::max(v->height / 2 - 1, 0);
  v->top = std::max(v->cur - above, 0);
  v->cursor = v->cur - v->top + 1;
  dbg_view_mark(v);
}

void dbg_view_mark(DbgView* v) {
  for (int32_t i = 0; i < v->count; ++i) {
    uint32_t a = kDbgAttrNone;
    if (i == v->cur) a |= v->err_pending ? kDbgAttrErrCurrent : kDbgAttrCurrent;
    if (dbg_break_active(v->inst[i])) a |= kDbgAttrBreak;
    v->lines[i].attr = a;
  }
}

int dbg_command(DbgView* v, IiExecBlock* blk, IiCtx* ctx, uint32_t end_code, uint32_t* code) {
  v->error_signal = 0;
  if (v->err_pending && !acts_on_error(end_code)) end_code = kDbgNothing;
  int32_t line = 0;
  switch (end_code) {
    case kDbgContinue: *code = kDbgContinue; return 0;
    case kDbgStep: dbg_ctl(11); *code = kDbgContinue; return 0;
    case kDbgStepOut: dbg_ctl(9); *code = kDbgContinue; return 0;
    case kDbgRunToEnd: dbg_ctl(7); *code = kDbgContinue; return 0;
    case kDbgStepOver: step_over(blk, ctx); *code = kDbgContinue; return 0;
    case kDbgCancel: *code = kDbgCancel; return 0;
    case kDbgToggle:
      if (!cursor_line(v, &line) || v->inst[line] == nullptr) {
        v->error_signal = 1;
        return 1;
      }
      v->inst[line][INST_OFF_FLAGS] ^= kInstFlagBreak;
      dbg_view_mark(v);
      return 1;
    case kDbgJump:
      if (is_op(ctx->pc, INST_TRAP) || !cursor_line(v, &line) || v->inst[line] == nullptr) {
        v->error_signal = 1;
        return 1;
      }
      ctx->pc = v->inst[line];
      v->cur = line;
      v->err_pending = 0;
      *code = kDbgShowAgain;
      return 0;
    case kDbgFirstPage: v->top = 0; return 1;
    case kDbgLastPage: v->top = std::max(v->count - v->height, 0); return 1;
    case kDbgPageBack: v->top = std::max(v->top - std::max(v->height - 1, 1), 0); return 1;
    case kDbgLineBack: v->top = std::max(v->top - 1, 0); return 1;
    case kDbgPageForward:
    case kDbgLineForward: {
      int32_t step = end_code == kDbgLineForward ? 1 : std::max(v->height - 1, 1);
      if (v->top + step < v->count) v->top += step;
      return 1;
    }
    default:
      return 1;  // help, nothing, and the codes the caller serves
  }
}

void dbg_stmt_loop(DbgView* v, IiExecBlock* blk, IiCtx* ctx, uint32_t* code, const DbgShowFn& show) {
  dbg_view_place(v);
  while (dbg_command(v, blk, ctx, show(v), code) != 0) dbg_view_mark(v);
}

// ---------------------------------------------------------------- GUI records

void dbg_fill_dbgif(uint8_t* rec, const DbgIfData& d) {
  std::memset(rec, ' ', kDbgIfSize);
  std::memcpy(rec + DBGIF_TF, d.tf, 5);
  std::memcpy(rec + DBGIF_EP_DESC, d.ep_desc, 74);
  const size_t at[2][4] = {{DBGIF_F1_AP, DBGIF_F1_NAME, DBGIF_F1_OCC, DBGIF_F1_VALUE},
                           {DBGIF_F2_AP, DBGIF_F2_NAME, DBGIF_F2_OCC, DBGIF_F2_VALUE}};
  for (int k = 0; k < 2; ++k) {
    const DbgFieldLine* f = d.fld[k];
    if (f == nullptr) continue;
    std::memcpy(rec + at[k][0], f->ap, 3);
    std::memcpy(rec + at[k][1], f->name, 22);
    std::memcpy(rec + at[k][2], f->occ, 3);
    std::memcpy(rec + at[k][3], f->value, 256);
  }
  if (d.err_text != nullptr) put_text(rec + DBGIF_ERR_TEXT, 256, d.err_text);
  put_le32(rec + DBGIF_CURS_ROW, d.curs_row);
  put_le32(rec + DBGIF_CURS_COL, d.curs_col);
  put_le16(rec + DBGIF_CMD, 0);
  rec[DBGIF_FLD_ENTRY] = d.fld_entry ? '1' : '0';
  rec[DBGIF_FLD_EDIT] = d.fld_edit ? '1' : '0';
  std::memcpy(rec + DBGIF_AP, d.ap, 3);
  std::memcpy(rec + DBGIF_VER, d.ver, 2);
}

void dbg_read_dbgif(const uint8_t* rec, uint32_t* cmd, uint32_t* row, uint32_t* col, DbgFieldLine* f1,
                    DbgFieldLine* f2, bool values) {
  *cmd = get_le16(rec + DBGIF_CMD);
  *row = get_le32(rec + DBGIF_CURS_ROW);
  *col = get_le32(rec + DBGIF_CURS_COL);
  const size_t at[2][4] = {{DBGIF_F1_AP, DBGIF_F1_NAME, DBGIF_F1_OCC, DBGIF_F1_VALUE},
                           {DBGIF_F2_AP, DBGIF_F2_NAME, DBGIF_F2_OCC, DBGIF_F2_VALUE}};
  DbgFieldLine* f[2] = {f1, f2};
  for (int k = 0; k < 2; ++k) {
    std::memcpy(f[k]->ap, rec + at[k][0], 3);
    std::memcpy(f[k]->name, rec + at[k][1], 22);
    std::memcpy(f[k]->occ, rec + at[k][2], 3);
    if (values) std::memcpy(f[k]->value, rec + at[k][3], 256);
  }
}

void dbg_fill_dbgstmt(uint8_t* rec, uint32_t line, const DbgLine& dl, bool current, bool brk,
                      const DbgFieldLine* f1, const DbgFieldLine* f2) {
  std::memset(rec, ' ', kDbgStmtSize);
  put_le32(rec + DBGSTMT_LINE, line);
  rec[DBGSTMT_CURRENT] = current ? '1' : '0';
  rec[DBGSTMT_BREAK] = brk ? '1' : '0';
  std::memcpy(rec + DBGSTMT_TEXT, dl.text, 80);
  const size_t at[2][3] = {{DBGSTMT_F1_AP, DBGSTMT_F1_NAME, DBGSTMT_F1_VALUE},
                           {DBGSTMT_F2_AP, DBGSTMT_F2_NAME, DBGSTMT_F2_VALUE}};
  const DbgFieldLine* f[2] = {f1, f2};
  for (int k = 0; k < 2; ++k) {
    if (f[k] == nullptr) continue;
    std::memcpy(rec + at[k][0], f[k]->ap, 3);
    std::memcpy(rec + at[k][1], f[k]->name, 22);
    std::memcpy(rec + at[k][2], f[k]->value, 80);
  }
}

void dbg_ep_desc(char out[74], const char* proc, const char* type, bool subr, int ep, uint32_t frame,
                 uint32_t image, uint32_t item, const char* ep_name) {
  char text[128];
  if (ep >= 1 && ep <= 11) {
    if (subr)
      std::snprintf(text, sizeof text, "%30.30s %18.18s", proc, ep_name);
    else
      std::snprintf(text, sizeof text, "%30.30s %3.3s %18.18s", proc, type, ep_name);
  } else if (ep >= 21 && ep <= 25) {
    std::snprintf(text, sizeof text, "%30.30s %7.7u %3.3s %18.18s", proc, frame, type, ep_name);
  } else if (ep >= 41 && ep <= 46) {
    std::snprintf(text, sizeof text, "%30.30s %7.7u.%3.3u %3.3s %18.18s", proc, frame, image, type, ep_name);
  } else {
    std::snprintf(text, sizeof text, "%30.30s %7.7u.%3.3u.%6.6u %3.3s %18.18s", proc, frame, image, item % 1000000u,
                  type, ep_name);
  }
  put_text(reinterpret_cast<uint8_t*>(out), 74, text);
}

uint32_t dbg_ep_msg(int ep, bool subr) {
  if (ep == 1) return subr ? 1040 : 1030;
  if (ep >= 2 && ep <= 10) return uint32_t(1050 + 10 * (ep - 2));
  if (ep == 11) return 1250;
  if (ep >= 21 && ep <= 25) return uint32_t(1140 + 10 * (ep - 21));
  if (ep >= 41 && ep <= 44) return uint32_t(1190 + 10 * (ep - 41));
  if (ep == 61) return 1230;
  if (ep == 62) return 1240;
  return 0;
}

bool dbg_fld_offset(const uint8_t* delem, uint32_t occ, uint32_t* off) {
  if (occ == 0) occ = 1;
  uint32_t occurs = std::max<uint32_t>(get_le16(delem + delem_off::occurs), 1);
  if (occ > occurs) return false;
  *off = get_le16(delem + delem_off::offset) + (occ - 1) * uint32_t(get_le16(delem + delem_off::length));
  return true;
}
