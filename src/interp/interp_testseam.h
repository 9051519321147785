// Test seams of the interpreter's stand-in (interp_standin.cpp): the
// scripts tests give it in place of running compiled code. Included only by
// tests and the stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "interp/interp.h"

// Declares the argument sizes of the call now
// running (what the interpreter's CALL would have pushed). Replaces any
// earlier set; an empty set means no call is running.
void ii_standin_set_args(const uint32_t* sizes, size_t count);
void ii_standin_clear_args();

// The result of an event point of the process
// an invocation names, called once per event run in place of its code
// (default: none, the code runs).
using IiEventScript = std::function<uint32_t(const uint8_t* invoc, uint8_t ep)>;
void ii_standin_set_events(IiEventScript script);

// What ii_exec does with a block in place of running its code (default:
// none, the code runs); and how many times dbg_refresh was called since the
// last ask.
using IiExecScript = std::function<void(IiExecBlock* blk)>;
void ii_standin_set_exec(IiExecScript script);
int ii_standin_take_refreshes();

// The debugger at a run-time error: whether it takes over for a PCB (dbg_init
// mode 1; default: the debugger's own start), and each turn of its dialogue (dbg_stmt: 1 while
// it goes on, its result in *result; default: ends at once with 0). Null
// restores the default.
using IiDbgStartScript = std::function<int(PCB* pcb)>;
using IiDbgStmtScript = std::function<int(IiExecBlock* blk, IiCtx* ctx, uint32_t* result)>;
void ii_standin_set_dbg(IiDbgStartScript starts, IiDbgStmtScript stmt);
// Whether the debugger starts at a TRAP, a STEP or an event point's start
// (dbg_init mode 0; default: the debugger's own start). Null restores the
// default.
void ii_standin_set_dbg_traps(IiDbgStartScript starts);
