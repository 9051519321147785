// Fatal reports of the file manager: failures a caller cannot handle.
#include "filemgr/internal/checkstat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filemgr/internal/fdb.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace {
constexpr size_t kStatTextLen = 132;

// The message text of a status, blank-padded to 132 characters. Before the
// message file is open (start-up) the number stands for it, so that the
// report does not raise a second fault of its own.
bool (*g_status_text)(uint32_t stat, char* out, size_t len, const char* module, int line);  // fm_on_status_text

void status_text(uint32_t stat, char (&out)[kStatTextLen], const char* module, int line) {
  if (g_status_text != nullptr && g_status_text(stat, out, kStatTextLen, module, line)) return;
  char tmp[kStatTextLen + 1];
  int n = std::snprintf(tmp, sizeof tmp, "Unknown error code: %u (%s:%d)", unsigned(stat), module, line);
  size_t len = n < 0 ? 0 : std::min(size_t(n), kStatTextLen);
  std::memset(out, ' ', kStatTextLen);
  std::memcpy(out, tmp, len);
}
}  // namespace

void fm_on_status_text(bool (*text)(uint32_t stat, char* out, size_t len, const char* module, int line)) {
  g_status_text = text;
}

void checkstat(uint32_t stat, const char* text, const char* module, int line) {
  char msg[kStatTextLen];
  status_text(stat, msg, module, line);
  os_fault(module, line, "%s - %.*s", text, int(kStatTextLen), msg);
  scope_jump(INVOC_FATAL);
}

void CHECK_FI(uint8_t result, const FDB* fdb, const char* text) {
  if (result != 0) return;
  const PATH& p = fdb->fdb_path;
  std::printf("CHECK_FI - %s\n", text);
  if (std::memcmp(p.path_ap, "0AD", 3) == 0) {
    std::printf("SRC AP : %.*s\nSRC VER: %.*s\nNAME   : %.*s\n", 3, p.path_src_ap, 2, p.path_src_ver, 8, p.path_nam);
  } else if (std::memcmp(p.path_ap, "0LA", 3) == 0 || std::memcmp(p.path_ap, "0SA", 3) == 0) {
    std::printf("AP  : %.*s\nVER : %.*s\nNAME: %.*s\n", 3, p.path_ap, 2, p.path_ver, 8, p.path_nam);
  } else {
    std::printf("DB  : %.*s\nAP  : %.*s\nVER : %.*s\nNAME: %.*s\n", 3, p.path_db, 3, p.path_ap, 2, p.path_ver, 8,
                p.path_nam);
  }
  std::fflush(stdout);
  // A failed open of a system file is reported like any other: the caller
  // has no way on without it.
  os_fault(KIVO_MODULE, __LINE__, "%s", std::strerror(int(fdb->fdb_err2)));
}
