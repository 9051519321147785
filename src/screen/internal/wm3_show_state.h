// The state of wm3_show.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm3_show.cpp and the seams include this header.
#pragma once

#include "screen/internal/wm3_show.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wmkeymap.h"

namespace wm {
namespace wm3_show_state {

struct ShowState {
  char alt_pos_fix = ' ';  // ' ' not decided yet, '1' or '0'
  uint32_t msg_arb = 0;
  bool link_gone = false;  // the last front-end show ended on a failed reconnection
  MoreMsgsFn more = nullptr;
  ProcStackFn stack = nullptr;
};
// Result blocks a front end hands back, by handle.
struct ResultBlocks {
  std::map<uint32_t, std::vector<uint8_t>> blocks;
  uint32_t next = 1;
};

extern ShowState g_show;
extern ResultBlocks g_blocks;

}  // namespace wm3_show_state
}  // namespace wm
