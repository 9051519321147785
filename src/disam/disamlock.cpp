// Byte locks of the lock file (disamlock.h). Open-file-description locks
// belong to the descriptor's open, not the process: two opens of a file in
// one process exclude each other, and every lock ends when its open closes
// or its process dies.
#include "disam/internal/disamlock.h"

#include <fcntl.h>

#include <cerrno>

namespace {
struct flock byte_lock(short type, int64_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(byte);
  fl.l_len = 1;
  return fl;
}
}  // namespace

int disam_lock(int fd, short type, int64_t byte, bool wait) {
  struct flock fl = byte_lock(type, byte);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool disam_lock_held_elsewhere(int fd, short type, int64_t byte) {
  struct flock fl = byte_lock(type, byte);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}
