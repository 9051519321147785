// Locks between sessions: the one lock primitive of the native files.
//
// Sessions are separate processes; they coordinate only through one-byte
// fcntl locks on the ".key" and ".dat" files. Every native lock goes through
// bt_share, which refuses a byte this session already holds (the system
// would grant it twice to one process), waits when asked, and after the
// wait setting (10 seconds) names the holder on a status line and waits on.
//
// Invariants:
// - A lock covers one byte; the session's lock list (FdCache) has an entry
//   for exactly the bytes this process holds through bt_share.
// - The alarm handler only sets bt_lock_timed_out.
// - A wait uses the process's one real-time interval timer and gives it
//   back: a timer the process had armed before the wait keeps its
//   remaining time, and one that ran out during the wait is delivered to
//   its own handler when the wait ends. A wait never cancels it.
// - The session's interrupt, end and stop signals reach a waiting session
//   (bt_on_wait_signals): the end ends it through the scope stack.
// - The status line exists only while a long wait goes on.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

extern volatile sig_atomic_t bt_lock_timed_out;
extern int force_write_locks;  // KIVO_WRITE_LOCKS: every lock exclusive

// How long a wait goes on before the status line names the holder
// (milliseconds; 10000 unless changed).
void bt_set_lock_wait_ms(unsigned ms);
unsigned bt_lock_wait_ms();

// The longest the next waits for a record lock go on (seconds; 0 = until
// the lock is granted): a record read with a TIMEOUT waits that long, then
// is refused as without a wait. The native driver sets it from the
// handle's wait time at each record operation.
void bt_set_wait_limit(uint32_t seconds);
uint32_t bt_wait_limit();

// The number that names this session in lock-holder fields (0 = none).
void bt_set_session_no(uint32_t n);
uint32_t bt_session_no();

// One-byte lock at `off` on a system descriptor: 1 on success.
int fcntl_lock(int osfd, uint64_t off, int wait, int lock, int excl);

// The lock primitive, at the slot's current position (bt_share) or at an
// explicit byte (bt_share_at). 1 granted or released, 0 refused.
template <class A>
int bt_share(int slot, int wait, int lock, int kind, int rec, int excl);
template <class A>
int bt_share_at(int slot, uint64_t off, int wait, int lock, int kind, int rec, int excl);

// Fills buf with the waiting message for the lock at `off`; 1.
template <class A>
int get_locker(int slot, uint64_t off, char* buf, size_t size, int kind, int rec);

// Shows (message) or removes (null) the status line of a long wait.
void bt_upd_stat(const char* msg);

// The window of that status line, drawn by the window manager, which sets
// it at start-up (screen_install); unset, a wait shows no status line.
struct BtStatusLine {
  uint32_t (*open)();                             // a one-line window; 0 when refused
  void (*write)(uint32_t wnd, const char* text);  // the line's text, full width
  void (*close)(uint32_t wnd);
  void (*show)();                                 // shows the current window now
};
void bt_on_status_line(const BtStatusLine& line);

// The session's signals during a lock wait, set at start-up by the local
// terminal (screen_install): `begin` lets them interrupt the wait, `take`
// acts on those that came as a key wait does (a stop stops the job and the
// wait goes on) and answers 1 when the session is to end, which the wait
// does at once through the scope stack, its timer and status line given
// back first; `end` puts the signals back as they were. Unset, a wait
// takes no signals.
struct BtWaitSignals {
  void (*begin)();
  int (*take)();
  void (*end)();
};
void bt_on_wait_signals(const BtWaitSignals& signals);

// Reads KIVO_WRITE_LOCKS.
void btlock_init();
