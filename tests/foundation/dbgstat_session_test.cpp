// A whole session stops in the debugger: kivo runs DBG STAT
// (tests/data/dbgstat-run.txt) with database traps on; at its TRAP the
// debugger's surface is shown with its status line holding the T/F mask the
// IF before it left, the process's name and its type, and the operator's
// continue ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(DbgStatSession, TheStatusLineShowsTheStop) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "dbgstat-run.txt"}), "");
  const std::string script = s.dir.file("dbgstat-replies.txt");
  write_file(script, "key=0\n");
  const std::string calls = s.dir.file("dbgstat-calls.log");
  ChildResult r = s.start("subr", "dbg_stat", {{"KIVO_DB_TRAPS", "1"}, {"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = read_file(calls);
  // The one show paints the debugger's surface: the status window on row 1
  // with the IF's "T", the process, a SUBR's frame, image and item numbers
  // (none), its type and the event point's name; under it the statement
  // window and the field area with its heading.
  std::string status(80, ' ');
  for (const auto& [col, text] : std::vector<std::pair<size_t, std::string>>{
           {1, "T"}, {7, "DBG STAT"}, {38, "0000000"}, {46, "000"}, {50, "      0"}, {80 - 22, "SUB"},
           {80 - 18, "Subroutine"}})
    status.replace(col - 1, text.size(), text);
  status.erase(status.find_last_not_of(' ') + 1);
  ASSERT_EQ(lines_of(log, "wm_show_new").size(), 1u) << log;
  const std::vector<std::string> rows = lines_of(log, "| ");
  ASSERT_FALSE(rows.empty()) << log;
  EXPECT_EQ(rows[0], "| " + status) << log;
  // 24 rows: the statement window takes 15 rows under the status line.
  ASSERT_GT(rows.size(), 16u) << log;
  EXPECT_EQ(rows[16], "| Appl Field Name             Occ Field Value") << log;
}

}  // namespace
