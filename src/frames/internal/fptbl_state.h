// The state of fptbl.cpp that its test seams (frames_testseam.cpp) reset and
// set: only fptbl.cpp and the seams include this header.
#pragma once

#include "frames/internal/fptbl.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "interp/interp.h"
#include "frames/internal/fp.h"
#include "frames/internal/fpitm.h"
#include "frames/internal/fpwdgt.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace fptbl_state {

struct TblState {
  char* text = nullptr;  // the finished text of the last run
  PCB* pcb = nullptr;          // the table process while it runs
  const char* scripted = nullptr;
  int loads = 0;
};

extern TblState g;

}  // namespace fptbl_state
