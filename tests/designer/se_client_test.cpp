// The statement editor on the graphical client: kivo on a client
// connection runs the SUBR that calls ",SE_EDIT" (tests/data/se-edit-run.txt)
// against the fake graphical client, which has feature 1: the context
// line, the statement rows and the menu reach it as the boxes of each
// show; SCROLL LAST puts the cursor on the last statement row; END leaves
// with the result 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "designer/se.h"
#include "screen/fakegui_session.h"

namespace {

// The client's rows after each show: the transcript's "< | R text" lines
// between one "< show" and the next.
std::vector<std::string> shows_of(const std::string& said) {
  std::vector<std::string> out;
  for (size_t at = said.find("< show\n"); at != std::string::npos;) {
    const size_t next = said.find("< show\n", at + 1);
    out.push_back(said.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// Menu `n`'s two rows in the graphical client's wording as the client's
// rows 20 and 21 show them (trailing blanks cut).
std::string menu_rows(int n) {
  std::string l1, l2;
  se_menu_lines(n, true, false, false, false, &l1, &l2);
  l1.erase(l1.find_last_not_of(' ') + 1);
  l2.erase(l2.find_last_not_of(' ') + 1);
  return "< | 20 " + l1 + "\n< | 21 " + l2 + "\n";
}

// Runs the SUBR that calls ",SE_EDIT" against the fake client with the
// second mask `mask2`, the shows answered with the keys given (each show
// answered in order; 13 for RETURN); what the client met into *said. The
// session ends with the result 1 recorded in "run.out".
void run_editor(uint32_t mask2, const std::vector<int32_t>& keys, std::string* said) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt"}), "");
  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  o.mask2 = mask2;
  for (const int32_t key : keys) {
    FakeGuiAnswer a;
    a.key = key;
    o.shows.push_back(a);
  }
  const ChildResult r = run_with_fake_client(s, o, {"-a=0XY", "-t=subr", "-p=se_call", "-d=XDB"}, "KIVO_MENU=2",
                                             s.build_log(), said, s.dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err << *said;
  EXPECT_EQ(read_file(s.dir.file("run.out")), "edit 1 0\n") << r.err << *said;
}

TEST(SeClient, TheEditorsScreenReachesTheGraphicalClient) {
  // "Accessing Statements", the first page, SCROLL LAST, END.
  std::string said;
  run_editor(FakeGuiOptions{}.mask2, {13, 321, 274}, &said);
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

// A client of feature 1 that takes the screen's text in its own code page
// (no UTF-8 in the second mask) receives the text planes: the rows it
// holds after the editor's first waiting show carry the context line and
// menu 0 in the client's wording. The show before it, made without waiting
// while the set loads, brings the editor's three boxes.
TEST(SeClient, TheClientReceivesMenuZeroInItsWording) {
  std::string said;
  run_editor(0x3F, {13, 274}, &said);
  const std::vector<std::string> shows = shows_of(said);
  ASSERT_EQ(shows.size(), 2u) << said;
  EXPECT_NE(shows[0].find("< box 20,1 21,80"), std::string::npos) << shows[0];
  EXPECT_NE(shows[1].find("< text changed="), std::string::npos) << shows[1];
  EXPECT_NE(shows[1].find(menu_rows(0)), std::string::npos) << shows[1];
  EXPECT_NE(shows[1].find("< | 1 SE TARGET"), std::string::npos) << shows[1];
}

// The show made without waiting while the set loads paints the screen: the
// client's rows after it carry the context line and menu 1 ("Accessing
// Statements" / "Please Wait") in the client's wording, as the terminal
// shows them.
TEST(SeClient, TheClientReceivesMenuOneFromTheShowWithoutWaiting) {
  std::string said;
  run_editor(0x3F, {13, 274}, &said);
  const std::vector<std::string> shows = shows_of(said);
  ASSERT_EQ(shows.size(), 2u) << said;
  EXPECT_NE(shows[0].find("< text changed="), std::string::npos) << shows[0];
  EXPECT_NE(shows[0].find(menu_rows(1)), std::string::npos) << shows[0];
  EXPECT_NE(shows[0].find("Accessing Statements"), std::string::npos) << shows[0];
  EXPECT_NE(shows[0].find("< | 1 SE TARGET"), std::string::npos) << shows[0];
  EXPECT_NE(shows[0].find("block mode=2 "), std::string::npos) << shows[0];
}

}  // namespace
