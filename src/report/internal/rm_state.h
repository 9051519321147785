// The state of rm.cpp that its test seams (rm_testseam.cpp) reset: only
// rm.cpp and the seams include this header.
#pragma once

#include "foundation/services.h"
#include "foundation/memory.h"
#include "report/rm.h"

namespace rm_state {

extern AlogChannel* rm_dbg_log;
extern MmPool* rm_pool;
extern HandleTable<rpt_blk> g_reports;

}  // namespace rm_state
