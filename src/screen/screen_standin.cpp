// Stand-in for the terminal manager and the client protocol, the front end
// of the headless window manager (wmhead.cpp): no screen yet. Calls are
// recorded in one call log; the operator's replies to shows and the
// client's feature bits come from tests; connections are refused.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/la.h"
#include "foundation/osstart.h"
#include "foundation/ssproc.h"
#include "foundation/ssunix.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "screen/wmhead.h"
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
  // A session without a call log shows what a person would see on the
  // standard error (set when the session starts the window manager).
  bool view_to_stderr = false;
};
FrontFiles& front_files() {
  static FrontFiles f;
  if (!f.opened) {
    f.opened = true;
    if (const char* p = std::getenv("KIVO_WM_LOG")) f.log = ss_fopen_private_as_user(p, true);
    if (const char* p = std::getenv("KIVO_WM_SCRIPT")) f.script = std::fopen(p, "r");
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

void wm_log(std::string line) {
  if (std::FILE* log = front_files().log) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
  }
  screen_standin_calls().push_back(std::move(line));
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
namespace {
void record(std::string s) { wm_log(std::move(s)); }
}  // namespace

int wm_init(uint32_t* status) {
  record("wm_init");
  front_files().view_to_stderr = front_files().log == nullptr;
  // The terminal attached: a standard screen of 24 rows and 80 columns
  // unless the session has a size already.
  if (com->com_scr_rows == 0 || com->com_scr_cols == 0) com->com_scr_rows = 24, com->com_scr_cols = 80;
  *status = 0;
  return 1;
}
void wm_finish() { record("wm_finish"); }
void wm_suspend() { record("wm_suspend"); }
namespace {
// The terminal is given back before a fatal signal ends the session.
[[maybe_unused]] const bool wm_suspend_registered = (ss_on_suspend(wm_suspend), true);
}  // namespace
void wm_resume() { record("wm_resume"); }
namespace {
// A long lock wait of the native files shows its status line here.
[[maybe_unused]] const bool wm_lock_line_registered = (bt_on_status_line(wm_lock_status_line()), true);
// The options of the command line that connect a front end.
[[maybe_unused]] const bool os_client_registered =
    (os_on_client({tmnet_start_pipes, tmnet_set_role, tmnet_start_ssl, tmnet_cli_conn_to_host}), true);
// A message list is shown in a window of its own.
[[maybe_unused]] const bool wm_msg_list_registered = (la_on_show(wm_show_msg_list), true);
}  // namespace
int kivokeys() {
  record("kivokeys");
  std::fprintf(stderr, "kivo: the keyboard definition utility is not built yet\n");
  return 0;
}
int tmnet_srv_kivokeys() {
  record("tmnet_srv_kivokeys");
  return 0;
}
int tmnet_cli_main(int, char**) {
  record("tmnet_cli_main");
  std::fprintf(stderr, "kivo: the character-mode client is not built yet\n");
  return 0;
}
void tmnet_set_role(int role) { record("tmnet_set_role " + std::to_string(role)); }
const char* tmnet_start_pipes(uint32_t*, const char*) { return "client protocol not built yet"; }
const char* tmnet_start_ssl(uint32_t*, int, int) { return "client protocol not built yet"; }
const char* tmnet_cli_conn_to_host(uint32_t*, const char*, uint16_t, int) { return "client protocol not built yet"; }
namespace {
std::deque<WmShowReply>& queued_replies() {
  static std::deque<WmShowReply> replies;
  return replies;
}
uint32_t g_features[2] = {0, 0};
bool g_client_gone = false;
}  // namespace
namespace {
// The next reply of the script file: its next line that is neither empty
// nor a comment ('#'); false at its end or on a line it cannot read.
bool script_reply(WmShowReply* reply) {
  std::FILE* f = front_files().script;
  if (f == nullptr) return false;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    *reply = WmShowReply{};
    return wm_parse_reply(line, reply);
  }
  return false;
}
bool number(const std::string& s, int32_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != 0) return false;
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

bool wm_parse_reply(const std::string& line, WmShowReply* out) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) return false;
    std::string word = line.substr(i, eq - i);
    size_t j = eq + 1;
    std::string val;
    if (word == "slct") {
      if (!slct_key(line, j, out, &i)) return false;
      continue;
    }
    if (word == "value") {
      // ROW,COL,TEXT: the text may be quoted.
      size_t c2 = line.find(',', line.find(',', j) + 1);
      if (c2 == std::string::npos) return false;
      std::string rc = line.substr(j, c2 - j);
      WmTyped t;
      size_t c1 = rc.find(',');
      if (!number(rc.substr(0, c1), &t.row) || !number(rc.substr(c1 + 1), &t.col)) return false;
      if (!word_text(line, c2 + 1, &t.text, &j)) return false;
      out->typed.push_back(std::move(t));
      i = j;
      continue;
    }
    size_t sp = line.find(' ', j);
    val = line.substr(j, sp == std::string::npos ? std::string::npos : sp - j);
    i = sp == std::string::npos ? line.size() : sp;
    bool ok = true;
    if (word == "key") ok = number(val, &out->key);
    else if (word == "option") ok = number(val, &out->option);
    else if (word == "row") ok = number(val, &out->row);
    else if (word == "col") ok = number(val, &out->col);
    else if (word == "occ") ok = number(val, &out->occurrence);
    else if (word == "reg") ok = number(val, &out->region);
    else if (word == "scroll") {
      size_t c = val.find(',');
      ok = c != std::string::npos && number(val.substr(0, c), &out->scroll[0]) && number(val.substr(c + 1), &out->scroll[1]);
    } else if (word == "keys") {
      for (size_t a = 0; a <= val.size();) {
        size_t c = val.find(',', a);
        std::string k = val.substr(a, c == std::string::npos ? std::string::npos : c - a);
        if (!k.empty()) out->keys.push_back(k);
        if (c == std::string::npos) break;
        a = c + 1;
      }
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

bool wm_front_reply(WmShowReply* reply) {
  if (queued_replies().empty()) return script_reply(reply);
  *reply = std::move(queued_replies().front());
  queued_replies().pop_front();
  return true;
}
void screen_standin_push_reply(const WmShowReply& reply) { queued_replies().push_back(reply); }
void screen_standin_push_key(int32_t key) {
  WmShowReply reply;
  reply.key = key;
  queued_replies().push_back(reply);
}
size_t screen_standin_replies_left() { return queued_replies().size(); }
void screen_standin_set_features(uint32_t mask, uint32_t mask2) {
  g_features[0] = mask;
  g_features[1] = mask2;
}
namespace {
int check_feature(const char* name, uint32_t mask, uint32_t bits) {
  int shared = (mask & bits) == bits ? 1 : 0;
  record(std::string(name) + " bits=" + std::to_string(bits) + " -> " + std::to_string(shared));
  return shared;
}
}  // namespace
int tmnet_srv_check_feature(uint32_t bits) { return check_feature("tmnet_srv_check_feature", g_features[0], bits); }
int tmnet_srv_check_feature2(uint32_t bits) { return check_feature("tmnet_srv_check_feature2", g_features[1], bits); }
const WmHeadWindow* screen_standin_window(uint32_t wnd) { return wmhead_window(wnd); }
const WmHeadSurface* screen_standin_surface(uint32_t srf) { return wmhead_surface(srf); }
size_t screen_standin_window_count() { return wmhead_window_count(); }
size_t screen_standin_surface_count() { return wmhead_surface_count(); }
void screen_standin_reset() {
  wmhead_reset();
  queued_replies().clear();
  g_features[0] = g_features[1] = 0;
  g_client_gone = false;
  screen_standin_calls().clear();
  close_front_files();
}
void screen_standin_set_client_gone(bool gone) { g_client_gone = gone; }
void tmnet_srv_check_interrupt() { record("tmnet_srv_check_interrupt"); }
int tmnet_srv_ping() {
  record("tmnet_srv_ping");
  return g_client_gone ? 0 : 1;
}
namespace {
// The session asks the client for an interrupt and whether it is there
// whenever it yields.
[[maybe_unused]] const bool tmnet_hooks_registered =
    (ss_on_client({tmnet_srv_check_interrupt, tmnet_srv_ping}), true);
}  // namespace
