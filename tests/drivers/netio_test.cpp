// The remote file driver (type 7) through the file manager against a file
// server forked from the test over a socket pair: the requests a session's
// opens, attaches and closes send, records both ways, the credential rules
// and a reply that breaks its bounds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/netwire.h"
#include "filemgr/fdb.h"
#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "filemgr/sysdir.h"
#include "foundation/fmstatus.h"
#include "foundation/syserr.h"
#include "screen/tmnet_conn.h"
#include "screen/tmnet_msg.h"
#include "../nativefs/unixio_fixture.h"

namespace {

// The transport of these tests: the protocol connection's message layer
// over the socket pair a test made, no broker; the LOGIN's user and the
// prompt's answer counted.
int g_logins = 0;
int g_pair_fd = -1;
std::string g_login_user;
int t_send(uint32_t c, uint16_t type, uint32_t len, const void* buf) {
  tmnet_conn* conn = tmnet_conn_of(c);
  return conn != nullptr && tmnet_send_msg(conn, type, len, buf);
}
int t_recv(uint32_t c, uint16_t type, uint32_t len, void* buf) {
  tmnet_conn* conn = tmnet_conn_of(c);
  return conn != nullptr && tmnet_recv_msg(conn, type, len, buf);
}
int t_recv_request(uint32_t c, uint8_t* code) {
  tmnet_conn* conn = tmnet_conn_of(c);
  return conn != nullptr && tmnet_recv_msg(conn, TMNET_MSG_ANY | TMNET_MSG_HEADER, 0, code);
}
void t_end(uint32_t c) {
  if (tmnet_conn_of(c) != nullptr) tmnet_shutdown(c);
}
int t_login(const char*, uint16_t, const std::string& user, const std::string&, uint32_t* conn, std::string* why) {
  ++g_logins;
  g_login_user = user;
  if (g_pair_fd < 0) {
    *why = "no server";
    return 1;
  }
  tmnet_conn* c = tmnet_conn_new(conn);
  c->sock = g_pair_fd;
  g_pair_fd = -1;
  return 0;
}
std::string t_prompt(const std::string&) { return "secret"; }

// The directory record KIVO_DATA_SERVER makes at the file manager's start:
// every file of the session on driver type 7 of host:port.
uint8_t g_dir[DIR_SIZE];
void remote_dir(const char* host, uint16_t port) {
  std::memset(g_dir, ' ', sizeof g_dir);
  put_le16(g_dir + DIR_TYPE, FMS_TYPE_NET);
  g_dir[DIR_CHK] = '0';
  std::memcpy(g_dir + DIR_HOST, host, std::strlen(host));
  put_le16(g_dir + DIR_PORT, port);
  override_dsysdir = g_dir;
}

// A file server forked over a socket pair, with the native driver as its
// disk driver; the test process keeps the remote driver as its own.
class NetDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    netio_reset_for_tests();
    g_logins = 0;
    la_sys_err_reset();
    netio_on_transport({t_send, t_recv, t_recv_request, tmnet_set_role, t_end, t_login, t_prompt});
    setenv("KIVO_DATA_SERVER", "127.0.0.1:7000", 1);
    setenv("KIVO_UID", "ann", 1);
    setenv("KIVO_NET_CREDENTIALS", (env.dir.path() + "/none").c_str(), 1);
    // One server a test: the connection outlives each file's last close.
    setenv("KIVO_PERSIST_NETIO", "1", 1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    remote_dir("127.0.0.1", 7000);
    server_ = fork();
    if (server_ == 0) {
      close(sv[0]);
      override_dsysdir = nullptr;
      uint32_t h = 0;
      tmnet_conn* c = tmnet_conn_new(&h);
      c->sock = sv[1];
      _exit(netio_serve(h) == 1 ? 0 : 3);
    }
    close(sv[1]);
    g_pair_fd = sv[0];
    const fms_fn* net = nullptr;
    ASSERT_EQ(net_fm_init(&net), 1);
    fms_register(FMS_TYPE_NET, net);
  }
  void TearDown() override {
    netio_reset_for_tests();
    override_dsysdir = nullptr;
    fms_register(FMS_TYPE_NET, nullptr);
    if (g_pair_fd >= 0) close(g_pair_fd);
    g_pair_fd = -1;
    int st = 0;
    if (server_ > 0) waitpid(server_, &st, 0);
    unsetenv("KIVO_DATA_SERVER");
    unsetenv("KIVO_UID");
    unsetenv("KIVO_NET_CREDENTIALS");
    unsetenv("KIVO_PERSIST_NETIO");
  }
  int server_status() {
    int st = 0;
    if (server_ > 0 && waitpid(server_, &st, 0) == server_) server_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  DriverEnv env{FMS_TYPE_UNIX};
  pid_t server_ = -1;
};

TEST_F(NetDriver, OpensAttachesClosesAndRecords) {
  {
    UFile made(env, "NETF", true);
    ASSERT_EQ(made.ok, 1) << made.fdb.fdb_stat << " " << la_sys_err_text() << " logins " << g_logins;
    EXPECT_EQ(g_login_user, "ann");
    EXPECT_EQ(netio_sent_for_tests(MSG_CREATE), 1u);
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(made.put(k, uint32_t(k * 10)), 1) << made.arb->arb_stat;
  }
  const uint32_t physical = netio_sent_for_tests(MSG_OPEN), own = netio_sent_for_tests(MSG_OPEN | 0x100);
  UFile a(env, "NETF", false);
  ASSERT_EQ(a.ok, 1) << a.fdb.fdb_stat;
  UFile b(env, "NETF", false);
  ASSERT_EQ(b.ok, 1) << b.fdb.fdb_stat;
  // One physical open for the file's two logical opens, one own open per stream.
  EXPECT_EQ(netio_sent_for_tests(MSG_OPEN) - physical, 1u);
  EXPECT_GE(netio_sent_for_tests(MSG_OPEN | 0x100) - own, 2u);
  EXPECT_EQ(netio_connections_for_tests(), 1u);
  EXPECT_EQ(g_logins, 1);
  // Read the records back in key order.
  Rec r(0, 0);
  a.arb->arb_rec = r.b;
  a.arb->arb_key_no = 1;
  a.arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(a.arb), 1) << a.arb->arb_stat;
  for (int k = 1; k <= 3; ++k) {
    a.arb->arb_mod = 0;
    ASSERT_EQ(fm_rdnxt(a.arb), 1) << a.arb->arb_stat;
    EXPECT_EQ(get_le32s(a.arb->arb_rec), k);
  }
  a.arb->arb_mod = 0;
  EXPECT_EQ(fm_rdnxt(a.arb), 0);
  // A second stream by attach.
  ARB* second = a.attach();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(netio_sent_for_tests(MSG_ATTACH), 1u);
  // Unsupported operations say so.
  STRM* st = arb_strm(a.arb);
  EXPECT_EQ(st->strm_fms->scratch(a.arb, st), 0);
  EXPECT_EQ(a.arb->arb_stat, kNetStatNotSupported);
  EXPECT_EQ(st->strm_fms->rdprv, nullptr);
  EXPECT_NE(std::string(la_sys_err_text()).find("This operation not currently supported for KivoNet"), std::string::npos);
}

// The last file of a connection that agreed feature bit 0 ends it with
// MSG_SHUTDOWN (the file manager's look-up of the file's definition is
// the first to go), and the server ends normally.
TEST_F(NetDriver, LastCloseShutsTheConnectionDown) {
  unsetenv("KIVO_PERSIST_NETIO");
  {
    UFile made(env, "NETS", true);
  }
  EXPECT_EQ(netio_sent_for_tests(MSG_SHUTDOWN), 1u);
  EXPECT_EQ(server_status(), 0);
}

TEST_F(NetDriver, CredentialRules) {
  // A password in KIVO_UID: refused, nothing sent.
  setenv("KIVO_UID", "ann:pw", 1);
  {
    UFile f(env, "NETG", true);
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(g_logins, 0);
    EXPECT_NE(std::string(la_sys_err_text()).find("KivoNet: a password in KIVO_UID is refused; use the credentials file"), std::string::npos);
  }
  // A credentials file others may read: refused, nothing sent.
  setenv("KIVO_UID", "ann", 1);
  std::string cred = env.dir.path() + "/cred";
  {
    std::ofstream(cred) << "127.0.0.1 7000 ann pw\n";
  }
  chmod(cred.c_str(), 0644);
  setenv("KIVO_NET_CREDENTIALS", cred.c_str(), 1);
  {
    UFile f(env, "NETG", true);
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(g_logins, 0);
    EXPECT_NE(std::string(la_sys_err_text()).find("chmod 600"), std::string::npos) << la_sys_err_text();
  }
  // The same file with mode 0600: its line for the host and port serves.
  chmod(cred.c_str(), 0600);
  {
    UFile f(env, "NETG", true);
    EXPECT_EQ(f.ok, 1) << f.fdb.fdb_stat << " " << la_sys_err_text();
    EXPECT_EQ(g_logins, 1);
  }
  // No host anywhere: said, and nothing sent.
  netio_reset_for_tests();
  remote_dir("", 0);
  {
    UFile f(env, "NETH", true);
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(f.fdb.fdb_stat, FI_SYS_ERR);
    EXPECT_NE(std::string(la_sys_err_text()).find("No KivoNet host for"), std::string::npos) << la_sys_err_text();
  }
  EXPECT_EQ(g_logins, 1);
}

}  // namespace

namespace {

// A scripted server on the far end of a socket pair: the start-up exchange
// with a version byte of its choosing, then creates and opens answered as
// a server does and a read-next answered with a record length beyond the
// file's.
void scripted_server(int fd, uint8_t version) {
  auto rd = [fd](size_t n) {
    std::vector<uint8_t> b(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = read(fd, b.data() + got, n - got);
      if (r <= 0) _exit(0);
      got += size_t(r);
    }
    return b;
  };
  auto wr = [fd](const std::vector<uint8_t>& b) {
    if (write(fd, b.data(), b.size()) != ssize_t(b.size())) _exit(0);
  };
  wr({4, version});
  rd(2 + 2 + 4 + 1 + 4);
  wr({1, 0, 0, 0});
  rd(8);
  for (;;) {
    std::vector<uint8_t> h = rd(8);
    uint8_t code = h[4];
    if (code == MSG_OPEN || code == MSG_CREATE) {
      std::vector<uint8_t> f = rd(76);
      for (int k = 0; k < f[32]; ++k) rd(8 * rd(12)[4]);
      if (code == MSG_CREATE)
        wr({1, 0, 0, 0});
      else if (std::memcmp(f.data() + 9, "FILE    ", 8) == 0)
        wr({0, 0, 0, 0, 0x2a, 0x0f, 0x03, 0});  // the file's definition is not here: 200490
      else
        wr({1, 0, 0, 0, 4, 0});
    } else if (code == MSG_START) {
      std::vector<uint8_t> a = rd(28);
      rd(get_le32(a.data() + 8));
      wr({1});
    } else if (code == MSG_RDNXT) {
      rd(28);
      std::vector<uint8_t> st(20, 0);
      put_le32(st.data(), 1);
      put_le32(st.data() + 8, 999);  // beyond the file's 16 bytes
      put_le32(st.data() + 12, 999);
      st[16] = 1;
      wr(st);
      wr(std::vector<uint8_t>(999 + 4, 'z'));
    } else {
      rd(28);
      std::vector<uint8_t> st(20, 0);
      st[16] = 1;
      wr(st);
    }
  }
}

class NetScripted : public ::testing::Test {
 protected:
  void start(uint8_t version) {
    netio_reset_for_tests();
    g_logins = 0;
    la_sys_err_reset();
    netio_on_transport({t_send, t_recv, t_recv_request, tmnet_set_role, t_end, t_login, t_prompt});
    setenv("KIVO_DATA_SERVER", "127.0.0.1:7000", 1);
    setenv("KIVO_UID", "ann", 1);
    setenv("KIVO_PERSIST_NETIO", "1", 1);
    setenv("KIVO_NET_CREDENTIALS", (env.dir.path() + "/none").c_str(), 1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    remote_dir("127.0.0.1", 7000);
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[0]);
      scripted_server(sv[1], version);
      _exit(0);
    }
    close(sv[1]);
    g_pair_fd = sv[0];
    const fms_fn* net = nullptr;
    ASSERT_EQ(net_fm_init(&net), 1);
    fms_register(FMS_TYPE_NET, net);
  }
  void TearDown() override {
    netio_reset_for_tests();
    override_dsysdir = nullptr;
    fms_register(FMS_TYPE_NET, nullptr);
    if (g_pair_fd >= 0) close(g_pair_fd);
    g_pair_fd = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const char* v : {"KIVO_DATA_SERVER", "KIVO_UID", "KIVO_PERSIST_NETIO", "KIVO_NET_CREDENTIALS"}) unsetenv(v);
  }
  DriverEnv env{FMS_TYPE_UNIX};
  pid_t pid_ = -1;
};

// A reply whose record length is beyond the file's fails the read with
// 200650 before a byte of it lands in the caller's area, and the
// connection is failed: the next operation sends nothing.
TEST_F(NetScripted, ReplyOutOfBoundsFailsTheConnection) {
  start(4);
  UFile f(env, "NETB", true);
  ASSERT_EQ(f.ok, 1) << f.fdb.fdb_stat << " " << la_sys_err_text();
  Rec r(0, 0);
  std::memset(r.b, 'a', sizeof r.b);
  f.arb->arb_rec = r.b;
  f.arb->arb_key_no = 1;
  f.arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(f.arb), 1) << f.arb->arb_stat;
  f.arb->arb_mod = 0;
  f.arb->arb_rec = r.b;
  EXPECT_EQ(fm_rdnxt(f.arb), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("out of bounds"), std::string::npos) << la_sys_err_text();
  EXPECT_EQ(r.b[0], 'a') << "nothing read into the caller's record";
  const uint32_t sent = netio_sent_for_tests(MSG_RDNXT);
  f.arb->arb_mod = 0;
  EXPECT_EQ(fm_rdnxt(f.arb), 0);
  EXPECT_EQ(netio_sent_for_tests(MSG_RDNXT), sent);
}

// A server answering version 3: the exchange completes, the connection is
// failed, every open through it fails, and the next open starts again from
// the login.
TEST_F(NetScripted, VersionThreeFailsEveryOpenAndIsTriedAgain) {
  start(3);
  {
    UFile f(env, "NETV", true);
    EXPECT_EQ(f.ok, 0);
  }
  const int first = g_logins;
  EXPECT_GE(first, 1);
  EXPECT_EQ(netio_sent_for_tests(MSG_CREATE), 0u);
  EXPECT_EQ(netio_sent_for_tests(MSG_OPEN), 0u);
  {
    UFile f(env, "NETV", true);
    EXPECT_EQ(f.ok, 0);
  }
  EXPECT_GT(g_logins, first) << "tried again from the start";
  EXPECT_EQ(netio_sent_for_tests(MSG_CREATE), 0u);
}

}  // namespace
