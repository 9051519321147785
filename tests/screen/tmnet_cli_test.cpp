// A connection made to a host and port: the socket's options, and the texts
// of the ways it fails.
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/tmnet_fixture.h"

namespace {

class TmnetCli : public ::testing::Test {
 protected:
  void SetUp() override { tmnet_reset_all(); }
  void TearDown() override {
    unsetenv("KIVO_DISABLE_TCP_NODELAY");
    tmnet_reset_all();
  }
};


// TCP_NODELAY is on unless the setting switches it off; the connection
// holds the socket, and its end closes it.
TEST_F(TmnetCli, NoDelayUnlessTheSettingSaysOtherwise) {
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "default");
    if (disabled)
      setenv("KIVO_DISABLE_TCP_NODELAY", "1", 1);
    else
      unsetenv("KIVO_DISABLE_TCP_NODELAY");
    TmnetListener lsn;
    ASSERT_GT(lsn.port, 0);
    uint32_t h = 0;
    // Plain at once: no negotiation for the listener to answer.
    const char* e = tmnet_cli_conn_to_host(&h, "127.0.0.1", lsn.port, TMNET_PLAIN_AT_ONCE);
    ASSERT_EQ(e, nullptr) << e;
    tmnet_conn* conn = tmnet_conn_of(h);
    ASSERT_NE(conn, nullptr);
    int on = -1;
    socklen_t len = sizeof on;
    ASSERT_EQ(getsockopt(conn->sock, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    EXPECT_EQ(on != 0, !disabled);
    const int sock = conn->sock;
    tmnet_shutdown(h);
    EXPECT_EQ(fcntl(sock, F_GETFD), -1);
  }
}

TEST_F(TmnetCli, FailuresAreTextsAndLeaveNothingOpen) {
  TmnetListener gone;
  const uint16_t closed_port = gone.port;
  close(gone.fd);
  gone.fd = -1;
  struct Case {
    const char* host;
    uint16_t port;
    std::string text;
  } cases[] = {
      {"", 80, "Unable to resolve host name"},
      {"127.0.0.1", closed_port, std::strerror(ECONNREFUSED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const int probe = dup(0);
    close(probe);
    uint32_t h = 0x1234;
    const char* e = tmnet_cli_conn_to_host(&h, c.host, c.port, TMNET_SSL_PREFERRED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e), c.text);
    EXPECT_EQ(h, 0x1234u);
    // The lowest free descriptor is the same: no socket was left open.
    const int again = dup(0);
    EXPECT_EQ(again, probe);
    close(again);
  }
}

}  // namespace
