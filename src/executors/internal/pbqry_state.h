// The state of pbqry.cpp that its test seams (executors_testseam.cpp) reset and
// set: only pbqry.cpp and the seams include this header.
#pragma once

#include "executors/internal/pbqry.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbsort.h"
#include "procrt/procrt.h"

namespace pbqry_state {

constexpr uint32_t kFirstQid = 1;
extern uint32_t g_next_qid;
extern PbLoadSuspend g_load_suspend;
extern PbFreeSuspend g_free_suspend;

}  // namespace pbqry_state
