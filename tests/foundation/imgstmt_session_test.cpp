// A whole session runs image statements: kivo starts a SUBR whose start
// shows a MESSAGE and a WARNING; each constant text goes to the session's
// activity log under its mask (0x80 a message, 0xC0 a warning with the
// language's WARNING word first), which the test reads. An inquiry screen
// blanks its item before the show and shows it again after the operator's
// option; the window manager's call log shows both.
#include <gtest/gtest.h>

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

// BLANK before the show reaches the window as an item shown empty, DISPLAY
// after the option shows it again.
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
  std::vector<std::string> seen;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.rfind("wm_upd_itm", 0) == 0 || line.rfind("wm_show_new", 0) == 0) seen.push_back(line);
    at = end + 1;
  }
  for (std::string& line : seen) line = lines_of_named(line, "wm_")[0].substr(0, 40);
  EXPECT_EQ(seen, (std::vector<std::string>{"wm_upd_itm wnd=W row=2 col=8 hidden bits",
                                            "wm_show_new mode=74 key=274 row=1 col=1 ",
                                            "wm_upd_itm wnd=W row=2 col=8 bits=429496"}))
      << log << r.err;
}

}  // namespace
