// What the protocol connection's tests share: a clean state, socket and
// FIFO pairs, credentials made once per test program by the `openssl`
// command, a credential directory laid out as a case needs, and the other
// end of a connection run in a child process (the TLS contexts and the
// role are per process, as in the product).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_ssl.h"
#include "support/child.h"
#include "support/tempdir.h"

inline void tmnet_reset_all() {
  // The session ignores SIGPIPE (TLS writes to a peer that left fail with
  // EPIPE); so do the tests' processes.
  signal(SIGPIPE, SIG_IGN);
  tmnet_ssl_reset_for_tests();
  tmnet_pipes_reset_for_tests();
  tmnet_log_reset_for_tests();
  tmnet_conn_reset_for_tests();
  com->com_conn = 0;
}

// Waits (at most ten seconds) until `path` exists: the other end of a pipe
// pair makes its FIFOs when it starts.
inline bool tmnet_wait_for(const std::string& path) {
  std::string dir = path.substr(0, path.rfind('/'));
  int in = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  struct stat st = {};
  bool there = lstat(path.c_str(), &st) == 0;
  for (int turns = 0; !there && turns < 1000; ++turns) {
    struct pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buf[4096];
    (void)!read(in, buf, sizeof buf);
    there = lstat(path.c_str(), &st) == 0;
  }
  close(in);
  return there;
}

// Waits (at most ten seconds without a change) until `done` holds, woken
// by changes in directory `dir`.
inline bool tmnet_wait_until(const std::string& dir, const std::function<bool()>& done) {
  int in = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(in, dir.c_str(), IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO);
  bool ok = done();
  for (int turns = 0; !ok && turns < 1000; ++turns) {
    struct pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buf[4096];
    (void)!read(in, buf, sizeof buf);
    ok = done();
  }
  close(in);
  return ok;
}

// A listening socket on 127.0.0.1 and an ephemeral port (0 when none).
struct TmnetListener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port = 0;
  TmnetListener() {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~TmnetListener() {
    if (fd >= 0) close(fd);
  }
  TmnetListener(const TmnetListener&) = delete;
  TmnetListener& operator=(const TmnetListener&) = delete;
};

struct SockPair {
  int fd[2] = {-1, -1};
  SockPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
  ~SockPair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

// What waits at one end of a socket pair, read without waiting.
inline std::vector<uint8_t> read_waiting(int fd) {
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}

// Bytes as the client's end writes and reads them.
namespace tmnet_bytes {
using Bytes = std::vector<uint8_t>;
inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A message header of `type` with `len`.
inline Bytes header(uint16_t type, uint32_t len = 0) { return cat({be32(len), {uint8_t(type), 0, 0, 0}}); }
}  // namespace tmnet_bytes

// The fake client's side in a child on the client's end `fd` of a socket
// pair: what `run` met, its error last.
inline std::string tmnet_fake_client(int fd, const std::function<std::string(tmnet_conn*, std::string*)>& run) {
  tmnet_reset_all();
  tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  TmnetFailuresReturn failures_return;
  uint32_t h = 0;
  tmnet_conn_new(&h)->sock = fd;
  std::string t;
  const std::string error = run(tmnet_conn_of(h), &t);
  return error.empty() ? t : t + "error: " + error + "\n";
}

// The session's connection in role 0 on one end of a socket pair, the
// client's end written and read here as raw bytes.
class TmnetEngineEnd : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    tmnet_set_role(TMNET_ROLE_ENGINE);
    tmnet_conn_new(&handle_)->sock = sp_.fd[0];
    com->com_conn = handle_;
  }
  void TearDown() override {
    tmnet_conn_free(handle_);
    com->com_conn = 0;
    tmnet_msg_reset_for_tests();
    tmnet_reset_all();
  }
  void client_says(const std::vector<uint8_t>& b) {
    ASSERT_EQ(write(sp_.fd[1], b.data(), b.size()), ssize_t(b.size()));
  }
  std::vector<uint8_t> client_reads() { return read_waiting(sp_.fd[1]); }
  // A reply the server waits for is read in step.
  void reply_in_step() {
    client_says({0, 0, 0, 2, TMNET_MSG_REPLY, 0, 0, 0, 1, 5});
    uint8_t got[2] = {};
    EXPECT_EQ(tmnet_recv_msg(tmnet_conn_of(handle_), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 1);
    EXPECT_EQ(got[1], 5);
  }

  SockPair sp_;
  uint32_t handle_ = 0;
};

// Credentials of the tests, made once per program: "server" (localhost and
// 127.0.0.1), "other" (other.example only), "untrusted" (localhost, known
// to nobody) and "client" (a user's pair); each NAME.crt and NAME.key.
inline const std::string& tmnet_creds() {
  // Removed by the process that made it only: a child that exits (a case
  // that ends the process) leaves it to its parent.
  struct Owned {
    TempDir* dir = new TempDir;
    pid_t owner = getpid();
    ~Owned() {
      if (getpid() == owner) delete dir;
    }
  };
  static Owned owned;
  TempDir& dir = *owned.dir;
  static bool made = [&dir] {
    auto make = [&dir](const std::string& name, const std::string& san) {
      ChildResult r = run_child({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=" + name,
                                 "-addext", "subjectAltName=" + san, "-keyout", dir.file(name + ".key"), "-out",
                                 dir.file(name + ".crt")});
      EXPECT_EQ(r.status, 0) << r.err;
    };
    make("server", "DNS:localhost,IP:127.0.0.1");
    make("other", "DNS:other.example");
    make("untrusted", "DNS:localhost,IP:127.0.0.1");
    make("client", "DNS:client.example");
    return true;
  }();
  (void)made;
  return dir.path();
}

inline void tmnet_copy(const std::string& from, const std::string& to, mode_t mode) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), mode);
}

// A credential directory `dir`/ssl: the server's pair as NAME (when not
// empty), the client's trust (server and other), and the server's trust
// of client certificates when asked.
inline std::string tmnet_ssl_dir(const std::string& dir, const std::string& server = "server",
                                 bool server_trust = false, mode_t key_mode = 0600) {
  const std::string& c = tmnet_creds();
  std::string ssl = dir + "/ssl";
  std::filesystem::create_directories(ssl);
  chmod(ssl.c_str(), 0700);
  if (!server.empty()) {
    tmnet_copy(c + "/" + server + ".crt", ssl + "/server.crt", 0644);
    tmnet_copy(c + "/" + server + ".key", ssl + "/server.key", key_mode);
  }
  std::string trust = read_file(c + "/server.crt") + read_file(c + "/other.crt");
  write_file(ssl + "/clientTrust.crt", trust);
  chmod((ssl + "/clientTrust.crt").c_str(), 0644);
  if (server_trust) tmnet_copy(c + "/client.crt", ssl + "/serverTrust.crt", 0644);
  return ssl;
}

// The user's own pair in `home`/ssl, the key with `key_mode`.
inline void tmnet_home_pair(const std::string& home, mode_t key_mode) {
  const std::string& c = tmnet_creds();
  std::filesystem::create_directories(home + "/ssl");
  tmnet_copy(c + "/client.crt", home + "/ssl/kivo.crt", 0644);
  tmnet_copy(c + "/client.key", home + "/ssl/kivo.key", key_mode);
}

// The other end of a connection in a child process: `run` gives a text
// that the parent reads back, with the child's exit status.
class OtherEnd {
 public:
  OtherEnd(std::function<std::string()> run, const std::map<std::string, std::string>& env = {}) {
    int p[2];
    if (pipe(p) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::string said = run();
      (void)!write(p[1], said.data(), said.size());
      close(p[1]);
      _exit(0);
    }
    close(p[1]);
    rd_ = p[0];
  }
  ~OtherEnd() { wait(); }
  // What the child said once it ended within `seconds`; a child still
  // running then is killed, and what it said is followed by kStillRunning.
  static constexpr const char* kStillRunning = " (still running: killed)";
  std::string wait_within(int seconds, int* status = nullptr) {
    if (pid_ > 0) {
      struct pollfd p = {rd_, POLLIN, 0};
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int r = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          kill(pid_, SIGKILL);
          std::string said = wait(status);
          said_ = said + kStillRunning;
          return said_;
        }
        char buf[4096];
        const ssize_t n = read(rd_, buf, sizeof buf);
        if (n <= 0) break;
        said_.append(buf, size_t(n));
      }
    }
    return wait(status);
  }
  // What the child said; *status its exit status.
  std::string wait(int* status = nullptr) {
    if (pid_ > 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(rd_, buf, sizeof buf)) > 0) said_.append(buf, size_t(n));
      close(rd_);
      int st = 0;
      waitpid(pid_, &st, 0);
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      pid_ = -1;
    }
    if (status != nullptr) *status = status_;
    return said_;
  }

 private:
  pid_t pid_ = -1;
  int rd_ = -1;
  int status_ = -1;
  std::string said_;
};
