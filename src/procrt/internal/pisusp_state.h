// The state of pisusp.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only pisusp.cpp and the seams include this header.
#pragma once

#include "procrt/internal/pisusp.h"
#include <unistd.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/sesproc.h"
#include "foundation/system.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pishr.h"
#include "dictionary/dictionary.h"
#include "formats/formats.h"
#include "procrt/procrt.h"

namespace pisusp_state {

extern uint32_t g_suspensions;
std::vector<PATH>& resumed_files();

}  // namespace pisusp_state
