// A whole session on a terminal a person would use: kivo started from a
// shell in a tmux pane, on the screens fixture, without a reply script, so
// that the local terminal serves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
// the exit status (status.txt); standard error goes to err.txt. `operate`
// (when given) types what the operator types once the session runs.
void run_in_pane(TmuxPane* pane, const std::string& dir, const std::string& env,
                 void (*operate)(TmuxPane*) = nullptr) {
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
  if (operate != nullptr) {
    ASSERT_NO_FATAL_FAILURE(operate(pane));
  }
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane->capture();
}

// Row `r` (1-based) of the pane's text.
std::string pane_row(const TmuxPane& pane, int r) {
  std::istringstream rows(pane.capture());
  std::string line;
  for (int i = 0; i < r && std::getline(rows, line); ++i) {
  }
  return line;
}

// The operator of the screens process: once the screen shows, a look at
// where its parts stand, a name typed where the inquiry's item stands,
// then F4, the key that leaves the screen (274). The item takes no input
// in an inquiry, so the typing changes nothing.
void look_and_leave(TmuxPane* pane) {
  ASSERT_TRUE(pane->wait_for_text("DATABASE: XDB")) << pane->capture();
  ASSERT_TRUE(pane->wait_for_text("NAME")) << pane->capture();
  EXPECT_EQ(pane_row(*pane, 3).rfind("    NAME", 0), 0u) << pane->capture();
  EXPECT_EQ(pane_row(*pane, 22).rfind("DATABASE: XDB", 0), 0u) << pane->capture();
  pane->send_keys("Tab");
  pane->send_keys("ACME LTD", true);
  pane->send_keys("F4");
}

// The operator sees the screen in the pane: the image's text where its
// window stands (row 2, column 3; "  NAME" on the image's second row) and
// the status line on the status area's middle row. The typed name never
// reaches the inquiry's item, F4 leaves, and the shell gets its terminal
// back.
TEST(TerminalSession, TheScreensSessionLeavesTheShellItsModesAndCursor) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir,
                                      "KIVO_STANDIN_RESULTS=KIVO_MENU=2 KIVO_USAGE_LOG='" + dir +
                                          "/usage.log' KIVO_WM_LOG='" + dir + "/wm.log'",
                                      look_and_leave));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(xdb_records(dir, "SCRNOUT", 4), (std::vector<std::string>{"0001            "}))
      << file_text(dir + "/err.txt");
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
