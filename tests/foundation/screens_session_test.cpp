// A whole session shows and edits a screen: kivo runs SCREENS
// (tests/data/screens-run.txt), an inquiry process whose interactive frame
// shows one image with one item, through the window manager's show cycle to
// the scripted front end, driven by a reply script. The scripted operator types a name into the item and
// leaves with 274; the image's option event point writes the field into
// the native file SCRNOUT, whose record is read back through the file
// manager, and the call log shows the screen and the typed value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(ScreensSession, TheTypedValueReachesTheFile) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string script = s.dir.file("screens-replies.txt");
  write_file(script, "option=274 value=2,8,\"ACME LTD\"\n");
  const std::string calls = s.dir.file("screens-calls.log");
  ChildResult r = s.start("inquiry", "screens", s.build_log({{"KIVO_WM_SCRIPT", script},
                         {"KIVO_WM_LOG", calls}}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB INQUIRY SCREENS\n") << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001ACME LTD    "}))
      << r.out << r.err << (fs::exists(s.dir.file("build.log")) ? read_file(s.dir.file("build.log")) : "");
  const std::string log = read_file(calls);
  // The scripted front end typed the value into the item and answered 274;
  // the show handed its caller the key and the cursor, which stood at the
  // window's region begin (the image asks for no cursor).
  const std::vector<std::string> answered = lines_of(log, "fe show");
  ASSERT_EQ(answered.size(), 1u) << log;
  EXPECT_NE(answered[0].find(" value=2,8,ACME LTD -> key=274 type=1"), std::string::npos) << log;
  EXPECT_EQ(lines_of(log, "wm_show_new"),
            (std::vector<std::string>{"wm_show_new mode=74 key=274 row=1 col=1 reg=1 scroll=0,0 -> 1"}))
      << log;
  // The item the value was typed into stood after its label: the screen
  // the front end held at the show has the label once.
  const std::vector<std::string> rows = lines_of(log, "fe row ");
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& l) { return l.find("NAME") != std::string::npos; }),
            1)
      << log;
}

// The front end starts with the session and ends with it: its init with
// the flag of system parameters that ask for output without optimisation,
// the terminal attached at 24 by 80, the terminal type's default keymaps
// (DATA ENTRY first, the default), and at the end its finish, in the
// session's one log, which only its user reads.
TEST(ScreensSession, TheFrontEndStartsAndEndsWithTheSession) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt", "screens-unopt-run.txt"}), "");
  const std::string script = s.dir.file("screens-replies.txt");
  write_file(script, "option=274 value=2,8,\"ACME LTD\"\n");
  const std::string calls = s.dir.file("screens-calls.log");
  ChildResult r =
      s.start("inquiry", "screens", {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}, {"TERM", "vt100"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = read_file(calls);
  // The front end's start, keymaps and finish; its screen updates and its
  // one show lie between.
  std::vector<std::string> fe;
  for (const std::string& l : lines_of(log, "fe "))
    for (const char* kind : {"fe init ", "fe attach ", "fe keymap ", "fe finish"})
      if (l.rfind(kind, 0) == 0) fe.push_back(l);
  ASSERT_EQ(fe.size(), 5u) << log;
  EXPECT_EQ(lines_of(log, "fe show ").size(), 1u) << log;
  for (std::string& l : fe)
    if (size_t rows = l.find(" rows="); rows != std::string::npos) l.erase(rows, l.find(' ', rows + 1) - rows);
  EXPECT_EQ(fe, (std::vector<std::string>{"fe init flag=1", "fe attach 24x80", "fe keymap DATA ENTRY handle=1",
                                          "fe keymap MENU ENTRY handle=2", "fe finish"}))
      << log;
  EXPECT_EQ(lines_of(log, "wm_show_new").size(), 1u) << log;
  EXPECT_EQ(fs::status(calls).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The directory process the system parameters name (272) runs from the
// screen: it leaves its mark, and the screen is shown again for the
// operator's 274.
TEST(ScreensSession, TheDirectoryProcessRunsFromTheScreen) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt", "screens-dir-run.txt"}), "");
  const std::string script = s.dir.file("screens-replies.txt");
  write_file(script, "option=272\noption=274\n");
  const std::string calls = s.dir.file("screens-calls.log");
  ChildResult r = s.start("inquiry", "screens", {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string mark = s.dir.file("d");
  EXPECT_EQ(fs::exists(mark) ? read_file(mark) : "", "dir\n") << r.out << r.err;
  const std::string log = read_file(calls);
  EXPECT_EQ(lines_of(log, "wm_show_new").size(), 2u) << log;
}

// A reply script that cannot answer a show (it has run out, is missing or
// holds a line that does not read) ends the session with its words, as
// the operator's cancel of the show does: no "Memory corruption" report.
TEST(ScreensSession, AScriptThatCannotAnswerEndsTheSessionWithItsWords) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string script = s.dir.file("screens-replies.txt");
  const struct {
    const char* text;  // nullptr: no script file
    std::string words;
  } cases[] = {
      {"option=278\n", ""},  // the operator cancels: the reference
      {"# nothing more\n", " holds no reply"},
      {nullptr, " cannot be opened: No such file or directory"},
      {"option=274 colour=3\n", " line 1: unknown word colour"},
  };
  int cancelled_status = -1;
  std::string cancelled_log;
  for (const auto& c : cases) {
    fs::remove(script);
    fs::remove(s.dir.file("usage.log"));
    if (c.text != nullptr) write_file(script, c.text);
    ChildResult r = s.start("inquiry", "screens", {{"KIVO_WM_SCRIPT", script}});
    const std::string usage = read_file(s.dir.file("usage.log"));
    EXPECT_EQ((r.out + r.err + usage).find("Memory corruption"), std::string::npos) << r.out << r.err << usage;
    if (c.words.empty()) {
      cancelled_status = r.status;
      cancelled_log = s.log();
      continue;
    }
    EXPECT_NE(r.err.find("kivo: reply script " + script + c.words + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, cancelled_status) << c.words << "\n" << r.err;
    EXPECT_EQ(s.log(), cancelled_log) << c.words;
  }
}

// A link lost at the show whose reconnection fails: the show gives its
// caller 356 with no reply, and the session ends as after the cancel.
TEST(ScreensSession, ALinkThatDoesNotComeBackEndsTheSessionAsACancel) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::string script = s.dir.file("screens-replies.txt");
  const std::string calls = s.dir.file("screens-calls.log");
  write_file(script, "option=278\n");
  fs::remove(s.dir.file("usage.log"));
  ChildResult cancelled = s.start("inquiry", "screens", {{"KIVO_WM_SCRIPT", script}});
  const std::string cancelled_log = s.log();
  write_file(script, "lost=0\n");
  fs::remove(s.dir.file("usage.log"));
  ChildResult r = s.start("inquiry", "screens", {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}});
  EXPECT_EQ(r.status, cancelled.status) << r.out << r.err;
  EXPECT_EQ(s.log(), cancelled_log);
  const std::string log = read_file(calls);
  EXPECT_EQ(lines_of(log, "fe reconnect"), (std::vector<std::string>{"fe reconnect -> 0"})) << log;
  const std::vector<std::string> shown = lines_of(log, "wm_show_new");
  ASSERT_EQ(shown.size(), 1u) << log;
  EXPECT_NE(shown[0].find(" key=356 "), std::string::npos) << log;
  EXPECT_NE(shown[0].find(" -> 0"), std::string::npos) << log;
}

}  // namespace
