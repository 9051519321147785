// The state of tmnet_img.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_img.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_img.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cvdat.h"
#include "foundation/invoc.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "foundation/ssunix.h"
#include "foundation/ut.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "session/sesproc.h"

namespace tmnet_img_state {

extern TmnetImages g_img;

}  // namespace tmnet_img_state
