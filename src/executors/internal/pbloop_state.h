// The state of pbloop.cpp that its test seams (executors_testseam.cpp) reset and
// set: only pbloop.cpp and the seams include this header.
#pragma once

#include "executors/internal/pbloop.h"
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/compile.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbqry.h"
#include "executors/internal/pbsort.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"

namespace pbloop_state {

extern bool g_hand_loop;
extern PbEpRunner g_ep_runner;
uint32_t run_ep_code(PCB* pcb, uint8_t ep);

}  // namespace pbloop_state
