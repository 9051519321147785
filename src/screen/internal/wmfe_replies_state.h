// The state of wmfe_replies.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wmfe_replies.cpp and the seams include this header.
#pragma once

#include "screen/internal/wmfe_replies.h"
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "foundation/coding.h"
#include "foundation/system.h"
#include "screen/internal/wmfe_log.h"

namespace wmfe_replies_state {

// The reply script named by KIVO_WM_SCRIPT, read whole when the first
// reply is asked of it, and how far it was used.
struct ScriptFile {
  bool opened = false;
  bool readable = false;
  std::string text;    // the script
  size_t at = 0;       // where its next line begins
  std::string path;    // empty: no script named
  std::string refusal; // why the named script cannot be read
  long line_no = 0;    // lines of the script read so far
  long replies = 0;    // replies it gave
  bool ended = false;  // no reply comes any more (told once)
};

ScriptFile& script_file();

}  // namespace wmfe_replies_state
