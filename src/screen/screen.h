// The screen as other folders see it, the folder's door: the services of
// the screen subsystem the layers above call (screen/internal/scrsvc.h),
// the window manager (wm1.h, wm1_fmt.h, wm1_front.h, wm2_reg.h, wm2_wnd.h,
// wm3_pos.h, wm3_show.h, wmkeymap.h, wmstatline.h) and the local terminal
// (tmunix.h); all of them in screen/internal/. The widget records:
// screen/widgets.h; the terminal network: screen/tmnet.h, tmnet_wire.h,
// tmnet_tools.h.
#pragma once

#include "screen/internal/scrsvc.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmclip.h"
#include "screen/internal/wmkeymap.h"
#include "screen/internal/wmstatline.h"
