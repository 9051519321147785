// The state of fmfi.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only fmfi.cpp and the seams include this header.
#pragma once

#include "filemgr/internal/fmfi.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmproto.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmxlate.h"
#include "filemgr/internal/sysdflt.h"
#include "filemgr/internal/sysdir.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace fmfi_state {

extern FmGroupLists default_group;
// The system applications (bits of kDateCacheAps in fmfi.cpp) whose
// structure dates are still to be read into the cache, at the first look-up
// of a file of theirs.
extern uint8_t date_cache_due;

}  // namespace fmfi_state
