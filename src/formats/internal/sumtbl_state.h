// The state of sumtbl.cpp that its test seam (sumtbl_testseam.cpp) resets:
// only sumtbl.cpp and the seam include this header.
#pragma once

#include <cstddef>

#include "foundation/memory.h"

namespace sumtbl_state {

extern HandleTable<uint8_t> g_sums;

}  // namespace sumtbl_state
