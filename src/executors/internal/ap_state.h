// The state of ap.cpp that its test seams (executors_testseam.cpp) reset and
// set: only ap.cpp and the seams include this header.
#pragma once

#include "executors/internal/ap.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "session/sesproc.h"
#include "interp/dbg.h"
#include "frames/frames.h"
#include "executors/internal/pb.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace ap_state {

// What ap_exec keeps of one running batch process.
struct ApRun {
  MmPool* pool = nullptr;  // the batch pool " AP        "
  uint32_t progress_srf = 0, progress_wnd = 0;
  WmShowInfo progress_show{};
};

struct ApState {
  int (*read)(PCB*, uint32_t) = pi_rdnxt;
  uint16_t (*levels)(ARB*) = pb_level_count;
  ARB* stdalog = nullptr;
  ARB* alogfam = nullptr;
  ARB* alogid = nullptr;
  uint32_t next_family = 1;
  std::map<const PCB*, ApRun> runs;
};

extern ApState g;
void release_run(ApRun& run);

}  // namespace ap_state
