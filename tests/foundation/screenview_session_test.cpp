// What a person would see of a session on the window manager: the
// input process IP ORDERS (tests/data/ipexec-run.txt) refuses an order
// whose key is taken, and the window manager's log shows the screen with
// the values typed and the message line with the file manager's text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/session.h"

namespace {

TEST(ScreenViewSession, TheLogShowsTheScreenAndTheMessageLine) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt"}), "");
  ASSERT_EQ(s.start("subr", "ip_setup", {}, "IPX").status, 0);
  const std::string script = s.dir.file("replies.txt");
  std::ofstream(script) << "option=1\n"
                           "option=265\n"
                           "value=2,3,0001 value=3,3,FIRST option=304\n"
                           "# the same key again\n"
                           "value=2,3,0001 value=3,3,AGAIN option=304\n"
                           "option=274\noption=274\noption=274\n";
  ChildResult r = s.start("menu", "ip_menu",
                        {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}}, "IPX");
  const std::string log = read_file(s.dir.file("wm.log"));
  EXPECT_EQ(r.status, 0) << r.err << log;
  // The screen after the refused add: the image's own text, the key and the
  // text where the image has them (rows 2 and 3, column 3 of a window at
  // row 2, column 3), then
  // the message line, once, then the front end's account of the show that
  // waits for the operator. The status area lies below the work area the
  // view shows.
  const std::string refused =
      "):\n| \n|     ORDERS\n|     0001\n|     AGAIN\n"
      "message: ERROR - Duplicate key on write or rewrite\nfe show mode=78";
  EXPECT_NE(log.find(refused), std::string::npos) << log;
  // With a log, nothing of the view goes to the standard error.
  EXPECT_EQ(r.err.find("screen (show of surface"), std::string::npos) << r.err;
}

}  // namespace
