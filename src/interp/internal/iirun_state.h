// The state of iirun.cpp that its test seams (interp_testseam.cpp) reset and
// set: only iirun.cpp, the seams and iichain.h (which reads the trace
// switch inline) include this header.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/memory.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "foundation/services.h"
#include "interp/dbg.h"
#include "interp/internal/dbginit.h"
#include "interp/internal/ii.h"
#include "interp/internal/iicall.h"
#include "interp/internal/iidef.h"
#include "interp/internal/iifns.h"
#include "formats/formats.h"
#include "screen/screen.h"

namespace iirun_state {

// Set by ii_init, read by the loop and the families.
struct RunState {
  FILE* trace = nullptr;     // KIVO_INST_TRACE
  IiSwitches sw;
  MmPool* pool = nullptr;    // " IIPOOL    "
  ARB* ifns = nullptr;       // IFNS
  uint32_t run_error = 0;    // the message of the run-time error that last ended a level
};

extern RunState g_run;

}  // namespace iirun_state
