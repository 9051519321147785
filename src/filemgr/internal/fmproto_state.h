// The state of fmproto.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only fmproto.cpp and the seams include this header.
#pragma once

#include "filemgr/internal/fmproto.h"
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/rtmacros.h"
#include "filemgr/internal/sysfdb.h"
#include "filemgr/internal/ut_struct.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace fmproto_state {

extern int allow_zero;

}  // namespace fmproto_state
