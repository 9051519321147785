// The state of tminput.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tminput.cpp and the seams include this header.
#pragma once

#include "screen/internal/tminput.h"
#include "screen/internal/tmscript.h"
#include <curses.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace wm {
namespace tminput_state {

struct InputState {
  bool tab_out = true;
};

extern InputState g;

}  // namespace tminput_state
}  // namespace wm
