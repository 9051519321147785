// Whole sessions that scan a second time: the customer's item of SCAN
// ORDER (tests/data/scan-run.txt) scanned twice in one process, and SCAN
// ORDER run after the scan query SQ PICK in one family
// (tests/data/scanqry-run.txt). The second list shows its own lines from
// tag 1, its pick reaches the item, and the session ends without an
// internal error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scan_session.h"

namespace {

class ScanAgainSession : public ::testing::Test {
 protected:
  void SetUp() override {
    scan.prepare({"orders-app.txt", "orders-run.txt", "scan-run.txt", "scanqry-run.txt"}, "scan_setup");
  }
  ScanRun scan;
};

// SCAN ORDER's replies up to its list: add mode, the order's key, SCAN on
// the customer's item, the start value as it stands.
const char kOrderToScan[] =
    "# inquire, key entry: to add mode\noption=265\n"
    "# the order's key, then SCAN on the customer's item\n"
    "value=2,3,A001 row=3 col=3 option=257\n"
    "# the start value as it stands\noption=304\n";

void expect_clean(const ChildResult& r, const std::string& log) {
  EXPECT_EQ(r.err.find("Bad scan dspl write"), std::string::npos) << r.err;
  EXPECT_EQ(log.find("Bad scan dspl write"), std::string::npos) << log;
}

// Tag 7 taken, then SCAN again on the same item: the second list starts
// at tag 1 again and its tag 9 replaces the first pick.
TEST_F(ScanAgainSession, TheSecondScanOfAProcessListsItsOwnLines) {
  ChildResult r = scan.run("scan_order",
                           std::string(kOrderToScan) +
                               "value=15,7,7 option=304\n"
                               "# SCAN again on the customer's item\n"
                               "row=3 col=3 option=257\noption=304\n"
                               "value=15,7,9 option=304\n"
                               "# the order added\noption=304\n",
                           "# the end of SCAN ORDER\noption=274\noption=274\n");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  expect_clean(r, log);
  // Both lists show tags 1 to 10 over customers 1 to 10 (one page, as the
  // log counts a page shown again in a row).
  EXPECT_EQ(scan_customer_pages(log), std::vector<std::vector<int>>{scan_range(1, 10)}) << log;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(9)}) << log;
  EXPECT_EQ(scan_count_of(scan.s.log(), "INPUT SCAN LIST\n"), 2u) << scan.s.log();
}

// SQ THEN's family: SQ PICK's scan query marks customers 3 and 7, then
// SCAN ORDER scans its customer's item; that list shows customers 1 to 10
// under tags 1 to 10, and tag 4 gives the order customer 4.
TEST_F(ScanAgainSession, AScanAfterTheScanQueryOfTheFamilyListsItsOwnLines) {
  ChildResult r = scan.run("sq_then",
                           "# SQ PICK: the start value as it stands, 3 and 7 marked, END\n"
                           "option=304\nvalue=15,7,3 option=304\nvalue=15,7,7 option=304\noption=274\n" +
                               std::string(kOrderToScan) +
                               "value=15,7,4 option=304\n"
                               "# the order added\noption=304\n",
                           "# the end of SCAN ORDER\noption=274\noption=274\n", {}, "output");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  expect_clean(r, log);
  const std::string ran = scan.s.log();
  EXPECT_NE(ran.find("QUERY SQ PICK\n"), std::string::npos) << ran;
  EXPECT_EQ(scan_count_of(ran, "INPUT SCAN LIST\n"), 2u) << ran;
  const auto pages = scan_customer_pages(log);
  ASSERT_FALSE(pages.empty()) << log;
  EXPECT_EQ(pages.back(), scan_range(1, 10)) << log;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(4)}) << log;
}

}  // namespace
