// Session monitor: the table of sessions in System V shared memory
// (docs/formats/monitor.md) and its listing, LS_GET_MONITOR.
//
// Invariants:
// - the slot bitmap changes only under the lock file's lock; a slot's
//   contents are written only by the session that owns it, without a lock;
// - the slot count is the one stored in the segment, and it is used only
//   after checking that its slots fit inside the segment;
// - a slot whose session no longer exists is taken back the next time a
//   session looks for a free slot;
// - every failure leaves the monitor off without a message.
#include "session/ls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "session/internal/ls_state.h"

using namespace ls_state;

namespace ls_state {

uint8_t* monitorHdr = nullptr;  // attached segment, null when off
int myMonitorSlot = -1;
key_t monitor_key = 0;
uint32_t monitor_slots = 0;
int monitor_shmid = -1;
int lock_fd = -1;
bool exit_handler_set = false;

constexpr int kShmMode = 0660;

uint8_t* slot_at(uint32_t i) {
  return monitorHdr + MON_HDR_BITMAP + monitor_slots / 8 + size_t(i) * kMonitorSlotSize;
}
uint8_t* my_slot() { return myMonitorSlot < 0 ? nullptr : slot_at(uint32_t(myMonitorSlot)); }
bool bit_set(uint32_t i) { return monitorHdr[MON_HDR_BITMAP + i / 8] & (1u << (i % 8)); }
void set_bit(uint32_t i, bool on) {
  uint8_t& b = monitorHdr[MON_HDR_BITMAP + i / 8];
  b = on ? uint8_t(b | (1u << (i % 8))) : uint8_t(b & ~(1u << (i % 8)));
}

// The null path: number 0, blank identity, path type 1, two zero bytes.
void null_path(uint8_t* p) {
  put_le32(p + PATH_TMP, 0);
  std::memset(p + PATH_AP, ' ', PATH_TYPE - PATH_AP);
  p[PATH_TYPE] = PATH_DATA;
  p[PATH_PAD] = p[PATH_PAD + 1] = 0;
}

// Copies a fixed-width text value, stopping early at a NUL, blank-filled.
void put_field(uint8_t* dst, size_t width, const char* src) {
  if (src == nullptr) src = "";
  put_text(dst, width, src, strnlen(src, width));
}

void stamp(uint8_t* slot) {
  uint8_t now[8];
  time_value_now(now);
  std::memcpy(slot + MON_DAY, now, 8);
}

// The data directory the lock file lives in: the session's, else the one
// start-up will find (the monitor starts before the common area is filled).
std::string lock_path() {
  std::string dir(com_text_view(com->com_data_path));
  if (dir.empty()) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string image;
    ss_find_image(std::string(exe, size_t(n)).c_str(), &image, &dir);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/kivo.monitor";
}

bool lock_table() {
  if (lock_fd < 0) return false;
  if (lseek(lock_fd, 0, SEEK_SET) < 0) return false;
  while (lockf(lock_fd, F_LOCK, 1) != 0)
    if (errno != EINTR) return false;
  return true;
}
void unlock_table() {
  if (lseek(lock_fd, 0, SEEK_SET) >= 0) (void)lockf(lock_fd, F_ULOCK, 1);
}

void release_at_exit() { monitorReleaseShm(); }

// A session that died without its exit handlers leaves its slot taken; the
// slot's process id tells whether its session is still there.
bool session_gone(const uint8_t* slot) {
  pid_t pid = pid_t(get_le32(slot + MON_PID));
  if (pid <= 0) return true;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Takes the first free slot under the lock; 0 when none is free.
int monitorFindFreeSlot() {
  if (!lock_table()) return 0;
  int found = -1;
  for (uint32_t i = 0; i < monitor_slots; ++i) {
    if (bit_set(i) && session_gone(slot_at(i))) set_bit(i, false);
    if (!bit_set(i)) {
      found = int(i);
      break;
    }
  }
  if (found >= 0) {
    uint8_t* s = slot_at(uint32_t(found));
    std::memset(s, 0, kMonitorSlotSize);
    put_le32(s + MON_PID, uint32_t(getpid()));
    put_le32(s + MON_STATE, MON_STARTED);
    stamp(s);
    std::memset(s + MON_UID, ' ', 3);
    s[MON_TYPE] = 255;
    std::memset(s + MON_NAME, ' ', 30);
    s[MON_OPT_B55] = 255;
    std::memset(s + MON_AP, ' ', 6);
    null_path(s + MON_PATH);
    set_bit(uint32_t(found), true);
    myMonitorSlot = found;
  }
  unlock_table();
  return found >= 0;
}

// Attaches the segment of monitor_key, creating it with `want` slots when
// it does not exist. Leaves monitorHdr null on any failure.
void monitor_attach(uint32_t want) {
  size_t size = monitor_segment_size(want);
  int id = shmget(monitor_key, size, IPC_CREAT | IPC_EXCL | kShmMode);
  if (id >= 0) {
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) return;
    auto* h = static_cast<uint8_t*>(p);
    std::memset(h, 0, size);
    put_le32(h + MON_HDR_VERSION, 1);
    put_le32(h + MON_HDR_SLOTS, want);
    shmdt(p);
  } else if (errno == EEXIST) {
    id = shmget(monitor_key, size, kShmMode);
    if (id < 0) return;
  } else {
    return;
  }
  if (!exit_handler_set) {
    std::atexit(release_at_exit);
    exit_handler_set = true;
  }
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return;
  shmid_ds ds{};
  auto* h = static_cast<uint8_t*>(p);
  uint32_t n = get_le32(h + MON_HDR_SLOTS);
  // The count comes from another process: trust it only when its slots fit.
  if (shmctl(id, IPC_STAT, &ds) != 0 || get_le32(h + MON_HDR_VERSION) != 1 || n % 32 != 0 ||
      n > (ds.shm_segsz - kMonitorSlack) / kMonitorSlotSize || monitor_segment_size(n) > ds.shm_segsz) {
    shmdt(p);
    return;
  }
  monitorHdr = h;
  monitor_slots = n;
  monitor_shmid = id;
}

}  // namespace

void ls_monitorSetup() {
  const char* key = std::getenv(kSetMonitorKey);
  if (key == nullptr || *key == '\0' || monitorHdr != nullptr) return;
  monitor_key = key_t(std::strtoul(key, nullptr, 0));
  const char* s = std::getenv("KIVO_MONITOR_SLOTS");
  unsigned long want = s ? std::strtoul(s, nullptr, 0) : 0;
  if (want > (1ul << 20)) want = 1ul << 20;
  want = (want + 31) / 32 * 32;

  std::string path = lock_path();
  if (path.empty()) return;
  lock_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kShmMode);
  if (lock_fd < 0) return;
  // Creating and clearing a new segment happens under the lock, so that no
  // session reads its header half-written.
  if (lock_table()) {
    monitor_attach(uint32_t(want));
    unlock_table();
  }
  if (monitorHdr == nullptr || !monitorFindFreeSlot()) monitorReleaseShm();
}

void ls_monitor(uint32_t mask, ...) {
  uint8_t* s = my_slot();
  if (s == nullptr) return;
  va_list ap;
  va_start(ap, mask);
  if (mask & MON_SET_STATE) put_le32(s + MON_STATE, va_arg(ap, uint32_t));
  put_field(s + MON_DB, 3, mask & MON_SET_DB ? va_arg(ap, const char*) : "");
  put_field(s + MON_AP, 3, mask & MON_SET_AP ? va_arg(ap, const char*) : "");
  s[MON_TYPE] = mask & MON_SET_TYPE ? uint8_t(va_arg(ap, int)) : 255;
  put_field(s + MON_NAME, 30, mask & MON_SET_NAME ? va_arg(ap, const char*) : "");
  s[MON_OPT_B55] = mask & MON_SET_B55 ? uint8_t(va_arg(ap, int)) : 255;
  put_le32(s + MON_OPT_W56, mask & MON_SET_W56 ? va_arg(ap, uint32_t) : 0);
  s[MON_OPT_B60] = mask & MON_SET_B60 ? uint8_t(va_arg(ap, int)) : 0;
  s[MON_OPT_B61] = mask & MON_SET_B61 ? uint8_t(va_arg(ap, int)) : 0;
  put_le32(s + MON_OPT_W64, mask & MON_SET_W64 ? va_arg(ap, uint32_t) : 0);
  if (mask & MON_SET_B68) s[MON_OPT_B68] = uint8_t(va_arg(ap, int));
  va_end(ap);
  stamp(s);
  std::memcpy(s + MON_UID, com->com_user_id, 3);
}

int ls_monitorState(uint32_t state, const uint8_t* path) {
  uint8_t* s = my_slot();
  if (s == nullptr) return -1;
  int previous = int(get_le32(s + MON_STATE));
  put_le32(s + MON_STATE, state);
  if (state == MON_FILE_IO && path != nullptr)
    std::memcpy(s + MON_PATH, path, kPathSize);
  else
    null_path(s + MON_PATH);
  stamp(s);
  return previous;
}

void ls_monitorUID(const uint8_t* dusr) {
  if (uint8_t* s = my_slot(); s && dusr) std::memcpy(s + MON_UID, dusr, 3);
}

std::unique_ptr<uint8_t[]> ls_monitorGetCurrent() {
  uint8_t* s = my_slot();
  if (s == nullptr) return nullptr;
  auto copy = std::make_unique<uint8_t[]>(kMonitorSlotSize);
  std::memcpy(copy.get(), s, kMonitorSlotSize);
  return copy;
}

void ls_monitorRestore(std::unique_ptr<uint8_t[]> copy) {
  if (uint8_t* s = my_slot(); s && copy) std::memcpy(s, copy.get(), kMonitorSlotSize);
}

int monitorLockSlot() { return 1; }
int monitorUnlockSlot() { return 0; }

void monitorReleaseShm() {
  int slot = myMonitorSlot;
  myMonitorSlot = -1;
  if (monitorHdr != nullptr) {
    if (slot >= 0 && lock_table()) {
      // Only a slot that is still ours: a slot reclaimed after a stop and
      // taken by another session is no longer this session's to free.
      if (get_le32(slot_at(uint32_t(slot)) + MON_PID) == uint32_t(getpid())) set_bit(uint32_t(slot), false);
      unlock_table();
    }
    shmdt(monitorHdr);
    monitorHdr = nullptr;
  }
  if (lock_fd >= 0) {
    close(lock_fd);
    lock_fd = -1;
  }
  monitor_slots = 0;
  monitor_shmid = -1;
}

void ls_listing_record(const uint8_t* slot, uint8_t* rec) {
  std::memset(rec, 0, kMonitorListSize);
  std::memcpy(rec + MONL_PID, slot + MON_PID, 4);
  std::memcpy(rec + MONL_RESERVED, slot + MON_RESERVED, 4);
  std::memcpy(rec + MONL_DAY, slot + MON_DAY, 8);
  uint32_t state = get_le32(slot + MON_STATE);
  rec[MONL_STATE] = uint8_t(state);
  std::memcpy(rec + MONL_UID, slot + MON_UID, 3);
  std::memcpy(rec + MONL_AP, slot + MON_AP, 3);
  std::memcpy(rec + MONL_DB, slot + MON_DB, 3);
  std::memcpy(rec + MONL_SLOT, slot + MON_TYPE, MON_AP - MON_TYPE);
  if (state == MON_FILE_IO)
    std::memcpy(rec + MONL_PATH, slot + MON_PATH, kPathSize);
  else
    null_path(rec + MONL_PATH);
}

int ls_get_monitor(uint32_t arb) {
  if (monitorHdr == nullptr) return 0;
  rec_output.clear(arb);
  int written = 0;
  for (uint32_t i = 0; i < monitor_slots; ++i) {
    if (!bit_set(i)) continue;
    uint8_t slot[kMonitorSlotSize];
    std::memcpy(slot, slot_at(i), sizeof slot);  // the owner may be writing it
    uint8_t rec[kMonitorListSize];
    ls_listing_record(slot, rec);
    uint32_t status = 0;
    if (rec_output.write(arb, rec, kMonitorListSize, &status)) ++written;
  }
  return written;
}

int ls_monitor_slot() { return myMonitorSlot; }
const uint8_t* ls_monitor_segment() { return monitorHdr; }
