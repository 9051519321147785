// A whole session on a terminal a person would use: kivo started from a
// shell in a tmux pane, on the screens fixture, without a reply script, so
// that the local terminal serves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scripted.h"
#include "support/session.h"
#include "support/tmux.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the screens session from a shell in a tmux pane with the settings
// `env` (words NAME='VALUE' for env) besides the data directory and home:
// the shell notes its modes before and after (before.txt, after.txt) and
// the exit status (status.txt); standard error goes to err.txt.
void run_in_pane(TmuxPane* pane, const std::string& dir, const std::string& env) {
  const std::string script = dir + "/run.sh";
  std::ofstream(script) << "cd '" << dir << "'\n"
                        << "stty -a > before.txt\n"
                        << "env ZIVUVARO='" << dir << "' HOME='" << dir << "' KIVO_TST_DIR='" << dir << "' " << env
                        << " LC_ALL=C.UTF-8 '" << kivo_scripted_bin() << "'"
                        << " -a=0XY -t=inquiry -p=screens -d=XDB 2> err.txt\n"
                        << "echo $? > status.tmp\n"
                        << "stty -a > after.txt\n"
                        << "mv status.tmp status.txt\n";
  ASSERT_TRUE(pane->start(dir, "sh " + script + "; exec cat"));
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane->capture();
}

TEST(TerminalSession, TheScreensSessionLeavesTheShellItsModesAndCursor) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir,
                                      "KIVO_STANDIN_RESULTS=KIVO_MENU=2 KIVO_USAGE_LOG='" + dir +
                                          "/usage.log' KIVO_WM_LOG='" + dir + "/wm.log'"));
  const std::string before = file_text(dir + "/before.txt");
  EXPECT_NE(before.find("icanon"), std::string::npos) << before;
  EXPECT_EQ(file_text(dir + "/after.txt"), before);
  EXPECT_TRUE(pane.cursor_visible()) << file_text(dir + "/status.txt") << file_text(dir + "/err.txt")
                                      << pane.capture();
  // The local terminal served the session, not the scripted front end.
  const std::string wm_log = file_text(dir + "/wm.log");
  EXPECT_EQ(wm_log.find("fe init"), std::string::npos) << wm_log;
  EXPECT_NE(wm_log.find("wm_init"), std::string::npos) << wm_log;
}

// A keymap that no DATA ENTRY record names (KIVO_KEYMAP): the start stops
// with its words on the terminal and a failure status, and the shell gets
// its terminal back as it was.
TEST(TerminalSession, ATerminalTypeWithoutKeymapsStopsTheStartWithItsWords) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "KIVO_KEYMAP=nokeys"));
  EXPECT_NE(file_text(dir + "/status.txt"), "0\n");
  // The words stand on the terminal, where the operator sees them.
  const std::string shown = pane.capture();
  EXPECT_NE(shown.find("Can't find a keymap for this terminal/user"), std::string::npos)
      << shown << file_text(dir + "/err.txt");
  EXPECT_EQ(file_text(dir + "/after.txt"), file_text(dir + "/before.txt"));
  EXPECT_TRUE(pane.cursor_visible()) << pane.capture();
}

}  // namespace
