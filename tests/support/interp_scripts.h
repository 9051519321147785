// What tests script in the interpreter: the hooks of interp/ii.h
// (ii_on_exec, ii_on_event, ii_on_dbg, ii_on_dbg_traps), the arguments of a
// runtime subroutine called without compiled code, and a count of the
// debugger's redraws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/ii.h"

// Declares the argument sizes of the call now running (what the
// interpreter's CALL would have pushed): a call's frame on the PASS stack.
// Replaces any earlier set; an empty set means no call is running.
void ii_script_args(const uint32_t* sizes, size_t count);
void ii_script_clear_args();

// How many times dbg_refresh was called since the last ask (the first ask
// starts the count).
int ii_take_refreshes();
