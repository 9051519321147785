// The state of pbsort.cpp that its test seams (executors_testseam.cpp) reset and
// set: only pbsort.cpp and the seams include this header.
#pragma once

#include "executors/internal/pbsort.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/pacdec.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "session/sesproc.h"
#include "interp/dbg.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbqry.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace pbsort_state {

struct Progress {
  int kind = 0;
  uint32_t next = 1;
  std::string line;  // the line last shown
  uint32_t wnd = 0;  // its one-line status window, 0 while none
};

extern uint32_t g_work_no;
extern Progress g_progress;
extern uint32_t g_since_yield;

}  // namespace pbsort_state
