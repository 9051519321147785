// The client's terminal outside the show: its end, the interrupt it asks
// for, the keepalive of the yield, suspend and resume (tmnet_srv.h).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_ssl.h"
#include "screen/internal/wm1_front.h"

namespace {

// How long a finished terminal waits for its client to close its end.
constexpr int kFinishWaitMs = 5000;
// The descriptor the client's end of the link is read from.
int read_descriptor(const tmnet_conn* conn) {
  return (conn->flags & TMNET_FLAG_PIPES) != 0 ? conn->pipe_rd : conn->sock;
}

// Waits until the peer closes its end of `fd` or the time is up; what it
// still sends is read and dropped.
void wait_for_close(int fd, int ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    struct pollfd p = {fd, POLLIN, 0};
    const int n = poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    char drop[512];
    const ssize_t got = read(fd, drop, sizeof drop);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

namespace wm {

void tmnet_srv_finish(uint8_t*) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return;
  tmnet_dbg_log(1, "srv_attach: Finish function called");
  {
    // A client that is gone already does not stop the end.
    TmnetFailuresReturn failures_return;
    tmnet_send_msg(conn, TMNET_MSG_FINISH | TMNET_MSG_HEADER, 0, nullptr);
  }
  // On TLS the session ends by the protocol's own handshake: our
  // close_notify goes after FINISH, and the client's, which a client sends
  // as it closes, is taken there. Read past as raw bytes, it left a client
  // that waits for ours and this end waiting for the client's close until
  // both limits ran out.
  if (conn->ssl != nullptr) tmnet_teardown_ssl(conn);
  // The pipe files go at once; the wait goes on on a copy of the read end,
  // so the session ends as soon as its client has read FINISH and closed.
  const int fd = read_descriptor(conn);
  const int watched = fd >= 0 ? dup(fd) : -1;
  tmnet_cleanup_pipes();
  if (watched < 0) return;
  wait_for_close(watched, kFinishWaitMs);
  close(watched);
}

void tmnet_srv_suspend() {}
void tmnet_srv_resume() {}

}  // namespace wm

int tmnet_srv_check_interrupt() {
  if (tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8)) return 1;
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return 0;
  // The receive serves every interrupt and request that waits and hands
  // back no interrupt header: it ends when nothing more is there.
  tmnet_set_recv_timeout(0);
  tmnet_recv_msg(conn, TMNET_MSG_INTERRUPT | TMNET_MSG_HEADER, 0, nullptr);
  tmnet_dbg_log(1, "srv_ping: Failed to receive reply from Application Client.");
  return 0;
}

// Nothing goes to the client: a client that is gone shows at the next
// read or write.
int tmnet_srv_ping() { return 1; }

// The client's interrupt is the terminal's: the window manager's interrupt
// takes it (a memory note under KIVO_BREAK_MM, else the debugger's stop).
void tmnet_srv_interrupt() { wm_interrupt(); }
