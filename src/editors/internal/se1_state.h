// The state of se1.cpp that its test seams (se1_testseam.cpp) reset: only
// se1.cpp and the seams include this header.
#pragma once

#include "foundation/services.h"
#include "foundation/memory.h"

namespace se1_state {

extern MmPool* g_pool;
extern AlogChannel* g_log;
extern bool g_new_validator;

}  // namespace se1_state
