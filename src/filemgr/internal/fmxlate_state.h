// The state of fmxlate.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only fmxlate.cpp and the seams include this header.
#pragma once

#include "filemgr/internal/fmxlate.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "filemgr/internal/ut_struct.h"

namespace fmxlate_state {

enum class Proc { untried, loaded, missing };

extern Proc g_proc;
extern bool g_loading;
extern bool g_running;
extern FmXlateProc g_xproc;
extern uint8_t* g_rec;
extern uint8_t g_own[xlatefmt::kSize];
extern std::FILE* g_log;

}  // namespace fmxlate_state
