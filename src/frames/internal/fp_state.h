// The state of fp.cpp that its test seams (frames_testseam.cpp) reset and
// set: only fp.cpp and the seams include this header.
#pragma once

#include "frames/internal/fp.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "interp/interp.h"
#include "frames/internal/fpchld.h"
#include "frames/internal/fpitm.h"
#include "frames/internal/fpwdgt.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace fp_state {

struct FpState {
  FpSwitches sw{};
  std::FILE* wdgt_log = nullptr;
  ARB* entry = nullptr;
  ARB* help = nullptr;
  ARB* helpopt = nullptr;
  uint8_t invoc[kFpInvocCount][kInvocSize]{};
  uint8_t keaterm_db[3] = {' ', ' ', ' '};
  uint8_t profile[kFpProfileLen]{};
};

extern FpState g_fp;

}  // namespace fp_state
