// The debugger's dialogue (interp/internal/dbgstmt.h): display lines and their
// attribute words, the commands, the GUI records DBGIF and DBGSTMT
// (docs/formats/debugger-gui.md) and the bounds of a field line's storage.
// The view a command works on belongs to the process's debugger block;
// nothing here keeps state of its own.
#include "interp/internal/dbgstmt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/compiler.h"
#include "compiler/pcem.h"
#include "formats/design.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "procrt/runtime.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/internal/dbginit.h"
#include "interp/internal/dbglog.h"
#include "interp/internal/ii.h"
#include "interp/interp.h"
#include "screen/screen.h"
#include "dictionary/dictionary.h"
#include "interp/internal/dbgstmt_state.h"

using namespace dbgstmt_state;

namespace dbgstmt_state {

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
    uint32_t a = 0;
    if (i == v->cur) a |= v->err_pending ? DBG_ATTR_ERROR : DBG_ATTR_CURRENT;
    if (dbg_break_active(v->inst[i])) a |= DBG_ATTR_BREAK;
    put_le32(v->disp + size_t(i) * kDbgLineSize + DBG_LINE_ATTR, a);
  }
}

uint32_t dbg_line_attr(const DbgView* v, int32_t line) {
  return get_le32(v->disp + size_t(line) * kDbgLineSize + DBG_LINE_ATTR);
}

// ---------------------------------------------------------------- the tool processes

namespace dbgstmt_state {

// Runs the tool process of a command ("WATCH FIELD" for 266, "STACK (EDIT)"
// for 272) on the debugger's surfaces for the debugged process. Whatever
// it returns, the dialogue goes on.
void dbg_run_tool(IiExecBlock* blk, uint32_t end_code) {
  PCB* pcb = blk != nullptr ? blk->pcb : nullptr;
  if (pcb == nullptr || pcb->dbg == nullptr) return;
  const char* name = end_code == kDbgWatchField ? kDbgWatchFieldProc : kDbgStackProc;
  dbg_run_sys(name, INVOC_TYPE_SUB, pcb->dbg->srf[0], pcb->dbg->srf[1], pcb);
}

}  // namespace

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
    case kDbgWatchField: case kDbgStack: dbg_run_tool(blk, end_code); return 1;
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
  for (;;) {
    uint32_t end = show(v);
    if (end == kDbgShowFailed) {
      *code = kDbgContinue;
      return;
    }
    if (dbg_command(v, blk, ctx, end, code) == 0) return;
    dbg_view_mark(v);
  }
}

// ---------------------------------------------------------------- GUI records

void dbg_fill_dbgif(uint8_t* rec, const DbgIfData& d) {
  std::memset(rec, ' ', kDbgIfSize);
  std::memcpy(rec + DBGIF_TF, d.tf, 5);
  std::memcpy(rec + DBGIF_EP_DESC, d.ep_desc, 74);
  const size_t at[2][4] = {{DBGIF_F1_AP, DBGIF_F1_NAME, DBGIF_F1_OCC, DBGIF_F1_VALUE},
                           {DBGIF_F2_AP, DBGIF_F2_NAME, DBGIF_F2_OCC, DBGIF_F2_VALUE}};
  for (int k = 0; k < 2; ++k) {
    const DbgFldLine* f = d.fld[k];
    if (f == nullptr) continue;
    std::memcpy(rec + at[k][0], f->ap, 3);
    std::memcpy(rec + at[k][1], f->name, 22);
    std::memcpy(rec + at[k][2], f->occ, 3);
    put_text(rec + at[k][3], 256, f->value.data(), f->value.size());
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

void dbg_read_dbgif(const uint8_t* rec, uint32_t* cmd, uint32_t* row, uint32_t* col, DbgFldLine* f1,
                    DbgFldLine* f2, bool values) {
  *cmd = get_le16(rec + DBGIF_CMD);
  *row = get_le32(rec + DBGIF_CURS_ROW);
  *col = get_le32(rec + DBGIF_CURS_COL);
  const size_t at[2][4] = {{DBGIF_F1_AP, DBGIF_F1_NAME, DBGIF_F1_OCC, DBGIF_F1_VALUE},
                           {DBGIF_F2_AP, DBGIF_F2_NAME, DBGIF_F2_OCC, DBGIF_F2_VALUE}};
  DbgFldLine* f[2] = {f1, f2};
  for (int k = 0; k < 2; ++k) {
    std::memcpy(f[k]->ap, rec + at[k][0], 3);
    std::memcpy(f[k]->name, rec + at[k][1], 22);
    std::memcpy(f[k]->occ, rec + at[k][2], 3);
    if (values) {
      if (f[k]->value.empty()) f[k]->value.assign(256, ' ');
      size_t n = std::min<size_t>(f[k]->value.size(), 256);
      std::memcpy(f[k]->value.data(), rec + at[k][3], n);
    }
  }
}

void dbg_fill_dbgstmt(uint8_t* rec, uint32_t line, const uint8_t* dline, bool current, bool brk,
                      const DbgFldLine* f1, const DbgFldLine* f2) {
  std::memset(rec, ' ', kDbgStmtSize);
  put_le32(rec + DBGSTMT_LINE, line);
  rec[DBGSTMT_CURRENT] = current ? '1' : '0';
  rec[DBGSTMT_BREAK] = brk ? '1' : '0';
  std::memcpy(rec + DBGSTMT_TEXT, dline + DBG_LINE_TEXT, kDbgStmtText);
  const size_t at[2][3] = {{DBGSTMT_F1_AP, DBGSTMT_F1_NAME, DBGSTMT_F1_VALUE},
                           {DBGSTMT_F2_AP, DBGSTMT_F2_NAME, DBGSTMT_F2_VALUE}};
  const DbgFldLine* f[2] = {f1, f2};
  for (int k = 0; k < 2; ++k) {
    if (f[k] == nullptr) continue;
    std::memcpy(rec + at[k][0], f[k]->ap, 3);
    std::memcpy(rec + at[k][1], f[k]->name, 22);
    put_text(rec + at[k][2], 80, f[k]->value.data(), f[k]->value.size());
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

namespace dbgstmt_state {

enum class FieldRule { None, Two, First, FirstFieldArea, LoopIndex };

// What the field lines show of a statement, by its verb.
FieldRule field_rule(uint16_t opcode) {
  switch (opcode) {
    case STMT_AND: case STMT_APPEND: case STMT_CNV_BIN: case STMT_CNV_TEXT: case STMT_COMPUTE: case STMT_DATE_ADD:
    case STMT_DATE_BTW: case STMT_IF: case STMT_OR: case STMT_SCAN: case STMT_SET: case STMT_SET_DAY:
    case STMT_SET_MNTH: case STMT_SET_TOT: case STMT_TOTAL: case STMT_CNV_PORT:
      return FieldRule::Two;
    case STMT_AT_FIELD: case STMT_BLANK: case STMT_BLINK: case STMT_BRIGHT: case STMT_DIM: case STMT_DISPLAY:
    case STMT_INVERSE: case STMT_NO_INPUT: case STMT_NO_ULINE: case STMT_NORMAL: case STMT_OK_INPUT:
    case STMT_POSITION: case STMT_PRINT: case STMT_SET_DATE: case STMT_TIMEOUT: case STMT_ULINE: case STMT_LOCAL:
      return FieldRule::First;
    case STMT_PASS: case STMT_RECEIVE:
      return FieldRule::FirstFieldArea;
    case STMT_END_LOOP:
      return FieldRule::LoopIndex;
    default:
      return FieldRule::None;
  }
}

bool is_occ_kind(uint16_t kind) { return kind == XME_OCC || kind == XME_OCC1; }

}  // namespace

int dbg_stmt_fields(const uint8_t* stmt, DbgStmtField out[2]) {
  uint16_t opcode = get_le16(stmt + kStmtOpcode);
  FieldRule rule = field_rule(opcode);
  if (rule == FieldRule::None) return 0;
  const uint8_t* ops = stmt + kStmtOperands;
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
  if (rule == FieldRule::LoopIndex) {
    if (n == 0 || row[0].kind != XME_LOOPVAR || ut_is_blank(ops + row[0].off, 2)) return 0;
    std::memcpy(out[0].ap, "0LA", 3);
    put_text(reinterpret_cast<uint8_t*>(out[0].name), 22, reinterpret_cast<const char*>(ops + row[0].off), 2);
    put_le16(out[0].occ, 0);
    put_le16(out[0].occ + 2, 2);
    return 1;
  }
  int found = 0;
  int wanted = rule == FieldRule::Two ? 2 : 1;
  for (size_t k = 0; k < n && found < wanted; ++k) {
    const SeOperandDesc& f = row[k];
    if (f.kind != XME_FIELD && f.kind != XME_FLDFI && f.kind != XME_FLDFI2) continue;
    // Its application stands just before it, its occurrence before that.
    const SeOperandDesc* ap = nullptr;
    const SeOperandDesc* occ = nullptr;
    for (size_t j = 0; j < n; ++j)
      if (row[j].kind == XME_AP && row[j].off + row[j].len == f.off) ap = row + j;
    if (ap == nullptr) continue;
    for (size_t j = 0; j < n; ++j)
      if (is_occ_kind(row[j].kind) && row[j].off + row[j].len == ap->off) occ = row + j;
    if (rule == FieldRule::FirstFieldArea) {
      const SeOperandDesc* area = nullptr;
      for (size_t j = 0; j < n; ++j)
        if (row[j].kind == XME_AREA_ALL || row[j].kind == XME_AREA) area = row + j;
      uint8_t code = area != nullptr ? ops[area->off] : 0;
      if (code != 1 && code != 5 && code != 7) return 0;
    }
    DbgStmtField& o = out[found];
    if (ut_is_blank(ops + ap->off, 3) || ut_is_blank(ops + f.off, 22)) {
      if (rule != FieldRule::Two) return found;
      continue;
    }
    std::memcpy(o.ap, ops + ap->off, 3);
    std::memcpy(o.name, ops + f.off, 22);
    if (occ != nullptr) {
      std::memcpy(o.occ, ops + occ->off, 4);
    } else {
      put_le16(o.occ, 0);
      put_le16(o.occ + 2, 2);
    }
    ++found;
  }
  return found;
}

void dbg_occ_text(const uint8_t occ[4], char out[3]) {
  std::memset(out, ' ', 3);
  uint16_t kind = get_le16(occ + 2);
  if (kind == 1) {
    std::memcpy(out, occ, 2);
  } else if (kind == 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", int(int16_t(get_le16(occ))));
    std::memcpy(out, text, std::min<size_t>(3, std::strlen(text)));
  }
}

bool dbg_fld_offset(const uint8_t* delem, uint32_t occ, uint32_t* off) {
  if (occ == 0) occ = 1;
  uint32_t occurs = std::max<uint32_t>(get_le16(delem + delem_off::occurs), 1);
  if (occ > occurs) return false;
  *off = get_le16(delem + delem_off::offset) + (occ - 1) * uint32_t(get_le16(delem + delem_off::length));
  return true;
}

const uint8_t* dbg_fld_null_value(PCB* pcb, const char* ap, const uint8_t* delem, uint32_t off) {
  PlModule* m = pcb->module;
  const uint8_t* em = m != nullptr ? m->em : nullptr;
  if (em == nullptr || delem[delem_off::null_val] == ' ') return nullptr;
  if (delem[del::work] == '1') {
    const uint8_t* cfld = pi_get_cfld(em, ap, reinterpret_cast<const char*>(delem + delem_off::name));
    if (cfld == nullptr) return nullptr;
    uint32_t ref = get_le16(cfld + CFLD_NULL);
    if (ref < kCnstComBase && (m->cnst_arb == nullptr || MADDR(m->cnst_arb, ref) == nullptr)) return nullptr;
    return pl_cnst_addr(m, ref);
  }
  uint8_t key[3 + 8];
  std::memcpy(key, ap, 3);
  std::memcpy(key + 3, delem + delem_off::file, 8);
  const uint8_t* cfi = pi_get_cfi(em, key);
  if (cfi == nullptr) return nullptr;
  uint32_t rlen = get_le16(cfi + CFI_FDB + fdbfmt::kRlen);
  if (off + get_le16(delem + delem_off::length) > rlen) return nullptr;
  const uint8_t* rec = pl_cache_rloc(pcb, get_le16(cfi + CFI_NO), PROTO_NULLS);
  return rec != nullptr ? rec + off : nullptr;
}

DbgNullBinding::DbgNullBinding(uint8_t* cnv, const uint8_t* value)
    : h_(value != nullptr ? cv_addr_put(const_cast<uint8_t*>(value)) : 0) {
  put_le32(cnv + cnv_off::null_addr, h_);
}

DbgNullBinding::~DbgNullBinding() {
  if (h_ != 0) cv_addr_release(h_);
}

// ---------------------------------------------------------------- the stop

namespace dbgstmt_state {

constexpr const char* kModuleName = KIVO_MODULE;
constexpr uint16_t kLibEp = 81;  // TOC event point "Q": the statements of a COPYed library

// The TOC record of a TOC number: the block keeps record n at slot n.
const uint8_t* toc_of(const DbgBlk* d, uint16_t toc) {
  size_t at = size_t(toc) * kTocSize;
  if (at + kTocSize > d->toc.size()) return nullptr;
  const uint8_t* t = d->toc.data() + at;
  return t[TOC_EP] != 0 && get_le16(t + TOC_NO) == toc ? t : nullptr;
}

// The trap entries of the statement set whose TOC record is `toc`: those
// from its first to its last trap that carry its TOC number.
std::vector<uint32_t> set_traps(const DbgBlk* d, uint16_t toc) {
  std::vector<uint32_t> out;
  const uint8_t* t = toc_of(d, toc);
  if (t == nullptr) return out;
  uint32_t first = get_le32(t + TOC_FIRST), last = get_le32(t + TOC_LAST);
  for (uint32_t i = first; i <= last && i < d->trap_cnt; ++i)
    if (dbg_trap(d, i).toc == toc) out.push_back(i);
  return out;
}

// A compiled record of the module by its sequence (u32 at seq_off), or false.
bool em_rec_by_seq(const PCB* pcb, int sub, int seq_off, uint32_t seq, uint8_t* rec, uint16_t len) {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  if (em == nullptr) return false;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EmSub(sub))))) {
    if (r.len < len || get_le32(r.p + seq_off) != seq) continue;
    std::memcpy(rec, r.p, len);
    return true;
  }
  return false;
}

// The CLIB record number `no` of the module: application and name.
bool clib_of(const PCB* pcb, uint32_t no, char ap[3], char name[30]) {
  uint8_t rec[kClibSize];
  if (!em_rec_by_seq(pcb, EMS_CLIB, CLIB_NO, no, rec, kClibSize)) return false;
  std::memcpy(ap, rec + CLIB_AP, 3);
  std::memcpy(name, rec + CLIB_NAME, 30);
  return true;
}

// The STMT key of a trap (key 0 of the statement record) and the
// application whose STMT file holds it.
void stmt_key(const PCB* pcb, const DbgBlk* d, const DbgTrap& t, uint8_t* rec, char ap[3]) {
  std::memset(rec, 0, kStmtRecSize);
  std::memset(rec + 38, ' ', 2);
  std::memset(rec + 45, ' ', 3);
  std::memcpy(ap, pcb->invoc + INVOC_AP, 3);
  rec[kStmtOwnerType] = pcb->invoc[INVOC_TYPE];
  std::memcpy(rec + kStmtOwnerName, pcb->invoc + INVOC_NAME, 30);
  const uint8_t* toc = toc_of(d, t.toc);
  uint8_t ep = uint8_t(t.ep);
  uint32_t owner = toc != nullptr ? get_le16(toc + TOC_OWNER) : 0;
  rec[kStmtEp] = ep;
  put_le32(rec + kStmtSeq, t.seq);
  if (ep >= 21 && ep <= 25) {
    uint8_t frm[kCfrmSize];
    if (em_rec_by_seq(pcb, EMS_CFRM, CFRM_SEQ, owner, frm, kCfrmSize)) {
      rec[kStmtFrameType] = frm[CFRM_TYPE];
      put_le32(rec + kStmtFrameNo, get_le32(frm + CFRM_NO));
    }
  } else if (ep >= 41 && ep <= 44) {
    uint8_t img[kCimgSize], frm[kCfrmSize];
    if (em_rec_by_seq(pcb, EMS_CIMG, CIMG_SEQ, owner, img, kCimgSize)) {
      rec[kStmtImage] = img[CIMG_NO];
      if (em_rec_by_seq(pcb, EMS_CFRM, CFRM_SEQ, get_le32(img + CIMG_FRM_SEQ), frm, kCfrmSize)) {
        rec[kStmtFrameType] = frm[CFRM_TYPE];
        put_le32(rec + kStmtFrameNo, get_le32(frm + CFRM_NO));
      }
    }
  } else if (ep == 61 || ep == 62) {
    uint8_t chld[kCchldSize];
    if (em_rec_by_seq(pcb, EMS_CCHLD, CCHLD_SEQ, owner, chld, kCchldSize))
      put_le32(rec + kStmtChild, get_le32(chld + CCHLD_NO));
  } else if (ep == kLibEp) {
    char name[30];
    if (clib_of(pcb, owner, ap, name)) {
      rec[kStmtOwnerType] = PT_SUBR;
      std::memcpy(rec + kStmtOwnerName, name, 30);
      rec[kStmtEp] = 1;
    }
  }
}

// The STMT file of another application in place of the block's.
bool use_stmt_file(DbgBlk* d, const PCB* pcb, const char ap[3]) {
  if (d->stmt_arb != nullptr && std::memcmp(d->stmt_ap, ap, 3) == 0) return true;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  std::string a(ap, 3), ver(reinterpret_cast<const char*>(pcb->invoc + INVOC_VER), 2);
  INIT_DSTMT_FDB(&f, k, s, a.c_str(), ver.c_str());
  if (!FM_OPEN(&f, com->com_gbl_scope, 0, 1, 15)) return false;
  if (d->stmt_arb != nullptr) fm_close(d->stmt_arb);
  d->stmt_arb = f.fdb_arb;
  std::memcpy(d->stmt_ap, ap, 3);
  return true;
}

// The STMT record of a trap's statement into rec: false when unreadable.
bool read_trap_stmt(DbgBlk* d, const PCB* pcb, uint32_t trap, uint8_t* rec) {
  char ap[3];
  stmt_key(pcb, d, dbg_trap(d, trap), rec, ap);
  return use_stmt_file(d, pcb, ap) && fm_read_exact(d->stmt_arb, rec, kStmtRecSize) == 1;
}

void dbg_stmt_line(DbgBlk* d, const PCB* pcb, uint8_t* rec, char* line);

// The display text of a trap's statement (80 characters): "?" when its
// record cannot be read.
void get_trap_dstmt(DbgBlk* d, const PCB* pcb, uint32_t trap, char* text) {
  std::memset(text, '?', kDbgStmtText);
  uint8_t rec[kStmtRecSize];
  if (!read_trap_stmt(d, pcb, trap, rec)) return;
  char line[kSeLineWidth];
  dbg_stmt_line(d, pcb, rec, line);
  std::memcpy(text, line, kDbgStmtText);
}

// The ELEMENT record of a field of application ap: false when the element
// file cannot be opened or holds no such element.
bool read_delem(DbgBlk* d, const PCB* pcb, const char* ap, const char* name, uint8_t* rec) {
  ARB* a = nullptr;
  bool own = false;
  if (std::memcmp(ap, "0LA", 3) == 0 && d->elem_sys_arb != nullptr) a = d->elem_sys_arb;
  else if (d->elem_arb != nullptr && std::memcmp(ap, d->elem_ap, 3) == 0) a = d->elem_arb;
  if (a == nullptr) {
    std::string sap(ap, 3), ver(reinterpret_cast<const char*>(pcb->invoc + INVOC_VER), 2);
    a = ii_open_delem_fi(sap.c_str(), std::memcmp(ap, "0LA", 3) == 0 ? "00" : ver.c_str());
    own = true;
  }
  if (a == nullptr) {
    os_fault(kModuleName, __LINE__, "cnv_fld_val() - can't open delem file");
    return false;
  }
  std::memset(rec, 0, kDelemSize);
  std::memcpy(rec + delem_off::name, name, delem_off::kNameLen);
  int found = fm_read_exact(a, rec, kDelemSize);
  if (own) fm_close(a);
  return found == 1;
}

// The occurrence a field line names: its number, or 0 when it names none
// that can be resolved here (a loop index's name).
uint32_t line_occ(const DbgFldLine& f) {
  std::string t(f.occ, 3);
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  if (t.empty()) return 1;
  for (char c : t)
    if (c < '0' || c > '9') return 0;
  return uint32_t(std::stoul(t));
}

}  // namespace

// ---------------------------------------------------------------- field values

namespace dbgstmt_state {

constexpr uint32_t kMsgDateMask = 760;  // the language's default date mask

// The display conversion of a field line's element: dates shown with the
// language's default mask, coded values with their token list.
bool fld_cnv(uint8_t* cnv, const uint8_t* delem, const char* ap, const char* ver) {
  cv_elem e;
  cv_bld_sitm(&e, delem, nullptr, ap, ver);
  char mask[delem_off::kTextLen + 1] = {};
  if (is_elem_date(e.type) && la_get_str(mask, sizeof mask, kMsgDateMask) != nullptr && mask[0] != '\0')
    put_text(e.ds_mask, delem_off::kTextLen, mask);
  return cv_get_cnv_elem(cnv, &e, ver, nullptr) != 0;
}

// The operand descriptor of a statement's n-th field operand (from 0) and
// of the application just before it; false when the row has none.
bool nth_field(uint16_t opcode, int n, SeOperandDesc* ap, SeOperandDesc* fld) {
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  for (size_t k = 0; k < count; ++k) {
    if (row[k].kind != XME_FIELD || n-- != 0) continue;
    for (size_t j = 0; j < count; ++j)
      if (row[j].kind == XME_AP && row[j].off + row[j].len == row[k].off) {
        *ap = row[j];
        *fld = row[k];
        return true;
      }
    return false;
  }
  return false;
}

// Token values in statements: for SET, IF, AND and OR whose first operand
// is a coded field (a BINARY element with a token list), the numeric
// literal of the second operand is shown as its token's text: "-" as
// blanks, a value the list does not hold as "?". Other literals stay.
void cv_token(DbgBlk* d, const PCB* pcb, const uint8_t* stmt, char* line) {
  uint16_t opcode = get_le16(stmt + kStmtOpcode);
  SeOperandDesc ap1{}, f1{}, ap2{}, f2{};
  if (!stmt_has(opcode, kVerbTokens) || !nth_field(opcode, 0, &ap1, &f1) || !nth_field(opcode, 1, &ap2, &f2) ||
      f2.col == kSeHidden)
    return;
  const uint8_t* ops = stmt + kStmtOperands;
  if (ut_is_blank(ops + ap1.off, 3) || ut_is_blank(ops + f1.off, 22) || !ut_is_blank(ops + ap2.off, 3)) return;
  std::string lit(reinterpret_cast<const char*>(ops + f2.off), std::min<size_t>(f2.len, 22));
  lit.erase(0, lit.find_first_not_of(' '));
  lit.erase(lit.find_last_not_of(' ') + 1);
  bool number = !lit.empty() && lit.size() <= 9 && lit.find_first_not_of("0123456789") == std::string::npos;
  if (lit != "-" && !number) return;
  char ap[3];
  std::memcpy(ap, ops + ap1.off, 3);
  uint8_t delem[kDelemSize];
  if (!read_delem(d, pcb, ap, reinterpret_cast<const char*>(ops + f1.off), delem)) return;
  if (delem[delem_off::type] != kElemBinary || get_le16(delem + delem_off::tok_len) == 0) return;
  std::string sap(ap, 3), ver(reinterpret_cast<const char*>(pcb->invoc + INVOC_VER), 2);
  uint8_t cnv[kCnvSize] = {};
  if (!fld_cnv(cnv, delem, sap.c_str(), ver.c_str())) return;
  size_t col = kSeLineOperands + f2.col, width = std::min<size_t>(f2.width, 22);
  if (col + width > kSeLineWidth) return;
  char* out = line + col;
  std::memset(out, ' ', width);
  if (lit == "-") return;
  uint16_t group = uint16_t(get_le32(cnv + cnv_off::alp_tok_grp));
  const uint8_t* tok = group != 0 ? cv_get_token(group, nullptr, int32_t(std::stoul(lit)), 0) : nullptr;
  if (tok == nullptr) {
    std::memset(out, '?', width);
    return;
  }
  std::memcpy(out, tok + tok_off::text, std::min<size_t>(width, kTokTextLen));
}

// The statement editor's display line of a statement record, with token
// literals shown as token texts.
void dbg_stmt_line(DbgBlk* d, const PCB* pcb, uint8_t* rec, char* line) {
  se_preprocess_dstmt(rec, 0);
  se_gen_stmt(line, kSeLineWidth, rec);
  cv_token(d, pcb, rec, line);
}

}  // namespace

int cnv_fld_val(IiExecBlock* blk, DbgFldLine* f, int direction, bool* hidden) {
  PCB* pcb = blk->pcb;
  DbgBlk* d = pcb->dbg;
  size_t width = f->value.empty() ? 80 : f->value.size();
  if (f->value.size() != width) f->value.assign(width, ' ');
  if (hidden != nullptr) *hidden = false;
  uint8_t delem[kDelemSize];
  uint32_t occ = line_occ(*f), off = 0;
  uint8_t* addr = nullptr;
  if (occ != 0 && read_delem(d, pcb, f->ap, f->name, delem) && dbg_fld_offset(delem, occ, &off)) {
    std::string ap(f->ap, 3);
    addr = pi_find_addr(pcb, ap.c_str(), get_le32(delem + delem_off::area), 0, off, nullptr);
  }
  if (addr == nullptr) {
    // Nothing to show or to store into: the line says so either way.
    std::fill(f->value.begin(), f->value.end(), '?');
    return 0;
  }
  if (hidden != nullptr) *hidden = delem[delem_off::dspl] == '0';
  std::string ap(f->ap, 3), ver(reinterpret_cast<const char*>(pcb->invoc + INVOC_VER), 2);
  uint8_t cnv[kCnvSize] = {};
  bool ok = fld_cnv(cnv, delem, ap.c_str(), ver.c_str());
  DbgNullBinding null(cnv, ok ? dbg_fld_null_value(pcb, ap.c_str(), delem, off) : nullptr);
  if (direction == 1) {
    std::string text;
    if (!ok || !cv_itoe_text(cnv, addr, &text)) {
      std::fill(f->value.begin(), f->value.end(), '?');
      return 0;
    }
    std::fill(f->value.begin(), f->value.end(), ' ');
    std::memcpy(f->value.data(), text.data(), std::min(text.size(), width));
    return 1;
  }
  // An edited value is stored only when all of it converts.
  uint32_t len = get_le16(delem + delem_off::length);
  std::vector<uint8_t> value(addr, addr + len);
  std::string text(f->value.begin(), f->value.end());
  text.erase(text.find_last_not_of(' ') + 1);
  if (!ok || !cv_etoi_text(cnv, text, value.data())) {
    std::fill(f->value.begin(), f->value.end(), '?');
    return 0;
  }
  std::memcpy(addr, value.data(), len);
  return 1;
}

int set_data_val(IiExecBlock* blk, const uint8_t* stmt, bool hidden[2]) {
  DbgBlk* d = blk->pcb->dbg;
  DbgStmtField f[2];
  int n = dbg_stmt_fields(stmt, f);
  for (int k = 0; k < 2; ++k) {
    DbgFldLine& l = d->fld[k];
    size_t width = d->scr_cols > 0 ? size_t(d->scr_cols) : 80;
    l.value.assign(width, ' ');
    std::memset(l.ap, ' ', 3);
    std::memset(l.name, ' ', 22);
    std::memset(l.occ, ' ', 3);
    if (hidden != nullptr) hidden[k] = false;
    if (k >= n) continue;
    std::memcpy(l.ap, f[k].ap, 3);
    std::memcpy(l.name, f[k].name, 22);
    dbg_occ_text(f[k].occ, l.occ);
    cnv_fld_val(blk, &l, 1, hidden != nullptr ? &hidden[k] : nullptr);
  }
  return n;
}

namespace dbgstmt_state {

// The dialogue's state of one stop beside the block: the traps of the set
// shown and their first instructions.
struct Stop {
  std::vector<uint32_t> traps;
  std::vector<uint8_t*> inst;
  DbgView v;
};

// Assembles the statement window: the set's display lines (made again when
// the set changed), the view over the current line, each shown line's text
// on first use. False when the current trap is not in its set.
bool asm_dbg_scr(DbgBlk* d, uint32_t cur_trap, Stop* s) {
  uint16_t toc = dbg_trap(d, cur_trap).toc;
  s->traps = set_traps(d, toc);
  int32_t n = int32_t(s->traps.size());
  bool same = d->disp.size() == size_t(n) * kDbgLineSize && n > 0 &&
              get_le32(d->disp.data() + DBG_LINE_TRAP) == s->traps[0];
  if (!same) {
    d->disp.assign(size_t(n) * kDbgLineSize, 0);
    for (int32_t i = 0; i < n; ++i) put_le32(d->disp.data() + size_t(i) * kDbgLineSize + DBG_LINE_TRAP, s->traps[i]);
    d->disp_first = -1;
  }
  s->inst.resize(size_t(n));
  int32_t cur = -1;
  for (int32_t i = 0; i < n; ++i) {
    s->inst[size_t(i)] = dbg_trap_inst(d, s->traps[size_t(i)]);
    if (s->traps[size_t(i)] == cur_trap) cur = i;
  }
  if (cur < 0) return false;
  DbgView& v = s->v;
  v.disp = d->disp.data();
  v.inst = s->inst.data();
  v.count = n;
  v.cur = cur;
  v.height = d->stmt_rows > 0 ? d->stmt_rows : 1;
  v.err_pending = d->err_pending;
  dbg_view_place(&v);
  d->cur_line = cur;
  return true;
}

// Fills the text of every line in view (or all lines) not shown before.
void fill_texts(DbgBlk* d, const PCB* pcb, const DbgView& v, bool all) {
  int32_t from = all ? 0 : v.top, to = all ? v.count : std::min(v.count, v.top + v.height);
  for (int32_t i = from; i < to; ++i) {
    uint8_t* line = d->disp.data() + size_t(i) * kDbgLineSize;
    if (line[DBG_LINE_TEXT] != 0) continue;
    get_trap_dstmt(d, pcb, get_le32(line + DBG_LINE_TRAP), reinterpret_cast<char*>(line + DBG_LINE_TEXT));
  }
}

// Writes the shown lines into the statement window.
void paint(DbgBlk* d, const DbgView& v) {
  d->disp_first = v.top;
  d->disp_last = std::min(v.count, v.top + v.height) - 1;
  if (d->wnd_stmt == 0) return;
  size_t width = d->scr_cols > 0 ? size_t(d->scr_cols) : size_t(kDbgStmtText);
  std::string text;
  for (int32_t i = v.top; i < v.top + v.height; ++i) {
    std::string row(width, ' ');
    if (i < v.count)
      std::memcpy(row.data(), d->disp.data() + size_t(i) * kDbgLineSize + DBG_LINE_TEXT,
                  std::min(width, size_t(kDbgStmtText)));
    text += row;
  }
  dbg_write_wnd(d->wnd_stmt, text, nullptr, nullptr);
}

// The status line at a stop: the context's T/F mask, the process, the
// event point's name, and the frame, image and item numbers of the current
// statement's owner as its statement key gives them (a child event point's
// item is its child number); written into the status window.
void upd_stat_reg(DbgBlk* d, IiExecBlock* blk, IiCtx* ctx, uint32_t trap) {
  PCB* pcb = blk->pcb;
  std::memcpy(d->tf, tf_msk_to_str(ctx->tf_msk), 5);
  std::memcpy(d->proc_name, pcb->invoc + INVOC_NAME, 30);
  bool subr = pcb->invoc[INVOC_TYPE] == PT_SUBR;
  uint32_t msg = dbg_ep_msg(int(blk->ep), subr);
  std::memset(d->ep_name, msg != 0 ? ' ' : '?', 18);
  if (msg != 0) {
    char text[64] = {};
    la_get_str(text, sizeof text, msg);
    std::memcpy(d->ep_name, text, std::min<size_t>(18, std::strlen(text)));
  }
  uint8_t key[kStmtRecSize];
  char ap[3];
  stmt_key(pcb, d, dbg_trap(d, trap), key, ap);
  d->frame_no = get_le32(key + kStmtFrameNo);
  d->image_no = key[kStmtImage];
  d->item_no = get_le32(key + kStmtChild);
  dbg_show_status(d);
}

// ---------------------------------------------------------------- the field area

// The field area's text: the heading and the two field lines.
void paint_fields(DbgBlk* d) {
  if (d->wnd_fld == 0) return;
  size_t cols = d->scr_cols > 0 ? size_t(d->scr_cols) : 80;
  std::string text(3 * cols, ' ');
  auto put = [&](size_t row, int col, const char* p, size_t n) {
    size_t at = size_t(col - 1);
    if (at < cols) text.replace(row * cols + at, std::min(n, cols - at), p, std::min(n, cols - at));
  };
  put(0, 1, kDbgFldHeading, sizeof kDbgFldHeading - 1);
  for (size_t k = 0; k < 2; ++k) {
    const DbgFldLine& f = d->fld[k];
    put(k + 1, DBG_FLD_COL_AP, f.ap, 3);
    put(k + 1, DBG_FLD_COL_NAME, f.name, 22);
    put(k + 1, DBG_FLD_COL_OCC, f.occ, 3);
    put(k + 1, DBG_FLD_COL_VALUE, f.value.data(), f.value.size());
  }
  dbg_write_wnd(d->wnd_fld, text, d->itm_arb[2], d->chr_arb[2]);
}

// What the field lines take at the next show: nothing, the application,
// name and occurrence of each (field entry), or the values (field edit).
enum class FldMode { None, Entry, Edit };

// An enterable item of the field area: a text of `len` characters at
// `row` and `col` of the area's region, typed as it stands into `value`.
// The item record names the value by an address handle, released with
// the item (release_items).
struct FldItem {
  int32_t row = 0, col = 0;
  uint32_t value = 0;
  std::vector<uint8_t> rec;
};

FldItem fld_item(int32_t row, int32_t col, void* value, size_t len) {
  FldItem i;
  i.row = row;
  i.col = col;
  cv_elem e{};
  e.type = kElemAlpha;
  e.int_len = uint16_t(len);
  e.rows = 1;
  e.width = int32_t(len);
  e.fill = ' ';
  e.tok_kind = 255;  // no token list
  e.blank_ok = 1;
  std::memset(e.st_mask, ' ', sizeof e.st_mask);
  std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
  i.rec.assign(wm::kItemSize, 0);
  put_le32(i.rec.data() + wm::item_off::row, uint32_t(row));
  put_le32(i.rec.data() + wm::item_off::col, uint32_t(col));
  uint8_t* c = i.rec.data() + wm::item_off::cnv;
  if (!cv_cmpl(c, &e, nullptr)) {
    os_fault(kModuleName, __LINE__, "dbg_fld_items() - cv_cmpl failed");
    i.rec.clear();
    return i;
  }
  i.value = cv_addr_put(value);
  put_le32(c + cnv_off::int_addr, i.value);
  c[cnv_off::int_addr_ind] = 0;  // the handle names the value itself
  i.rec[wm::item_off::cnv_flag] = 1;
  return i;
}

// The enterable items of the field lines: application, name and
// occurrence of both (field entry), or the value of each named field.
std::vector<FldItem> dbg_fld_items(DbgBlk* d, bool entry) {
  std::vector<FldItem> out;
  size_t cols = d->scr_cols > 0 ? size_t(d->scr_cols) : 80;
  auto add = [&](int row, int col, void* value, size_t len) {
    if (size_t(col) + len - 1 > cols || len == 0) return;
    FldItem i = fld_item(row, col, value, len);
    if (!i.rec.empty()) out.push_back(std::move(i));
  };
  for (int k = 0; k < 2; ++k) {
    DbgFldLine& f = d->fld[k];
    if (entry) {
      add(k + 2, DBG_FLD_COL_AP, f.ap, 3);
      add(k + 2, DBG_FLD_COL_NAME, f.name, 22);
      add(k + 2, DBG_FLD_COL_OCC, f.occ, 3);
    } else if (!ut_is_blank(f.name, 22) && cols >= size_t(DBG_FLD_COL_VALUE)) {
      add(k + 2, DBG_FLD_COL_VALUE, f.value.data(), std::min(f.value.size(), cols - DBG_FLD_COL_VALUE + 1));
    }
  }
  return out;
}

// Takes the field items out of the field area and releases their values'
// address handles.
void release_items(wm::Twnd* w, std::vector<FldItem>* items) {
  for (FldItem& i : *items) {
    if (w != nullptr) {
      w->sel_no = 1;
      wm::wm_remove_itm(w, wm::Pos{i.row, i.col}, 0, 0);
    }
    cv_addr_release(i.value);
  }
  items->clear();
}

// The character dialogue: one show of the debugger's surface; the end code,
// with the cursor row of the statement window from the reply. While the
// field lines are enterable the cursor stands on the first of them and
// the typing goes into them.
uint32_t show_chr(DbgBlk* d, PCB* pcb, DbgView* v, FldMode mode) {
  WmShowInfo show{};
  show.keymap[0] = 10;
  std::memcpy(show.keymap + 1, "DATA ENTRY", 10);
  show.mode = 7;
  show.srf = d->srf[1];
  show.wnd = d->wnd_stmt;
  show.word_a = v->cursor;
  show.word_b = 1;
  wm::Twnd* fld = mode != FldMode::None && d->wnd_fld != 0 ? wm::wnd_handles().get(d->wnd_fld) : nullptr;
  std::vector<FldItem> items;
  if (fld != nullptr) {
    items = dbg_fld_items(d, mode == FldMode::Entry);
    // The field area holds one region, written when the debugger started.
    fld->sel_no = 1;
    for (const FldItem& i : items)
      if (!wm::wm_insert_itm(fld, i.rec.data(), 0, 0, 0)) os_fault(kModuleName, __LINE__, "show_chr() - wm_insert_itm failed");
    show.wnd = d->wnd_fld;
    show.word_a = items.empty() ? 2 : items[0].row;
    show.word_b = items.empty() ? 1 : items[0].col;
  }
  // The debugger's own screen: the process's time-out does not apply.
  show.cursor_type = 2;
  show.cursor_row = show.word_a;
  show.cursor_col = show.word_b;
  WmShowReply reply;
  bool shown = wm_show_new(&show, nullptr, nullptr, nullptr, 0, pcb, &reply) != 0;
  release_items(fld, &items);
  if (!shown || show.kind != 1) return kDbgCancel;
  if (reply.row > 0 && fld == nullptr) v->cursor = reply.row;
  return uint32_t(show.key);
}

// Acts on the end code of a show for the field lines and returns the code
// the dialogue acts on. After a field entry the named fields are looked up
// and shown ("?" for one not found) and their values become enterable;
// the end code itself only shows the screen again (cancel still cancels).
// After a field edit, whatever the end code, the edited values are stored
// and shown again. Field entry (267) and field display (268, the fields
// of the statement at the cursor) prepare the next show.
uint32_t fld_turn(IiExecBlock* blk, DbgView* v, FldMode* mode, uint32_t end) {
  PCB* pcb = blk->pcb;
  DbgBlk* d = pcb->dbg;
  FldMode was = *mode;
  *mode = FldMode::None;
  if (was == FldMode::Entry) {
    for (DbgFldLine& f : d->fld) {
      std::fill(f.value.begin(), f.value.end(), ' ');
      if (!ut_is_blank(f.name, 22)) cnv_fld_val(blk, &f, 1, nullptr);
    }
    *mode = FldMode::Edit;
    return end == kDbgCancel ? end : uint32_t(kDbgNothing);
  }
  if (was == FldMode::Edit)
    for (DbgFldLine& f : d->fld)
      if (!ut_is_blank(f.name, 22) && cnv_fld_val(blk, &f, 2, nullptr)) cnv_fld_val(blk, &f, 1, nullptr);
  if (end == kDbgFieldEdit) {
    int32_t line = v->top + v->cursor - 1;
    uint8_t rec[kStmtRecSize];
    if (v->cursor >= 1 && line >= 0 && line < v->count &&
        read_trap_stmt(d, pcb, get_le32(v->disp + size_t(line) * kDbgLineSize + DBG_LINE_TRAP), rec))
      set_data_val(blk, rec, nullptr);
    *mode = FldMode::Edit;
  } else if (end == kDbgFieldEntry) {
    *mode = FldMode::Entry;
  }
  return end;
}

bool gui_front_end(const PCB* pcb) {
  if (std::getenv("KIVO_OLD_DBG") != nullptr) return false;
  if (IS_SYS_AP(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP))) return false;
  return tmnet_srv_check_feature(1) != 0;
}

ARB* g_dbgif = nullptr;    // DBGIF and DBGSTMT, created at the session scope on first use
ARB* g_dbgstmt = nullptr;

// A DBGIF or DBGSTMT operation the file manager refused: a system error
// with the file's status.
void gui_file_fault(const ARB* a, const char* text, int line) {
  os_fault(kModuleName, line, "%s (status %u)", text, unsigned(a->arb_stat));
}

enum class GuiFiles : uint8_t { kReady, kNotCreated, kFailed };

// DBGIF with its one record of blanks and DBGSTMT, on first use. A DBGIF
// whose first record is refused is reported and dropped (kFailed).
GuiFiles gui_files() {
  if (g_dbgif == nullptr) {
    FDB f;
    INIT_DBGIF_FDB(&f);
    if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) return GuiFiles::kNotCreated;
    ARB* a = f.fdb_arb;
    uint8_t rec[kDbgIfSize];
    std::memset(rec, ' ', sizeof rec);
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = kDbgIfSize;
    a->arb_mod = 0;
    if (!fm_write(a)) {
      gui_file_fault(a, "gui_files() - can't add DBGIF", __LINE__);
      FM_CLOSE(a, ARB_CLOSE_SCRATCH);
      return GuiFiles::kFailed;
    }
    g_dbgif = a;
  }
  if (g_dbgstmt == nullptr) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DBGSTMT_FDB(&f, k, s);
    if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) return GuiFiles::kNotCreated;
    g_dbgstmt = f.fdb_arb;
  }
  return GuiFiles::kReady;
}

// Writes a record, or rewrites the one record of DBGIF, which the file
// manager takes only once it is read with a hold.
bool put_rec(ARB* a, uint8_t* rec, uint16_t len, bool rewrite) {
  if (rewrite) {
    std::vector<uint8_t> held(len);
    if (!fp_one_read(a, held.data(), len)) return false;
  }
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = 0;
  return (rewrite ? fm_rewrite(a) : fm_write(a)) != 0;
}

// Empties DBGSTMT and writes one record per display line; false after a
// system error when the file manager refuses either.
bool fill_dbg_stmt_fi(DbgBlk* d, const PCB* pcb, const DbgView& v) {
  fill_texts(d, pcb, v, true);
  uint8_t rec[kDbgStmtSize];
  ARB* a = g_dbgstmt;
  if (!fm_del_all(a)) {
    gui_file_fault(a, "fill_dbg_stmt_fi() - can't empty DBGSTMT", __LINE__);
    return false;
  }
  for (int32_t i = 0; i < v.count; ++i) {
    const uint8_t* line = d->disp.data() + size_t(i) * kDbgLineSize;
    dbg_fill_dbgstmt(rec, uint32_t(i), line, i == v.cur, dbg_break_active(v.inst[i]),
                     i == v.cur ? &d->fld[0] : nullptr, i == v.cur ? &d->fld[1] : nullptr);
    if (!put_rec(a, rec, kDbgStmtSize, false)) {
      gui_file_fault(a, "fill_dbg_stmt_fi() - can't add DBGSTMT", __LINE__);
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t invoc_dbg_proc(IiExecBlock* blk, DbgView* v, bool fld_entry, bool fld_edit) {
  PCB* pcb = blk->pcb;
  DbgBlk* d = pcb->dbg;
  switch (gui_files()) {
    case GuiFiles::kNotCreated: return kDbgCancel;
    case GuiFiles::kFailed: return kDbgShowFailed;
    case GuiFiles::kReady: break;
  }
  DbgIfData data{};
  std::memcpy(data.tf, d->tf, 5);
  bool subr = pcb->invoc[INVOC_TYPE] == PT_SUBR;
  char type[3];
  std::memcpy(type, d->proc_type, 3);
  std::string proc(d->proc_name, 30), tp(type, 3), epn(d->ep_name, 18);
  dbg_ep_desc(data.ep_desc, proc.c_str(), tp.c_str(), subr, int(blk->ep), d->frame_no, d->image_no, d->item_no,
              epn.c_str());
  data.fld[0] = &d->fld[0];
  data.fld[1] = &d->fld[1];
  char err[256] = {};
  if (d->err_pending) {
    la_get_str(err, sizeof err, d->err_msg);
    data.err_text = err;
  }
  data.curs_row = uint32_t(v->cursor);
  data.curs_col = 1;
  data.fld_entry = fld_entry;
  data.fld_edit = fld_edit;
  std::memcpy(data.ap, pcb->invoc + INVOC_AP, 3);
  std::memcpy(data.ver, pcb->invoc + INVOC_VER, 2);
  uint8_t rec[kDbgIfSize];
  dbg_fill_dbgif(rec, data);
  // A record that did not reach "DEBUG" leaves it answering the last show's
  // command, and a show-again command would then show for ever.
  if (!put_rec(g_dbgif, rec, kDbgIfSize, true)) {
    gui_file_fault(g_dbgif, "invoc_dbg_proc() - can't upd DBGIF", __LINE__);
    return kDbgShowFailed;
  }
  if (!fill_dbg_stmt_fi(d, pcb, *v)) return kDbgShowFailed;

  // The debugged process's next application and version stay blank while
  // "DEBUG" runs.
  uint8_t* r7 = pcb->pdf7;
  char next[5] = {};
  if (r7 != nullptr) {
    std::memcpy(next, r7 + kPdf7NextAp, 5);
    std::memset(r7 + kPdf7NextAp, ' ', 5);
  }
  uint32_t result = dbg_run_sys("DEBUG", INVOC_TYPE_DET, d->srf[0], d->srf[1], pcb);

  uint32_t cmd = kDbgShowFailed, row = 0, col = 0;
  if (result != INVOC_FATAL) {  // a "DEBUG" that failed has reported why
    g_dbgif->arb_rec = rec;
    g_dbgif->arb_rlen = g_dbgif->arb_cur_len = kDbgIfSize;
    g_dbgif->arb_mod = 0;
    if (fm_read(g_dbgif) == 1) {
      dbg_read_dbgif(rec, &cmd, &row, &col, &d->fld[0], &d->fld[1], fld_edit);
      v->cursor = int32_t(row);
    } else {
      gui_file_fault(g_dbgif, "invoc_dbg_proc() - can't read DBGIF", __LINE__);
    }
  }
  if (r7 != nullptr) std::memcpy(r7 + kPdf7NextAp, next, 5);
  blk->refresh = 1;
  return cmd;
}

int dbg_stmt_guts(IiExecBlock* blk, IiCtx* ctx, uint32_t* code) {
  PCB* pcb = blk->pcb;
  DbgBlk* d = pcb->dbg;
  uint32_t trap = 0;
  if (!find_trap(d, ctx->pc, &trap) && !find_prev_trap(pcb->module, d, ctx->pc, &trap)) {
    // Nothing changes between runs of the stop, so asking for another one
    // would stop here for ever: the stop ends as a failed show does.
    os_fault(kModuleName, __LINE__, "Missing trap_blk for this instruction");
    *code = kDbgContinue;
    return 1;
  }
  if (const uint8_t* toc = toc_of(d, dbg_trap(d, trap).toc)) {
    d->trap_first = int32_t(get_le32(toc + TOC_FIRST));
    d->trap_last = int32_t(get_le32(toc + TOC_LAST));
  }
  Stop s;
  if (!asm_dbg_scr(d, trap, &s) && !d->err_pending) {
    // A damaged debug file: the window cannot be built this time or the next.
    os_fault(kModuleName, __LINE__, "asm_dbg_scr() - the current trap is not in its statement set");
    *code = kDbgContinue;
    return 1;
  }
  upd_stat_reg(d, blk, ctx, trap);
  uint8_t stmt[kStmtRecSize];
  if (read_trap_stmt(d, pcb, trap, stmt)) set_data_val(blk, stmt, nullptr);
  if (d->err_pending && d->wnd_msg != 0) {
    size_t width = d->scr_cols > 0 ? size_t(d->scr_cols) : 80;
    std::string lines(2 * width, ' ');
    UtBuf b1{uint16_t(width), lines.data()};
    la_center(2, &b1, d->err_msg);
    UtBuf b2{uint16_t(width), lines.data() + width};
    la_center(2, &b2, 300180);
    dbg_write_wnd(d->wnd_msg, lines, nullptr, nullptr);
  }
  bool gui = gui_front_end(pcb);
  FldMode mode = FldMode::None;
  dbg_stmt_loop(&s.v, blk, ctx, code, [&](DbgView* v) {
    fill_texts(d, pcb, *v, false);
    paint(d, *v);
    paint_fields(d);
    uint32_t end = gui ? invoc_dbg_proc(blk, v, mode == FldMode::Entry, mode == FldMode::Edit)
                       : show_chr(d, pcb, v, mode);
    return fld_turn(blk, v, &mode, end);
  });
  d->err_pending = s.v.err_pending;
  return 1;
}

int dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result) {
  PCB* pcb = blk->pcb;
  int scripted = 0;
  if (ii_hook_dbg_stmt(blk, ctx, result, &scripted)) return scripted;
  // A process without a trap table has no dialogue.
  if (pcb == nullptr || pcb->dbg == nullptr || pcb->dbg->trap_cnt == 0) {
    *result = 0;
    return 0;
  }
  int r;
  do r = dbg_stmt_guts(blk, ctx, result);
  while (r == 1 && *result == kDbgShowAgain);
  return r;
}

int dbg_get_clib(IiExecBlock* blk, IiCtx* ctx, char ap[3], char name[30]) {
  PCB* pcb = blk->pcb;
  DbgBlk* d = pcb != nullptr ? pcb->dbg : nullptr;
  uint32_t trap = 0;
  if (d == nullptr || (!find_trap(d, ctx->pc, &trap) && !find_prev_trap(pcb->module, d, ctx->pc, &trap))) return 0;
  const uint8_t* toc = toc_of(d, dbg_trap(d, trap).toc);
  return toc != nullptr && clib_of(pcb, get_le16(toc + TOC_OWNER), ap, name) ? 1 : 0;
}

void dbg_log_stmt(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  DbgBlk* d = pcb != nullptr ? pcb->dbg : nullptr;
  uint32_t trap = 0;
  if (d == nullptr || !find_trap(d, ctx->pc, &trap)) return;
  DbgLogEntry e;
  const DbgTrap t = dbg_trap(d, trap);
  const uint8_t* toc = toc_of(d, t.toc);
  uint8_t rec[kStmtRecSize];
  char ap[3];
  stmt_key(pcb, d, t, rec, ap);
  e.owner_kind = rec[kStmtOwnerType];
  std::memset(e.type_name, ' ', sizeof e.type_name);
  static const uint32_t kTypeMsg[19] = {0, 930, 940, 950, 960, 970, 980, 1310, 1320, 1330, 1340, 0, 1350,
                                        0, 0,   0,   0,   0,   1410};
  if (e.owner_kind < 19 && kTypeMsg[e.owner_kind] != 0) {
    char text[64] = {};
    la_get_str(text, sizeof text, kTypeMsg[e.owner_kind]);
    std::memcpy(e.type_name, text, std::min<size_t>(30, std::strlen(text)));
  }
  std::memcpy(e.ap, ap, 3);
  std::memcpy(e.owner, rec + kStmtOwnerName, 30);
  e.ep = toc != nullptr ? toc[TOC_EP] : uint8_t(t.ep);
  uint32_t msg = dbg_ep_msg(int(blk->ep), pcb->invoc[INVOC_TYPE] == PT_SUBR);
  std::memset(e.ep_name, msg != 0 ? ' ' : '?', 18);
  if (msg != 0) {
    char text[64] = {};
    la_get_str(text, sizeof text, msg);
    std::memcpy(e.ep_name, text, std::min<size_t>(18, std::strlen(text)));
  }
  std::memcpy(e.tf_mask, tf_msk_to_str(ctx->tf_msk), 5);
  std::memset(e.line, '?', sizeof e.line);
  for (auto& f : e.fld) {
    std::memset(f.name, ' ', 22);
    std::memset(f.occ, ' ', 3);
  }
  if (read_trap_stmt(d, pcb, trap, rec)) {
    char line[kSeLineWidth];
    dbg_stmt_line(d, pcb, rec, line);
    std::memcpy(e.line, line, sizeof e.line);
    bool hidden[2] = {false, false};
    int n = set_data_val(blk, rec, hidden);
    for (int k = 0; k < n; ++k) {
      DbgLogField& f = e.fld[k];
      f.named = true;
      std::memcpy(f.name, d->fld[k].name, 22);
      std::memcpy(f.occ, d->fld[k].occ, 3);
      f.value.assign(d->fld[k].value.begin(), d->fld[k].value.end());
      f.hidden = hidden[k];
    }
  }
  dbg_log_write(e);
}

uint32_t dbg_sys_debug(uint8_t*) { return dbg_answer_show(kDbgContinue); }

uint32_t dbg_answer_show(uint32_t cmd) {
  // The command goes back in DBGIF; one that cannot is a failed run, never
  // a silent one (the dialogue would read no answer).
  uint8_t rec[kDbgIfSize];
  if (g_dbgif == nullptr) return INVOC_END;  // run outside a stop: nobody waits for an answer
  g_dbgif->arb_rec = rec;
  g_dbgif->arb_rlen = g_dbgif->arb_cur_len = kDbgIfSize;
  g_dbgif->arb_mod = 0;
  if (fm_read(g_dbgif) != 1) {
    gui_file_fault(g_dbgif, "dbg_sys_debug() - can't read DBGIF", __LINE__);
    return INVOC_FATAL;
  }
  put_le16(rec + DBGIF_CMD, uint16_t(cmd));
  if (!put_rec(g_dbgif, rec, kDbgIfSize, true)) {
    gui_file_fault(g_dbgif, "dbg_sys_debug() - can't upd DBGIF", __LINE__);
    return INVOC_FATAL;
  }
  return INVOC_END;
}

// ---------------------------------------------------------------- stand-ins of the tool processes

namespace dbgstmt_state {

bool line_named(const DbgFldLine& f) {
  return std::any_of(f.name, f.name + sizeof f.name, [](char c) { return c != ' ' && c != '\0'; });
}

}  // namespace

uint32_t dbg_sys_watch_field(uint8_t* invoc) {
  PCB* debugged = pi_pcb_of(get_le32(invoc + INVOC_PCB));
  if (debugged != nullptr && debugged->dbg != nullptr) {
    // The tool as the runtime subroutines' caller: its invoker is the
    // debugged process.
    PCB tool;
    std::memset(static_cast<void*>(&tool), 0, sizeof tool);
    std::memcpy(tool.invoc, invoc, kInvocSize);
    const DbgFldLine& f = debugged->dbg->fld[0];
    if (!line_named(f)) {
      void* args[] = {&tool};
      DBG_CLEANUP_WATCHES(args, 1);
      pi_sys_tell({"WATCH FIELD cleared"});
    } else {
      char ap[3], name[22];
      std::memcpy(ap, f.ap, sizeof ap);
      std::memcpy(name, f.name, sizeof name);
      uint32_t occ = line_occ(f);  // 0: a loop index's name, not resolved here
      uint8_t occ_le[4];
      put_le32(occ_le, occ);
      void* args[] = {&tool, ap, name, occ_le};
      bool set = occ != 0 && DBG_WATCH(args, 4) == 1;
      pi_sys_tell({"WATCH FIELD " + ut_trimmed(ap, 3) + " " + ut_trimmed(name, 22) + " " + ut_trimmed(f.occ, 3) + " " +
                   (set ? "set" : "refused")});
    }
  }
  return INVOC_END;
}

uint32_t dbg_sys_stack(uint8_t* invoc) {
  const PCB* p = pi_pcb_of(get_le32(invoc + INVOC_PCB));
  std::vector<std::string> lines;
  for (int depth = 0; p != nullptr && depth < 256; ++depth, p = pi_invoker(p))
    lines.push_back("STACK (EDIT) " + std::to_string(depth) + " " +
                    std::string(reinterpret_cast<const char*>(p->invoc + INVOC_AP), 3) + " " +
                    std::string(reinterpret_cast<const char*>(p->invoc + INVOC_VER), 2) + " " +
                    std::to_string(p->invoc[INVOC_TYPE]) + " " + ut_trimmed(p->invoc + INVOC_NAME, 30));
  pi_sys_tell(lines);
  return INVOC_END;
}

// "WATCH TRIGGER", run when a watched field changed: reports the field
// ENTRY names and ends.
uint32_t dbg_sys_watch_trigger(uint8_t*) {
  if (ARB* a = fp_entry_arb()) {
    uint8_t rec[kEntryRecLen];
    if (fp_one_read(a, rec, kEntryRecLen)) {
      pi_sys_tell({"WATCH TRIGGER " + ut_trimmed(rec + DBG_WREC_AP, 3) + " " + ut_trimmed(rec + DBG_WREC_NAME, 22) +
                   " " + std::to_string(get_le16(rec + DBG_WREC_OCC))});
      fp_one_put(a, rec, kEntryRecLen, true, "can't upd ENTRY", "can't add ENTRY");
    }
  }
  return INVOC_END;
}
