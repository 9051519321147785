// A whole session presses the SCAN key on an item that is a key segment of
// the principal file and looks its value up in a file of two access paths
// (tests/data/scanpath-run.txt): the scan asks which file and which path, the
// list comes in the chosen path's order and the picked customer fills the
// item, which the order then gets. A second SCAN on the same item asks
// neither choice again, and a cancel of its start value leaves the item as
// the first scan left it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

class ScanPathSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "scanpath-run.txt"});
        !err.empty())
      GTEST_FAIL() << err;
    ChildResult r = s.start("subr", "scanpath_setup");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ChildResult run(const std::string& replies) {
    const std::string script = s.dir.file("replies.txt");
    std::ofstream(script) << replies << "# the end of SCAN RANKED\noption=274\noption=274\n";
    return s.start("input", "scan_ranked",
                   {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}, {"KIVO_TRACE_0APPS", "1"}});
  }
  Session s;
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

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string order(int customer) {
  std::string r = "A001";
  for (int i = 0; i < 4; ++i) r.push_back(char((customer >> (8 * i)) & 0xFF));
  return r;
}

// The first SCAN on the customer's item of a new order, to tag 3 of the
// first page.
constexpr const char* kFirstScan =
    "# inquire, key entry: to add mode\noption=265\n"
    "# the order's key, then SCAN on the customer's item\n"
    "value=2,3,A001 row=3 col=3 option=257\n"
    "# SCAN SELECT FILE: the look-up file; SELECT ACCESS PATH: by rank\n"
    "value=21,57,2 option=274\n"
    "value=21,57,2 option=274\n"
    "# the start value as it stands; tag 3 of the first page\n"
    "option=304\n"
    "value=15,7,3 option=304\n";

// The file and the path are asked once; the start value `key_values` times.
void expect_asked(const std::string& ran, size_t key_values) {
  EXPECT_EQ(count_of(ran, "INPUT SCAN SELECT FILE\n"), 1u) << ran;
  EXPECT_EQ(count_of(ran, "INPUT SELECT ACCESS PATH\n"), 1u) << ran;
  EXPECT_EQ(count_of(ran, "INPUT SCAN KEY VALUE\n"), key_values) << ran;
}

TEST_F(ScanPathSession, BothDialogsAnsweredListInTheSecondPathsOrder) {
  ChildResult r = run(std::string(kFirstScan) +
                      "# the order added with the customer the scan gave\n"
                      "option=304\n");
  const std::string log = read_file(s.dir.file("wm.log"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  expect_asked(s.log(), 1);
  EXPECT_EQ(first_page(log), (std::vector<int>{25, 24, 23, 22, 21, 20, 19, 18, 17, 16})) << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "SORD2", 8), std::vector<std::string>{order(23)}) << log;
}

// The second SCAN goes on with the file and path the first one chose: only
// the start value is asked, and its cancel changes nothing.
TEST_F(ScanPathSession, ASecondScanAsksNoChoiceAndItsCancelKeepsTheItem) {
  ChildResult r = run(std::string(kFirstScan) +
                      "# SCAN again on the customer's item; CANCEL in SCAN KEY VALUE\n"
                      "row=3 col=3 option=257\n"
                      "option=278\n"
                      "# the order added with the customer the first scan gave\n"
                      "option=304\n");
  const std::string log = read_file(s.dir.file("wm.log"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::string ran = s.log();
  expect_asked(ran, 2);
  EXPECT_EQ(count_of(ran, "INPUT SCAN LIST\n"), 2u) << ran;
  EXPECT_EQ(xdb_records(s.dir.path(), "SORD2", 8), std::vector<std::string>{order(23)}) << log;
}

}  // namespace
