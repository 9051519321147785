// The scan's entry dialogs of the installation in whole sessions: the
// operator answers them through the reply script, and what the runtime read
// back from ENTRY is what the test checks (tests/data/scandlg-run.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

// The rows of the screens a window-manager log shows ("| " lines),
// trailing blanks cut.
std::vector<std::string> screen_rows(const std::string& log) {
  std::vector<std::string> rows;
  for (std::string l : lines_of(log, "| ")) {
    l.erase(l.find_last_not_of(' ') + 1);
    if (l.size() > 2) rows.push_back(l.substr(2));
  }
  return rows;
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

struct Run {
  ChildResult r;
  std::string out;   // run.out: what SD ORDERS wrote when it ended
  std::string wm;    // the window manager's call log
};

// A new session directory with the fixture and SDORD created; then SD
// ORDERS runs with the replies given (which end it).
Run run_orders(Session& s, const std::string& replies) {
  Run run;
  if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt", "scandlg-run.txt"});
      !err.empty()) {
    run.r = ChildResult{-1, "", err};
    return run;
  }
  run.r = s.start("subr", "sd_setup", {}, "IPX");
  if (run.r.status != 0) return run;
  const std::string script = s.dir.file("replies.txt");
  std::ofstream(script) << replies;
  run.r = s.start("input", "sd_orders", {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}}, "IPX");
  run.out = read_file(s.dir.file("run.out"));
  run.wm = read_file(s.dir.file("wm.log"));
  return run;
}

// In key entry the operator asks for another access path (259): SELECT
// ACCESS PATH lists the three labels, the operator types 2 and takes it
// with END, and the image loop makes the second path (the name) current.
TEST(ScanDialogSession, SelectAccessPathAnswersTheSecondPath) {
  Session s;
  Run run = run_orders(s,
                       "option=259\n"
                       "value=21,57,2 option=274\n"
                       "option=274\n");
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(), "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB INPUT SELECT ACCESS PATH\n");
  const std::vector<std::string> rows = screen_rows(run.wm);
  EXPECT_TRUE(shows(rows, "IN THE ORDER OF WHICH PATH?")) << run.wm;
  EXPECT_TRUE(shows(rows, "By name")) << run.wm;
  EXPECT_TRUE(shows(rows, "By town")) << run.wm;
  EXPECT_EQ(run.out, "SD-NAME\n") << run.r.err << run.wm;
}

// CANCEL in the dialog ends it with 4: what was typed is not read, and the
// path stays the first one.
TEST(ScanDialogSession, SelectAccessPathCancelledKeepsThePath) {
  Session s;
  Run run = run_orders(s,
                       "option=259\n"
                       "value=21,57,3 option=278\n"
                       "option=274\n");
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(), "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB INPUT SELECT ACCESS PATH\n");
  EXPECT_EQ(run.out, "SD-NO\n") << run.r.err << run.wm;
}

}  // namespace
