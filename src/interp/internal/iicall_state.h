// The state of iicall.cpp that its test seams (interp_testseam.cpp) reset and
// set: only iicall.cpp and the seams include this header.
#pragma once

#include "interp/internal/iicall.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/sesproc.h"
#include "foundation/system.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "interp/internal/iishell.h"
#include "interp/interp.h"
#include "interp/internal/iifns.h"
#include "screen/screen.h"

namespace iicall_state {

struct PifList {
  Pif* bottom = nullptr;
  Pif* top = nullptr;
  uint32_t next_id = 0;
  // A marker taken off the stack, kept for the next push of one: a frame
  // runs a marker per event, and the entry is large.
  Pif* spare_marker = nullptr;
};
struct CallState {
  // The SETs RECEIVE compiled into each module: their first blocks by the
  // pair of elements.
  std::map<const PlModule*, std::map<std::string, uint16_t>> sets;
  bool dirs_read = false;
  std::vector<std::string> dirs;
  std::vector<std::string> loads;
  std::string last_run;
};

extern PifList g_pifs;
PifList& pifs();
extern CallState g_call;

}  // namespace iicall_state
