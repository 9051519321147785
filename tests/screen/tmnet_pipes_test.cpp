// The pipe pair between the engine and a connection broker: its set-up
// and refusals, the reconnection window, the end of the engine when the
// peer goes away outside it, and the wait for a returning peer.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <thread>

#include "screen/internal/tmnet_io.h"
#include "tmnet_fixture.h"

namespace {
namespace fs = std::filesystem;

bool pipes_exists(const std::string& p) {
  struct stat st = {};
  return lstat(p.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& p) {
  struct stat st = {};
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The broker's side in a child: opens the pair on `root`, says "open",
// writes `say` when given, and closes everything.
std::string pipes_broker(const std::string& root, const std::string& say = "") {
  tmnet_set_role(TMNET_ROLE_BROKER);
  if (!tmnet_wait_for(root + ".wr")) return "no pipes";
  uint32_t h = 0;
  if (const char* e = tmnet_start_pipes(&h, root.c_str())) return e;
  if (!say.empty()) writen(tmnet_conn_of(h), int(say.size()), say.data());
  return "open";
}

class TmnetPipes : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    root = dir.file("sess");
  }
  void TearDown() override {
    unsetenv("KIVO_PIPE_TIMEOUT");
    tmnet_reset_all();
  }
  // The engine's side here, the broker's in a child.
  tmnet_conn* engine_with_broker(OtherEnd** peer) {
    *peer = new OtherEnd([this] { return pipes_broker(root); });
    tmnet_set_role(TMNET_ROLE_ENGINE);
    const char* e = tmnet_start_pipes(&com->com_conn, root.c_str());
    EXPECT_EQ(e, nullptr) << e;
    return tmnet_conn_of(com->com_conn);
  }
  // The same, once the broker opened the pair and left.
  tmnet_conn* engine_whose_broker_left() {
    OtherEnd* peer = nullptr;
    tmnet_conn* c = engine_with_broker(&peer);
    peer->wait();
    delete peer;
    return c;
  }
  TempDir dir;
  std::string root;
};

TEST_F(TmnetPipes, PeerClosingInTheReconnectWindowWaits) {
  struct Case {
    const char* first;  // what the engine does first after the peer left
  };
  for (const Case& k : {Case{"read"}, Case{"write"}}) {
    SCOPED_TRACE(k.first);
    tmnet_reset_all();
    fs::remove_all(dir.file("sess.rd"));
    fs::remove_all(dir.file("sess.wr"));
    OtherEnd* peer = nullptr;
    tmnet_conn* c = engine_with_broker(&peer);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(peer->wait(), "open");
    delete peer;
    enable_reconnect(c);
    char buf[4];
    if (std::string(k.first) == "read")
      EXPECT_EQ(readn(c, 4, buf, -1), 0);
    else
      EXPECT_EQ(writen(c, 4, "abcd"), 0);
    EXPECT_EQ(c->state, SOCK_STATE_WAIT_RECONNECT);
    // From then on every read and write gives 0 at once.
    EXPECT_EQ(readn(c, 4, buf, -1), 0);
    EXPECT_EQ(writen(c, 4, "abcd"), 0);
    disable_reconnect(c);
  }
}

TEST_F(TmnetPipes, PeerClosingOutsideTheWindowEndsTheEngine) {
  write_file(root + ".uid", "token");
  OtherEnd engine([this] {
    tmnet_set_role(TMNET_ROLE_ENGINE);
    if (const char* e = tmnet_start_pipes(&com->com_conn, root.c_str())) return std::string(e);
    char buf[4];
    readn(tmnet_conn_of(com->com_conn), 4, buf, -1);
    return std::string("still running");
  });
  // The broker's side: open both pipes in the shared order, then leave.
  ASSERT_TRUE(tmnet_wait_for(root + ".wr"));
  int wr = open((root + ".rd").c_str(), O_WRONLY | O_CLOEXEC);
  int rd = open((root + ".wr").c_str(), O_RDONLY | O_CLOEXEC);
  close(wr);
  close(rd);
  int status = 0;
  EXPECT_EQ(engine.wait(&status), "");
  EXPECT_EQ(status, 255);
  for (const char* s : {".rd", ".wr", ".uid"}) EXPECT_FALSE(pipes_exists(root + s)) << s;
}

TEST_F(TmnetPipes, RestartWithAReturningPeer) {
  tmnet_conn* c = engine_whose_broker_left();
  ASSERT_NE(c, nullptr);
  enable_reconnect(c);
  char buf[8] = {};
  ASSERT_EQ(readn(c, 2, buf, -1), 0);
  // The returning broker is another process: it holds none of the
  // engine's descriptors (an inherited end would let its own opens pass
  // without the engine, and leave the engine's waiting for it).
  OtherEnd back([this, c] {
    close(c->pipe_rd);
    close(c->pipe_wr);
    return pipes_broker(root, "hi");
  });
  EXPECT_EQ(tmnet_restart_pipes(), 1);
  EXPECT_EQ(c->state, SOCK_STATE_UP);
  EXPECT_EQ(readn(c, 2, buf, -1), 2);
  EXPECT_STREQ(buf, "hi");
  EXPECT_EQ(back.wait(), "open");
}

// No peer comes back within KIVO_PIPE_TIMEOUT (a minute shortened to 30
// ms): 0 and SOCK_STATE_TIMED_OUT, both descriptors -1, and a timer the
// session had armed before the wait still runs with its own handler.
// Descriptor 0, a pipe holding one byte here, is never read, written or
// closed, however the connection is used after.
TEST_F(TmnetPipes, RestartWithoutAPeerTimesOut) {
  tmnet_conn* c = engine_whose_broker_left();
  ASSERT_NE(c, nullptr);

  int saved0 = dup(0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  dup2(p[0], 0);
  ASSERT_EQ(write(p[1], "z", 1), 1);

  struct sigaction mine = {}, old = {}, now = {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  sigaction(SIGALRM, &mine, &old);
  struct itimerval outer = {};
  outer.it_value.tv_sec = 100;
  setitimer(ITIMER_REAL, &outer, nullptr);

  tmnet_pipes_set_minute_ms(30);
  setenv("KIVO_PIPE_TIMEOUT", "1", 1);
  tmnet_set_role(TMNET_ROLE_ENGINE);
  EXPECT_EQ(tmnet_restart_pipes(), 0);
  EXPECT_EQ(c->state, SOCK_STATE_TIMED_OUT);
  EXPECT_EQ(c->pipe_rd, -1);
  EXPECT_EQ(c->pipe_wr, -1);

  struct itimerval left = {};
  getitimer(ITIMER_REAL, &left);
  EXPECT_GT(left.it_value.tv_sec, 90);
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
  struct itimerval zero = {};
  setitimer(ITIMER_REAL, &zero, nullptr);
  sigaction(SIGALRM, &old, nullptr);

  tmnet_set_role(TMNET_ROLE_NET_CLIENT);  // failures come back as 0
  char buf[2];
  EXPECT_EQ(readn(c, 1, buf, -1), 0);
  EXPECT_EQ(writen(c, 1, "y"), 0);
  tmnet_cleanup_pipes();
  int n = 0;
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  ioctl(0, FIONREAD, &n);
  EXPECT_EQ(n, 1);
  dup2(saved0, 0);
  close(saved0);
  close(p[0]);
  close(p[1]);
}

// The wait's alarm is taken by another thread than the waiting one, so
// it never interrupts the open the wait is blocked in (as an alarm that
// came just before the open would not): the wait still ends at its limit,
// with no peer and both descriptors -1.
TEST_F(TmnetPipes, RestartEndsAtItsLimitWhenTheAlarmMissesTheOpen) {
  tmnet_conn* c = engine_whose_broker_left();
  ASSERT_NE(c, nullptr);
  OtherEnd waiter([c] {
    tmnet_pipes_set_minute_ms(30);
    setenv("KIVO_PIPE_TIMEOUT", "1", 1);
    tmnet_set_role(TMNET_ROLE_ENGINE);
    int got = -1;
    std::thread wait([&] {
      sigset_t alrm;
      sigemptyset(&alrm);
      sigaddset(&alrm, SIGALRM);
      pthread_sigmask(SIG_BLOCK, &alrm, nullptr);
      got = tmnet_restart_pipes();
    });
    wait.join();
    return "restart " + std::to_string(got) + (c->state == SOCK_STATE_TIMED_OUT ? " timed out" : " up") +
           (c->pipe_rd == -1 && c->pipe_wr == -1 ? " closed" : " open");
  });
  EXPECT_EQ(waiter.wait_within(60), "restart 0 timed out closed");
}

TEST_F(TmnetPipes, RefusedSetUps) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& base)> prepare;  // the root; the path the text names
    const char* names;                                              // the suffix of the named path
  };
  const Case cases[] = {
      {"directory group-writable",
       [](const std::string& b) {
         fs::create_directory(b + "/open");
         chmod((b + "/open").c_str(), 0770);
         return b + "/open/sess";
       },
       "/open"},
      {"directory a link",
       [](const std::string& b) {
         fs::create_directory(b + "/real");
         chmod((b + "/real").c_str(), 0700);
         fs::create_directory_symlink(b + "/real", b + "/link");
         return b + "/link/sess";
       },
       "/link"},
      {"root.rd a regular file",
       [](const std::string& b) {
         write_file(b + "/sess.rd", "");
         chmod((b + "/sess.rd").c_str(), 0600);
         return b + "/sess";
       },
       "/sess.rd"},
      {"root.rd a link",
       [](const std::string& b) {
         mkfifo((b + "/elsewhere").c_str(), 0600);
         fs::create_symlink(b + "/elsewhere", b + "/sess.rd");
         return b + "/sess";
       },
       "/sess.rd"},
      {"a FIFO of mode 0666",
       [](const std::string& b) {
         mkfifo((b + "/sess.rd").c_str(), 0600);
         chmod((b + "/sess.rd").c_str(), 0666);
         return b + "/sess";
       },
       "/sess.rd"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tmnet_reset_all();
    TempDir base;
    std::string r = k.prepare(base.path());
    size_t cut = r.rfind('/');
    std::string named = std::string(k.names).find("sess") != std::string::npos ? r.substr(0, cut) + k.names
                                                                                : base.path() + k.names;
    tmnet_set_role(TMNET_ROLE_ENGINE);
    uint32_t h = 0;
    const char* e = tmnet_start_pipes(&h, r.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_NE(std::string(e).find(named), std::string::npos) << e;
    EXPECT_EQ(h, 0u);
  }
  std::string long_root(300, 'r');
  uint32_t h = 0;
  EXPECT_NE(tmnet_start_pipes(&h, long_root.c_str()), nullptr);
}

TEST_F(TmnetPipes, FifosArePrivateWhateverTheUmask) {
  mode_t old = umask(0);
  OtherEnd* peer = nullptr;
  tmnet_conn* c = engine_with_broker(&peer);
  umask(old);
  ASSERT_NE(c, nullptr);
  peer->wait();
  delete peer;
  EXPECT_EQ(mode_of(root + ".rd"), 0600u);
  EXPECT_EQ(mode_of(root + ".wr"), 0600u);
  EXPECT_EQ(tmnet_get_remote_host(c, nullptr), "PIPE");
}

// The pipes are never made in a directory another user owns.
TEST_F(TmnetPipes, ADirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  tmnet_set_role(TMNET_ROLE_ENGINE);
  TempDir base;
  const std::string theirs = base.path() + "/theirs";
  fs::create_directory(theirs);
  chmod(theirs.c_str(), 0700);
  ASSERT_EQ(chown(theirs.c_str(), 1, 1), 0);
  uint32_t h = 0;
  const char* e = tmnet_start_pipes(&h, (theirs + "/sess").c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e), "pipe directory " + theirs + " is owned by another user");
  EXPECT_EQ(h, 0u);
}

}  // namespace
