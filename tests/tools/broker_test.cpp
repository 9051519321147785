// The connection broker and the fake graphical client over TLS on the
// loopback interface. The broker runs in a process of its own (TLS
// contexts and the protocol role are per process) on a USER record made in
// the test; its engine is a small script that says what it was given and
// answers the client's first bytes through the session's pipes.
#include <fcntl.h>
#include <sys/inotify.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fakegui.h"
#include "foundation/com.h"
#include "foundation/ssunix.h"
#include "foundation/ut_crypt.h"
#include "kivod.h"
#include "program/bi.h"
#include "tmnet_fixture.h"

namespace {

std::map<std::string, std::string> g_users;  // name -> USER record

int user_reader(const char* id, const char* name, size_t name_len, uint8_t* record) {
  if (id != nullptr) {
    for (const auto& [n, rec] : g_users)
      if (std::memcmp(rec.data(), id, 3) == 0) {
        std::memcpy(record, rec.data(), kUserRecSize);
        return UT_USR_FOUND;
      }
    return UT_USR_MISSING;
  }
  if (name == nullptr) return g_users.empty() ? UT_USR_MISSING : UT_USR_FOUND;
  std::string key(name, name_len);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  auto it = g_users.find(key);
  if (it == g_users.end()) return UT_USR_MISSING;
  std::memcpy(record, it->second.data(), kUserRecSize);
  return UT_USR_FOUND;
}

void add_user(const char* id, const char* name, const char* password) {
  std::string rec(kUserRecSize, ' ');
  std::memcpy(rec.data(), id, 3);
  std::memcpy(rec.data() + kUsrName, name, std::strlen(name));
  uint8_t stored[kUtPwdLen];
  ASSERT_EQ(ut_set_pwd(password, std::strlen(password), "", 0, id, nullptr, stored, sizeof stored), 1);
  std::memcpy(rec.data() + kUsrPwd, stored, kUtPwdLen);
  g_users[name] = rec;
}

// The engine (bash, which hands names like "$SYSUID" on; dash drops them):
// writes its user, its "$SYSUIDP", its arguments, the token
// file's mode and text to $ENGINE_OUT; then reads the client's first four
// bytes from the session's pipes and answers "HELLO:" and them.
const char kEngine[] = R"SH(#!/bin/bash
for a; do case $a in -fp=*) root=${a#-fp=};; esac; done
{
  printf 'user=%s\n' "$(printenv '$SYSUID')"
  printf 'pwd=%s\n' "$(printenv '$SYSUIDP')"
  printf 'args=%s\n' "$*"
  printf 'uidmode=%s\n' "$(stat -c %a "$root.uid")"
  printf 'uid=%s\n' "$(head -n 1 "$root.uid")"
} > "$ENGINE_OUT"
exec 3<"$root.rd" 4>"$root.wr"
got=$(head -c 4 <&3)
printf 'HELLO:%s' "$got" >&4
)SH";

// Answers "HELLO:" and the first client's four bytes, waits until that
// client's end closes, opens the pipes again as an engine waiting for its
// client does, and answers "AGAIN:" and the next four bytes.
const char kReconnectingEngine[] = R"SH(#!/bin/bash
for a; do case $a in -fp=*) root=${a#-fp=};; esac; done
printf 'uid=%s\n' "$(head -n 1 "$root.uid")" > "$ENGINE_OUT"
exec 3<"$root.rd" 4>"$root.wr"
got=$(head -c 4 <&3)
printf 'HELLO:%s' "$got" >&4
cat <&3 >/dev/null
exec 3<&- 4>&-
exec 3<"$root.rd" 4>"$root.wr"
got=$(head -c 4 <&3)
printf 'AGAIN:%s' "$got" >&4
)SH";

// Waits (at most ten seconds without a change) until `done` holds, woken
// by changes in directory `dir`.
bool wait_until(const std::string& dir, const std::function<bool()>& done) {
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

class Broker : public ::testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    ssl_ = tmnet_ssl_dir(dir_.path());
    setenv("KIVO_SSL_DIR", ssl_.c_str(), 1);
    run_ = dir_.file("run");
    std::filesystem::create_directory(run_);
    chmod(run_.c_str(), 0700);
    engine_ = dir_.file("engine.sh");
    use_engine(kEngine);
    out_ = dir_.file("engine.out");
    setenv("ENGINE_OUT", out_.c_str(), 1);
  }
  void TearDown() override {
    stop();
    unsetenv("KIVO_SSL_DIR");
    unsetenv("ENGINE_OUT");
  }

  void use_engine(const char* script) {
    write_file(engine_, script);
    chmod(engine_.c_str(), 0700);
  }

  void start(int login_limit = 30) {
    std::string port_file = dir_.file("port");
    std::string log = dir_.file("broker.log");
    broker_ = fork();
    if (broker_ == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      com_fill();
      ut_crypt_reset_for_tests();
      g_users.clear();
      add_user("ALI", "alice", "secret");
      add_user("BOB", "bob", "hunter2");
      ut_set_user_reader(user_reader);
      KivodConfig cfg;
      cfg.port_file = port_file;
      cfg.run_dir = run_;
      cfg.engine = engine_;
      cfg.session_args = {"-a=0XY", "-t=subr"};
      cfg.login_limit = login_limit;
      _exit(kivod_run(cfg));
    }
    ASSERT_TRUE(tmnet_wait_for(port_file));
    port_ = uint16_t(std::atoi(read_file(port_file).c_str()));
    ASSERT_NE(port_, 0);
  }
  // Stops the broker (its clients' processes end their sessions); the
  // broker's exit status.
  int stop() {
    if (broker_ <= 0) return -1;
    kill(broker_, SIGTERM);
    int st = 0;
    waitpid(broker_, &st, 0);
    broker_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  FakeGuiOptions client(const std::string& user, const std::string& password) const {
    FakeGuiOptions o;
    o.host = "localhost";
    o.port = port_;
    o.user = user;
    o.password = password;
    o.send = "PING";
    o.transcript = dir_.file("client.transcript");
    return o;
  }

  TempDir dir_;
  std::string ssl_, run_, engine_, out_;
  pid_t broker_ = -1;
  uint16_t port_ = 0;
};

std::map<std::string, std::string> lines_of(const std::string& text) {
  std::map<std::string, std::string> m;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return m;
}

TEST_F(Broker, GoodLoginStartsTheEngineAndRelaysBothWays) {
  start();
  FakeGuiResult r = fakegui_run(client("alice", "secret"));
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.received, "HELLO:PING");

  auto said = lines_of(read_file(out_));
  EXPECT_EQ(said["user"], "alice");
  EXPECT_EQ(said["pwd"], ss_preauth_marker()) << "the engine gets the marker, never the password";
  EXPECT_EQ(said["args"].rfind("-a=0XY -t=subr -fp=" + run_ + "/session.", 0), 0u) << said["args"];
  EXPECT_EQ(said["uidmode"], "600");
  const std::string token = said["uid"];
  EXPECT_EQ(token.size(), 9u);
  for (char c : token) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << token;

  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(run_)) << "the ended session's directory is removed";
  for (const std::string& log : {read_file(dir_.file("broker.log")), read_file(dir_.file("client.transcript"))}) {
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find(token), std::string::npos) << log;
  }
  EXPECT_NE(read_file(dir_.file("broker.log")).find("ended with status 0"), std::string::npos);
}

TEST_F(Broker, EveryRefusalSaysTheSameAndStartsNothing) {
  start();
  std::vector<uint8_t> unterminated(kTmnetLoginSize, 0);
  std::memset(unterminated.data(), 'a', 21);  // the user fills its field
  unterminated[kTmnetLoginVersion] = 4;
  struct Case {
    const char* what;
    std::string user, password, reconnect;
    bool raw;
  } cases[] = {
      {"wrong password", "alice", "secreT", "", false},
      {"one character more", "alice", "secretx", "", false},
      {"unknown user", "carol", "secret", "", false},
      {"another user's password", "bob", "secret", "", false},
      {"the pre-authentication marker", "alice", ss_preauth_marker(), "", false},
      {"empty password", "alice", "", "", false},
      {"unterminated user field", "", "", "", true},
      {"reconnect id of no session", "alice", "secret", "Zz9Zz9Zz9", false},
  };
  for (const Case& c : cases) {
    FakeGuiOptions o = client(c.user, c.password);
    o.reconnect_id = c.reconnect;
    if (c.raw) o.raw_login = unterminated;
    FakeGuiResult r = fakegui_run(o);
    EXPECT_EQ(r.error, "") << c.what;
    EXPECT_FALSE(r.accepted) << c.what;
    EXPECT_EQ(r.refusal, "Incorrect Login") << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(out_)) << "no engine was started";
  EXPECT_TRUE(std::filesystem::is_empty(run_));
  // Still serving afterwards.
  EXPECT_TRUE(fakegui_run(client("bob", "hunter2")).accepted);
  std::string log = read_file(dir_.file("broker.log"));
  for (const char* pw : {"secreT", "secretx", "hunter2"}) EXPECT_EQ(log.find(pw), std::string::npos) << log;
}

TEST_F(Broker, ClientComesBackToItsRunningSessionWithItsToken) {
  use_engine(kReconnectingEngine);
  start();
  // The first client stays attached (it reads until the end) in a process
  // of its own, until the test ends it.
  pid_t first = fork();
  if (first == 0) {
    fakegui_run(client("alice", "secret"));
    _exit(0);
  }
  ASSERT_TRUE(wait_until(dir_.path(), [&] { return lines_of(read_file(out_))["uid"].size() == 9; }));
  const std::string token = lines_of(read_file(out_))["uid"];
  const std::string log = dir_.file("broker.log");
  ASSERT_TRUE(wait_until(dir_.path(), [&] { return read_file(log).find("started") != std::string::npos; }));

  FakeGuiOptions second = client("alice", "secret");
  second.reconnect_id = token;
  FakeGuiResult r = fakegui_run(second);
  EXPECT_FALSE(r.accepted) << "a second client while one is attached";
  EXPECT_EQ(r.refusal, "Incorrect Login");

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_TRUE(wait_until(dir_.path(), [&] { return read_file(log).find("client left") != std::string::npos; }));

  struct Case {
    const char* what;
    std::string user, password, token;
  } refused[] = {
      {"a wrong token", "alice", "secret", token == "AAAAAAAAA" ? "BBBBBBBBB" : "AAAAAAAAA"},
      {"another user with the right token", "bob", "hunter2", token},
      {"the right token with a wrong password", "alice", "secreT", token},
      {"a token one character short", "alice", "secret", token.substr(0, 8)},
  };
  for (const Case& c : refused) {
    FakeGuiOptions o = client(c.user, c.password);
    o.reconnect_id = c.token;
    FakeGuiResult no = fakegui_run(o);
    EXPECT_FALSE(no.accepted) << c.what;
    EXPECT_EQ(no.refusal, "Incorrect Login") << c.what;
  }

  // Still reachable with the right token after every refusal.
  FakeGuiOptions back = client("alice", "secret");
  back.reconnect_id = token;
  back.send = "BACK";
  r = fakegui_run(back);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.received, "AGAIN:BACK");

  // The engine ended: its directory goes, and its token opens nothing.
  ASSERT_TRUE(wait_until(run_, [&] { return std::filesystem::is_empty(run_); }));
  FakeGuiResult ended = fakegui_run(back);
  EXPECT_FALSE(ended.accepted);
  EXPECT_EQ(ended.refusal, "Incorrect Login");
  EXPECT_EQ(read_file(log).find(token), std::string::npos);
}

int raw_connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

TEST_F(Broker, SilentClientIsDroppedAtTheLimitWhileOthersAreServed) {
  start(/*login_limit=*/1);
  int silent = raw_connect(port_);
  // Served while the silent one holds its connection.
  FakeGuiResult r = fakegui_run(client("alice", "secret"));
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.received, "HELLO:PING");
  // The silent one is closed by the broker once its limit has passed.
  struct pollfd p = {silent, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  char b;
  EXPECT_EQ(read(silent, &b, 1), 0);
  close(silent);
}

TEST_F(Broker, ClientShownAnotherHostsCertificateSendsNoLogin) {
  std::filesystem::remove_all(ssl_);
  tmnet_ssl_dir(dir_.path(), "other");
  start();
  FakeGuiResult r = fakegui_run(client("alice", "secret"));
  EXPECT_NE(r.error, "");
  EXPECT_FALSE(r.accepted);
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_EQ(read_file(dir_.file("broker.log")).find("LOGIN"), std::string::npos)
      << "the broker never got as far as a LOGIN block";
}

TEST(BrokerToken, LettersAndDigitsOnlyAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string t = kivod_token(9);
    ASSERT_EQ(t.size(), 9u);
    for (char c : t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
