// A whole session runs the debugger's tools: kivo stops a SUBR of the
// sample application at its TRAP; the dialogue (scripted on the headless
// window manager) steps onto a SET, runs "WATCH FIELD" on the field the
// statement names and "STACK (EDIT)", and continues; the SET changes the
// watched field, "WATCH TRIGGER" runs and the process stops once more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

class DbgToolSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "dbgtool-run.txt"}), "");
  }
  Session s;
};

TEST_F(DbgToolSession, WatchFieldAndStackRunFromTheDialogue) {
  const std::string script = s.dir.file("replies.txt");
  // At the TRAP: step. At the SET: the two tools, then continue. After
  // the watch fired: continue.
  write_file(script, "key=1\nkey=266\nkey=272\nkey=0\nkey=0\n");
  const std::string calls = s.dir.file("calls.log");
  ChildResult r = s.start("subr", "watch_tools", {{"KIVO_DB_TRAPS", "1"}, {"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> said;
  for (const char* prefix : {"WATCH FIELD", "STACK (EDIT)", "WATCH TRIGGER"})
    for (const std::string& l : lines_of(r.err, prefix)) said.push_back(l);
  EXPECT_EQ(said, (std::vector<std::string>{"WATCH FIELD 0XY QTY  set", "STACK (EDIT) 0 0XY 01 6 WATCH TOOLS",
                                            "WATCH TRIGGER 0XY QTY 1"}))
      << r.err;
  // Every reply was taken: four shows of the dialogue, each answered.
  const std::string log = read_file(calls);
  EXPECT_EQ(lines_of(log, "wm_show_new mode=7 key=").size(), 5u) << log;
}

}  // namespace
