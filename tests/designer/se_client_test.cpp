// The statement editor on the graphical client: kivo on a client
// connection runs the SUBR that calls ",SE_EDIT" (tests/data/se-edit-run.txt)
// against the fake graphical client, which has feature 1: the context
// line, the statement rows and the menu reach it as the boxes of each
// show; SCROLL LAST puts the cursor on the last statement row; END leaves
// with the result 1.
#include <gtest/gtest.h>

#include <string>

#include "screen/fakegui_session.h"

namespace {

TEST(SeClient, TheEditorsScreenReachesTheGraphicalClient) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt"}), "");
  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  FakeGuiAnswer scroll_last;
  scroll_last.key = 321;
  FakeGuiAnswer end;
  end.key = 274;
  // "Accessing Statements", the first page, the last page.
  o.shows = {FakeGuiAnswer{}, scroll_last, end};
  std::string said;
  const ChildResult r = run_with_fake_client(s, o, {"-a=0XY", "-t=subr", "-p=se_call", "-d=XDB"}, "KIVO_MENU=2",
                                             s.build_log(), &said, s.dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err << said;
  EXPECT_EQ(read_file(s.dir.file("run.out")), "edit 1 0\n") << r.err << said;
  // The context line, the statement area's window with one region a row
  // (a box each, 18 rows), and the menu's two rows; the cursor on row
  // `rows` after SCROLL LAST.
  EXPECT_NE(said.find("< box 1,1 1,80 @ST=SE TARGET                                                SUBROUTINE "
                      "(Subroutine)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("< box 19,1 19,80 @SBN=19"), std::string::npos) << said;
  EXPECT_NE(said.find("< box 20,1 21,80"), std::string::npos) << said;
  EXPECT_NE(said.find("block mode=10 cursor=18,1"), std::string::npos) << said;
}

}  // namespace
