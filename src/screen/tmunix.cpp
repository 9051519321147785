// The local terminal (tmunix.h): start and end, terminal modes, signals,
// suspension, the login answers, the clipboard, and the screen output over
// the terminal's own model.
#include "screen/internal/tmunix.h"
#include "screen/internal/tminput.h"
#include "screen/internal/tmkeys.h"
#include "screen/internal/tmscript.h"
#include "screen/internal/tmterm.h"
#include "screen/internal/wm3_pos.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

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
#include "screen/internal/tmunix_state.h"

using namespace wm::tmunix_state;

namespace wm {

volatile sig_atomic_t tm_signals_pending = 0;

namespace tmunix_state {

constexpr const char* kModule = "TMUNIX";
constexpr int32_t kKeyMessage = 272;  // a message arrived (SIGUSR2)
constexpr int32_t kKeyDetached = 274;  // a show of a session without a terminal
constexpr uint8_t kModeCompare = 0x20;  // exactly this mode: compare the screen


// What a signal handler may touch: plain words, the self-pipe, and what
// the fatal path writes.
volatile sig_atomic_t g_msg_pending = 0;  // 12 SIGUSR2, 14 SIGALRM
volatile sig_atomic_t g_pend_int = 0, g_pend_term = 0, g_pend_tstp = 0, g_pend_other = 0;
int g_pipe[2] = {-1, -1};
termios g_sig_old{};
volatile sig_atomic_t g_sig_armed = 0;
char g_reset[128];
size_t g_reset_len = 0;

TmState g;

HandleTable<Terminal>& terminals() {
  static HandleTable<Terminal> t("terminalsP");
  return t;
}

bool detached() { return com->com_detached != 0; }
bool on_terminal() { return !detached() && g.started; }

// ---------------------------------------------------------------- signals

extern "C" void sig_trap(int sig) {
  const int saved_errno = errno;
  switch (sig) {
    case SIGINT: g_pend_int = 1; break;
    case SIGTERM: g_pend_term = 1; break;
    case SIGTSTP: g_pend_tstp = 1; break;
    case SIGUSR2: g_msg_pending = 12; break;
    case SIGALRM: g_msg_pending = 14; break;
    default: g_pend_other = sig; break;
  }
  if (sig != SIGUSR2 && sig != SIGALRM) tm_signals_pending = 1;
  if (g_pipe[1] >= 0) {
    const char b = 0;
    (void)!write(g_pipe[1], &b, 1);
  }
  errno = saved_errno;
}

void install(int sig, int flags) {
  struct sigaction sa{};
  sa.sa_handler = sig_trap;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void install_signals() {
  install(SIGINT, SA_RESTART);
  install(SIGTERM, SA_RESTART);
  install(SIGUSR2, 0);
  install(SIGALRM, 0);
  install(SIGTSTP, SA_RESTART);
}

void set_default(int sig) {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void drain_pipe() {
  char buf[64];
  if (g_pipe[0] >= 0)
    while (read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

bool open_pipe() {
  if (g_pipe[0] >= 0) return true;
  return pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

// The job is stopped: the terminal goes back to the modes found at start
// while the process stands still, and comes back repainted.
void stop_job() {
  const bool leader = getpgrp() == getpid();
  if (leader) tm_suspend();
  (void)!write(1, "\n", 1);
  if (leader) {
    set_default(SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
  }
  install(SIGTSTP, SA_RESTART);
  tm_resume();
}

// Takes the signals that wait; `interrupt_too` takes the interrupt request
// as well (running code), else it stays for the next statement.
TmSignals take(bool interrupt_too) {
  TmSignals r;
  tm_signals_pending = 0;
  drain_pipe();
  if (const int other = g_pend_other; other != 0) {
    g_pend_other = 0;
    os_fault(kModule, __LINE__, "sig_trap() - unexpected case switch");
  }
  if (g_pend_tstp != 0) {
    g_pend_tstp = 0;
    if (!g.suspended) stop_job();
  }
  if (g_pend_int != 0) {
    if (std::getenv("KIVO_BREAK_MM") != nullptr) {
      g_pend_int = 0;
      dbg_find_note(nullptr, g.mark, g.mark + 1);
      ++g.mark;
    } else if (interrupt_too) {
      g_pend_int = 0;
      r.interrupt = true;
    } else {
      tm_signals_pending = 1;  // for the interpreter's next statement
    }
  }
  if (g_pend_term != 0) {
    g_pend_term = 0;
    r.end_session = true;
  }
  return r;
}

// ---------------------------------------------------------------- the model


bool is_blank(uint8_t ch) { return ch == 0 || ch == ' '; }

// The box character index for four line bits; -1 for none or a stub.
int line_index(uint8_t lines) {
  switch (lines & 0x0F) {
    case kLineRight | kLineDown: return 0;
    case kLineLeft | kLineDown: return 1;
    case kLineRight | kLineUp: return 2;
    case kLineLeft | kLineUp: return 3;
    case kLineUp | kLineDown: return 4;
    case kLineLeft | kLineRight: return 5;
    case kLineLeft | kLineRight | kLineUp: return 6;
    case kLineLeft | kLineRight | kLineDown: return 7;
    case kLineLeft | kLineUp | kLineDown: return 8;
    case kLineRight | kLineUp | kLineDown: return 9;
    case 0x0F: return 10;
    default: return -1;
  }
}

enum : uint32_t {
  kOutside = 0x80000000,
  kOpaque = 0x40000000,
  kUnderBottom = 0x20000000,
  kUnderTop = 0x10000000,
  kLines = 0x08000000,
  kThroughBlanks = 0x00200000,
};

// A position between the corners of a box's first or last row.
void edge_between(TmCell& c, uint32_t f, bool first, bool last) {
  const bool B = f & kLines, O = f & kOpaque;
  if (first && (f & kUnderTop)) {
    c.border |= kEdge;
  } else if (last && (f & kUnderBottom)) {
    if (O) c.border &= ~0x0F;
    c.border |= kEdge;
  } else if (B) {
    c.border |= kLineLeft | kLineRight;
    if (O) c.border &= ~(kLineUp | kLineDown | kEdge);
  } else if (O) {
    c.border &= ~0x1F;
  }
}

// The box lines of one box (1-based screen coordinates).
void update_borders(Terminal& t, int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t f) {
  if (bottom < 1 || right < 1 || top > t.nrows || left > t.ncols) return;
  if (f == 0) return;
  if (f & kOutside) {
    --left, ++right;
    if (!(f & kUnderTop)) --top;
    if (!(f & kUnderBottom)) ++bottom;
  }
  const bool B = f & kLines, O = f & kOpaque;
  for (int32_t row = std::max(top, 1); row <= bottom && row <= t.nrows; ++row) {
    const bool first = row == top, last = row == bottom;
    TmCell* cells = row_of(t, row - 1, true);
    if (cells == nullptr) return;
    auto at = [&](int32_t col) -> TmCell* { return col >= 1 && col <= t.ncols ? &cells[col - 1] : nullptr; };
    if (!first && !last) {
      if (TmCell* c = at(left)) {
        if (O) c->border &= ~(kLineRight | kLineUp | kLineDown);
        if (B) c->border |= kLineUp | kLineDown;
      }
      if (O)
        for (int32_t col = std::max(left + 1, 1); col < right && col <= t.ncols; ++col) cells[col - 1].border = 0;
      if (TmCell* c = at(right)) {
        if (O) c->border &= ~(kLineLeft | kLineUp | kLineDown);
        if (B) c->border |= kLineUp | kLineDown;
      }
      continue;
    }
    // The first or the last row: the corners, then the edge between them.
    for (int side = 0; side < 2; ++side) {
      TmCell* c = at(side == 0 ? left : right);
      if (c == nullptr) continue;
      const uint8_t toward = side == 0 ? kLineRight : kLineLeft;
      const uint8_t away = side == 0 ? kLineLeft : kLineRight;
      if (first && (f & kUnderTop)) {
        c->border |= kEdge;
      } else if (last && (f & kUnderBottom)) {
        c->border |= B ? 0x1C : kEdge;
      } else if (B) {
        c->border |= toward;
        if (first) c->border |= kLineDown;
        if (last) c->border |= kLineUp;
      } else if (O) {
        c->border &= ~(toward | away);
        if (first) c->border &= ~kLineDown;
        if (last) c->border &= ~kLineUp;
      }
    }
    for (int32_t col = std::max(left + 1, 1); col < right && col <= t.ncols; ++col) {
      TmCell& c = cells[col - 1];
      if ((f & kThroughBlanks) && !is_blank(c.ch)) continue;
      edge_between(c, f, first, last);
    }
  }
}

// ---------------------------------------------------------------- drawing

void draw_byte(uint8_t byte, bool alt, attr_t a) {
  if (alt) {
    waddch(stdscr, chtype(byte) | A_ALTCHARSET | a);
    return;
  }
  wchar_t s[2] = {g.glyph[byte], L'\0'};
  cchar_t cc;
  setcchar(&cc, s, a, 0, nullptr);
  wadd_wch(stdscr, &cc);
}

// Draws one cell at the curses cursor.
void show_a_char(const TmCell& cell, bool refresh) {
  attr_t a = 0;
  if (cell.attr & kAttrBold) a |= A_BOLD;
  if (cell.attr & kAttrReverse) a |= A_REVERSE;
  if (cell.attr & kAttrUnderline) a |= A_UNDERLINE;
  if (cell.attr & kAttrBlink) a |= A_BLINK;
  uint8_t byte = cell.ch;
  bool alt = false;
  if (byte == 1) {
    byte = g.box.c[11];
    alt = g.box.alt;
  } else if (byte < 32) {
    byte = ' ';
  }
  if (cell.attr & (kAttrHidden1 | kAttrHidden2)) byte = ' ', alt = false;
  if (const uint8_t b = cell.border & 0x1F; b != 0) {
    if (b & kEdge) a |= A_UNDERLINE;
    const uint8_t lines = b & 0x0F;
    if (lines != 0 && ((lines & (kLineUp | kLineDown)) || !(b & kEdge))) {
      a &= ~attr_t(A_UNDERLINE);
      const int i = line_index(lines);
      byte = i < 0 ? uint8_t(' ') : g.box.c[i];
      alt = i >= 0 && g.box.alt;
    }
  }
  draw_byte(byte, alt, a);
  if (refresh) wrefresh(stdscr);
}

// Draws one row of the model into curses (a row never touched is blank).
void show_a_line(const Terminal& t, int row, bool refresh) {
  wmove(stdscr, row, 0);
  wclrtoeol(stdscr);
  if (const TmCell* cells = t.rows[size_t(row)].get())
    for (int c = 0; c < t.ncols; ++c) {
      wmove(stdscr, row, c);
      show_a_char(cells[c], false);
    }
  if (refresh) wrefresh(stdscr);
}

// Draws the whole model into curses, the box lines computed anew.
void show_screen(Terminal& t, const ShowRequest& req, bool refresh) {
  for (int r = 0; r < t.nrows; ++r)
    if (TmCell* cells = t.rows[size_t(r)].get())
      for (int c = 0; c < t.ncols; ++c) cells[c].border = 0;
  for (uint32_t i = 0; i < req.box_count && (i + 1) * kBoxSize <= req.boxes.size(); ++i) {
    const BoxEntry b = box_get(req.boxes.data() + i * kBoxSize);
    update_borders(t, b.top, b.left, b.bottom, b.right, b.flags);
  }
  if (g.paint_buttons) {
    for (uint32_t i = 0; i < req.wdgt_count && (i + 1) * kWdgtEntrySize <= req.widgets.size(); ++i) {
      const uint8_t* def = req.widgets.data() + i * kWdgtEntrySize + 4;
      const int32_t row = get_le32s(def + 4), col = get_le32s(def + 8);
      const int32_t rows = get_le32s(def + 12), cols = get_le32s(def + 16);
      if (rows < 1 || cols < 1) continue;
      update_borders(t, row, col, int32_t(int64_t(row) + rows - 1), int32_t(int64_t(col) + cols - 1),
                     kLines | kThroughBlanks);
    }
  }
  werase(stdscr);
  for (int r = 0; r < t.nrows; ++r) show_a_line(t, r, false);
  wmove(stdscr, t.cur_row, t.cur_col);
  if (refresh) {
    if (g.disable_optimize) clearok(curscr, TRUE);
    wrefresh(stdscr);
  }
}

// The characters of the compared rows (all but the last three).
int compared_rows(const Terminal& t) { return t.nrows > 3 ? t.nrows - 3 : 0; }

uint8_t compare_screen(const Terminal& t) {
  if (!t.saved) return 1;
  for (int r = 0; r < compared_rows(t); ++r) {
    const TmCell* cells = t.rows[size_t(r)].get();
    for (int c = 0; c < t.ncols; ++c) {
      const TmCell cell = cells != nullptr ? cells[c] : TmCell{};
      if ((cell.attr & (kAttrHidden1 | kAttrHidden2)) == (kAttrHidden1 | kAttrHidden2)) continue;
      if (cell.ch != t.saved[size_t(r) * t.ncols + size_t(c)]) return 1;
    }
  }
  return 0;
}

void save_screen(Terminal& t) {
  const size_t n = size_t(t.nrows) * t.ncols;
  if (!t.saved) t.saved.reset(new (std::nothrow) uint8_t[n]());
  if (!t.saved) return;
  for (int r = 0; r < compared_rows(t); ++r) {
    const TmCell* cells = t.rows[size_t(r)].get();
    for (int c = 0; c < t.ncols; ++c) t.saved[size_t(r) * t.ncols + size_t(c)] = cells != nullptr ? cells[c].ch : 0;
  }
}

// One byte typed on descriptor 0 for the key decoder; -1 when a message
// or time-out signal waits, at end of input or on a read error (the
// terminal is gone: input_ended). The terminal's other signals act while
// it waits; a terminate request ends the session through the scope stack.
constexpr int kWoken = -2;

// One wait for a byte on descriptor 0: the byte; kWoken when a signal
// came (its handler wrote to the signal pipe, which wakes the wait even
// when it came just before it), so that the caller looks at it first; -1
// at end of input or on a read error.
int wait_byte() {
  pollfd fds[2] = {{0, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
  if (poll(fds, 2, -1) < 0) return errno == EINTR ? kWoken : -1;
  if (fds[1].revents != 0) drain_pipe();
  if (fds[0].revents == 0) return kWoken;
  unsigned char b = 0;
  const ssize_t got = read(0, &b, 1);
  if (got == 1) return b;
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
    if (errno == EINTR) tcsetattr(1, TCSANOW, &g.new_tty);  // stopped and continued meanwhile
    return kWoken;
  }
  return -1;
}

int read_key_byte() {
  for (;;) {
    if (g_msg_pending != 0) return -1;
    if (tm_signals_pending && take(false).end_session) {
      curs_set(0);
      scope_jump(INVOC_END_SESSION);
    }
    const int b = wait_byte();
    if (b == kWoken) continue;
    if (b < 0) g.input_ended = true;
    return b;
  }
}

// The code-page byte shown as `wc`, -1 when the page has none.
int code_page_byte(wchar_t wc) {
  if (wc == L'?') return '?';
  for (int b = 0x20; b < 256; ++b)
    if (g.glyph[b] == wc) return b;
  return -1;
}

InputIo input_io() {
  InputIo io;
  io.keys.read_byte = read_key_byte;
  io.keys.pending = [] { return int(g_msg_pending); };
  if (MB_CUR_MAX > 1) io.keys.to_code_page = code_page_byte;
  io.clear_pending = [] { g_msg_pending = 0; };
  io.get_ed = wm_get_ed;
  io.set_changed = wm_set_pending;
  return io;
}

// ---------------------------------------------------------------- start

// The code page's bytes as the locale shows them, one column each.
void load_glyphs() {
  const char* enc = std::getenv("KIVO_RAW_ENCODING");
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(enc != nullptr && *enc != '\0' ? enc : "ISO-8859-15", &err);
  for (int b = 0; b < 256; ++b) {
    wchar_t wc = L'?';
    if (b >= 0x20 && b < 0x7F) {
      wc = wchar_t(b);
    } else if (cnv != nullptr && b >= 0x80) {
      const char in = char(b);
      UChar out[4];
      UErrorCode e = U_ZERO_ERROR;
      const int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &e);
      if (U_SUCCESS(e) && n == 1 && out[0] >= 0xA0 && out[0] != 0xFFFD) wc = wchar_t(out[0]);
    }
    char mb[MB_LEN_MAX];
    std::mbstate_t st{};
    if (wc != L'?' && (wcwidth(wc) != 1 || std::wcrtomb(mb, wc, &st) == size_t(-1))) wc = L'?';
    g.glyph[b] = wc;
  }
  if (cnv != nullptr) ucnv_close(cnv);
}

// A box-character file is read only when it is a regular file of the user
// that neither the group nor others may write.
bool read_gdef(const std::string& path, BoxChars* box) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  uint8_t buf[kBoxChars];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 0) return false;
  std::memcpy(box->c, buf, size_t(n));
  box->alt = true;
  return true;
}

// Appends a capability to the bytes the fatal path writes, its padding
// left out.
void add_reset(const char* cap) {
  const char* s = tigetstr(cap);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  for (; *s != '\0'; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      while (*s != '\0' && *s != '>') ++s;
      if (*s == '\0') break;
      continue;
    }
    if (g_reset_len < sizeof g_reset) g_reset[g_reset_len++] = *s;
  }
}

void send_cap(const char* cap) {
  const char* s = tigetstr(cap);
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) putp(s);
}

// Leaves the screen blank with the cursor shown at its top, ends curses and
// puts back the modes found at start.
void leave_screen() {
  curs_set(1);
  wmove(stdscr, 0, 0);
  werase(stdscr);
  wrefresh(stdscr);
  endwin();
  tcsetattr(1, TCSANOW, &g.old_tty);
}

extern "C" void panic_exit() {
  if (!g.started || g.finish_complete) return;
  leave_screen();
  g_sig_armed = 0;
  g.started = false;
}

}  // namespace

TmCell* row_of(Terminal& t, int r, bool make) {
  if (!t.rows[size_t(r)] && make) {
    t.rows[size_t(r)].reset(new (std::nothrow) TmCell[t.ncols]());
  }
  return t.rows[size_t(r)].get();
}

Terminal* tm_terminal() { return on_terminal() && g.term ? g.term.get() : nullptr; }

void tm_draw_cell(Terminal& t, int r, int c) {
  const TmCell* cells = t.rows[size_t(r)].get();
  wmove(stdscr, r, c);
  show_a_char(cells != nullptr ? cells[c] : TmCell{}, true);
}

BoxChars get_box_chars() {
  BoxChars box = kDefaultBox;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr) return box;
  const std::string name = std::string(term) + ".gdef";
  if (read_gdef("./" + name, &box)) return box;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    if (read_gdef(std::string(pw->pw_dir) + "/" + name, &box)) return box;
  const std::string_view data = com_text_view(com->com_data_path);
  if (!data.empty()) read_gdef(std::string(data) + "/" + name, &box);
  return box;
}

int tm_init(uint8_t disable_optimize) {
  if (!init_script()) return 0;
  init_log();
  g.paint_buttons = std::getenv("KIVO_PAINT_BUTTONS") != nullptr;
  input_set_tab_out(std::getenv("KIVO_NO_TAB_OUT") == nullptr);
  g.disable_optimize = disable_optimize != 0;
  g.finish_complete = false;
  if (detached()) {
    struct sigaction sa{};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTTOU, &sa, nullptr);
    sigaction(SIGTTIN, &sa, nullptr);
    return 1;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    std::fprintf(stderr, "kivo: TERM is not set, so the terminal cannot be started\n");
    return 0;
  }
  termios found{};
  if (tcgetattr(1, &found) != 0) {
    std::fprintf(stderr, "kivo: standard output is not a terminal: %s\n", std::strerror(errno));
    return 0;
  }
  std::setlocale(LC_ALL, "");
  // No database entry for TERM must leave the terminal untouched: the type
  // is looked up before curses writes anything (once: a second start keeps
  // the first one's screen and its terminal description).
  int err = 0;
  if (g.screen == nullptr) {
    if (setupterm(term, 1, &err) != OK) {
      std::fprintf(stderr, "kivo: TERM \"%s\" names no terminal type this system knows\n", term);
      return 0;
    }
    del_curterm(cur_term);
  }
  if (!open_pipe()) {
    std::fprintf(stderr, "kivo: the terminal's signal pipe cannot be made: %s\n", std::strerror(errno));
    return 0;
  }
  // A terminal started again in the same process (after the keyboard
  // definition) takes up the first start's screen again.
  if (g.screen != nullptr) {
    set_term(g.screen);
    clearok(curscr, TRUE);
    wrefresh(stdscr);
  } else {
    g.out = fdopen(dup(1), "w");
    g.in = fdopen(dup(0), "r");
    g.screen = g.out != nullptr && g.in != nullptr ? newterm(term, g.out, g.in) : nullptr;
  }
  if (g.screen == nullptr) {
    std::fprintf(stderr, "kivo: the terminal of TERM \"%s\" cannot be started\n", term);
    return 0;
  }
  g.old_tty = found;
  g_sig_old = found;
  if (!g.exit_registered) g.exit_registered = std::atexit(panic_exit) == 0;
  g.started = true;
  send_cap("is1");
  // A first start's user (the keyboard definition) may have let the screen
  // scroll: a show's last cell would then push every row up by one.
  scrollok(stdscr, FALSE);
  nonl();
  noecho();
  keypad(stdscr, FALSE);
  typeahead(-1);
  install_signals();
  tcgetattr(1, &g.new_tty);
  g.new_tty.c_lflag &= ~tcflag_t(ICANON);
  g.new_tty.c_lflag |= ISIG;
  g.new_tty.c_oflag &= ~tcflag_t(OPOST);
  g.new_tty.c_iflag &= ~tcflag_t(INLCR | IGNCR | ICRNL);
  g.new_tty.c_cc[VMIN] = 1;
  g.new_tty.c_cc[VTIME] = 0;
  tcsetattr(1, TCSANOW, &g.new_tty);
  g.box = get_box_chars();
  load_glyphs();
  g_reset_len = 0;
  add_reset("sgr0");
  add_reset("cnorm");
  add_reset("rmcup");
  g_sig_armed = 1;
  curs_set(0);
  return 1;
}

void tm_trm_attach(uint8_t* trm) {
  if (g.term) os_fault(kModule, __LINE__, "tm_trm_attach() - FAILURE: terminalsP");
  std::unique_ptr<Terminal> t(new (std::nothrow) Terminal);
  if (!t) os_fault(kModule, __LINE__, "tm_trm_attach() - FAILURE: termP");
  if (!t) return;
  if (!on_terminal()) {
    com->com_scr_rows = com->com_scr_max_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_scr_max_cols = com->com_act_cols = 80;
    put_le32(com->r48788, 24), put_le32(com->r48788 + 4, 80);
    t->nrows = 24, t->ncols = 80;
    put_le32(trm, 0);  // the record is not kept
    return;
  }
  // The record's sizes are bytes: a larger terminal is used at 255.
  t->nrows = uint8_t(std::min(std::max(LINES, 1), 255));
  t->ncols = uint8_t(std::min(std::max(COLS, 1), 255));
  t->rows.reset(new (std::nothrow) std::unique_ptr<TmCell[]>[t->nrows]);
  t->cut.reset(new (std::nothrow) uint8_t[t->ncols]());
  if (!t->rows || !t->cut) {
    os_fault(kModule, __LINE__, "tm_trm_attach() - FAILURE2: termP");
    return;
  }
  com->com_scr_rows = com->com_act_rows = t->nrows;
  com->com_scr_cols = com->com_act_cols = t->ncols;
  com->com_scr_max_rows = com->com_scr_max_cols = 255;
  put_le32(com->r48788, 21), put_le32(com->r48788 + 4, 80);  // the standard size, only stored
  g.term_handle = terminals().put(t.get());
  put_le32(trm, g.term_handle);
  g.term = std::move(t);
}

uint32_t tm_keymap(const std::string& name10, const std::vector<uint8_t>& rows) {
  if (!on_terminal()) return 0;
  std::vector<KeymapRow> list;
  keymap_rows_get(rows.data(), rows.size(), &list);  // a block without its end row: the rows there are
  return tm_keymap_build(name10, list);
}

namespace tmunix_state {

uint8_t show(ShowRequest& req, const InputIo& io) {
  const int32_t timeout_key = req.key;
  req.result_type = 8;
  req.key = 0xFFFF;
  if (req.mode == kModeCompare) {
    if (!on_terminal() || !g.term) return 1;  // nothing is ever saved here
    show_screen(*g.term, req, false);
    return compare_screen(*g.term);
  }
  if (!on_terminal() || !g.term) {
    req.key = kKeyDetached;
    req.result_type = 1;
    return 1;
  }
  Terminal& t = *g.term;
  if (req.mode & 0x04) beep();
  if (req.mode & 0x01) {
    curs_set(1);
    curs_set(0);
  }
  if (req.mode & 0x02) show_screen(t, req, true);
  if (req.mode & 0x08) {
    req.key = timeout_key;
    do_input(t, req, false, io);
    curs_set(0);
    if (req.result_type != 1) req.key = 0xFFFF;
    if (g.input_ended) scope_jump(INVOC_END_SESSION);
  }
  if (req.mode & 0x40) save_screen(t);
  return 1;
}

}  // namespace

uint8_t tm_show(ShowRequest& req) { return show(req, input_io()); }

uint8_t tm_show_with_edits(ShowRequest& req, TmGetEd get_ed, TmSetChanged set_changed) {
  InputIo io = input_io();
  io.get_ed = get_ed;
  io.set_changed = set_changed;
  return show(req, io);
}

int tm_upd_scr(uint8_t*, const LineUpdate& u) {
  if (!on_terminal() || !g.term) return 1;
  Terminal& t = *g.term;
  const int32_t r = u.row - 1, c0 = u.col - 1;
  if (r < 0 || r >= t.nrows || c0 < 0 || c0 >= t.ncols) return 0;
  TmCell* cells = row_of(t, r, true);
  if (cells == nullptr) return 0;
  uint32_t ri = 0;
  AttrRun run{};
  if (u.run_count > 0) run = run_get(u.runs);
  for (int32_t i = 0; i < u.len && c0 + i < t.ncols; ++i) {
    const int32_t col = u.col + i;
    while (ri < u.run_count && int32_t(run.col) + run.len - 1 < col)
      if (++ri < u.run_count) run = run_get(u.runs + size_t(ri) * kRunSize);
    TmCell& cell = cells[c0 + i];
    cell.ch = uint8_t(u.text[i]);
    cell.attr = 0;
    if (ri < u.run_count && run.col <= col) {
      cell.attr = uint16_t((run.mask & 0x3FFF) | (run.colour != 0 ? kAttrReverse : 0));
      if (cell.ch == ' ' && (run.mask & kAttrFill) == kAttrFill) cell.ch = 1;
    }
  }
  return 1;
}

void tm_scroll(uint8_t*, Pos tl, Pos size, int direction, int count) {
  if (!on_terminal() || !g.term) return;
  if (direction < 0 || direction > 3) {
    os_fault(kModule, __LINE__, "tm_scroll() - FAILURE: hit default.  Shouldn't get here.");
    return;
  }
  Terminal& t = *g.term;
  // The rectangle, 0-based and cut to the screen.
  const int64_t top = std::max<int64_t>(tl.row - 1, 0), left = std::max<int64_t>(tl.col - 1, 0);
  const int64_t bottom = std::min<int64_t>(int64_t(tl.row) - 1 + size.row - 1, t.nrows - 1);
  const int64_t right = std::min<int64_t>(int64_t(tl.col) - 1 + size.col - 1, t.ncols - 1);
  if (top > bottom || left > right || count <= 0) return;
  auto moved = [](TmCell c) {
    c.border &= uint8_t(~0x1F);
    return c;
  };
  if (direction <= 1) {
    const bool up = direction == 0;
    for (int64_t k = 0; k <= bottom - top; ++k) {
      const int64_t tr = up ? top + k : bottom - k;
      const int64_t sr = up ? tr + count : tr - count;
      const bool has_source = up ? sr <= bottom : sr >= top;
      const TmCell* src = has_source ? t.rows[size_t(sr)].get() : nullptr;
      TmCell* dst = row_of(t, int(tr), src != nullptr);
      if (dst == nullptr) {
        if (src != nullptr)
          os_fault(kModule, __LINE__,
                   up ? "tm_scroll() - FAILURE: !copy_row(termP,k,start,i,j)"
                      : "tm_scroll() - FAILURE2: !copy_row(termP,k,start,i,j)");
        continue;
      }
      for (int64_t col = left; col <= right; ++col) dst[col] = src != nullptr ? moved(src[col]) : TmCell{};
    }
    return;
  }
  const bool leftward = direction == 2;
  for (int64_t r = top; r <= bottom; ++r) {
    TmCell* cells = t.rows[size_t(r)].get();
    if (cells == nullptr) continue;
    for (int64_t k = 0; k <= right - left; ++k) {
      const int64_t tc = leftward ? left + k : right - k;
      const int64_t sc = leftward ? tc + count : tc - count;
      const bool has_source = leftward ? sc <= right : sc >= left;
      cells[tc] = has_source ? moved(cells[sc]) : TmCell{};
    }
  }
}

void tm_suspend() {
  if (!on_terminal() || g.suspended) return;
  wmove(stdscr, LINES - 1, 0);
  curs_set(1);
  wrefresh(stdscr);
  tcsetattr(1, TCSANOW, &g.old_tty);
  g.suspended = true;
  set_default(SIGTSTP);  // the command that owns the terminal may be stopped as a job
}

void tm_resume() {
  if (!on_terminal() || !g.suspended) return;
  g.suspended = false;
  install(SIGTSTP, SA_RESTART);
  tcsetattr(1, TCSANOW, &g.new_tty);
  clearok(curscr, TRUE);
  curs_set(0);
  wrefresh(stdscr);
}

void tm_finish(uint8_t*) {
  save_macros();
  if (!on_terminal()) return;
  set_default(SIGINT);
  leave_screen();
  tcgetattr(1, &g.old_tty);
  g_sig_armed = 0;
  g.finish_complete = true;
  g.started = false;
}

void tm_signal_restore() {
  if (!g_sig_armed) return;
  tcsetattr(1, TCSANOW, &g_sig_old);
  size_t done = 0;
  while (done < g_reset_len) {
    const ssize_t n = write(1, g_reset + done, g_reset_len - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

TmSignals tm_take_signals() { return take(true); }

namespace tmunix_state {
// The signals a lock wait takes, restarting the wait (flags SA_RESTART) or
// interrupting it (0).
void wait_signals(int flags) {
  install(SIGINT, flags);
  install(SIGTERM, flags);
  install(SIGTSTP, flags);
}
}  // namespace

void tm_lock_wait_begin() {
  if (!on_terminal() || g.suspended) return;
  g.lock_wait = true;
  wait_signals(0);
}
int tm_read_byte_or_end() {
  for (;;) {
    if (tm_signals_pending && take(false).end_session) return -1;
    const int b = wait_byte();
    if (b != kWoken) return b;
  }
}

int tm_lock_wait_take() {
  if (!g.lock_wait || !tm_signals_pending) return 0;
  const TmSignals s = take(false);
  install(SIGTSTP, 0);  // a stop and continuation put the restart back
  return s.end_session ? 1 : 0;
}
void tm_lock_wait_end() {
  if (!g.lock_wait) return;
  g.lock_wait = false;
  wait_signals(SA_RESTART);
}

int tm_write_to_clipboard(const char* text, size_t len) {
  g.clipboard.assign(text, len);
  return 1;
}

int tm_read_from_clipboard(char* buf, size_t size, size_t* len) {
  *len = g.clipboard.size();
  if (g.clipboard.empty()) return 0;
  const size_t n = std::min(size, g.clipboard.size());
  if (n > 0) std::memcpy(buf, g.clipboard.data(), n);
  return g.clipboard.size() <= size ? 1 : 0;
}

namespace tmunix_state {

// Asks with `prompt` for one line of standard input, given without its
// end; false at end of input. Without echo, the echo is off before the
// prompt shows.
bool ask_line(const char* prompt, std::string* line, bool echo) {
  termios saved{};
  const bool quiet = !echo && tcgetattr(0, &saved) == 0;
  if (quiet) {
    termios t = saved;
    t.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(0, TCSANOW, &t);
  }
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  line->clear();
  // Byte by byte from the descriptor: nothing read past the line's end
  // waits in a buffer for the next answer.
  bool got = false;
  for (char ch;;) {
    const ssize_t n = read(0, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got = true;
    if (ch == '\n') break;
    line->push_back(ch);
  }
  if (quiet) {
    tcsetattr(0, TCSANOW, &saved);
    std::fputs("\n", stdout);
  }
  return got;
}

// The first word of a line, at most `width` characters; false when there is none.
bool first_word(const std::string& line, size_t width, char* out) {
  const size_t b = line.find_first_not_of(" \t\r\v\f");
  if (b == std::string::npos) return false;
  const size_t e = line.find_first_of(" \t\r\v\f", b);
  const size_t n = std::min(width, (e == std::string::npos ? line.size() : e) - b);
  std::memcpy(out, line.data() + b, n);
  out[n] = '\0';
  return true;
}

}  // namespace

int tm_login(TmLoginArgs sink) {
  struct Answer {
    const char* var;
    const char* prompt;
    size_t width;
    bool echo;
    const char* missing;  // null: an empty answer is accepted
    const char* also;     // a second variable that answers when the first is not set, or null
  };
  static const Answer kAnswers[] = {
      {"KIVO_USER", "Enter username: ", 100, true, "*** Error - Username not entered, exiting", nullptr},
      {"KIVO_PSWD", "Enter password: ", 100, false, "*** Error - Password not entered, exiting", nullptr},
      {"KIVO_HOST", "Enter hostname: ", 100, true, "*** Error - Hostname not entered, exiting", nullptr},
      {"KIVO_PORT", "Enter port no.: ", 5, true, "*** Error - Port Number not entered, exiting", nullptr},
      // The session token of KIVO_RECONN_ID is what the login sends whatever
      // is answered here, so with it set the question is not asked.
      {"KIVO_RECONID", "Enter Reconnect ID: ", 100, true, nullptr, "KIVO_RECONN_ID"},
      {"KIVO_REMAP", "Remap keyboard (y/n)? ", 1, true,
       "*** Error - Remap Keyboard response not entered, exiting", nullptr},
  };
  static char answers[6][101];
  int result = 1;
  std::string line;
  for (size_t i = 0; i < 6 && result == 1; ++i) {
    const Answer& a = kAnswers[i];
    char* out = answers[i];
    out[0] = '\0';
    char* v = std::getenv(a.var);
    if (v == nullptr && a.also != nullptr) v = std::getenv(a.also);
    if (v != nullptr) {
      std::snprintf(out, sizeof answers[i], "%s", v);
      if (!a.echo) {
        // The password leaves the environment once it is read.
        explicit_bzero(v, std::strlen(v));
        unsetenv(a.var);
      }
      continue;
    }
    // End of input is an answer not entered.
    const bool got = ask_line(a.prompt, &line, a.echo);
    const bool word = got && (a.echo ? first_word(line, a.width, out)
                                     : (std::snprintf(out, sizeof answers[i], "%s", line.c_str()), !line.empty()));
    explicit_bzero(line.data(), line.size());
    if (!got || (!word && a.missing != nullptr)) {
      if (a.missing != nullptr) std::puts(a.missing);
      std::fflush(stdout);
      result = 0;
    }
  }
  if (result == 1 && sink != nullptr) {
    const char r = answers[5][0];
    sink(answers[0], answers[1], answers[2], answers[3], r == 'y' || r == 'Y' || r == '1', answers[4]);
  }
  explicit_bzero(answers, sizeof answers);
  // A password that was never asked for leaves the environment all the same.
  if (char* v = std::getenv("KIVO_PSWD"); v != nullptr) {
    explicit_bzero(v, std::strlen(v));
    unsetenv("KIVO_PSWD");
  }
  return result;
}

}  // namespace wm
