// The transport negotiation and TLS on a protocol socket. The server's end
// runs in a child process (TLS contexts and the role are per process, as
// in the product); the client's end runs here, or is a bare OpenSSL client
// where a case needs one the product would never be.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_io.h"
#include "tmnet_fixture.h"

namespace {

// Bytes between two ends, recorded in each direction (the relay runs in
// a thread of its own and touches nothing of the product).
class Relay {
 public:
  Relay() {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, c_);
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_);
  }
  // Started once the other end's child is forked: a process forked while
  // a thread allocates can inherit the allocator's lock held.
  void start() {
    t_ = std::thread([this] { run(); });
  }
  ~Relay() {
    close(c_[0]);
    close(s_[0]);
    if (t_.joinable()) t_.join();
    close(c_[1]);
    close(s_[1]);
  }
  int client_fd() const { return c_[0]; }
  int server_fd() const { return s_[0]; }
  // The first bytes each way once both ends are done.
  std::string to_server, to_client;

 private:
  void run() {
    struct pollfd p[2] = {{c_[1], POLLIN, 0}, {s_[1], POLLIN, 0}};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
      if (poll(p, 2, 20000) <= 0) break;
      for (int i = 0; i < 2; ++i) {
        if (!open[i] || p[i].revents == 0) continue;
        char buf[16384];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) {
          open[i] = false;
          p[i].fd = -1;
          shutdown(i == 0 ? s_[1] : c_[1], SHUT_WR);
          continue;
        }
        std::string& log = i == 0 ? to_server : to_client;
        if (log.size() < 64) log.append(buf, size_t(std::min<ssize_t>(n, 64)));
        (void)!write(i == 0 ? s_[1] : c_[1], buf, size_t(n));
      }
    }
  }
  int c_[2], s_[2];
  std::thread t_;
};

// Settings for a block, given back as they were at its end.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& env) {
    for (const auto& [k, v] : env) {
      const char* was = std::getenv(k.c_str());
      old_[k] = was ? std::optional<std::string>(was) : std::nullopt;
      setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : old_)
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> old_;
};

// The engine's end: negotiates with `type` on an accepted socket, answers
// "ping" with "pong" when the start succeeded, and says how it went.
std::string engine_end(int fd, int type) {
  tmnet_set_role(TMNET_ROLE_ENGINE);
  uint32_t h = 0;
  const char* e = tmnet_start_ssl(&h, fd, type, nullptr);
  if (e != nullptr) return std::string("refused: ") + e;
  tmnet_conn* c = tmnet_conn_of(h);
  char buf[5] = {};
  if (readn(c, 4, buf, 10) != 4) return "no ping";
  writen(c, 4, "pong");
  std::string how = tmnet_get_encryption(c) == 2 ? "tls" : "plain";
  tmnet_shutdown(h);
  return how;
}

std::string client_end(int fd, int type, int* encryption) {
  tmnet_set_role(TMNET_ROLE_NET_CLIENT);
  uint32_t h = 0;
  const char* e = tmnet_start_ssl(&h, fd, type, "localhost");
  if (e != nullptr) return e;
  tmnet_conn* c = tmnet_conn_of(h);
  writen(c, 4, "ping");
  char buf[5] = {};
  if (readn(c, 4, buf, 10) != 4) return "no pong";
  *encryption = tmnet_get_encryption(c);
  tmnet_shutdown(h);
  return "";
}

class TmnetSsl : public testing::Test {
 protected:
  void SetUp() override { tmnet_reset_all(); }
  void TearDown() override { tmnet_reset_all(); }
  TempDir dir;
};

TEST_F(TmnetSsl, NegotiationTable) {
  struct Case {
    int client;        // the client's type
    int server;        // the engine's type
    bool ready;        // the engine has its certificate
    bool plain;        // KIVO_ALLOW_PLAIN=1 on both ends
    std::string wire;  // the request and the answer, "" when none
    std::string client_gets, engine_gets;  // "" for success
    int encryption;
  };
  const std::string no_cert = "no server certificate (";
  const Case cases[] = {
      {2, 2, true, false, "", "", "tls", 2},
      {3, 3, true, false, "", "", "plain", 3},
      {4, 5, true, false, "\4P|\4R", "plain transport is not allowed", "refused: plain transport is not allowed", 0},
      {4, 5, true, true, "\4P|\4P", "", "plain", 3},
      {5, 5, true, false, "\4p|\4S", "", "tls", 2},
      {5, 5, false, false, "\4p|\4R", no_cert, "refused: " + no_cert, 0},
      {5, 5, false, true, "\4p|\4P", "", "plain", 3},
      {6, 5, true, false, "\4s|\4S", "", "tls", 2},
      {6, 5, false, false, "\4s|\4R", no_cert, "refused: " + no_cert, 0},
      {6, 5, false, true, "\4s|\4P", "", "plain", 3},
      {7, 5, true, false, "\4S|\4S", "", "tls", 2},
      {7, 5, true, true, "\4S|\4S", "", "tls", 2},
      {7, 5, false, true, "\4S|\4R", no_cert, "refused: " + no_cert, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "client " << k.client << " engine " << k.server << (k.ready ? " ready" : " failed")
                                    << (k.plain ? " plain allowed" : ""));
    tmnet_reset_all();
    TempDir d;
    std::map<std::string, std::string> env = {{"KIVO_SSL_DIR", tmnet_ssl_dir(d.path(), k.ready ? "server" : "")}};
    if (k.plain) env["KIVO_ALLOW_PLAIN"] = "1";
    Relay relay;
    std::string engine_says;
    std::string client_says;
    int enc = 0;
    {
      OtherEnd engine([&] { return engine_end(relay.server_fd(), k.server); }, env);
      relay.start();
      ScopedEnv here(env);
      client_says = client_end(relay.client_fd(), k.client, &enc);
      shutdown(relay.client_fd(), SHUT_RDWR);
      engine_says = engine.wait();
    }
    if (k.client_gets.empty())
      EXPECT_EQ(client_says, "");
    else
      EXPECT_NE(client_says.find(k.client_gets), std::string::npos) << client_says;
    EXPECT_EQ(engine_says.substr(0, k.engine_gets.size()), k.engine_gets) << engine_says;
    if (k.encryption != 0) {
      EXPECT_EQ(enc, k.encryption);
    }
    shutdown(relay.server_fd(), SHUT_RDWR);
    // What went over the wire before any protocol message.
    std::string want_req = k.wire.substr(0, k.wire.find('|'));
    std::string want_ans = k.wire.empty() ? "" : k.wire.substr(k.wire.find('|') + 1);
    if (k.client == 2) {
      ASSERT_FALSE(relay.to_server.empty());
      EXPECT_EQ(relay.to_server[0], '\x16');  // a TLS handshake at once
    } else if (k.client == 3) {
      EXPECT_EQ(relay.to_server.substr(0, 4), "ping");
    } else {
      EXPECT_EQ(relay.to_server.substr(0, 2), want_req);
      EXPECT_EQ(relay.to_client.substr(0, 2), want_ans);
    }
    if (want_ans == "\4R") {
      // The counted text follows 'R' only: its count includes the zero.
      std::string text = engine_says.substr(std::string("refused: ").size());
      ASSERT_GE(relay.to_client.size(), 6u);
      uint32_t n = (uint8_t(relay.to_client[2]) << 24) | (uint8_t(relay.to_client[3]) << 16) |
                   (uint8_t(relay.to_client[4]) << 8) | uint8_t(relay.to_client[5]);
      EXPECT_EQ(n, std::min<size_t>(text.size() + 1, 1024));
    }
  }
}

// The server end of an answer, written before the client asks.
struct FakeAnswer {
  const char* name;
  std::string bytes;
  const char* want;
  int left_unread;  // bytes the client must not have read
};

TEST_F(TmnetSsl, ClientRefusesBadAnswers) {
  const FakeAnswer cases[] = {
      {"unknown letter", std::string("\4X", 2), "unexpected answer to the transport request", 0},
      {"text announced as 2^31 bytes", std::string("\4R\x80\0\0\0XXXXXXXXXX", 16),
       "the server refused the connection and its reason could not be read", 10},
      {"a short text", std::string("\4R\0\0\0\4why\0", 10), "why", 0},
  };
  for (const FakeAnswer& k : cases) {
    SCOPED_TRACE(k.name);
    tmnet_reset_all();
    SockPair sp;
    ASSERT_EQ(write(sp.fd[1], k.bytes.data(), k.bytes.size()), ssize_t(k.bytes.size()));
    tmnet_set_role(TMNET_ROLE_NET_CLIENT);
    uint32_t h = 0;
    const char* e = tmnet_start_ssl(&h, sp.fd[0], TMNET_SSL_REQUIRED, "localhost");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e), k.want);
    EXPECT_EQ(h, 0u);
    int n = 0;
    ioctl(sp.fd[0], FIONREAD, &n);
    EXPECT_EQ(n, k.left_unread);
  }
}

TEST_F(TmnetSsl, PeerThatClosesBeforeAnswering) {
  SockPair sp;
  close(sp.fd[1]);
  sp.fd[1] = -1;
  tmnet_set_role(TMNET_ROLE_NET_CLIENT);
  uint32_t h = 0;
  const char* e = tmnet_start_ssl(&h, sp.fd[0], TMNET_SSL_REQUIRED, "localhost");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "Can't connect to pre-43 server!");
  // Any other role ends the process.
  tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  EXPECT_EXIT(tmnet_start_ssl(&h, sp.fd[0], TMNET_SSL_REQUIRED, "localhost"), testing::ExitedWithCode(255), "");
}

// A bare client the product would never be: TLS at most `max_version`,
// the cipher list `ciphers`; whether its handshake went through.
bool bare_client(int fd, int max_version, const char* ciphers) {
  const uint8_t ask[2] = {4, 'S'};
  uint8_t answer[2] = {};
  if (write(fd, ask, 2) != 2 || read(fd, answer, 2) != 2 || answer[1] != 'S') return false;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, 0);
  SSL_CTX_set_max_proto_version(ctx, max_version);
  SSL_CTX_set_cipher_list(ctx, ciphers);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  bool ok = SSL_connect(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return ok;
}

TEST_F(TmnetSsl, EngineRefusesOldAndAnonymousClients) {
  struct Case {
    const char* name;
    int max_version;
    const char* ciphers;
    bool passes;
  };
  const Case cases[] = {
      {"TLS 1.2 with the default list", TLS1_2_VERSION, "DEFAULT", true},
      {"TLS 1.1 only", TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", false},
      {"anonymous suites only", TLS1_2_VERSION, "aNULL:@SECLEVEL=0", false},
  };
  std::string ssl = tmnet_ssl_dir(dir.path());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SockPair sp;
    OtherEnd engine([&] { return engine_end(sp.fd[1], TMNET_PLAIN_PREFERRED); }, {{"KIVO_SSL_DIR", ssl}});
    EXPECT_EQ(bare_client(sp.fd[0], k.max_version, k.ciphers), k.passes);
    shutdown(sp.fd[0], SHUT_RDWR);
    std::string said = engine.wait();
    EXPECT_EQ(said.rfind("refused: ", 0) == 0, !k.passes) << said;
  }
}

struct TlsCase {
  const char* name;
  std::function<std::string(const std::string& dir)> ssl_dir;  // the engine's credential directory
  int home_key;           // mode of the key in the client's HOME/ssl; 0: no pair there
  std::string client_gets;  // "" for success, else a part of the text
  std::string engine_log;   // a line the engine's SSL log holds
};

TEST_F(TmnetSsl, CertificatesKeysAndTrust) {
  const TlsCase cases[] = {
      {"a certificate for another name", [](const std::string& d) { return tmnet_ssl_dir(d, "other"); }, 0,
       "hostname mismatch", ""},
      {"an untrusted certificate", [](const std::string& d) { return tmnet_ssl_dir(d, "untrusted"); }, 0,
       "signed certificate", ""},
      {"the key at 0640", [](const std::string& d) { return tmnet_ssl_dir(d, "server", false, 0640); }, 0,
       "private key file is insecure - check permissions", ""},
      {"a group-writable credential directory",
       [](const std::string& d) {
         std::string s = tmnet_ssl_dir(d);
         chmod(s.c_str(), 0770);
         return s;
       },
       0, "is writable by group or others", ""},
      {"client pair required and offered", [](const std::string& d) { return tmnet_ssl_dir(d, "server", true); },
       0600, "", "client certificate validated"},
      {"client pair required, none offered", [](const std::string& d) { return tmnet_ssl_dir(d, "server", true); }, 0,
       "can't open the certificate file in your home directory (", ""},
      {"client pair required, its key at 0644",
       [](const std::string& d) { return tmnet_ssl_dir(d, "server", true); }, 0644,
       "/ssl/kivo.key) has insecure permissions", ""},
  };
  for (const TlsCase& k : cases) {
    SCOPED_TRACE(k.name);
    tmnet_reset_all();
    TempDir engine_dir, client_dir, home;
    std::string engine_ssl = k.ssl_dir(engine_dir.path());
    std::string client_ssl = tmnet_ssl_dir(client_dir.path(), "");
    if (k.home_key != 0) tmnet_home_pair(home.path(), mode_t(k.home_key));
    std::string log = engine_dir.file("ssl.log");
    SockPair sp;
    OtherEnd engine([&] { return engine_end(sp.fd[1], TMNET_PLAIN_PREFERRED); },
                    {{"KIVO_SSL_DIR", engine_ssl}, {"KIVO_SSL_LOG", log}});
    std::string client_log = client_dir.file("ssl.log");
    ScopedEnv here({{"KIVO_SSL_DIR", client_ssl}, {"HOME", home.path()}, {"KIVO_SSL_LOG", client_log}});
    int enc = 0;
    std::string said = client_end(sp.fd[0], TMNET_SSL_REQUIRED, &enc);
    shutdown(sp.fd[0], SHUT_RDWR);
    std::string engine_said = engine.wait();
    if (k.client_gets.empty()) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(engine_said, "tls");
    } else {
      // A client certificate is refused after a TLS 1.3 client's own
      // handshake ended: its reason is then in the client's log.
      std::string seen = said + read_file(client_log);
      EXPECT_NE(said, "");
      EXPECT_NE(seen.find(k.client_gets), std::string::npos) << seen;
      EXPECT_NE(engine_said, "tls") << engine_said;
    }
    if (!k.engine_log.empty()) {
      EXPECT_NE(read_file(log).find(k.engine_log), std::string::npos) << read_file(log);
    }
    if (k.client_gets.find("mismatch") != std::string::npos ||
        k.client_gets.find("signed certificate") != std::string::npos) {
      EXPECT_NE(read_file(client_log).find("defective server certificate: "), std::string::npos);
    }
    tmnet_ssl_reset_for_tests();
  }
}

// A set-up that failed is not tried again in the process: a certificate
// put in place after does not make a later connection succeed.
TEST_F(TmnetSsl, FailedSetUpIsKept) {
  std::string ssl = tmnet_ssl_dir(dir.path(), "");
  ScopedEnv here({{"KIVO_SSL_DIR", ssl}});
  const char* first = initSSLServer();
  ASSERT_NE(first, nullptr);
  const std::string want = "no server certificate (" + ssl + "/server.crt)";
  EXPECT_EQ(std::string(first), want);
  tmnet_ssl_dir(dir.path(), "server");
  const char* again = initSSLServer();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again), want);
}

TEST_F(TmnetSsl, TeardownSendsCloseNotifyAndRestartStartsAgain) {
  std::string ssl = tmnet_ssl_dir(dir.path());
  SockPair sp;
  OtherEnd engine(
      [&] {
        tmnet_set_role(TMNET_ROLE_ENGINE);
        uint32_t h = 0;
        if (const char* e = tmnet_start_ssl(&h, sp.fd[1], TMNET_PLAIN_PREFERRED, nullptr)) return std::string(e);
        tmnet_conn* c = tmnet_conn_of(h);
        char b;
        int r = SSL_read(c->ssl, &b, 1);
        std::string said = r == 0 && SSL_get_error(c->ssl, r) == SSL_ERROR_ZERO_RETURN ? "close_notify" : "other";
        SSL_shutdown(c->ssl);
        SSL_free(c->ssl);
        c->ssl = nullptr;
        if (const char* e = tmnet_restart_ssl(c, TMNET_PLAIN_PREFERRED, nullptr)) return said + " " + e;
        char buf[5] = {};
        readn(c, 4, buf, 10);
        writen(c, 4, "pong");
        return said + " " + buf + (tmnet_get_encryption(c) == 2 ? " tls" : " plain");
      },
      {{"KIVO_SSL_DIR", ssl}});
  ScopedEnv here({{"KIVO_SSL_DIR", ssl}});
  tmnet_set_role(TMNET_ROLE_NET_CLIENT);
  uint32_t h = 0;
  ASSERT_EQ(tmnet_start_ssl(&h, sp.fd[0], TMNET_SSL_REQUIRED, "localhost"), nullptr);
  tmnet_conn* c = tmnet_conn_of(h);
  EXPECT_GE(SSL_version(c->ssl), TLS1_2_VERSION);
  EXPECT_NE(SSL_CIPHER_get_auth_nid(SSL_get_current_cipher(c->ssl)), NID_auth_null);
  EXPECT_EQ(tmnet_teardown_ssl(c), 1);
  EXPECT_EQ(c->ssl, nullptr);
  EXPECT_EQ(tmnet_get_encryption(c), 3);
  ASSERT_EQ(tmnet_restart_ssl(c, TMNET_SSL_REQUIRED, "localhost"), nullptr);
  EXPECT_EQ(tmnet_get_encryption(c), 2);
  writen(c, 4, "ping");
  char buf[5] = {};
  EXPECT_EQ(readn(c, 4, buf, 10), 4);
  EXPECT_EQ(engine.wait(), "close_notify ping tls");
  close(sp.fd[1]);  // the other end is gone: the close_notify exchange ends
  sp.fd[1] = -1;
  tmnet_shutdown(h);
}

// A peer that takes the close_notify and never answers it (its bytes are
// read raw, outside TLS), on a socket that has no time limit of its own:
// the teardown ends at its deadline (the read limit, shorter here) and
// frees the session; the connection goes on plain.
TEST_F(TmnetSsl, TeardownEndsWhenThePeerNeverAnswersCloseNotify) {
  std::string ssl = tmnet_ssl_dir(dir.path());
  SockPair sp;
  OtherEnd engine(
      [&] {
        close(sp.fd[0]);
        tmnet_set_role(TMNET_ROLE_ENGINE);
        uint32_t h = 0;
        if (const char* e = tmnet_start_ssl(&h, sp.fd[1], TMNET_PLAIN_PREFERRED, nullptr)) return std::string(e);
        char buf[256];
        while (recv(sp.fd[1], buf, sizeof buf, 0) > 0) {
        }
        return std::string("silent");
      },
      {{"KIVO_SSL_DIR", ssl}});
  OtherEnd client(
      [&] {
        close(sp.fd[1]);
        tmnet_set_role(TMNET_ROLE_NET_CLIENT);
        tmnet_set_read_limit_ms(-1);  // the socket gets no timeout
        uint32_t h = 0;
        if (const char* e = tmnet_start_ssl(&h, sp.fd[0], TMNET_SSL_REQUIRED, "localhost")) return std::string(e);
        tmnet_conn* c = tmnet_conn_of(h);
        tmnet_set_read_limit_ms(300);
        const int r = tmnet_teardown_ssl(c);
        return "teardown " + std::to_string(r) + (c->ssl == nullptr ? " freed" : " kept") +
               (tmnet_get_encryption(c) == 3 ? " plain" : " tls");
      },
      {{"KIVO_SSL_DIR", ssl}});
  EXPECT_EQ(client.wait_within(60), "teardown 1 freed plain");
  close(sp.fd[0]);
  sp.fd[0] = -1;
  close(sp.fd[1]);
  sp.fd[1] = -1;
  EXPECT_EQ(engine.wait_within(60), "silent");
}

TEST_F(TmnetSsl, EngineLogOfOneAccept) {
  std::string ssl = tmnet_ssl_dir(dir.path());
  std::string log = dir.file("engine.log");
  SockPair sp;
  int engine_fd = sp.fd[1];
  OtherEnd engine([&] { return engine_end(engine_fd, TMNET_PLAIN_PREFERRED); },
                  {{"KIVO_SSL_DIR", ssl}, {"KIVO_SSL_LOG", log}});
  ScopedEnv here({{"KIVO_SSL_DIR", ssl}});
  int enc = 0;
  EXPECT_EQ(client_end(sp.fd[0], TMNET_SSL_REQUIRED, &enc), "");
  EXPECT_EQ(engine.wait(), "tls");
  std::string got = read_file(log);
  std::string fd = std::to_string(engine_fd);
  const std::string want =
      "SSL log for process PID, role Engine Server\n"
      "initSSLServer() - setting up server-side of the SSL conversation\n"
      "SSL initialized, errors strings loaded, new context created\n"
      "giving server certificate (" + ssl + "/server.crt) to SSL\n"
      "giving private key file (" + ssl + "/server.key) to SSL\n"
      "checking permissions for " + ssl + "/server.key\n"
      "permissions ok for " + ssl + "/server.key\n"
      "validating private key\n"
      "setting up DH keys\n"
      "selecting ciphers (the library's default list)\n"
      "server using " + ssl + "/serverTrust.crt to verify client certificates\n"
      "SSL_CTX_load_verify_locations() failed, client certs not required\n"
      "initSSLServer() completed without error\n"
      "converting rawSocket " + fd + " into SSL for role Engine Server\n"
      "startServerSSL() - calling SSL_accept()\n"
      "SSL_accept() succeeded\n"
      "negotiated cipher: CIPHER\n"
      "no client certificate\n";
  std::string masked = std::regex_replace(got, std::regex("process \\d+,"), "process PID,");
  masked = std::regex_replace(masked, std::regex("negotiated cipher: [^\n]*\n"), "negotiated cipher: CIPHER\n");
  EXPECT_EQ(masked, want);
  struct stat st = {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
