// A whole session presses the SCAN key on an item that only a SCAN
// statement offers a file for (tests/data/scanstmt-run.txt): the list
// shows the statement's file, and the statement's clean-up code puts the
// picked customer's number into the item, which the order then gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scan_session.h"

namespace {

class ScanStmtSession : public ::testing::Test {
 protected:
  void SetUp() override {
    scan.prepare({"orders-app.txt", "orders-run.txt", "scan-run.txt", "scanstmt-run.txt"}, "scan_setup");
  }
  ChildResult run_pick(const std::string& replies) {
    return scan.run("scan_pick", replies, "# the end of SCAN PICK\noption=274\noption=274\n");
  }
  ScanRun scan;
};

const char kStmtToScan[] =
    "# inquire, key entry: to add mode\noption=265\n"
    "# the order's key, then SCAN on the customer's item\n"
    "value=2,3,A001 row=3 col=3 option=257\n"
    "# the start value as it stands\noption=304\n";

// Tag 7 of the first page: the statement's clean-up code gives the item
// customer 7, and the order is added with it.
TEST_F(ScanStmtSession, ThePickedRowReachesTheStatementsField) {
  ChildResult r = run_pick(std::string(kStmtToScan) + "value=15,7,7 option=304\n# the order added\noption=304\n");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(7)}) << r.err << log;
}

// END in the list runs the statement's cancel code: the item keeps its value.
TEST_F(ScanStmtSession, EndInTheListLeavesTheField) {
  ChildResult r = run_pick(std::string(kStmtToScan) + "option=274\noption=304\n");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(0)}) << log;
}

}  // namespace
