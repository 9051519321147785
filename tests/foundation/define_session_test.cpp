// A whole session adds items to a screen at run time: kivo runs DEFITEMS
// (tests/data/define-run.txt), an inquiry process whose image, when first
// shown, DEFINEs two work fields as items through the work file "DEFINE"
// of "0LA", UNDEFINEs the first and POSITIONs the cursor on the second.
// The fields hold "AAAA" and "BBBB": the screen the operator is shown
// holds DEFB's value and not DEFA's, whose item went before the show; the
// session ends cleanly (a DEFINE outside the screen would end it with a
// run-time error).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

// The operator ends the process (274): its windows go with its scope, and
// DEFB with them. The operator presses ENTER (304): the frame ends and its
// end takes DEFB off the image's window, which outlives the frame (the
// frame has no code of its own at its end); the inquiry prints the record
// and shows its frame again, which the operator leaves (274).
TEST(DefineSession, TwoItemsComeAndOneGoes) {
  const struct {
    const char* reply;
    size_t shows;
  } cases[] = {{"option=274\n", 1}, {"option=304\noption=274\n", 2}};
  for (const auto& [reply, shows_wanted] : cases) {
    SCOPED_TRACE(reply);
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "define-run.txt"}), "");
    const std::string script = s.dir.file("define-replies.txt");
    write_file(script, reply);
    const std::string calls = s.dir.file("define-calls.log");
    ChildResult r = s.start("inquiry", "defitems", s.build_log({{"KIVO_WM_SCRIPT", script},
                           {"KIVO_WM_LOG", calls}}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(s.log(), "0XY/01/XDB INQUIRY DEFITEMS\n") << r.out << r.err;
    const std::string log = read_file(calls);
    // The screen is shown (once a pass of the frame) with DEFB's value on
    // it and not DEFA's.
    EXPECT_EQ(lines_of(log, "wm_show_new").size(), shows_wanted) << log;
    const std::vector<std::string> rows = lines_of(log, "fe row ");
    const auto shows = [&rows](const char* text) {
      return std::any_of(rows.begin(), rows.end(), [text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(shows("BBBB")) << log << r.err;
    EXPECT_FALSE(shows("AAAA")) << log;
  }
}

}  // namespace
