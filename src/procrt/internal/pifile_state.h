// The state of pifile.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only pifile.cpp and the seams include this header.
#pragma once

#include "procrt/internal/pifile.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pisusp.h"
#include "procrt/internal/plem.h"
#include "procrt/procrt.h"

namespace pifile_state {

extern uint32_t g_first_level_errors;

}  // namespace pifile_state
