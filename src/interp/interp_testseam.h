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
// an invocation names (default 0), called once per event run.
using IiEventScript = std::function<uint32_t(const uint8_t* invoc, uint8_t ep)>;
void ii_standin_set_events(IiEventScript script);

// What ii_exec does with a block (default:
// nothing); and how many times dbg_refresh was called since the last ask.
using IiExecScript = std::function<void(IiExecBlock* blk)>;
void ii_standin_set_exec(IiExecScript script);
int ii_standin_take_refreshes();
