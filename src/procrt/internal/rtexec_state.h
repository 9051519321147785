// The state of rtexec.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only rtexec.cpp and the seams include this header.
#pragma once

#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "editors/editors.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "procrt/procrt.h"
#include "procrt/internal/pilib.h"
#include "screen/screen.h"

namespace rtexec_state {

extern int g_trace_0apps;
extern uint32_t g_line_id;

}  // namespace rtexec_state
