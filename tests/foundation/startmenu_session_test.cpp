// The processes start-up runs by name, as a newcomer meets them: the start
// menu KIVO MENU, whose child shows the session and comes back, also when
// `make run`'s script starts it in a terminal; a login name the USER file
// does not know gets BAD USER ID.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/internal/ut_crypt.h"
#include "program/bi.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;

TEST(StartMenuSession, TheMenuShowsNoneForAVariableNotSet) {
  Session s;
  const std::string replies = s.dir.file("replies.txt");
  write_file(replies, "option=1\noption=274\noption=274\n");
  ChildResult r = s.run({}, "", {{"KIVO_WM_SCRIPT", replies}, {"KIVO_WM_LOG", s.dir.file("wm.log")}, {"TERM", "vt100"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("wm.log"));
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n0LA/00/ INPUT KIVO SESSION\n");
  const std::vector<std::string> rows = screen_rows(read_file(s.dir.file("wm.log")));
  EXPECT_TRUE(shows(rows, "vt100"));
  EXPECT_TRUE(shows(rows, "none"));  // KIVO_KEYMAP is not set
}

// The installation knows one user; the operating-system user is refused:
// BAD USER ID names the login name and the session ends at once (127).
TEST(StartMenuSession, AnUnknownLoginNameIsRefused) {
  Session s;
  const std::string desc = s.dir.file("user.txt");
  write_file(desc, "file USER\nrec 0=ZZZ 3=nobody-known-here 266=1\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string me = pw->pw_name;
  const std::string replies = s.dir.file("replies.txt");
  write_file(replies, "option=274\n");
  ChildResult r = s.run({}, "",
                        {{"KIVO_WM_SCRIPT", replies}, {"KIVO_WM_LOG", s.dir.file("wm.log")}, {"USER", me}});
  EXPECT_EQ(r.status, 127) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(s.log(), "0LA/00/ INPUT BAD USER ID\n");
  EXPECT_TRUE(shows(screen_rows(read_file(s.dir.file("wm.log"))), me)) << read_file(s.dir.file("wm.log"));
}

// Writes run-N.sh into `dir`: in `dir`, the shell notes its modes
// (before-N.txt), runs `make run`'s script on the data directory "data"
// as a newcomer's shell would (standard error to err-N.txt, the usage log
// to usage-N.log), then notes its modes again (after-N.txt) and the exit
// status (status-N.txt, last).
std::string write_run(const std::string& dir, int n) {
  const std::string script = dir + "/run-" + std::to_string(n) + ".sh";
  const std::string bindir = fs::path(kivo_bin()).parent_path().string();
  const std::string k = std::to_string(n);
  std::ofstream(script) << "cd '" << dir << "'\n"
                        << "stty -a > before-" << k << ".txt\n"
                        << "env HOME='" << dir << "' ZIVUVARO= LC_ALL=C.UTF-8 KIVO_USAGE_LOG='" << dir << "/usage-" << k
                        << ".log' KIVO_USAGE_BITS=0x9 '" << KIVO_SOURCE_DIR "/scripts/run-kivo' data '" << bindir
                        << "' 2> err-" << k << ".txt\n"
                        << "echo $? > status.tmp; stty -a > after-" << k << ".txt; mv status.tmp status-" << k
                        << ".txt\n";
  return script;
}

// The processes a usage log saw begin, in order ("AP PROCESS-NAME").
std::vector<std::string> begun(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(log, "BEGIN: ")) {
    std::string name = l.size() > 49 ? l.substr(49, 30) : "";
    name.erase(name.find_last_not_of(' ') + 1);
    out.push_back(l.substr(7, 3) + " " + name);
  }
  return out;
}

// `make run`'s script in a terminal (tmux, 80 x 24), exactly as a newcomer
// starts it twice on a new data directory. The first start is the
// installation's first run: INSTALL asks who administers it, showing the
// login name this session is known by, the newcomer types a user id and a
// password twice and presses Return (ENTER); INSTALL says what it wrote,
// and the next Return ends the session with status 0, the USER file
// holding that user as the administrator. The second start shows KIVO MENU with the user id in the
// status line; Ctrl-O 1 runs its child, F4 (END) comes back and F4 leaves
// with status 0. Each time the shell gets its modes back.
TEST(StartMenuSession, MakeRunsScriptInATerminalInstallsFirstThenShowsTheMenu) {
  TempDir home;
  const std::string dir = home.path();
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string me = pw->pw_name;
  {
    TmuxPane pane;
    ASSERT_TRUE(pane.start(dir, "sh '" + write_run(dir, 1) + "'; exec cat"));
    ASSERT_TRUE(pane.wait_for_text("Who administers this installation?", std::chrono::seconds(300)))
        << pane.capture() << read_file(dir + "/err-1.txt");
    EXPECT_NE(pane.capture().find("Login name:              " + me), std::string::npos) << pane.capture();
    pane.send_keys("ADM", true);  // three characters: the cursor moves on to the password
    for (const char* then : {"Tab", "Enter"}) {
      pane.send_keys("pass-word", true);
      pane.send_keys(then);
    }
    ASSERT_TRUE(pane.wait_for_text("Administrator written:  user id ADM, login name " + me)) << pane.capture();
    pane.send_keys("Enter");
    ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status-1.txt")) << pane.capture();
    EXPECT_EQ(read_file(dir + "/status-1.txt"), "0\n") << read_file(dir + "/err-1.txt") << pane.capture();
    EXPECT_TRUE(fs::exists(dir + "/data/0SA/Data/APPL.dat"));
    EXPECT_EQ(read_file(dir + "/after-1.txt"), read_file(dir + "/before-1.txt"));
  }
  {
    const std::string path = dir + "/data";  // the file manager keeps the path it is given
    FmDataDir data(path);
    ASSERT_TRUE(data.ok());
    uint8_t rec[kUserRecSize];
    ASSERT_EQ(bi_user_reader(nullptr, me.c_str(), me.size(), rec), UT_USR_FOUND);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), 3), "ADM");
    EXPECT_EQ(rec[266], '1');  // the administrator
    char clear[kUtPwdLen];
    EXPECT_EQ(std::string(clear, ut_decrypt_pwd(clear, sizeof clear, "ADM", rec + kUsrPwd, kUtPwdLen)), "pass-word");
  }
  TmuxPane pane;
  ASSERT_TRUE(pane.start(dir, "sh '" + write_run(dir, 2) + "'; exec cat"));
  auto menu = [](const std::string& shown) {
    return shown.find("KIVO MENU") != std::string::npos && shown.find("1) This session") != std::string::npos &&
           shown.find("USER:") != std::string::npos && shown.find("THIS SESSION") == std::string::npos;
  };
  ASSERT_TRUE(pane.wait_for(menu, std::chrono::seconds(300))) << pane.capture() << read_file(dir + "/err-2.txt");
  // The status line names the user in the column after "USER:".
  const std::string shown = pane.capture();
  const size_t at = shown.find("USER:");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(shown.substr(at, 9), "USER: ADM") << shown;
  pane.send_keys("C-o");
  pane.send_keys("1", true);
  ASSERT_TRUE(pane.wait_for_text("THIS SESSION")) << pane.capture();
  EXPECT_TRUE(pane.wait_for_text("tmux-256color")) << pane.capture();
  pane.send_keys("F4");
  ASSERT_TRUE(pane.wait_for(menu)) << pane.capture();
  pane.send_keys("F4");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status-2.txt")) << pane.capture();
  EXPECT_EQ(read_file(dir + "/status-2.txt"), "0\n") << read_file(dir + "/err-2.txt") << pane.capture();
  const std::string before = read_file(dir + "/before-2.txt");
  EXPECT_NE(before.find("icanon"), std::string::npos) << before;
  EXPECT_EQ(read_file(dir + "/after-2.txt"), before);
  EXPECT_TRUE(pane.cursor_visible()) << pane.capture();
  std::vector<std::string> runs = begun(read_file(dir + "/usage-1.log"));
  for (const std::string& r : begun(read_file(dir + "/usage-2.log"))) runs.push_back(r);
  const std::vector<std::string> want = {"0SA INSTALL", "0SA INSTALL ADMINISTRATOR", "0LA KIVO MENU",
                                         "0LA KIVO SESSION"};
  EXPECT_EQ(runs, want) << read_file(dir + "/usage-1.log") << read_file(dir + "/usage-2.log");
}

}  // namespace
