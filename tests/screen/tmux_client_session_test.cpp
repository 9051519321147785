// Whole sessions of the character-mode client on a terminal a person would
// use: the broker (kivod) on 127.0.0.1 with the test's certificate and a
// USER record with a stored password, its engines on the screens fixture
// with the pane's keymap name, and `kivo -c` typed into a shell in a tmux
// pane, the password typed at its prompt.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/broker.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/scripted.h"
#include "support/session.h"
#include "support/tmux.h"
#include "keydef_fixture.h"
#include "tmnet_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "s3cret";
// The keymap name of the pane's terminal type (TERM cut to 10 characters).
constexpr const char* kPaneKeymap = "tmux-256co";

std::string text_of(const std::string& path) { return fs::exists(path) ? read_file(path) : std::string(); }

// Every file under `dir`, by path.
std::map<std::string, std::string> files_under(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied))
    if (e.is_regular_file()) out[e.path().string()] = read_file(e.path().string());
  return out;
}

// The broker and the pane of one test: the data directory with the screens
// fixture and the USER record "alice", kivod started on it, a shell in the
// pane at the prompt "P> ".
class CharClientSession : public testing::Test {
 protected:
  void SetUp() override {
    start_broker({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, {"-a=0XY", "-t=inquiry", "-p=screens"});
  }

  // Loads `fixtures` and the USER record,
  // runs `prepare` on the data directory, and starts the broker whose
  // engines run `engine` on database XDB with the pane's keymap name.
  void start_broker(std::initializer_list<std::string> fixtures, const std::vector<std::string>& engine,
                    const std::function<void(Session&)>& prepare = nullptr) {
    ASSERT_EQ(s_.load(fixtures), "");
    if (prepare) {
      ASSERT_NO_FATAL_FAILURE(prepare(s_));
    }
    dir_ = s_.dir.path();
    mkdir(work_.file("broker").c_str(), 0700);
    mkdir(work_.file("client").c_str(), 0700);
    const std::string server_ssl = tmnet_ssl_dir(work_.file("broker"));
    // The client's credential directory trusts the test's certificate.
    client_ssl_ = tmnet_ssl_dir(work_.file("client"), "");
    std::vector<std::string> args = engine;
    args.push_back("-d=XDB");
    args.push_back(std::string("-m=") + kPaneKeymap);
    ASSERT_EQ(broker_.start(s_, work_, kPassword, args,
                            {{"ZIVUVARO", dir_},
                             {"HOME", dir_},
                             {"KIVO_STANDIN_RESULTS", "KIVO_MENU=2"},
                             {"KIVO_SSL_DIR", server_ssl},
                             {"KIVO_TST_DIR", work_.file("tst")},
                             {"KIVO_NET_LOG", work_.file("net")},
                             {"KIVO_NET_LOG_MASK", "0xFFFFFFFF"}}),
              "");
    run_ = broker_.run;
    log_ = broker_.log;
    port_ = read_file(broker_.port_file);
    while (!port_.empty() && (port_.back() == '\n' || port_.back() == ' ')) port_.pop_back();
    ASSERT_TRUE(pane_.start(dir_, "cd '" + dir_ + "' && PS1='P> ' exec sh -i"));
    ASSERT_TRUE(pane_.wait_for_text("P>")) << pane_.capture();
  }

  void TearDown() override { broker_.stop(); }

  // Writes client-N.sh: it notes its process number (pid-N.txt) and
  // becomes `kivo -c` with the client's settings and `env` (words
  // NAME='VALUE'), standard error in err-N.txt.
  std::string client_script(int n, const std::string& env) {
    const std::string name = "client-" + std::to_string(n);
    std::ofstream(dir_ + "/" + name + ".sh")
        << "echo $$ > pid-" << n << ".txt\n"
        << "exec env HOME='" << work_.file("client") << "' ZIVUVARO='" << dir_ << "' KIVO_SSL_DIR='" << client_ssl_
        << "' KIVO_USER=alice KIVO_HOST=localhost KIVO_PORT=" << port_ << " KIVO_NET_LOG='" << work_.file("net")
        << "' KIVO_NET_LOG_MASK=0xFFFFFFFF KIVO_TST_DIR='" << work_.file("tst") << "' LC_ALL=C.UTF-8 " << env
        << " '" << kivo_bin() << "' -c 2> err-" << n << ".txt\n";
    return name;
  }

  // Types a command line into the pane's shell; C-j ends the line whatever
  // the terminal's modes.
  void type_line(const std::string& line) {
    pane_.send_keys(line, true);
    pane_.send_keys("C-j");
  }

  // Starts client N from the shell: the modes before it (before-N.txt),
  // and after it its status (status-N.txt, written last) and modes
  // (after-N.txt).
  void start_client(int n, const std::string& env) {
    const std::string name = client_script(n, env);
    const std::string k = std::to_string(n);
    type_line("stty -a > before-" + k + ".txt; sh " + name + ".sh; echo $? > st.tmp; stty -a > after-" + k +
              ".txt; mv st.tmp status-" + k + ".txt");
  }

  // Types the password at the client's prompt.
  void type_password() {
    ASSERT_TRUE(pane_.wait_for_text("Enter password:")) << pane_.capture();
    pane_.send_keys(kPassword, true);
    pane_.send_keys("Enter");
  }

  // The screen of the screens process stands in the pane.
  bool screen_shown(const std::string& shown) const {
    return shown.find("NAME") != std::string::npos && shown.find("DATABASE: XDB") != std::string::npos;
  }

  void wait_screen() {
    ASSERT_TRUE(pane_.wait_for([this](const std::string& shown) { return screen_shown(shown); }))
        << pane_.capture() << text_of(dir_ + "/err-1.txt") << text_of(log_);
  }

  // A name typed where the item stands, then F4 (END in the README's
  // table). The inquiry's item only shows its field, so the record END
  // writes keeps the field blank: the keys reach the engine all the same,
  // as END shows.
  void type_name_and_end(const std::string& name) {
    pane_.send_keys(name, true);
    pane_.send_keys("F4");
  }

  bool wait_status(int n) {
    return TmuxPane::wait_for_file(dir_ + "/status-" + std::to_string(n) + ".txt");
  }

  // The session directory and the engine are gone.
  bool wait_sessions_gone() {
    return tmnet_wait_until(run_, [this] { return fs::is_empty(run_); });
  }

  // The reconnection token of the one session under the run directory:
  // the first line of its root.uid.
  std::string session_token() {
    for (const auto& e : fs::recursive_directory_iterator(run_))
      if (e.path().filename() == "root.uid") {
        std::string t = read_file(e.path().string());
        return t.substr(0, t.find('\n'));
      }
    return "";
  }

  // The password stands in none of the pane, the logs and the snapshots.
  void expect_no_password() {
    std::map<std::string, std::string> all = files_under(work_.file("tst"));
    for (const auto& e : fs::directory_iterator(work_.path()))
      if (e.is_regular_file()) all[e.path().string()] = read_file(e.path().string());
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file() && e.path().extension() != ".dat") all[e.path().string()] = read_file(e.path().string());
    all["pane"] = pane_.capture();
    for (const auto& [name, text] : all) EXPECT_EQ(text.find(kPassword), std::string::npos) << name;
  }

  std::string net_logs() {
    std::string all;
    for (const auto& e : fs::directory_iterator(work_.path()))
      if (e.path().filename().string().rfind("net-", 0) == 0) all += read_file(e.path().string());
    return all;
  }

  Session s_;
  TempDir work_;
  TmuxPane pane_;
  std::string dir_, run_, client_ssl_, log_, port_;
  TestBroker broker_;
};

// The operator logs in, sees the screen, types a name and leaves with END:
// the screen's record reaches SCRNOUT, both sides end, and the shell has its terminal
// back as it was.
TEST_F(CharClientSession, EndReachesTheServerAndBothSidesEnd) {
  start_client(1, "KIVO_REMAP=n KIVO_RECONID=");
  ASSERT_NO_FATAL_FAILURE(type_password());
  ASSERT_NO_FATAL_FAILURE(wait_screen());
  type_name_and_end("SMITH");
  ASSERT_TRUE(wait_status(1)) << pane_.capture() << text_of(dir_ + "/err-1.txt");
  EXPECT_EQ(text_of(dir_ + "/status-1.txt"), "0\n") << text_of(dir_ + "/err-1.txt") << pane_.capture();
  EXPECT_EQ(xdb_records(dir_, "SCRNOUT"), (std::vector<std::string>{"0001            "})) << text_of(log_);
  const std::string before = text_of(dir_ + "/before-1.txt");
  EXPECT_NE(before.find("icanon"), std::string::npos) << before;
  EXPECT_EQ(text_of(dir_ + "/after-1.txt"), before);
  EXPECT_TRUE(pane_.cursor_visible()) << pane_.capture();
  EXPECT_TRUE(wait_sessions_gone()) << text_of(log_);
  EXPECT_NE(text_of(log_).find("ended with status 0"), std::string::npos) << text_of(log_);
  expect_no_password();
}

// The client is killed while the screen waits; the session waits for it.
// A wrong token is refused and leaves the session reachable; the token of
// root.uid brings the screen back whole, where the name and END go on as
// before.
TEST_F(CharClientSession, AKilledClientsSessionIsTakenUpAgainWithItsToken) {
  start_client(1, "KIVO_REMAP=n KIVO_RECONID=");
  ASSERT_NO_FATAL_FAILURE(type_password());
  ASSERT_NO_FATAL_FAILURE(wait_screen());
  ASSERT_TRUE(TmuxPane::wait_for_file(dir_ + "/pid-1.txt"));
  ASSERT_EQ(kill(pid_t(std::stol(text_of(dir_ + "/pid-1.txt"))), SIGKILL), 0);
  ASSERT_TRUE(wait_status(1)) << pane_.capture();
  const std::string token = session_token();
  ASSERT_FALSE(token.empty()) << text_of(log_);
  type_line("stty sane; clear");
  ASSERT_TRUE(pane_.wait_for([this](const std::string& shown) { return !screen_shown(shown); }))
      << pane_.capture();

  start_client(2, "KIVO_REMAP=n KIVO_RECONN_ID=" + std::string(token == "zzzzzzzzz" ? "yyyyyyyyy" : "zzzzzzzzz"));
  ASSERT_NO_FATAL_FAILURE(type_password());
  ASSERT_TRUE(wait_status(2)) << pane_.capture();
  EXPECT_EQ(text_of(dir_ + "/status-2.txt"), "1\n") << text_of(dir_ + "/err-2.txt");
  EXPECT_NE(text_of(dir_ + "/err-2.txt").find("Login Error - Incorrect Login"), std::string::npos)
      << text_of(dir_ + "/err-2.txt");
  EXPECT_EQ(session_token(), token);

  start_client(3, "KIVO_REMAP=n KIVO_RECONN_ID=" + token);
  ASSERT_NO_FATAL_FAILURE(type_password());
  ASSERT_TRUE(pane_.wait_for([this](const std::string& shown) { return screen_shown(shown); }))
      << pane_.capture() << text_of(dir_ + "/err-3.txt") << text_of(log_);
  type_name_and_end("SMITH");
  ASSERT_TRUE(wait_status(3)) << pane_.capture() << text_of(dir_ + "/err-3.txt");
  EXPECT_EQ(text_of(dir_ + "/status-3.txt"), "0\n") << text_of(dir_ + "/err-3.txt") << pane_.capture();
  EXPECT_EQ(xdb_records(dir_, "SCRNOUT"), (std::vector<std::string>{"0001            "})) << text_of(log_);
  EXPECT_NE(net_logs().find("tmnet_srv_reconnect - success"), std::string::npos);
  EXPECT_TRUE(wait_sessions_gone()) << text_of(log_);
  EXPECT_NE(text_of(log_).find("ended with status 0"), std::string::npos) << text_of(log_);
  expect_no_password();
}

// The broker's engines run the input process IP ENTRY, whose items take
// what the operator types.
class CharClientEntry : public CharClientSession {
 protected:
  void SetUp() override {
    start_broker({"orders-app.txt", "orders-run.txt", "ipexec-run.txt", "ipentry-run.txt"}, {"-a=IPX", "-t=input", "-p=ip_entry"}, [](Session& s) {
      ASSERT_EQ(s.start("subr", "ip_setup", {}, "IPX").status, 0);
    });
  }
};

// Through the client the operator enters add mode (F5), types a key and
// a text into the items, adds the record with ENTER and leaves with END:
// the record holds what was typed, and both sides end.
TEST_F(CharClientEntry, WhatIsTypedThroughTheClientReachesTheRecord) {
  start_client(1, "KIVO_REMAP=n KIVO_RECONID=");
  ASSERT_NO_FATAL_FAILURE(type_password());
  ASSERT_TRUE(pane_.wait_for([](const std::string& shown) {
    return shown.find("ENTRY") != std::string::npos && shown.find("DATABASE: XDB") != std::string::npos;
  })) << pane_.capture() << text_of(dir_ + "/err-1.txt") << text_of(log_);
  pane_.send_keys("F5");
  pane_.send_keys("0001FIRST", true);
  EXPECT_TRUE(pane_.wait_for([](const std::string& shown) {
    return shown.find("\n    0001") != std::string::npos && shown.find("\n    FIRST") != std::string::npos;
  })) << pane_.capture();
  pane_.send_keys("Enter");
  pane_.send_keys("F4");
  ASSERT_TRUE(wait_status(1)) << pane_.capture() << text_of(dir_ + "/err-1.txt");
  EXPECT_EQ(text_of(dir_ + "/status-1.txt"), "0\n") << text_of(dir_ + "/err-1.txt") << pane_.capture();
  EXPECT_EQ(xdb_records(dir_, "IPORD", 16, "IPX"), (std::vector<std::string>{"0001FIRST       "})) << text_of(log_);
  EXPECT_EQ(text_of(dir_ + "/after-1.txt"), text_of(dir_ + "/before-1.txt"));
  EXPECT_TRUE(wait_sessions_gone()) << text_of(log_);
  EXPECT_NE(text_of(log_).find("ended with status 0"), std::string::npos) << text_of(log_);
  expect_no_password();
}

// The last row of the pane's text that holds more than blanks.
std::string last_row(const std::string& shown) {
  std::istringstream rows(shown);
  std::string line, last;
  while (std::getline(rows, line))
    if (line.find_first_not_of(' ') != std::string::npos) last = line;
  return last;
}

// The keyboard definition for the server, answered in the pane with the
// standard keys: the server's KEYMAP then holds 18 records of each name
// for the engine's keymap name, and the next session's screen ends with
// the END just defined (ESC b).
TEST_F(CharClientSession, TheRemoteDefinitionGivesTheNextSessionItsKeys) {
  start_client(1, "KIVO_REMAP=y KIVO_RECONID=");
  ASSERT_NO_FATAL_FAILURE(type_password());
  // Each question or key name stands on the last row when it is asked
  // (the pane's text ends at the row's last character).
  auto answer = [this](const std::string& question, const std::string& keys) {
    ASSERT_TRUE(pane_.wait_for([&](const std::string& shown) {
      const std::string last = last_row(shown);
      return last.size() >= question.size() && last.compare(last.size() - question.size(), question.size(), question) == 0;
    })) << question << "\n" << pane_.capture() << text_of(dir_ + "/err-1.txt");
    pane_.send_keys(keys, true);
  };
  ASSERT_NO_FATAL_FAILURE(answer("Do you wish to Continue? (Y or N)", "Y"));
  ASSERT_NO_FATAL_FAILURE(answer("Press your END OF ENTRY key now", " "));
  const std::vector<std::string> keys = standard_keys();
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(answer("   " + kKeyNames[i], keys[i] + " "));
  ASSERT_NO_FATAL_FAILURE(answer("Is it OK to Continue? (Y or N)", "Y"));
  ASSERT_NO_FATAL_FAILURE(answer("Do you want to run KIVO now? (Y or N )", "N"));
  ASSERT_TRUE(wait_status(1)) << pane_.capture() << text_of(dir_ + "/err-1.txt");
  EXPECT_EQ(text_of(dir_ + "/status-1.txt"), "0\n") << text_of(dir_ + "/err-1.txt") << pane_.capture();
  EXPECT_TRUE(wait_sessions_gone()) << text_of(log_);
  // The definition's engine ends with 1, as after a definition written.
  EXPECT_NE(text_of(log_).find("ended with status 1"), std::string::npos) << text_of(log_);
  // The records of the engine's keymap name and the login's user.
  std::map<std::string, size_t> per_name;
  for (const std::string& r : keymap_records(dir_)) ++per_name[r.substr(0, 23)];
  EXPECT_EQ(per_name, (std::map<std::string, size_t>{{std::string(kPaneKeymap) + "ALIDATA ENTRY", 18},
                                                     {std::string(kPaneKeymap) + "ALIMENU ENTRY", 18}}));
  type_line("clear");
  ASSERT_TRUE(pane_.wait_for([this](const std::string& shown) { return !screen_shown(shown); }));

  start_client(2, "KIVO_REMAP=n KIVO_RECONID=");
  ASSERT_NO_FATAL_FAILURE(type_password());
  ASSERT_TRUE(pane_.wait_for([this](const std::string& shown) { return screen_shown(shown); }))
      << pane_.capture() << text_of(dir_ + "/err-2.txt") << text_of(log_);
  pane_.send_keys("SMITH", true);
  pane_.send_keys("\x1b" "b", true);
  ASSERT_TRUE(wait_status(2)) << pane_.capture() << text_of(dir_ + "/err-2.txt");
  EXPECT_EQ(text_of(dir_ + "/status-2.txt"), "0\n") << text_of(dir_ + "/err-2.txt") << pane_.capture();
  EXPECT_EQ(xdb_records(dir_, "SCRNOUT"), (std::vector<std::string>{"0001            "})) << text_of(log_);
  expect_no_password();
}

// A local session of the screens process recorded in a pane
// (KIVO_SCRIPT_OUT, KIVO_TST_DIR: a name typed, END), then played in a
// fresh data directory (KIVO_SCRIPT_IN) with nobody typing: the same
// SCRNOUT record, and the snapshot played equals the one recorded.
class TerminalScript : public testing::Test {
 protected:
  // Runs the screens session in a new pane on `s` with `env`; `operate`
  // types while it runs. The session's status.
  std::string run(Session& s, const std::string& env, const std::function<void(TmuxPane&)>& operate,
                  const std::string& process = "-a=0XY -t=inquiry -p=screens") {
    const std::string dir = s.dir.path();
    std::ofstream(dir + "/run.sh") << "cd '" << dir << "'\n"
                                   << "env ZIVUVARO='" << dir << "' HOME='" << dir
                                   << "' KIVO_STANDIN_RESULTS=KIVO_MENU=2 KIVO_TST_DIR='" << tst_.path() << "' "
                                   << env << " LC_ALL=C.UTF-8 '" << kivo_scripted_bin()
                                   << "' " << process << " -d=XDB 2> err.txt\n"
                                   << "echo $? > st.tmp; mv st.tmp status.txt\n";
    TmuxPane pane;
    EXPECT_TRUE(pane.start(dir, "sh '" + dir + "/run.sh'; exec cat"));
    operate(pane);
    EXPECT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane.capture();
    return text_of(dir + "/status.txt") + text_of(dir + "/err.txt");
  }

  TempDir tst_;
};

TEST_F(TerminalScript, ARecordedSessionPlaysBackToTheSameRecordAndSnapshot) {
  const std::string rec = tst_.file("rec");
  Session first;
  ASSERT_EQ(first.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  EXPECT_EQ(run(first, "KIVO_SCRIPT_OUT='" + rec + "'",
                [](TmuxPane& pane) {
                  ASSERT_TRUE(pane.wait_for([](const std::string& shown) {
                    return shown.find("NAME") != std::string::npos && shown.find("DATABASE: XDB") != std::string::npos;
                  })) << pane.capture();
                  pane.send_keys("SMITH", true);
                  pane.send_keys("F4");
                }),
            "0\n");
  const std::vector<std::string> written = xdb_records(first.dir.path(), "SCRNOUT");
  EXPECT_EQ(written, (std::vector<std::string>{"0001            "}));
  // The process comment, then the keys typed.
  EXPECT_EQ(text_of(rec), "\n! Currently executing: SCREENS                       \nSMITH\n#END");
  Session second;
  ASSERT_EQ(second.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  EXPECT_EQ(run(second, "KIVO_SCRIPT_IN='" + rec + "'", [](TmuxPane&) {}), "0\n");
  EXPECT_EQ(xdb_records(second.dir.path(), "SCRNOUT"), written);
  const std::string expect = text_of(tst_.file("expect/snapshot"));
  EXPECT_NE(expect.find("NAME"), std::string::npos) << expect;
  // A test run's status line has no clock: the two snapshots are equal
  // as they stand.
  EXPECT_EQ(expect.find("!DATABASE: XDB"), expect.rfind("!DATABASE: XDB")) << expect;
  EXPECT_EQ(text_of(tst_.file("actual/snapshot")), expect);
}

// A playback script that never ends (a device, a FIFO nobody writes) or is
// longer than a script may be (a sparse file of 100 MB) is not played: the
// session ends at once with a status other than 0 and says why, instead of
// reading without end or waiting for the keyboard.
TEST_F(TerminalScript, AScriptThatIsNoRegularFileOrTooLongEndsTheSessionInWords) {
  ASSERT_EQ(mkfifo(tst_.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(std::system(("truncate -s 100M '" + tst_.file("big") + "'").c_str()), 0);
  struct Case {
    std::string script;
    std::string why;
  } cases[] = {{"/dev/zero", "is no regular file"},
               {tst_.file("fifo"), "is no regular file"},
               {tst_.file("big"), "is longer than 16777216 bytes"}};
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove(s.dir.file("status.txt"));
    const std::string ended = run(s, "KIVO_SCRIPT_IN='" + c.script + "'", [](TmuxPane&) {});
    EXPECT_NE(ended.substr(0, 2), "0\n") << ended;
    EXPECT_NE(ended.find("kivo: the keystroke script " + c.script + " " + c.why + ": it is not played"),
              std::string::npos)
        << ended;
  }
}

// What the operator types into a hidden item reaches the record and
// stands in none of the recording, the snapshots, the UI log and the
// macro file: a session of IP SECRET recorded (KIVO_SCRIPT_OUT,
// KIVO_TST_DIR), and one logged (KIVO_UI_LOG).
TEST_F(TerminalScript, AHiddenItemsValueIsInNoneOfTheRecordingLogAndSnapshots) {
  constexpr const char* kSecret = "HUSHWORD";
  const std::string rec = tst_.file("rec"), ui_log = tst_.file("ui.log");
  auto enter_secret = [&](TmuxPane& pane) {
    ASSERT_TRUE(pane.wait_for([](const std::string& shown) {
      return shown.find("ENTRY") != std::string::npos && shown.find("DATABASE: XDB") != std::string::npos;
    })) << pane.capture();
    pane.send_keys("F5");
    pane.send_keys(std::string("0001") + kSecret, true);
    EXPECT_TRUE(pane.wait_for([](const std::string& shown) { return shown.find("\n    0001") != std::string::npos; }))
        << pane.capture();
    EXPECT_EQ(pane.capture().find(kSecret), std::string::npos) << pane.capture();
    pane.send_keys("Enter");
    pane.send_keys("F4");
  };
  for (const std::string& env : {"KIVO_SCRIPT_OUT='" + rec + "'", "KIVO_UI_LOG='" + ui_log + "'"}) {
    SCOPED_TRACE(env);
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt", "ipsecret-run.txt"}), "");
    ASSERT_EQ(s.start("subr", "ip_setup", {}, "IPX").status, 0);
    EXPECT_EQ(run(s, env, enter_secret, "-a=IPX -t=input -p=ip_secret"), "0\n");
    EXPECT_EQ(xdb_records(s.dir.path(), "IPORD", 16, "IPX"), (std::vector<std::string>{"0001HUSHWORD    "}));
    EXPECT_EQ(text_of(s.dir.file(".kivo_mac")).find(kSecret), std::string::npos);
  }
  // The key typed stands in the recording, the hidden text by its length.
  EXPECT_NE(text_of(rec).find("0001\n! hidden input, 8 characters"), std::string::npos) << text_of(rec);
  EXPECT_NE(text_of(ui_log).find("! hidden input, 8 characters"), std::string::npos) << text_of(ui_log);
  const std::map<std::string, std::string> written = files_under(tst_.path());
  EXPECT_TRUE(written.count(tst_.file("expect/snapshot")));
  for (const auto& [name, text] : written) EXPECT_EQ(text.find(kSecret), std::string::npos) << name;
}

}  // namespace
