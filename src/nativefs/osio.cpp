// The real system calls behind the native files' OS seam (osio.h).
#include "nativefs/osio.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nativefs/nstatus.h"

namespace {
int os_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
int os_close(int fd) { return ::close(fd); }
ssize_t os_pread(int fd, void* buf, size_t n, int64_t off) { return ::pread(fd, buf, n, off_t(off)); }
ssize_t os_pwrite(int fd, const void* buf, size_t n, int64_t off) { return ::pwrite(fd, buf, n, off_t(off)); }
ssize_t os_preadv(int fd, const struct iovec* v, int cnt, int64_t off) { return ::preadv(fd, v, cnt, off_t(off)); }
ssize_t os_pwritev(int fd, const struct iovec* v, int cnt, int64_t off) { return ::pwritev(fd, v, cnt, off_t(off)); }
int os_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int os_lock(int fd, int cmd, struct flock* fl) { return ::fcntl(fd, cmd, fl); }
void* os_map(int fd, size_t len) { return ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0); }
int os_unmap(void* at, size_t len) { return ::munmap(at, len); }
int os_rename(const char* from, const char* to) { return ::rename(from, to); }

constexpr NtvOs kRealOs = {os_open,   os_close, os_pread, os_pwrite, os_preadv,
                           os_pwritev, os_fstat, os_lock,  os_map,    os_unmap, os_rename};

char g_sys_err[512];
}  // namespace

NtvOs ntv_os = kRealOs;

void ntv_os_reset() { ntv_os = kRealOs; }

bool ntv_os_maps_reads() { return ntv_os.pread == os_pread && ntv_os.map != nullptr; }

bool ntv_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

void ntv_sys_err(const char* text, int err) {
  if (err != 0)
    std::snprintf(g_sys_err, sizeof g_sys_err, "*%s - %s", text, std::strerror(err));
  else
    std::snprintf(g_sys_err, sizeof g_sys_err, "*%s", text);
}

const char* ntv_last_sys_err() { return g_sys_err; }
