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
#include "foundation/alog.h"
#include "foundation/appid.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/fmstatus.h"
#include "session/la.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "foundation/pacdec.h"
#include "foundation/scope.h"
#include "foundation/ssunix.h"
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
