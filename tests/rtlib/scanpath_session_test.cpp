// A whole session presses the SCAN key on an item that is a key segment of
// the principal file, looks its value up in a file of two access paths and
// is coded by a token group (tests/data/scanpath-run.txt): the scan asks
// which of the three (the principal file, the look-up file, the token
// values) and which path, the list comes in the chosen path's order and the
// picked customer fills the item, which the order then gets. A second SCAN
// on the same item asks neither choice again, and a cancel of its start
// value leaves the item as the first scan left it. The token values list
// the group's names, ten a page, and hand the picked one's number back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scan_session.h"

namespace {

class ScanPathSession : public ::testing::Test {
 protected:
  void SetUp() override { scan.prepare({"orders-app.txt", "orders-run.txt", "scanpath-run.txt"}, "scanpath_setup"); }
  ChildResult run(const std::string& replies) {
    return scan.run("scan_ranked", replies, "# the end of SCAN RANKED\noption=274\noption=274\n");
  }
  ScanRun scan;
};

// The customer numbers of the first list page the log shows.
std::vector<int> first_page(const std::string& log) {
  std::vector<int> nos;
  for (const std::string& l : lines_of(log, "")) {
    if (l.rfind("screen (show", 0) == 0 && !nos.empty()) break;
    int tag = 0, rank = 0, no = 0;
    char name[16] = {};
    if (std::sscanf(l.c_str(), "| %d %d %d %15s", &tag, &rank, &no, name) == 4 && std::string(name) == "RANKED")
      nos.push_back(no);
  }
  return nos;
}

// The pages of token lines ("| TAG  Customer N") the log shows, as the
// customers' numbers.
std::vector<std::vector<int>> token_pages(const std::string& log) {
  return scan_pages(log, [](const std::string& l, int* no) {
    int tag = 0;
    return std::sscanf(l.c_str(), "| %d Customer %d", &tag, no) == 2;
  });
}

constexpr const char* kPathToScan =
    "# inquire, key entry: to add mode\noption=265\n"
    "# the order's key, then SCAN on the customer's item\n"
    "value=2,3,A001 row=3 col=3 option=257\n";

// The first SCAN on the customer's item of a new order, to tag 3 of the
// first page.
const std::string kFirstScan = std::string(kPathToScan) +
                               "# SCAN SELECT FILE: the look-up file; SELECT ACCESS PATH: by rank\n"
                               "value=21,57,2 option=274\n"
                               "value=21,57,2 option=274\n"
                               "# the start value as it stands; tag 3 of the first page\n"
                               "option=304\n"
                               "value=15,7,3 option=304\n";

// The file and the path are asked once; the start value `key_values` times.
void expect_asked(const std::string& ran, size_t key_values) {
  EXPECT_EQ(scan_count_of(ran, "INPUT SCAN SELECT FILE\n"), 1u) << ran;
  EXPECT_EQ(scan_count_of(ran, "INPUT SELECT ACCESS PATH\n"), 1u) << ran;
  EXPECT_EQ(scan_count_of(ran, "INPUT SCAN KEY VALUE\n"), key_values) << ran;
}

// The file choice lists the principal file, the look-up file and the token
// values (a file without a title: its line stays blank), nothing after them.
void expect_three_files(const std::string& log) {
  const std::vector<std::string> rows = screen_rows(log);
  EXPECT_TRUE(shows(rows, "1) Orders by customer")) << log;
  EXPECT_TRUE(shows(rows, "2) Ranked customers")) << log;
  for (const std::string& r : rows) EXPECT_EQ(r.find("4) "), std::string::npos) << r;
}

TEST_F(ScanPathSession, BothDialogsAnsweredListInTheSecondPathsOrder) {
  ChildResult r = run(kFirstScan +
                      "# the order added with the customer the scan gave\n"
                      "option=304\n");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  expect_asked(scan.s.log(), 1);
  expect_three_files(log);
  EXPECT_EQ(first_page(log), (std::vector<int>{25, 24, 23, 22, 21, 20, 19, 18, 17, 16})) << log;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD2", 8), std::vector<std::string>{scan_order(23)}) << log;
}

// The second SCAN goes on with the file and path the first one chose: only
// the start value is asked, and its cancel changes nothing.
TEST_F(ScanPathSession, ASecondScanAsksNoChoiceAndItsCancelKeepsTheItem) {
  ChildResult r = run(kFirstScan +
                      "# SCAN again on the customer's item; CANCEL in SCAN KEY VALUE\n"
                      "row=3 col=3 option=257\n"
                      "option=278\n"
                      "# the order added with the customer the first scan gave\n"
                      "option=304\n");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::string ran = scan.s.log();
  expect_asked(ran, 2);
  EXPECT_EQ(scan_count_of(ran, "INPUT SCAN LIST\n"), 2u) << ran;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD2", 8), std::vector<std::string>{scan_order(23)}) << log;
}

// The third choice, the token values: no path and no start value asked;
// the group's 25 names come ten a page (the population writes twenty a
// call, the second page shows the second ten of them) and stop before the
// next group; tag 22 of the third page hands its number back.
TEST_F(ScanPathSession, TheTokenValuesListTheGroupAndHandTheNumberBack) {
  ChildResult r = run(std::string(kPathToScan) +
                      "# SCAN SELECT FILE: the token values\n"
                      "value=21,57,3 option=274\n"
                      "# SCAN LIST: names 1-10; accept pages to 11-20, then to 21-25\n"
                      "option=304\noption=304\n"
                      "# the tag 22 taken\n"
                      "value=15,7,22 option=304\n"
                      "# the order added with the customer the scan gave\n"
                      "option=304\n");
  const std::string log = scan.wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::string ran = scan.s.log();
  EXPECT_EQ(scan_count_of(ran, "INPUT SCAN SELECT FILE\n"), 1u) << ran;
  EXPECT_EQ(scan_count_of(ran, "INPUT SELECT ACCESS PATH\n"), 0u) << ran;
  EXPECT_EQ(scan_count_of(ran, "INPUT SCAN KEY VALUE\n"), 0u) << ran;
  EXPECT_EQ(token_pages(log),
            (std::vector<std::vector<int>>{scan_range(1, 10), scan_range(11, 20), scan_range(21, 25)}))
      << log;
  EXPECT_EQ(log.find("Not a customer"), std::string::npos) << log;
  EXPECT_EQ(xdb_records(scan.s.dir.path(), "SORD2", 8), std::vector<std::string>{scan_order(22)}) << log;
}

}  // namespace
