// The state of wm1_start.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm1_start.cpp and the seams include this header.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"
#include "session/la.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_show.h"

namespace wm {
namespace wm1_start_state {

extern WmTrace g_trace;
extern uint8_t g_init_flag;

}  // namespace wm1_start_state
}  // namespace wm
