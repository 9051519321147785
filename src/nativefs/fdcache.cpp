// Descriptor cache of the native files and the data-file locks (fdcache.h).
//
// Owns the two tables of 1024 virtual descriptors (one per build), the
// system descriptors behind them (one per file, shared by the slots of
// that file) and the session's list of byte locks per file. Internal
// faults of this module are reported as KIVO_MODULE.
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
#include <span>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/system.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/osio.h"
#include "nativefs/internal/fdcache_state.h"

using namespace fdcache_state;

namespace fdcache_state {

template <class A>
void fd_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

template <class A>
void fd_log(int level, const char* fmt, ...) {
  auto& s = st<A>();
  if (s.log == nullptr || (s.log_mask & (1ul << (level - 1))) == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(s.log, fmt, ap);
  va_end(ap);
  std::fflush(s.log);
}

template <class A>
void start_once() {
  auto& s = st<A>();
  if (s.started) return;
  s.started = true;
  s.cache_max = 0xFFFFFFFFu;
  if (const char* v = std::getenv("KIVO_MAX_FILES")) {
    unsigned long n = std::strtoul(v, nullptr, 0);
    if (n != 0) s.cache_max = uint32_t(n);
  }
  if (const char* p = std::getenv("KIVO_FD_CACHE_LOG")) {
    if (*p) s.log = ss_fopen_private_as_user(p, true);  // private, never through a link
    if (const char* m = std::getenv("KIVO_FD_CACHE_CODE")) s.log_mask = std::strtoul(m, nullptr, 0);
  }
  fd_log<A>(1, "fd_cache_max = %d\n", int(s.cache_max));
}

template <class A>
FdSlot* slot_of(int slot) {
  if (slot < 0 || slot >= kFdSlots) return nullptr;
  FdSlot* sl = &st<A>().slots[slot];
  return sl->path.empty() ? nullptr : sl;
}

// Gives up the descriptor of the least recently used file that holds no
// counted lock and no exclusive slot. 1 when one was given up.
template <class A>
int free_one_fd() {
  auto& s = st<A>();
  FdFile* best = nullptr;
  int best_slot = -1;
  for (int i = 0; i < s.slots_used; ++i) {
    FdSlot& sl = s.slots[i];
    if (sl.path.empty() || !sl.file || sl.file->osfd < 0) continue;
    FdFile* f = sl.file.get();
    if (!f->locks.empty()) {
      fd_log<A>(1, "Bypassing for locks %s\n", sl.path.c_str());
      continue;
    }
    if (f->excl_refs > 0) {
      fd_log<A>(1, "Bypassing for exclusivity %s\n", sl.path.c_str());
      continue;
    }
    if (best == nullptr || f->last_use < best->last_use) {
      best = f;
      best_slot = i;
    }
  }
  if (best == nullptr) {
    fd_log<A>(1, "Didn't  find anything to free!\n");
    return 0;
  }
  ntv_os.close(best->osfd);
  best->osfd = -1;
  s.cache_cnt--;
  fd_log<A>(1, "Freed slot %d - %s\n", best_slot, s.slots[best_slot].path.c_str());
  return 1;
}

template <class A>
int free_fd() {
  auto& s = st<A>();
  int n = 0;
  for (uint32_t i = 0; i < s.free_cnt; ++i) {
    if (!free_one_fd<A>()) break;
    ++n;
  }
  fd_log<A>(1, "free_fd returning %d\n", n > 0);
  return n > 0;
}

bool too_many_files(int e) { return e == EMFILE || e == ENFILE; }

// Opens `path`, giving descriptors up while the system says there are too
// many. The descriptor, or -1 with errno.
template <class A>
int open_with_room(const char* path, int flags, int mode, const char* sorry) {
  for (;;) {
    int fd = ntv_os.open(path, flags, mode);
    if (fd >= 0) return fd;
    int e = errno;
    if (!too_many_files(e)) return -1;
    fd_log<A>(1, "failed too many files (%d) - freeing some entries\n", e);
    if (!free_fd<A>()) {
      fd_log<A>(1, "%s", sorry);
      errno = e;
      return -1;
    }
    fd_log<A>(1, "free_fd said ok\n");
  }
}

void drop_map(FdFile& f) {
  if (f.map != nullptr) ntv_os.unmap(f.map, f.map_len);
  f.map = nullptr;
  f.map_len = 0;
  f.map_valid = 0;
}

constexpr uint64_t kMapMin = 1u << 20;
constexpr uint64_t kMapMax = 1ull << 44;

// The mapped bytes [off, off + n) of the file behind descriptor fd, or
// null: mapping is off, the system refused it, or the bytes lie past the
// file's end (the caller's pread then reports what the system says).
// Maps the file anew, twice its length, when it has outgrown the mapping;
// maps it first only once kFdMapAfterReads reads went to the system.
const uint8_t* map_range(FdFile& f, int fd, uint64_t off, size_t n) {
  if (f.map_refused || !ntv_os_maps_reads()) return nullptr;
  if (f.map == nullptr && f.sys_reads < kFdMapAfterReads) {
    ++f.sys_reads;
    return nullptr;
  }
  uint64_t end = off + n;
  if (end < off) return nullptr;
  if (end <= f.map_valid) return f.map + off;
  struct stat sb;
  if (ntv_os.fstat(fd, &sb) != 0) return nullptr;
  uint64_t size = uint64_t(sb.st_size);
  if (end > size) return nullptr;
  if (size > f.map_len) {
    drop_map(f);
    uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t len = std::max(size * 2, kMapMin);
    len = (len + page - 1) / page * page;
    void* m = len <= kMapMax ? ntv_os.map(fd, size_t(len)) : MAP_FAILED;
    if (m == MAP_FAILED || m == nullptr) {
      f.map_refused = true;
      return nullptr;
    }
    f.map = static_cast<uint8_t*>(m);
    f.map_len = size_t(len);
  }
  f.map_valid = std::min<uint64_t>(size, f.map_len);
  return end <= f.map_valid ? f.map + off : nullptr;
}

// Takes the open lock on a file's byte 1 without waiting. Not counted in
// the lock list: it lapses with the descriptor and is retaken on reopen.
int take_open_lock(int osfd, int excl) {
  if (fcntl_lock(osfd, kDatLockOpen, 0, 1, excl)) return 1;
  if (errno == EACCES) errno = EAGAIN;
  return 0;
}

template <class A>
int reopen_fd(int slot) {
  auto& s = st<A>();
  FdSlot& sl = s.slots[slot];
  FdFile& f = *sl.file;
  if (f.osfd >= 0) {
    os_fault(KIVO_MODULE, __LINE__, "Trying to reopen open file");
    return f.osfd;
  }
  fd_log<A>(1, "reopening slot %d - %s\n", slot, sl.path.c_str());
  if (s.cache_cnt >= s.cache_max) {
    fd_log<A>(1, "%d >= %d - freeing %d fd's\n", int(s.cache_cnt), int(s.cache_max), int(s.free_cnt));
    free_fd<A>();
  }
  int fd = open_with_room<A>(sl.path.c_str(), sl.reopen_flags, 0666, "free_fd said no\n");
  if (fd < 0) {
    int e = errno;
    fd_log<A>(1, "Can't Reopen %s - %s\n", sl.path.c_str(), std::strerror(e));
    os_fault(KIVO_MODULE, __LINE__, "Can't Reopen %s - %s", sl.path.c_str(), std::strerror(e));
    errno = e;
    return -1;
  }
  if (f.open_lock != 0 && !take_open_lock(fd, f.open_lock == 2)) {
    // Another session opened the file exclusively while it was parked.
    int e = errno;
    ntv_os.close(fd);
    errno = e;
    return -1;
  }
  f.osfd = fd;
  // The path may name another file by now: map what was opened.
  drop_map(f);
  f.map_refused = false;
  s.cache_cnt++;
  fd_log<A>(1, "ok - cache_cnt = %d\n", int(s.cache_cnt));
  return fd;
}

template <class A>
FdFile* file_of(int slot) {
  FdSlot* sl = slot_of<A>(slot);
  return sl ? sl->file.get() : nullptr;
}

}  // namespace

template <class A>
bool FdCache<A>::verify_eof_on = false;

template <class A>
int FdCache<A>::open(const char* path, int excl, int flags, int mode) {
  auto& s = st<A>();
  start_once<A>();
  if (std::strlen(path) > size_t(kFdPathMax)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (s.cache_cnt >= s.cache_max) {
    fd_log<A>(1, "%d >= %d - freeing %d fd's\n", int(s.cache_cnt), int(s.cache_max), int(s.free_cnt));
    free_fd<A>();
  }
  int slot = -1;
  for (int i = 0; i < s.slots_used; ++i)
    if (s.slots[i].path.empty()) {
      slot = i;
      break;
    }
  if (slot < 0 && s.slots_used < kFdSlots) slot = s.slots_used;
  if (slot < 0) {
    errno = ENFILE;
    return -1;
  }
  // The slots ever taken: a search of the others would find none in use.
  const std::span<FdSlot> in_use(s.slots, size_t(s.slots_used));
  fd_log<A>(1, "Trying to open fd_cache[%d] for %s (%d)\n", slot, path, flags);
  // A file this session holds open is joined without a descriptor of its
  // own: closing a second descriptor would drop every lock the process
  // holds on the file.
  if (!(flags & (O_EXCL | O_TRUNC))) {
    struct stat pre;
    if (::stat(path, &pre) == 0)
      for (auto& other : in_use)
        if (!other.path.empty() && other.file && other.file->osfd >= 0 && other.file->dev == pre.st_dev &&
            other.file->ino == pre.st_ino) {
          FdSlot& sl = s.slots[slot];
          sl.path = path;
          if (slot >= s.slots_used) s.slots_used = slot + 1;
          sl.reopen_flags = flags & ~(O_CREAT | O_EXCL | O_TRUNC);
          sl.excl = excl ? 1 : 0;
          sl.pos = 0;
          sl.file = other.file;
          sl.file->refs++;
          if (excl) sl.file->excl_refs++;
          sl.file->last_use = s.last_hit++;
          fd_log<A>(1, "ok - joined, cache_cnt = %d\n", int(s.cache_cnt));
          return slot;
        }
  }
  int fd = open_with_room<A>(path, flags, mode, "free_fd said sorry\n");
  if (fd < 0) {
    int e = errno;
    fd_log<A>(1, "giving up (%d)\n", e);
    errno = e;
    return -1;
  }
  struct stat sb;
  if (ntv_os.fstat(fd, &sb) != 0) {
    int e = errno;
    ntv_os.close(fd);
    fd_log<A>(1, "giving up (%d)\n", e);
    errno = e;
    return -1;
  }
  // A file this session already has open keeps its one descriptor.
  std::shared_ptr<FdFile> file;
  for (auto& other : in_use)
    if (!other.path.empty() && other.file && other.file->dev == sb.st_dev && other.file->ino == sb.st_ino) {
      file = other.file;
      break;
    }
  if (file) {
    // A file cut short by this open must not be read through the mapping
    // of its old length.
    if (flags & O_TRUNC) drop_map(*file);
    if (file->osfd < 0) {
      // A parked file comes back through this open: its open lock too.
      if (file->open_lock != 0 && !take_open_lock(fd, file->open_lock == 2)) {
        int e = errno;
        ntv_os.close(fd);
        fd_log<A>(1, "giving up (%d)\n", e);
        errno = e;
        return -1;
      }
      file->osfd = fd;
      s.cache_cnt++;
    } else {
      ntv_os.close(fd);
    }
  } else {
    file = std::make_shared<FdFile>();
    file->dev = sb.st_dev;
    file->ino = sb.st_ino;
    file->osfd = fd;
    s.cache_cnt++;
  }
  FdSlot& sl = s.slots[slot];
  sl.path = path;
  if (slot >= s.slots_used) s.slots_used = slot + 1;
  sl.reopen_flags = flags & ~(O_CREAT | O_EXCL | O_TRUNC);
  sl.excl = excl ? 1 : 0;
  sl.pos = 0;
  sl.file = file;
  file->refs++;
  if (excl) file->excl_refs++;
  file->last_use = s.last_hit++;
  fd_log<A>(1, "ok - last_hit = %d, cache_cnt = %d\n", int(s.last_hit), int(s.cache_cnt));
  return slot;
}

template <class A>
int FdCache<A>::close(int slot) {
  auto& s = st<A>();
  FdSlot* sl = slot_of<A>(slot);
  if (sl == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "Trying to close unopened descriptor");
    return -1;
  }
  FdFile& f = *sl->file;
  fd_log<A>(1, "closing fd_cache[%d] os_handle = %d - %s\n", slot, f.osfd, sl->path.c_str());
  int rc = 0;
  f.refs--;
  if (sl->excl) f.excl_refs--;
  // The descriptor closes with the file's last slot: closing it earlier
  // would drop the locks the other slots hold.
  if (f.refs == 0 && f.osfd >= 0) {
    s.cache_cnt--;
    rc = ntv_os.close(f.osfd);
    f.osfd = -1;
  }
  if (f.refs == 0) drop_map(f);
  sl->file.reset();
  sl->path.clear();
  sl->excl = 0;
  sl->pos = 0;
  return rc;
}

template <class A>
int FdCache<A>::check_fd(int slot) {
  auto& s = st<A>();
  FdSlot* sl = slot_of<A>(slot);
  if (sl == nullptr) {
    errno = EBADF;
    return -1;
  }
  sl->file->last_use = s.last_hit++;
  if (sl->file->osfd >= 0) return sl->file->osfd;
  return reopen_fd<A>(slot);
}

namespace fdcache_state {
// Runs a positioned transfer at the slot's position and moves it on.
template <class A, class F>
ssize_t at_position(int slot, F io) {
  int fd = FdCache<A>::check_fd(slot);
  if (fd < 0) return -1;
  FdSlot& sl = st<A>().slots[slot];
  ssize_t r = io(fd, sl.pos);
  if (r > 0) sl.pos += r;
  return r;
}
}  // namespace

template <class A>
ssize_t FdCache<A>::read(int slot, void* buf, size_t n) {
  return at_position<A>(slot, [&](int fd, int64_t pos) -> ssize_t {
    if (const uint8_t* m = map_range(*st<A>().slots[slot].file, fd, uint64_t(pos), n)) {
      std::memcpy(buf, m, n);
      return ssize_t(n);
    }
    return ntv_os.pread(fd, buf, n, pos);
  });
}

template <class A>
ssize_t FdCache<A>::write(int slot, const void* buf, size_t n) {
  return at_position<A>(slot, [&](int fd, int64_t pos) {
    ssize_t r = ntv_os.pwrite(fd, buf, n, pos);
    // Bytes written inside the mapping are there to be read from it.
    FdFile& f = *st<A>().slots[slot].file;
    if (r > 0 && f.map != nullptr && uint64_t(pos + r) > f.map_valid)
      f.map_valid = std::min<uint64_t>(uint64_t(pos + r), f.map_len);
    return r;
  });
}

template <class A>
const uint8_t* FdCache<A>::mapped(int slot, uint64_t off, size_t n) {
  FdFile* f = file_of<A>(slot);
  if (f == nullptr || f->map == nullptr || !ntv_os_maps_reads()) return nullptr;
  uint64_t end = off + n;
  return end >= off && end <= f->map_valid ? f->map + off : nullptr;
}

template <class A>
const uint8_t* FdCache<A>::mapping(int slot, uint64_t* valid) {
  FdFile* f = file_of<A>(slot);
  if (f == nullptr || f->map == nullptr || !ntv_os_maps_reads()) return nullptr;
  *valid = f->map_valid;
  return f->map;
}

template <class A>
ssize_t FdCache<A>::readv(int slot, const struct iovec* v, int cnt) {
  return at_position<A>(slot, [&](int fd, int64_t pos) { return ntv_os.preadv(fd, v, cnt, pos); });
}

template <class A>
ssize_t FdCache<A>::writev(int slot, const struct iovec* v, int cnt) {
  return at_position<A>(slot, [&](int fd, int64_t pos) { return ntv_os.pwritev(fd, v, cnt, pos); });
}

template <class A>
int64_t FdCache<A>::seek(int slot, int64_t off, int whence) {
  int fd = check_fd(slot);
  if (fd < 0) return -1;
  FdSlot& sl = st<A>().slots[slot];
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = sl.pos;
  } else if (whence == SEEK_END) {
    struct stat sb;
    if (ntv_os.fstat(fd, &sb) != 0) return -1;
    base = sb.st_size;
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  int64_t np = base + off;
  if (np < 0) {
    errno = EINVAL;
    return -1;
  }
  sl.pos = np;
  return np;
}

template <class A>
int64_t FdCache<A>::tell(int slot) {
  FdSlot* sl = slot_of<A>(slot);
  return sl ? sl->pos : -1;
}

template <class A>
int FdCache<A>::fstat(int slot, struct stat* sb) {
  int fd = check_fd(slot);
  if (fd < 0) return -1;
  return ntv_os.fstat(fd, sb);
}

template <class A>
const char* FdCache<A>::handle_nam(int slot) {
  FdSlot* sl = slot_of<A>(slot);
  return sl ? sl->path.c_str() : "";
}

template <class A>
void FdCache<A>::verify_eof(int slot, addr_t eof) {
  if (!verify_eof_on) return;
  struct stat sb;
  if (fstat(slot, &sb) != 0) {
    os_fault(KIVO_MODULE, __LINE__, "verify_eof() - can't reposition back to starting point!");
    return;
  }
  if (uint64_t(sb.st_size) != uint64_t(eof))
    os_fault(KIVO_MODULE, __LINE__, "Invalid eof(%llu,%llu) on %s", (unsigned long long)eof,
             (unsigned long long)sb.st_size, handle_nam(slot));
}

template <class A>
void FdCache<A>::add_lock(int slot, uint64_t off, int share) {
  FdFile* f = file_of<A>(slot);
  if (f == nullptr) return;
  f->locks.push_back({off, uint8_t(share ? 1 : 0)});
  fd_log<A>(2, "Adding lock at %llu to %d for %s\n", (unsigned long long)off, int(f->locks.size()),
            handle_nam(slot));
}

template <class A>
const FdLock* FdCache<A>::get_lock(int slot, uint64_t off) {
  FdFile* f = file_of<A>(slot);
  if (f == nullptr) return nullptr;
  for (const FdLock& l : f->locks)
    if (l.offset == off) return &l;
  return nullptr;
}

template <class A>
void FdCache<A>::del_lock(int slot, uint64_t off, int share) {
  FdFile* f = file_of<A>(slot);
  if (f == nullptr) return;
  fd_log<A>(2, "Freeing lock at %llu from %d for %s\n", (unsigned long long)off, int(f->locks.size()),
            handle_nam(slot));
  if (f->locks.empty()) {
    os_fault(KIVO_MODULE, __LINE__, "del_lock() on zero");
    return;
  }
  for (auto it = f->locks.begin(); it != f->locks.end(); ++it)
    if (it->offset == off) {
      if (it->share != (share ? 1 : 0)) {
        os_fault(KIVO_MODULE, __LINE__, "unexpected lock share type for %s\n", handle_nam(slot));
        return;
      }
      f->locks.erase(it);
      return;
    }
  // No entry for the byte: the list is the count, nothing to remove.
}

template <class A>
uint32_t FdCache<A>::lock_count(int slot) {
  FdFile* f = file_of<A>(slot);
  return f ? uint32_t(f->locks.size()) : 0;
}

template <class A>
int FdCache<A>::lock_hdr(int slot, int excl) {
  int fd = check_fd(slot);
  if (fd < 0) return 0;
  FdFile* f = file_of<A>(slot);
  // Another slot of this process already holds it as strongly: asking the
  // system again would turn an exclusive open lock into a shared one.
  if (f->open_lock >= (excl ? 2 : 1)) return 1;
  if (!take_open_lock(fd, excl)) return 0;
  if (f->open_lock < (excl ? 2 : 1)) f->open_lock = excl ? 2 : 1;
  return 1;
}

template <class A>
int FdCache<A>::lockDataFile(int slot, int locker_ids, uint16_t* status, int* taken) {
  if (taken) *taken = 0;
  if (seek(slot, 0, SEEK_SET) != 0) {
    *status = kNtvSeek;
    return 0;
  }
  if (!bt_share<A>(slot, 1, 1, kLockDataHdr, locker_ids, 1)) {
    *status = kNtvLocked;
    return 0;
  }
  if (taken) *taken = 1;
  return 1;
}

template <class A>
int FdCache<A>::unlockDataFile(int slot, uint16_t* status, int* taken) {
  if (taken && !*taken) return 1;
  if (seek(slot, 0, SEEK_SET) != 0 || !bt_share<A>(slot, 0, 0, kLockDataHdr, 0, 1)) {
    *status = kNtvLocked;
    return 0;
  }
  if (taken) *taken = 0;
  return 1;
}

namespace fdcache_state {
uint64_t record_lock_byte(uint64_t addr, int bare) { return bare ? kBareLockBase + addr : addr; }
}  // namespace

template <class A>
uint16_t FdCache<A>::brflock(int slot, uint32_t* flags, addr_t* locked, int bare, int locker_ids) {
  if ((*flags & kBrfLockAtRead) == 0) return kNtvOk;
  if (*flags & kBrfLockHeld) return kNtvHeld;
  int64_t pos = tell(slot);
  if (pos < 0) return kNtvLocked;
  int wait = (*flags & kBrfLockWait) ? 1 : 0;
  if (!bt_share_at<A>(slot, record_lock_byte(uint64_t(pos), bare), wait, 1, bare ? kLockBareRecord : kLockRecord,
                      locker_ids, 1))
    return kNtvLocked;
  *flags &= ~(kBrfLockAtRead | kBrfLockWait);
  *flags |= kBrfLockHeld;
  *locked = addr_t(pos);
  return kNtvOk;
}

template <class A>
int FdCache<A>::brfunlock(int slot, uint32_t* flags, addr_t* locked, int bare) {
  int ended = 0;
  if (*flags & kBrfLockHeld) {
    bt_share_at<A>(slot, record_lock_byte(uint64_t(*locked), bare), 0, 0, kLockRecord, 0, 1);
    *flags &= ~kBrfLockHeld;
    ended = 1;
  }
  *locked = A::kNone;
  return ended;
}

template <class A>
int FdCache<A>::claim_record(int slot, addr_t addr) {
  const uint64_t off = record_lock_byte(uint64_t(addr), 0);
  if (get_lock(slot, off) != nullptr) return -1;
  return bt_share_at<A>(slot, off, 0, 1, kLockRecord, 0, 1) ? 1 : 0;
}

template <class A>
void FdCache<A>::release_claim(int slot, addr_t addr) {
  bt_share_at<A>(slot, record_lock_byte(uint64_t(addr), 0), 0, 0, kLockRecord, 0, 1);
}

template <class A>
uint32_t FdCache<A>::cache_cnt() {
  return st<A>().cache_cnt;
}

template <class A>
uint32_t FdCache<A>::cache_max() {
  return st<A>().cache_max;
}

template <class A>
bool FdCache<A>::sole(int slot) {
  const FdFile* f = file_of<A>(slot);
  return f != nullptr && f->open_lock == 2;
}

template <class A>
bool FdCache<A>::others_open(int slot) {
  const int fd = check_fd(slot);
  if (fd < 0) return true;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(kDatLockOpen);
  fl.l_len = 1;
  if (ntv_os.lock(fd, F_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

template <class A>
bool FdCache<A>::slot_is_open(int slot) {
  FdSlot* sl = slot_of<A>(slot);
  return sl && sl->file->osfd >= 0;
}

template <class A>
bool FdCache<A>::holds_file(const char* path) {
  struct stat sb;
  if (::stat(path, &sb) != 0) return false;
  const auto& s = st<A>();
  for (int i = 0; i < s.slots_used; ++i) {
    const FdSlot& sl = s.slots[i];
    if (!sl.path.empty() && sl.file && sl.file->dev == sb.st_dev && sl.file->ino == sb.st_ino) return true;
  }
  return false;
}

template class FdCache<Addr32>;
template class FdCache<Addr64>;
