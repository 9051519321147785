// The state of fmproto.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only fmproto.cpp and the seams include this header.
#pragma once

#include "filemgr/fmproto.h"
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>
#include "filemgr/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/fmrec.h"
#include "filemgr/fmstruct.h"
#include "filemgr/rtmacros.h"
#include "filemgr/sysfdb.h"
#include "filemgr/ut_struct.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/os.h"
#include "foundation/ut.h"

namespace fmproto_state {

extern int allow_zero;

}  // namespace fmproto_state
