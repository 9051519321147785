// A whole session stops in the debugger: kivo runs DBG STAT
// (tests/data/dbgstat-run.txt) with database traps on; at its TRAP the
// debugger's status line shows the T/F mask the IF before it left, the
// process's name and its type, and the operator's continue ends the run.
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
  // The status window is the first one attached. Its line at the start of
  // the debugger has no mask yet; at the TRAP it has the IF's "T", the
  // process, a SUBR's frame, image and item numbers (none) and its type.
  auto line = [](const char* tf) {
    std::string l(80, ' ');
    for (const auto& [col, text] : std::vector<std::pair<size_t, std::string>>{
             {1, tf}, {7, "DBG STAT"}, {38, "0000000"}, {46, "000"}, {50, "      0"}, {80 - 22, "SUB"}})
      l.replace(col - 1, text.size(), text);
    return "wm_write_reg 1 " + l;
  };
  EXPECT_EQ(lines_of(log, "wm_write_reg 1 "), (std::vector<std::string>{line("     "), line("T    ")})) << log;
  EXPECT_EQ(lines_of(log, "wm_show_new").size(), 1u) << log;
}

}  // namespace
