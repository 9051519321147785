// What tests script in the interpreter: the hooks of interp/ii.h
// (ii_on_exec, ii_on_event, ii_on_dbg), the arguments of a
// runtime subroutine called without compiled code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/ii.h"

// Declares the argument sizes of the call now running (what the
// interpreter's CALL would have pushed): a call's frame on the PASS stack.
// Replaces any earlier set; an empty set means no call is running.
void ii_script_args(const uint32_t* sizes, size_t count);
void ii_script_clear_args();
// Pushes a PASS entry for a caller's field passed by reference: `size`
// bytes of element type `type` at `field` (between the markers a test
// pushes itself).
void ii_script_field_arg(void* field, uint32_t size, uint8_t type);
