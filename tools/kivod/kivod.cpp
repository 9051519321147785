#include "kivod.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "screen/tmnet.h"
#include "screen/tmnet_tools.h"

namespace {

int g_self[2] = {-1, -1};
volatile sig_atomic_t g_stop = 0;

void say(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "kivod[%d]: %s\n", int(getpid()), line);
  std::fflush(stderr);
}

void on_signal(int sig) {
  int saved = errno;
  if (sig != SIGCHLD) g_stop = 1;
  if (g_self[1] >= 0) (void)!write(g_self[1], "x", 1);
  errno = saved;
}

// The self-pipe and the handlers of this process (made anew in a child;
// SIGTERM and SIGINT only set the stop flag when `stop_flag`, else they end
// the process).
bool open_self_pipe(bool stop_flag) {
  for (int& fd : g_self)
    if (fd >= 0) close(fd);
  if (pipe2(g_self, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &sa, nullptr);
  if (!stop_flag) sa.sa_handler = SIG_DFL;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  return true;
}

void drain_self_pipe() {
  char buf[64];
  while (read(g_self[0], buf, sizeof buf) > 0) {
  }
}

// How long, past a SIGTERM, an engine and then a client's process have to
// end before they are killed.
constexpr int kEngineGraceMs = 300;
constexpr int kChildGraceMs = 700;

int64_t now_ms() {
  struct timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void set_nonblocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// ---------------------------------------------------------------- one client

// Bytes to the client without waiting: the count written, 0 when it
// takes none now, -1 when it left.
ssize_t to_client(tmnet_conn* conn, const char* p, size_t n) {
  if (conn->ssl != nullptr) {
    const int w = tmnet_without_sigpipe([&] { return ssize_t(SSL_write(conn->ssl, p, int(n))); });
    if (w > 0) return w;
    const int e = SSL_get_error(conn->ssl, w);
    return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ? 0 : -1;
  }
  const ssize_t w = send(conn->sock, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (w >= 0) return w;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// Bytes from the client without waiting: the count read, -1 when none
// waits, 0 when it left.
ssize_t from_client(tmnet_conn* conn, char* p, size_t n) {
  if (conn->ssl != nullptr) {
    const int r = SSL_read(conn->ssl, p, int(n));
    if (r > 0) return r;
    const int e = SSL_get_error(conn->ssl, r);
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? -1 : 0;
  }
  const ssize_t r = read(conn->sock, p, n);
  if (r >= 0) return r;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : 0;
}

// Whether the client sent anything (or ended its side) behind its LOGIN
// block: a client sends nothing before it has the answer.
bool client_sent_more(tmnet_conn* conn) {
  if (conn->ssl != nullptr && SSL_pending(conn->ssl) > 0) return true;
  struct pollfd p = {conn->sock, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Bytes on their way to one side: written as the side takes them; `since`
// is when the side last took some while bytes waited.
struct Outbox {
  std::string bytes;
  size_t at = 0;
  int64_t since = 0;
  bool empty() const { return at >= bytes.size(); }
  void add(const char* p, size_t n) {
    if (empty()) {
      bytes.clear();
      at = 0;
      since = now_ms();
    }
    bytes.append(p, n);
  }
  void clear() {
    bytes.clear();
    at = 0;
  }
  // Takes what the side took (`w` bytes); true when it took some.
  bool took(ssize_t w) {
    if (w <= 0) return false;
    at += size_t(w);
    since = now_ms();
    return true;
  }
  bool stuck(int limit_ms) const { return !empty() && now_ms() - since >= limit_ms; }
};

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

struct Session {
  std::string dir;
  std::string root;
  int to_engine = -1;    // root.rd, written here
  int from_engine = -1;  // root.wr, read here
  pid_t engine = -1;     // -1 in a process that took up a session again
  int attached = -1;     // the directory, locked while a client is attached
};

// Locks the session's directory for its client: false while another
// client's process holds it.
bool attach(Session* s) {
  s->attached = open(s->dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (s->attached >= 0 && flock(s->attached, LOCK_EX | LOCK_NB) == 0) return true;
  if (s->attached >= 0) close(s->attached);
  s->attached = -1;
  return false;
}

// The session of a reconnect id: the directory under the run directory
// whose token file names the same user and holds the same token (compared
// in constant time). "" when none does.
std::string find_session(const std::string& run_dir, const std::string& user, const std::string& token) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(run_dir, ec)) {
    const std::string dir = e.path().string();
    if (e.path().filename().string().rfind("session.", 0) != 0) continue;
    struct stat st = {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))
      continue;
    int fd = open((dir + "/root.uid").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[128];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    std::string text(buf, n > 0 ? size_t(n) : 0);
    OPENSSL_cleanse(buf, sizeof buf);
    size_t nl = text.find('\n');
    bool same = nl != std::string::npos && nl == token.size() &&
                CRYPTO_memcmp(text.data(), token.data(), nl) == 0 && text.substr(nl + 1) == user + "\n";
    OPENSSL_cleanse(text.data(), text.size());
    if (same) return dir;
  }
  return "";
}

// Takes up the pipes of a session whose engine waits for its client to
// come back: "" or why not.
std::string reopen_session(Session* s) {
  s->root = s->dir + "/root";
  if (!attach(s)) return "a client is attached";
  // The engine's reading end must be open: a write end opened without
  // waiting fails otherwise.
  std::string why = tmnet_open_pipe((s->root + ".rd").c_str(), O_WRONLY | O_NONBLOCK, &s->to_engine);
  if (!why.empty()) return "the engine does not wait for a client";
  fcntl(s->to_engine, F_SETFL, fcntl(s->to_engine, F_GETFL) & ~O_NONBLOCK);
  return tmnet_open_pipe((s->root + ".wr").c_str(), O_RDONLY | O_NONBLOCK, &s->from_engine);
}

// The token file: the token, a newline, the user, a newline.
std::string write_uid_file(const std::string& path, const std::string& token, const std::string& user) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "can't make " + path + ": " + std::strerror(errno);
  std::string text = token + "\n" + user + "\n";
  bool ok = write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
  close(fd);
  OPENSSL_cleanse(text.data(), text.size());
  return ok ? "" : "can't write " + path;
}

std::string start_session(const KivodConfig& cfg, const TmnetLogin& login, Session* s) {
  std::string templ = cfg.run_dir + "/session.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return "can't make a session directory: " + std::string(std::strerror(errno));
  s->dir = templ;
  s->root = s->dir + "/root";
  if (!attach(s)) return "can't lock the session directory";
  std::string token = kivod_token(9);
  std::string why = write_uid_file(s->root + ".uid", token, login.user);
  OPENSSL_cleanse(token.data(), token.size());
  if (!why.empty()) return why;
  for (const char* suffix : {".rd", ".wr"}) {
    why = tmnet_make_pipe((s->root + suffix).c_str());
    if (!why.empty()) return why;
  }
  // Both ends are held here before the engine starts, so its blocking
  // opens find their peers and nothing here waits on an engine that died.
  why = tmnet_open_pipe((s->root + ".rd").c_str(), O_RDWR, &s->to_engine);
  if (why.empty()) why = tmnet_open_pipe((s->root + ".wr").c_str(), O_RDONLY | O_NONBLOCK, &s->from_engine);
  if (!why.empty()) return why;

  std::vector<std::string> args{cfg.engine};
  args.insert(args.end(), cfg.session_args.begin(), cfg.session_args.end());
  if (login.remap) args.push_back("-k");
  args.push_back("-fp=" + s->root);
  std::string marker = ss_preauth_marker();
  pid_t pid = fork();
  if (pid < 0) return "can't start the engine: " + std::string(std::strerror(errno));
  if (pid == 0) {
    signal(SIGCHLD, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGALRM, SIG_DFL);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    setenv("$SYSUID", login.user.c_str(), 1);
    setenv("$SYSUIDP", marker.c_str(), 1);
    unsetenv("KIVO_PSWD");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "kivod: can't run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  s->engine = pid;
  return "";
}

void remove_session(const Session& s) {
  if (s.dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(s.dir, ec);
}

// The engine's end, when it came: its status into *status.
bool engine_ended(const Session& s, int* status) {
  if (s.engine <= 0) return false;
  int waited = 0;
  pid_t w;
  do w = waitpid(s.engine, &waited, WNOHANG);
  while (w < 0 && errno == EINTR);
  if (w != s.engine) return false;
  *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
  return true;
}

// Relays until the engine ends; the client may leave before (or be gone
// already: not `client_up`). Nothing here blocks: every wait is a poll
// that the self-pipe (SIGCHLD, SIGTERM) ends.
int relay(tmnet_conn* conn, uint32_t conn_h, Session* s, const KivodConfig& cfg, bool client_up) {
  set_nonblocking(conn->sock);
  set_nonblocking(s->to_engine);
  if (conn->ssl != nullptr) SSL_set_mode(conn->ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const int limit_ms = cfg.write_limit * 1000;
  Outbox up, down;  // to the engine, to the client
  bool client = true;
  int64_t kill_at = -1;  // when the engine asked to end is killed
  char buf[16384];
  int status = 0;
  bool ended = false;
  const auto end_engine = [&](const char* why) {
    if (s->engine <= 0 || kill_at >= 0) return;
    say("%s: engine %d is ended", why, int(s->engine));
    kill(s->engine, SIGTERM);
    kill_at = now_ms() + kEngineGraceMs;
  };
  const auto client_left = [&] {
    // The engine sees its pipes close and waits for a reconnection, or ends.
    say("client left; the session waits for its engine %d", int(s->engine));
    // Its TLS session is ended at once: a client waits for the answer to
    // its close_notify.
    if (conn->ssl != nullptr) SSL_set_quiet_shutdown(conn->ssl, 1);
    tmnet_shutdown(conn_h);
    conn = nullptr;
    client = false;
    up.clear();
    down.clear();
    close_fd(&s->to_engine);
    close_fd(&s->from_engine);
    close_fd(&s->attached);
  };
  if (!client_up) client_left();
  for (;;) {
    if ((ended = engine_ended(*s, &status))) break;
    // A process that took a session up again is not the engine's parent:
    // the engine's end of its pipe closing ends its part.
    if (s->engine < 0 && (s->from_engine < 0 || !client)) break;
    if (g_stop) {
      g_stop = 0;
      if (s->engine < 0) break;
      end_engine("stopped");
    }
    if (kill_at >= 0 && now_ms() >= kill_at) {
      say("engine %d did not end: killed", int(s->engine));
      kill(s->engine, SIGKILL);
      kill_at = now_ms() + 60 * 1000;
    }
    // Bytes that wait go as far as each side takes them.
    bool moved = false;
    if (!up.empty() && s->to_engine >= 0) {
      ssize_t w = write(s->to_engine, up.bytes.data() + up.at, up.bytes.size() - up.at);
      moved = up.took(w) || moved;
    }
    if (client && !down.empty()) {
      const ssize_t w = to_client(conn, down.bytes.data() + down.at, down.bytes.size() - down.at);
      if (w < 0) {
        client_left();
        continue;
      }
      moved = down.took(w) || moved;
    }
    if (up.stuck(limit_ms)) {
      up.clear();
      end_engine(("the engine took no bytes for " + std::to_string(cfg.write_limit) + " seconds").c_str());
    }
    if (client && down.stuck(limit_ms)) {
      say("the client took no bytes for %d seconds", cfg.write_limit);
      client_left();
      continue;
    }
    // Wait for what can move next, the stuck writes' limits and a kill at
    // the latest.
    const bool held = client && up.empty() && conn->ssl != nullptr && SSL_pending(conn->ssl) > 0;
    int64_t wake = kill_at;
    for (const Outbox* o : {&up, &down})
      if (!o->empty() && (wake < 0 || o->since + limit_ms < wake)) wake = o->since + limit_ms;
    int timeout = moved || held ? 0 : wake < 0 ? -1 : int(std::max<int64_t>(0, wake - now_ms()));
    struct pollfd p[4] = {
        {g_self[0], POLLIN, 0},
        {down.empty() ? s->from_engine : -1, POLLIN, 0},
        {client ? conn->sock : -1, short((up.empty() ? POLLIN : 0) | (down.empty() ? 0 : POLLOUT)), 0},
        {up.empty() ? -1 : s->to_engine, POLLOUT, 0},
    };
    if (poll(p, 4, timeout) < 0 && errno != EINTR) break;
    if (p[0].revents) drain_self_pipe();
    if (p[1].revents) {
      const ssize_t n = read(s->from_engine, buf, sizeof buf);
      if (n > 0 && client) down.add(buf, size_t(n));
      if (n == 0) close_fd(&s->from_engine);
    }
    if (client && up.empty() && (held || (p[2].revents & (POLLIN | POLLHUP | POLLERR)))) {
      const ssize_t n = from_client(conn, buf, sizeof buf);
      if (n > 0) up.add(buf, size_t(n));
      if (n == 0) client_left();
    }
  }
  // What the engine wrote before it ended still goes to the client, within
  // the write limit.
  if (ended && client && s->from_engine >= 0) {
    for (ssize_t n; (n = read(s->from_engine, buf, sizeof buf)) > 0;) down.add(buf, size_t(n));
    while (!down.empty() && !down.stuck(limit_ms)) {
      const ssize_t w = to_client(conn, down.bytes.data() + down.at, down.bytes.size() - down.at);
      if (w < 0) break;
      if (!down.took(w)) tmnet_wait_fd(conn->sock, POLLOUT, int(std::max<int64_t>(0, down.since + limit_ms - now_ms())));
    }
  }
  close_fd(&s->to_engine);
  close_fd(&s->from_engine);
  close_fd(&s->attached);
  if (conn != nullptr) {
    // The client's close_notify is not waited for.
    if (conn->ssl != nullptr) SSL_set_quiet_shutdown(conn->ssl, 1);
    tmnet_shutdown(conn_h);
  }
  if (s->engine < 0) {
    say("client of a session taken up again is done");
    return 0;
  }
  if (!ended) {
    // A stop that came before the engine ended: it ends now.
    kill(s->engine, SIGKILL);
    waitpid(s->engine, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  remove_session(*s);
  say("engine %d ended with status %d", int(s->engine), status);
  return 0;
}

int refuse(tmnet_conn* conn, uint32_t conn_h, const char* why) {
  say("login refused: %s", why);
  tmnet_send_login_answer(conn, false);
  tmnet_shutdown(conn_h);
  return 1;
}

bool plain_allowed() {
  const char* v = std::getenv("KIVO_ALLOW_PLAIN");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// The connection itself goes to a file server: the acceptance, the
// transport torn down, and this process becomes `kivo -fms_server
// -f=<fd>`, which starts the agreed transport again on the socket. No
// relay, no session directory: a file server has no reconnection.
int hand_to_file_server(const KivodConfig& cfg, const TmnetLogin& login, tmnet_conn* conn, uint32_t conn_h) {
  const int agreed = tmnet_get_encryption(conn);
  if (!tmnet_send_login_answer(conn, true)) {
    say("client left before its file server began");
    tmnet_shutdown(conn_h);
    return 1;
  }
  tmnet_teardown_ssl(conn);
  const int sock = conn->sock;
  int flags = fcntl(sock, F_GETFD);
  if (flags < 0 || fcntl(sock, F_SETFD, flags & ~FD_CLOEXEC) != 0) {
    say("can't hand the connection on: %s", std::strerror(errno));
    return 1;
  }
  std::vector<std::string> args{cfg.engine};
  args.insert(args.end(), cfg.session_args.begin(), cfg.session_args.end());
  args.push_back("-fms_server");
  args.push_back("-f=" + std::to_string(sock));
  say("file server for user %s", login.user.c_str());
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGALRM, SIGPIPE, SIGHUP}) signal(sig, SIG_DFL);
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, 0);
  setenv("$SYSUID", login.user.c_str(), 1);
  setenv("$SYSUIDP", ss_preauth_marker().c_str(), 1);
  setenv("$SSL_TYPE", agreed == 2 ? "S" : "P", 1);
  unsetenv("KIVO_PSWD");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  say("can't run %s: %s", argv[0], std::strerror(errno));
  return 1;
}

// The process of one accepted client. `login_fd` is closed once its login
// is decided: the broker counts the clients that still hold theirs.
int serve_client(const KivodConfig& cfg, int sock, int login_fd) {
  tmnet_set_role(TMNET_ROLE_BROKER);
  // Failures are said here; every read and write of the login waits no
  // longer than its limit, and past the limit the process ends (the
  // client's socket closes with it).
  TmnetFailuresReturn failures_return;
  tmnet_set_read_limit_ms(cfg.login_limit * 1000);
  signal(SIGALRM, SIG_DFL);
  alarm(unsigned(cfg.login_limit));
  uint32_t conn_h = 0;
  if (const char* e = tmnet_start_ssl(&conn_h, sock, cfg.ssl_type, nullptr)) {
    say("transport not agreed: %s", e);
    close(sock);
    return 1;
  }
  tmnet_conn* conn = tmnet_conn_of(conn_h);
  uint8_t block[kTmnetLoginSize];
  if (!tmnet_recv_login(conn, block)) {
    say("no LOGIN block");
    tmnet_shutdown(conn_h);
    return 1;
  }
  TmnetLogin login;
  const char* fault = nullptr;
  bool whole = tmnet_login_decode(block, &login, &fault);
  OPENSSL_cleanse(block, sizeof block);
  if (!whole) return refuse(conn, conn_h, fault);
  if (!ss_check_password(login.user.c_str(), login.password.data(), login.password.size()))
    return refuse(conn, conn_h, "the user or the password does not match");
  OPENSSL_cleanse(login.password.data(), login.password.size());
  login.password.clear();
  // The argument text chooses the session: an engine, or a file server.
  const bool file_server = login.args == kTmnetLoginFileServer;
  if (!login.args.empty() && !file_server) return refuse(conn, conn_h, "an argument text the broker does not serve");
  if (file_server && !login.reconnect_id.empty()) return refuse(conn, conn_h, "a file server takes no reconnection");
  if (file_server && tmnet_get_encryption(conn) != 2 && !plain_allowed())
    return refuse(conn, conn_h, "a file server over a plain transport (KIVO_ALLOW_PLAIN is not 1)");
  // Nothing goes to a session but what comes after the answer.
  if (client_sent_more(conn)) return refuse(conn, conn_h, "bytes behind the LOGIN block");
  alarm(0);
  if (file_server) {
    close(login_fd);
    return hand_to_file_server(cfg, login, conn, conn_h);
  }
  // From here a stop ends the session in order.
  open_self_pipe(true);
  close(login_fd);

  Session s;
  std::string why;
  if (!login.reconnect_id.empty()) {
    s.dir = find_session(cfg.run_dir, login.user, login.reconnect_id);
    why = s.dir.empty() ? "no session of this user holds that token" : reopen_session(&s);
    if (!why.empty()) {
      close_fd(&s.to_engine);
      close_fd(&s.from_engine);
      close_fd(&s.attached);
      return refuse(conn, conn_h, ("reconnection refused: " + why).c_str());
    }
  } else {
    why = start_session(cfg, login, &s);
  }
  if (!why.empty()) {
    say("session not started: %s", why.c_str());
    close_fd(&s.to_engine);
    close_fd(&s.from_engine);
    close_fd(&s.attached);
    remove_session(s);
    return refuse(conn, conn_h, "no session");
  }
  if (s.engine > 0)
    say("session for user %s started, engine %d", login.user.c_str(), int(s.engine));
  else
    say("session of user %s taken up again", login.user.c_str());
  // The client restarts its transport after the acceptance, with the
  // transport already agreed, within the login limit.
  const int agreed = tmnet_get_encryption(conn);
  bool up = false;
  if (!tmnet_send_login_answer(conn, true)) {
    say("client left before its session began");
  } else {
    tmnet_teardown_ssl(conn);
    if (const char* e = tmnet_restart_ssl(conn, agreed, nullptr))
      say("transport not restarted: %s", e);
    else
      up = true;
  }
  return relay(conn, conn_h, &s, cfg, up);
}

int listen_loopback(uint16_t port, uint16_t* bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(a.sin_port);
  return fd;
}

// Written whole under another name and renamed, so a reader never sees
// half a number.
bool write_port_file(const std::string& path, uint16_t port) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%u\n", unsigned(port));
  bool ok = std::fclose(f) == 0;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

namespace {

// A setting's whole number from `lo` to `hi`, else `dflt`.
int setting(const char* name, int lo, int hi, int dflt) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return dflt;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return *end == '\0' && n >= lo && n <= hi ? int(n) : dflt;
}

}  // namespace

void kivod_read_settings(KivodConfig* cfg) {
  cfg->login_limit = setting("KIVO_BROKER_LOGIN_LIMIT", 1, 3600, 30);
  cfg->prelogin_max = setting("KIVO_BROKER_PRELOGIN_MAX", 1, 4096, 32);
  cfg->write_limit = setting("KIVO_BROKER_WRITE_LIMIT", 1, 3600, 30);
}

std::string kivod_token(size_t n) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < n) {
    unsigned char b[32];
    ssize_t got = getrandom(b, sizeof b, 0);
    if (got <= 0) continue;
    // 248 = 4 × 62: every character equally likely.
    for (ssize_t i = 0; i < got && out.size() < n; ++i)
      if (b[i] < 248) out.push_back(kChars[b[i] % 62]);
    OPENSSL_cleanse(b, sizeof b);
  }
  return out;
}

int kivod_run(const KivodConfig& cfg) {
  tmnet_set_role(TMNET_ROLE_BROKER);
  // The protocol log (".kivod") and the forced headers its clients read the
  // LOGIN pieces with.
  tmnet_dbg_log_init();
  signal(SIGPIPE, SIG_IGN);
  uint16_t bound = 0;
  int lfd = listen_loopback(cfg.port, &bound);
  if (lfd < 0) {
    std::fprintf(stderr, "kivod: can't listen on 127.0.0.1:%u: %s\n", unsigned(cfg.port), std::strerror(errno));
    return 1;
  }
  if (!open_self_pipe(true)) {
    std::fprintf(stderr, "kivod: can't make its self-pipe: %s\n", std::strerror(errno));
    close(lfd);
    return 1;
  }
  if (!cfg.port_file.empty() && !write_port_file(cfg.port_file, bound)) {
    std::fprintf(stderr, "kivod: can't write the port to %s\n", cfg.port_file.c_str());
    close(lfd);
    return 1;
  }
  say("listening on 127.0.0.1:%u", unsigned(bound));
  std::set<pid_t> served;
  // The clients whose login is not decided yet: each one's process holds
  // the writing end of a pipe whose reading end is here.
  std::map<pid_t, int> logging_in;
  const auto reap = [&] {
    int st;
    pid_t pid;
    while ((pid = waitpid(-1, &st, WNOHANG)) > 0) {
      served.erase(pid);
      if (auto it = logging_in.find(pid); it != logging_in.end()) {
        close(it->second);
        logging_in.erase(it);
      }
    }
  };
  while (!g_stop) {
    std::vector<struct pollfd> p = {{lfd, POLLIN, 0}, {g_self[0], POLLIN, 0}};
    std::vector<pid_t> whose;
    for (const auto& [pid, fd] : logging_in) {
      p.push_back({fd, POLLIN, 0});
      whose.push_back(pid);
    }
    if (poll(p.data(), nfds_t(p.size()), -1) < 0 && errno != EINTR) break;
    if (p[1].revents) {
      drain_self_pipe();
      reap();
    }
    for (size_t i = 2; i < p.size(); ++i)
      if (p[i].revents != 0 && logging_in.count(whose[i - 2]) != 0) {
        close(logging_in[whose[i - 2]]);
        logging_in.erase(whose[i - 2]);
      }
    if (g_stop || !(p[0].revents & POLLIN)) continue;
    int sock = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) continue;
    if (logging_in.size() >= size_t(cfg.prelogin_max)) {
      say("connection refused: %zu clients are logging in already (KIVO_BROKER_PRELOGIN_MAX)", logging_in.size());
      close(sock);
      continue;
    }
    int decided[2];
    if (pipe2(decided, O_CLOEXEC) != 0) {
      say("connection refused: no pipe for it: %s", std::strerror(errno));
      close(sock);
      continue;
    }
    pid_t pid = fork();
    if (pid == 0) {
      // Its own process group, which its engine joins: what is left of it
      // can be ended as one.
      setpgid(0, 0);
      close(lfd);
      close(decided[0]);
      for (const auto& [other, fd] : logging_in) close(fd);
      open_self_pipe(false);
      _exit(serve_client(cfg, sock, decided[1]));
    }
    close(sock);
    close(decided[1]);
    if (pid < 0) {
      close(decided[0]);
      continue;
    }
    setpgid(pid, pid);
    served.insert(pid);
    logging_in[pid] = decided[0];
  }
  close(lfd);
  for (const auto& [pid, fd] : logging_in) close(fd);
  // Each client's process ends its engine and removes its session; what
  // is left of one past the grace is killed with its group.
  for (pid_t pid : served) kill(pid, SIGTERM);
  const int64_t until = now_ms() + kChildGraceMs;
  for (reap(); !served.empty() && now_ms() < until; reap()) {
    struct pollfd p = {g_self[0], POLLIN, 0};
    poll(&p, 1, int(std::max<int64_t>(1, until - now_ms())));
    drain_self_pipe();
  }
  for (pid_t pid : served) {
    say("process %d did not end: killed with its group", int(pid));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  say("stopped");
  return 0;
}
