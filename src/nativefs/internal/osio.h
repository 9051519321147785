// The one door of the native files to the operating system.
//
// Every system call of the descriptor cache and the locks goes through the
// table `ntv_os`. Tests replace single slots to fault the layers above
// (short reads, a full disk, refused locks) and put the table back with
// ntv_os_reset(). Positions are explicit (pread/pwrite): each virtual
// descriptor keeps its own file position.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <fcntl.h>

#include <cstdint>

struct NtvOs {
  int (*open)(const char* path, int flags, int mode);                     // open(2)
  int (*close)(int fd);                                                   // close(2)
  ssize_t (*pread)(int fd, void* buf, size_t n, int64_t off);            // pread(2)
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, int64_t off);     // pwrite(2)
  ssize_t (*preadv)(int fd, const struct iovec* v, int cnt, int64_t off);   // preadv(2)
  ssize_t (*pwritev)(int fd, const struct iovec* v, int cnt, int64_t off);  // pwritev(2)
  int (*fstat)(int fd, struct stat* st);                                  // fstat(2)
  int (*lock)(int fd, int cmd, struct flock* fl);                         // fcntl(2) locks
  void* (*map)(int fd, size_t len);          // read-only shared mmap(2) from 0; MAP_FAILED on failure
  int (*unmap)(void* at, size_t len);        // munmap(2)
  int (*rename)(const char* from, const char* to);  // rename(2): a file put in place of another
};

extern NtvOs ntv_os;
// Puts the real system calls back in every slot.
void ntv_os_reset();
// Whether reads may be served from a shared mapping of the file: only
// while the read slot is the system's own, so that a test that replaces
// it (a fault, a counter) sees every read.
bool ntv_os_maps_reads();
