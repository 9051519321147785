// The state of wm1.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm1.cpp and the seams include this header.
#pragma once

#include "screen/internal/wm1.h"
#include <algorithm>
#include <cstdio>
#include <new>
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"

namespace wm {
namespace wm1_state {

extern Xwm g_xwm;
void free_wnd(Twnd* w);

}  // namespace wm1_state
}  // namespace wm
