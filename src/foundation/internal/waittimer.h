// The process's one interval timer (ITIMER_REAL, SIGALRM), shared by the
// waits that need a deadline: the native files' lock wait and the protocol's
// wait for a pipe peer. A wait takes the timer over and gives it back as it
// found it: a timer the process had armed before keeps its deadline, its
// handler and its interval, and one that ran out during the wait is
// delivered when the wait ends.
//
// The handler a wait installs must only set a flag (no restart flag, so a
// blocking call is interrupted with EINTR).
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <csignal>

// Milliseconds of the monotonic clock.
uint64_t wait_now_ms();
// Arms the interval timer for `ms` milliseconds, once.
void wait_arm(unsigned ms);
// Cancels the interval timer; the milliseconds that were left.
unsigned wait_disarm();

// The deadlines of one wait on the one interval timer: a status point, the
// wait limit, and the timer the process had armed before (its handler and
// remaining time are given back by restore()).
struct WaitTimer {
  uint64_t start = wait_now_ms();
  uint64_t status_at = 0;  // 0: none, or shown already
  uint64_t limit_at = 0;   // 0: no limit
  uint64_t outer_at = 0;   // 0: none armed before
  struct itimerval outer = {};
  struct sigaction outer_sa = {};
  bool outer_fired = false;

  // status_ms 0: no status point; limit_ms 0: no limit. `handler` becomes
  // the SIGALRM action until restore().
  WaitTimer(unsigned status_ms, uint64_t limit_ms, void (*handler)(int));
  // Arms the timer for the nearest deadline still ahead; false when none is.
  bool rearm();
  bool limit_passed() const { return limit_at != 0 && wait_now_ms() >= limit_at; }
  bool status_due() const { return status_at != 0 && wait_now_ms() >= status_at; }
  // The process's own timer and handler as they were, less the time the
  // wait took; one that ran out meanwhile is delivered now.
  void restore();
};
