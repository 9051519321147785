// The state of tmnet_img.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_img.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_img.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "session/sesproc.h"

namespace tmnet_img_state {

extern TmnetImages g_img;

}  // namespace tmnet_img_state
