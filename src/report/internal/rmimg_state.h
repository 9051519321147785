// The state of rmimg.cpp that its test seams (rmimg_testseam.cpp) reset:
// only rmimg.cpp and the seams include this header.
#pragma once

#include <cstddef>

#include "foundation/memory.h"
#include "report/internal/rmimg.h"

namespace rmimg_state {

extern HandleTable<RmExpImg> g_imgs;  // expanded images named in image blocks

}  // namespace rmimg_state
