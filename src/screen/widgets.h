// The screen's records others lay out without the window manager: the
// widget definitions (wdgtdef.h) and the window manager's resource records
// (wmres.h); both in screen/internal/.
#pragma once

#include "screen/internal/wdgtdef.h"
#include "screen/internal/wmres.h"
