// The kept text of the last internal system error and its log (see
// syserr.h).
#include "foundation/internal/syserr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/internal/ssunix.h"

namespace {
std::string g_sys_err_text;
FILE* g_sys_err_log;
// Set before the open is attempted, so an unset variable or a failed open is not tried again until
// the reset.
bool g_sys_err_log_tried;
}  // namespace

void la_sys_err_open_log() {
  if (g_sys_err_log_tried) return;
  g_sys_err_log_tried = true;
  const char* path = std::getenv("KIVO_SYS_ERR_LOG");
  if (path == nullptr || *path == '\0') return;
  int fd = ss_open_private(path, false);
  if (fd < 0) return;
  g_sys_err_log = fdopen(fd, "w");
  // A failed fdopen leaves the descriptor open, so it is closed here.
  if (g_sys_err_log == nullptr) close(fd);
}

// Uses number only when text is null: 5 then keeps "*System Error 5 Reported", while the log line
// has no asterisk.
void la_sys_err(const char* text, int number) {
  char fallback[64];
  if (text == nullptr) {
    std::snprintf(fallback, sizeof fallback, "System Error %d Reported", number);
    text = fallback;
  }
  g_sys_err_text = std::string("*") + text;
  la_sys_err_open_log();
  if (g_sys_err_log == nullptr) return;
  std::fprintf(g_sys_err_log, "%s\n", text);
  std::fflush(g_sys_err_log);
}

// The pointer holds only until the next la_sys_err or reset changes the string.
const char* la_sys_err_text() { return g_sys_err_text.c_str(); }

void la_sys_err_reset() {
  g_sys_err_text.clear();
  if (g_sys_err_log) std::fclose(g_sys_err_log);
  g_sys_err_log = nullptr;
  g_sys_err_log_tried = false;
}
