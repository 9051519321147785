// The state of rttrace.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rttrace.cpp and the seams include this header.
#pragma once

#include "rtlib/internal/rttrace.h"
#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "compiler/compiler.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "session/la.h"

namespace rttrace_state {

enum Steer { kCancel, kPhase, kSubmit, kScroll, kActv, kMode, kReadnext, kExact, kSteerCount };

struct Entry {
  uint32_t seq = 0;
  uint8_t type = 0;
  uint8_t steer[kSteerCount] = {};
};

struct TraceState {
  uint32_t sno = 1;  // the next sequence number
  std::vector<Entry> stack;
};

extern TraceState g_trace;

}  // namespace rttrace_state
