// The run loop of the interpreter: the start of the interpreter (ii_init),
// the preparation and run of one event point's context, its end, the
// instruction trace, and the one way handlers report run-time errors
// (err_handler).
//
// What holds: a context lives on the stack of ii_exec for one run (or
// until a suspended run is resumed); its program counter and registers are
// native pointers into the module's instruction blocks and data, never
// stored. Whichever way an event point ends (an END, an unwinding error, an
// internal fault), its gosub frames and read-loop tables are freed
// (ii_end_ep). The handler table, the trace file and the switches are set
// once by ii_init and only read afterwards.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/memory.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "foundation/services.h"
#include "interp/dbg.h"
#include "interp/internal/dbginit.h"
#include "interp/internal/ii.h"
#include "interp/internal/iicall.h"
#include "interp/internal/iidef.h"
#include "interp/internal/iifns.h"
#include "formats/formats.h"
#include "screen/screen.h"
#include "interp/internal/iichain.h"
#include "interp/internal/iirun_state.h"

using namespace iirun_state;

namespace iirun_state {

RunState g_run;

// Statement-trace events of an event point's run (process, frame, image
// and child event points only).
constexpr uint32_t kTraceRunStart = 3078;
constexpr uint32_t kTraceRunStartCode = 600300;
constexpr uint32_t kTraceRunEnd = 2310;
constexpr uint32_t kTraceRunEndCode = 602500;
constexpr uint16_t kTraceLastEp = 62;

// The end of a frame, which removes the process's dynamic items.
constexpr uint16_t kEpEndOfFrame = 25;

constexpr uint32_t kMsgOverflow = 300540;  // arithmetic overflow or invalid numeric result
constexpr uint32_t kMsgOverflow2 = kMsgBadRegex;
constexpr uint32_t kDbgAgain = 100;        // the dialogue asks to be run again
constexpr uint32_t kDbgCancel = 278;       // the user cancelled in the dialogue

// An address of the trace as 32 bits: an instruction as its instruction
// address (block << 16 | offset) when it lies in a block of the module's
// table, anything else as the low 32 bits of the pointer (0 for null).
uint32_t trace_addr(const IiExecBlock* blk, const uint8_t* p) {
  const PlModule* m = ii_module(blk);
  if (p != nullptr && m != nullptr && m->inst_arb != nullptr) {
    for (uint32_t b = 1;; ++b) {
      const uint8_t* rec = MADDR(m->inst_arb, b);
      if (rec == nullptr) break;
      if (p >= rec && p < rec + kInstBlockSize) return (b << 16) | uint32_t(p - rec);
    }
  }
  return uint32_t(reinterpret_cast<uintptr_t>(p));
}

void trace_inst(const IiExecBlock* blk, const IiCtx* ctx) {
  if (std::getenv("KIVO_APPEND_STATS_ONLY") != nullptr) return;
  // The mask's five characters are always five wide ("%05s" of old).
  std::fprintf(g_run.trace, "%08X %5s -%-24s - %08X %08X %08X %08X %d %5d %08X %5d %08X\r\n",
               trace_addr(blk, ctx->pc), tf_msk_to_str(ctx->tf_msk), inst_nam[inst_op(ctx->pc)],
               trace_addr(blk, ctx->reg[0]), trace_addr(blk, ctx->reg[1]), trace_addr(blk, ctx->reg[2]),
               trace_addr(blk, ctx->reg[3]), int(ctx->app_used_known), int(ctx->app_known_len),
               trace_addr(blk, ctx->app_known_fld), int(ctx->app_saved_len), trace_addr(blk, ctx->app_saved_fld));
  std::fflush(g_run.trace);
}

bool is_ending_op(uint16_t op) {
  switch (op & ~1u) {
    case INST_END: case INST_EXIT: case INST_END_STMT: case INST_EXIT_COND:
    case INST_INVOC: case INST_END_PROC: case INST_LOGOUT:
      return true;
    default:
      return false;
  }
}

// The debugger's hooks before an instruction (only while a control bit
// other than bit 0 is set): true when the debugger is to stop here.
bool dbg_stops(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t& flags = ctx->pc[INST_OFF_FLAGS];
  uint16_t op = inst_op(ctx->pc);
  bool trap = (op & ~1u) == INST_TRAP;
  uint32_t w = com_dbg_ctl_bits;
  if (flags & kInstFlagRefresh) {
    flags &= uint8_t(~kInstFlagRefresh);
    w = dbg_ctl(11);
  }
  if (dbg_chk_watches(blk->pcb)) return true;
  if (!(flags & kInstFlagStmt)) return false;
  if (w & DBG_ILF_LOG) dbg_log_stmt(blk, ctx);
  if (w & (DBG_STEP | DBG_INTERRUPT)) return !trap || (flags & kInstFlagBreak);
  if ((flags & kInstFlagBreak) && !trap) return true;
  if ((w & DBG_STOP_END) && ((flags & kInstFlagStop) || is_ending_op(op))) {
    dbg_ctl(8);
    return true;
  }
  if ((w & DBG_STOP_RETURN) && (op & ~1u) == INST_RETURN) {
    dbg_ctl(10);
    return true;
  }
  return false;
}

// The terminal's signals taken at an instruction: an interrupt request
// for the debugger's test, the end of the session through the scope stack.
[[gnu::noinline]] void take_term_signals() {
  const wm::TmSignals s = wm::tm_take_signals();
  if (s.interrupt) dbg_ctl(13);
  if (s.end_session) scope_jump(INVOC_END_SESSION);
}

// The loop itself: runs until a handler sets the stop flag. An opcode
// past the handler table (a damaged module) is the internal fault of an
// opcode without a handler: no entry is read for it. The trace file is
// set at start-up only, so a run decides once whether it writes the trace.
template <bool Traced>
void run_loop_as(IiExecBlock* blk, IiCtx* ctx) {
  do {
    if (inst_op(ctx->pc) >= kIiOpcodes) inst_fns_err(blk, ctx);
    if constexpr (Traced) trace_inst(blk, ctx);
    if (wm::tm_signals_pending) [[unlikely]] take_term_signals();
    if ((com_dbg_ctl_bits & ~DBG_RUNNING) != 0 && dbg_stops(blk, ctx)) {
      ii_inst_fns[kIiStepOp](blk, ctx);
      if (ctx->run_flags & II_RUN_STOP) break;
    }
    ii_inst_fns[inst_op(ctx->pc)](blk, ctx);
  } while (!(ctx->run_flags & II_RUN_STOP));
}

void run_loop(IiExecBlock* blk, IiCtx* ctx) {
  if (g_run.trace != nullptr)
    run_loop_as<true>(blk, ctx);
  else
    run_loop_as<false>(blk, ctx);
}

// The debugger may be asked to take over at an error: only in a session
// with a user at the terminal, and only with KIVO_DB_TRAPS set or for an
// administrator (the USER record's administrator flag).
void create_ifns() {
  FDB f;
  KDB k[1];
  SDB s[1];
  INIT_IFNS_FDB(&f, k, s);
  if (!FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(f.fdb_stat, "Bad int function file create ", KIVO_MODULE, __LINE__);
  ARB* a = f.fdb_arb;
  ii_write_ifns(a, ii_routines().rows, ii_routines().calls);
  g_run.ifns = a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

int ii_init() {
  if (const char* path = std::getenv("KIVO_INST_TRACE"); path != nullptr && g_run.trace == nullptr)
    g_run.trace = ss_fopen_private_as_user(path, false);
  g_run.sw.shared_push_stack = std::getenv("KIVO_SHARED_PUSH_STACK") != nullptr;
  g_run.sw.check_append_len = std::getenv("KIVO_CHECK_APPEND_LEN") != nullptr;
  g_run.sw.fast_appends = std::getenv("KIVO_SLOW_APPENDS") == nullptr;
  g_run.pool = mm_create_pool(" IIPOOL    ", com->com_gbl_scope, 0);
  create_ifns();
  ii_fill_table();
  com->com_no_db_traps = std::getenv("KIVO_DB_TRAPS") == nullptr;
  return 1;
}

void ii_write_ifns(ARB* ifns, std::span<const RtFnsRow> rows, const KivoCall* calls) {
  uint8_t rec[kIfnsRecLen];
  uint8_t* keep = ifns->arb_rec;
  ifns->arb_rec = rec;
  ifns->arb_rlen = ifns->arb_cur_len = uint16_t(kIfnsRecLen);
  auto write = [&](const char* name, uint32_t slot, uint32_t restriction) {
    ifns_rec(rec, name, slot, restriction);
    ifns->arb_mod = 0;
    if (!fm_write(ifns)) checkstat(ifns->arb_stat, "Bad int function file write ", KIVO_MODULE, __LINE__);
  };
  for (size_t i = 0; i < rows.size(); ++i) write(rows[i].name, rt_fn_slot(kRtFnsTable, uint32_t(i)), rows[i].restriction);
  for (uint32_t i = 0; calls != nullptr && calls[i].name != nullptr; ++i)
    write(calls[i].name, rt_fn_slot(kRtCallsTable, i), 0);
  ifns->arb_rec = keep;
}

const IiSwitches& ii_switches() { return g_run.sw; }

std::FILE* ii_trace_file() { return g_run.trace; }
bool ii_may_fuse() { return ii_may_fuse_inline(); }
MmPool* ii_pool() { return g_run.pool != nullptr ? g_run.pool : mm_scope_pool(); }
ARB* ii_ifns_arb() { return g_run.ifns; }

// ---------------------------------------------------------------------------
// Running an event point

void ii_exec_no_code(PCB* pcb, uint16_t ep) {
  if (ep == kEpEndOfFrame) ii_undef_all(pcb);
}

bool ii_no_code_idle(const PCB* pcb, uint16_t ep) {
  return ep != kEpEndOfFrame || pcb == nullptr || pcb->dyn_itms == nullptr;
}

void ii_exec(IiExecBlock* blk) {
  if (ii_hook_exec(blk)) return;
  if (blk->inst_arb != nullptr ? blk->blk == kInstNoCode : blk->entry_pc == nullptr) {
    ii_exec_no_code(blk->pcb, blk->ep);
    return;
  }
  ii_clear_arg_list();  // PASSed before and never received
  IiCtx ctx{};
  ii_exec_ex(blk, &ctx);
}

int ii_exec_ex(IiExecBlock* blk, IiCtx* ctx) {
  ii_prep(blk, ctx);
  return ii_run(blk, ctx);
}

void ii_exec_mark(void* pair) {
  auto* p = static_cast<IiExecPair*>(pair);
  ii_exec_ex(p->blk, p->ctx);
}

void ii_proc_exec(void* arg) {
  auto* req = static_cast<IiProcReq*>(arg);
  if (ii_hook_event(req)) return;
  IiExecBlock blk{};
  II_EXEC_PROC(req->pcb, req->ep, &blk);
  req->result = 0;
  if (req->result_block != nullptr) *req->result_block = blk.word[kIiErrCount];
}

int ii_prep(IiExecBlock* blk, IiCtx* ctx) {
  dbg_ctl(3);
  PCB* pcb = blk->pcb;
  if (g_run.trace != nullptr && pcb != nullptr) {
    const char* inv = reinterpret_cast<const char*>(pcb->invoc);
    std::fprintf(g_run.trace, "(%02d) %3.3s %30.30s - %d\r\n", int(pcb->invoc[INVOC_TYPE]), inv + INVOC_AP,
                 inv + INVOC_NAME, int(blk->ep));
    std::fflush(g_run.trace);
  }
  ctx->pc = blk->inst_arb != nullptr ? pl_inst_addr(blk->inst_arb, blk->blk, blk->off) : blk->entry_pc;
  ctx->started = 1;
  ctx->tf_msk = kTfUnset;
  blk->tf_final = kTfUnset;
  ctx->gosub[0] = ctx->gosub[1] = nullptr;
  ctx->restore[0] = ctx->restore[1] = nullptr;
  ctx->run_flags = 0;
  ctx->rl_branch = ctx->rl_handles = nullptr;
  ctx->overflow_pc = nullptr;
  ctx->timeout_pc = nullptr;
  ctx->timeout = -1;
  if (pcb == nullptr) return 1;
  if (blk->ep == kEpEndOfFrame) ii_undef_all(pcb);
  if (pcb->module != nullptr) pcb->module->cur_ep = int16_t(blk->ep);
  return dbg_init(pcb, 0);
}

int ii_run(IiExecBlock* blk, IiCtx* ctx) {
  int trace = 0;
  // The event's record as the trace reads it: the event point at 16.
  uint8_t event[18] = {};
  put_le16(event + 16, uint16_t(blk->ep));
  if (blk->ep <= kTraceLastEp) trace = TRACE_KIVO(kTraceRunStart, 0, kTraceRunStartCode, blk->pcb, event);
  ctx->app_known_fld = nullptr;
  ctx->app_saved_fld = nullptr;
  try {
    run_loop(blk, ctx);
  } catch (const ScopeJump&) {
    ii_end_ep(blk, ctx);  // the event point ends here, whoever unwound it
    throw;
  }
  if (ctx->run_flags & II_RUN_SUSPEND) return 0;
  pi_process_restores(blk->pcb, ctx->restore);
  if (trace != 0) TRACE_KIVO(kTraceRunEnd, uint32_t(trace), kTraceRunEndCode, blk->pcb, event);
  return 1;
}

int ii_resume(IiExecBlock* blk, IiCtx* ctx) {
  ctx->run_flags &= uint8_t(~(II_RUN_STOP | II_RUN_SUSPEND));
  return ii_run(blk, ctx);
}

void ii_end_ep(IiExecBlock* blk, IiCtx* ctx) {
  if (blk->pcb != nullptr && blk->pcb->dbg != nullptr) {
    blk->pcb->dbg->trap_first = -1;
    blk->pcb->dbg->trap_last = -1;
  }
  if (ClHash* t = ctx->rl_branch) {
    ctx->rl_branch = nullptr;
    for (ClEntry* e = cl_hash_begin(t); e != nullptr; e = cl_hash_next(e)) {
      ii_read_loop_end(blk, cl_hash_get_data(e));
      cl_hash_set_data(e, nullptr);
    }
    cl_hash_del(t);
  }
  if (ClHash* t = ctx->rl_handles) {
    ctx->rl_handles = nullptr;
    for (ClEntry* e = cl_hash_begin(t); e != nullptr; e = cl_hash_next(e))
      if (auto* arb = static_cast<ARB*>(cl_hash_get_data(e))) fm_detach(arb);
    cl_hash_del(t);
  }
  while (IiGosubFrame* f = ctx->gosub[1]) {
    ctx->gosub[1] = f->link[0];
    mm_free(f);
  }
  ctx->gosub[0] = nullptr;
}

IiGosubFrame* ii_gosub_frame(IiCtx* ctx) {
  auto* f = static_cast<IiGosubFrame*>(mm_alloc(ii_pool(), sizeof(IiGosubFrame)));
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->link[0] = ctx->gosub[1];
  if (ctx->gosub[1] != nullptr)
    ctx->gosub[1]->link[1] = f;
  else
    ctx->gosub[0] = f;
  ctx->gosub[1] = f;
  return f;
}

// ---------------------------------------------------------------------------
// Run-time errors

int err_handler(IiCtx* ctx, IiExecBlock* blk, uint32_t msg) {
  if ((msg == kMsgOverflow || msg == kMsgOverflow2) && ctx->overflow_pc != nullptr) {
    ctx->pc = ctx->overflow_pc;
    return 0;
  }
  PCB* pcb = blk->pcb;
  uint32_t result = 0;
  if (pcb != nullptr && dbg_error_allowed() && dbg_init(pcb, 1) && pcb->dbg != nullptr) {
    DbgBlk* d = pcb->dbg;
    d->err_pending = 1;
    d->err_msg = msg;
    while (dbg_stmt(blk, ctx, &result) && result == kDbgAgain) {
    }
    if (!d->err_pending) return 0;  // the debugger took the error: go on where it left the program counter
    d->err_pending = 0;
  }
  ii_end_ep(blk, ctx);
  if (result == kDbgCancel) {
    if (pcb != nullptr && pcb->pdf7 != nullptr) put_le16(pcb->pdf7 + kPdf7Option, uint16_t(kDbgCancel));
    scope_jump(INVOC_CANCEL);
  }
  g_run.run_error = msg;
  scope_jump(INVOC_RUN_ERROR);
}

uint32_t ii_run_error_msg() { return g_run.run_error; }

const char* tf_msk_to_str(uint32_t mask) {
  static char text[6];
  static const char kShow[4] = {'-', 'T', 'F', ' '};
  for (int k = 0; k < 5; ++k) text[k] = kShow[(mask >> (8 - 2 * k)) & 3u];
  text[5] = '\0';
  return text;
}
