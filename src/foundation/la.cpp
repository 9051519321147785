// Message files. Minimal form: no message file is needed yet; la_sys_err
// keeps its text and writes its log.
#include "foundation/la.h"

#include "foundation/ssunix.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string g_sys_err_text;
}

int la_init() { return 1; }
int la_slct() { return 1; }

void la_sys_err(const char* text) {
  g_sys_err_text = std::string("*") + text;
  const char* log = std::getenv("KIVO_SYS_ERR_LOG");
  if (log == nullptr) return;
  int fd = ss_open_private(log, true);
  if (fd < 0) return;
  std::string line = std::string(text) + "\n";
  if (write(fd, line.data(), line.size()) < 0) {
    // A log that cannot be written is not reported.
  }
  close(fd);
}

const char* la_sys_err_text() { return g_sys_err_text.c_str(); }
