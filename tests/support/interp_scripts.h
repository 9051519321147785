// What tests script in the interpreter: code, event points, the debugger
// and an input process's frames in place of what compiled code would do
// (interp_hooks.cpp, which takes over the weak points of interp/internal/ii.h and
// executors/internal/ip.h), and the arguments of a runtime subroutine called without
// compiled code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "interp/interp_testseam.h"

// Each script is empty until set; an empty function (nullptr) removes it.
// What ii_exec does with a block in place of running its code.
using IiExecHook = std::function<void(IiExecBlock* blk)>;
void ii_on_exec(IiExecHook hook);
// The result of an event point of a process (its PCB), called once per
// event run in place of its code.
using IiEventHook = std::function<uint32_t(const uint8_t* pcb, uint8_t ep)>;
void ii_on_event(IiEventHook hook);
// The debugger at a run-time error: whether it takes over for a PCB
// (dbg_init mode 1), and each turn of its dialogue in place of the one the
// process's trap table gives (dbg_stmt: 1 while it goes on, its result in
// *result).
using IiDbgStartHook = std::function<int(PCB* pcb)>;
using IiDbgStmtHook = std::function<int(IiExecBlock* blk, IiCtx* ctx, uint32_t* result)>;
void ii_on_dbg(IiDbgStartHook starts, IiDbgStmtHook stmt);
// What an input process's pass runs in place of its frames, and its status.
using IpFramesHook = std::function<uint32_t(PCB* pcb)>;
void ip_on_frames(IpFramesHook hook);

// Declares the argument sizes of the call now running (what the
// interpreter's CALL would have pushed): a call's frame on the PASS stack.
// Replaces any earlier set; an empty set means no call is running.
void ii_script_args(const uint32_t* sizes, size_t count);
void ii_script_clear_args();
// Pushes a PASS entry for a caller's field passed by reference: `size`
// bytes of element type `type` at `field` (between the markers a test
// pushes itself).
void ii_script_field_arg(void* field, uint32_t size, uint8_t type);
