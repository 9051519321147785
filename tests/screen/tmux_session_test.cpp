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
// becomes the session of `args` (the screens inquiry unless given) with
// the settings `env` (words NAME='VALUE' for env) besides the data
// directory and home.
constexpr const char* kScreens = "-a=0XY -t=inquiry -p=screens -d=XDB";
void write_session_script(const std::string& dir, const std::string& env, const std::string& args = kScreens) {
  std::ofstream(dir + "/kivo.sh") << "echo $$ > pid.txt\n"
                                  << "exec env ZIVUVARO='" << dir << "' HOME='" << dir << "' KIVO_TST_DIR='" << dir
                                  << "' " << env << " LC_ALL=C.UTF-8 '" << kivo_scripted_bin() << "'"
                                  << " " << args << "\n";
}

// What the shell does after the session: the exit status (status.txt,
// written last) and its modes (after.txt).
constexpr const char* kAfterSession = "echo $? > status.tmp; stty -a > after.txt; mv status.tmp status.txt";

// Runs the screens session from a shell in a tmux pane: the shell notes
// its modes before and after (before.txt, after.txt) and the exit status
// (status.txt); standard error goes to err.txt. `operate` (when given)
// types what the operator types once the session runs.
void run_in_pane(TmuxPane* pane, const std::string& dir, const std::string& env,
                 void (*operate)(TmuxPane*, const std::string& dir) = nullptr,
                 const std::string& args = kScreens) {
  write_session_script(dir, env, args);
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

// The operator of the input process: once its screen stands, add mode
// (F5), a key and a text typed (the cursor goes to the first position
// that takes input and on to the next item after the key's last
// position), ENTER to add the record, then END (F4).
void add_one_and_leave(TmuxPane* pane, const std::string&) {
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) { return text_row(shown, 2).rfind("    ENTRY", 0) == 0; }))
      << pane->capture();
  pane->send_keys("F5");
  pane->send_keys("0001FIRST", true);
  EXPECT_TRUE(pane->wait_for([](const std::string& shown) {
    return text_row(shown, 3).rfind("    0001", 0) == 0 && text_row(shown, 4).rfind("    FIRST", 0) == 0;
  })) << pane->capture();
  pane->send_keys("Enter");
  pane->send_keys("F4");
}

// Typed on the terminal, a key and a text stand in their items and reach
// the record that ENTER adds.
TEST(TerminalSession, WhatIsTypedIntoTheItemsReachesTheRecord) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt", "ipentry-run.txt"}), "");
  ASSERT_EQ(s.start("subr", "ip_setup", {}, "IPX").status, 0);
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "KIVO_STANDIN_RESULTS=KIVO_MENU=2", add_one_and_leave,
                                      "-a=IPX -t=input -p=ip_entry -d=XDB"));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(xdb_records(dir, "IPORD", 16, "IPX"), (std::vector<std::string>{"0001FIRST       "}))
      << file_text(dir + "/err.txt");
  EXPECT_EQ(file_text(dir + "/after.txt"), file_text(dir + "/before.txt"));
}

// The operator of IP MENU: once it stands, picks option 1 with the keys
// `keys` (tmux key names, or text where literal), which runs its child IP
// ORDERS, whose screen is left with END (F4), and END leaves the menu.
void pick_orders(TmuxPane* pane, const std::vector<std::pair<std::string, bool>>& keys) {
  auto menu = [](const std::string& shown) { return text_row(shown, 2).find("1) ORDERS") != std::string::npos; };
  ASSERT_TRUE(pane->wait_for(menu)) << pane->capture();
  for (const auto& [key, literal] : keys) pane->send_keys(key, literal);
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) { return text_row(shown, 2).rfind("    ORDERS", 0) == 0; }))
      << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for(menu)) << pane->capture();
  pane->send_keys("F4");
}
// OPTION 1: Ctrl-O, then 1.
void option_key_one(TmuxPane* pane, const std::string&) { pick_orders(pane, {{"C-o", false}, {"1", true}}); }
// The option's number typed, then Return.
void typed_one(TmuxPane* pane, const std::string&) { pick_orders(pane, {{"1", true}, {"Enter", false}}); }

// IP MENU on the terminal, the descriptions `more` loaded besides the
// application, driven by `operate`: IP ORDERS ran, the session ends with
// status 0 and the shell has its modes back.
void drive_ip_menu(const std::vector<std::string>& more, void (*operate)(TmuxPane*, const std::string& dir)) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt"}), "");
  for (const std::string& name : more) ASSERT_EQ(s.load({name}), "");
  ASSERT_EQ(s.start("subr", "ip_setup", {}, "IPX").status, 0);
  const std::string dir = s.dir.path();
  std::filesystem::remove(dir + "/usage.log");
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir,
                                      "KIVO_STANDIN_RESULTS=KIVO_MENU=2 KIVO_USAGE_BITS=0x9 KIVO_USAGE_LOG='" + dir +
                                          "/usage.log'",
                                      operate, "-a=IPX -t=menu -p=ip_menu -d=XDB"));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(s.log(), "IPX/01/XDB MENU IP MENU\nIPX/01/XDB INPUT IP ORDERS\n")
      << file_text(dir + "/err.txt");
  EXPECT_EQ(file_text(dir + "/after.txt"), file_text(dir + "/before.txt"));
}

// A menu on the terminal: its OPTION 1 key runs the option's child.
TEST(TerminalSession, TheOptionKeyOfAMenuRunsItsChild) { drive_ip_menu({"ipmenu-keys-run.txt"}, option_key_one); }

// A menu of an application on the terminal's own keymaps: the option's
// number typed and Return run the option's child.
TEST(TerminalSession, AnOptionsNumberTypedOnAMenuRunsItsChild) { drive_ip_menu({}, typed_one); }

// The rows of the work area (1 to 21) of a pane's text.
std::string work_area(const std::string& shown) {
  std::string out;
  for (int r = 1; r <= 21; ++r) out += text_row(shown, r) + "\n";
  return out;
}

// KIVO MENU as it stands, and THIS SESSION, its child.
bool start_menu(const std::string& shown) {
  return text_row(shown, 2).rfind("    KIVO MENU", 0) == 0 && text_row(shown, 4).rfind("    1) This session", 0) == 0;
}
bool this_session(const std::string& shown) {
  return text_row(shown, 2).rfind("    THIS SESSION", 0) == 0 &&
         text_row(shown, 10).rfind("    END goes back to the menu.", 0) == 0;
}

// The operator of KIVO MENU: a digit shows where the cursor stands and
// Backspace takes it back; "1" and Return show THIS SESSION, F4 comes back
// to the menu as it stood, with nothing of THIS SESSION left, and REDRAW
// (Ctrl-L) changes nothing; Ctrl-O 1 shows THIS SESSION again, F4 comes
// back and F4 leaves.
void pick_this_session(TmuxPane* pane, const std::string&) {
  ASSERT_TRUE(pane->wait_for(start_menu)) << pane->capture();
  const std::string menu = work_area(pane->capture());
  auto digit_shown = [](const std::string& shown) { return text_row(shown, 2).rfind("  1 KIVO MENU", 0) == 0; };
  auto as_it_stood = [&menu](const std::string& shown) { return work_area(shown) == menu; };
  pane->send_keys("1", true);
  ASSERT_TRUE(pane->wait_for(digit_shown)) << pane->capture();
  pane->send_keys("BSpace");
  ASSERT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  pane->send_keys("1", true);
  pane->send_keys("Enter");
  ASSERT_TRUE(pane->wait_for(this_session)) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for(start_menu)) << pane->capture();
  EXPECT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  // REDRAW, then a digit and Backspace: once the digit has come and gone,
  // the terminal has been drawn again from what it holds.
  pane->send_keys("C-l");
  pane->send_keys("1", true);
  ASSERT_TRUE(pane->wait_for(digit_shown)) << pane->capture();
  pane->send_keys("BSpace");
  EXPECT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  pane->send_keys("C-o");
  pane->send_keys("1", true);
  ASSERT_TRUE(pane->wait_for(this_session)) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  pane->send_keys("F4");
}

// The start menu of a new installation, driven by `operate` from a shell
// in a pane: the session ends with status 0 having run the processes
// `want` names (Session::log).
void drive_start_menu(void (*operate)(TmuxPane*, const std::string& dir), const std::string& want) {
  Session s;
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(
      run_in_pane(&pane, dir, "KIVO_USAGE_BITS=0x9 KIVO_USAGE_LOG='" + dir + "/usage.log'", operate, ""));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(s.log(), want) << file_text(dir + "/err.txt");
}

TEST(TerminalSession, TheStartMenuTakesTheOptionsNumberAndGoingBackLeavesNothingBehind) {
  drive_start_menu(pick_this_session,
                   "0LA/00/ MENU KIVO MENU\n0LA/00/ INPUT KIVO SESSION\n0LA/00/ INPUT KIVO SESSION\n");
}

// The operator asks for help: on KIVO MENU, F1 (no item under the cursor)
// and F9 (no message) say that there is none, F11 shows how options are
// picked; on THIS SESSION, F1 with the cursor on the user id shows the
// screen's help. F4 goes back from each, leaving nothing of it.
void ask_for_help(TmuxPane* pane, const std::string&) {
  ASSERT_TRUE(pane->wait_for(start_menu)) << pane->capture();
  const std::string menu = work_area(pane->capture());
  auto as_it_stood = [&menu](const std::string& shown) { return work_area(shown) == menu; };
  pane->send_keys("F1");
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) {
    return text_row(shown, 23).rfind("No help for this item", 0) == 0;
  })) << pane->capture();
  pane->send_keys("F11");
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) {
    return text_row(shown, 2).rfind("    HELP ON OPTIONS", 0) == 0 &&
           shown.find("type its number and press Return, or press Ctrl-O") != std::string::npos;
  })) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  pane->send_keys("F9");
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) {
    return shown.find("No help for this item") != std::string::npos && !start_menu(shown);
  })) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  pane->send_keys("1", true);
  pane->send_keys("Enter");
  ASSERT_TRUE(pane->wait_for(this_session)) << pane->capture();
  const std::string session = work_area(pane->capture());
  // The cursor stands at the window's first position (row 2, column 3);
  // the user id at row 4, column 22.
  pane->send_keys("Down");
  pane->send_keys("Down");
  for (int i = 0; i < 19; ++i) pane->send_keys("Right");
  pane->send_keys("F1");
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) {
    return text_row(shown, 2).rfind("    HELP ON ITEM", 0) == 0 && text_row(shown, 4).rfind("    Item:  USER ID", 0) == 0 &&
           text_row(shown, 6).rfind("    THIS SESSION shows what the session runs with", 0) == 0;
  })) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for([&session](const std::string& shown) { return work_area(shown) == session; }))
      << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for(as_it_stood)) << pane->capture();
  pane->send_keys("F4");
}

TEST(TerminalSession, TheHelpKeysShowTheSystemScreensHelpOrSayThereIsNone) {
  drive_start_menu(ask_for_help,
                   "0LA/00/ MENU KIVO MENU\n0LA/00/ INPUT HELP OPTION\n0LA/00/ INPUT SHOW MORE MESSAGES\n"
                   "0LA/00/ INPUT KIVO SESSION\n0LA/00/ INPUT HELP\n");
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

// ---------------------------------------------------------------- data entry

// The mode item of an input process's status line (row 24, after
// "Mode:"): the mode, with "/P6" while the process asks for a key; empty
// when the line shows none.
std::string mode_shown(const std::string& shown) {
  const std::string row = text_row(shown, 24);
  const size_t at = row.find("Mode:");
  if (at == std::string::npos) return "";
  std::string m = row.substr(at + 5);
  m.erase(0, m.find_first_not_of(' '));
  m.erase(m.find_last_not_of(' ') + 1);
  return m;
}

// Waits until the pane's status line shows `mode`.
bool mode_is(TmuxPane* pane, const std::string& mode) {
  return pane->wait_for([&mode](const std::string& shown) { return mode_shown(shown) == mode; });
}

// Waits until the order's number and text stand in their items (rows 3
// and 4 from column 5), the text as typed; "...." and no text for a new
// empty order.
bool order_shown(TmuxPane* pane, const std::string& number, const std::string& text) {
  return pane->wait_for([&](const std::string& shown) {
    return text_row(shown, 3).rfind("    " + number, 0) == 0 && text_row(shown, 4).rfind("    " + text, 0) == 0;
  });
}

// The sample's orders as ORDERS holds them (number and text), and what its
// process COUNT ORDERS prints.
std::vector<std::string> orders(const std::string& dir) { return xdb_records(dir, "ORDERS", 24); }
const std::vector<std::string> kSampleOrders = {"0001TEN PENCILS         ", "0002ONE RULER           "};
std::string count_orders(const std::string& dir) {
  return run_child({kivo_bin(), "-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, {{"ZIVUVARO", dir}, {"HOME", dir}})
      .out;
}

// The operator of the sample's ORDER ENTRY, in each of its four modes, the
// status line's mode and the file's orders checked after each step.
void enter_change_inquire_delete(TmuxPane* pane, const std::string& dir) {
  // It starts in inquire mode, asking for the key of an order, and the
  // status line names the running application.
  ASSERT_TRUE(mode_is(pane, "INQ/P6")) << pane->capture();
  EXPECT_NE(text_row(pane->capture(), 22).find("APPLICATION: 0XY 01"), std::string::npos) << pane->capture();

  // ADD (F5): the cursor stands on the order number. ENTER with nothing
  // typed writes nothing and says why.
  pane->send_keys("F5");
  ASSERT_TRUE(mode_is(pane, "ADD")) << pane->capture();
  EXPECT_EQ(pane->cursor(), "3,5") << pane->capture();
  pane->send_keys("Enter");
  ASSERT_TRUE(pane->wait_for_text("ERROR - Value required")) << pane->capture();
  EXPECT_EQ(orders(dir), kSampleOrders);
  // What is typed stands in the items (the number fills its item, the
  // cursor goes on to the text) and ENTER writes it.
  pane->send_keys("0003", true);
  pane->send_keys("TWO ERASERS", true);
  ASSERT_TRUE(order_shown(pane, "0003", "TWO ERASERS")) << pane->capture();
  pane->send_keys("Enter");
  ASSERT_TRUE(order_shown(pane, "....", "....")) << pane->capture();
  EXPECT_EQ(mode_shown(pane->capture()), "ADD");
  EXPECT_EQ(count_orders(dir), "Orders: 3\n");
  EXPECT_EQ(orders(dir).back(), "0003TWO ERASERS         ");

  // CHANGE (F6) of the order just added: Tab to its text, Ctrl-K clears
  // it, the new text typed, ENTER rewrites the order; the process then
  // asks for the key of the next one.
  pane->send_keys("F6");
  ASSERT_TRUE(mode_is(pane, "CHG")) << pane->capture();
  ASSERT_TRUE(order_shown(pane, "0003", "TWO")) << pane->capture();
  EXPECT_EQ(pane->cursor(), "3,5") << pane->capture();
  pane->send_keys("Tab");
  pane->send_keys("C-k");
  pane->send_keys("SIX ERASERS", true);
  ASSERT_TRUE(order_shown(pane, "0003", "SIX ERASERS")) << pane->capture();
  pane->send_keys("Enter");
  ASSERT_TRUE(mode_is(pane, "CHG/P6")) << pane->capture();
  EXPECT_EQ(orders(dir), (std::vector<std::string>{kSampleOrders[0], kSampleOrders[1], "0003SIX ERASERS         "}));

  // INQUIRE (F7) through the scan window (F2): its tag item takes the
  // cursor and the line number typed there, and ENTER shows that order.
  pane->send_keys("F7");
  ASSERT_TRUE(mode_is(pane, "INQ/P6")) << pane->capture();
  pane->send_keys("F2");
  ASSERT_TRUE(pane->wait_for_text("3     0003   SIX ERASERS")) << pane->capture();
  ASSERT_TRUE(pane->wait_for_text(" Tag: ")) << pane->capture();
  EXPECT_EQ(pane->cursor(), "15,7") << pane->capture();
  pane->send_keys("3", true);
  pane->send_keys("Enter");
  ASSERT_TRUE(mode_is(pane, "INQ")) << pane->capture();
  ASSERT_TRUE(order_shown(pane, "0003", "SIX")) << pane->capture();

  // DELETE (F8) of the order shown; Shift-F8 (ACK DEL) deletes it.
  pane->send_keys("F8");
  ASSERT_TRUE(mode_is(pane, "DEL")) << pane->capture();
  pane->send_keys("S-F8");
  ASSERT_TRUE(mode_is(pane, "DEL/P6")) << pane->capture();
  EXPECT_EQ(orders(dir), kSampleOrders);
  pane->send_keys("F4");
}

// The sample application as a person uses it on the terminal, in a fresh
// installation: its orders are added, changed, looked at and deleted by
// keystrokes, and what the screen shows is what the file holds.
TEST(TerminalEntry, OrderEntryAddsChangesInquiresAndDeletesWhatIsTyped) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  ASSERT_EQ(s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "").status, 0);
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(
      run_in_pane(&pane, dir, "", enter_change_inquire_delete, "-a=0XY -t=input -p=order_entry -d=XDB"));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(count_orders(dir), "Orders: 2\n");
}

// The operator of IPX's menu: option 1 (Ctrl-O 1) runs IP ORDERS, where
// an order is added by keystrokes; leaving it shows its modification log
// until a key is pressed, and END leaves the menu.
void add_through_the_menu(TmuxPane* pane, const std::string&) {
  ASSERT_TRUE(pane->wait_for_text("1) ORDERS")) << pane->capture();
  pane->send_keys("C-o");
  pane->send_keys("1", true);
  ASSERT_TRUE(mode_is(pane, "INQ/P6")) << pane->capture();
  pane->send_keys("F5");
  ASSERT_TRUE(mode_is(pane, "ADD")) << pane->capture();
  EXPECT_EQ(pane->cursor(), "3,5") << pane->capture();
  pane->send_keys("0001FIRST", true);
  ASSERT_TRUE(order_shown(pane, "0001", "FIRST")) << pane->capture();
  pane->send_keys("Enter");
  ASSERT_TRUE(order_shown(pane, "....", "....")) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for_text("MOD LOG field=I-TEXT old= new=FIRST")) << pane->capture();
  ASSERT_TRUE(pane->wait_for_text("Press a function key to continue")) << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) {
    return text_row(shown, 2).find("1) ORDERS") != std::string::npos && mode_shown(shown).empty();
  })) << pane->capture();
  pane->send_keys("F4");
}

TEST(TerminalEntry, IpOrdersAddsAnOrderTypedThroughItsMenu) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt"}), "");
  ASSERT_EQ(s.start("subr", "ip_setup", {}, "IPX").status, 0);
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "", add_through_the_menu, "-a=IPX -t=menu -p=ip_menu -d=XDB"));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
  EXPECT_EQ(xdb_records(dir, "IPORD", 16, "IPX"), (std::vector<std::string>{"0001FIRST       "}))
      << file_text(dir + "/err.txt");
}

// The operator of the start menu: option 1 shows THIS SESSION, a screen
// that edits no file, whose status line shows no mode; END goes back and
// END leaves.
void look_at_the_session(TmuxPane* pane, const std::string&) {
  ASSERT_TRUE(pane->wait_for_text("1) This session")) << pane->capture();
  pane->send_keys("C-o");
  pane->send_keys("1", true);
  ASSERT_TRUE(pane->wait_for([](const std::string& shown) {
    return text_row(shown, 2).rfind("    THIS SESSION", 0) == 0 && text_row(shown, 24).rfind("Keymap:", 0) == 0;
  })) << pane->capture();
  EXPECT_EQ(mode_shown(pane->capture()), "") << pane->capture();
  pane->send_keys("F4");
  ASSERT_TRUE(pane->wait_for_text("1) This session")) << pane->capture();
  pane->send_keys("F4");
}

TEST(TerminalEntry, TheSessionScreenShowsNoMode) {
  Session s;
  const std::string dir = s.dir.path();
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "", look_at_the_session, ""));
  EXPECT_EQ(file_text(dir + "/status.txt"), "0\n") << file_text(dir + "/err.txt");
}

}  // namespace
