// The state of dbg.cpp that its test seams (interp_testseam.cpp) reset and
// set: only dbg.cpp and the seams include this header.
#pragma once

#include "interp/dbg.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "procrt/runtime.h"
#include "dictionary/dictionary.h"

namespace dbg_state {

struct DbgState {
  uint32_t stack[kDbgStackSize];
  uint8_t sp;
  uint8_t paused;
  DbgWatch* first;
  DbgWatch* last;
};

extern DbgState g_dbg;
void unlink_watch(DbgWatch* w);

}  // namespace dbg_state
