// The shared interval timer of the waits (waittimer.h).
#include "foundation/internal/waittimer.h"

#include <time.h>

#include <algorithm>

// Lends the process's one real-time interval timer to a wait and gives it back afterwards. The
// constructor saves the timer and SIGALRM action it finds and turns the delays into monotonic
// deadlines, rearm() sets the timer for the nearest one, and restore() reinstates both, raising an
// outer expiry that fell due meanwhile.
uint64_t wait_now_ms() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// One shot, as it_interval stays zero: 2500 ms becomes 2 s and 500000 us. Passing 0 stops the
// timer.
void wait_arm(unsigned ms) {
  struct itimerval it = {};
  it.it_value.tv_sec = ms / 1000;
  it.it_value.tv_usec = (ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &it, nullptr);
}

unsigned wait_disarm() {
  struct itimerval zero = {}, old = {};
  setitimer(ITIMER_REAL, &zero, &old);
  return unsigned(old.it_value.tv_sec * 1000 + old.it_value.tv_usec / 1000);
}

namespace {
uint64_t ms_of(const struct timeval& tv) { return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000; }
}  // namespace

WaitTimer::WaitTimer(unsigned status_ms, uint64_t limit_ms, void (*handler)(int)) {
  getitimer(ITIMER_REAL, &outer);
  if (outer.it_value.tv_sec != 0 || outer.it_value.tv_usec != 0)
    outer_at = start + std::max<uint64_t>(ms_of(outer.it_value), 1);
  if (status_ms != 0) status_at = start + status_ms;
  if (limit_ms != 0) limit_at = start + limit_ms;
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the wait must be interrupted
  sigaction(SIGALRM, &sa, &outer_sa);
}

bool WaitTimer::rearm() {
  uint64_t now = wait_now_ms();
  // The outer expiry is only noted here; clearing its deadline keeps it from being chosen again.
  if (outer_at != 0 && now >= outer_at) {
    outer_fired = true;
    outer_at = 0;
  }
  uint64_t next = 0;
  for (uint64_t at : {status_at, limit_at, outer_at})
    if (at != 0 && (next == 0 || at < next)) next = at;
  if (next == 0) return false;
  // A deadline already reached still gets 1 ms, because 0 would disarm the timer and no signal
  // would come.
  wait_arm(unsigned(next > now ? next - now : 1));
  return true;
}

void WaitTimer::restore() {
  wait_disarm();
  // Must precede raise(), so that the signal meets the outer action.
  sigaction(SIGALRM, &outer_sa, nullptr);
  uint64_t now = wait_now_ms();
  if (outer_at != 0 && now >= outer_at) outer_fired = true;
  if (outer_fired) {
    if (outer.it_interval.tv_sec != 0 || outer.it_interval.tv_usec != 0) {
      struct itimerval again = {};
      again.it_value = outer.it_interval;
      again.it_interval = outer.it_interval;
      setitimer(ITIMER_REAL, &again, nullptr);
    }
    raise(SIGALRM);
  } else if (outer_at != 0) {
    // The copy keeps the outer interval; with 3800 ms left, it_value becomes 3 s and 800000 us.
    struct itimerval left = outer;
    uint64_t ms = outer_at - now;
    left.it_value.tv_sec = time_t(ms / 1000);
    left.it_value.tv_usec = suseconds_t((ms % 1000) * 1000);
    setitimer(ITIMER_REAL, &left, nullptr);
  }
}
