// The state of ip.cpp that its test seams (executors_testseam.cpp) reset and
// set: only ip.cpp and the seams include this header.
#pragma once

#include "executors/internal/ip.h"
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "compiler/pcem.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "foundation/system.h"
#include "frames/frames.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace ip_state {

struct IpState {
  std::FILE* log = nullptr;
  uint32_t log_bits = 1;
  bool log_opened = false;
  uint8_t info[kIpInfoSize]{};
  std::map<const PCB*, IpProc> procs;
  std::map<const PlModule*, IpSeqFld> seq;
};

extern IpState g_ip;

}  // namespace ip_state
