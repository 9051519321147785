// The front end's call log (wmfe_log.h): the file KIVO_WM_LOG names, opened
// as the real user and private to it when the first line is written, each
// line appended and flushed as it is logged; and each line handed to the
// weak point wm_hook_log (a test library's recorder, none in the product).

#include "screen/internal/wmfe_log.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/system.h"
#include "screen/internal/wmfe_log_state.h"

using namespace wmfe_log_state;

namespace wmfe_log_state {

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

}  // namespace

void wm_log(std::string line) {
  if (std::FILE* file = log_file().file) append(file, line);
  wm_hook_log(line);
}

bool wm_log_wanted() { return log_file().file != nullptr || wm_hook_log_on(); }

bool wm_log_view_wanted() {
  const LogFile& f = log_file();
  return f.file != nullptr || f.view_to_stderr;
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
