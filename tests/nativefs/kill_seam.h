// A writer killed with SIGKILL just before one of its system writes, for
// the tests of what a killed writer leaves: the native layers' write slots
// (nativefs/internal/osio.h) replaced in a forked writer.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "nativefs/internal/osio.h"

namespace kill_seam {
inline ssize_t (*system_pwrite)(int, const void*, size_t, int64_t) = nullptr;
inline ssize_t (*system_pwritev)(int, const struct iovec*, int, int64_t) = nullptr;
inline int writes = 0, kill_at = 0;
inline void count_write() {
  if (++writes == kill_at) raise(SIGKILL);
}
inline ssize_t pwrite_or_die(int fd, const void* b, size_t n, int64_t off) {
  count_write();
  return system_pwrite(fd, b, n, off);
}
inline ssize_t pwritev_or_die(int fd, const struct iovec* v, int cnt, int64_t off) {
  count_write();
  return system_pwritev(fd, v, cnt, off);
}
}  // namespace kill_seam

// In the writer (a forked child): the system write numbered `at` from now
// on is never made, the process is killed instead.
inline void kill_before_write(int at) {
  kill_seam::system_pwrite = ntv_os.pwrite;
  kill_seam::system_pwritev = ntv_os.pwritev;
  ntv_os.pwrite = kill_seam::pwrite_or_die;
  ntv_os.pwritev = kill_seam::pwritev_or_die;
  kill_seam::writes = 0;
  kill_seam::kill_at = at;
}
