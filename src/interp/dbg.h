// The debugger as the run loop and the error handler see it: the debug
// control word's operations, its start-up for a process, the watch check,
// the statement dialogue and the ILF statement log. Served by small
// stand-ins (dbg.cpp) until the debugger is built; the run loop's tests of
// the control word and of the instructions' debugger flags are real.
#pragma once

#include <cstdint>

struct PCB;
struct IiExecBlock;
struct IiCtx;

// A process's debugger block, as far as the interpreter touches it.
struct DbgBlk {
  int32_t trap_first;    // first and last trap of the statement set shown (-1: unknown)
  int32_t trap_last;
  uint8_t err_pending;   // a run-time error waits for the dialogue
  uint32_t err_msg;      //   its message number
};

// Bits of com_dbg_ctl_bits the run loop tests.
enum : uint32_t {
  DBG_RUNNING = 0x1,          // the debugger runs for the current process
  DBG_STOP_RETURN = 0x2,      // stop at the next RETURN
  DBG_STOP_END = 0x4,         // stop at the next ending instruction or custom stop
  DBG_ENTERED = 0x10000,      // the debugger has been entered
  DBG_STEP = 0x20000,         // stop at the next statement
  DBG_INTERRUPT = 0x40000,    // interrupt requested
  DBG_ILF_LOG = 0x20000000,   // ILF statement log on
};

// Changes the control word by operation `op` (3 clears bits 0 to 7, 5
// sets bits 0 and 16, 6 clears bit 0, 8 clears bit 2, 10 clears bit 1, 11
// sets bit 17, 12 clears bits 17 and 18); the new word. Operation
// 0 or above 17 is the system error "Bad op parameter in dbg_ctl()".
uint32_t dbg_ctl(int op);
// Starts the debugger for the process: mode 0 (an event point's start)
// answers 1; mode 1 (a run-time error) answers whether the debugger took
// over, with the process's debugger block in place when it did.
int dbg_init(PCB* pcb, int mode);
// 1 when a watched field changed (a watch fired).
int dbg_chk_watches(PCB* pcb);
// One turn of the statement dialogue: 1 while the dialogue goes on, with
// its result in *result (100: again; 278: the user cancelled).
int dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result);
// Writes the statement at the program counter to the ILF log.
void dbg_log_stmt(IiExecBlock* blk, IiCtx* ctx);
// Ends the process's debugger (its block freed).
void dbg_cleanup(PCB* pcb);
