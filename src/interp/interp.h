// Services of the interpreter used by the foundation. Served by
// interp_standin.cpp until the interpreter is built.
#pragma once

#include <cstddef>
#include <cstdint>

int ii_init();

// Arguments of the runtime subroutine now running. Each passed-argument
// entry begins with the argument's declared size in bytes (u32); a UTF-32
// text field of k characters has size 4k.
struct IiArgEntry {
  uint32_t size;
};

// Size in bytes of argument n (0 for the first); 0 when the call has no
// such argument or no call is running.
uint32_t ii_get_arg_size(int n);
// The argument walk: the first entry, the entry after `entry`; null at the
// end of the call's frame.
IiArgEntry* ii_get_first_arg();
IiArgEntry* ii_get_next_arg(IiArgEntry* entry);

// Test seam of the stand-in: declares the argument sizes of the call now
// running (what the interpreter's CALL would have pushed). Replaces any
// earlier set; an empty set means no call is running.
void ii_standin_set_args(const uint32_t* sizes, size_t count);
void ii_standin_clear_args();
