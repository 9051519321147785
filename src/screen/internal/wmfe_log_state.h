// The state of wmfe_log.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wmfe_log.cpp and the seams include this header.
#pragma once

#include "screen/internal/wmfe_log.h"
#include <cstdio>
#include <cstdlib>
#include <utility>
#include "foundation/system.h"

namespace wmfe_log_state {

struct LogFile {
  bool opened = false;
  std::FILE* file = nullptr;
  // A session without a call log shows what a person would see on the
  // standard error (set when the session starts the window manager).
  bool view_to_stderr = false;
};

LogFile& log_file();

}  // namespace wmfe_log_state
