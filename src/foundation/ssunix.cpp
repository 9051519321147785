// Unix services. Minimal forms: no signal handlers yet, the time value is
// seconds and hundredths since the epoch, paths and terminal id from the
// environment.
#include "foundation/ssunix.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/coding.h"

namespace {
std::string g_data_path;
std::string g_aux_path;
std::string g_trm_id;
}  // namespace

int ss_unix_init() { return 1; }

void ss_time(uint8_t* out) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  put_le32(out, uint32_t(tv.tv_sec / 86400));
  put_le32(out + 4, uint32_t((tv.tv_sec % 86400) * 100 + tv.tv_usec / 10000));
}

int ss_zuv_path(const char* argv0, TextDesc* aux, TextDesc* data, TextDesc*) {
  if (const char* z = std::getenv("ZIVUVARO"); z && *z) {
    g_data_path = z;
  } else {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, size_t(n)) : std::string(argv0 ? argv0 : "");
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return 0;
    g_data_path = path.substr(0, slash) + "/data";
  }
  while (g_data_path.size() > 1 && g_data_path.back() == '/') g_data_path.pop_back();
  g_aux_path = g_data_path;
  com_text_set(*data, g_data_path.data(), g_data_path.size());
  com_text_set(*aux, g_aux_path.data(), g_aux_path.size());
  return 1;
}

void ss_trm_id(TextDesc* out) {
  const char* t = isatty(0) ? ttyname(0) : nullptr;
  g_trm_id = t ? t : "";
  com_text_set(*out, g_trm_id.data(), g_trm_id.size());
}

int ss_init2() { return 1; }
