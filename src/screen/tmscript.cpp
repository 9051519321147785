// Scripts, recordings, macros and snapshots of the local terminal
// (tmscript.h).
#include "screen/internal/tmscript.h"

// Feeds keys to the local terminal from scripts and macros, and writes typed keys and screen
// contents out in the same line format. A script's text is compiled into a list of entries, which
// get_script() turns into one key per call; macros use the same entries and the same playback
// position. record() sends keys to the open recording or, without one, to the macro being defined.
// What is playing, recorded or defined is held in the shared state g. init_script() has to come
// before init_log(), which gives way to a recording already open.
#define NCURSES_NOMACROS 1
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
#include "screen/internal/tmscript_state.h"

using namespace wm::tmscript_state;

namespace wm {

namespace tmscript_state {

constexpr const char* kModule = "TMSCRIPT";
constexpr int32_t kKeyMacro = 20020;
constexpr int32_t kUnknownKey = 278;
// A relative name: macros are loaded from and saved to the directory that is current at the time.
constexpr const char* kMacroFile = ".kivo_mac";
// The longest script and macro file read (a user-interface log of some
// thousands of keys with their snapshots), and the longest PAUSE.
constexpr size_t kScriptMaxBytes = 16u << 20;
constexpr unsigned kPauseMaxSeconds = 3600;

enum : int32_t {
  kWait = 65534, kPause = 65533, kBeep = 65532, kStopOn = 65531, kGoOn = 65530, kSnap = 65529, kMessageLine = 65528,
};
struct Directive {
  const char* word;
  int32_t code;
};
// compile_line() compares only the beginning of a line with these words, in this order. A new word
// that starts with an existing one must stand before it.
constexpr Directive kDirectives[] = {
    {"WAIT", kWait}, {"PAUSE", kPause}, {"BEEP", kBeep}, {"STOP_ON", kStopOn},
    {"GO_ON", kGoOn}, {"SNAP", kSnap},   {"MSG", kMessageLine},
};


// Indexed by the process's type code, so the order matters; snapshot() shows a code past the end
// as INVALID.
constexpr const char* kProcTypeNames[] = {
    "INVALID", "MENU   ", "INPUT  ", "OUTPUT ", "ACTION ", "QUERY  ", "SUBR   ",
    "UPDATE ", "JOB    ", "INQUIRY", "STATUS ", "DISP   ", "FILE   ",
};

// g.step holds the stepping mode: 0 plays on, 1 asks before each named key, 2 is paused, and 3 is
// stepping just resumed, which get_script() turns back into 1 at the next named key.
ScriptState g;

// ---------------------------------------------------------------- helpers

// The running process (the frame level's), or null before one runs.
const AuditProc* running_process() { return auditProcOf(com->com_frm_scope); }

// A key's name as the dictionary's option tokens give it.
// In the character client the server's dictionary answers.
std::string key_name(int32_t code) {
  const char* n = tmnet_cli_connection() != 0 ? tmnet_cli_get_opt(nullptr, 0, code) : ut_get_opt(nullptr, 0, code);
  return n != nullptr ? n : "";
}
int32_t key_code(const std::string& name) {
  // A line holding only "#" has no name to look up and becomes kUnknownKey.
  if (name.empty()) return kUnknownKey;
  if (tmnet_cli_connection() != 0) return tmnet_cli_get_opt(name.data(), name.size(), 0);
  return ut_get_opt(name.data(), name.size(), 0);
}

AlogChannel* open_file_channel(const std::string& path, uint32_t mask) {
  // The real user's rights while a channel opens.
  SsAsRealUser as_user;
  // Missing directories are made private to the user; a failure shows as
  // the channel's own failure to open.
  (void)ss_make_path(path.c_str(), 0700);
  return alog_file(path.c_str(), nullptr, mask);
}

bool hidden_cell(const TmCell& c) { return (c.attr & (kAttrHidden1 | kAttrHidden2)) != 0; }

// A row as snapshots show it: printable characters, others and hidden
// cells as blanks.
std::string row_text(Terminal& t, int r) {
  // Starting from blanks keeps the row ncols wide whatever is left out below, and gives a blank
  // row where the terminal has no cells.
  std::string s(t.ncols, ' ');
  const TmCell* cells = t.rows ? t.rows[size_t(r)].get() : nullptr;
  if (cells == nullptr) return s;
  for (int c = 0; c < t.ncols; ++c) {
    // Unsigned, so that the range tests work for bytes above 127: 0xE9 is kept, while 0x85 falls
    // in the control range 128 to 159 and stays blank.
    const uint8_t ch = cells[c].ch;
    if (!hidden_cell(cells[c]) && ch >= 32 && ch != 127 && !(ch >= 128 && ch < 160)) s[size_t(c)] = char(ch);
  }
  return s;
}

// One byte from descriptor 0 for a directive or stepping; end of input or
// a read failure reads as "e" (the playback ends, the keyboard is there).
int read_answer() {
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = read(0, &b, 1);
    if (n == 1) return b;
    // An interrupted read is repeated, so that a signal is not taken for the end of input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return 'e';
  }
}

// The user's home directory: HOME, else the password database's.
std::string home_dir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

void beep_now() {
  if (tm_terminal() != nullptr) beep();
}

// ---------------------------------------------------------------- compile

// A script line that plays nothing is noted in the activity log; the
// session goes on.
void note(const char* text) { alog_log(alog_channel(com->com_usage_log), 6, "%s: %s\n", kModule, text); }

void add_literal(Script& s, const std::string& text) {
  Entry e;
  e.kind = kLiteral;
  // Entries keep offsets instead of pointers because s.lits may move as it grows. After "ab" and
  // "cde" the entries are (0, 2) and (2, 3).
  e.off = s.lits.size();
  e.len = text.size();
  s.lits += text;
  s.ents.push_back(e);
}

// The value of a "#$" line's variable; nothing for an unset or secret one.
std::string variable_text(const std::string& name) {
  // Tested before the value is fetched, since the value would be played as typed keys. The second
  // test takes the name in the form "NAME=".
  if (secret_setting(name) || alog_secret_variable((name + "=").c_str())) {
    note(("a script line asks for the secret setting " + name + ", refused").c_str());
    return "";
  }
  const char* v = std::getenv(name.c_str());
  return v != nullptr ? v : "";
}

void compile_line(Script& s, std::string line) {
  // The line end is not part of the text, so a literal line plays no Enter; that needs a key line
  // of its own.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.empty() || line[0] == '!') return;
  if (line[0] != '#') {
    add_literal(s, line);
    return;
  }
  if (line.size() > 1 && line[1] == '!') return;
  // An unset, empty or refused variable adds no entry.
  if (line.size() > 1 && line[1] == '$') {
    const std::string v = variable_text(line.substr(2));
    if (!v.empty()) add_literal(s, v);
    return;
  }
  if (line.size() > 1 && line[1] == '#') {
    const std::string rest = line.substr(2);
    for (const Directive& d : kDirectives) {
      const size_t n = std::strlen(d.word);
      if (rest.compare(0, n, d.word) != 0) continue;
      Entry e;
      e.kind = kDirective;
      e.value = d.code;
      s.ents.push_back(e);
      // The argument is added even when empty, so that get_script() finds a literal right after
      // each directive. For "##MSG Hello" n is 3, and the text from position 4, "Hello", becomes
      // the argument; the one character after the word is dropped unseen.
      add_literal(s, rest.size() > n + 1 ? rest.substr(n + 1) : std::string());
      return;
    }
    note(("a script line names no directive, skipped: " + line).c_str());
    return;
  }
  Entry e;
  e.kind = kKey;
  e.value = key_code(line.substr(1));
  s.ents.push_back(e);
}

// The lines of a text, each with its line end (the last one may have none).
template <typename Fn>
void each_line(const std::string& text, Fn fn) {
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    // The end lies past the newline, so each round moves forward: "a\nb" gives "a\n" and then "b".
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    fn(text.substr(at, end - at));
    at = end;
  }
}

void compile(const std::string& text, Script& s) {
  each_line(text, [&](std::string line) { compile_line(s, std::move(line)); });
  // The closing default entry is what ends the playback in get_script().
  s.ents.push_back(Entry{});
}

// ---------------------------------------------------------------- bottom line

void redraw_bottom(Terminal& t) {
  int y = 0, x = 0;
  getyx(stdscr, y, x);
  // The messages on this row are drawn only on the curses screen, so drawing the terminal's cells
  // again removes them. The cursor is put back afterwards because drawing moves it.
  for (int c = 0; c < t.ncols; ++c) tm_draw_cell(t, t.nrows - 1, c);
  wmove(stdscr, y, x);
}

// ---------------------------------------------------------------- playback

void end_play() {
  g.playing = false;
  g.idx = g.lit_idx = 0;
  // Without a current script macro_key() has nothing to resume, so an ended playback stays ended,
  // unlike a paused one.
  g.cur = nullptr;
  g.play_no = -1;
  set_macro_line(nullptr, -1, true);
}

void pause_play() {
  // Mode 3 is not saved: it only follows a pause that began in mode 1, and step_before_pause still
  // holds that 1. The script and position are left alone for macro_key() to resume.
  g.step_before_pause = g.step == 3 ? g.step_before_pause : g.step;
  g.step = 2;
  g.playing = false;
}

// Acts on a byte read by a directive or stepping: false when playback
// stopped (ended or paused).
bool act_on(int b) {
  switch (b) {
    case 'e':
    case 'E': end_play(); return false;
    case 'p':
    case 'P': pause_play(); return false;
    case 'c':
    // Ends the stepping but not the playback; later WAIT, BEEP and matching STOP_ON lines still
    // ask.
    case 'C': g.step = 0; return true;
    default: return true;
  }
}

// Shows a text, waits for a byte, restores the row: the byte.
int ask_on_bottom(const std::string& text) {
  // An empty text leaves the row as it is, but the byte is still waited for.
  if (!text.empty()) set_macro_line(text.c_str(), -1, true);
  const int b = read_answer();
  set_macro_line(nullptr, -1, true);
  return b;
}

// A directive with its argument (the next entry): false when playback
// stopped.
bool directive(int32_t code, const std::string& arg) {
  switch (code) {
    // BEEP sounds and then waits for a byte just as WAIT does.
    case kBeep: beep_now(); [[fallthrough]];
    case kWait: return act_on(ask_on_bottom(arg));
    case kPause: {
      // An argument that is no number gives 0 and no pause; "5000" is cut to 3600 seconds.
      const unsigned secs = unsigned(std::min<unsigned long>(std::strtoul(arg.c_str(), nullptr, 10), kPauseMaxSeconds));
      if (g.sleep_fn != nullptr) g.sleep_fn(secs);
      else sleep(secs);
      return true;
    }
    case kStopOn: {
      // "STOP_ON Error,Look here" searches the screen for "Error" and, if it is there, asks with
      // "Look here". Without a comma the whole argument is the pattern and the message is empty.
      // When nothing matches, playback goes on.
      if (arg.empty() || arg[0] == '"') return true;
      const size_t comma = arg.find(',');
      const std::string pattern = arg.substr(0, comma);
      const std::string msg = comma == std::string::npos ? std::string() : arg.substr(comma + 1);
      Terminal* t = tm_terminal();
      if (t == nullptr || find_pattern(*t, pattern.c_str()) == 0) return true;
      return act_on(ask_on_bottom(msg));
    }
    case kSnap: {
      Terminal* t = tm_terminal();
      if (t == nullptr || arg.empty()) return true;
      AlogChannel* ch = open_file_channel(arg, 8);
      // The rows are written bare, without the "!" that snapshot() puts in front to keep a
      // recording playable.
      for (int r = 0; r < t->nrows; ++r) alog_log(ch, 8, "%s\n", row_text(*t, r).c_str());
      alog_close(ch);
      return true;
    }
    // Does not wait; the text stays until the row is drawn again.
    case kMessageLine: set_macro_line(arg.c_str(), -1, true); return true;
    default: return true;
  }
}

std::string literal(const Script& s, const Entry& e) { return s.lits.substr(e.off, e.len); }

// ---------------------------------------------------------------- recording

void note_hidden() {
  if (g.hidden == 0) return;
  // Hidden characters reach the recording only as a number. The "!" makes it a comment for
  // playback, and after_key makes the next character start a new line instead of continuing the
  // comment.
  alog_log(g.out, 4, "%s! hidden input, %d characters", g.written ? "\n" : "", g.hidden);
  g.hidden = 0;
  g.written = true;
  g.after_key = true;
}

void process_comment() {
  const AuditProc* p = running_process();
  if (g.out_is_ui_log || p == nullptr) return;
  // Built with an explicit length, so the name need not end in a zero byte. Comparing it with the
  // last one writes a comment only when the process changes.
  const std::string name(p->name, sizeof p->name);
  if (name == g.last_proc) return;
  g.last_proc = name;
  alog_log(g.out, 2, "\n! Currently executing: %.30s", name.c_str());
  g.written = true;
  g.after_key = true;
}

// ---------------------------------------------------------------- macros

void write_macro_keys(std::FILE* f, const Script& m) {
  // Characters in a row share one line and each named key gets its own: a, b, a key named X and c
  // are written as "ab", "#X" and "c". The end entry is neither kind and leaves no trace.
  bool open_line = false;
  for (const Entry& e : m.ents) {
    if (e.kind == kChar) {
      std::fputc(e.value, f);
      open_line = true;
    } else if (e.kind == kKey) {
      if (open_line) std::fputc('\n', f);
      std::fprintf(f, "#%s\n", key_name(e.value).c_str());
      open_line = false;
    }
  }
  if (open_line) std::fputc('\n', f);
}

// The macro file is read only when it is the user's own regular file that
// neither the group nor others may write, never through a link, and
// whole: one longer than a script may be is told and not read.
bool read_macro_file(std::string* text) {
  // O_NOFOLLOW refuses a link as the last part of the name, and O_NONBLOCK keeps the open from
  // hanging on a pipe. The owner and mode are then read from the open descriptor, so they belong
  // to the very file that is read.
  const int fd = open(kMacroFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return false;
  }
  const int got = ss_read_bounded_fd(fd, kScriptMaxBytes, text);
  if (got == kSsReadWhole) return true;
  // A plain read failure stays as quiet as a missing file; other refusals are told to the user.
  if (got != kSsReadFailed)
    std::fprintf(stderr, "kivo: the macro file %s %s: no macro is read from it\n", kMacroFile,
                 ss_read_refusal(got, kScriptMaxBytes).c_str());
  return false;
}

void load_macros() {
  std::string text;
  if (!read_macro_file(&text)) return;
  int no = -1;        // the macro being read
  bool skip = false;  // a number outside the table: its keys are skipped
  // Called at an end line, at the next macro's start and after the last line, so a macro without
  // its end line is closed too. An empty macro gets no end entry, because an empty list is what
  // marks a slot as unused.
  auto finish = [&] {
    if (no >= 0) {
      Script& m = g.macros[no];
      if (!m.ents.empty()) m.ents.push_back(Entry{});
    }
    no = -1;
    skip = false;
  };
  each_line(text, [&](std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.rfind("##END MACRO", 0) == 0) {
      finish();
    } else if (line.rfind("##MACRO", 0) == 0) {
      finish();
      // For "##MACRO 12" the number starts at position 8, after the word and one blank.
      const std::string num = line.size() > 8 ? line.substr(8) : std::string();
      char* end = nullptr;
      const long v = std::strtol(num.c_str(), &end, 10);
      if (num.empty() || v < 0 || v >= kMacroSlots) {
        skip = true;
      } else {
        no = int(v);
        // A later definition of the same number replaces the earlier one.
        g.macros[no].ents.clear();
      }
    } else if (line.empty() || line[0] == '!' || (no < 0 && !skip) || skip) {
      return;
    } else if (line[0] == '#') {
      g.macros[no].ents.push_back(Entry{kKey, key_code(line.substr(1))});
    } else {
      // Unsigned, so that bytes above 127 do not become negative key values.
      for (unsigned char c : line) g.macros[no].ents.push_back(Entry{kChar, c});
    }
  });
  finish();
}

}  // namespace

// ---------------------------------------------------------------- set-up

bool init_script() {
  // The set-up runs once; later calls do nothing and return true.
  if (g.set_up) return true;
  g.set_up = true;
  if (const char* d = std::getenv("KIVO_TST_DIR")) g.tst_dir = d, g.has_tst_dir = true;
  const char* out = std::getenv("KIVO_SCRIPT_OUT");
  const char* in = std::getenv("KIVO_SCRIPT_IN");
  std::string play;
  if (out == nullptr && in == nullptr) {
    // Nothing is recorded unless a setting asks; "+z" plays the recording
    // a user made with KIVO_SCRIPT_OUT=$(HOME)/.kivo_last.
    const char* arg = com_arg(1);
    // Looked at only when neither script setting is present, so the settings win over "+z".
    if (arg != nullptr && std::strncmp(arg, "+z", 2) == 0) play = home_dir() + "/.kivo_last";
  } else {
    if (out != nullptr) {
      SsAsRealUser as_user;
      g.out = alog_init_as_user("KIVO_SCRIPT_OUT", nullptr, 6);
    }
    if (in != nullptr)
      if (const char* p = os_expand_env("KIVO_SCRIPT_IN")) play = p;
  }
  // The variable's presence is enough, whatever its value.
  if (std::getenv("KIVO_SCRIPT_STEP") != nullptr) g.step = 1;
  if (!play.empty()) {
    std::string text;
    int got = kSsReadFailed;
    {
      SsAsRealUser as_user;
      got = ss_read_bounded(play.c_str(), kScriptMaxBytes, &text);
    }
    // A script that cannot be read at all leaves the session on the keyboard, whereas one refused
    // for another reason makes the function return false.
    if (got == kSsReadWhole) {
      compile(text, g.script);
      g.cur = &g.script;
      g.playing = true;
    } else if (got != kSsReadFailed) {
      // A script asked for that cannot be played whole: the session does
      // not start on the keyboard in its place.
      std::fprintf(stderr, "kivo: the keystroke script %s %s: it is not played\n", play.c_str(),
                   ss_read_refusal(got, kScriptMaxBytes).c_str());
      return false;
    }
  }
  load_macros();
  return true;
}

void init_log() {
  if (g.log_set_up) return;
  g.log_set_up = true;
  // A recording opened through KIVO_SCRIPT_OUT keeps the channel, and no log is started beside it.
  if (g.out != nullptr || std::getenv("KIVO_UI_LOG") == nullptr) return;
  g.out = alog_init_as_user("KIVO_UI_LOG", nullptr, 15);
  if (g.out == nullptr) return;
  // Keys and snapshots share this channel, in the order they happen.
  g.snap = g.out;
  g.out_is_ui_log = true;
  const passwd* pw = getpwuid(getuid());
  const time_t now = time(nullptr);
  // ctime_r() ends its text with a newline, so the format below has none; the initial "\n" ends
  // the line should the call fail.
  char when[64] = "\n";
  ctime_r(&now, when);
  alog_log(g.out, 1, "!This is a log of all of the keystrokes and screenshots\n");
  alog_log(g.out, 1, "!processed by Kivo - process id   = %d\n", int(getpid()));
  alog_log(g.out, 1, "!                    current time = %s", when);
  alog_log(g.out, 1, "!                    user         = %s\n", pw != nullptr && pw->pw_name ? pw->pw_name : "???");
  // Each line starts with "!", which compile_line() skips, so the log can be played with its
  // heading in place.
  static const char* const kLines[] = {
      "!",
      "!This log was produced because you have the KIVO_UI_LOG environment variable defined",
      "!",
      "!This log can be played-back by setting KIVO_SCRIPT_IN=<this filename>",
      "!",
      "!Prior to playback, you can also set KIVO_SCRIPT_STEP to enable script debugging",
      "!",
      "!During script debugging, the bottom line of the screen",
      "!will display the next option to be fed from the script",
      "!",
      "!You can use the following keys to control the script during debugging",
      "!  E - Exit the script, use the keyboard as normal to control Kivo",
      "!  C - Complete the script (stop stepping)",
      "!  P - Pause the script, use the keyboard as normal, Ctrl-R will resume script",
      "!",
      "!<log begins>",
  };
  for (const char* l : kLines) alog_log(g.out, 1, "%s\n", l);
}

// ---------------------------------------------------------------- playback

int get_script(int32_t* key, bool* logical) {
  *logical = false;
  // Goes round until an entry yields a key. A result of 0 means that playback has ended or paused
  // and no key was set.
  while (g.playing && g.cur != nullptr) {
    const Script& s = *g.cur;
    // A position past the end reads as an end entry.
    const Entry e = g.idx < s.ents.size() ? s.ents[g.idx] : Entry{};
    switch (e.kind) {
      case kKey: {
        if (g.step == 3) g.step = 1;
        if (g.step == 1) {
          const std::string name = key_name(e.value);
          // Returns before the position moves, so a key at which the user pauses is offered again
          // after resuming.
          if (!act_on(ask_on_bottom(name.empty() ? std::to_string(e.value) : name))) return 0;
        }
        ++g.idx;
        *key = e.value;
        *logical = true;
        return 1;
      }
      case kLiteral:
        if (g.lit_idx < e.len) {
          *key = static_cast<unsigned char>(s.lits[e.off + g.lit_idx++]);
          // The position moves on together with the last character. For "ab" the first call leaves
          // lit_idx at 1, and the second returns b and steps to the next entry with lit_idx back
          // at 0.
          if (g.lit_idx == e.len) ++g.idx, g.lit_idx = 0;
          return 1;
        }
        // Reached by an empty literal, such as the missing argument of GO_ON, which plays nothing.
        ++g.idx, g.lit_idx = 0;
        break;
      case kChar:
        ++g.idx;
        *key = e.value;
        return 1;
      case kDirective: {
        const Entry arg = g.idx + 1 < s.ents.size() ? s.ents[g.idx + 1] : Entry{};
        const std::string text = arg.kind == kLiteral ? literal(s, arg) : std::string();
        if (e.value == kGoOn) {
          ++g.idx;  // the argument plays as the next literal
          break;
        }
        // Moved before the directive runs: a pause then resumes after it, and the position that
        // end_play() sets to 0 is not changed again.
        g.idx += arg.kind == kLiteral ? 2 : 1;
        if (!directive(e.value, text)) return 0;
        break;
      }
      default:
        end_play();
        return 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- recording

void record(int32_t key, bool logical, bool hidden) {
  if (g.out == nullptr) {
    // Hidden characters are kept out of macros, and so is the macro key itself, which ends the
    // definition.
    if (g.def_no >= 0 && key != kKeyMacro && !hidden) add_macro(logical ? 1 : 4, key);
    return;
  }
  // Only characters are held back; a named key pressed in a hidden field is recorded as usual.
  if (!logical && hidden) {
    ++g.hidden;
    return;
  }
  // The pending count and any change of process go out first, so that they stand before the key
  // they precede.
  note_hidden();
  process_comment();
  if (logical) {
    // A key line begins with its newline instead of ending with one, since a run of characters
    // before it is still open.
    alog_log(g.out, 4, "\n#%s", key_name(key).c_str());
    g.after_key = true;
  } else {
    alog_log(g.out, 4, "%s%c", g.after_key ? "\n" : "", char(key));
    g.after_key = false;
  }
  g.written = true;
}

void snapshot(Terminal& t, int32_t key, int row, int col) {
  if (!g.has_tst_dir && g.snap == nullptr) return;
  if (g.snap == nullptr) {
    // With a recording open the snapshots go to "expect", otherwise to "actual", so a recorded run
    // and its playback can be compared.
    g.snap = open_file_channel(g.tst_dir + (g.out != nullptr ? "/expect/snapshot" : "/actual/snapshot"), 8);
    if (g.snap == nullptr) {
      g.has_tst_dir = false;  // absent: tried once
      return;
    }
  }
  const std::string sep(80, '#');
  const AuditProc* p = running_process();
  const std::string app = p != nullptr ? std::string(p->ap, 3) : std::string(3, ' ');
  const std::string name = p != nullptr ? std::string(p->name, 30) : std::string(30, ' ');
  const int type_code = p != nullptr ? p->type : 0;
  const char* type = type_code < int(std::size(kProcTypeNames)) ? kProcTypeNames[type_code] : "INVALID";
  // In a shared channel a run of characters may still be open, and without this newline the first
  // "!" would be played as text. Setting after_key at the end protects the next character in the
  // same way.
  if (g.snap == g.out) alog_log(g.snap, 8, "\n");
  alog_log(g.snap, 8, "!%s\n", sep.c_str());
  alog_log(g.snap, 8, "!Currently executing: %3.3s (%s) - %30.30s\n", app.c_str(), type, name.c_str());
  alog_log(g.snap, 8, "!Keystroke: %s\n", key_name(key).c_str());
  alog_log(g.snap, 8, "!Cursor is at row %02d, column %02d\n", row, col);
  alog_log(g.snap, 8, "!%s\n", sep.c_str());
  for (int r = 0; r < t.nrows; ++r) alog_log(g.snap, 8, "!%s\n", row_text(t, r).c_str());
  if (g.snap == g.out) g.after_key = true;
}

// ---------------------------------------------------------------- macros

void add_macro(int kind, int32_t value) {
  if (g.def_no < 0) return;
  Script& m = g.macros[g.def_no];
  switch (kind) {
    // Starting a definition empties the slot, so the old macro is gone even if no key follows.
    case 5: m.ents.clear(); break;
    case 1: m.ents.push_back(Entry{kKey, value}); break;
    case 4: m.ents.push_back(Entry{kChar, value}); break;
    case 0:
      // A macro left empty gets no end entry, so macro_play() and save_macros() go on treating it
      // as undefined.
      if (!m.ents.empty()) m.ents.push_back(Entry{});
      g.def_no = -1;
      break;
    default: break;
  }
}

void macro_key(Terminal& t, int32_t (*next_key)(void* ctx, bool* logical), void* ctx) {
  // The key has three uses, tested in this order: it resumes a paused playback, else it ends a
  // definition, else it begins one.
  if (g.step == 2) {
    g.step = g.step_before_pause == 1 ? 3 : 0;
    g.playing = g.cur != nullptr;
    return;
  }
  if (g.def_no >= 0) {
    add_macro(0, 0);
    set_macro_line(nullptr, -1, true);
    return;
  }
  const int row = t.nrows >= 2 ? t.nrows - 2 : 0;
  int y = 0, x = 0;
  getyx(stdscr, y, x);
  wattron(stdscr, A_BOLD);
  // The prompt is 41 characters long, so on 80 columns it starts at column 19. It stands one row
  // above the bottom line used by set_macro_line().
  mvwaddstr(stdscr, row, std::max(0, (t.ncols - 41) / 2), "Press the macro option you want to define");
  wattroff(stdscr, A_BOLD);
  wmove(stdscr, y, x);
  beep();
  wrefresh(stdscr);
  bool logical = false;
  const int32_t code = next_key(ctx, &logical);
  // Draws the terminal's own cells over the prompt before the answer is judged, so a refused key
  // leaves no prompt behind.
  for (int c = 0; c < t.ncols; ++c) tm_draw_cell(t, row, c);
  wmove(stdscr, y, x);
  wrefresh(stdscr);
  if (!logical || code < 0 || code >= kMacroSlots) {
    beep();
    return;
  }
  // Has to be set first: add_macro() does nothing while def_no is negative.
  g.def_no = code;
  add_macro(5, 0);
  set_macro_line(" Defining macro %d ", code, true);
}

bool macro_play(int32_t key) {
  // A macro cannot start inside another or during a definition, as there is only one playback
  // position.
  if (key < 1 || key >= kMacroSlots || g.play_no >= 0 || g.def_no >= 0) return false;
  const Script& m = g.macros[key];
  if (m.ents.empty()) return false;
  g.cur = &m;
  g.idx = g.lit_idx = 0;
  g.playing = true;
  g.play_no = key;
  return true;
}

int macro_playing() { return g.play_no; }

void set_macro_line(const char* text, int number, bool refresh) {
  Terminal* t = tm_terminal();
  if (t == nullptr || t->nrows == 0) return;
  if (text == nullptr) {
    redraw_bottom(*t);
  } else {
    char buf[512];
    // With a number, the text is a format that must take one int. Otherwise it is printed as it
    // stands, so a "%" in a script's message or key name does no harm.
    if (number >= 0) std::snprintf(buf, sizeof buf, text, number);
    else std::snprintf(buf, sizeof buf, "%s", text);
    const int len = int(std::strlen(buf));
    int y = 0, x = 0;
    getyx(stdscr, y, x);
    // Centred and cut to the width: 20 characters on 80 columns start at column 30, and a text
    // wider than the row starts at column 0.
    mvwaddnstr(stdscr, t->nrows - 1, std::max(0, (t->ncols - len) / 2), buf, t->ncols);
    wmove(stdscr, y, x);
  }
  if (refresh) wrefresh(stdscr);
}

void save_macros() {
  if (g.out != nullptr) note_hidden();
  // Closes a definition still open, so that its keys are saved too.
  if (g.def_no >= 0) add_macro(0, 0);
  bool any = false;
  for (const Script& m : g.macros) any = any || !m.ents.empty();
  if (!any) return;
  // Written whole to a new file that then takes the old one's place: a
  // failed write loses no macro.
  const std::string fresh = std::string(kMacroFile) + ".new";
  // A file left by an earlier attempt would make the O_EXCL open fail.
  unlink(fresh.c_str());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    // Until fdopen() succeeds the descriptor has to be closed by hand; afterwards fclose() closes
    // it.
    close(fd);
    unlink(fresh.c_str());
    return;
  }
  for (int no = 0; no < kMacroSlots; ++no) {
    if (g.macros[no].ents.empty()) continue;
    // load_macros() skips the first line as a comment and expects exactly one blank before the
    // number in the second.
    std::fprintf(f, "!  Define Macro Number %d\n##MACRO %d\n", no, no);
    write_macro_keys(f, g.macros[no]);
    std::fprintf(f, "##END MACRO\n");
  }
  // The data is forced to disk before the rename, so that the old file is not replaced by one
  // whose contents are still unwritten.
  const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // fclose() runs in either case, while rename() is reached only if each step before it succeeded.
  // On a failure the new file is removed and the old one stays.
  if (std::fclose(f) != 0 || !ok || rename(fresh.c_str(), kMacroFile) != 0) unlink(fresh.c_str());
}

int find_pattern(Terminal& t, const char* pattern) {
  if (!t.rows) return 0;
  for (int r = 0; r < t.nrows; ++r) {
    const TmCell* cells = t.rows[size_t(r)].get();
    if (cells == nullptr) continue;
    std::string s;
    // The row's text ends at the first zero cell, and hidden cells count as blanks, so hidden
    // input cannot match. Rows are searched one by one; a pattern that runs over a row's end is
    // not found.
    for (int c = 0; c < t.ncols && cells[c].ch != 0; ++c) s += hidden_cell(cells[c]) ? ' ' : char(cells[c].ch);
    if (s.find(pattern) != std::string::npos) return 1;
  }
  return 0;
}

}  // namespace wm
