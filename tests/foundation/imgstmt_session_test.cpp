// A whole session runs image statements: kivo starts a SUBR whose start
// shows a MESSAGE and a WARNING; each constant text goes to the session's
// activity log under its mask (0x80 a message, 0xC0 a warning with the
// language's WARNING word first), which the test reads. An inquiry screen
// gives its item's field a value and blanks the item before the show: the
// screen the operator is shown holds the label but not the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(ImgStmtSession, MessagesOfAProcessReachTheActivityLog) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "imgstmt-run.txt"}), "");
  ChildResult r = s.start("subr", "say_done", {{"KIVO_USAGE_BITS", "0x89"}, {"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE SAY DONE\n") << r.err;
  const std::string log = read_file(s.dir.file("usage.log"));
  const size_t msg = log.find("Orders checked\n");
  const size_t wrn = log.find(" - Two orders late\n");
  EXPECT_NE(msg, std::string::npos) << log;
  EXPECT_NE(wrn, std::string::npos) << log;
  EXPECT_LT(msg, wrn) << log;
}

// BLANK before the show reaches the window as an item shown empty; the
// session runs the DISPLAY after the option and ends cleanly.
TEST(ImgStmtSession, BlankAndDisplayReachTheScreen) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt", "imgstmt-screen-run.txt"}), "");
  const std::string script = s.dir.file("replies.txt");
  write_file(script, "option=274\n");
  const std::string calls = s.dir.file("calls.log");
  ChildResult r = s.start("inquiry", "screens", s.build_log({{"KIVO_WM_SCRIPT", script},
                         {"KIVO_WM_LOG", calls}}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = read_file(calls);
  EXPECT_EQ(lines_of(log, "wm_show_new").size(), 1u) << log << r.err;
  // The screen rows the front end held at the show: the item's label, and
  // nowhere the value the item was given.
  const std::vector<std::string> rows = lines_of(log, "fe row ");
  ASSERT_FALSE(rows.empty()) << log;
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const std::string& l) { return l.find("NAME") != std::string::npos; }))
      << log;
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(),
                           [](const std::string& l) { return l.find("ACME") != std::string::npos; }))
      << log;
}

}  // namespace
