// Services of the interpreter used by the foundation. Served by
// interp_standin.cpp until the interpreter is built; the stand-in's
// controls for tests are interp_testseam.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/rtargs.h"

int ii_init();

// Arguments of the runtime subroutine now running: foundation/rtargs.h
// (the interpreter registers their reader).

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
// loaded process (II_EXEC_*, filemgr/rtmacros.h).
struct ARB;
struct IiExecBlock {
  PCB* pcb;
  uint16_t blk;        // code address: block of the instruction table (0xFFFF = no code)
  uint16_t off;        //   and offset in the block
  uint32_t word[2];    // cleared before each run
  uint16_t ep;         // event point
  ARB* msgs[2];        // the module's two message files
  uint16_t unused;
  ARB* inst_arb;       // the module's instruction table
  uint8_t refresh;     // set by ii_exec when the debugger stopped in the code
};
// Runs the block's code in the context of its PCB until the code ends.
void ii_exec(IiExecBlock* blk);
// Redraws the debugger's window after code ran.
void dbg_refresh(IiExecBlock* blk);
