// The state of fms.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only fms.cpp and the seams include this header.
#pragma once

#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmfi.h"
#include "foundation/services.h"
#include "filemgr/internal/mmfile.h"
#include "foundation/memory.h"

extern AlogChannel* fms_log;

namespace fms_state {

extern const fms_fn* g_tables[FMS_TYPE_COUNT];

}  // namespace fms_state
