// Stand-in for the terminal manager and the client protocol, the front end
// of the calls of screen.h: calls are recorded in one call log
// (wmfe_log.h); the reply script is read here (the replies
// tests queue: wmfe_replies.cpp); the client's feature bits come from
// tests; connections are refused.

#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/fmstatus.h"
#include "session/la.h"
#include "session/osstart.h"
#include "session/ssproc.h"
#include "foundation/ssunix.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "screen/tmnet_srv.h"
#include "screen/wm1.h"
#include "screen/wm1_front.h"
#include "screen/wmfe_replies.h"
#include "screen/wmfe_log.h"
#include "screen/wmmsglist.h"
#include "screen/wmstatline.h"

std::vector<std::string>& screen_standin_calls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {
// The files that let a test drive a whole session as a child: the call log
// named by KIVO_WM_LOG (each line appended as it is logged) and the reply
// script named by KIVO_WM_SCRIPT (one reply a line, read when no reply is
// queued). Both are opened as the real user; the log is private to it.
struct FrontFiles {
  bool opened = false;
  std::FILE* log = nullptr;
  std::FILE* script = nullptr;
  std::string script_path;  // empty: no script named
  int open_errno = 0;       // why the named script could not be opened
  long line_no = 0;         // lines of the script read so far
  long replies = 0;         // replies it gave
  bool ended = false;       // no reply comes any more (told once)
  // A session without a call log shows what a person would see on the
  // standard error (set when the session starts the window manager).
  bool view_to_stderr = false;
};
FrontFiles& front_files() {
  static FrontFiles f;
  if (!f.opened) {
    f.opened = true;
    if (const char* p = std::getenv("KIVO_WM_LOG")) f.log = ss_fopen_private_as_user(p, true);
    if (const char* p = std::getenv("KIVO_WM_SCRIPT")) {
      f.script_path = p;
      f.script = std::fopen(p, "r");
      if (f.script == nullptr) f.open_errno = errno;
    }
  }
  return f;
}
void close_front_files() {
  FrontFiles& f = front_files();
  if (f.log != nullptr) std::fclose(f.log);
  if (f.script != nullptr) std::fclose(f.script);
  f = FrontFiles{};
}
}  // namespace

// The calls kept in memory for an in-process reader: a session lives for
// hours and a batch job logs a scope's end per record, so only the latest
// calls stay (the log file, when named, keeps them all).
constexpr size_t kCallsKept = 20000;

void wm_log(std::string line) {
  if (std::FILE* log = front_files().log) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
  }
  std::vector<std::string>& calls = screen_standin_calls();
  if (calls.size() >= kCallsKept) calls.erase(calls.begin(), calls.begin() + kCallsKept / 2);
  calls.push_back(std::move(line));
}
void wm_log_view(const std::string& line) {
  FrontFiles& f = front_files();
  if (f.log != nullptr) {
    std::fprintf(f.log, "%s\n", line.c_str());
    std::fflush(f.log);
  } else if (f.view_to_stderr) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}
void wm_log_view_to_stderr(bool on) { front_files().view_to_stderr = on && front_files().log == nullptr; }

namespace {
// A line of a reply script is at most this long.
constexpr size_t kScriptLineMax = 4096;

// The next line of the script into *line: 1, 0 at its end, -1 with why
// set for a line it cannot read (too long, a NUL byte, a read error).
int script_line(FrontFiles& f, std::string* line, std::string* why) {
  line->clear();
  int c = EOF;
  bool nul = false;
  while ((c = std::getc(f.script)) != EOF && c != '\n') {
    if (line->size() == kScriptLineMax) {
      *why = "line " + std::to_string(f.line_no + 1) + " is longer than " + std::to_string(kScriptLineMax) + " bytes";
      return -1;
    }
    nul = nul || c == 0;
    line->push_back(char(c));
  }
  if (c == EOF && std::ferror(f.script)) {
    *why = "line " + std::to_string(f.line_no + 1) + " cannot be read: " + std::strerror(errno);
    return -1;
  }
  if (c == EOF && line->empty()) return 0;
  ++f.line_no;
  if (nul) {
    *why = "line " + std::to_string(f.line_no) + " holds a NUL byte";
    return -1;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return 1;
}

// The next reply of the script file: its next line that is neither empty
// nor a comment ('#'). A script that is missing, has ended or holds a line
// it cannot read answers no more, and that is told once, in words, on
// standard error and in the call log (without a script: on standard error).
bool script_reply(WmShowReply* reply) {
  FrontFiles& f = front_files();
  if (f.ended) return false;
  std::string why;
  if (f.script_path.empty()) {
    why = "kivo: a screen waits for its operator, and no reply script (KIVO_WM_SCRIPT) answers it";
  } else if (f.script == nullptr) {
    why = "kivo: reply script " + f.script_path + " cannot be opened: " + std::strerror(f.open_errno);
  } else {
    for (;;) {
      std::string line, bad;
      int got = script_line(f, &line, &bad);
      if (got == 0) {
        bad = f.replies == 0 ? "holds no reply" : "has no reply left after line " + std::to_string(f.line_no);
      } else if (got > 0) {
        if (line.empty() || line[0] == '#') continue;
        *reply = WmShowReply{};
        if (wm_parse_reply(line, reply, &bad)) {
          ++f.replies;
          return true;
        }
        bad = "line " + std::to_string(f.line_no) + ": " + bad;
      }
      why = "kivo: reply script " + f.script_path + " " + bad;
      break;
    }
  }
  f.ended = true;
  std::fprintf(stderr, "%s\n", why.c_str());
  if (!f.script_path.empty()) wm_log(why);
  return false;
}
// A whole decimal number, with a leading '-' for a negative one, that fits
// 32 bits.
bool number(const std::string& s, int32_t* out) {
  size_t digits = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() == digits || s.size() - digits > 10) return false;
  for (size_t k = digits; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}
}  // namespace

namespace {
// The text of a word's last part from `j` (in double quotes when it starts
// with one); `*end` the position after it. False for an unclosed quote.
bool word_text(const std::string& line, size_t j, std::string* text, size_t* end) {
  if (j < line.size() && line[j] == '"') {
    size_t close = line.find('"', j + 1);
    if (close == std::string::npos) return false;
    *text = line.substr(j + 1, close - j - 1);
    *end = close + 1;
    return true;
  }
  size_t sp = line.find(' ', j);
  *text = line.substr(j, sp == std::string::npos ? std::string::npos : sp - j);
  *end = sp == std::string::npos ? line.size() : sp;
  return true;
}
// A selected key "KIND,N1,N2,N3,TEXT" from `j` added to the reply's
// entries before their end entry; `*end` the position after it.
bool slct_key(const std::string& line, size_t j, WmShowReply* out, size_t* end) {
  int32_t w[4];
  for (int32_t& v : w) {
    size_t c = line.find(',', j);
    if (c == std::string::npos || !number(line.substr(j, c - j), &v)) return false;
    j = c + 1;
  }
  std::string text;
  if (!word_text(line, j, &text, end)) return false;
  std::vector<uint8_t>& e = out->slctkeys;
  if (!e.empty()) e.resize(e.size() - kWmSlctKeyLen);  // the end entry
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = e.size();
    e.resize(at + kWmSlctKeyLen, 0);
    std::memset(&e[at + kWmSlctKeyText], ' ', kWmSlctKeyLen - kWmSlctKeyText);
    if (pass == 1) {
      put_le32(&e[at], 0xFFFFFFFFu);
      break;
    }
    for (int k = 0; k < 4; ++k) put_le32(&e[at + 4 * size_t(k)], uint32_t(w[k]));
    std::memcpy(&e[at + kWmSlctKeyText], text.data(), std::min(text.size(), kWmSlctKeyLen - kWmSlctKeyText));
  }
  return true;
}
}  // namespace

namespace {
// A typed value "ROW,COL,TEXT" from `j` added to the reply; `*end` the
// position after it. The row and column are the two numbers before the
// text, written without blanks.
bool typed_value(const std::string& line, size_t j, WmShowReply* out, size_t* end) {
  size_t c1 = line.find(',', j);
  if (c1 == std::string::npos) return false;
  size_t c2 = line.find(',', c1 + 1);
  if (c2 == std::string::npos) return false;
  WmTyped t;
  if (!number(line.substr(j, c1 - j), &t.row) || !number(line.substr(c1 + 1, c2 - c1 - 1), &t.col)) return false;
  if (!word_text(line, c2 + 1, &t.text, end)) return false;
  out->typed.push_back(std::move(t));
  return true;
}

// A word "NAME=VALUE" whose value is one or two numbers or a list of keys.
bool plain_word(const std::string& word, const std::string& val, WmShowReply* out) {
  if (word == "key") return number(val, &out->key);
  if (word == "option") {
    out->has_option = true;
    return number(val, &out->option);
  }
  if (word == "lost") return number(val, &out->lost) && (out->lost == 0 || out->lost == 1);
  if (word == "expired" || word == "tick") {
    int32_t on = 0;
    if (!number(val, &on) || (on != 0 && on != 1)) return false;
    (word == "expired" ? out->expired : out->tick) = on == 1;
    return true;
  }
  if (word == "type") return number(val, &out->type);
  if (word == "key2") return number(val, &out->key2);
  if (word == "row2") return number(val, &out->row2);
  if (word == "col2") return number(val, &out->col2);
  if (word == "row") return number(val, &out->row);
  if (word == "col") return number(val, &out->col);
  if (word == "occ") return number(val, &out->occurrence);
  if (word == "reg") return number(val, &out->region);
  if (word == "scroll") {
    size_t c = val.find(',');
    return c != std::string::npos && number(val.substr(0, c), &out->scroll[0]) &&
           number(val.substr(c + 1), &out->scroll[1]);
  }
  // keys: the keys between commas; empty ones are left out.
  for (size_t a = 0; a <= val.size();) {
    size_t c = val.find(',', a);
    std::string k = val.substr(a, c == std::string::npos ? std::string::npos : c - a);
    if (!k.empty()) out->keys.push_back(k);
    if (c == std::string::npos) break;
    a = c + 1;
  }
  return true;
}

bool refused(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}
}  // namespace

bool wm_parse_reply(const std::string& line, WmShowReply* out, std::string* why) {
  static const char* const kPlain[] = {"key",  "option", "row",  "col",  "occ",  "reg",  "scroll", "keys",
                                       "lost", "expired", "tick", "type", "key2", "row2", "col2"};
  // Each word ends after its '=', so every step moves forward and the line
  // is read to its end or refused at the first word that is wrong.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    size_t sp = line.find(' ', i);
    size_t eq = line.find('=', i);
    std::string shown = line.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
    if (eq == std::string::npos || eq > sp) return refused(why, "word without '=': " + shown);
    std::string word = line.substr(i, eq - i);
    size_t end = sp == std::string::npos ? line.size() : sp;
    bool ok;
    const char* form = "a number";
    if (word == "slct") {
      ok = slct_key(line, eq + 1, out, &end);
      form = "KIND,N1,N2,N3,TEXT";
    } else if (word == "value") {
      ok = typed_value(line, eq + 1, out, &end);
      form = "ROW,COL,TEXT";
    } else if (std::find(std::begin(kPlain), std::end(kPlain), word) != std::end(kPlain)) {
      ok = plain_word(word, line.substr(eq + 1, end - eq - 1), out);
      if (word == "scroll") form = "two numbers A,B";
    } else {
      return refused(why, "unknown word " + word);
    }
    if (!ok) return refused(why, "bad " + word + " (" + form + " expected): " + shown);
    i = end;
  }
  return true;
}

bool wm_script_reply(WmShowReply* reply) { return script_reply(reply); }
const wm::Twnd* screen_standin_window(uint32_t wnd) { return wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr; }
const wm::Tsrf* screen_standin_surface(uint32_t srf) { return srf != 0 ? wm::srf_handles().find(srf) : nullptr; }
size_t screen_standin_window_count() { return wm::wnd_handles().live(); }
size_t screen_standin_surface_count() { return wm::srf_handles().live(); }
void screen_standin_reset() {
  wm_replies_reset_for_tests();
  tmnet_handshake_reset();
  screen_standin_calls().clear();
  close_front_files();
}

