// Descriptor cache of the native files and the locks of the data files.
//
// A session may keep more native files open than the system lets one
// process hold descriptors, so the native layers reach every file through a
// virtual descriptor: a slot of a table of 1024 (one table per build). A
// slot names its file and holds a system descriptor only while one is
// available; the least recently used slot that holds no counted lock and was
// not opened for exclusive use gives its descriptor up when they run short
// ("parked"), and its next access opens the file again.
//
// Invariants:
// - Slot numbers 0..1023 are the virtual descriptors; -1 is "none". System
//   descriptor 0 is a valid descriptor; a slot without one holds -1.
// - One system descriptor per file (device and inode) per build: fcntl
//   locks belong to the process and the system drops them all when any
//   descriptor of the file is closed, so two slots of one file share one
//   descriptor, one lock list and one lock count, and a file is parked only
//   when none of its slots is exclusive and it holds no counted lock.
// - Each slot keeps its own file position; reads and writes are positioned.
// - Reads may come from a read-only shared mapping of the file (one per
//   file, dropped when the file closes, reopens or is truncated by an open
//   of this session); writes always go through the system, whose page
//   cache the mapping shares. Native files never shrink while open. A file
//   is mapped only after kFdMapAfterReads reads went through the system
//   since it was opened: a file opened for a read by key or two is cheaper
//   to read with pread than to map and unmap (the unmap flushes the TLB of
//   every core the session ran on), while a file read more often than that
//   (the system and dictionary files a session keeps open) is read from
//   its mapping from then on, by key and in key order without the index
//   lock.
// - A parked file whose open lock was taken gets it back when it reopens;
//   when that is refused the access fails with EAGAIN.
// - Lock bytes: ".dat" byte 0 is the data-file lock, byte 1 the open lock,
//   a wrapped record's lock its first byte; the records of a bare file lock
//   at kBareLockBase + their address, apart from every byte of a file.
// - A data file no other process can open (its open lock held exclusively
//   by this process) takes no system lock for its record holds and its
//   data-file lock: the lock list alone answers for them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

#include "nativefs/internal/ntvaddr.h"

inline constexpr int kFdSlots = 1024;
inline constexpr int kFdPathMax = 255;
inline constexpr uint64_t kBareLockBase = 1ull << 62;
// Reads of a file served by the system before its mapping is made.
inline constexpr uint32_t kFdMapAfterReads = 8;

// Lock bytes of a data file.
inline constexpr uint64_t kDatLockHeader = 0;
inline constexpr uint64_t kDatLockOpen = 1;

// Record-lock flags of a BRF handle.
inline constexpr uint32_t kBrfLockAtRead = 0x02;  // lock the record at the next read
inline constexpr uint32_t kBrfLockHeld = 0x04;    // a record lock is held
inline constexpr uint32_t kBrfLockWait = 0x08;    // wait for that lock

// Lock kinds: they only word the waiting message.
inline constexpr int kLockOther = 0;
inline constexpr int kLockIndex = 1;
inline constexpr int kLockDataHdr = 2;
inline constexpr int kLockRecord = 3;      // record header carries the locker's session number
inline constexpr int kLockBareRecord = 4;  // record without a header

// One byte lock the session holds.
struct FdLock {
  uint64_t offset;
  uint8_t share;  // 1 exclusive, 0 shared
};

template <class A>
class FdCache {
 public:
  using addr_t = typename A::addr_t;

  // Slot number, or -1 with errno set (ENFILE when every slot is taken).
  static int open(const char* path, int excl, int flags, int mode);
  // Result of closing the descriptor (0 when the slot held none); frees the slot.
  static int close(int slot);
  // Reads are served from a shared mapping of the file when they can be.
  static ssize_t read(int slot, void* buf, size_t n);
  static ssize_t write(int slot, const void* buf, size_t n);
  static ssize_t readv(int slot, const struct iovec* v, int cnt);
  static ssize_t writev(int slot, const struct iovec* v, int cnt);
  // New position, or -1 with errno set.
  static int64_t seek(int slot, int64_t off, int whence);
  static int64_t tell(int slot);
  // The bytes [off, off + n) as the file's mapping shows them now, or null
  // when they are not mapped. No system call; never remaps. The bytes
  // change under the caller when any session writes them.
  static const uint8_t* mapped(int slot, uint64_t off, size_t n);
  // The whole mapping as `mapped` shows its bytes: its start, and in
  // *valid the length of the bytes known to exist; null when the file is
  // not mapped. For a caller that reads several places of the file in a
  // row; it holds until the next call into this cache.
  static const uint8_t* mapping(int slot, uint64_t* valid);
  static int fstat(int slot, struct stat* st);
  // The slot's system descriptor, reopening a parked file; -1 on failure.
  static int check_fd(int slot);
  static const char* handle_nam(int slot);
  // Internal fault when the switch is on and the file's end differs from eof.
  static void verify_eof(int slot, addr_t eof);
  static bool verify_eof_on;  // set by the record-file layer's start-up

  // The session's byte locks on the slot's file.
  static void add_lock(int slot, uint64_t off, int share);
  static const FdLock* get_lock(int slot, uint64_t off);
  static void del_lock(int slot, uint64_t off, int share);
  static uint32_t lock_count(int slot);

  // Open lock, without waiting: 1 taken, 0 refused (errno EAGAIN).
  static int lock_hdr(int slot, int excl);
  // Whether no other process can have the file open: this process holds
  // its open lock exclusively. Its byte locks (record holds, the data-file
  // lock) then concern this session alone: they are kept in the lock list
  // without asking the system. The index file's locks still go to the
  // system: a tool may lock an index without opening its data file.
  static bool sole(int slot);
  // Whether another process holds the file's open lock (has it open); true
  // when that cannot be told. A file parked by its own process holds no
  // lock while parked.
  static bool others_open(int slot);
  // Data-file lock, waiting: 1 or 0 with *status 6 or 20. `taken` may be null.
  static int lockDataFile(int slot, int locker_ids, uint16_t* status, int* taken);
  static int unlockDataFile(int slot, uint16_t* status, int* taken);
  // Record lock at the slot's position (the record's address): native status.
  static uint16_t brflock(int slot, uint32_t* flags, addr_t* locked, int bare, int locker_ids);
  // Releases a held record lock; 1 when one ended (the caller then tells the
  // file manager), 0 otherwise. *locked becomes kNone in every case.
  static int brfunlock(int slot, uint32_t* flags, addr_t* locked, int bare);
  // The lock of the wrapped record at addr for a slot being reused, without
  // waiting: 1 taken, -1 held by this session already, 0 held by another.
  static int claim_record(int slot, addr_t addr);
  static void release_claim(int slot, addr_t addr);

  // Slots holding a system descriptor, and the limit on them.
  static uint32_t cache_cnt();
  static uint32_t cache_max();
  static bool slot_is_open(int slot);  // holds a descriptor (not parked, not free)
  // Whether a slot of this build names the file at path (same device and
  // inode): a tool of the session then reaches it through this build, so
  // that closing its own slot leaves the session's locks alone.
  static bool holds_file(const char* path);
};

extern template class FdCache<Addr32>;
extern template class FdCache<Addr64>;

// The named calls of the 32-bit build.
inline int kivo_open(const char* p, int excl, int flags, int mode) { return FdCache<Addr32>::open(p, excl, flags, mode); }
inline int kivo_close(int s) { return FdCache<Addr32>::close(s); }
inline ssize_t kivo_read(int s, void* b, size_t n) { return FdCache<Addr32>::read(s, b, n); }
inline ssize_t kivo_write(int s, const void* b, size_t n) { return FdCache<Addr32>::write(s, b, n); }
inline int64_t kivo_seek(int s, uint32_t off, int whence) { return FdCache<Addr32>::seek(s, off, whence); }
inline int check_fd(int s) { return FdCache<Addr32>::check_fd(s); }
inline const char* brf_handle_nam(int s) { return FdCache<Addr32>::handle_nam(s); }
