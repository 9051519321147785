// The state of fdcache.cpp that its test seams (fdcache_testseam.cpp)
// reset: only fdcache.cpp and the seams include this header.
#pragma once

#include "nativefs/internal/fdcache.h"
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/osio.h"

namespace fdcache_state {

// One file the session has open, shared by every slot naming it.
struct FdFile {
  dev_t dev = 0;
  ino_t ino = 0;
  int osfd = -1;          // -1 while parked
  int refs = 0;           // slots naming it
  int excl_refs = 0;      // of them opened for exclusive use
  int open_lock = 0;      // open lock taken: 1 shared, 2 exclusive
  uint32_t last_use = 0;  // stamp of the latest access through any slot
  std::string path;       // path of the slot that opened it
  int reopen_flags = 0;
  std::vector<FdLock> locks;
  // Read-only shared mapping of the file, reserved beyond the file's
  // length so that it seldom moves; bytes [0, map_valid) are known to
  // exist. Native files only grow while sessions have them open.
  uint8_t* map = nullptr;
  size_t map_len = 0;
  uint64_t map_valid = 0;
  bool map_refused = false;  // the system would not map it: reads go through pread
  uint32_t sys_reads = 0;    // reads served by pread before the first mapping
};

struct FdSlot {
  std::string path;  // empty: free
  int reopen_flags = 0;
  uint8_t excl = 0;
  int64_t pos = 0;
  std::shared_ptr<FdFile> file;
};

// The state of one build.
template <class A>
struct FdState {
  FdSlot slots[kFdSlots];
  // Slots [0, slots_used) have been taken at some time; every slot past them
  // is free, so the searches of the slots stop there (a session uses a few
  // dozen of the 1024).
  int slots_used = 0;
  bool started = false;
  uint32_t cache_max = 0xFFFFFFFFu;
  uint32_t cache_cnt = 0;
  uint32_t last_hit = 0;
  uint32_t free_cnt = 1;
  FILE* log = nullptr;
  unsigned long log_mask = ~0ul;
};

template <class A>
FdState<A>& st() {
  static FdState<A> s;
  return s;
}

void drop_map(FdFile& f);

}  // namespace fdcache_state
