// The state of rtbrowse.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtbrowse.cpp and the seams include this header.
#pragma once

#include <vector>
#include "rtlib/rtlib.h"

namespace rtbrowse_state {

extern std::vector<uint8_t> g_browse_key;

}  // namespace rtbrowse_state
