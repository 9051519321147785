// The state of rtinit.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtinit.cpp and the seams include this header.
#pragma once

#include <cstring>
#include <functional>
#include "compiler/compiler.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "formats/formats.h"
#include "rtlib/rtlib.h"
#include "rtlib/internal/rtcgi.h"
#include "rtlib/internal/rttrace.h"

namespace rtinit_state {

struct RtInitState {
  ARB* err_dspl_arb = nullptr;
  ARB* cmpl_err_arb = nullptr;
  uint8_t cmpl_err_invoc[kInvocSize] = {};
  uint8_t startup_time[8] = {};  // day number, hundredths (two u32)
};

extern RtInitState g_rt;

}  // namespace rtinit_state
