// The state of tmscript.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmscript.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmscript.h"
#include <curses.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_cli.h"

namespace wm {
namespace tmscript_state {

enum : uint32_t { kEnd = 0, kKey = 1, kLiteral = 2, kChar = 4, kDirective = 6 };

// One step of a script or macro: a key or character (value), or a literal
// text (off and len in the literal table).
struct Entry {
  uint32_t kind = kEnd;
  int32_t value = 0;
  size_t off = 0, len = 0;
};
struct Script {
  std::vector<Entry> ents;
  std::string lits;
};

constexpr int kMacroSlots = 255;

struct ScriptState {
  bool set_up = false, log_set_up = false;
  // The player.
  Script script;                   // the compiled playback script
  const Script* cur = nullptr;     // what plays: the script or a macro
  size_t idx = 0, lit_idx = 0;
  bool playing = false;
  int step = 0;                    // 0 off, 1 stepping, 2 paused, 3 resuming
  int step_before_pause = 0;
  // Macros.
  Script macros[kMacroSlots];
  int def_no = -1, play_no = -1;
  // The recorder.
  AlogChannel* out = nullptr;       // the recording channel
  AlogChannel* snap = nullptr;      // the snapshot channel
  bool out_is_ui_log = false;
  std::string tst_dir;              // empty: no test directory
  bool has_tst_dir = false;
  std::string last_proc;            // the process last named
  bool written = false;             // something was recorded
  bool after_key = false;           // a logical key (or comment) was the last thing written
  int hidden = 0;                   // hidden characters not yet noted
  void (*sleep_fn)(unsigned) = nullptr;
};

extern ScriptState g;

}  // namespace tmscript_state
}  // namespace wm
