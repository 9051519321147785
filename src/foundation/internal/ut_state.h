// The state of ut.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only ut.cpp and the seams include this header.
#pragma once

#include "foundation/internal/ut.h"
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/internal/scope.h"

namespace ut_state {

// One value to write back when a level ends.
struct UtReset {
  void* target;
  uint8_t* saved;  // its own block in the same pool
  uint8_t len;
  UtLink link;
  uint32_t handle;  // how the frame names this entry
};

extern UtBuf tmp_str;
extern resgroup* cur_resgroup;
std::vector<resgroup*>& all_groups();
extern HandleTable<UtReset> reset_handles;

}  // namespace ut_state
