// Passwords and users as a newcomer meets them, keystrokes in a tmux pane:
// the first run of a new installation (INSTALL asks the administrator's
// password twice and refuses two that differ), CHANGE PASSWORD and USERS
// of KIVO MENU, then the broker (kivod) over TLS logs in the administrator
// with the new password and the user the administrator added, each
// through `kivo -c`, and leaves with exit status 0. The data are checked
// after each session: the USER records and their stored passwords.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/services.h"
#include "program/bi.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/tempdir.h"
#include "support/tmux.h"
#include "tmnet_fixture.h"
#include "../tools/kivod_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFirst = "s3cret";    // the administrator's password at INSTALL
constexpr const char* kNew = "n3wpass";     // the administrator's after CHANGE PASSWORD
constexpr const char* kBob = "b0bpass";     // the password of the user added
constexpr const char* kWrong = "0ther1";    // typed where the passwords differ
constexpr const char* kUsersPaneKeymap = "tmux-256co";

std::string users_text_of(const std::string& path) { return fs::exists(path) ? read_file(path) : std::string(); }

// A USER record as the session left it: its id, its administrator byte
// and its password in clear (empty when none is stored, or no record).
struct UserSeen {
  std::string id, password;
  char admin = 0;
  std::string raw;
};
UserSeen user_of(const std::string& data, const std::string& name) {
  UserSeen u;
  FmDataDir dir(data);
  if (!dir.ok()) return u;
  uint8_t rec[kUserRecSize];
  if (bi_user_reader(nullptr, name.c_str(), name.size(), rec) != UT_USR_FOUND) return u;
  u.id.assign(reinterpret_cast<const char*>(rec), 3);
  u.admin = char(rec[kUsrAdmin]);
  char clear[kUtPwdLen];
  const size_t n = ut_decrypt_pwd(clear, sizeof clear, u.id.c_str(), rec + kUsrPwd, kUtPwdLen);
  u.password.assign(clear, n);
  u.raw.assign(reinterpret_cast<const char*>(rec), sizeof rec);
  return u;
}

class UsersSession : public testing::Test {
 protected:
  void SetUp() override {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    me_ = pw->pw_name;
    dir_ = home_.path();
    data_ = dir_ + "/data";
    prepare_data_dir(data_, installed_);
    ASSERT_TRUE(pane_.start(dir_, "cd '" + dir_ + "' && PS1='P> ' exec sh -i"));
    ASSERT_TRUE(pane_.wait_for_text("P>")) << pane_.capture();
  }
  void TearDown() override {
    if (broker_ > 0) {
      kill(broker_, SIGTERM);
      waitpid(broker_, nullptr, 0);
    }
  }

  // Types a command line into the pane's shell.
  void type_line(const std::string& line) {
    pane_.send_keys(line, true);
    pane_.send_keys("C-j");
  }
  // Runs `command` (its standard error in err-N.txt) from the shell; its
  // exit status lands in status-N.txt.
  void run(int n, const std::string& command) {
    const std::string k = std::to_string(n);
    std::ofstream(dir_ + "/run-" + k + ".sh") << "exec " << command << " 2> err-" << k << ".txt\n";
    type_line("clear; sh run-" + k + ".sh; echo $? > st.tmp; mv st.tmp status-" + k + ".txt");
  }
  // A local session on the data directory.
  void run_local(int n) {
    run(n, "env ZIVUVARO='" + data_ + "' HOME='" + dir_ + "' LC_ALL=C.UTF-8 '" + std::string(kivo_bin()) + "'");
  }
  // `kivo -c` at the broker as `user`.
  void run_client(int n, const std::string& user) {
    run(n, "env HOME='" + work_.file("client") + "' ZIVUVARO='" + data_ + "' KIVO_SSL_DIR='" + client_ssl_ +
               "' KIVO_USER='" + user + "' KIVO_HOST=localhost KIVO_PORT=" + port_ +
               " KIVO_RECONID= KIVO_REMAP=n LC_ALL=C.UTF-8 '" + std::string(kivo_bin()) + "' -c");
  }
  std::string status(int n) {
    EXPECT_TRUE(TmuxPane::wait_for_file(dir_ + "/status-" + std::to_string(n) + ".txt")) << pane_.capture();
    return users_text_of(dir_ + "/status-" + std::to_string(n) + ".txt") + users_text_of(dir_ + "/err-" + std::to_string(n) + ".txt");
  }
  void wait_text(const std::string& text) {
    ASSERT_TRUE(pane_.wait_for_text(text)) << text << "\n" << pane_.capture() << users_text_of(log_);
  }
  // Types a password into the hidden item under the cursor, then Tab; it
  // stands nowhere on the screen.
  void type_hidden(const std::string& password, const char* then = "Tab") {
    pane_.send_keys(password, true);
    pane_.send_keys(then);
    EXPECT_EQ(pane_.capture().find(password), std::string::npos) << pane_.capture();
  }
  // The broker on the data directory, its engines with the pane's keymap.
  void start_broker() {
    mkdir(work_.file("broker").c_str(), 0700);
    mkdir(work_.file("client").c_str(), 0700);
    mkdir(work_.file("run").c_str(), 0700);
    const std::string server_ssl = tmnet_ssl_dir(work_.file("broker"));
    client_ssl_ = tmnet_ssl_dir(work_.file("client"), "");
    log_ = work_.file("kivod.log");
    const std::string port_file = work_.file("port");
    broker_ = start_kivod_command(log_, port_file, work_.file("run"), kivo_bin(),
                                  {std::string("-m=") + kUsersPaneKeymap},
                                  {{"ZIVUVARO", data_}, {"HOME", dir_}, {"KIVO_SSL_DIR", server_ssl}});
    ASSERT_TRUE(tmnet_wait_for(port_file)) << users_text_of(log_);
    port_ = read_file(port_file);
    while (!port_.empty() && (port_.back() == '\n' || port_.back() == ' ')) port_.pop_back();
  }
  // The client asks for the password; `password` typed there.
  void log_in(const std::string& password) {
    wait_text("Enter password:");
    pane_.send_keys(password, true);
    pane_.send_keys("Enter");
  }

  // Whether the data directory has been through its first run; a new one
  // makes the next session the installation's first run.
  bool installed_ = false;
  TempDir home_, work_;
  TmuxPane pane_;
  std::string me_, dir_, data_, client_ssl_, port_, log_;
  pid_t broker_ = -1;
};

// The first run: INSTALL offers the name this session is looked up by
// (the system login name, $SYSUID being unset), refuses two passwords that
// differ, writes the administrator with the password typed twice and
// says so; the next Return ends the session with 0. The next session's
// KIVO MENU offers "3) Users" to the administrator; CHANGE PASSWORD refuses
// a wrong present password and stores the new one; USERS adds BOB (login
// name bob), refuses to remove the session's own user and removes another
// one added. Through the broker, the old password is refused, the new one
// logs the administrator in; bob logs in, gets no "3) Users", and USERS
// refuses him. Each client leaves with END and exit status 0.
TEST_F(UsersSession, InstallChangePasswordAddAUserAndLogInThroughTheBroker) {
  run_local(1);
  wait_text("Who administers this installation?");
  EXPECT_NE(pane_.capture().find("Login name:              " + me_), std::string::npos) << pane_.capture();
  pane_.send_keys("ADM", true);  // three characters: the cursor moves on to the password
  type_hidden(kFirst);
  type_hidden(kWrong, "Enter");
  wait_text("ERROR - The two passwords differ: type them again");
  type_hidden(kFirst);
  type_hidden(kFirst, "Enter");
  wait_text("Administrator written:  user id ADM, login name " + me_);
  pane_.send_keys("Enter");
  EXPECT_EQ(status(1), "0\n");
  UserSeen adm = user_of(data_, me_);
  EXPECT_EQ(adm.id, "ADM");
  EXPECT_EQ(adm.admin, '1');
  EXPECT_EQ(adm.password, kFirst);
  EXPECT_EQ(adm.raw.find(kFirst), std::string::npos);  // never in clear

  run_local(2);
  wait_text("3) Users");
  pane_.send_keys("C-o");
  pane_.send_keys("2", true);
  wait_text("CHANGE PASSWORD");
  type_hidden(kWrong);
  type_hidden(kNew);
  type_hidden(kNew, "Enter");
  wait_text("ERROR - The present password is not right");
  type_hidden(kFirst);
  type_hidden(kNew);
  type_hidden(kNew, "Enter");
  wait_text("Password changed:       user id ADM, login name " + me_);
  pane_.send_keys("Enter");
  wait_text("3) Users");
  pane_.send_keys("C-o");
  pane_.send_keys("3", true);
  wait_text("Action (A adds, R removes):");
  pane_.send_keys("ABOBbob", true);
  pane_.send_keys("Tab");
  type_hidden(kBob);
  type_hidden(kBob, "Enter");
  wait_text("User added:             user id BOB, login name bob");
  EXPECT_NE(pane_.capture().find("BOB  bob"), std::string::npos) << pane_.capture();
  // The session's own user stays; another one added goes again.
  pane_.send_keys("RADM", true);
  pane_.send_keys("Enter");
  wait_text("ERROR - The session's own user cannot be removed");
  pane_.send_keys("ACARcarl", true);
  pane_.send_keys("Tab");
  type_hidden(kWrong);
  type_hidden(kWrong, "Enter");
  wait_text("CAR  carl");
  pane_.send_keys("RCAR", true);
  pane_.send_keys("Enter");
  wait_text("User removed:           user id CAR, login name carl");
  EXPECT_EQ(pane_.capture().find("CAR  carl"), std::string::npos) << pane_.capture();
  pane_.send_keys("F4");
  wait_text("3) Users");
  pane_.send_keys("F4");
  EXPECT_EQ(status(2), "0\n");
  EXPECT_EQ(user_of(data_, me_).password, kNew);
  UserSeen bob = user_of(data_, "bob");
  EXPECT_EQ(bob.id, "BOB");
  EXPECT_EQ(bob.admin, '0');  // may change only the own password
  EXPECT_EQ(bob.password, kBob);
  EXPECT_EQ(user_of(data_, "carl").id, "");

  ASSERT_NO_FATAL_FAILURE(start_broker());
  run_client(3, me_);
  log_in(kFirst);
  EXPECT_EQ(status(3), "1\nLogin Error - Incorrect Login\n");
  run_client(4, me_);
  log_in(kNew);
  wait_text("3) Users");
  EXPECT_NE(pane_.capture().find("USER: ADM"), std::string::npos) << pane_.capture();
  pane_.send_keys("F4");
  EXPECT_EQ(status(4), "0\n");
  run_client(5, "bob");
  log_in(kBob);
  wait_text("2) Change password");
  EXPECT_NE(pane_.capture().find("USER: BOB"), std::string::npos) << pane_.capture();
  EXPECT_EQ(pane_.capture().find("3) Users"), std::string::npos) << pane_.capture();
  pane_.send_keys("C-o");
  pane_.send_keys("3", true);
  wait_text("Only the administrator manages users");
  EXPECT_EQ(pane_.capture().find("ADM  "), std::string::npos) << pane_.capture();  // no list
  pane_.send_keys("F4");
  wait_text("2) Change password");
  pane_.send_keys("F4");
  EXPECT_EQ(status(5), "0\n");

  // No password stands in a log or an error file.
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.is_regular_file() && e.path().extension() != ".dat" && e.path().extension() != ".key") {
      const std::string t = read_file(e.path().string());
      for (const char* p : {kFirst, kNew, kBob, kWrong}) EXPECT_EQ(t.find(p), std::string::npos) << e.path() << " " << p;
    }
  EXPECT_EQ(users_text_of(log_).find(kNew), std::string::npos);
}

// The way back in when the administrator's password is lost: INSTALL run
// again by the administrator (`kivo -a=0SA -t=subr -p=install` on the
// system account of the administrator's login name) asks a new password
// twice and stores it, writing no new user; run by another user (bob,
// authenticated by $SYSUID and $SYSUIDP) it refuses, and bob's ENTER
// changes nothing.
class UsersRepair : public UsersSession {
 protected:
  UsersRepair() { installed_ = true; }
};

TEST_F(UsersRepair, InstallRunAgainByTheAdministratorStoresANewPassword) {
  const std::string users = dir_ + "/users.txt";
  write_file(users, "file USER\nrec 0=ADM 3=\"" + me_ + "\" 266=1" + user_password_fields("ADM", kFirst) +
                        "\nrec 0=BOB 3=bob 266=0" + user_password_fields("BOB", kBob) + "\n");
  ASSERT_EQ(load_data_dir(data_, users), "");
  fs::remove(users);
  const std::string install = " -a=0SA -t=subr -p=install";
  run(2, "env ZIVUVARO='" + data_ + "' HOME='" + dir_ + "' LC_ALL=C.UTF-8 '" + std::string(kivo_bin()) + "'" + install);
  wait_text("The administrator is on file: type its new password twice.");
  EXPECT_NE(pane_.capture().find("User id (3 characters):  ADM"), std::string::npos) << pane_.capture();
  type_hidden(kNew);
  type_hidden(kNew, "Enter");
  wait_text("New password stored:    user id ADM, login name " + me_);
  pane_.send_keys("Enter");
  EXPECT_EQ(status(2), "0\n");
  EXPECT_EQ(user_of(data_, me_).password, kNew);
  EXPECT_EQ(user_of(data_, me_).admin, '1');

  run(3, "env '$SYSUID=bob' '$SYSUIDP=" + std::string(kBob) + "' ZIVUVARO='" + data_ + "' HOME='" + dir_ +
             "' LC_ALL=C.UTF-8 '" + std::string(kivo_bin()) + "'" + install);
  wait_text("Refused: only the administrator may run INSTALL again.");
  EXPECT_NE(pane_.capture().find("Login name:              bob"), std::string::npos) << pane_.capture();
  type_hidden(kWrong);
  type_hidden(kWrong, "Enter");
  wait_text("ERROR - Only the administrator may run INSTALL again");
  pane_.send_keys("F4");
  EXPECT_EQ(status(3), "0\n");
  EXPECT_EQ(user_of(data_, me_).password, kNew);
  EXPECT_EQ(user_of(data_, "bob").password, kBob);
}

}  // namespace
