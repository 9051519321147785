// The state of tmunix.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmunix.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmunix.h"
#include "screen/internal/tminput.h"
#include "screen/internal/tmkeys.h"
#include "screen/internal/tmscript.h"
#include "screen/internal/tmterm.h"
#include "screen/internal/wm3_pos.h"
#include <curses.h>
#include <term.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unicode/ucnv.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <new>
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace wm {
namespace tmunix_state {

// Drawn as plain characters: in the alternate set these codes are other
// glyphs (an arrow for "+", "≠" for "|").
constexpr BoxChars kDefaultBox{{'+', '+', '+', '+', '|', '-', '+', '+', '+', '+', '+', '.'}, false};

struct TmState {
  std::unique_ptr<Terminal> term;  // terminalsP
  uint32_t term_handle = 0;
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  bool started = false;  // curses runs on the terminal
  bool suspended = false;
  bool finish_complete = false;
  bool disable_optimize = false;
  bool paint_buttons = false;
  bool exit_registered = false;
  bool lock_wait = false;  // a native lock wait takes the signals
  termios old_tty{}, new_tty{};
  BoxChars box = kDefaultBox;
  wchar_t glyph[256] = {};  // each byte of the code page as shown; L'?' where it cannot be
  uint32_t mark = 0;        // the memory report's mark counter
  bool input_ended = false;  // descriptor 0 gave end of input or failed
  std::string clipboard;
};

extern volatile sig_atomic_t g_msg_pending;
extern volatile sig_atomic_t g_pend_int, g_pend_term, g_pend_tstp, g_pend_other;
extern int g_pipe[2];
extern volatile sig_atomic_t g_sig_armed;
extern TmState g;
HandleTable<Terminal>& terminals();

}  // namespace tmunix_state
}  // namespace wm
