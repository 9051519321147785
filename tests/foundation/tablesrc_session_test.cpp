// A whole session fills a table widget: kivo runs TBLSHOW
// (tests/data/tablesrc-run.txt), an inquiry process whose image has a
// table widget whose source, kept in the application's property file, is
// the table-source process ORDER LIST over the native file TBLORD. The
// process writes TBLORD's four records when it starts; the first display
// of its image runs ORDER LIST, and the table text reaches the window
// manager with the widget, where the call log shows it (control bytes as
// "\xNN"). The session's client offers no UTF-8, so the text is in the
// byte dialect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(TableSourceSession, TheTableTextReachesTheWindowManager) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "widgets-run.txt", "widgets-show.txt", "tablesrc-run.txt"}), "");
  const std::string script = s.dir.file("tablesrc-replies.txt");
  write_file(script, "option=274\n");
  const std::string calls = s.dir.file("tablesrc-calls.log");
  const std::string build = s.dir.file("build.log");
  ChildResult r = s.start("inquiry", "tblshow", {{"KIVO_EM_BLD_LOG", build}, {"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB INQUIRY TBLSHOW\n0XY/01/XDB TBLSRC ORDER LIST\n") << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "TBLORD"),
            (std::vector<std::string>{"A001FIRST       ", "B002TWO WORDS   ", "C003            ",
                                      "D004TWO WORDS   "}));
  const std::string log = read_file(calls);
  // The header (3 rows, 2 columns, no key column); a descriptor per item
  // (columns - 1, the width twice, the heading: the compiled label, which
  // is the field's name when the design gives none; the type, not
  // editable);
  // the rows in key order, each key in hexadecimal, not selected, the
  // values cut of trailing blanks and an empty one as a single blank; the
  // read event point left D004 out.
  const std::string text = std::string("3\\x022\\x020") +
                           "\\x011\\x025\\x025\\x02TO-KEY\\x02java.lang.String\\x02false" +
                           "\\x011\\x0213\\x0213\\x02TO-TEXT\\x02java.lang.String\\x02false" +
                           "\\x0141303031\\x02false\\x02A001\\x02FIRST" +
                           "\\x0142303032\\x02false\\x02B002\\x02TWO WORDS" +
                           "\\x0143303033\\x02false\\x02C003\\x02 ";
  EXPECT_EQ(lines_of_named(log, "wm_table"), (std::vector<std::string>{"wm_table wnd=W row=2 col=3 text=" + text}))
      << log << r.out << r.err << read_file(build);
  // The table came with the widgets of the image's first display, before
  // the screen was shown.
  const std::vector<std::string> order = lines_of_named(log, "wm_");
  size_t upd = 0;
  while (upd < order.size() && order[upd].rfind("wm_upd_reg_ex", 0) != 0) ++upd;
  ASSERT_LT(upd + 1, order.size()) << log;
  EXPECT_EQ(order[upd], "wm_upd_reg_ex wnd=W items=0 chrs=0 widgets=1 -> 1");
  EXPECT_EQ(order[upd + 1].rfind("wm_table ", 0), 0u);
  EXPECT_EQ(lines_of(log, "wm_show_new").size(), 1u) << log;
}

}  // namespace
