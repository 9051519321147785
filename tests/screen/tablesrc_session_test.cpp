// A whole session fills a table widget: kivo runs TBLSHOW
// (tests/data/tablesrc-run.txt), an inquiry process whose image has a
// table widget whose source, kept in the application's property file, is
// the table-source process ORDER LIST over the native file TBLORD. The
// process writes TBLORD's four records when it starts; the first display
// of its image runs ORDER LIST, and the table text reaches the graphical
// client as the long text of the widget, which the fake client writes into
// its transcript as it came. The client offers no UTF-8, so the text is
// in the byte dialect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakegui_session.h"

namespace {

// A table text written with "|" for the field mark 0x02 and "~" for the
// row mark 0x01.
std::string marks(std::string s) {
  for (char& c : s) c = c == '|' ? '\x02' : c == '~' ? '\x01' : c;
  return s;
}

TEST(TableSourceSession, TheTableTextReachesTheClientAsTheWidgetsLongText) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "widgets-run.txt", "widgets-show.txt", "tablesrc-run.txt"}),
            "");
  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  o.mask2 = 0x2F;  // no UTF-8
  FakeGuiAnswer leave;
  leave.key = 274;
  o.shows = {leave};
  std::string said;
  const ChildResult r = run_with_fake_client(s, o, {"-a=0XY", "-t=inquiry", "-p=tblshow", "-d=XDB"}, "KIVO_MENU=2",
                                             s.build_log(), &said, s.dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err << said;
  EXPECT_EQ(s.log(), "0XY/01/XDB INQUIRY TBLSHOW\n0XY/01/XDB TBLSRC ORDER LIST\n") << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "TBLORD"),
            (std::vector<std::string>{"A001FIRST       ", "B002TWO WORDS   ", "C003            ",
                                      "D004TWO WORDS   "}));
  // The header (3 rows, 2 columns, no key column); a descriptor per item
  // (columns - 1, the width twice, the heading: the compiled label, which
  // is the field's name when the design gives none; the type, not
  // editable); the rows in key order, each key in hexadecimal, not
  // selected, the values cut of trailing blanks and an empty one as a
  // single blank; the read event point left D004 out.
  const std::string text = marks("3|2|0~1|5|5|TO-KEY|java.lang.String|false~1|13|13|TO-TEXT|java.lang.String|false"
                                 "~41303031|false|A001|FIRST~42303032|false|B002|TWO WORDS~43303033|false|C003| ");
  // One show, with the table among its widgets, at row 2, column 3.
  std::vector<std::string> tables;
  for (const std::string& l : lines_of(said, "< widget "))
    if (l.find(" long=") != std::string::npos) tables.push_back(l);
  ASSERT_EQ(tables.size(), 1u) << said;
  EXPECT_NE(tables[0].find(" 2,3 "), std::string::npos) << tables[0];
  EXPECT_EQ(tables[0].substr(tables[0].find(" long=") + 6), text) << said;
}

}  // namespace
