// Operating-system layer: the environment files, internal faults and the
// expansion of variable references. The command line and the start of the
// session are sesstart.cpp.
//
// Invariants: ut_dbg is always NUL-terminated; the fault guard is set only
// while "SHOW CASSERT" runs and is cleared whichever way that run ends; the
// error block os_syserr is written only by os_fault and RT_PUT_SYSERR.
// Formats: docs/formats/os-syserr.md, docs/formats/env-record.md.
#include "foundation/internal/os.h"
#include "foundation/internal/osfatal.h"

#include <pwd.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "foundation/internal/alog.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/recout.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ssfile.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/invoc.h"
#include "foundation/internal/ut.h"
#include "foundation/internal/os_state.h"

using namespace os_state;

extern char** environ;

char ut_dbg[kUtDbgSize];
uint8_t os_ready;
uint8_t os_dump_ok;

namespace os_state {
char ss_session[8];
uint8_t os_invoc_copy[kInvocSize];
uint8_t os_syserr[kSysErrSize];
bool os_err_guard;  // set while "SHOW CASSERT" runs
const uint8_t* os_dusr;
std::string os_first_fault;  // the first fault of the session, as logged; empty while none

}  // namespace

const char* os_session_name() { return ss_session; }
void os_set_session_name(const char* name) { put_text(reinterpret_cast<uint8_t*>(ss_session), 8, name); }

void handle_fault(const char* table, uint32_t h) {
  os_fault(KIVO_MODULE, __LINE__, "invalid handle 0x%08x in the %s table", unsigned(h), table);
}

// ---------------------------------------------------------------------------
// Internal faults

namespace os_state {
// The console prompt of a fault before the session can show screens. The
// line read replaces ut_dbg; returns the guard as it was.
void (*g_console_suspend)();  // os_on_console
void (*g_console_resume)();

bool ask_console(const char* module) {
  // The line is read in the modes the terminal was found in, where Return
  // ends it.
  if (g_console_suspend != nullptr) g_console_suspend();
  bool was_guarded = os_err_guard;
  if (was_guarded)
    std::printf("\n%s - KIVOERR - Press Return To Cancel - %s\n", module, ut_dbg);
  else
    std::printf("\n%s - KIVOMSG - Press Return To Continue - %s\n", module, ut_dbg);
  std::fflush(stdout);
  // The answer comes from the terminal now: an end of input seen earlier on
  // stdin is no answer, nor is a read a signal broke off.
  std::clearerr(stdin);
  while (std::fgets(ut_dbg, kUtDbgSize, stdin) == nullptr) {
    const bool interrupted = std::ferror(stdin) && errno == EINTR;
    std::clearerr(stdin);
    if (!interrupted) {
      ut_dbg[0] = '\0';
      break;
    }
  }
  if (g_console_resume != nullptr) g_console_resume();
  os_err_guard = false;
  return was_guarded;
}

void (*g_show_fault)();  // os_on_fault_show

// Shows the fault of a ready session through the registered process.
void show_fault() {
  struct GuardReset {
    ~GuardReset() { os_err_guard = false; }  // also when the run leaves by a jump
  } reset;
  if (g_show_fault != nullptr) g_show_fault();
}
}  // namespace

void os_on_fault_show(void (*show)()) { g_show_fault = show; }
void os_on_console(void (*suspend)(), void (*resume)()) {
  g_console_suspend = suspend;
  g_console_resume = resume;
}

void os_syserr_encode(uint8_t* block, const char* module, int line, const char* text, const uint8_t* invoc) {
  put_le32(block + SYSERR_STATUS, 0);
  put_le32(block + SYSERR_LINE, uint32_t(line));
  put_text(block + SYSERR_MODULE, 20, module, strnlen(module, 20));
  put_text(block + SYSERR_TEXT, 1024, text, strnlen(text, 1024));
  std::memcpy(block + SYSERR_AP, invoc + INVOC_AP, 3);
  std::memcpy(block + SYSERR_VER, invoc + INVOC_VER, 2);
  block[SYSERR_TYPE] = invoc[INVOC_TYPE];
  std::memcpy(block + SYSERR_NAME, invoc + INVOC_NAME, 30);
}

void rt_get_syserr(uint8_t* out) { std::memcpy(out, os_syserr, kSysErrSize); }
void rt_put_syserr(const uint8_t* in) { std::memcpy(os_syserr, in, kSysErrSize); }

void os_err_set_invoc(const uint8_t* invoc) {
  std::memcpy(os_invoc_copy, invoc, kInvocSize);
  if (os_invoc_copy[INVOC_TYPE] == 255) os_invoc_copy[INVOC_TYPE] = 1;
}

const uint8_t* os_invoc() { return os_invoc_copy; }

const std::string& os_first_sys_err() { return os_first_fault; }

void os_log_fault(const char* module, int line, const char* text) {
  alog_log(alog_channel(com->com_usage_log), 6, "Kivo System Error (%s:%d) - %s\n", module, line, text);
  if (os_first_fault.empty())
    os_first_fault = "Kivo System Error (" + std::string(module) + ":" + std::to_string(line) + ") - " + text;
}

void os_fault(const char* module, int line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(ut_dbg, sizeof ut_dbg, fmt, ap);
  va_end(ap);
  os_log_fault(module, line, ut_dbg);
  if (os_ready == 1) {
    if (os_err_guard) return;  // a fault while a fault is being shown
    if (os_dump_ok) ss_core_child();
    os_err_guard = true;
    os_syserr_encode(os_syserr, module, line, ut_dbg, os_invoc_copy);
    show_fault();
    if (get_le32(os_syserr + SYSERR_STATUS) == kSysErrCancel) scope_jump(INVOC_EXIT);
    return;
  }
  if (com->com_conn != 0) {
    os_err_guard = false;
    return;
  }
  if (ask_console(module)) scope_jump(INVOC_EXIT);
}

// ---------------------------------------------------------------------------
// Environment files

namespace os_state {
bool starts_with_include(const char* p) {
  return std::strncmp(p, "include=", 8) == 0 || std::strncmp(p, "Include=", 8) == 0 ||
         std::strncmp(p, "INCLUDE=", 8) == 0;
}

// A line "name=value" goes into the environment as it stands: blanks around
// "=" belong to the name or the value.
void put_env_line(const char* line) {
  const char* eq = std::strchr(line, '=');
  if (eq == nullptr || eq == line) return;
  std::string name(line, size_t(eq - line));
  setenv(name.c_str(), eq + 1, 1);
}

// What one start has read: each file (by its device and inode) once, and
// whether the depth limit was met already (told once).
struct EnvStart {
  std::set<std::pair<dev_t, ino_t>> read;
  bool too_deep_told = false;
};

void load_env_file(const char* path, int depth, EnvStart* start) {
  if (depth > kEnvIncludeDepth) {
    if (!start->too_deep_told)
      std::fprintf(stderr, "kivo: environment file %s not read: includes nest deeper than %d files\n", path,
                   kEnvIncludeDepth);
    start->too_deep_told = true;
    return;
  }
  struct stat st {};
  if (::stat(path, &st) != 0) return;  // a missing file is skipped silently
  if (!start->read.insert({st.st_dev, st.st_ino}).second) {
    // The home directory may be the data directory: only an include is told.
    if (depth > 0) std::fprintf(stderr, "kivo: environment file %s not read again: it was read before\n", path);
    return;
  }
  std::string text;
  int whole = ss_read_bounded(path, kEnvFileMaxBytes, &text);
  if (whole == kSsReadFailed) return;
  if (whole == kSsReadNotRegular) {
    std::fprintf(stderr, "kivo: environment file %s %s: not read\n", path,
                 ss_read_refusal(whole, kEnvFileMaxBytes).c_str());
    return;
  }
  if (whole == kSsReadTooLong) {
    // The line cut at the bound is no line.
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::fprintf(stderr, "kivo: environment file %s is longer than %zu bytes: the rest is not read\n", path,
                 kEnvFileMaxBytes);
  }
  // A line is read whole whatever its length: no part of a long line is
  // ever taken as a line of its own. Its text ends at a NUL byte.
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const char* p = line.c_str();
    while (*p == ' ') ++p;
    if (starts_with_include(p)) {
      load_env_file(p + 8, depth + 1, start);
    } else if (*p != '#') {
      put_env_line(p);
    }
  }
}

void load_env_files(std::initializer_list<const char*> paths) {
  EnvStart start;
  for (const char* path : paths) load_env_file(path, 0, &start);
}
}  // namespace

void load_env_fi(const char* path) { load_env_files({path}); }
void os_load_env_fi(const char* path) { load_env_files({path}); }

void os_load_env(int argc, char** argv) {
  // The data directory is taken before any file is read: a ZIVUVARO set by
  // a file moves only the directory that start-up computes later.
  std::string image;
  std::string data;
  ss_find_image(argc > 0 ? argv[0] : "", &image, &data);
  // One start reads each file once, the home directory's too.
  std::string home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    home = std::string(pw->pw_dir) + "/kivo.env";
  std::string first = data + "/kivo.env";
  if (home.empty()) load_env_files({first.c_str()});
  else load_env_files({first.c_str(), home.c_str()});
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] == '-' && argv[i][2] != '\0') putenv(argv[i] + 2);
  }
}

// ---------------------------------------------------------------------------
// OS_GET_ENV_VARS

void os_env_record(uint8_t* rec, const char* name, size_t name_len, const char* value, size_t value_len) {
  put_le32(rec + ENVREC_NAME_LEN, uint32_t(name_len));
  put_le32(rec + ENVREC_VALUE_LEN, uint32_t(value_len));
  put_text(rec + ENVREC_NAME, 255, name, name_len);
  put_text(rec + ENVREC_VALUE, 255, value, value_len);
}


int os_get_env_vars(uint32_t arb) {
  int count = 0;
  uint8_t rec[kEnvRecSize];
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, "$SYSUID", 7) == 0) continue;  // user id, password and check switch
    const char* eq = std::strchr(entry, '=');
    size_t name_len = eq ? size_t(eq - entry) : std::strlen(entry);
    // The system's secret settings (keys, markers, the maintainer value)
    // stay out too, and so do its own settings named for a password or key.
    if (secret_setting(std::string_view(entry, name_len))) continue;
    if (std::strncmp(entry, "KIVO_", 5) == 0 && alog_secret_variable(entry)) continue;
    const char* value = eq ? eq + 1 : "";
    os_env_record(rec, entry, name_len, value, std::strlen(value));
    uint32_t status = 0;
    if (rec_output.write(arb, rec, kEnvRecSize, &status) != 1) break;
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Variable references

void os_add_to_env(EnvTable& table, size_t slot, const char* name, const char* value, size_t width) {
  size_t n = strnlen(value, width);
  while (n > 0 && value[n - 1] == ' ') --n;
  if (table.size() <= slot) table.resize(slot + 1);
  table[slot].assign(name).append("=").append(value, n);
}

const char* findenv(const char* name, const EnvTable* table) {
  size_t len = std::strlen(name);
  if (table != nullptr) {
    for (const std::string& s : *table) {
      if (s.empty()) break;
      if (s.size() > len && s[len] == '=' && s.compare(0, len, name) == 0) return s.c_str() + len + 1;
    }
  }
  return std::getenv(name);
}

int os_expand(char* out, const char* tmpl, uint32_t* cap, size_t n, const EnvTable* table) {
  std::string work(tmpl, strnlen(tmpl, n));
  while (!work.empty() && work.back() == ' ') work.pop_back();
  const size_t room = *cap;
  size_t used = 0;
  bool fits = true;
  auto emit = [&](const char* s, size_t k) {
    if (fits && used + k <= room) {
      std::memcpy(out + used, s, k);
    } else {
      fits = false;
    }
    used += k;
  };
  size_t i = 0;
  while (i < work.size()) {
    size_t dollar = work.find('$', i);
    if (dollar == std::string::npos) {
      emit(work.data() + i, work.size() - i);
      break;
    }
    emit(work.data() + i, dollar - i);
    if (dollar + 1 >= work.size() || work[dollar + 1] != '(') {
      emit("$", 1);  // not a reference
      i = dollar + 1;
      continue;
    }
    size_t close = work.find(')', dollar + 2);
    if (close == std::string::npos) {
      *cap = 0;
      return 0;
    }
    std::string name = work.substr(dollar + 2, close - dollar - 2);
    const char* value = findenv(name.c_str(), table);
    if (value == nullptr) value = name.c_str();
    emit(value, std::strlen(value));
    i = close + 1;
  }
  emit("", 1);
  *cap = uint32_t(used);
  return fits ? 1 : 0;
}

namespace os_state {
EnvTable g_str_table;
bool g_str_table_ready;
std::string g_expand_buf;
// host, engine, endian, root (when the data directory is known), uid, user
// (when the USER record is known), pid.
void build_str_table() {
  size_t k = 0;
  os_add_to_env(g_str_table, k++, "host", ss_node_name().c_str(), 255);
  os_add_to_env(g_str_table, k++, "engine", kEngineVersion, 255);
  os_add_to_env(g_str_table, k++, "endian", "intel", 255);
  std::string_view root = com_text_view(com->com_data_path);
  if (!root.empty()) os_add_to_env(g_str_table, k++, "root", std::string(root).c_str(), 255);
  std::string uid(reinterpret_cast<const char*>(com->com_user_id), 3);
  os_add_to_env(g_str_table, k++, "uid", uid.c_str(), 3);
  if (os_dusr != nullptr) {
    std::string user(reinterpret_cast<const char*>(os_dusr + 3), 80);
    os_add_to_env(g_str_table, k++, "user", user.c_str(), 80);
  }
  os_add_to_env(g_str_table, k++, "pid", std::to_string(getpid()).c_str(), 255);
  g_str_table.resize(k + 1);  // the empty slot that ends the table
  g_str_table[k].clear();
  g_str_table_ready = true;
}
}  // namespace

const char* os_expand_str(const char* text) {
  if (!g_str_table_ready) build_str_table();
  if (g_expand_buf.size() < 256) g_expand_buf.resize(256);
  uint32_t cap = uint32_t(g_expand_buf.size());
  size_t n = std::strlen(text);
  if (os_expand(g_expand_buf.data(), text, &cap, n, &g_str_table)) return g_expand_buf.c_str();
  if (cap == 0) return nullptr;
  g_expand_buf.resize(cap);
  if (!os_expand(g_expand_buf.data(), text, &cap, n, &g_str_table)) return nullptr;
  return g_expand_buf.c_str();
}

const char* os_expand_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? os_expand_str(v) : nullptr;
}

int trim_blanks(char* text) {
  char* w = text;
  for (const char* r = text; *r; ++r)
    if (*r != ' ') *w++ = *r;
  *w = '\0';
  return int(w - text) + 1;
}

void os_set_user_record(const uint8_t* dusr) { os_dusr = dusr; }
const uint8_t* os_user_record() { return os_dusr; }

void os_logout() { std::exit(127); }

namespace {
volatile sig_atomic_t g_fatal_end = 0;
}  // namespace
void os_set_fatal_end() { g_fatal_end = 1; }
bool os_fatal_end() { return g_fatal_end != 0; }

// ---------------------------------------------------------------------------
// The session clock

namespace os_state {
int32_t g_fake_days;
int32_t g_fake_hundredths;
}  // namespace

int os_set_fake_time(const char* universal) {
  g_fake_days = 0;
  g_fake_hundredths = 0;
  if (universal == nullptr || *universal == '\0') return 1;
  uint8_t fake[8], now[8];
  if (!ss_parse_host_time(fake, universal)) {
    os_fault("OS.C", __LINE__, "KIVO_FAKE_TIME - '%.40s' is not a date CCYYMMDDhhmmssth", universal);
    return 0;
  }
  ss_time(now);
  g_fake_days = int32_t(get_le32(fake) - get_le32(now));
  g_fake_hundredths = int32_t(get_le32(fake + 4)) - int32_t(get_le32(now + 4));
  return 1;
}

void os_kivo_time(uint8_t* out) {
  ss_time(out);
  int64_t day = int64_t(get_le32(out)) + g_fake_days;
  int64_t th = int64_t(get_le32(out + 4)) + g_fake_hundredths;
  // The hundredths stay within one day; what passes midnight moves the day.
  if (th >= int64_t(kHundredthsPerDay)) {
    th -= kHundredthsPerDay;
    ++day;
  } else if (th < 0) {
    th += kHundredthsPerDay;
    --day;
  }
  put_le32(out, uint32_t(day));
  put_le32(out + 4, uint32_t(th));
}

int os_uid(TextDesc* out) { return ss_uid(out); }
