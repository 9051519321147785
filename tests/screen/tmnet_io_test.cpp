// Exact reads and writes over each transport of a protocol connection: a
// socket pair, a FIFO pair, and TLS on a socket.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "screen/internal/tmnet_io.h"
#include "tmnet_fixture.h"

namespace {

// Two connection records facing each other, and the descriptor each reads.
struct Ends {
  tmnet_conn a, b;
  std::vector<int> fds;
  ~Ends() {
    for (int f : fds) close(f);
  }
};

void over_socketpair(Ends& e) {
  int fd[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
  e.a.sock = fd[0];
  e.b.sock = fd[1];
  e.fds = {fd[0], fd[1]};
}

// Opens a FIFO for reading and for writing without a peer waiting.
void fifo_ends(const std::string& path, int* rd, int* wr) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  *rd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  *wr = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(*rd, 0);
  ASSERT_GE(*wr, 0);
  fcntl(*rd, F_SETFL, 0);
}

void over_fifos(Ends& e, const TempDir& dir) {
  int ab_rd, ab_wr, ba_rd, ba_wr;
  fifo_ends(dir.file("ab"), &ab_rd, &ab_wr);
  fifo_ends(dir.file("ba"), &ba_rd, &ba_wr);
  e.a.flags = e.b.flags = TMNET_FLAG_PIPES;
  e.a.state = e.b.state = SOCK_STATE_UP;
  e.a.pipe_wr = ab_wr;
  e.b.pipe_rd = ab_rd;
  e.b.pipe_wr = ba_wr;
  e.a.pipe_rd = ba_rd;
  e.fds = {ab_rd, ab_wr, ba_rd, ba_wr};
}

// The descriptor the other end reads.
int read_fd(const tmnet_conn& c) { return (c.flags & TMNET_FLAG_PIPES) ? c.pipe_rd : c.sock; }

int waiting(int fd) {
  int n = 0;
  ioctl(fd, FIONREAD, &n);
  return n;
}

std::atomic<int> g_signals{0};
void count_signal(int) { ++g_signals; }

struct Transport {
  const char* name;
  bool fifo;
};
const Transport kTransports[] = {{"socketpair", false}, {"fifo pair", true}};
void PrintTo(const Transport& t, std::ostream* os) { *os << t.name; }

class TransportTest : public testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_set_role(TMNET_ROLE_NET_CLIENT);
    if (GetParam().fifo)
      over_fifos(e, dir);
    else
      over_socketpair(e);
  }
  void TearDown() override { tmnet_reset_all(); }
  TempDir dir;
  Ends e;
};

TEST_P(TransportTest, LengthZeroTouchesNothing) {
  EXPECT_EQ(writen(&e.a, 0, "x"), 0);
  EXPECT_EQ(waiting(read_fd(e.b)), 0);
  // Descriptors that are not there are not touched either.
  tmnet_conn none;
  none.flags = e.a.flags;
  EXPECT_EQ(writen(&none, 0, "x"), 0);
}

TEST_P(TransportTest, TimedReadWithLimitZero) {
  char buf[8] = {};
  EXPECT_EQ(readn(&e.b, 5, buf, 0), 0);  // nothing waits: at once
  ASSERT_EQ(writen(&e.a, 5, "hello"), 5);
  EXPECT_EQ(readn(&e.b, 5, buf, 0), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(readn(&e.b, 0, buf, 0), 0);
}

// The single calls move what one call moves, each way, and give that
// call's count.
TEST_P(TransportTest, TheSingleCallsMoveOneCallsBytes) {
  EXPECT_EQ(tmnet_write_sock(&e.a, "ping", 4), 4);
  EXPECT_EQ(waiting(read_fd(e.b)), 4);
  char buf[8] = {};
  EXPECT_EQ(tmnet_read_sock(&e.b, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "ping");
  EXPECT_EQ(tmnet_write_sock(&e.b, "pong!", 5), 5);
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(tmnet_read_sock(&e.a, buf, 2), 2);
  EXPECT_STREQ(buf, "po");
  EXPECT_EQ(tmnet_read_sock(&e.a, buf, sizeof buf), 3);
}

TEST_P(TransportTest, MessageLargerThanTheBufferArrivesWhole) {
  std::string big(4 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  std::string got(big.size(), '\0');
  int read = 0;
  std::thread reader([&] { read = readn(&e.b, int(got.size()), got.data(), -1); });
  EXPECT_EQ(writen(&e.a, int(big.size()), big.data()), int(big.size()));
  reader.join();
  EXPECT_EQ(read, int(big.size()));
  EXPECT_TRUE(got == big);
}

TEST_P(TransportTest, SignalDuringABlockedWriteDoesNotEndIt) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = count_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the write sees EINTR
  sigaction(SIGUSR1, &sa, &old);
  g_signals = 0;
  std::string big(4 << 20, 'k');
  std::string got(big.size(), '\0');
  pthread_t writer = pthread_self();
  std::thread reader([&] {
    // The writer fills the buffer and blocks; each signal lands on it.
    struct pollfd p = {read_fd(e.b), POLLIN, 0};
    poll(&p, 1, -1);
    for (int i = 0; i < 20; ++i) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::yield();
    }
    readn(&e.b, int(got.size()), got.data(), -1);
  });
  EXPECT_EQ(writen(&e.a, int(big.size()), big.data()), int(big.size()));
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GT(g_signals.load(), 0);
  EXPECT_TRUE(got == big);
}

// A peer that stops in the middle of a message, or takes nothing, fails
// the read or the write once the read limit (a second here) has passed,
// and the connection says why.
TEST_P(TransportTest, ASilentPeerFailsAReadOrAWritePastTheLimit) {
  setenv("KIVO_NET_READ_LIMIT", "1", 1);
  char buf[8];
  ASSERT_EQ(writen(&e.a, 2, "he"), 2);
  EXPECT_EQ(readn(&e.b, 5, buf, -1), 0);
  EXPECT_NE(e.b.state & SOCK_STATE_SILENT, 0u);
  // A read's own time limit passing is not a silence.
  e.b.state &= ~SOCK_STATE_SILENT;
  EXPECT_EQ(readn(&e.b, 1, buf, 0), 0);
  EXPECT_EQ(e.b.state & SOCK_STATE_SILENT, 0u);
  const std::string big(8 << 20, 'k');
  EXPECT_EQ(writen(&e.a, int(big.size()), big.data()), 0);
  EXPECT_NE(e.a.state & SOCK_STATE_SILENT, 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportTest, testing::ValuesIn(kTransports),
                         [](const testing::TestParamInfo<Transport>& i) {
                           return std::string(i.param.fifo ? "FifoPair" : "SocketPair");
                         });

// A pipe whose reader is gone fails the write with EPIPE; the process is
// not killed by SIGPIPE whatever its action (role 4 gets 0 back).
TEST(TmnetIo, PipeWithoutReaderIsEpipeNotSigpipe) {
  tmnet_reset_all();
  tmnet_set_role(TMNET_ROLE_NET_CLIENT);
  struct sigaction dfl = {}, old = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  tmnet_conn c;
  c.flags = TMNET_FLAG_PIPES;
  c.state = SOCK_STATE_UP;
  c.pipe_wr = p[1];
  EXPECT_EQ(writen(&c, 3, "abc"), 0);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  close(p[1]);
  sigaction(SIGPIPE, &old, nullptr);
  tmnet_reset_all();
}

// Over TLS, a timed read whose bytes OpenSSL already holds returns them at
// once: the socket itself has nothing more to read.
TEST(TmnetIo, TimedTlsReadTakesWhatOpensslHolds) {
  tmnet_reset_all();
  TempDir dir;
  std::string ssl = tmnet_ssl_dir(dir.path());
  SockPair sp;
  OtherEnd server(
      [&] {
        tmnet_set_role(TMNET_ROLE_ENGINE);
        uint32_t h = 0;
        if (const char* e = tmnet_start_ssl(&h, sp.fd[1], TMNET_SSL_AT_ONCE, nullptr)) return std::string(e);
        tmnet_conn* c = tmnet_conn_of(h);
        writen(c, 10, "0123456789");  // one TLS record
        char done;
        readn(c, 1, &done, -1);
        return std::string("sent");
      },
      {{"KIVO_SSL_DIR", ssl}});
  setenv("KIVO_SSL_DIR", ssl.c_str(), 1);
  tmnet_set_role(TMNET_ROLE_NET_CLIENT);
  uint32_t h = 0;
  ASSERT_EQ(tmnet_start_ssl(&h, sp.fd[0], TMNET_SSL_AT_ONCE, "localhost"), nullptr);
  tmnet_conn* c = tmnet_conn_of(h);
  char buf[11] = {};
  ASSERT_EQ(readn(c, 5, buf, 5), 5);
  ASSERT_GT(SSL_pending(c->ssl), 0);
  EXPECT_EQ(readn(c, 5, buf + 5, 0), 5);
  EXPECT_STREQ(buf, "0123456789");
  writen(c, 1, "x");
  EXPECT_EQ(server.wait(), "sent");
  close(sp.fd[1]);  // the other end is gone: the close_notify exchange ends
  sp.fd[1] = -1;
  tmnet_shutdown(h);
  unsetenv("KIVO_SSL_DIR");
  tmnet_reset_all();
}

}  // namespace
