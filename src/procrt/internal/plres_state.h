// The state of plres.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only plres.cpp and the seams include this header.
#pragma once

#include "procrt/internal/plres.h"
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/pifile.h"
#include "procrt/internal/pires.h"
#include "procrt/internal/plem.h"

namespace plres_state {

extern UniqueFile g_log;
extern bool g_log_opened;
extern PiKeptFile g_cache;
extern MmPool* g_pool;
extern HandleTable<uint8_t> g_bodies;
extern std::map<const uint8_t*, PiKeptFile> g_lists;

}  // namespace plres_state
