// A whole session states a query by marking records in a scan
// (tests/data/scanqry-run.txt): the scan query SQ PICK runs SCAN over its
// principal file, the operator marks customers on three pages and ends the
// list, and SQ RUN, the next child of the family, reads exactly the marked
// customers through the query's tags, in the list's order (the order they
// were marked in here); a tag of an earlier page is refused. A selection
// query that the same family runs after it reads its selection.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

class ScanQrySession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "scan-run.txt", "scanqry-run.txt"});
        !err.empty())
      GTEST_FAIL() << err;
    ChildResult r = s.start("subr", "scan_setup");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ChildResult run(const std::string& replies, const char* top = "sq_top") {
    const std::string script = s.dir.file("replies.txt");
    std::ofstream(script) << replies;
    return s.start("output", top,
                   {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}, {"KIVO_TRACE_0APPS", "1"}});
  }
  Session s;
};

// The operator's replies: customers 3, 7, 12, 18 and 25 marked over
// three pages, with a tag of the first page typed on the second.
const char kMarks[] =
    "# the start value as it stands\noption=304\n"
    "# page 1: mark 3 and 7, then the next page\n"
    "value=15,7,3 option=304\nvalue=15,7,7 option=304\nvalue=15,7,0 option=304\n"
    "# page 2: mark 12 and 18; the tag 5 of page 1 is refused; then the next page\n"
    "value=15,7,12 option=304\nvalue=15,7,5 option=304\nvalue=15,7,18 option=304\nvalue=15,7,0 option=304\n"
    "# page 3: mark 25, END hands the marked lines over\n"
    "value=15,7,25 option=304\noption=274\n";

TEST_F(ScanQrySession, TheMarkedCustomersReachTheNextProcess) {
  ChildResult r = run(kMarks);
  const std::string log = read_file(s.dir.file("wm.log"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::string ran = s.log();
  // The query ran SCAN and its list; a query scans its own file: no file
  // was asked for.
  EXPECT_NE(ran.find("QUERY SQ PICK\n0LA/00/XDB SUBROUTINE SCAN\n"), std::string::npos) << ran;
  EXPECT_NE(ran.find("INPUT SCAN LIST\n"), std::string::npos) << ran;
  EXPECT_EQ(ran.find("SCAN SELECT FILE"), std::string::npos) << ran;
  EXPECT_EQ(lines_of(read_file(s.dir.file("picked")), ""),
            (std::vector<std::string>{"3", "7", "12", "18", "25"}))
      << r.out << r.err << log << ran;
}

// SQ BOTH's family runs the scan query, then a selection query at the
// same level: the scan query's tags leave the level's QTAG file behind,
// and SQ LOW still reads its own selection (customers 1 to 3).
TEST_F(ScanQrySession, ASelectionQueryBesideTheScanQueryReadsItsSelection) {
  ChildResult r = run(kMarks, "sq_both");
  const std::string log = read_file(s.dir.file("wm.log"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::string ran = s.log();
  EXPECT_EQ(lines_of(read_file(s.dir.file("picked")), ""),
            (std::vector<std::string>{"3", "7", "12", "18", "25"}))
      << r.out << r.err << log << ran;
  EXPECT_EQ(lines_of(read_file(s.dir.file("low")), ""), (std::vector<std::string>{"1", "2", "3"}))
      << r.out << r.err << ran;
}

}  // namespace
