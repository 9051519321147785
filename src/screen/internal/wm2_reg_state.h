// The state of wm2_reg.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm2_reg.cpp and the seams include this header.
#pragma once

#include "screen/internal/wm2_reg.h"
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_wnd.h"

namespace wm {
namespace wm2_reg_state {

HandleTable<std::vector<uint8_t>>& wdgt_copies();

}  // namespace wm2_reg_state
}  // namespace wm
