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
// as a newcomer's shell would (standard error to err-N.txt), then notes
// its modes again (after-N.txt) and the exit status (status-N.txt, last).
std::string write_run(const std::string& dir, int n) {
  const std::string script = dir + "/run-" + std::to_string(n) + ".sh";
  const std::string bindir = fs::path(kivo_bin()).parent_path().string();
  const std::string k = std::to_string(n);
  std::ofstream(script) << "cd '" << dir << "'\n"
                        << "stty -a > before-" << k << ".txt\n"
                        << "env HOME='" << dir << "' ZIVUVARO= LC_ALL=C.UTF-8 KIVO_USAGE_LOG='" << dir
                        << "/usage.log' KIVO_USAGE_BITS=0x9 '" << KIVO_SOURCE_DIR "/scripts/run-kivo' data '" << bindir
                        << "' 2> err-" << k << ".txt\n"
                        << "echo $? > status.tmp; stty -a > after-" << k << ".txt; mv status.tmp status-" << k
                        << ".txt\n";
  return script;
}

// `make run`'s script in a terminal (tmux, 80 x 24), exactly as a newcomer
// starts it twice on a new data directory: the first start is the
// installation's first run and ends with status 0; the second shows KIVO
// MENU with the status line, and F4 leaves it with status 0; each time the
// shell gets its modes back.
TEST(StartMenuSession, MakeRunsScriptInATerminalInstallsFirstThenShowsTheMenu) {
  TempDir home;
  const std::string dir = home.path();
  {
    TmuxPane pane;
    ASSERT_TRUE(pane.start(dir, "sh '" + write_run(dir, 1) + "'; exec cat"));
    ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status-1.txt", std::chrono::seconds(300))) << pane.capture();
    EXPECT_EQ(read_file(dir + "/status-1.txt"), "0\n") << read_file(dir + "/err-1.txt") << pane.capture();
    EXPECT_TRUE(fs::exists(dir + "/data/0SA/Data/APPL.dat"));
    EXPECT_EQ(read_file(dir + "/after-1.txt"), read_file(dir + "/before-1.txt"));
  }
  TmuxPane pane;
  ASSERT_TRUE(pane.start(dir, "sh '" + write_run(dir, 2) + "'; exec cat"));
  auto menu = [](const std::string& shown) {
    return shown.find("KIVO MENU") != std::string::npos && shown.find("1) This session") != std::string::npos &&
           shown.find("USER:") != std::string::npos && shown.find("THIS SESSION") == std::string::npos;
  };
  ASSERT_TRUE(pane.wait_for(menu, std::chrono::seconds(300))) << pane.capture() << read_file(dir + "/err-2.txt");
  pane.send_keys("F4");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status-2.txt")) << pane.capture();
  EXPECT_EQ(read_file(dir + "/status-2.txt"), "0\n") << read_file(dir + "/err-2.txt") << pane.capture();
  const std::string before = read_file(dir + "/before-2.txt");
  EXPECT_NE(before.find("icanon"), std::string::npos) << before;
  EXPECT_EQ(read_file(dir + "/after-2.txt"), before);
  EXPECT_TRUE(pane.cursor_visible()) << pane.capture();
  const std::string usage = read_file(dir + "/usage.log");
  EXPECT_NE(usage.find("BEGIN: 0LA/00/    MENU                           KIVO MENU"), std::string::npos) << usage;
}

}  // namespace
