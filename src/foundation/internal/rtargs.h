// Arguments of the runtime subroutine now running.
//
// Runtime subroutines of every layer (text and code pages, ciphers, the
// recover utility) learn the declared sizes of the arguments they were
// called with from the call's frame. The interpreter owns that frame: its
// install function (interp_install) sets how to read it (rt_on_args), so
// that the layers below never name it. Until then no call is running.
#pragma once

#include <cstdint>

// Each passed-argument entry begins with the argument's declared size in
// bytes (u32); a UTF-32 text field of k characters has size 4k.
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

// How the interpreter reads the frame of the call now running.
struct RtArgReader {
  uint32_t (*size)(int n);
  IiArgEntry* (*first)();
  IiArgEntry* (*next)(IiArgEntry* entry);
};
void rt_on_args(const RtArgReader& reader);
