// The front end's call log (wmfe_log.h): the file KIVO_WM_LOG names, opened
// as the real user and private to it when the first line is written, each
// line appended and flushed as it is logged; and the latest calls in
// memory for an in-process reader.

#include "screen/internal/wmfe_log.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/ssunix.h"

namespace {

struct LogFile {
  bool opened = false;
  std::FILE* file = nullptr;
  // A session without a call log shows what a person would see on the
  // standard error (set when the session starts the window manager).
  bool view_to_stderr = false;
};
LogFile& log_file() {
  static LogFile f;
  if (!f.opened) {
    f.opened = true;
    if (const char* p = std::getenv("KIVO_WM_LOG")) f.file = ss_fopen_private_as_user(p, true);
  }
  return f;
}

void append(std::FILE* file, const std::string& line) {
  std::fprintf(file, "%s\n", line.c_str());
  std::fflush(file);
}

// The calls kept in memory: a session lives for hours and a batch job logs
// a scope's end per record, so only the latest calls stay (the log file,
// when named, keeps them all).
constexpr size_t kCallsKept = 20000;

}  // namespace

std::vector<std::string>& wm_log_calls() {
  static std::vector<std::string> calls;
  return calls;
}

void wm_log(std::string line) {
  if (std::FILE* file = log_file().file) append(file, line);
  std::vector<std::string>& calls = wm_log_calls();
  if (calls.size() >= kCallsKept) calls.erase(calls.begin(), calls.begin() + kCallsKept / 2);
  calls.push_back(std::move(line));
}

void wm_log_view(const std::string& line) {
  LogFile& f = log_file();
  if (f.file != nullptr) {
    append(f.file, line);
  } else if (f.view_to_stderr) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void wm_log_view_to_stderr(bool on) {
  LogFile& f = log_file();
  f.view_to_stderr = on && f.file == nullptr;
}

void wm_log_reset_for_tests() {
  LogFile& f = log_file();
  if (f.file != nullptr) std::fclose(f.file);
  f = LogFile{};
  wm_log_calls().clear();
}
