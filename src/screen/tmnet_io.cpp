// writen and readn (tmnet_io.h).
#include "screen/internal/tmnet_io.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"

namespace {

// The longest wait poll's milliseconds can hold.
constexpr int kMaxWaitSeconds = 2147483;
// The read limit when KIVO_NET_READ_LIMIT does not give one.
constexpr int kDefaultReadLimitSeconds = 3600;
// tmnet_set_read_limit_ms's value; kLimitFromSetting while none was given.
constexpr int kLimitFromSetting = -2;
// Holds milliseconds, -1 for no limit, or kLimitFromSetting, which is -2 so that it differs from
// both.
int g_read_limit_ms = kLimitFromSetting;

// write has no counterpart to send's MSG_NOSIGNAL, so a pipe needs the signal mask around the
// call.
ssize_t pipe_write(int fd, const uint8_t* p, size_t n) {
  return tmnet_without_sigpipe([&] { return write(fd, p, n); });
}

// Monotonic, so that setting the system clock neither shortens nor stretches a wait in progress.
int64_t now_ms() {
  struct timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The peer of this process's connections, as its messages name it.
const char* peer_name() {
  const int role = tmnet_role();
  return role == TMNET_ROLE_ENGINE || role == TMNET_ROLE_BROKER || role == TMNET_ROLE_NET_SERVER ? "the client"
                                                                                                : "the server";
}

// The peer sent or took nothing within the limit: the connection fails.
void silent(tmnet_conn* conn, const char* what) {
  // The state bit and the log line come before tmnet_transport_failed, because that call may end
  // the process.
  conn->state |= SOCK_STATE_SILENT;
  const std::string said = tmnet_silence_text();
  tmnet_dbg_log(2, "%s: %s", what, said.c_str());
  tmnet_transport_failed(conn, said.c_str());
}

}  // namespace

// Every negative value becomes -1, so a caller cannot store kLimitFromSetting by accident. A 0
// here stays a limit of zero milliseconds, whereas 0 in KIVO_NET_READ_LIMIT means no limit.
void tmnet_set_read_limit_ms(int ms) { g_read_limit_ms = ms < 0 ? -1 : ms; }

int tmnet_read_limit_ms() {
  if (g_read_limit_ms != kLimitFromSetting) return g_read_limit_ms;
  const char* v = std::getenv("KIVO_NET_READ_LIMIT");
  long n = kDefaultReadLimitSeconds;
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long got = std::strtol(v, &end, 10);
    // The whole string must be a number in range, or the default stands: "600" gives 600000 ms,
    // while "60s", "-5" and a number too big for poll give 3600000. The upper bound also keeps n *
    // 1000 within an int.
    if (*end == '\0' && got >= 0 && got <= kMaxWaitSeconds) n = got;
  }
  return n == 0 ? -1 : int(n * 1000);
}

// Returns false only when the limit ran out. True means that the caller should try its read or
// write, which may still fail: an error or hang-up on the descriptor also ends the poll with a
// positive result.
bool tmnet_wait_fd(int fd, short events, int limit_ms) {
  const int64_t deadline = limit_ms < 0 ? 0 : now_ms() + limit_ms;
  for (;;) {
    struct pollfd p = {fd, events, 0};
    // The rest is worked out anew on each pass, so signals cannot stretch the wait: with a limit
    // of 5000 ms and a signal after 2000, the next poll gets 3000.
    const int left = limit_ms < 0 ? -1 : int(std::max<int64_t>(0, deadline - now_ms()));
    const int r = poll(&p, 1, left);
    if (r > 0) return true;
    if (r == 0) return false;
    // A wait that failed otherwise lets the read or write that follows say
    // what is wrong.
    if (errno != EINTR) return true;
  }
}

void tmnet_limit_socket(int sock) {
  const int ms = tmnet_read_limit_ms();
  if (sock < 0 || ms < 0) return;
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string tmnet_silence_text() {
  const int ms = tmnet_read_limit_ms();
  return std::string(peer_name()) + " sent or took nothing for " + std::to_string(ms < 0 ? 0 : ms / 1000) +
         " seconds (KIVO_NET_READ_LIMIT): the connection is closed";
}

ssize_t tmnet_without_sigpipe(const std::function<ssize_t()>& op) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was already pending is not this write's, so it must stay pending for whoever it
  // was meant for.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t r = op();
  int e = errno;
  sigpending(&pending);
  if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
    struct timespec zero = {};
    // Takes the signal without waiting. This has to happen before the old mask returns, since
    // unblocking a pending SIGPIPE would deliver it.
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return r;
}

// The limit applies to each wait, not to the whole call. When it runs out, the result is 0 or less
// with errno ETIMEDOUT, by which writen tells silence from other TLS failures. The op must repeat
// the same call with the same buffer, as OpenSSL expects of a retried write.
int tmnet_ssl_retry(ssl_st* ssl, const std::function<int()>& op, int limit_ms) {
  for (;;) {
    int r = op();
    if (r > 0) return r;
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return r;
    if (!tmnet_wait_fd(SSL_get_fd(ssl), e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, limit_ms)) {
      errno = ETIMEDOUT;
      return r;
    }
  }
}

int writen(tmnet_conn* conn, int len, const void* buf, bool dump) {
  if (dump) tmnet_dbg_log_hexdump(4, buf, size_t(len > 0 ? len : 0), "writen() sending to socket");
  if (len <= 0) {
    tmnet_dbg_log(4, "writen(return) %d\n", 0);
    return 0;
  }
  const int limit = tmnet_read_limit_ms();
  if (conn->ssl != nullptr) {
    int r = tmnet_ssl_retry(conn->ssl, [&] { return SSL_write(conn->ssl, buf, len); }, limit);
    tmnet_dbg_log(4, "writen(ssl) wrote %d\n", r);
    if (r <= 0 && errno == ETIMEDOUT) silent(conn, "writen(ssl)");
    return r > 0 ? r : 0;
  }
  const bool pipes = (conn->flags & TMNET_FLAG_PIPES) != 0;
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  size_t left = size_t(len);
  while (left > 0) {
    ssize_t n;
    if (pipes && (conn->state & SOCK_STATE_WAIT_RECONNECT)) {
      tmnet_dbg_log(4, "writen(pipe) SOCK_STATE_WAIT_RECONNECT, return 0\n");
      return 0;
    }
    const int fd = pipes ? conn->pipe_wr : conn->sock;
    // poll ignores a negative descriptor and would sit out the whole limit, so the wait is skipped
    // and the write fails at once with EBADF.
    if (fd >= 0 && !tmnet_wait_fd(fd, POLLOUT, limit)) {
      silent(conn, "writen");
      return 0;
    }
    if (pipes) {
      // Once the pipe has room, a write of at most PIPE_BUF bytes does not
      // wait.
      n = fd >= 0 ? pipe_write(fd, p, std::min(left, size_t(PIPE_BUF))) : (errno = EBADF, -1);
      tmnet_dbg_log(4, "writen(pipe) nwritten = %d\n", int(n));
      // Without TMNET_FLAG_RECONNECT, a broken pipe falls through to tmnet_transport_failed below.
      if (n < 0 && errno == EPIPE && (conn->flags & TMNET_FLAG_RECONNECT)) {
        tmnet_dbg_log(4, "writen(pipe) nwritten == -1, set SOCK_STATE_WAIT_RECONNECT, return 0\n");
        conn->state = SOCK_STATE_WAIT_RECONNECT;
        return 0;
      }
    } else {
      // Room in the socket may be less than `left`. MSG_DONTWAIT makes send take what fits instead
      // of blocking beyond the limit, and the loop waits again for the rest.
      n = send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      tmnet_dbg_log(4, "send( ) failed, exiting, errno = %d\n", errno);
      tmnet_transport_failed(conn);
      return 0;
    }
    // Progress starts a new wait with the full limit, so a slow peer that keeps taking bytes is
    // not treated as silent.
    p += n;
    left -= size_t(n);
  }
  tmnet_dbg_log(4, "writen(return) %d\n", len);
  return len;
}

// One attempt with no wait limit: the result is the transport's own, so it may be short or
// negative, and the caller has to deal with the rest.
int tmnet_write_sock(tmnet_conn* conn, const void* buf, int len) {
  tmnet_dbg_log_hexdump(4, buf, size_t(len > 0 ? len : 0), "written to socket");
  if (len < 0) return -1;
  if (conn->ssl != nullptr) return int(tmnet_without_sigpipe([&] { return ssize_t(SSL_write(conn->ssl, buf, len)); }));
  if (conn->flags & TMNET_FLAG_PIPES)
    return int(pipe_write(conn->pipe_wr, static_cast<const uint8_t*>(buf), size_t(len)));
  return int(send(conn->sock, buf, size_t(len), MSG_NOSIGNAL));
}

// A single read that may return fewer bytes than asked. readn hands a TLS result on to
// SSL_get_error, so it must come back unchanged and with no other OpenSSL call in between.
int tmnet_read_sock(tmnet_conn* conn, void* buf, int len) {
  if (len < 0) return -1;
  if (conn->ssl != nullptr) return SSL_read(conn->ssl, buf, len);
  if (conn->flags & TMNET_FLAG_PIPES) return int(read(conn->pipe_rd, buf, size_t(len)));
  return int(recv(conn->sock, buf, size_t(len), 0));
}

int readn(tmnet_conn* conn, int len, void* buf, int timeout, bool dump) {
  const bool pipes = (conn->flags & TMNET_FLAG_PIPES) != 0;
  const int fd = pipes ? conn->pipe_rd : conn->sock;
  // Bytes that OpenSSL has already decrypted no longer show on the descriptor, so polling it could
  // report silence while data is at hand.
  if (timeout != -1 && (conn->ssl == nullptr || SSL_pending(conn->ssl) == 0)) {
    struct pollfd pfd = {};
    pfd.fd = fd;
    pfd.events = POLLIN;
    // A timeout below -1 polls without waiting, and a large one is cut so that the milliseconds
    // fit an int.
    const int ms = timeout < 0 ? 0 : timeout > kMaxWaitSeconds ? kMaxWaitSeconds * 1000 : timeout * 1000;
    // Nothing in time is not a failure here: the connection stays usable and the caller may call
    // again.
    if (poll(&pfd, 1, ms) == 0) return 0;
  }
  if (len <= 0) return 0;
  // Applies anew to each wait in the loop, so it also covers a message that stops halfway; unlike
  // `timeout`, running out of it fails the connection.
  const int limit = tmnet_read_limit_ms();
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t left = size_t(len);
  short wanted = POLLIN;  // what TLS waits for, else the bytes
  while (left > 0) {
    if (pipes && conn->state == SOCK_STATE_WAIT_RECONNECT) return 0;
    const bool held = conn->ssl != nullptr && SSL_pending(conn->ssl) > 0;
    if (!held && fd >= 0 && !tmnet_wait_fd(fd, wanted, limit)) {
      silent(conn, "readn");
      return 0;
    }
    ssize_t n = tmnet_read_sock(conn, p, int(left));
    if (conn->ssl != nullptr) {
      if (n <= 0) {
        const int e = SSL_get_error(conn->ssl, int(n));
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          // TLS may have to send before it can read on. Waiting for POLLIN then could last until
          // the limit, with both sides waiting.
          wanted = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
          continue;
        }
        // A TLS failure need not set errno, and a leftover EINTR would make the test below repeat
        // the read forever.
        errno = EIO;
      }
      // The read is no longer held up by a TLS write, so the next wait is for incoming bytes
      // again.
      wanted = POLLIN;
    } else if (pipes && n == 0 && (conn->flags & TMNET_FLAG_RECONNECT)) {
      tmnet_dbg_log(0x80, "readn(pipe) end of stream, set SOCK_STATE_WAIT_RECONNECT");
      // End of stream means that the peer closed its end; bytes already read of this message are
      // given up, as the result is 0.
      conn->state = SOCK_STATE_WAIT_RECONNECT;
      return 0;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of stream does not set errno, so 0 is logged instead of an old value.
      tmnet_dbg_log(4, "recv( ) failed, exiting, errno = %d\n", n == 0 ? 0 : errno);
      tmnet_transport_failed(conn);
      return 0;
    }
    p += n;
    left -= size_t(n);
  }
  if (dump) tmnet_dbg_log_hexdump(4, buf, size_t(len), "read from socket");
  return len;
}
