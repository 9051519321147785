// A coded item compiled into an image, shown on the terminal: kivo runs
// CODED (tests/data/coded-screen-run.txt) through the scripted front end.
// The process sets COLOUR to 2 before its frame; the item's list is loaded
// when the process's data are placed, so the screen shows the token's text
// and the option event point writes it into CODEOUT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(CodedItemSession, TheTerminalShowsTheTokensText) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "coded-screen-run.txt"}), "");
  const std::string script = s.dir.file("replies.txt");
  const std::string calls = s.dir.file("wm.log");
  write_file(script, "option=274\n");
  ChildResult r = s.start("inquiry", "coded", s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}}));
  const std::string log = read_file(calls);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  std::vector<std::string> shown;
  for (const std::string& row : lines_of(log, "fe row "))
    if (row.find("COLOUR") != std::string::npos) shown.push_back(row.substr(0, row.rfind('|') + 1));
  ASSERT_EQ(shown.size(), 1u) << log;
  EXPECT_NE(shown[0].find("COLOUR Green "), std::string::npos) << shown[0];
  EXPECT_EQ(xdb_records(s.dir.path(), "CODEOUT", 14), (std::vector<std::string>{"0001Green     "})) << log;
}

}  // namespace
