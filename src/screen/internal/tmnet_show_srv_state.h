// The state of tmnet_show_srv.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_show_srv.cpp and the seams include this header.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_show.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"

namespace tmnet_show_srv_state {

extern TmnetShowState g_state;

}  // namespace tmnet_show_srv_state
