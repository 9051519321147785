// A whole session on a client connection: kivo started with -f on a
// socket accepted on the loopback interface, the way a connection broker
// hands one over. The client here asks for TLS and verifies "localhost";
// the session runs FILE RUN (tests/data/files-run.txt) to its end: the
// client answers the terminal attach with a 24 x 80 screen, the other
// front-end operations being recorded until their messages exist.
// A connection that cannot be made ends the engine before the session
// runs, with the reason sent to the client where it asked. The fake
// graphical client, connecting through tmnet_cli_conn_to_host, runs the
// same session behind the session's start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fakegui_session.h"

namespace {

// A connected loopback TCP pair: the client's socket and the one accepted.
struct Loopback {
  int client = -1, accepted = -1;
  Loopback() {
    int lst = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(lst, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    getsockname(lst, reinterpret_cast<sockaddr*>(&sa), &len);
    listen(lst, 1);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    accepted = accept4(lst, nullptr, nullptr, SOCK_CLOEXEC);
    close(lst);
  }
  ~Loopback() {
    close(client);
    close(accepted);
  }
};

// What the test's client saw.
struct ClientSaw {
  std::string answer;  // the answer letter, or the counted text after 'R'
  bool tls = false;    // the handshake went through, server verified
  int version = 0;
  bool anonymous = true;
  bool attach = false;  // the engine asked for the terminal's sizes

  std::string text() const {
    return answer + "|" + (tls ? "1" : "0") + "|" + std::to_string(version) + "|" + (anonymous ? "1" : "0") +
           (attach ? "1" : "0");
  }
  static ClientSaw of(const std::string& t) {
    ClientSaw s;
    size_t a = t.find('|'), b = t.find('|', a + 1), c = t.find('|', b + 1);
    if (c == std::string::npos) return s;
    s.answer = t.substr(0, a);
    s.tls = t[a + 1] == '1';
    s.version = std::stoi(t.substr(b + 1, c - b - 1));
    s.anonymous = t[c + 1] == '1';
    s.attach = c + 2 < t.size() && t[c + 2] == '1';
    return s;
  }
};

// The client: asks `letter`, and for 'S' runs a TLS handshake of at most
// `max_version`, verifying "localhost" against `trust`; then reads until
// the engine closes.
ClientSaw client(int fd, char letter, int max_version, const std::string& trust) {
  ClientSaw saw;
  const uint8_t ask[2] = {4, uint8_t(letter)};
  uint8_t answer[2] = {};
  if (write(fd, ask, 2) != 2 || read(fd, answer, 2) != 2) return saw;
  saw.answer = std::string(1, char(answer[1]));
  if (answer[1] == 'R') {
    uint8_t n[4] = {};
    if (read(fd, n, 4) == 4) {
      std::string text(size_t(n[3]), '\0');
      if (read(fd, text.data(), text.size()) > 0) saw.answer += ":" + std::string(text.c_str());
    }
    return saw;
  }
  if (answer[1] != 'S') return saw;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (max_version < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, 0);
  SSL_CTX_set_max_proto_version(ctx, max_version);
  SSL_CTX_load_verify_locations(ctx, trust.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_set1_host(ssl, "localhost");
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK) {
    saw.tls = true;
    saw.version = SSL_version(ssl);
    saw.anonymous = SSL_CIPHER_get_auth_nid(SSL_get_current_cipher(ssl)) == NID_auth_null;
    // The session's start as the fake graphical client speaks it, up to
    // the attach answered with 24 x 80.
    tmnet_set_role(TMNET_ROLE_UI_CLIENT);
    TmnetFailuresReturn failures_return;
    uint32_t h = 0;
    tmnet_conn* conn = tmnet_conn_new(&h);
    conn->sock = fd;
    conn->ssl = ssl;
    std::string transcript;
    saw.attach = fakegui_handshake(conn, FakeGuiOptions{}, &transcript).empty() &&
                 transcript.find("< 17 ATTACH H len=0") != std::string::npos;
    // Keymaps are answered until FINISH.
    if (saw.attach) fakegui_read_to_end(conn, &transcript);
    conn->ssl = nullptr;
    conn->sock = -1;
    tmnet_conn_free(h);
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return saw;
}

// Runs `kivo -f=3` on FILE RUN with the accepted socket `fd` as its
// descriptor 3.
ChildResult run_file_run_on(Session& s, int fd, const Env& env) {
  return run_on_descriptor3(s, fd, {"-a=0XY", "-t=subr", "-p=file_run", "-d=XDB"}, "KIVO_MENU=2", env);
}

// Runs `kivo -f=3 ...` with the accepted socket as its descriptor 3,
// while `talk` plays the client on the other end, in a child process of
// its own (no thread of this process runs while the session is forked).
ChildResult run_on_socket(Session& s, Loopback& lb, const Env& env, const std::function<ClientSaw(int)>& talk,
                          ClientSaw* saw) {
  OtherEnd peer([&] { return talk(lb.client).text(); });
  ChildResult r = run_file_run_on(s, lb.accepted, env);
  *saw = ClientSaw::of(peer.wait());
  return r;
}

class ClientSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "files-run.txt"}), "");
  }
  Session s;
  TempDir creds;
};

TEST_F(ClientSession, FileRunOverTls) {
  std::string ssl = tmnet_ssl_dir(creds.path());
  Loopback lb;
  ClientSaw saw;
  Env env = s.build_log({{"KIVO_SSL_DIR", ssl},
                         {"KIVO_SSL_LOG", s.dir.file("ssl.log")},
                         {"KIVO_NET_LOG", s.dir.file("net")},
                         {"KIVO_NET_LOG_MASK", "1"}});
  ChildResult r =
      run_on_socket(s, lb, env, [&](int fd) { return client(fd, 'S', TLS1_3_VERSION, ssl + "/server.crt"); }, &saw);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(saw.answer, "S");
  EXPECT_TRUE(saw.tls);
  EXPECT_GE(saw.version, TLS1_2_VERSION);
  EXPECT_FALSE(saw.anonymous);
  EXPECT_TRUE(saw.attach);
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE FILE RUN\n") << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "SUMMARY"), (std::vector<std::string>{"LAST0002        "}));
  std::string log = read_file(s.dir.file("ssl.log"));
  EXPECT_NE(log.find("SSL_accept() succeeded"), std::string::npos) << log;
  struct stat st = {};
  ASSERT_EQ(stat(s.dir.file("ssl.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The engine's protocol log names the attach.
  std::string net;
  for (const auto& e : std::filesystem::directory_iterator(s.dir.path()))
    if (e.path().filename().string().rfind("net-", 0) == 0) net = e.path().string();
  ASSERT_FALSE(net.empty());
  EXPECT_NE(read_file(net).find("srv_attach: Attach function called"), std::string::npos) << read_file(net);
  ASSERT_EQ(stat(net.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClientSession, FakeClientRunsFileRunBehindTheSessionsStart) {
  std::string ssl = tmnet_ssl_dir(creds.path());
  TmnetListener lst;
  ASSERT_NE(lst.port, 0);
  // The client connects in a child (no thread runs while the session is
  // forked); its connection waits in the listener's queue until accepted.
  OtherEnd peer(
      [&] {
        FakeGuiOptions o;
        o.host = "localhost";
        o.port = lst.port;
        o.ssl_type = TMNET_SSL_AT_ONCE;
        o.to_broker = false;
        o.handshake = true;
        FakeGuiResult r = fakegui_run(o);
        return r.error + "|" + r.transcript;
      },
      {{"KIVO_SSL_DIR", ssl}, {"KIVO_SSL_LOG", s.dir.file("client-ssl.log")}});
  int accepted = accept4(lst.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  Env env = s.build_log({{"KIVO_SSL_DIR", ssl}, {"$SSL_TYPE", "S"}, {"KIVO_NET_LOG", s.dir.file("net")},
                         {"KIVO_NET_LOG_MASK", "1"}, {"KIVO_SSL_LOG", s.dir.file("ssl.log")}});
  ChildResult r = run_file_run_on(s, accepted, env);
  close(accepted);
  const std::string said = peer.wait();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(said.substr(0, 1), "|") << said;
  EXPECT_NE(said.find("< 68 FEATURE_EXCHANGE H len=4"), std::string::npos) << said;
  EXPECT_NE(said.find("< 17 ATTACH H len=0"), std::string::npos) << said;
  // The window manager's keymap, answered with a handle, and the end.
  EXPECT_NE(said.find("< 19 KEYMAP \"DATA ENTRY\"\n"), std::string::npos) << said;
  EXPECT_NE(said.find("< 14 FINISH H len=0\n< end"), std::string::npos) << said;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE FILE RUN\n") << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "SUMMARY"), (std::vector<std::string>{"LAST0002        "}));
  std::string net;
  for (const auto& e : std::filesystem::directory_iterator(s.dir.path()))
    if (e.path().filename().string().rfind("net-", 0) == 0) net += read_file(e.path().string());
  EXPECT_NE(net.find("srv_init:handshake merged com_feature_mask="), std::string::npos) << net;
  // After FINISH each end's close_notify answers the other's: neither sits
  // out its limit waiting for a close the other end never sends.
  const std::string client_log = read_file(s.dir.file("client-ssl.log"));
  EXPECT_NE(client_log.find("SSL_connect"), std::string::npos) << client_log;
  for (const char* f : {"client-ssl.log", "ssl.log"})
    EXPECT_EQ(read_file(s.dir.file(f)).find("did not end its TLS session"), std::string::npos)
        << f << ":\n" << read_file(s.dir.file(f));
}

TEST_F(ClientSession, RefusedConnectionsEndTheEngineFirst) {
  struct Case {
    const char* name;
    mode_t key_mode;
    char letter;
    int max_version;
    std::string client_sees;  // the answer and the text after 'R'
  };
  const Case cases[] = {
      {"server key at 0640", 0640, 'S', TLS1_3_VERSION, "R:private key file is insecure - check permissions"},
      {"plain asked without the setting", 0600, 'P', TLS1_3_VERSION, "R:plain transport is not allowed"},
      {"a TLS 1.1 client", 0600, 'S', TLS1_1_VERSION, "S"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir d;
    std::string ssl = tmnet_ssl_dir(d.path(), "server", false, k.key_mode);
    Loopback lb;
    ClientSaw saw;
    Env env = {{"KIVO_SSL_DIR", ssl}};
    ChildResult r = run_on_socket(
        s, lb, env, [&](int fd) { return client(fd, k.letter, k.max_version, ssl + "/server.crt"); }, &saw);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("the client connection failed"), std::string::npos) << r.err;
    EXPECT_EQ(saw.answer, k.client_sees);
    EXPECT_FALSE(saw.tls);
    EXPECT_EQ(s.log(), "");
  }
}

TEST_F(ClientSession, PipeRootInAnOpenDirectoryIsRefused) {
  std::string open_dir = creds.file("open");
  std::filesystem::create_directory(open_dir);
  chmod(open_dir.c_str(), 0770);
  ChildResult r = s.run({"-fp=" + open_dir + "/sess", "-a=0XY", "-t=subr", "-p=file_run", "-d=XDB"}, "KIVO_MENU=2");
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_NE(r.err.find(open_dir), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(open_dir));
  EXPECT_EQ(s.log(), "");
}

}  // namespace
