// The interpreter as other folders see it, the folder's door: its
// start-up, the execution request of an event point (IiExecBlock, filled
// by II_EXEC_*), the context of a run (IiCtx), the run loop's entry
// points, the error handler of the instruction handlers, and the messages
// and error screens shown to the operator; with it, from interp/internal/,
// the few declarations other folders call: PASS and CALL (iicall.h), the
// error display (iierr.h), DEFINE's dynamic items (iidef.h), the
// conversion copy (iicnv.h), the routine tables (iifns.h) and the
// instruction walk (iiwalk.h). The debugger: interp/dbg.h. The handler
// table and what tests reach: interp_testseam.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/codes.h"
#include "formats/formats.h"
#include "interp/internal/iicall.h"
#include "interp/internal/iicnv.h"
#include "interp/internal/iidef.h"
#include "interp/internal/iierr.h"
#include "interp/internal/iifns.h"
#include "interp/internal/iiwalk.h"

// Starts the interpreter once: trace file, switches, pool, IFNS, the ERROR
// DISPLAY file, the handler table, com_no_db_traps.
int ii_init();

// Arguments of the runtime subroutine now running: foundation/internal/rtargs.h.
// The reader of the frame of the call now running (rt_on_args).
RtArgReader ii_arg_reader();

// Sets every hook the interpreter serves for the layers below it: the
// arguments of a runtime subroutine (rt_on_args).
void interp_install();

// One event point of a loaded process, run as the function of a scope
// level (MARK): the process's result code lands in `result` (4 =
// cancelled); a non-zero word in result_block reports an error of the event.
struct PCB;
struct IiProcReq {
  PCB* pcb;
  uint32_t* result_block;
  uint8_t ep;
  uint32_t result;
};
void ii_proc_exec(void* req);
uint32_t ii_push_marker(int kind);
void ii_pop_stack_frame(uint32_t marker);
void dbg_cleanup(PCB* pcb);

// The execution block: the interpreter's request to run compiled code of a
// loaded process (II_EXEC_*, procrt/rtexec.h).
struct ARB;
struct IiExecBlock {
  PCB* pcb;
  uint16_t blk;        // code address: block of the instruction table (0xFFFF = no code)
  uint16_t off;        //   and offset in the block
  uint32_t word[2];    // error count, warning count: cleared before each run
  uint16_t ep;         // event point
  ARB* msgs[2];        // the module's two message files
  uint16_t unused;     // cleared before each run
  ARB* inst_arb;       // the module's instruction table (null: entry_pc is the code)
  uint8_t refresh;     // set by ii_exec when the debugger stopped in the code
  uint32_t tf_final;   // the T/F mask the code ended with (1023 until an END stores it)
  uint8_t* entry_pc;   // the code itself when inst_arb is null
};
// Counters of the block.
inline constexpr int kIiErrCount = 0;  // word[0]
inline constexpr int kIiWrnCount = 1;  // word[1]
inline constexpr uint32_t kTfUnset = 1023;  // all five condition levels unset

// Runs the block's code in the context of its PCB until the code ends.
void ii_exec(IiExecBlock* blk);
// What an event point without code still does: the end of a frame takes
// the process's dynamic items away.
void ii_exec_no_code(PCB* pcb, uint16_t ep);
// Whether ii_exec_no_code(pcb, ep) has nothing to do.
bool ii_no_code_idle(const PCB* pcb, uint16_t ep);
// Redraws the debugger's window after code ran.
void dbg_refresh(IiExecBlock* blk);

// ---------------------------------------------------------------- the interpreter context

struct ClHash;
struct PiRestore;      // an entry of a restore list (process runtime)
struct IiGosubFrame;

// A work area of an address register: a 16-byte packed value and its scale.
struct IiWork {
  uint8_t pd[16];
  uint8_t scale;
};

// An entry of the COMPUTE and CALC operand stack.
struct IiCalcEntry {
  uint8_t* field;   // the operand's field (the target's for the first COMPUTE entry)
  uint8_t type;     // 5 binary, 8 packed, 12 packed with its scale in its last byte
  int8_t scale;     // decimals
  uint8_t unsig;    // 1: the COMPUTE operand's field is not signed
  uint8_t size;     // the field's length (COMPUTE), or 16, 8 or 4 (CALC)
  uint8_t value[16];  // packed value, or a binary value as a signed 64-bit word in the first 8 bytes
  uint8_t scaled;   // 1: a packed CALC entry held in num (value not written)
  int64_t num;      // its value with `scale` decimals, below 10^18
};
inline constexpr int kIiCalcEntries = 30;

// Run flags of a context.
enum : uint8_t {
  II_RUN_STOP = 1,     // stop after the current instruction
  II_RUN_SUSPEND = 2,  // suspended: ii_run returns 0, ii_resume continues
};

// The context of one run of an event point: on the stack of ii_exec, copied
// whole into each gosub frame. Addresses are native pointers: the context
// is never stored.
struct IiCtx {
  uint32_t started;            // 1 once ii_prep ran
  uint32_t tf_msk;             // two bits for each of five condition levels
  IiGosubFrame* gosub[2];      // frame list: first, last
  uint8_t* pc;                 // the current instruction
  uint8_t* reg[4];             // address registers 1 to 4
  uint16_t len[4];             // length registers 1 to 4
  IiWork work[4];              // work areas of registers 1 to 4
  uint8_t run_flags;           // II_RUN_*
  ClHash* rl_branch;           // open read loops: their read-loop areas by area
  uint8_t* timeout_pc;         // TIMEOUT target, null when none
  int32_t timeout;             // TIMEOUT seconds, -1 when none
  int16_t calc_count;          // COMPUTE/CALC operand stack
  IiCalcEntry calc[kIiCalcEntries];
  uint8_t* overflow_pc;        // ON OVERFLOW target, null when none
  PiRestore* restore[2];       // restore list: first, last
  ClHash* rl_handles;          // open read loops: their handles by read-loop area
  uint32_t app_known_len;      // APPEND: known used length of app_known_fld
  uint8_t* app_known_fld;
  uint32_t app_saved_len;      //   a second saved length/field pair
  uint8_t* app_saved_fld;
  int8_t app_used_known;       //   the current APPEND used the known length
};

// Faults unless `length` is a length the instruction list allows the
// instruction at ctx->pc (its fixed length, or at least its fixed part);
// an unlisted opcode passes. Builds with assertions check every step.
void pc_adjust_check(uint32_t length, const IiCtx* ctx);

// Moves the program counter past an instruction of `length` bytes,
// rounded up to a multiple of 4. Every handler takes this step, so it is
// inline; only the check above is out of line.
inline void PC_ADJUST(uint32_t length, IiCtx* ctx) {
#ifndef NDEBUG
  pc_adjust_check(length, ctx);
#endif
  ctx->pc += inst_round(length);
}

// A gosub frame (interpreter pool, "gosub frame").
struct IiGosubFrame {
  IiGosubFrame* link[2];       // previous, next
  uint8_t* ret_pc;             // the instruction after the GOSUB
  uint32_t tf_msk;             // the caller's T/F mask
  PiRestore* restore[2];       // arguments received inside the routine
  IiCtx ctx;                   // the caller's context
  uint32_t marker;             // frame marker on the PASS list
  uint32_t level;              // the GOSUB's level word
  uint32_t depth;              // 1 for the outermost frame of the list
};
// The deepest nesting of GOSUBs an event point may reach: a deeper one is
// a run-time error (message 300420; a routine that calls itself for ever
// would otherwise take all memory).
inline constexpr uint32_t kIiGosubDepthMax = 10000;

// An instruction handler: the request of the running event point and its
// context. Errors go through err_handler.
using IiHandler = void (*)(IiExecBlock* blk, IiCtx* ctx);

// Prepares a zero-filled context, runs it and returns ii_run's result.
int ii_exec_ex(IiExecBlock* blk, IiCtx* ctx);
// MARK callback: `pair` is {IiExecBlock*, IiCtx*}.
struct IiExecPair {
  IiExecBlock* blk;
  IiCtx* ctx;
};
void ii_exec_mark(void* pair);
// Prepares the context (entry address, masks, lists); the debugger's
// start-up result dbg_init(PCB, 0).
int ii_prep(IiExecBlock* blk, IiCtx* ctx);
// Runs instructions: 0 when the run was suspended, 1 when it ended.
int ii_run(IiExecBlock* blk, IiCtx* ctx);
// Continues a suspended run at its program counter.
int ii_resume(IiExecBlock* blk, IiCtx* ctx);
// The end of an event point: read-loop tables and gosub frames freed.
void ii_end_ep(IiExecBlock* blk, IiCtx* ctx);
// A run-time error: 0 when execution continues elsewhere (the caller returns
// at once without advancing); otherwise it does not return.
int err_handler(IiCtx* ctx, IiExecBlock* blk, uint32_t msg);
// The message number of the run-time error that last ended a level with
// INVOC_RUN_ERROR (whose own number is 300540 whatever the error was); 0
// before any did.
uint32_t ii_run_error_msg();

// One line of the process's message list: kind 1 WARNING (counted), 3
// CANCEL, any other ERROR (counted).
void add_wrn_err(PCB* pcb, const char* text, int kind);
// Error screens: the ERROR DISPLAY record shown through rt_err.
int tmp_scr(PCB* pcb, const char* text, size_t length);
int tmp_scr_2(PCB* pcb, const char* text, size_t length, const char* text2, size_t length2);
struct PATH;
int mini_scr(IiExecBlock* blk, uint32_t msg, const PATH* path, const char* name);
// The design ELEMENT file of an application, open for reading, or null.
ARB* ii_open_delem_fi(const char* ap, const char* ver);
// A T/F mask as five characters ("-", "T", "F", blank), in a static buffer.
const char* tf_msk_to_str(uint32_t mask);
