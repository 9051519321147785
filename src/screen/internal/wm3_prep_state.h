// The state of wm3_prep.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm3_prep.cpp and the seams include this header.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"

namespace wm {
namespace wm3_prep_state {

extern uint32_t g_box_capacity;
extern uint32_t g_box_allocs;
extern bool g_box_array;
extern std::string g_msg_line;

}  // namespace wm3_prep_state
}  // namespace wm
