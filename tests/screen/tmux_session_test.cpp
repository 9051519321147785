// A whole session on a terminal a person would use: kivo started from a
// shell in a tmux pane, on the screens fixture, without a reply script, so
// that the local terminal serves it.
#include <gtest/gtest.h>

#include <signal.h>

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

// Writes kivo.sh into `dir`: it notes its process number (pid.txt) and
// becomes the screens session with the settings `env` (words NAME='VALUE'
// for env) besides the data directory and home.
void write_session_script(const std::string& dir, const std::string& env) {
  std::ofstream(dir + "/kivo.sh") << "echo $$ > pid.txt\n"
                                  << "exec env ZIVUVARO='" << dir << "' HOME='" << dir << "' KIVO_TST_DIR='" << dir
                                  << "' " << env << " LC_ALL=C.UTF-8 '" << kivo_scripted_bin() << "'"
                                  << " -a=0XY -t=inquiry -p=screens -d=XDB\n";
}

// What the shell does after the session: the exit status (status.txt,
// written last) and its modes (after.txt).
constexpr const char* kAfterSession = "echo $? > status.tmp; stty -a > after.txt; mv status.tmp status.txt";

// Runs the screens session from a shell in a tmux pane: the shell notes
// its modes before and after (before.txt, after.txt) and the exit status
// (status.txt); standard error goes to err.txt. `operate` (when given)
// types what the operator types once the session runs.
void run_in_pane(TmuxPane* pane, const std::string& dir, const std::string& env,
                 void (*operate)(TmuxPane*, const std::string& dir) = nullptr) {
  write_session_script(dir, env);
  const std::string script = dir + "/run.sh";
  std::ofstream(script) << "cd '" << dir << "'\n"
                        << "stty -a > before.txt\n"
                        << "sh kivo.sh 2> err.txt\n"
                        << kAfterSession << "\n";
  ASSERT_TRUE(pane->start(dir, "sh " + script + "; exec cat"));
  if (operate != nullptr) {
    ASSERT_NO_FATAL_FAILURE(operate(pane, dir));
  }
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane->capture();
}

// Row `r` (1-based) of a pane's text.
std::string text_row(const std::string& shown, int r) {
  std::istringstream rows(shown);
  std::string line;
  for (int i = 0; i < r && std::getline(rows, line); ++i) {
  }
  return line;
}

// The screens session's screen stands whole in a pane's text: the image's
// text where its window stands (row 2, column 3; "  NAME" on the image's
// second row) and the status line on the status area's middle row.
bool screen_whole(const std::string& shown) {
  return text_row(shown, 3).rfind("    NAME", 0) == 0 && text_row(shown, 22).rfind("DATABASE: XDB", 0) == 0;
}

size_t count_of(const std::string& shown, const std::string& text) {
  size_t n = 0;
  for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + text.size())) ++n;
  return n;
}

// The operator of the screens process: once the screen stands whole, a
// name typed where the inquiry's item stands, then F4, the key that leaves
// the screen (274). The item takes no input in an inquiry, so the typing
// changes nothing.
void look_and_leave(TmuxPane* pane, const std::string&) {
  ASSERT_TRUE(pane->wait_for(screen_whole)) << pane->capture();
  pane->send_keys("Tab");
  pane->send_keys("ACME LTD", true);
  pane->send_keys("F4");
}

// Once the screen stands whole, the session is sent SIGTERM.
void terminate(TmuxPane* pane, const std::string& dir) {
  ASSERT_TRUE(pane->wait_for(screen_whole)) << pane->capture();
  const pid_t pid = pid_t(std::stol(file_text(dir + "/pid.txt")));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
}

// Types a command line into the pane's shell.
void type_line(TmuxPane* pane, const std::string& line) {
  pane->send_keys(line, true);
  pane->send_keys("Enter");
}

// The operator sees the screen in the pane; the typed name never reaches
// the inquiry's item, F4 leaves, and the shell gets its terminal back.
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
  EXPECT_EQ(xdb_records(dir, "SCRNOUT"), (std::vector<std::string>{"0001            "}))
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

// Ctrl-Z gives the shell its terminal in the modes found at start; fg
// brings the session back with its whole screen, where F4 leaves as usual.
TEST(TerminalSession, StoppedTheShellHasItsModesAndFgBringsTheWholeScreenBack) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string dir = s.dir.path();
  write_session_script(dir, "KIVO_STANDIN_RESULTS=KIVO_MENU=2");
  TmuxPane pane;
  ASSERT_TRUE(pane.start(dir, "cd '" + dir + "' && PS1='P> ' exec sh -i"));
  ASSERT_TRUE(pane.wait_for_text("P>")) << pane.capture();
  type_line(&pane, "stty -a > before.txt");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/before.txt")) << pane.capture();
  type_line(&pane, "sh kivo.sh 2> err.txt");
  ASSERT_TRUE(pane.wait_for(screen_whole)) << pane.capture();
  pane.send_keys("C-z");
  // The prompt stands under the stopped session's screen.
  ASSERT_TRUE(pane.wait_for_text("P>")) << pane.capture() << file_text(dir + "/err.txt");
  type_line(&pane, "stty -a > stopped.txt");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/stopped.txt")) << pane.capture();
  type_line(&pane, "fg");
  ASSERT_TRUE(pane.wait_for([](const std::string& shown) {
    return screen_whole(shown) && shown.find("P>") == std::string::npos;
  })) << pane.capture();
  pane.send_keys("F4");
  // The shell's third prompt: the session has ended.
  ASSERT_TRUE(pane.wait_for([](const std::string& shown) { return count_of(shown, "P>") >= 3; }))
      << pane.capture();
  type_line(&pane, kAfterSession);
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane.capture();
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  const std::string before = file_text(dir + "/before.txt");
  EXPECT_NE(before.find("icanon"), std::string::npos) << before;
  EXPECT_EQ(file_text(dir + "/stopped.txt"), before);
  EXPECT_EQ(file_text(dir + "/after.txt"), before);
  EXPECT_EQ(xdb_records(dir, "SCRNOUT"), (std::vector<std::string>{"0001            "}))
      << file_text(dir + "/err.txt");
  EXPECT_TRUE(pane.cursor_visible()) << pane.capture();
}

// SIGTERM while the screen waits for a key ends the session with status 0
// and gives the shell its terminal back as it was.
TEST(TerminalSession, TerminateEndsTheSessionAndGivesTheShellItsModes) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "KIVO_STANDIN_RESULTS=KIVO_MENU=2", terminate));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(file_text(dir + "/after.txt"), file_text(dir + "/before.txt"));
  // The option event point never ran: nothing was written.
  EXPECT_EQ(xdb_records(dir, "SCRNOUT"), std::vector<std::string>{}) << file_text(dir + "/err.txt");
  EXPECT_TRUE(pane.cursor_visible()) << pane.capture();
}

// A directory process RUNs a command from the screen that clears the
// terminal and writes "stty -a" into the file m: the command gets the
// terminal in the modes found at start, and once the process has ended the
// screen stands whole again, where F4 leaves.
void run_command_and_leave(TmuxPane* pane, const std::string& dir) {
  ASSERT_TRUE(pane->wait_for(screen_whole)) << pane->capture();
  pane->send_keys("C-r");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/m")) << pane->capture() << file_text(dir + "/err.txt");
  ASSERT_TRUE(pane->wait_for([&dir](const std::string& shown) {
    const std::string usage = file_text(dir + "/usage.log");
    return screen_whole(shown) && usage.find("END  : 0XY/01/XDB SUBR") != std::string::npos;
  })) << pane->capture() << file_text(dir + "/usage.log");
  pane->send_keys("F4");
}

TEST(TerminalSession, ACommandRunFromTheScreenGetsTheStartModesAndTheScreenComesBack) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt", "screens-stty-run.txt"}), "");
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir,
                                      "KIVO_STANDIN_RESULTS=KIVO_MENU=2 KIVO_USAGE_LOG='" + dir + "/usage.log'",
                                      run_command_and_leave));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  const std::string before = file_text(dir + "/before.txt");
  EXPECT_EQ(file_text(dir + "/m"), before);
  EXPECT_EQ(file_text(dir + "/after.txt"), before);
}

}  // namespace
