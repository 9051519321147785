// The handler table of the interpreter and what handlers share: the 786
// entries indexed by opcode (even: as compiled; odd: relocated), the names
// the instruction trace prints, the ten registration functions of the
// instruction families, and the helpers a handler uses to reach its
// relocated operands. Instruction layouts: formats/internal/inst.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/coding.h"
#include "formats/formats.h"
#include "interp/interp.h"

extern IiHandler ii_inst_fns[kIiOpcodes];
// Trace names: "RLOC_<suffix>" at the even entry and "INST_<suffix>" at the
// odd entry of every instruction; "" at entries of no instruction.
extern const char* inst_nam[kIiOpcodes];

// The handler of every opcode no family registers: "Missing II function "
// as the system error of "II.C"; the event point then ends.
void inst_fns_err(IiExecBlock* blk, IiCtx* ctx);

// Every entry to inst_fns_err, then the ten families in their order.
void ii_fill_table();
// The families' registration functions (each in the file of its family).
void ii_fi_init();
void ii_img_init();
void ii_tst_init();
void ii_math_init();
void ii_cnv_init();
void ii_misc_init();
void ii_ctl_init();
void ii_util_init();
void ii_date_init();
void ii_fld_init();
// The key ranges, read loops and scans (interp/iiread.cpp), registered by
// ii_fi_init.
void ii_fi_read_init();
// At the end of an event point, for each entry of the context's read-loop
// branch table: the loop's area forgets its handle and loop top, and its
// file's holding handle no longer names the loop's handle (which the
// handle table's entry then detaches). The entry is freed.
void ii_read_loop_end(IiExecBlock* blk, void* entry);
// The call family (interp/iicall.cpp): PASS, CALL, RECEIVE, INVOKE and
// RUN, registered by ii_ctl_init.
void ii_call_reg();
// Registers an instruction: a relocating pair (rloc at the even entry,
// exec at the odd), or one handler in both entries (rloc null). A second
// registration of an entry is an internal fault in debug builds.
void ii_reg(uint16_t even_op, IiHandler rloc, IiHandler exec);

// The loaded module whose code runs.
inline PlModule* ii_module(const IiExecBlock* blk) { return blk->pcb != nullptr ? blk->pcb->module : nullptr; }
// The address behind a relocated operand of the running module (null for
// handle 0; a stale handle ends the event point). Handlers run it on every
// turn: a live handle is read here, anything else goes to pl_rloc_addr,
// which reports it.
inline uint8_t* ii_rloc_addr(const IiExecBlock* blk, const uint8_t* operand) {
  const PlModule* m = ii_module(blk);
  if (m != nullptr && m->rloc != nullptr)
    if (uint8_t* p = m->rloc->find(get_le32(operand)); p != nullptr) return p;
  return pl_rloc_addr(m, operand);
}
// Marks an instruction relocated: its opcode becomes odd.
void ii_relocated(uint8_t* inst);
// The relocating entry of an instruction whose one relocatable operand is
// the instruction address at `Off`: the address becomes a handle
// (INST_RLOC), the instruction is marked and runs.
template <int Off, IiHandler Exec>
void rloc_target(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + Off, ii_module(blk));
  ii_relocated(ctx->pc);
  Exec(blk, ctx);
}
// The internal faults of the two below: they report and end the event
// point.
[[noreturn, gnu::cold]] void ii_ira_fault(uint32_t slot);
[[noreturn, gnu::cold]] void ii_ira_empty(uint32_t slot);
// Slot `slot` of the module's IRA table; a slot past the table is the
// internal fault and ends the event point.
inline uint8_t* ii_ira(const IiExecBlock* blk, uint32_t slot) {
  const PlModule* m = ii_module(blk);
  if (m == nullptr || m->ira == nullptr || slot > m->ira_count) [[unlikely]]
    ii_ira_fault(slot);
  return m->ira[slot];
}
// The same for an area an instruction reads or writes through: an empty
// slot (a stale or damaged module) ends the run with an internal fault.
inline uint8_t* ii_ira_need(const IiExecBlock* blk, uint32_t slot) {
  uint8_t* area = ii_ira(blk, slot);
  if (area == nullptr) [[unlikely]]
    ii_ira_empty(slot);
  return area;
}

// Handlers registered by the families that run a block at all.
void inst_end(IiExecBlock* blk, IiCtx* ctx);
void rloc_goto(IiExecBlock* blk, IiCtx* ctx);
void inst_goto(IiExecBlock* blk, IiCtx* ctx);
void rloc_overflow(IiExecBlock* blk, IiCtx* ctx);
void inst_overflow(IiExecBlock* blk, IiCtx* ctx);
void rloc_abort(IiExecBlock* blk, IiCtx* ctx);
void inst_abort(IiExecBlock* blk, IiCtx* ctx);
void rloc_bnb(IiExecBlock* blk, IiCtx* ctx);
void inst_bnb(IiExecBlock* blk, IiCtx* ctx);
void inst_ghost_nop(IiExecBlock* blk, IiCtx* ctx);
// The STEP handler (the debugger's stop), registered at 452 to 455 by the
// miscellaneous family; the run loop calls it through the table.
inline constexpr uint16_t kIiStepOp = 453;

// ---------------------------------------------------------------- the T/F mask of a run

// Sets the level named by `shift` (2 x level; 0: none, nothing changes) to
// value (1 true, 2 false) in the context's mask with SET_TF
// (procrt/rtexec.h); mode is the comparison's mode byte (1 IF, 0 AND
// and OR). The test family (interp/iitst.cpp) keeps it.
void SET_IF_TF(uint32_t value, uint32_t shift, uint8_t mode, IiCtx* ctx);

// ---------------------------------------------------------------- what the move and field families share

// The registrations of the move family (interp/iimove.cpp, run by
// ii_cnv_init).
void ii_move_reg();
// Append bookkeeping: register 1's field now has `used` bytes of text. A
// context that tracks another field keeps it and saves this pair;
// otherwise this pair becomes the tracked one.
void ii_app_record(IiCtx* ctx, uint8_t* field, uint32_t used);
// Forgets both pairs.
void ii_app_clear(IiCtx* ctx);
// A binary field of 1, 2 or 4 bytes (little-endian) as a signed or
// unsigned value.
int64_t ii_bin_get(const uint8_t* field, int size, bool is_signed);
// The 32-bit word a conversion leaves in a work area.
inline uint32_t ii_work_word(const IiCtx* ctx, int n) { return get_le32(ctx->work[n - 1].pd); }
inline void ii_set_work_word(IiCtx* ctx, int n, uint32_t v) { put_le32(ctx->work[n - 1].pd, v); }
// The text of work area n (1 to 4): conversions to text leave their
// result there for the formatting instruction that follows.
inline constexpr size_t kIiWorkText = 256;
uint8_t* ii_work_text(int n);
// The number of significant digits of a packed field.
int ii_pd_digits(const uint8_t* pd, int len);
// The instruction trace file, or null when the trace is off.
std::FILE* ii_trace_file();

// ---------------------------------------------------------------- instructions run as one

// Handlers may run the instructions that follow theirs as one where the
// result is the one they give run one by one, and CALC may hold its
// operands as scaled integers: never while the trace is written or the
// debugger may stop between them (both see the 16-byte path).
bool ii_may_fuse();
// A COMP_XPND instruction (its length xpnd_len; the fields in registers 1
// and 2 with their digit lengths and scales) followed by INST_IF_PD, run
// as one on the fields' values as scaled integers (the expanded values are
// not written: no instruction reads a work area before writing it); false,
// nothing touched, where the two must run one by one (interp/iitst.cpp).
bool ii_if_pd_fused(IiCtx* ctx, int llen, int ls, int rlen, int rs, uint32_t xpnd_len);

// ---------------------------------------------------------------- interpreter state

// The switches ii_init reads.
struct IiSwitches {
  bool shared_push_stack;  // KIVO_SHARED_PUSH_STACK: PUSH and POP share their stacks
  bool check_append_len;   // KIVO_CHECK_APPEND_LEN: APPEND scans the whole field
  bool fast_appends;       // APPEND keeps a known used length (off with KIVO_SLOW_APPENDS)
};
const IiSwitches& ii_switches();
// The interpreter's pool (" IIPOOL    ", the session scope).
struct MmPool;
MmPool* ii_pool();
// The IFNS file of the runtime subroutines and the ERROR DISPLAY file.
ARB* ii_ifns_arb();
ARB* ii_err_dspl_arb();
// Writes one IFNS record for every row of a runtime subroutine table, then
// one for every call of a list that ends at a null name.
struct RtFnsRow;
struct KivoCall;
void ii_write_ifns(ARB* ifns, std::span<const RtFnsRow> rows, const KivoCall* calls);
// A new gosub frame at the end of the context's frame list (the pool's,
// zero-filled).
IiGosubFrame* ii_gosub_frame(IiCtx* ctx);

// ---------------------------------------------------------------- stand-ins

// Where a test library linked in place of compiled code may take over
// (iihook.cpp). The product's own definitions are weak and answer false:
// the block's code runs, the event point runs, the debugger starts and
// talks as its trap table says.
struct IiProcReq;
// True when the exec hook ran in place of the block's code.
bool ii_hook_exec(IiExecBlock* blk);
// True when the event hook decided the event point's result.
bool ii_hook_event(IiProcReq* req);
// True with the answer in *answer when the start hook is installed: a
// run-time error's start, which gets a bare debugger block when the hook
// says yes.
bool ii_hook_dbg_start(PCB* pcb, int* answer);
// True with the turn's answer in *answer when the dialogue hook is
// installed.
bool ii_hook_dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result, int* answer);
