// The state of tmnet_show_srv.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_show_srv.cpp and the seams include this header.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>
#include "filemgr/filemgr.h"
#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "foundation/cvtext.h"
#include "foundation/os.h"
#include "screen/tmnet_conn.h"
#include "screen/tmnet_img.h"
#include "screen/tmnet_pipes.h"
#include "screen/internal/tmnet_show.h"
#include "screen/tmnet_srv.h"
#include "screen/wdgtdef.h"
#include "screen/wm1.h"
#include "screen/wm1_front.h"
#include "screen/wm2_reg.h"
#include "screen/wm3_pos.h"
#include "screen/wm3_show.h"

namespace tmnet_show_srv_state {

extern TmnetShowState g_state;

}  // namespace tmnet_show_srv_state
