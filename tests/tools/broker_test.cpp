// The connection broker and the fake graphical client over TLS on the
// loopback interface. The broker runs in a process of its own (TLS
// contexts and the protocol role are per process) on a USER record made in
// the test; its engine is a small script that says what it was given and
// answers the client's first bytes through the session's pipes.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/shm.h>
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
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "foundation/system.h"
#include "foundation/services.h"
#include "kivod.h"
#include "program/bi.h"
#include "session/ls.h"
#include "screen/tmnet.h"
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

  void start(int login_limit = 30, const std::function<void(KivodConfig*)>& more = nullptr) {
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
      cfg.session_args = args_;
      cfg.login_limit = login_limit;
      if (more) more(&cfg);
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
  std::vector<std::string> args_ = {"-a=0XY", "-t=subr"};
  pid_t broker_ = -1;
  uint16_t port_ = 0;
};

std::map<std::string, std::string> broker_lines_of(const std::string& text) {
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

  auto said = broker_lines_of(read_file(out_));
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
  // alice's right password in a block of protocol version `v`.
  const auto of_version = [](uint8_t v) {
    std::vector<uint8_t> b(kTmnetLoginSize, 0);
    std::memcpy(b.data() + kTmnetLoginUser, "alice", 5);
    std::memcpy(b.data() + kTmnetLoginPassword, "secret", 6);
    b[kTmnetLoginVersion] = v;
    return b;
  };
  struct Case {
    const char* what;
    std::string user, password, reconnect;
    bool raw;
    std::vector<uint8_t> block = {};
  } cases[] = {
      {"wrong password", "alice", "secreT", "", false},
      {"one character more", "alice", "secretx", "", false},
      {"unknown user", "carol", "secret", "", false},
      {"another user's password", "bob", "secret", "", false},
      {"the pre-authentication marker", "alice", ss_preauth_marker(), "", false},
      {"empty password", "alice", "", "", false},
      {"unterminated user field", "", "", "", true, unterminated},
      {"protocol version 0", "", "", "", true, of_version(0)},
      {"protocol version 255", "", "", "", true, of_version(255)},
      {"reconnect id of no session", "alice", "secret", "Zz9Zz9Zz9", false},
  };
  for (const Case& c : cases) {
    FakeGuiOptions o = client(c.user, c.password);
    o.reconnect_id = c.reconnect;
    if (c.raw) o.raw_login = c.block;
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
  EXPECT_NE(log.find("login refused: a LOGIN of a protocol version this system does not serve"), std::string::npos)
      << log;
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
  ASSERT_TRUE(tmnet_wait_until(dir_.path(), [&] { return broker_lines_of(read_file(out_))["uid"].size() == 9; }));
  const std::string token = broker_lines_of(read_file(out_))["uid"];
  const std::string log = dir_.file("broker.log");
  ASSERT_TRUE(tmnet_wait_until(dir_.path(), [&] { return read_file(log).find("started") != std::string::npos; }));

  FakeGuiOptions second = client("alice", "secret");
  second.reconnect_id = token;
  FakeGuiResult r = fakegui_run(second);
  EXPECT_FALSE(r.accepted) << "a second client while one is attached";
  EXPECT_EQ(r.refusal, "Incorrect Login");

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_TRUE(tmnet_wait_until(dir_.path(), [&] { return read_file(log).find("client left") != std::string::npos; }));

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
  ASSERT_TRUE(tmnet_wait_until(run_, [&] { return std::filesystem::is_empty(run_); }));
  FakeGuiResult ended = fakegui_run(back);
  EXPECT_FALSE(ended.accepted);
  EXPECT_EQ(ended.refusal, "Incorrect Login");
  EXPECT_EQ(read_file(log).find(token), std::string::npos);
}

// ---------------------------------------------------------------- the engine's own reconnection

// The session's start and its reconnection in an engine of this system's
// server side (tests/tools/engine), its monitor table of its own.
class BrokerEngine : public Broker {
 protected:
  void SetUp() override {
    Broker::SetUp();
    engine_ = SRV_ENGINE_PATH;
    data_ = dir_.file("data");
    std::filesystem::create_directory(data_);
    key_ = 0x4C000000 | (getpid() & 0xFFFFF) << 4;
    setenv("KIVO_MONITOR_KEY", std::to_string(key_).c_str(), 1);
    setenv("KIVO_MONITOR_SLOTS", "32", 1);
    setenv("KIVO_NET_LOG", dir_.file("net").c_str(), 1);
    setenv("KIVO_NET_LOG_MASK", "0xFFFFFFFF", 1);
    args_ = {"-data=" + data_};
  }
  void TearDown() override {
    Broker::TearDown();
    if (int id = shmget(key_, 0, 0); id >= 0) shmctl(id, IPC_RMID, nullptr);
    for (const char* v : {"KIVO_MONITOR_KEY", "KIVO_MONITOR_SLOTS", "KIVO_NET_LOG", "KIVO_NET_LOG_MASK",
                          "KIVO_PIPE_TIMEOUT"})
      unsetenv(v);
  }
  // The monitor state of process `pid`, -1 without its slot.
  int monitor_state(pid_t pid) const {
    const int id = shmget(key_, 0, 0);
    if (id < 0) return -1;
    auto* h = static_cast<const uint8_t*>(shmat(id, nullptr, SHM_RDONLY));
    if (h == reinterpret_cast<const void*>(-1)) return -1;
    int state = -1;
    uint32_t n = 0;
    std::memcpy(&n, h + MON_HDR_SLOTS, 4);
    for (uint32_t i = 0; i < n && n <= 1024; ++i) {
      const uint8_t* slot = h + MON_HDR_BITMAP + n / 8 + size_t(i) * kMonitorSlotSize;
      uint32_t p = 0, st = 0;
      std::memcpy(&p, slot + MON_PID, 4);
      std::memcpy(&st, slot + MON_STATE, 4);
      if (p == uint32_t(pid)) state = int(st);
    }
    shmdt(h);
    return state;
  }
  // Every protocol log of the processes of the test.
  std::string net_logs() const {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind("net-", 0) == 0) all += read_file(e.path().string());
    return all;
  }
  bool engine_waits() const {
    return net_logs().find("tmnet_srv_reconnect - calling tmnet_restart_pipes") != std::string::npos;
  }
  std::string session_token() const {
    for (const auto& e : std::filesystem::directory_iterator(run_)) {
      const std::string uid = read_file(e.path().string() + "/root.uid");
      return uid.substr(0, uid.find('\n'));
    }
    return "";
  }
  FakeGuiOptions gui(const std::string& token = "") const {
    FakeGuiOptions o = client("alice", "secret");
    o.send.clear();
    o.handshake = true;
    o.reconnect_id = token;
    return o;
  }

  std::string data_;
  key_t key_ = 0;
};

TEST_F(BrokerEngine, ClientThatLostItsLinkComesBackToItsSession) {
  start();
  FakeGuiOptions first = gui();
  first.drop = true;
  FakeGuiResult r = fakegui_run(first);
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.accepted);
  EXPECT_NE(r.transcript.find("< 17 ATTACH H len=0"), std::string::npos) << r.transcript;

  // The engine waits for its client, monitor state 6 meanwhile.
  ASSERT_TRUE(tmnet_wait_until(dir_.path(), [&] { return engine_waits(); })) << net_logs();
  auto said = broker_lines_of(read_file(out_));
  EXPECT_EQ(said["state"], std::to_string(SOCK_STATE_WAIT_RECONNECT));
  EXPECT_EQ(monitor_state(pid_t(std::atoi(said["pid"].c_str()))), int(MON_RECONNECT));
  const std::string token = session_token();
  ASSERT_EQ(token.size(), 9u);

  FakeGuiResult back = fakegui_run(gui(token));
  ASSERT_EQ(back.error, "");
  ASSERT_TRUE(back.accepted);
  const std::string head =
      "< 3 REPLY 0204\n"
      "< 6 RECONNECT H len=4 0000000B\n"
      "< 6 RECONNECT \"=:R=24:C=80\"\n"
      "> 6 RECONNECT 00000000\n"
      "< 10 INIT H len=0\n"
      "< 10 INIT 00\n"
      "> 3 REPLY H len=2 0004\n"
      "< 68 FEATURE_EXCHANGE H len=4 FFDFFFFF\n"  // the engine's paragraph character is 182
      "> 68 FEATURE_EXCHANGE FF7FFFFF\n"
      "< 94 FEATURE2_EXCHANGE H len=4 0000007F\n"
      "> 94 FEATURE2_EXCHANGE 0000007F\n";
  EXPECT_EQ(back.transcript.substr(0, head.size()), head) << back.transcript;
  const std::string tail =
      "< 17 ATTACH H len=0\n"
      "> 40 RC 0000001800000050\n"
      "> 40 RC 0000001800000050\n"
      "> 40 RC 0000001800000050\n"
      "< end\n";
  ASSERT_GE(back.transcript.size(), tail.size());
  EXPECT_EQ(back.transcript.substr(back.transcript.size() - tail.size()), tail) << back.transcript;

  ASSERT_TRUE(tmnet_wait_until(run_, [&] { return std::filesystem::is_empty(run_); }));
  said = broker_lines_of(read_file(out_));
  EXPECT_EQ(said["reconnect"], "1");
  EXPECT_EQ(said["images"], "24x80");
  EXPECT_EQ(said["forgotten"], "1");
  EXPECT_EQ(said["com"], std::to_string(0xFF5FFFFFu));
  for (const std::string& log : {read_file(dir_.file("broker.log")), r.transcript, back.transcript, net_logs()}) {
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
  }
}

TEST_F(BrokerEngine, NoClientWithinTheLimitEndsTheWaitAndRemovesThePipeFiles) {
  setenv("KIVO_PIPE_TIMEOUT", "1", 1);
  args_.push_back("-minute-ms=50");
  start();
  FakeGuiOptions first = gui();
  first.drop = true;
  ASSERT_TRUE(fakegui_run(first).accepted);
  ASSERT_TRUE(tmnet_wait_until(run_, [&] { return std::filesystem::is_empty(run_); }));
  auto said = broker_lines_of(read_file(out_));
  EXPECT_EQ(said["reconnect"], "0");
  EXPECT_EQ(said["files"], "0");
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

// ---------------------------------------------------------------- bounds and the stop

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty()) out.push_back(pid_t(std::atoi(word.c_str())));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Checks `done` every 10 ms for at most ten seconds.
bool soon(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

// Whether process `pid` (a child of this one) ended within ten seconds;
// its exit status.
bool ended(pid_t pid, int* status) {
  return soon([&] { return waitpid(pid, status, WNOHANG) == pid; });
}

// An engine that opens its pipes and then reads nothing.
const char kDeafEngine[] = R"SH(#!/bin/bash
for a; do case $a in -fp=*) root=${a#-fp=};; esac; done
printf 'pid=%s\n' "$$" > "$ENGINE_OUT"
exec 3<"$root.rd" 4>"$root.wr"
exec sleep 600
)SH";

TEST_F(Broker, BytesBehindTheLoginAreRefusedBeforeASessionStarts) {
  start();
  FakeGuiOptions o = client("alice", "secret");
  o.behind_login = "PING PING PING";
  FakeGuiResult r = fakegui_run(o);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.refusal, "Incorrect Login");
  const std::string log = dir_.file("broker.log");
  EXPECT_TRUE(soon([&] { return children_of(broker_).empty(); })) << "the client's process ended";
  EXPECT_NE(read_file(log).find("login refused: bytes behind the LOGIN block"), std::string::npos) << read_file(log);
  EXPECT_FALSE(std::filesystem::exists(out_)) << "no engine was started";
  EXPECT_TRUE(std::filesystem::is_empty(run_));
  // Still serving.
  EXPECT_EQ(fakegui_run(client("bob", "hunter2")).received, "HELLO:PING");
}

// The client sends more than the session's pipe holds to an engine that
// reads nothing: past the write limit the engine is ended, and with it the
// session and the client's process.
TEST_F(Broker, AnEngineThatTakesNothingIsEndedPastTheWriteLimit) {
  use_engine(kDeafEngine);
  start(30, [](KivodConfig* cfg) { cfg->write_limit = 1; });
  FakeGuiOptions o = client("alice", "secret");
  o.send = std::string(1 << 20, 'x');
  FakeGuiResult r = fakegui_run(o);
  EXPECT_TRUE(r.accepted);
  const std::string log = dir_.file("broker.log");
  EXPECT_TRUE(soon([&] { return children_of(broker_).empty(); })) << read_file(log);
  EXPECT_NE(read_file(log).find("the engine took no bytes for 1 seconds: engine "), std::string::npos)
      << read_file(log);
  EXPECT_NE(read_file(log).find("ended with status 143"), std::string::npos) << read_file(log);
  EXPECT_TRUE(std::filesystem::is_empty(run_));
  EXPECT_EQ(stop(), 0);
}

// While a client's bytes wait for an engine that reads nothing, SIGTERM
// ends the engine, then the client's process, then the broker.
TEST_F(Broker, SigtermEndsTheSessionsThenTheBroker) {
  use_engine(kDeafEngine);
  start();
  pid_t flooder = fork();
  if (flooder == 0) {
    FakeGuiOptions o = client("alice", "secret");
    o.send = std::string(1 << 20, 'x');
    fakegui_run(o);
    _exit(0);
  }
  const std::string log = dir_.file("broker.log");
  ASSERT_TRUE(tmnet_wait_until(dir_.path(), [&] { return broker_lines_of(read_file(out_)).count("pid") == 1; }));
  const pid_t engine = pid_t(std::atoi(broker_lines_of(read_file(out_))["pid"].c_str()));
  ASSERT_GT(engine, 0);
  kill(broker_, SIGTERM);
  int st = 0;
  ASSERT_TRUE(ended(broker_, &st)) << read_file(log);
  broker_ = -1;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_TRUE(soon([&] { return kill(engine, 0) != 0; })) << "the engine is gone";
  const std::string said = read_file(log);
  const size_t engine_end = said.find("ended with status 143");
  EXPECT_NE(engine_end, std::string::npos) << said;
  EXPECT_LT(engine_end, said.find("stopped\n")) << said;
  EXPECT_TRUE(std::filesystem::is_empty(run_));
  ASSERT_TRUE(ended(flooder, &st));
}

// With room for two clients that have not logged in, two silent ones take
// it: further connections are closed at once; once one silent client
// leaves, a good login is served beside the other.
TEST_F(Broker, ConnectionsBeyondTheLoginCapAreRefusedWhileAGoodLoginWorks) {
  start(30, [](KivodConfig* cfg) { cfg->prelogin_max = 2; });
  int silent[2] = {raw_connect(port_), raw_connect(port_)};
  ASSERT_TRUE(soon([&] { return children_of(broker_).size() == 2; }));
  for (int i = 0; i < 3; ++i) {
    int fd = raw_connect(port_);
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "connection " << i;
    char b;
    EXPECT_EQ(read(fd, &b, 1), 0) << "connection " << i;
    close(fd);
  }
  EXPECT_EQ(children_of(broker_).size(), 2u);
  const std::string log = dir_.file("broker.log");
  EXPECT_NE(read_file(log).find("connection refused: 2 clients are logging in already (KIVO_BROKER_PRELOGIN_MAX)"),
            std::string::npos)
      << read_file(log);
  close(silent[0]);
  ASSERT_TRUE(soon([&] { return children_of(broker_).size() == 1; })) << read_file(log);
  FakeGuiResult r = fakegui_run(client("alice", "secret"));
  EXPECT_TRUE(r.accepted) << read_file(log);
  EXPECT_EQ(r.received, "HELLO:PING");
  close(silent[1]);
}

// An engine that says nothing: past the read limit the client ends with
// what happened.
TEST_F(Broker, ASilentServerEndsTheClientWithAMessage) {
  use_engine(kDeafEngine);
  start();
  setenv("KIVO_NET_READ_LIMIT", "1", 1);
  FakeGuiOptions o = client("alice", "secret");
  o.send.clear();
  o.handshake = true;
  FakeGuiResult r = fakegui_run(o);
  unsetenv("KIVO_NET_READ_LIMIT");
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.error, "the server sent or took nothing for 1 seconds (KIVO_NET_READ_LIMIT): the connection is closed")
      << r.transcript;
}

// The file server the broker hands a KivoNET login to: says what it was
// given ($SSL_TYPE names the agreed transport) and whether the socket it
// is named is open.
const char kFileServerEngine[] = R"SH(#!/bin/bash
fd=
for a; do case $a in -f=*) fd=${a#-f=};; esac; done
{
  printf 'user=%s\n' "$(printenv '$SYSUID')"
  printf 'pwd=%s\n' "$(printenv '$SYSUIDP')"
  printf 'ssl=%s\n' "$(printenv '$SSL_TYPE')"
  printf 'args=%s\n' "$*"
  if [ -n "$fd" ] && [ -e /proc/$$/fd/$fd ]; then printf 'socket=open\n'; fi
} > "$ENGINE_OUT"
)SH";

// The LOGIN's argument text chooses the session: "-fms_server" hands the
// connection itself to a file server (no session directory), any other
// text is refused like a wrong password.
TEST_F(Broker, KivoNetLoginHandsTheConnectionToAFileServer) {
  use_engine(kFileServerEngine);
  start();
  const auto block = [](const char* args, const char* password) {
    std::vector<uint8_t> b(kTmnetLoginSize, 0);
    TmnetLogin l;
    l.user = "alice";
    l.password = password;
    l.args = args;
    tmnet_login_encode(l, b.data());
    return b;
  };
  for (const char* args : {"-other", "-fms_server -x", "fms_server"}) {
    FakeGuiOptions o = client("", "");
    o.raw_login = block(args, "secret");
    FakeGuiResult r = fakegui_run(o);
    EXPECT_FALSE(r.accepted) << args;
    EXPECT_EQ(r.refusal, "Incorrect Login") << args;
  }
  {
    FakeGuiOptions o = client("", "");
    o.raw_login = block("-fms_server", "wrong");
    EXPECT_FALSE(fakegui_run(o).accepted);
  }
  EXPECT_FALSE(std::filesystem::exists(out_)) << "no server was started";
  FakeGuiOptions o = client("", "");
  o.raw_login = block("-fms_server", "secret");
  o.send.clear();
  FakeGuiResult r = fakegui_run(o);
  EXPECT_TRUE(r.accepted) << r.error;
  for (int i = 0; i < 200 && !std::filesystem::exists(out_); ++i) usleep(20000);
  auto said = broker_lines_of(read_file(out_));
  EXPECT_EQ(said["user"], "alice");
  EXPECT_EQ(said["pwd"], ss_preauth_marker());
  EXPECT_EQ(said["ssl"], "S") << "TLS was agreed";
  EXPECT_NE(said["args"].find("-fms_server -f="), std::string::npos) << said["args"];
  EXPECT_EQ(said["args"].find("-fp="), std::string::npos) << "no session directory";
  EXPECT_EQ(said["socket"], "open");
  EXPECT_TRUE(std::filesystem::is_empty(run_));
  const std::string log = read_file(dir_.file("broker.log"));
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find("login refused: an argument text the broker does not serve"), std::string::npos) << log;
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
