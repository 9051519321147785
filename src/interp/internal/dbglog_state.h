// The state of dbglog.cpp that its test seams (interp_testseam.cpp) reset and
// set: only dbglog.cpp and the seams include this header.
#pragma once

#include "interp/internal/dbglog.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "session/sesproc.h"
#include "foundation/system.h"

namespace dbglog_state {

struct LogState {
  FILE* file = nullptr;
  bool tried = false;       // the file was asked for (opened or not)
  bool header = false;      // an event-point header has been written
  uint8_t kind = 0;
  char ap[3] = {};
  char owner[30] = {};
  uint8_t ep = 0;
  bool have_mask = false;
  char mask[5] = {};
};

extern LogState g_log;

}  // namespace dbglog_state
