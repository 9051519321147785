// The character-mode client's login: the answers checked before any
// connection, the LOGIN block as the broker reads it, the broker's and the
// application server's answers, and `kivo -c` as a child ending with 1 when
// the login fails.
#include <poll.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "foundation/coding.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/tmnet_fixture.h"
#include "screen/internal/tmnet_login.h"
#include "screen/internal/tmnet_msg.h"
#include "support/session.h"

namespace {

class TmnetCliLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    tmnet_set_role(TMNET_ROLE_UI_CLIENT);
    unsetenv("KIVO_RECONN_ID");
    unsetenv("KIVO_SSL_TYPE");
  }
  void TearDown() override {
    unsetenv("KIVO_RECONN_ID");
    unsetenv("KIVO_SSL_TYPE");
    tmnet_reset_all();
  }
};

// A broker in a child process on `lsn`: it reads the LOGIN block, answers
// `accept`, and then plays the application server's part: its reply (when
// `app_reply` is not -1) and, for a reconnect id, reconnection data of
// `reconn_len` bytes. It says what it read.
std::string broker(TmnetListener* lsn, bool accept, int app_reply, uint32_t reconn_len) {
  tmnet_set_role(TMNET_ROLE_BROKER);
  TmnetFailuresReturn failures_return;
  const int fd = accept4(lsn->fd, nullptr, nullptr, SOCK_CLOEXEC);
  uint32_t h = 0;
  if (fd < 0 || tmnet_start_ssl(&h, fd, TMNET_PLAIN_AT_ONCE, nullptr) != nullptr) return "no connection";
  tmnet_conn* conn = tmnet_conn_of(h);
  uint8_t block[kTmnetLoginSize];
  TmnetLogin login;
  if (!tmnet_recv_login(conn, block) || !tmnet_login_decode(block, &login)) return "no login";
  std::string said = "user=" + login.user + " password=" + login.password + " reconnect=" + login.reconnect_id +
                     " remap=" + (login.remap ? "1" : "0") + " version=" + std::to_string(login.version);
  tmnet_send_login_answer(conn, accept);
  if (accept && app_reply >= 0) {
    const uint8_t reply[2] = {2, uint8_t(app_reply)};
    tmnet_send_msg(conn, TMNET_MSG_REPLY, 2, reply);
  }
  if (accept && !login.reconnect_id.empty()) {
    uint8_t n[4];
    put_be32(n, reconn_len);
    tmnet_send_msg(conn, TMNET_MSG_RECONNECT | TMNET_MSG_HEADER, 4, n);
    const std::string text(reconn_len, 'R');
    if (reconn_len > 0) tmnet_send_msg(conn, TMNET_MSG_RECONNECT, reconn_len, text.data());
    uint8_t answer[4] = {9, 9, 9, 9};
    if (tmnet_recv_msg(conn, TMNET_MSG_RECONNECT, 4, answer)) said += " answer=" + std::to_string(get_be32(answer));
  }
  // Whatever comes next, until the client closes.
  char c;
  int more = 0;
  while (read(fd, &c, 1) == 1) ++more;
  return said + " more=" + std::to_string(more);
}

// The session of a test: plain at once, so the broker needs no
// negotiation.
void fill(TmnetCliSession* s, uint16_t port, const char* reconid = "", int remap = 0) {
  std::string why;
  const std::string p = std::to_string(port);
  ASSERT_EQ(tmnet_cli_setargs(s, "SMITH", "pa55word", "127.0.0.1", p.c_str(), remap, reconid, &why), 1) << why;
  s->ssl_type = TMNET_PLAIN_AT_ONCE;
}

// Answers longer than their LOGIN fields are refused with the field named,
// never cut; the port is a service of the services database or a number.
TEST_F(TmnetCliLogin, AnswersAreCheckedBeforeAnyConnection) {
  const std::string u20(20, 'u'), u21(21, 'u');
  struct Case {
    std::string user, password, port, reconid;
    const char* why;  // null: accepted
  };
  const Case cases[] = {
      {u20, u20, "7001", "123456789", nullptr},
      {u21, "pw", "7001", "", "The user name is longer than 20 characters"},
      {"SMITH", u21, "7001", "", "The password is longer than 20 characters"},
      {"SMITH", "pw", "7001", "1234567890", "The reconnect id is longer than 9 characters"},
      {"SMITH", "pw", "0", "", "The port \"0\" is neither a service name nor a number from 1 to 65535"},
      {"SMITH", "pw", "65536", "", "The port \"65536\" is neither a service name nor a number from 1 to 65535"},
      {"SMITH", "pw", "no-such-service", "",
       "The port \"no-such-service\" is neither a service name nor a number from 1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.port + "/" + c.reconid);
    TmnetCliSession s;
    std::string why;
    const int r = tmnet_cli_setargs(&s, c.user.c_str(), c.password.c_str(), "localhost", c.port.c_str(), 1,
                                    c.reconid.c_str(), &why);
    EXPECT_EQ(r, c.why == nullptr ? 1 : 0);
    EXPECT_EQ(why, c.why == nullptr ? "" : c.why);
    if (c.why == nullptr) {
      EXPECT_EQ(s.user, c.user);
      EXPECT_EQ(s.port, 7001);
      EXPECT_EQ(s.reconnect_id, c.reconid);
      EXPECT_TRUE(s.remap);
      EXPECT_EQ(s.ssl_type, TMNET_SSL_PREFERRED);
    } else {
      EXPECT_EQ(s.password, "");
    }
  }
}

// A service name gives that service's port (the one the connection then
// goes to); KIVO_RECONN_ID wins over the dialogue's answer; KIVO_SSL_TYPE
// names the transport request.
TEST_F(TmnetCliLogin, ServiceNamesAndSettings) {
  const servent* http = getservbyname("http", "tcp");
  ASSERT_NE(http, nullptr) << "the services database names no http";
  const uint16_t want = ntohs(uint16_t(http->s_port));
  setenv("KIVO_RECONN_ID", "42", 1);
  struct Case {
    const char* setting;
    int type;
  };
  for (const Case c : {Case{"D", TMNET_PLAIN_REQUIRED}, Case{"o", TMNET_SSL_PREFERRED},
                       Case{"r", TMNET_SSL_REQUIRED}, Case{"x", TMNET_SSL_PREFERRED}}) {
    setenv("KIVO_SSL_TYPE", c.setting, 1);
    TmnetCliSession s;
    std::string why;
    ASSERT_EQ(tmnet_cli_setargs(&s, "SMITH", "pw", "localhost", "http", 0, "7", &why), 1) << why;
    EXPECT_EQ(s.port, want);
    EXPECT_EQ(s.reconnect_id, "42");
    EXPECT_EQ(s.ssl_type, c.type) << c.setting;
  }
}

// An accepted login: the block as the broker reads it, the application
// server's version taken, the password wiped once sent.
TEST_F(TmnetCliLogin, AcceptedLoginReadsTheApplicationServersReply) {
  TmnetListener lsn;
  OtherEnd other([&] { return broker(&lsn, true, 4, 0); });
  TmnetCliSession s;
  fill(&s, lsn.port);
  uint32_t h = 0;
  {
    TmnetFailuresReturn failures_return;
    ASSERT_EQ(tmnet_cli_connect(&s, &h), 1);
  }
  EXPECT_EQ(s.password, "");  // wiped once sent
  EXPECT_EQ(s.remote_version, 4);
  tmnet_shutdown(h);
  EXPECT_EQ(other.wait(), "user=SMITH password=pa55word reconnect= remap=0 version=4 more=0");
}

// With a reconnect id the reconnection data is read (and dropped, even
// past 1,024 bytes) and answered with 4 zero bytes; with the remap flag no
// application-server reply is read.
TEST_F(TmnetCliLogin, ReconnectionDataAndTheRemapFlag) {
  for (uint32_t len : {0u, 20u, 3000u}) {
    SCOPED_TRACE(len);
    TmnetListener lsn;
    OtherEnd other([&] { return broker(&lsn, true, 4, len); });
    TmnetCliSession s;
    fill(&s, lsn.port, "12345");
    uint32_t h = 0;
    {
      TmnetFailuresReturn failures_return;
      ASSERT_EQ(tmnet_cli_connect(&s, &h), 1);
    }
    tmnet_shutdown(h);
    EXPECT_EQ(other.wait(), "user=SMITH password=pa55word reconnect=12345 remap=0 version=4 answer=0 more=0");
  }
  TmnetListener lsn;
  OtherEnd other([&] { return broker(&lsn, true, -1, 0); });
  TmnetCliSession s;
  fill(&s, lsn.port, "", 1);
  uint32_t h = 0;
  {
    TmnetFailuresReturn failures_return;
    ASSERT_EQ(tmnet_cli_connect(&s, &h), 1);
  }
  tmnet_shutdown(h);
  EXPECT_EQ(other.wait(), "user=SMITH password=pa55word reconnect= remap=1 version=4 more=0");
}

// A refused login, and an application server that refuses the session,
// are shown as "Login Error - <why>" and fail the start.
TEST_F(TmnetCliLogin, RefusalsAreShownAndFail) {
  struct Case {
    bool accept;
    int app_reply;
    const char* shown;
  };
  for (const Case c : {Case{false, -1, "Login Error - Incorrect Login\n"},
                       Case{true, 0, "Login Error - The application server refused the session\n"}}) {
    SCOPED_TRACE(c.shown);
    TmnetListener lsn;
    OtherEnd other([&] { return broker(&lsn, c.accept, c.app_reply, 0); });
    TmnetCliSession s;
    fill(&s, lsn.port);
    uint32_t h = 0;
    testing::internal::CaptureStderr();
    {
      TmnetFailuresReturn failures_return;
      EXPECT_EQ(tmnet_cli_connect(&s, &h), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
    EXPECT_EQ(s.password, "");
    other.wait();
  }
}

// `kivo -c` ends with 1 when the login fails: a refused login, and a user
// name too long for its field, which no connection is made for.
TEST_F(TmnetCliLogin, ClientExitsOneOnAFailedLogin) {
  Session session;
  TmnetListener lsn;
  Env env = {{"KIVO_USER", std::string(21, 'U')}, {"KIVO_PSWD", "pa55word"}, {"KIVO_HOST", "127.0.0.1"},
             {"KIVO_PORT", std::to_string(lsn.port)}, {"KIVO_REMAP", "n"},
             {"KIVO_SSL_TYPE", "D"}, {"KIVO_ALLOW_PLAIN", "1"}};
  // The reconnect id is asked for: an empty line is a new session.
  ChildResult r = session.run({"-c"}, "", env, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Login Error - The user name is longer than 20 characters\n") << r.out;
  struct pollfd p = {lsn.fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "a connection was made";

  env["KIVO_USER"] = "SMITH";
  OtherEnd other([&] {
    // The client asks for plain transport ("D"); this broker allows it.
    tmnet_set_role(TMNET_ROLE_BROKER);
    TmnetFailuresReturn failures_return;
    const int fd = accept4(lsn.fd, nullptr, nullptr, SOCK_CLOEXEC);
    uint32_t h = 0;
    if (fd < 0 || tmnet_start_ssl(&h, fd, TMNET_PLAIN_PREFERRED, nullptr) != nullptr) return std::string("no link");
    uint8_t block[kTmnetLoginSize];
    if (!tmnet_recv_login(tmnet_conn_of(h), block)) return std::string("no login");
    tmnet_send_login_answer(tmnet_conn_of(h), false);
    return std::string("refused");
  }, {{"KIVO_ALLOW_PLAIN", "1"}});
  r = session.run({"-c"}, "", env, "\n");
  EXPECT_EQ(other.wait(), "refused");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Login Error - Incorrect Login\n");
  EXPECT_EQ(r.out.find("pa55word"), std::string::npos);
}

}  // namespace

namespace {

// Option -x connects plain: without KIVO_ALLOW_PLAIN, or with a port that
// is no port, the start ends as a failed -f does and nothing connects.
TEST_F(TmnetCliLogin, OptionXIsPlainOnlyWhenAllowed) {
  Session session;
  TmnetListener lsn;
  struct Case {
    std::string arg;
    const char* allow;  // "" removes the setting
    const char* why;
  };
  const Case cases[] = {
      {"-x=127.0.0.1:" + std::to_string(lsn.port), "", "plain transport is not allowed"},
      {"-x=127.0.0.1:" + std::to_string(lsn.port), "yes", "plain transport is not allowed"},
      {"-x=127.0.0.1:0", "1", "the port is not a number from 1 to 65535"},
      {"-x=127.0.0.1:70000", "1", "the port is not a number from 1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg + " " + c.allow);
    ChildResult r = session.run({c.arg}, "KIVO_MENU=2", {{"KIVO_ALLOW_PLAIN", c.allow}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string("kivo: option -x: the client connection failed: ") + c.why + "\n");
    struct pollfd p = {lsn.fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a connection was made";
  }
}

}  // namespace
