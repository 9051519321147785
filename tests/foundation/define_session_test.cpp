// A whole session adds items to a screen at run time: kivo runs DEFITEMS
// (tests/data/define-run.txt), an inquiry process whose image, when first
// shown, DEFINEs two work fields as items through the work file "DEFINE"
// of "0LA", UNDEFINEs the first and POSITIONs the cursor on the second.
// The headless window manager's call log shows the items the window got
// and lost; the session ends cleanly (a DEFINE outside the screen would
// end it with a run-time error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

// The operator ends the process (274): its windows go with its scope, and
// DEFB with them. The operator presses ENTER (304): the frame ends and its
// end takes DEFB off the image's window, which outlives the frame (the
// frame has no code of its own at its end).
struct DefineCase {
  const char* reply;
  std::vector<std::string> removed;
};

TEST(DefineSession, TwoItemsComeAndOneGoes) {
  const std::string defa = "wm_remove_itm wnd=W row=4 col=8 clear=12352 -> 1";
  const std::string defb = "wm_remove_itm wnd=W row=5 col=8 clear=12352 -> 1";
  for (const DefineCase& c : {DefineCase{"option=274\n", {defa}}, DefineCase{"option=304\n", {defa, defb}}}) {
    SCOPED_TRACE(c.reply);
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "define-run.txt"}), "");
    const std::string script = s.dir.file("define-replies.txt");
    write_file(script, c.reply);
    const std::string calls = s.dir.file("define-calls.log");
    ChildResult r = s.start("inquiry", "defitems", s.build_log({{"KIVO_WM_SCRIPT", script},
                           {"KIVO_WM_LOG", calls}}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(s.log(), "0XY/01/XDB INQUIRY DEFITEMS\n") << r.out << r.err;
    const std::string log = read_file(calls);
    // The compiled item, then DEFA on row 4 and DEFB on row 5; DEFA goes
    // again (its item bits and the bits every removed item clears).
    EXPECT_EQ(lines_of_named(log, "wm_insert_itm"),
              (std::vector<std::string>{"wm_insert_itm wnd=W row=2 col=8 bits=0 mask=-1 -> 1",
                                        "wm_insert_itm wnd=W row=4 col=8 bits=0 mask=-1 -> 1",
                                        "wm_insert_itm wnd=W row=5 col=8 bits=0 mask=-1 -> 1"}))
        << log << r.err;
    EXPECT_EQ(lines_of_named(log, "wm_remove_itm"), c.removed) << log;
    // The screen is shown once, with DEFB on it.
    EXPECT_EQ(lines_of(log, "wm_show_new").size(), 1u) << log;
  }
}

}  // namespace
