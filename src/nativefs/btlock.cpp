// Locks between sessions (btlock.h): the lock primitive, the waiting
// message and the status line of a long wait. Internal faults of this
// module are reported as "BT.C".
#include "nativefs/internal/btlock.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/osio.h"
#include "nativefs/internal/btlock_state.h"

using namespace btlock_state;

volatile sig_atomic_t bt_lock_timed_out = 0;
int force_write_locks = 0;

namespace btlock_state {

unsigned g_wait_ms = 10000;
uint32_t g_wait_limit_s = 0;  // bt_set_wait_limit
uint32_t g_session_no = 0;

// Status line of a long wait.
uint32_t g_stat_wnd = 0;
std::string g_stat_buf;

constexpr uint32_t kDbgGiveUpWait = 0x40000;

void timeout_fn(int) { bt_lock_timed_out = 1; }

BtStatusLine g_line{};  // bt_on_status_line
BtWaitSignals g_signals{};  // bt_on_wait_signals

// Acts on the session's signals that came during a wait: true when the
// session is to end.
bool session_ends() { return g_signals.take != nullptr && g_signals.take() != 0; }

int add_stat() {
  if (g_line.open == nullptr) return 0;
  g_stat_wnd = g_line.open();
  return g_stat_wnd != 0 ? 1 : 0;
}

void del_stat() {
  if (g_stat_wnd && g_line.close) g_line.close(g_stat_wnd);
  g_stat_wnd = 0;
}

void show_now() {
  if (g_line.show) g_line.show();
}

}  // namespace

void bt_on_status_line(const BtStatusLine& line) { g_line = line; }
void bt_on_wait_signals(const BtWaitSignals& signals) { g_signals = signals; }
void bt_set_lock_wait_ms(unsigned ms) { g_wait_ms = ms ? ms : 1; }
void bt_set_wait_limit(uint32_t seconds) { g_wait_limit_s = seconds; }
uint32_t bt_wait_limit() { return g_wait_limit_s; }
unsigned bt_lock_wait_ms() { return g_wait_ms; }
void bt_set_session_no(uint32_t n) { g_session_no = n; }
uint32_t bt_session_no() { return g_session_no; }

void btlock_init() { force_write_locks = std::getenv("KIVO_WRITE_LOCKS") != nullptr; }

int fcntl_lock(int osfd, uint64_t off, int wait, int lock, int excl) {
  struct flock fl = {};
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(off);
  fl.l_len = 1;
  int cmd = F_SETLK;
  if (lock) {
    fl.l_type = (excl || force_write_locks) ? F_WRLCK : F_RDLCK;
    if (wait) cmd = F_SETLKW;
  } else {
    fl.l_type = F_UNLCK;
  }
  return ntv_os.lock(osfd, cmd, &fl) == 0;
}

void bt_upd_stat(const char* msg) {
  int width = int(com->com_scr_cols);
  if (width <= 0) return;
  if (msg == nullptr) {
    if (g_stat_wnd == 0 && g_stat_buf.empty()) return;
    del_stat();
    g_stat_buf.clear();
    show_now();
    return;
  }
  if (g_stat_wnd == 0 && !add_stat()) return;
  std::string m = msg;
  size_t first = m.find('/');
  if (int(m.size()) > width - 1 && first != std::string::npos) {
    size_t last = m.rfind('/');
    m = m.substr(0, first + 1) + "..." + m.substr(last);
  }
  g_stat_buf.assign(size_t(width), ' ');
  g_stat_buf.replace(0, std::min(m.size(), size_t(width)), m, 0, std::min(m.size(), size_t(width)));
  if (g_line.write) g_line.write(g_stat_wnd, g_stat_buf.c_str());
  show_now();
}

template <class A>
int get_locker(int slot, uint64_t off, char* buf, size_t size, int kind, int rec) {
  const char* name = FdCache<A>::handle_nam(slot);
  int osfd = FdCache<A>::check_fd(slot);
  bool whole = false;
  uint32_t who = 0;
  if (osfd >= 0 && rec && (kind == kLockRecord || kind == kLockIndex)) {
    uint8_t b[A::kHdrUsed];
    size_t n = kind == kLockRecord ? size_t(A::kRecHdrSize) : size_t(A::kHdrUsed);
    int64_t at = kind == kLockRecord ? int64_t(off) : 0;
    if (ntv_os.pread(osfd, b, n, at) == ssize_t(n)) {
      whole = true;
      who = get_le32(b + (kind == kLockRecord ? A::kRecHdrLocker : A::kHdrLocker));
    }
  }
  if (whole) {
    // No look-up of a session's user initials exists: the number names it.
    std::snprintf(buf, size, "Waiting for lock held by session %d in %s", int(who), name);
    return 1;
  }
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(off);
  fl.l_len = 1;
  if (osfd >= 0 && ntv_os.lock(osfd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
    std::snprintf(buf, size, "Waiting for lock held by process %d in %s", int(fl.l_pid), name);
  else
    std::snprintf(buf, size, "Waiting for a locked record in %s", name);
  return 1;
}

template <class A>
int bt_share_at(int slot, uint64_t off, int wait, int lock, int kind, int rec, int excl) {
  int osfd = FdCache<A>::check_fd(slot);
  if (osfd < 0) return 0;
  if (lock && FdCache<A>::get_lock(slot, off) != nullptr) {
    errno = EDEADLK;  // this session holds the byte already
    return 0;
  }
  // No other process can open the data file: the lock list is the whole lock.
  if (FdCache<A>::sole(slot)) {
    if (lock)
      FdCache<A>::add_lock(slot, off, excl);
    else
      FdCache<A>::del_lock(slot, off, excl);
    return 1;
  }
  if (lock && wait) {
    // A lock nobody holds is granted without arming the alarm.
    if (fcntl_lock(osfd, off, 0, 1, excl)) {
      FdCache<A>::add_lock(slot, off, excl);
      return 1;
    }
    if (errno != EAGAIN && errno != EACCES) return 0;
  }
  std::unique_ptr<WaitTimer> timer;
  if (lock && wait) {
    // The wait limit is a record's: other locks wait until granted.
    bool record = kind == kLockRecord || kind == kLockBareRecord;
    timer = std::make_unique<WaitTimer>(g_wait_ms, record ? uint64_t(g_wait_limit_s) * 1000 : 0, timeout_fn);
    timer->rearm();
  }
  bt_lock_timed_out = 0;
  bool shown = false;
  int ok = 0;
  // The session's signals interrupt the wait; each wake-up takes those
  // that came. One that comes between the test and the wait's start is
  // taken at the next wake-up.
  const bool signals = timer != nullptr && g_signals.begin != nullptr && g_signals.end != nullptr;
  if (signals) g_signals.begin();
  bool ends = false;
  for (;;) {
    if (signals && session_ends()) {
      ends = true;
      break;
    }
    if (fcntl_lock(osfd, off, wait, lock, excl)) {
      ok = 1;
      break;
    }
    int e = errno;
    if (e != EINTR) {
      errno = e;
      break;
    }
    wait_disarm();
    if (com_dbg_ctl_bits & kDbgGiveUpWait) break;
    if (timer != nullptr && timer->limit_passed()) {
      errno = EAGAIN;  // refused as a lock nobody waits for
      break;
    }
    if (timer != nullptr && timer->status_due()) {
      char msg[256];
      get_locker<A>(slot, off, msg, sizeof msg, kind, rec);
      bt_upd_stat(msg);
      shown = true;
      timer->status_at = 0;
    }
    bt_lock_timed_out = 0;
    if (timer != nullptr) timer->rearm();
  }
  int e = errno;
  if (timer != nullptr) timer->restore();
  if (signals) g_signals.end();
  if (ok) {
    if (lock)
      FdCache<A>::add_lock(slot, off, excl);
    else
      FdCache<A>::del_lock(slot, off, excl);
  }
  if (shown) bt_upd_stat(nullptr);
  if (ends) scope_jump(INVOC_END_SESSION);
  errno = e;
  return ok;
}

template <class A>
int bt_share(int slot, int wait, int lock, int kind, int rec, int excl) {
  int64_t pos = FdCache<A>::tell(slot);
  if (pos < 0) return 0;
  return bt_share_at<A>(slot, uint64_t(pos), wait, lock, kind, rec, excl);
}

template int bt_share<Addr32>(int, int, int, int, int, int);
template int bt_share<Addr64>(int, int, int, int, int, int);
template int bt_share_at<Addr32>(int, uint64_t, int, int, int, int, int);
template int bt_share_at<Addr64>(int, uint64_t, int, int, int, int, int);
template int get_locker<Addr32>(int, uint64_t, char*, size_t, int, int);
template int get_locker<Addr64>(int, uint64_t, char*, size_t, int, int);
