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
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/netio.h"
#include "drivers/internal/odio.h"
#include "drivers/netwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/codes.h"
#include "screen/tmnet.h"
#include "../nativefs/unixio_fixture.h"
#include "drivers/cisam_fixture.h"
#include "drivers/netfiles.h"
#include "support/record_suite.h"

namespace {

// The transport of these tests: the protocol connection's message layer
// over the socket pair a test made, no broker; the LOGIN's user and the
// prompt's answer counted.
int g_logins = 0;
std::deque<int> g_pair_fds;  // the servers' ends, one a login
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
  if (g_pair_fds.empty()) {
    *why = "no server";
    return 1;
  }
  tmnet_conn* c = tmnet_conn_new(conn);
  c->sock = g_pair_fds.front();
  g_pair_fds.pop_front();
  return 0;
}
std::string t_prompt(const std::string&) { return "secret"; }

// A file server forked over a socket pair, its end queued for the next
// login: the server's process id.
pid_t fork_server() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    for (int fd : g_pair_fds) close(fd);
    override_dsysdir = nullptr;
    uint32_t h = 0;
    tmnet_conn* c = tmnet_conn_new(&h);
    c->sock = sv[1];
    _exit(netio_serve(h) == 1 ? 0 : 3);
  }
  close(sv[1]);
  g_pair_fds.push_back(sv[0]);
  return pid;
}

// The session's side: the remote driver as this process's type 7, every
// file bound to it (KIVO_DATA_SERVER's directory record), the user "ann"
// whose password the prompt gives.
void client_setup(const DriverEnv& env) {
  netio_reset_for_tests();
  g_logins = 0;
  la_sys_err_reset();
  // One send a message (the session's transport batches them; the bytes are the same).
  netio_on_transport({t_send, t_recv, t_recv_request, tmnet_set_role, t_end, t_login, t_prompt, nullptr});
  setenv("KIVO_DATA_SERVER", "127.0.0.1:7000", 1);
  setenv("KIVO_UID", "ann", 1);
  setenv("KIVO_NET_CREDENTIALS", (env.dir.path() + "/none").c_str(), 1);
  // One server a connection: the connection outlives each file's last close.
  setenv("KIVO_PERSIST_NETIO", "1", 1);
  net_remote_dir("127.0.0.1", 7000);
  const fms_fn* net = nullptr;
  net_fm_init(&net);
  fms_register(FMS_TYPE_NET, net);
}

// The transport the session's install set, given back when a test that
// put its own in place ends, for the tests that run the session's.
class KeptTransport {
 public:
  KeptTransport() : kept_(net_transport()) {}
  ~KeptTransport() { netio_on_transport(kept_); }
  KeptTransport(const KeptTransport&) = delete;
  KeptTransport& operator=(const KeptTransport&) = delete;

 private:
  NetTransport kept_;
};

// A file server forked over a socket pair, with the native driver as its
// disk driver; the test process keeps the remote driver as its own.
class NetDriver : public ::testing::Test {
 protected:
  KeptTransport kept_;
  void SetUp() override {
    client_setup(env);
    serve();
  }
  void TearDown() override {
    netio_reset_for_tests();
    override_dsysdir = nullptr;
    fms_register(FMS_TYPE_NET, nullptr);
    for (int fd : g_pair_fds) close(fd);
    g_pair_fds.clear();
    for (pid_t pid : servers_) waitpid(pid, nullptr, 0);
    for (const char* v : {"KIVO_DATA_SERVER", "KIVO_UID", "KIVO_NET_CREDENTIALS", "KIVO_PERSIST_NETIO"}) unsetenv(v);
  }
  // One more server for the next connection.
  void serve() {
    pid_t pid = fork_server();
    ASSERT_GT(pid, 0);
    servers_.push_back(pid);
  }
  int server_status() {
    int st = 0;
    if (!servers_.empty() && waitpid(servers_.front(), &st, 0) == servers_.front()) servers_.erase(servers_.begin());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  DriverEnv env{FMS_TYPE_UNIX};
  std::vector<pid_t> servers_;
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
  net_remote_dir("", 0);
  {
    UFile f(env, "NETH", true);
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(f.fdb.fdb_stat, FI_SYS_ERR);
    EXPECT_NE(std::string(la_sys_err_text()).find("No KivoNet host for"), std::string::npos) << la_sys_err_text();
  }
  EXPECT_EQ(g_logins, 1);
}

TEST_F(NetDriver, RecordSuite) {
  NetFiles d("over a socket pair");
  run_record_suite(d);
  EXPECT_EQ(g_logins, 1) << "one connection for every file of the host";
}

// Files on two ports of one host take two connections; another file on a
// port already connected takes none.
TEST_F(NetDriver, TwoPortsTwoConnections) {
  UFile a(env, "PORTA", true);
  ASSERT_EQ(a.ok, 1) << a.fdb.fdb_stat << " " << la_sys_err_text();
  net_remote_dir("127.0.0.1", 7001);
  serve();
  UFile b(env, "PORTB", true);
  ASSERT_EQ(b.ok, 1) << b.fdb.fdb_stat << " " << la_sys_err_text();
  EXPECT_EQ(netio_connections_for_tests(), 2u);
  EXPECT_EQ(g_logins, 2);
  UFile c(env, "PORTC", true);
  ASSERT_EQ(c.ok, 1) << c.fdb.fdb_stat << " " << la_sys_err_text();
  EXPECT_EQ(netio_connections_for_tests(), 2u);
  EXPECT_EQ(g_logins, 2);
  // Each file's records went to its own server, both over one data directory.
  ASSERT_EQ(a.put(1, 11), 1) << a.arb->arb_stat;
  ASSERT_EQ(b.put(2, 22), 1) << b.arb->arb_stat;
}

// Closing the stream that made its own remote open resets the position of
// the stream attached to it; the attached stream's end then sends nothing.
TEST_F(NetDriver, ClosingTheOpeningStreamResetsTheAttachedOne) {
  {
    UFile made(env, "NETR", true);
    ASSERT_EQ(made.ok, 1) << made.fdb.fdb_stat;
    ASSERT_EQ(made.put(1, 10), 1);
  }
  UFile a(env, "NETR", false);
  ASSERT_EQ(a.ok, 1) << a.fdb.fdb_stat;
  ARB* b = a.attach();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(netio_sent_for_tests(MSG_ATTACH), 1u);
  Rec r(0, 0);
  b->arb_rec = r.b;
  b->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(b), 1) << b->arb_stat;
  STRM* sb = arb_strm(b);
  ASSERT_NE(sb->strm_pos, STRM_POS_INACTIVE);
  const uint32_t closes = netio_sent_for_tests(MSG_CLOSE), detaches = netio_sent_for_tests(MSG_DETACH);
  STRM* sa = arb_strm(a.arb);
  a.arb->arb_mod = 0;
  ASSERT_EQ(sa->strm_fms->close(a.arb, sa), 1) << a.arb->arb_stat;
  EXPECT_EQ(netio_sent_for_tests(MSG_CLOSE), closes + 1);
  EXPECT_EQ(sb->strm_pos, STRM_POS_INACTIVE);
  b->arb_mod = 0;
  EXPECT_EQ(sb->strm_fms->detach(b, sb), 1);
  EXPECT_EQ(netio_sent_for_tests(MSG_DETACH), detaches);
}

// Read next with the no-copy bit on records of growing length: the
// stream's buffer grows to each, the handle points at it, and the
// caller's record area is never written.
TEST_F(NetDriver, NoCopyReadGrowsTheStreamsBuffer) {
  SDB seg;
  KDB kdb;
  FDB f;
  init_sdb_func(&seg, 0, 0, 4, SDB_BINARY, ' ');
  INIT_KDB(&kdb, 1, '+', 0, &seg, 1);
  INIT_FDB(&f, FI_KIND_DISK, 64, 1, &kdb, 1);
  f.fdb_org = FI_ORG_INDEXED;
  std::memcpy(f.fdb_path.path_ap, "TST", 3);
  std::memcpy(f.fdb_path.path_ver, "01", 2);
  std::memcpy(f.fdb_path.path_nam, "NOCOPY  ", 8);
  f.fdb_path.path_type = PATH_TYPE_DATA;
  f.fdb_acc = f.fdb_shr = 15;
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat << " " << la_sys_err_text();
  ARB* arb = f.fdb_arb;
  const uint16_t lens[] = {10, 40, 20, 64};
  for (int k = 0; k < 4; ++k) {
    uint8_t rec[64];
    std::memset(rec, 'a' + k, sizeof rec);
    put_le32(rec, uint32_t(k + 1));
    arb->arb_rec = rec;
    arb->arb_rlen = 64;
    arb->arb_cur_len = lens[k];
    arb->arb_mod = 0;
    ASSERT_EQ(fm_write(arb), 1) << arb->arb_stat;
  }
  uint8_t mine[64];
  std::memset(mine, '#', sizeof mine);
  arb->arb_rec = mine;
  arb->arb_key_no = 1;
  arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(arb), 1) << arb->arb_stat;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    arb->arb_rec = mine;
    arb->arb_rlen = 64;
    arb->arb_mod = ARB_NO_COPY;
    ASSERT_EQ(fm_rdnxt(arb), 1) << arb->arb_stat;
    EXPECT_NE(arb->arb_rec, mine);
    EXPECT_EQ(arb->arb_cur_len, lens[k]);
    EXPECT_EQ(get_le32(arb->arb_rec), uint32_t(k + 1));
    EXPECT_EQ(arb->arb_rec[lens[k] - 1], 'a' + k);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mine), 64), std::string(64, '#'));
  arb->arb_rec = mine;
  arb->arb_mod = 0;
  fm_close(arb);
}

// Two sessions, each with its own server over one data directory: a
// record one holds the other cannot hold; the holder killed with SIGKILL
// ends its server, and with it its hold.
TEST(NetSessions, HoldsExcludeEachOtherAndDieWithTheirClient) {
  DriverEnv env(FMS_TYPE_UNIX);
  {
    UFile made(env, "HOLDS", true);
    ASSERT_EQ(made.ok, 1) << made.fdb.fdb_stat;
    ASSERT_EQ(made.put(1, 10), 1);
  }
  // A client process: its own server, the file opened, record 1 read with
  // hold (retried while `retry`); one byte to `report`: 'H' held, else the
  // status's last digit as a letter; then it waits to be killed.
  auto client = [&env](int report, bool retry) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    client_setup(env);
    fork_server();
    UFile f(env, "HOLDS", false);
    char said = 'O';
    if (f.ok == 1) {
      Rec r(1, 0);
      for (int i = 0; i < 2000; ++i) {
        f.arb->arb_rec = r.b;
        f.arb->arb_key_no = 1;
        f.arb->arb_mod = ARB_EXACT | ARB_HOLD;
        if (fm_read(f.arb) == 1) {
          said = 'H';
          break;
        }
        said = char('a' + f.arb->arb_stat % 10);
        if (!retry) break;
        usleep(5000);
      }
    }
    if (write(report, &said, 1) != 1) _exit(2);
    pause();
    _exit(0);
  };
  int p1[2], p2[2];
  ASSERT_EQ(pipe(p1), 0);
  ASSERT_EQ(pipe(p2), 0);
  pid_t first = client(p1[1], false);
  char c = 0;
  ASSERT_EQ(read(p1[0], &c, 1), 1);
  ASSERT_EQ(c, 'H');
  pid_t second = client(p2[1], false);
  ASSERT_EQ(read(p2[0], &c, 1), 1);
  EXPECT_NE(c, 'H') << "the second session held a record the first holds";
  kill(second, SIGKILL);
  waitpid(second, nullptr, 0);
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  pid_t third = client(p2[1], true);
  ASSERT_EQ(read(p2[0], &c, 1), 1);
  EXPECT_EQ(c, 'H') << "the killed session's server kept its hold";
  kill(third, SIGKILL);
  waitpid(third, nullptr, 0);
  for (int fd : {p1[0], p1[1], p2[0], p2[1]}) close(fd);
}

// The group record's identity for the session's user names the login (its
// user id only; the password it deciphers is not used), in place of the
// group text's; without one the group text's user id stays.
const uint8_t* g_ident = nullptr;
const uint8_t* fake_dident(const uint8_t*, uint16_t, const char*, char* pwd_out) {
  std::memset(pwd_out, 'p', 30);
  return g_ident;
}

TEST(NetIdentity, TheGroupsIdentityRecordNamesTheLogin) {
  DriverEnv env(FMS_TYPE_UNIX);
  netio_reset_for_tests();
  const fms_fn* net = nullptr;
  ASSERT_EQ(net_fm_init(&net), 1);
  const OdDictHooks kept = od_dict_hooks();
  od_on_dictionary({fake_dident, kept.get_original});
  std::vector<uint8_t> ident(300, ' ');
  std::memcpy(ident.data() + 104, "dave", 4);
  std::vector<uint8_t> dflt(2048, ' ');
  const char text[] = "carl@127.0.0.1:7000";
  std::memcpy(dflt.data() + 33, text, sizeof text - 1);
  for (const uint8_t* rec : {static_cast<const uint8_t*>(ident.data()), static_cast<const uint8_t*>(nullptr)}) {
    g_ident = rec;
    LFN lfn{};
    std::memcpy(lfn.lfn_path.path_ap, "TST", 3);
    std::memcpy(lfn.lfn_path.path_ver, "01", 2);
    std::memcpy(lfn.lfn_path.path_nam, "IDENT   ", 8);
    std::memcpy(lfn.lfn_path.path_db, "XDB", 3);
    lfn.lfn_path.path_type = PATH_TYPE_DATA;
    PFB pfb{};
    LFB lfb{};
    lfb.lfb_pfb = &pfb;
    lfb.lfb_lfn = &lfn;
    ASSERT_EQ(net->alloc_id(&lfb, nullptr, nullptr, nullptr, dflt.data()), 1);
    EXPECT_EQ(netio_user_for_tests(&pfb), rec != nullptr ? "dave" : "carl");
    net->free_id(&pfb);
  }
  od_on_dictionary(kept);
  netio_reset_for_tests();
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
  KeptTransport kept_;
  void start(uint8_t version) {
    client_setup(env);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[0]);
      scripted_server(sv[1], version);
      _exit(0);
    }
    close(sv[1]);
    g_pair_fds.push_back(sv[0]);
  }
  void TearDown() override {
    netio_reset_for_tests();
    override_dsysdir = nullptr;
    fms_register(FMS_TYPE_NET, nullptr);
    for (int fd : g_pair_fds) close(fd);
    g_pair_fds.clear();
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
