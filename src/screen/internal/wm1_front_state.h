// The state of wm1_front.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm1_front.cpp and the seams include this header.
#pragma once

#include "screen/internal/wm1_front.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "foundation/foundation.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wmfe_log.h"
#include "screen/internal/wmfe_script.h"

namespace wm {
namespace wm1_front_state {

// The mask of KIVO_WM_LOG_BITS, read at the first line: decimal, or
// hexadecimal after "0x"; unset or unreadable, every bit.
struct LogMask {
  bool read = false;
  uint32_t mask = 0xFFFFFFFFu;
};
enum class Local { undecided, terminal, script };

extern LogMask g_mask;
extern Local g_local;
extern bool forced;

}  // namespace wm1_front_state
}  // namespace wm
