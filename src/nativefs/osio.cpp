// The real system calls behind the native files' OS seam (osio.h).
#include "nativefs/internal/osio.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nativefs/internal/nstatus.h"

namespace {
// Passes native file operations to the system through a replaceable table of functions, and keeps
// the text of the last system error. Callers go through ntv_os, and ntv_os_reset puts the real
// calls back.
int ntv_os_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
int ntv_os_close(int fd) { return ::close(fd); }
ssize_t ntv_os_pread(int fd, void* buf, size_t n, int64_t off) { return ::pread(fd, buf, n, off_t(off)); }
ssize_t ntv_os_pwrite(int fd, const void* buf, size_t n, int64_t off) { return ::pwrite(fd, buf, n, off_t(off)); }
ssize_t ntv_os_preadv(int fd, const struct iovec* v, int cnt, int64_t off) { return ::preadv(fd, v, cnt, off_t(off)); }
ssize_t ntv_os_pwritev(int fd, const struct iovec* v, int cnt, int64_t off) {
  return ::pwritev(fd, v, cnt, off_t(off));
}
int ntv_os_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int ntv_os_lock(int fd, int cmd, struct flock* fl) { return ::fcntl(fd, cmd, fl); }
void* ntv_os_map(int fd, size_t len) { return ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0); }
int ntv_os_unmap(void* at, size_t len) { return ::munmap(at, len); }
int ntv_os_rename(const char* from, const char* to) { return ::rename(from, to); }

constexpr NtvOs kRealOs = {ntv_os_open,  ntv_os_close, ntv_os_pread, ntv_os_pwrite, ntv_os_preadv, ntv_os_pwritev,
                           ntv_os_fstat, ntv_os_lock,  ntv_os_map,   ntv_os_unmap,  ntv_os_rename};

// One buffer for the whole program: each new message replaces the last, and text beyond 511
// characters is cut.
char g_sys_err[512];
}  // namespace

NtvOs ntv_os = kRealOs;

void ntv_os_reset() { ntv_os = kRealOs; }

// Mapped reads bypass pread, so they are allowed only while pread is the real one; a replacement
// would otherwise miss them.
bool ntv_os_maps_reads() { return ntv_os.pread == ntv_os_pread && ntv_os.map != nullptr; }

// An exhausted quota counts as a full disk.
bool ntv_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

void ntv_sys_err(const char* text, int err) {
  if (err != 0)
    std::snprintf(g_sys_err, sizeof g_sys_err, "*%s - %s", text, std::strerror(err));
  else
    std::snprintf(g_sys_err, sizeof g_sys_err, "*%s", text);
}

// The pointer is to the shared buffer, so its text changes with the next ntv_sys_err call.
const char* ntv_last_sys_err() { return g_sys_err; }
