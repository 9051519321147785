// The state of wmfe_script.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wmfe_script.cpp and the seams include this header.
#pragma once

#include "screen/internal/wmfe_script.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include "foundation/foundation.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_log.h"
#include "screen/internal/wmfe_replies.h"

namespace wm {
namespace wmfe_script_state {

struct ScriptedScreen {
  int32_t next_rows = 24, next_cols = 80;  // the size of the next attach
  std::vector<std::vector<Cell>> cells;
  std::map<std::string, uint32_t> keymaps;
  std::string clipboard;
  bool finished = false;
  bool suspended = false;
  std::vector<std::vector<Cell>> saved;  // the screen a show of mode 0x40 kept
  int relink = 0;                        // the next reconnection succeeds
};

extern ScriptedScreen g_scr;

}  // namespace wmfe_script_state
}  // namespace wm
