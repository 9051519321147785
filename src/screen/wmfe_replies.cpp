// The replies that answer shows (wmfe_replies.h): a test library's, then
// the reply script's, one reply a line of the
// file KIVO_WM_SCRIPT names (docs/formats/reply-script.md). The script is
// read, whole and up to its limit, when the first reply is asked of it;
// only a regular file is read, and a script that cannot answer says why
// once.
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
#include "screen/internal/wmfe_replies_state.h"

using namespace wmfe_replies_state;

namespace wmfe_replies_state {

// The largest reply script read.
constexpr size_t kScriptMaxBytes = 16u << 20;

ScriptFile& script_file() {
  static ScriptFile f;
  if (!f.opened) {
    f.opened = true;
    if (const char* p = std::getenv("KIVO_WM_SCRIPT")) {
      f.path = p;
      // A FIFO or a device is refused without waiting for a writer or an
      // end that may never come.
      const int got = ss_read_bounded(p, kScriptMaxBytes, &f.text);
      f.readable = got == kSsReadWhole;
      if (got == kSsReadFailed)
        f.refusal = std::string("cannot be opened: ") + std::strerror(errno);
      else if (!f.readable)
        f.refusal = ss_read_refusal(got, kScriptMaxBytes);
      if (!f.readable) f.text.clear();
    }
  }
  return f;
}

// A line of a reply script is at most this long.
constexpr size_t kScriptLineMax = 4096;

// The next line of the script into *line: 1, 0 at its end, -1 with why
// set for a line it cannot read (too long, a NUL byte).
int script_line(ScriptFile& f, std::string* line, std::string* why) {
  line->clear();
  if (f.at >= f.text.size()) return 0;
  const size_t nl = f.text.find('\n', f.at);
  const size_t end = nl == std::string::npos ? f.text.size() : nl;
  if (end - f.at > kScriptLineMax) {
    *why = "line " + std::to_string(f.line_no + 1) + " is longer than " + std::to_string(kScriptLineMax) + " bytes";
    return -1;
  }
  line->assign(f.text, f.at, end - f.at);
  f.at = nl == std::string::npos ? f.text.size() : nl + 1;
  ++f.line_no;
  if (line->find('\0') != std::string::npos) {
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
  ScriptFile& f = script_file();
  if (f.ended) return false;
  std::string why;
  if (f.path.empty()) {
    why = "kivo: a screen waits for its operator, and no reply script (KIVO_WM_SCRIPT) answers it";
  } else if (!f.readable) {
    why = "kivo: reply script " + f.path + " " + f.refusal;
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
      why = "kivo: reply script " + f.path + " " + bad;
      break;
    }
  }
  f.ended = true;
  std::fprintf(stderr, "%s\n", why.c_str());
  if (!f.path.empty()) wm_log(why);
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

bool wm_front_reply(WmShowReply* reply) { return wm_hook_reply(reply) || wm_script_reply(reply); }
