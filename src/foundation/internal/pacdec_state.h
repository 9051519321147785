// The state of pacdec.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only pacdec.cpp and the seams include this header.
#pragma once

#include "foundation/pacdec.h"
#include <algorithm>
#include <cstring>
#include "foundation/internal/com.h"

namespace pacdec_state {

bool vector_usable();
extern bool g_mul_vector;

}  // namespace pacdec_state
