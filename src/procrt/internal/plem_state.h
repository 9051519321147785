// The state of plem.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only plem.cpp and the seams include this header.
#pragma once

#include "procrt/internal/plem.h"
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <thread>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "compiler/compiler.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plchk.h"
#include "procrt/internal/plres.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"

namespace plem_state {

extern unsigned g_lock_wait_ms;
extern void (*g_on_wait)();
extern UniqueFile g_vfy;
extern bool g_vfy_tried;
extern HandleTable<MmPool> g_pools;

}  // namespace plem_state
