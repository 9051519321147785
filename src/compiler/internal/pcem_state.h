// The state of pcem.cpp that its test seams (compiler_testseam.cpp) reset and
// set: only pcem.cpp and the seams include this header.
#pragma once

#include "compiler/pcem.h"
#include <cstdint>
#include <cstring>
#include <vector>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "dictionary/dictionary.h"

namespace pcem_state {

extern bool g_filled;
extern HandleTable<uint8_t> g_dla;
extern MmPool* g_pc_pool;

}  // namespace pcem_state
