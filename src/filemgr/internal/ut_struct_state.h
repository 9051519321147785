// The state of ut_struct.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only ut_struct.cpp and the seams include this header.
#pragma once

#include "filemgr/internal/ut_struct.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace ut_struct_state {

extern int g_pd_keys;

}  // namespace ut_struct_state
