// The file and record instructions: IF EXIST, CREATE, SCRATCH, OPEN,
// CLOSE, READ, READNEXT, READPREV, WRITE, REWRITE, DELETE and SELECT, with
// what the whole file family shares (interp/internal/iifi.h): the file control area
// (procrt/pidata.h) an instruction names by its IRA slot, prep_path and the
// one-shot overrides, the failure report, the TIMEOUT rule, the session
// monitor around each record operation and the checks after a read.
//
// Invariants: a handle stored in a file control area reads into the record
// area its compiled record names and is reused by every later OPEN and
// CREATE of the area (CLOSE and SCRATCH close it, never free it); the
// holding handle is set only by a read with hold bits and cleared by every
// WRITE, REWRITE and DELETE; an active limit stays until a read in its
// direction fails or a new key range replaces it.
#include "interp/internal/iifi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "session/ls.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "interp/internal/iicnv.h"
#include "procrt/runtime.h"
#include "dictionary/dictionary.h"

char ii_fi_msg[kIiFiMsgLen + 1];

namespace {

constexpr uint32_t kMsgNoHandle = 300300;    // the file is not open
constexpr uint32_t kMsgLockWait = 300290;    // the file is locked
constexpr uint32_t kMsgNotThere = 300310;    // the file does not exist
constexpr uint16_t kStatusCancel = 278;      // OPTION of a cancelled process
constexpr uint32_t kOptCreate = 0x202;
constexpr uint32_t kOptSysCreate = 0x880;    // "0SU", "0SA", "0DB"
constexpr uint32_t kOptOpenNoEvent = 0x200;  // "0DO", "0DN"
constexpr uint32_t kOptOpen = 0x20200;       // the file's event module runs
constexpr uint32_t kOptSysOpen = 0x800;      // "0SU", "0SA", "0DB", "0LA"
constexpr uint32_t kOptScratch = 0x10000;
constexpr uint8_t kEpQueryRead = 2;
constexpr int kSizeHintOff = 16;             // u32 in the DSYSDIR record

bool blank(const void* p, size_t n) { return !ut_not_blank(p, n); }

// The option record of area 7, or null when the module has none.
uint8_t* area7(const PCB* pcb) { return pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size); }

// An instruction's file control area; an area the running data does not
// hold is the internal fault that ends the event point.

void set_tf(IiCtx* ctx, const uint8_t* level, bool ok) {
  SET_TF(ok ? TF_TRUE : TF_FALSE, int(get_le32(level)), &ctx->tf_msk);
}

// The file's descriptor from its compiled record.
void area_fdb(IiExecBlock* blk, const PiFileArea* fa, CfiFdb* d) { cfi_fdb(blk->pcb->module, fa->cfi, d); }

// A temporary file takes the option bit and its number.
void tmp_file(FDB* f, const PiFileArea* fa, uint32_t* opts) {
  if (!(f->fdb_opt & FI_OPT_TMP)) return;
  f->fdb_path.path_tmp_no = fa->tmp_no;
  if (opts != nullptr) *opts |= FI_OPT_TMP;
}

// A handle newly stored in an area: owned by the process, reading into the
// file's record area.
void keep_handle(PCB* pcb, PiFileArea* fa, ARB* arb, uint16_t rlen) {
  fa->arb = arb;
  if (arb == nullptr) return;
  arb->arb_owner = pcb;
  if (uint8_t* rec = ii_fi_rec_area(pcb, fa->cfi)) {
    arb->arb_rec = rec;
    arb->arb_rlen = rlen;
  }
}

// A locked file on CREATE or OPEN: without TIMEOUT the error screen asks,
// and an answer other than 0 cancels; with one, its target.
void lock_failed(IiExecBlock* blk, IiCtx* ctx, const uint8_t* level, uint32_t len, const PATH* path) {
  set_tf(ctx, level, false);
  ii_fi_set_status(blk->pcb, FI_LOCK_ERR);
  if (ctx->timeout < 0) {
    if (mini_scr(blk, kMsgLockWait, path, nullptr) != 0) ii_fi_cancel(blk, ctx, 0, nullptr);
  } else if (ii_fi_timeout(ctx, FI_LOCK_ERR)) {
    return;
  }
  PC_ADJUST(len, ctx);
}

}  // namespace

const uint8_t* ii_fi_map(const uint8_t* pc, int off) { return get_le32(pc + off) != 0 ? pc + off : nullptr; }

namespace {

// A record operation through a handle with the monitor's state around it.
int call(int (*op)(ARB*), ARB* arb) {
  IiFiMonitor mon(arb);
  return op(arb);
}

// Memory modes of CREATE (1 and 2 copy the old file, 3 starts empty).
int memory_mode(uint8_t b) {
  if (b >= '1' && b <= '3') return b - '0';
  return b >= 1 && b <= 3 ? b : 0;
}

// The size hint of a new file: the u32 at 16 of its DSYSDIR record, 0
// when there is none.
uint32_t size_hint(const FDB& f) {
  const PATH& p = f.fdb_path;
  const char* ap = p.path_ap;
  const char* ver = "  ";
  if (is_ap(ap, "0AD")) {
    ap = p.path_src_ap;
    ver = p.path_src_ver;
  } else if (is_ap(ap, "0LA")) {
    ver = p.path_ver;
  }
  uint8_t dir[DIR_SIZE];
  if (!get_dsysdir(dir, ap, ver, p.path_db, p.path_nam)) return 0;
  return get_le32(dir + kSizeHintOff);
}

// CREATE of memory mode 1 or 2: every record of the old file into the new
// one in the order of `key_no` (the file's first key, 0 for a file without
// keys), which is then positioned at its first record; the record area is
// kept. 0 with the failed handle's status when a read (other than the end
// of the file) or a write fails.
int copy_records(ARB* from, ARB* to, uint8_t key_no, uint32_t* status) {
  uint16_t rlen = to->arb_rlen;
  std::vector<uint8_t> saved(to->arb_rec, to->arb_rec + rlen);
  int ok = fm_del_all(to);
  if (!ok) *status = to->arb_stat;
  from->arb_rec = to->arb_rec;
  from->arb_rlen = rlen;
  from->arb_key_no = key_no;
  from->arb_key_len = 0;
  from->arb_partial = nullptr;
  from->arb_mod = ARB_FIRST;
  while (ok) {
    if (!fm_rdnxt(from)) {
      if (from->arb_stat != FI_EOF) {
        *status = from->arb_stat;
        ok = 0;
      }
      break;
    }
    from->arb_mod = 0;
    to->arb_cur_len = from->arb_cur_len;
    to->arb_mod = 0;
    to->arb_map = nullptr;
    if (!fm_write(to)) {
      *status = to->arb_stat;
      ok = 0;
    }
  }
  from->arb_mod = 0;
  FM_CLOSE(from, 0);
  if (ok) {
    to->arb_key_no = key_no;
    to->arb_key_len = 0;
    to->arb_partial = nullptr;
    to->arb_mod = ARB_FIRST;
    fm_start(to);
    to->arb_mod = 0;
  }
  std::memcpy(to->arb_rec, saved.data(), rlen);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- what the family shares

uint32_t ii_fi_open_opts(const char* ap) {
  uint32_t opts = is_ap(ap, "0DO") || is_ap(ap, "0DN") ? kOptOpenNoEvent : kOptOpen;
  if (is_ap(ap, "0SU") || is_ap(ap, "0SA") || is_ap(ap, "0DB") || is_ap(ap, "0LA")) opts |= kOptSysOpen;
  return opts;
}

PiFileArea* ii_fi_area(IiExecBlock* blk, uint32_t slot) {
  if (slot == 0) return nullptr;
  uint8_t* a = ii_ira(blk, slot);
  return a != nullptr ? pi_file_area(a) : nullptr;
}

PiFileArea* ii_fi_need_area(IiExecBlock* blk, uint32_t slot) {
  PiFileArea* fa = ii_fi_area(blk, slot);
  if (fa == nullptr || fa->cfi == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "ii_fi - no file control area in IRA slot %u", unsigned(slot));
    scope_jump(INVOC_FATAL);
  }
  return fa;
}

int is_pcf(const uint8_t* cfi, const PCB* pcb) {
  if (cfi == nullptr || pcb == nullptr || pcb->module == nullptr || pcb->module->em == nullptr) return 0;
  const uint8_t* em = pcb->module->em;
  return std::memcmp(cfi + CFI_AP, em + EM_PCF_AP, 3) == 0 && std::memcmp(cfi + CFI_NAME, em + EM_PCF_NAME, 8) == 0 &&
                 !blank(em + EM_PCF_AP, 3)
             ? 1
             : 0;
}

void prep_path(PCB* pcb, FDB* fdb) {
  PATH& p = fdb->fdb_path;
  uint8_t* r7 = area7(pcb);
  // Area 9 only when the module lays it out as the predefined one; without
  // it the current database, application and version are the process's own.
  const uint8_t* r9 = pi_pdf_rec(pcb, 9, kPdf9CurVer + 2);
  // Takes a one-shot override when it is set (and blanks it), else the
  // process's current value.
  auto take = [](char* to, uint8_t* next, const uint8_t* cur, size_t n) {
    if (next != nullptr && !blank(next, n)) {
      std::memcpy(to, next, n);
      std::memset(next, ' ', n);
    } else if (cur != nullptr) {
      std::memcpy(to, cur, n);
    }
  };
  if (is_ap(p.path_ap, "0AD")) {
    // Without area 9, or with no current application in it, the current
    // application and version are the process's own.
    const bool cur = r9 != nullptr && !blank(r9 + kPdf9CurAp, 3);
    take(p.path_src_ap, r7 != nullptr ? r7 + kPdf7NextAp : nullptr, cur ? r9 + kPdf9CurAp : pcb->invoc + INVOC_AP,
         3);
    take(p.path_src_ver, r7 != nullptr ? r7 + kPdf7NextVer : nullptr, cur ? r9 + kPdf9CurVer : pcb->invoc + INVOC_VER,
         2);
    if (IS_ZUV_AP(p.path_src_ap) || blank(p.path_src_ver, 2)) std::memcpy(p.path_src_ver, "00", 2);
  }
  bool tmp = (fdb->fdb_opt & FI_OPT_TMP) != 0;
  bool mem = fdb->fdb_kind == FI_KIND_MEM;
  if (is_ap(p.path_ap, "0DX") || is_ap(p.path_ap, "SQL") || !IS_ZUV_AP(p.path_ap)) {
    if (!tmp && !mem)
      take(p.path_db, r7 != nullptr ? r7 + kPdf7NextDb : nullptr, r9 != nullptr ? r9 + kPdf9CurDb : pcb->db, 3);
    else
      std::memset(p.path_db, ' ', 3);
  } else if (mem) {
    std::memset(p.path_db, ' ', 3);
  }
  if (r7 != nullptr && !blank(r7 + kPdf7NextPath, 256)) std::memset(r7 + kPdf7NextPath, ' ', 256);
}

void ii_fi_set_status(PCB* pcb, uint32_t status) {
  if (uint8_t* r7 = area7(pcb)) put_le32(r7 + kPdf7FiStatus, status);
}

uint32_t ii_fi_status(const PCB* pcb) {
  const uint8_t* r7 = area7(pcb);
  return r7 != nullptr ? get_le32(r7 + kPdf7FiStatus) : 0;
}

void ii_fi_report(IiExecBlock* blk, IiCtx* ctx, uint32_t level, uint32_t status, uint8_t fail_type,
                  const PATH* path) {
  SET_TF(TF_FALSE, int(level), &ctx->tf_msk);
  PCB* pcb = blk->pcb;
  ii_fi_set_status(pcb, status);
  std::memset(ii_fi_msg, ' ', kIiFiMsgLen);
  ii_fi_msg[kIiFiMsgLen] = '\0';
  UtBuf buf{uint16_t(kIiFiMsgLen), ii_fi_msg};
  uint16_t severity = 0;
  la_xlate(status, &buf, &severity);
  ii_fi_msg[ut_buflen(ii_fi_msg, kIiFiMsgLen)] = '\0';
  switch (fail_type) {
    case kFailWarning: add_wrn_err(pcb, ii_fi_msg, 1); break;
    case kFailError: add_wrn_err(pcb, ii_fi_msg, 2); break;
    case kFailCancel: ii_fi_cancel(blk, ctx, status, path);
    default: break;
  }
}

void ii_fi_cancel(IiExecBlock* blk, IiCtx* ctx, uint32_t msg, const PATH* path) {
  if (msg != 0) mini_scr(blk, msg, path, nullptr);
  if (uint8_t* r7 = area7(blk->pcb)) put_le16(r7 + kPdf7Option, kStatusCancel);
  ii_end_ep(blk, ctx);
  scope_jump(INVOC_EXIT);
}

bool ii_fi_held(uint32_t status) {
  return status == FI_SAME_USR_HOLD || status == FI_OTHER_USR_HOLD || status == FI_LOCK_ERR;
}

bool ii_fi_timeout(IiCtx* ctx, uint32_t status) {
  if (!ii_fi_held(status) || ctx->timeout_pc == nullptr) return false;
  ctx->pc = ctx->timeout_pc;
  return true;
}

uint32_t ii_fi_wait(const IiCtx* ctx) { return ctx->timeout < 0 ? ARB_WAIT_NONE : uint32_t(ctx->timeout); }

IiFiMonitor::IiFiMonitor(const ARB* arb) {
  const PATH* p = arb != nullptr ? fm_path(const_cast<ARB*>(arb)) : nullptr;
  before_ = ls_monitorState(MON_FILE_IO, reinterpret_cast<const uint8_t*>(p));
}

IiFiMonitor::~IiFiMonitor() {
  if (before_ >= 0) ls_monitorState(uint32_t(before_), nullptr);
}

bool ii_fi_read_ok(IiExecBlock* blk, const uint8_t* cfi, ARB* arb) {
  PCB* pcb = blk->pcb;
  if (pcb->invoc[INVOC_TYPE] == PT_QUERY && blk->ep == kEpQueryRead && is_pcf(cfi, pcb)) CPY_RID(pcb, arb);
  // A file whose records carry no security class gives every record class
  // -1, which every profile grants: its records are read without a check.
  const int32_t cls = pi_rec_class(cfi, arb != nullptr ? arb->arb_rec : nullptr);
  return cls == -1 || pi_chk_priv(pcb, pcb->profile, cls, 1, "recordRead") != 0;
}

uint8_t* ii_fi_rec_area(PCB* pcb, const uint8_t* cfi) {
  if (pcb == nullptr || cfi == nullptr || get_le32(cfi + CFI_REC_AREA) == 0) return nullptr;
  return area_of(pcb, cfi, CFI_REC_AREA, 0);
}

// ---------------------------------------------------------------- IF EXIST, CREATE, SCRATCH, OPEN, CLOSE

namespace {

void inst_if_exist(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  const uint8_t* level = pc + IF_EXIST_OFF_LEVEL;
  if (pc[IF_EXIST_OFF_UNDECL] != 0) {
    set_tf(ctx, level, false);
    ii_fi_set_status(blk->pcb, FI_NO_APPL_REC);
    PC_ADJUST(inst_len_of<INST_IF_EXIST>(), ctx);
    return;
  }
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + IF_EXIST_OFF_SLOT));
  CfiFdb d;
  area_fdb(blk, fa, &d);
  FDB& f = d.fdb;
  prep_path(blk->pcb, &f);
  tmp_file(&f, fa, &f.fdb_opt);
  f.fdb_stat = kMsgNotThere;
  if (fm_locate(&f)) {
    set_tf(ctx, level, true);
  } else {
    ii_fi_report(blk, ctx, get_le32(level), f.fdb_stat != 0 ? f.fdb_stat : kMsgNotThere, pc[IF_EXIST_OFF_FAIL],
                 &f.fdb_path);
  }
  PC_ADJUST(inst_len_of<INST_IF_EXIST>(), ctx);
}

void inst_create(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  const uint8_t* level = pc + CREATE_OFF_LEVEL;
  PCB* pcb = blk->pcb;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + CREATE_OFF_SLOT));
  CfiFdb d;
  area_fdb(blk, fa, &d);
  FDB& f = d.fdb;
  int mode = memory_mode(pc[CREATE_OFF_MEMORY]);
  ARB* old = nullptr;
  if (mode == 1 || mode == 2) {
    FDB o = f;
    if (fa->arb != nullptr) fm_get_cur_strm(&o, fa->arb);
    o.fdb_arb = nullptr;
    o.fdb_owner = pcb;
    if (FM_OPEN(&o, com->com_scope_lvl, 0, 15, 15)) old = o.fdb_arb;
  }
  if (mode != 0) f.fdb_kind = FI_KIND_MEM;
  prep_path(pcb, &f);
  uint32_t opts = kOptCreate;
  tmp_file(&f, fa, &opts);
  const char* ap = f.fdb_path.path_ap;
  if (is_ap(ap, "0SU") || is_ap(ap, "0SA") || is_ap(ap, "0DB")) opts |= kOptSysCreate;
  uint8_t shr = pc[CREATE_OFF_SHARE] == '1' ? 15 : 1;
  uint32_t size = size_hint(f);
  f.fdb_arb = fa->arb;
  f.fdb_owner = pcb;
  if (!FM_CREATE(&f, fa->open_scope, size, opts, f.fdb_acc, shr)) {
    if (old != nullptr) FM_CLOSE(old, 0);
    if (f.fdb_stat == FI_LOCK_ERR) return lock_failed(blk, ctx, level, inst_len_of<INST_CREATE>(), &f.fdb_path);
    ii_fi_report(blk, ctx, get_le32(level), f.fdb_stat, pc[CREATE_OFF_FAIL], &f.fdb_path);
    PC_ADJUST(inst_len_of<INST_CREATE>(), ctx);
    return;
  }
  keep_handle(pcb, fa, f.fdb_arb, f.fdb_rlen);
  uint32_t status = 0;
  if (old != nullptr && fa->arb->arb_rec != nullptr && !copy_records(old, fa->arb, f.fdb_nkey != 0 ? f.fdb_kdb[0].kdb_no : 0, &status)) {
    ii_fi_report(blk, ctx, get_le32(level), status, pc[CREATE_OFF_FAIL], &f.fdb_path);
    PC_ADJUST(inst_len_of<INST_CREATE>(), ctx);
    return;
  }
  if (old != nullptr && fa->arb->arb_rec == nullptr) FM_CLOSE(old, 0);
  set_tf(ctx, level, true);
  PC_ADJUST(inst_len_of<INST_CREATE>(), ctx);
}

void inst_scratch(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + SCRATCH_OFF_SLOT));
  if (fa->arb != nullptr) {
    FM_CLOSE(fa->arb, ARB_CLOSE_FULL);
    fa->hold = nullptr;
  }
  CfiFdb d;
  area_fdb(blk, fa, &d);
  FDB& f = d.fdb;
  if (pc[SCRATCH_OFF_MEMORY] == '1') f.fdb_kind = FI_KIND_MEM;
  prep_path(blk->pcb, &f);
  tmp_file(&f, fa, nullptr);
  if (FM_SCRATCH(&f, f.fdb_opt | kOptScratch) || f.fdb_stat == FI_FILE_NOT_FOUND)
    set_tf(ctx, pc + SCRATCH_OFF_LEVEL, true);
  else
    ii_fi_report(blk, ctx, get_le32(pc + SCRATCH_OFF_LEVEL), f.fdb_stat, pc[SCRATCH_OFF_FAIL], &f.fdb_path);
  PC_ADJUST(inst_len_of<INST_SCRATCH>(), ctx);
}

void inst_open(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  const uint8_t* level = pc + OPEN_OFF_LEVEL;
  PCB* pcb = blk->pcb;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + OPEN_OFF_SLOT));
  CfiFdb d;
  area_fdb(blk, fa, &d);
  FDB& f = d.fdb;
  const uint32_t dates[2] = {f.fdb_date[0], f.fdb_date[1]};
  f.fdb_date[0] = f.fdb_date[1] = 0xFFFFFFFFu;
  const char* ap = f.fdb_path.path_ap;
  if (pc[OPEN_OFF_MEMORY] == '1') {
    f.fdb_kind = FI_KIND_MEM;
    f.fdb_date[0] = dates[0];
    f.fdb_date[1] = dates[1];
  }
  if (is_ap(ap, "0DO")) {
    PiFileArea* oldpath = ii_fi_area(blk, get_le32(pc + OPEN_OFF_OLDPATH));
    // The record OLDPATH's handle reads into; a record of the runtime that
    // no handle opens is its record area.
    const uint8_t* rec = nullptr;
    if (oldpath != nullptr) rec = oldpath->arb != nullptr ? oldpath->arb->arb_rec : ii_fi_rec_area(pcb, oldpath->cfi);
    pi_old_path(&f, rec);
    f.fdb_date[0] = dates[0];
    f.fdb_date[1] = dates[1];
  } else {
    prep_path(pcb, &f);
  }
  uint32_t opts = ii_fi_open_opts(f.fdb_path.path_ap);
  tmp_file(&f, fa, &opts);
  uint8_t shr = pc[OPEN_OFF_SHARE] == '1' ? 15 : 1;
  f.fdb_arb = fa->arb;
  f.fdb_owner = pcb;
  int ok = FM_OPEN(&f, fa->open_scope, opts, f.fdb_acc, shr);
  uint8_t* r7 = area7(pcb);
  if (ok) {
    keep_handle(pcb, fa, f.fdb_arb, f.fdb_rlen);
    pi_pcf_opened(pcb, fa);
    if (fa->cfi[CFI_SW_301] != 0) {
      const uint8_t* lang = com->com_lang;
      if (r7 != nullptr && !blank(r7 + kPdf7NextLang, 3)) lang = r7 + kPdf7NextLang;
      char user[4] = {char(lang[0]), char(lang[1]), char(lang[2]), 0};
      fm_set_lang(fa->arb, "ENG", user);
    }
  }
  if (r7 != nullptr) std::memset(r7 + kPdf7NextLang, ' ', 3);
  if (ok) {
    set_tf(ctx, level, true);
  } else if (f.fdb_stat == FI_LOCK_ERR) {
    return lock_failed(blk, ctx, level, inst_len_of<INST_OPEN>(), &f.fdb_path);
  } else {
    ii_fi_report(blk, ctx, get_le32(level), f.fdb_stat, pc[OPEN_OFF_FAIL], &f.fdb_path);
  }
  PC_ADJUST(inst_len_of<INST_OPEN>(), ctx);
}

void inst_close(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_area(blk, get_le32(pc + CLOSE_OFF_SLOT));
  if (fa != nullptr && fa->arb != nullptr) {
    FM_CLOSE(fa->arb, pc[CLOSE_OFF_RELEASE] == '1' ? ARB_CLOSE_FULL : ARB_CLOSE_HOLDS);
    fa->hold = nullptr;
  }
  PC_ADJUST(inst_len_of<INST_CLOSE>(), ctx);
}

// ---------------------------------------------------------------- READ, READNEXT, READPREV

// The open handle of a record instruction; without one the run-time error
// 300300 (false: the caller returns at once).
ARB* open_handle(IiExecBlock* blk, IiCtx* ctx, PiFileArea* fa) {
  if (fa->arb != nullptr) return fa->arb;
  err_handler(ctx, blk, kMsgNoHandle);
  return nullptr;
}

// A read that failed: the TIMEOUT rule, then the report.
void read_failed(IiExecBlock* blk, IiCtx* ctx, uint32_t level, uint32_t status, uint8_t fail, ARB* arb,
                 uint32_t len) {
  bool to_target = ii_fi_held(status) && ctx->timeout_pc != nullptr;
  uint8_t* target = ctx->timeout_pc;
  ii_fi_report(blk, ctx, level, status, fail, fm_path(arb));
  if (to_target) {
    ctx->pc = target;
    return;
  }
  PC_ADJUST(len, ctx);
}

void inst_read(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + READ_OFF_SLOT));
  ARB* arb = open_handle(blk, ctx, fa);
  if (arb == nullptr) return;
  const uint8_t* cfi = fa->cfi;
  uint32_t opts = get_le32(pc + READ_OFF_OPTS);
  arb->arb_mod = opts | ARB_EXACT;
  arb->arb_key = nullptr;  // the key is the key field in the record area
  arb->arb_key_len = 0;
  arb->arb_partial = nullptr;
  uint8_t org = cfi[CFI_FDB + fdbfmt::kOrg];
  if (org == FI_ORG_ONE_RECORD) {
    arb->arb_rel_no = 1;
  } else if (org == FI_ORG_INDEXED) {
    arb->arb_key_no = pc[READ_OFF_KEY_NO];
    fa->key_no = pc[READ_OFF_KEY_NO];
  } else {
    const uint8_t* key = ctx->reg[0];
    uint16_t klen = get_le16(pc + READ_OFF_KEY_LEN);
    uint32_t no = 0;
    if (key != nullptr) {
      if (pc[READ_OFF_KEY_TYPE] == kElemBinary && klen == 4)
        no = get_le32(key);
      else if (pc[READ_OFF_KEY_TYPE] == kElemBinary && klen == 2)
        no = get_le16(key);
      else
        no = key[0];
    }
    arb->arb_rel_no = no;
  }
  arb->arb_wait = ii_fi_wait(ctx);
  arb->arb_map = ii_fi_map(pc, READ_OFF_MAP_LEN);
  int ok = call(fm_read, arb);
  uint32_t status = arb->arb_stat;
  if (ok && !ii_fi_read_ok(blk, cfi, arb)) {
    if (opts & (ARB_HOLD | ARB_FIRM)) fm_release(arb);
    ok = 0;
    status = FI_NOF;
  }
  if (!ok) {
    read_failed(blk, ctx, get_le32(pc + READ_OFF_LEVEL), status, pc[READ_OFF_FAIL], arb,
                inst_fi_map_len(inst_len_of<INST_READ>(), get_le32(pc + READ_OFF_MAP_LEN)));
    return;
  }
  if (opts & (ARB_HOLD | ARB_FIRM)) fa->hold = arb;
  set_tf(ctx, pc + READ_OFF_LEVEL, true);
  PC_ADJUST(inst_fi_map_len(inst_len_of<INST_READ>(), get_le32(pc + READ_OFF_MAP_LEN)), ctx);
}

// READNEXT (forward) and READPREV (backward): limit index 1 is the end
// limit of a forward read, 0 the start limit of a backward one.
void read_on(IiExecBlock* blk, IiCtx* ctx, bool forward) {
  ii_app_clear(ctx);
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + READNEXT_OFF_SLOT));
  ARB* arb = open_handle(blk, ctx, fa);
  if (arb == nullptr) return;
  const uint8_t* cfi = fa->cfi;
  const int lim = forward ? 1 : 0;   // the limit this direction stops at
  const int pos = forward ? 0 : 1;   // the key this direction starts from
  const uint32_t len = inst_fi_map_len(inst_len_of<INST_READNEXT>(), get_le32(pc + READNEXT_OFF_MAP_LEN));
  uint8_t key_no = pc[READNEXT_OFF_KEY_NO];
  // A pending limit becomes the active one.
  if (fa->key_len[lim] != 0) {
    fa->limit_len[lim] = fa->key_len[lim];
    fa->limit_opt[lim] = fa->key_opt[lim];
    fa->key_len[lim] = 0;
  }
  arb->arb_map = ii_fi_map(pc, READNEXT_OFF_MAP_LEN);
  int ok = 1;
  if (fa->key_len[pos] != 0) {
    arb->arb_key_no = key_no;
    arb->arb_key = fa->buf[pos];
    arb->arb_key_len = fa->key_len[pos];
    arb->arb_partial = nullptr;
    arb->arb_mod = fa->key_opt[pos] | ARB_AT_KEY;
    ok = forward ? fm_start(arb) : fm_end(arb);
    fa->limit_len[pos] = fa->key_len[pos];
    fa->limit_opt[pos] = fa->key_opt[pos];
    fa->key_len[pos] = 0;
    fa->key_no = key_no;
  } else if (key_no != fa->key_no && fa->limit_len[lim] != 0) {
    arb->arb_key_no = key_no;
    arb->arb_key = nullptr;
    arb->arb_key_len = 0;
    arb->arb_partial = nullptr;
    arb->arb_mod = forward ? ARB_FIRST : ARB_LAST;
    ok = forward ? fm_start(arb) : fm_end(arb);
    fa->key_no = key_no;
  }
  uint32_t opts = get_le32(pc + READNEXT_OFF_OPTS);
  uint32_t status = ok ? 0 : arb->arb_stat;
  while (ok) {
    arb->arb_key = nullptr;
    arb->arb_key_len = 0;
    arb->arb_mod = opts;
    arb->arb_wait = ii_fi_wait(ctx);
    ok = call(forward ? fm_rdnxt : fm_rdprv, arb);
    if (!ok) {
      status = arb->arb_stat;
      break;
    }
    if (fa->limit_len[lim] != 0) {
      arb->arb_key_no = fa->key_no;
      arb->arb_key = fa->buf[lim];
      arb->arb_key_len = fa->limit_len[lim];
      int c = fm_key_cmp(arb);
      bool excl = (fa->limit_opt[lim] & kFiAtAfter) != 0;
      bool past = forward ? (c > 0 || (c == 0 && excl)) : (c < 0 || (c == 0 && excl));
      if (past) {
        if (opts & (ARB_HOLD | ARB_FIRM)) fm_release(arb);
        status = FI_EOF;
        ok = 0;
        break;
      }
    }
    if (ii_fi_read_ok(blk, cfi, arb)) break;
    if (opts & (ARB_HOLD | ARB_FIRM)) fm_release(arb);
  }
  if (!ok) {
    // A held record that sends the loop to its TIMEOUT target keeps the
    // limit: the loop resumes there and still stops at it.
    if (!ii_fi_held(status) || ctx->timeout_pc == nullptr) fa->limit_len[lim] = 0;
    read_failed(blk, ctx, get_le32(pc + READNEXT_OFF_LEVEL), status, pc[READNEXT_OFF_FAIL], arb, len);
    return;
  }
  if (opts & (ARB_HOLD | ARB_FIRM)) fa->hold = arb;
  set_tf(ctx, pc + READNEXT_OFF_LEVEL, true);
  PC_ADJUST(len, ctx);
}

void inst_readnext(IiExecBlock* blk, IiCtx* ctx) { read_on(blk, ctx, true); }
void inst_readprev(IiExecBlock* blk, IiCtx* ctx) { read_on(blk, ctx, false); }

// ---------------------------------------------------------------- WRITE, REWRITE, DELETE, SELECT

void inst_write(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + WRITE_OFF_SLOT));
  ARB* arb = open_handle(blk, ctx, fa);
  if (arb == nullptr) return;
  arb->arb_cur_len = 0;
  arb->arb_mod = commit_opts(blk->pcb);
  arb->arb_map = ii_fi_map(pc, WRITE_OFF_MAP_LEN);
  int ok = call(fm_write, arb);
  fa->hold = nullptr;
  if (ok)
    set_tf(ctx, pc + WRITE_OFF_LEVEL, true);
  else
    ii_fi_report(blk, ctx, get_le32(pc + WRITE_OFF_LEVEL), arb->arb_stat, pc[WRITE_OFF_FAIL], fm_path(arb));
  PC_ADJUST(inst_fi_map_len(inst_len_of<INST_WRITE>(), get_le32(pc + WRITE_OFF_MAP_LEN)), ctx);
}

void inst_rewrite(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + WRITE_OFF_SLOT));
  ARB* arb = fa->hold;
  if (arb == nullptr) {
    err_handler(ctx, blk, FI_NOT_HELD);
    return;
  }
  arb->arb_cur_len = 0;
  arb->arb_mod = commit_opts(blk->pcb);
  arb->arb_map = ii_fi_map(pc, WRITE_OFF_MAP_LEN);
  int ok = fm_rewrite(arb);
  uint32_t status = arb->arb_stat;
  fa->hold = nullptr;
  if (!ok && status == FI_NOT_HELD) {
    err_handler(ctx, blk, FI_NOT_HELD);
    return;
  }
  if (!ok && status == FI_EVENT_CANCEL) {
    add_wrn_err(blk->pcb, "Process cancelled by File Level Event Point", 3);
    ii_end_ep(blk, ctx);
    scope_jump(INVOC_EXIT);
  }
  if (ok)
    set_tf(ctx, pc + WRITE_OFF_LEVEL, true);
  else
    ii_fi_report(blk, ctx, get_le32(pc + WRITE_OFF_LEVEL), status, pc[WRITE_OFF_FAIL], fm_path(arb));
  PC_ADJUST(inst_fi_map_len(inst_len_of<INST_REWRITE>(), get_le32(pc + WRITE_OFF_MAP_LEN)), ctx);
}

void inst_delete(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* pc = ctx->pc;
  PiFileArea* fa = ii_fi_need_area(blk, get_le32(pc + DELETE_OFF_SLOT));
  ARB* arb = fa->hold;
  if (arb == nullptr) {
    err_handler(ctx, blk, FI_NOT_HELD);
    return;
  }
  arb->arb_wait = ii_fi_wait(ctx);
  arb->arb_mod = commit_opts(blk->pcb);
  int ok = call(fm_del, arb);
  uint32_t status = arb->arb_stat;
  fa->hold = nullptr;
  if (!ok && status == FI_NOT_HELD) {
    err_handler(ctx, blk, status);
    return;
  }
  set_tf(ctx, pc + DELETE_OFF_LEVEL, ok != 0);
  if (!ok) ii_fi_set_status(blk->pcb, status);
  PC_ADJUST(inst_len_of<INST_DELETE>(), ctx);
}

void inst_select(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  PCB* pcb = blk->pcb;
  if (pcb->pcf_strm != nullptr) pcb->pcf_strm->arb_key_no = pc[SELECT_OFF_KEY_NO];
  PiFileArea* fa = ii_fi_area(blk, get_le32(pc + SELECT_OFF_SLOT));
  if (fa != nullptr && is_pcf(fa->cfi, pcb)) {
    if (uint8_t* r11 = pi_pdf_rec(pcb, 11, kPdf11KeyDesc + 22)) std::memcpy(r11 + kPdf11KeyDesc, pc + SELECT_OFF_KEY_NAME, 22);
  }
  PC_ADJUST(inst_len_of<INST_SELECT>(), ctx);
}

// ---------------------------------------------------------------- properties and transactions

constexpr uint32_t kMsgNoRollback = FI_SYS_ERR;  // shown when a transaction step is refused
constexpr const char* kNoSavepoints = "Savepoints unsupported in ODBC";

// The open handle of the ATRIBUTE file an instruction names; null when the
// file has none (the property operations then find nothing).
ARB* prop_arb(IiExecBlock* blk, const uint8_t* pc, int slot_off) {
  PiFileArea* fa = ii_fi_area(blk, get_le32(pc + slot_off));
  return fa != nullptr ? fa->arb : nullptr;
}

const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// The object's name: the primary key value at address register 2, null
// when the file has no primary key.
const uint8_t* prop_object(const IiCtx* ctx, uint32_t key_len) { return key_len != 0 ? ctx->reg[1] : nullptr; }

// GETPROP (put false) and PUTPROP: the field at address register 1 from or
// to a 256-character text through a copy of the instruction's conversion
// block, a coded field's token group loaded. A failed conversion, or a
// property write the file refuses, is a run-time error with its status.
void prop_value(IiExecBlock* blk, IiCtx* ctx, bool put) {
  const uint8_t* pc = ctx->pc;
  if (!put) ii_app_clear(ctx);
  uint32_t key_len = get_le32(pc + GETPROP_OFF_KEY_LEN);
  ARB* arb = prop_arb(blk, pc, GETPROP_OFF_SLOT);
  const char* kind = chars(pc + GETPROP_OFF_KIND);
  const char* name = chars(pc + GETPROP_OFF_NAME);
  uint8_t text[kPropValueLen];
  std::memset(text, ' ', sizeof text);
  if (!put) pi_get_prop(arb, kind, prop_object(ctx, key_len), key_len, name, text);
  uint32_t status = 0;
  {
    IiCnvCopy c(pc + GETPROP_OFF_CNV, ctx->reg[0], text, uint32_t(kPropValueLen));
    if (pc[GETPROP_OFF_CODED] == 1)
      put_le32(c.cnv + cnv_off::alp_tok_grp,
               cv_load_token(chars(pc + GETPROP_OFF_AP), chars(blk->pcb->invoc + INVOC_VER), 1, pc + GETPROP_OFF_ELEM));
    if (!(put ? cv_itoe(c.cnv) : cv_etoi(c.cnv))) status = c.status();
  }
  if (put && status == 0 && arb != nullptr && !pi_put_prop(arb, kind, prop_object(ctx, key_len), key_len, name, text))
    status = arb->arb_stat;
  if (status != 0) {
    err_handler(ctx, blk, status);
    return;
  }
  PC_ADJUST(inst_len_of<INST_GETPROP>(), ctx);
}

void inst_getprop(IiExecBlock* blk, IiCtx* ctx) { prop_value(blk, ctx, false); }
void inst_putprop(IiExecBlock* blk, IiCtx* ctx) { prop_value(blk, ctx, true); }

// MOVEPROP and DELPROP; a failed rewrite or delete is a run-time error
// with the file's status (a missing property deletes as done).
void inst_moveprop(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint32_t key_len = get_le32(pc + MOVEPROP_OFF_KEY_LEN);
  ARB* arb = prop_arb(blk, pc, MOVEPROP_OFF_SLOT);
  const char* kind = chars(pc + MOVEPROP_OFF_KIND);
  const char* name = chars(pc + MOVEPROP_OFF_NAME);
  int ok = inst_op(pc) >> 1 == INST_DELPROP >> 1
               ? pi_del_prop(arb, kind, prop_object(ctx, key_len), key_len, name)
               : pi_move_prop(arb, kind, key_len != 0 ? ctx->reg[0] : nullptr, key_len, name,
                              prop_object(ctx, key_len));
  if (arb != nullptr && !ok) {
    err_handler(ctx, blk, arb->arb_stat);
    return;
  }
  PC_ADJUST(inst_len_of<INST_DELPROP>(), ctx);
}

// COMMIT, ROLLBACK and SAVEPOINT: the operation with the process's commit
// mode. A refusal shows 200650 on the error screen; an answer other than
// 0 cancels the process (OPTION 278, result 3), else it goes on. A refused
// COMMIT or SAVEPOINT is shown as a refused ROLLBACK is: the program would
// otherwise believe its changes kept.
void inst_transact(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  const uint16_t op = uint16_t(inst_op(pc) & ~1u);
  const uint8_t* r13 = pi_pdf_rec(blk->pcb, 13, kPdf13Commit + 1);
  const uint8_t mode = r13 != nullptr ? r13[kPdf13Commit] : uint8_t(' ');
  int fm_op = 1;
  intptr_t arg = 0;
  if (op == INST_ROLLBACK) {
    fm_op = 2;
    if (pc[ROLLBACK_OFF_ALL] != 1) arg = reinterpret_cast<intptr_t>(ctx->reg[0]);
  } else if (op == INST_SAVEPOINT) {
    fm_op = 3;
    arg = reinterpret_cast<intptr_t>(ctx->reg[0]);
  }
  if (!fm_commit(fm_op, mode, arg) && mini_scr(blk, kMsgNoRollback, nullptr, kNoSavepoints) != 0)
    ii_fi_cancel(blk, ctx, 0, nullptr);
  PC_ADJUST(inst_len(op), ctx);
}

}  // namespace

void ii_fi_init() {
  ii_reg(INST_IF_EXIST, rloc_fi<inst_if_exist>, inst_if_exist);
  ii_reg(INST_CREATE, rloc_fi<inst_create>, inst_create);
  ii_reg(INST_SCRATCH, rloc_fi<inst_scratch>, inst_scratch);
  ii_reg(INST_OPEN, rloc_fi<inst_open>, inst_open);
  ii_reg(INST_CLOSE, rloc_fi<inst_close>, inst_close);
  ii_reg(INST_READ, rloc_fi<inst_read>, inst_read);
  ii_reg(INST_READNEXT, rloc_fi<inst_readnext>, inst_readnext);
  ii_reg(INST_READPREV, rloc_fi<inst_readprev>, inst_readprev);
  ii_reg(INST_WRITE, rloc_fi<inst_write>, inst_write);
  ii_reg(INST_REWRITE, rloc_fi<inst_rewrite>, inst_rewrite);
  ii_reg(INST_DELETE, rloc_fi<inst_delete>, inst_delete);
  ii_reg(INST_SELECT, rloc_fi<inst_select>, inst_select);
  ii_reg(INST_GETPROP, rloc_fi<inst_getprop>, inst_getprop);
  ii_reg(INST_PUTPROP, rloc_fi<inst_putprop>, inst_putprop);
  ii_reg(INST_MOVEPROP, rloc_fi<inst_moveprop>, inst_moveprop);
  ii_reg(INST_DELPROP, rloc_fi<inst_moveprop>, inst_moveprop);
  ii_reg(INST_COMMIT, nullptr, inst_transact);
  ii_reg(INST_ROLLBACK, nullptr, inst_transact);
  ii_reg(INST_SAVEPOINT, nullptr, inst_transact);
  ii_fi_read_init();
}
