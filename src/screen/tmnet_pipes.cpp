// The pipe transport (tmnet_pipes.h).
#include "screen/internal/tmnet_pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_pipes_state.h"

using namespace tmnet_pipes_state;

namespace tmnet_pipes_state {

std::string pipeRootSave;  // the root of the session's pipes; "" when none
std::string g_error;       // the text tmnet_start_pipes returns
uint64_t g_minute_ms = 60000;
volatile sig_atomic_t timedout = 0;


// The engine's wait for a returning peer blocks in open(2) of a FIFO,
// which only a signal can end; a signal that comes just before the open
// would be spent with nothing left to end it. So the alarm's handler, as
// a self-pipe's writer does, makes the wait's descriptors ready itself: it
// opens both FIFOs for reading and writing (an open that never waits), and
// an open of either, under way or still to come, finds its other end at
// once. The wait then closes these ends and looks whether a real peer is
// there. The paths are made before the handler is installed.
char wake_path[2][kWakePathMax];  // root.rd, root.wr
volatile sig_atomic_t wake_fd[2] = {-1, -1};

void alarm_trap(int sig) {
  if (sig != SIGALRM) return;
  const int saved = errno;
  timedout = 1;
  for (int i = 0; i < 2; ++i)
    if (wake_fd[i] < 0 && wake_path[i][0] != '\0')
      wake_fd[i] = open(wake_path[i], O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  errno = saved;
}

// Closes the ends the alarm's handler opened and forgets the alarm, with
// the alarm held back meanwhile; whether it had come.
bool take_alarm() {
  sigset_t alrm, old;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alrm, &old);
  const bool came = timedout != 0;
  for (volatile sig_atomic_t& fd : wake_fd)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  timedout = 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return came;
}

std::string path_of(const char* suffix) { return pipeRootSave + suffix; }

std::string dir_of(const std::string& root) {
  size_t slash = root.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : root.substr(0, slash);
}

// "" when the directory of the pipes is private to the effective user
// (made 0700 when missing); else why it cannot be used.
std::string check_dir(const std::string& dir) {
  std::string why = ss_private_dir(dir);
  return why.empty() ? why : "pipe directory " + why;
}

// "" when st is a FIFO of the effective user without group or other bits.
std::string check_fifo(const std::string& path, const struct stat& st) {
  if (!S_ISFIFO(st.st_mode)) return "pipe " + path + " is not a FIFO";
  if (st.st_uid != geteuid()) return "pipe " + path + " is owned by another user";
  if (st.st_mode & 077) return "pipe " + path + " is open to group or others (mode must be 0600)";
  return "";
}

// Makes the FIFO `path` (mode 0600) unless a private one is there.
std::string make_fifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) == 0) {
    // The umask may have narrowed the mode; nothing else can have widened
    // it, and the open below checks the file it gets.
    if (fchmodat(AT_FDCWD, path.c_str(), 0600, 0) != 0) return "can't set the mode of pipe " + path;
    return "";
  }
  if (errno != EEXIST) return "can't make pipe " + path + ": " + std::strerror(errno);
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0) return "can't make pipe " + path + ": " + std::strerror(errno);
  return check_fifo(path, st);
}

// Opens a pipe without following a link and checks what it opened. The
// descriptor, or -1 with *why set (*why stays "" when a signal ended a
// blocked open: errno is EINTR then).
int open_fifo(const std::string& path, int how, std::string* why) {
  int fd;
  do {
    fd = open(path.c_str(), how | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !timedout);
  if (fd < 0) {
    int e = errno;
    *why = e == EINTR ? "" : "can't open pipe " + path + ": " + std::strerror(e);
    errno = e;
    return -1;
  }
  struct stat st = {};
  std::string bad = fstat(fd, &st) != 0 ? "can't open pipe " + path : check_fifo(path, st);
  if (!bad.empty()) {
    close(fd);
    *why = bad;
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Whether the other side holds its ends of the pair: a writer on the pipe
// read here (no hang-up) and a reader on the one written (no error).
bool peer_present(const tmnet_conn* conn) {
  struct pollfd p[2] = {{conn->pipe_rd, POLLIN, 0}, {conn->pipe_wr, POLLOUT, 0}};
  if (poll(p, 2, 0) < 0) return false;
  const bool writer = !(p[0].revents & POLLHUP) || (p[0].revents & POLLIN);
  const bool reader = !(p[1].revents & (POLLERR | POLLHUP));
  return writer && reader;
}

void close_pipes(tmnet_conn* conn) {
  for (int32_t* fd : {&conn->pipe_rd, &conn->pipe_wr})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

// Opens both pipes in the order both sides share: R.rd first, then R.wr.
std::string open_pipes(tmnet_conn* conn, bool server) {
  std::string why;
  if (server) {
    conn->pipe_rd = open_fifo(path_of(".rd"), O_RDONLY, &why);
    if (conn->pipe_rd >= 0) conn->pipe_wr = open_fifo(path_of(".wr"), O_WRONLY, &why);
  } else {
    conn->pipe_wr = open_fifo(path_of(".rd"), O_WRONLY, &why);
    if (conn->pipe_wr >= 0) conn->pipe_rd = open_fifo(path_of(".wr"), O_RDONLY, &why);
  }
  return why;
}

std::string startServerPipes(tmnet_conn* conn) {
  for (const char* suffix : {".rd", ".wr"}) {
    std::string why = make_fifo(path_of(suffix));
    if (!why.empty()) return why;
  }
  return open_pipes(conn, true);
}

std::string startClientPipes(tmnet_conn* conn) { return open_pipes(conn, false); }

}  // namespace

std::string tmnet_make_pipe(const char* path) { return make_fifo(path); }

std::string tmnet_open_pipe(const char* path, int how, int* fd) {
  std::string why;
  *fd = open_fifo(path, how, &why);
  if (*fd < 0 && why.empty()) why = std::string("can't open pipe ") + path + ": interrupted";
  return why;
}

const char* tmnet_start_pipes(uint32_t* conn_h, const char* root) {
  if (root == nullptr || *root == '\0') return "no pipe root given";
  if (std::strlen(root) > kRootMax) {
    g_error = "pipe root longer than 255 characters: " + std::string(root, 64) + "...";
    return g_error.c_str();
  }
  g_error = check_dir(dir_of(root));
  if (!g_error.empty()) return g_error.c_str();
  pipeRootSave = root;
  uint32_t h = 0;
  tmnet_conn* conn = tmnet_conn_new(&h);
  conn->sock = -1;
  conn->flags = TMNET_FLAG_PIPES;
  conn->state = SOCK_STATE_UP;
  g_error = tmnet_role() == TMNET_ROLE_ENGINE ? startServerPipes(conn) : startClientPipes(conn);
  if (!g_error.empty()) {
    close_pipes(conn);
    tmnet_conn_free(h);
    return g_error.c_str();
  }
  *conn_h = h;
  return nullptr;
}

int tmnet_restart_pipes() {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return 0;
  const uint64_t limit_ms = tmnet_pipe_timeout_minutes() * g_minute_ms;
  tmnet_dbg_log(0x80, "restart_pipes: reopening %s (limit %llu ms)", pipeRootSave.c_str(),
                static_cast<unsigned long long>(limit_ms));
  close_pipes(conn);
  std::string why;
  if (tmnet_role() != TMNET_ROLE_ENGINE) {
    why = open_pipes(conn, false);
  } else {
    const std::string ends[2] = {path_of(".rd"), path_of(".wr")};
    for (int i = 0; i < 2; ++i) std::snprintf(wake_path[i], kWakePathMax, "%s", ends[i].c_str());
    take_alarm();
    // The wait takes the one interval timer over; a timer the session had
    // armed keeps its deadline and is delivered when the wait ends.
    WaitTimer timer(0, limit_ms, alarm_trap);
    timer.rearm();
    bool timed = false;
    for (;;) {
      why = open_pipes(conn, true);
      if (!why.empty()) break;
      if (!take_alarm()) break;  // both ends open, and no alarm came
      // The alarm came during this try: what was opened may have been the
      // handler's own ends. A peer that came with it is kept.
      if (conn->pipe_rd >= 0 && conn->pipe_wr >= 0 && peer_present(conn)) break;
      close_pipes(conn);
      if (timer.limit_passed()) {
        timed = true;
        break;
      }
      // Another deadline of the shared timer came first: wait on.
      timer.rearm();
    }
    if (timed) conn->state = SOCK_STATE_TIMED_OUT;
    timer.restore();
    take_alarm();
    wake_path[0][0] = wake_path[1][0] = '\0';
  }
  if (!why.empty()) tmnet_dbg_log(0x80, "restart_pipes: %s", why.c_str());
  if (conn->state == SOCK_STATE_TIMED_OUT) {
    close_pipes(conn);
    tmnet_dbg_log(0x80, "restart_pipes: timed out");
    return 0;
  }
  conn->state = SOCK_STATE_UP;
  return 1;
}

uint64_t tmnet_pipe_timeout_minutes() {
  const char* t = std::getenv("KIVO_PIPE_TIMEOUT");
  return t != nullptr ? std::strtoull(t, nullptr, 10) : 0;
}

void tmnet_cleanup_pipes() {
  if (pipeRootSave.empty()) return;
  if (tmnet_conn* conn = tmnet_conn_of(com->com_conn); conn != nullptr && (conn->flags & TMNET_FLAG_PIPES))
    close_pipes(conn);
  for (const char* suffix : {".uid", ".rd", ".wr"}) {
    std::string p = path_of(suffix);
    struct stat st = {};
    if (lstat(p.c_str(), &st) == 0) unlink(p.c_str());
  }
}

void enable_reconnect(tmnet_conn* conn) { conn->flags |= TMNET_FLAG_RECONNECT; }
void disable_reconnect(tmnet_conn* conn) { conn->flags &= ~TMNET_FLAG_RECONNECT; }

void tmnet_pipes_set_minute_ms(uint64_t ms) { g_minute_ms = ms; }
