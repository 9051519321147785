// writen and readn (tmnet_io.h).
#include "screen/tmnet_io.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "screen/tmnet_conn.h"
#include "screen/tmnet_log.h"

namespace {

// The longest wait poll's milliseconds can hold.
constexpr int kMaxWaitSeconds = 2147483;

ssize_t pipe_write(int fd, const uint8_t* p, size_t n) {
  return tmnet_without_sigpipe([&] { return write(fd, p, n); });
}

}  // namespace

ssize_t tmnet_without_sigpipe(const std::function<ssize_t()>& op) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t r = op();
  int e = errno;
  sigpending(&pending);
  if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
    struct timespec zero = {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return r;
}

int tmnet_ssl_retry(ssl_st* ssl, const std::function<int()>& op) {
  for (;;) {
    int r = op();
    if (r > 0) return r;
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return r;
  }
}

int writen(tmnet_conn* conn, int len, const void* buf, bool dump) {
  if (dump) tmnet_dbg_log_hexdump(4, buf, size_t(len > 0 ? len : 0), "writen() sending to socket");
  if (len <= 0) {
    tmnet_dbg_log(4, "writen(return) %d\n", 0);
    return 0;
  }
  if (conn->ssl != nullptr) {
    int r = tmnet_ssl_retry(conn->ssl, [&] { return SSL_write(conn->ssl, buf, len); });
    tmnet_dbg_log(4, "writen(ssl) wrote %d\n", r);
    return r > 0 ? r : 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  size_t left = size_t(len);
  while (left > 0) {
    ssize_t n;
    if (conn->flags & TMNET_FLAG_PIPES) {
      if (conn->state & SOCK_STATE_WAIT_RECONNECT) {
        tmnet_dbg_log(4, "writen(pipe) SOCK_STATE_WAIT_RECONNECT, return 0\n");
        return 0;
      }
      n = conn->pipe_wr >= 0 ? pipe_write(conn->pipe_wr, p, left) : (errno = EBADF, -1);
      tmnet_dbg_log(4, "writen(pipe) nwritten = %d\n", int(n));
      if (n < 0 && errno == EPIPE && (conn->flags & TMNET_FLAG_RECONNECT)) {
        tmnet_dbg_log(4, "writen(pipe) nwritten == -1, set SOCK_STATE_WAIT_RECONNECT, return 0\n");
        conn->state = SOCK_STATE_WAIT_RECONNECT;
        return 0;
      }
    } else {
      n = send(conn->sock, p, left, MSG_NOSIGNAL);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      tmnet_dbg_log(4, "send( ) failed, exiting, errno = %d\n", errno);
      tmnet_transport_failed(conn);
      return 0;
    }
    p += n;
    left -= size_t(n);
  }
  tmnet_dbg_log(4, "writen(return) %d\n", len);
  return len;
}

int readn(tmnet_conn* conn, int len, void* buf, int timeout, bool dump) {
  if (timeout != -1 && (conn->ssl == nullptr || SSL_pending(conn->ssl) == 0)) {
    struct pollfd pfd = {};
    pfd.fd = (conn->flags & TMNET_FLAG_PIPES) ? conn->pipe_rd : conn->sock;
    pfd.events = POLLIN;
    const int ms = timeout < 0 ? 0 : timeout > kMaxWaitSeconds ? kMaxWaitSeconds * 1000 : timeout * 1000;
    if (poll(&pfd, 1, ms) == 0) return 0;
  }
  if (len <= 0) return 0;
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t left = size_t(len);
  while (left > 0) {
    ssize_t n;
    if (conn->ssl != nullptr) {
      n = tmnet_ssl_retry(conn->ssl, [&] { return SSL_read(conn->ssl, p, int(left)); });
      if (n <= 0) errno = EIO;
    } else if (conn->flags & TMNET_FLAG_PIPES) {
      if (conn->state == SOCK_STATE_WAIT_RECONNECT) return 0;
      n = conn->pipe_rd >= 0 ? read(conn->pipe_rd, p, left) : (errno = EBADF, -1);
      if (n == 0 && (conn->flags & TMNET_FLAG_RECONNECT)) {
        tmnet_dbg_log(0x80, "readn(pipe) end of stream, set SOCK_STATE_WAIT_RECONNECT");
        conn->state = SOCK_STATE_WAIT_RECONNECT;
        return 0;
      }
    } else {
      n = recv(conn->sock, p, left, 0);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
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
