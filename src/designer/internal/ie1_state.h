// The state of ie1.cpp that its test seams (ie1_testseam.cpp) reset: only
// ie1.cpp and the seams include this header.
#pragma once

#include <cstdint>

#include "designer/internal/ie.h"
#include "foundation/memory.h"

namespace ie1_state {

struct IeState {
  int recurs_lvl = 0;
  char* line[kIeMaxLevels][kIeMaxRows] = {};
  uint32_t last_ie = 0;
  IeBlk* open[kIeMaxLevels] = {};  // the live editor of each level
};

extern IeState g_ie;
extern HandleTable<IeBlk> g_editors;

}  // namespace ie1_state
