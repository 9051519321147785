// A whole session presses the SCAN key on an item that looks its value up
// in a native file of 25 records (tests/data/scan-run.txt): the installed
// "SCAN" runs its list dialog "SCAN LIST", which sets the scan up, shows
// ten lines a page, pages on at each accept and takes the line whose tag
// the operator typed; the picked record's key fills the item, and the
// input process adds the order with it. The test reads the order back, the
// pages the dialog showed (the window manager's log) and the processes
// that ran (the activity log, with the system processes' trace).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scan_session.h"

namespace {

// The reply script's end: SCAN ORDER, then the menu after it.
const char kLeave[] = "# the end of SCAN ORDER\noption=274\noption=274\n";

class ScanSession : public ::testing::Test {
 protected:
  void SetUp() override { scan.prepare({"orders-app.txt", "orders-run.txt", "scan-run.txt"}, "scan_setup"); }
  // Runs SCAN ORDER with the reply script `replies`, its window manager's
  // log in wm.log.
  ChildResult run_order(const std::string& replies) {
    return scan.run("scan_order", replies, kLeave, {{"KIVO_USAGE_BITS", "0x109"}});
  }
  std::string wm_log() const { return scan.wm_log(); }
  ScanRun scan;
  Session& s = scan.s;
};

std::vector<std::vector<int>> pages_shown(const std::string& log) { return scan_customer_pages(log); }

std::vector<int> tags(int first, int last) { return scan_range(first, last); }

// The start of every run: add mode, the order's key, SCAN on the
// customer's item; the start value ("SCAN KEY VALUE", when the
// installation's description holds that dialog) accepted as it stands, so
// the list starts at the first customer.
std::string to_scan() {
  std::string replies =
      "# inquire, key entry: to add mode\noption=265\n"
      "# the order's key, then SCAN on the customer's item\n"
      "value=2,3,A001 row=3 col=3 option=257\n";
  if (read_file(KIVO_SOURCE_DIR "/tools/mkdata/install.txt").find("process 0LA 00 INPUT \"SCAN KEY VALUE\"") !=
      std::string::npos)
    replies += "# the start value as it stands\noption=304\n";
  return replies;
}

// Three pages of ten lines at most over the 25 customers; the tag 23 typed
// on the third takes customer 23, whose number the order gets. No file
// choice was asked (the item offers one file), as the trace of the system
// processes shows.
TEST_F(ScanSession, ThePickedLineOfTheThirdPageFillsTheLookUpItem) {
  ChildResult r = run_order(to_scan() +
                            "# SCAN LIST: tags 1-10; accept pages to 11-20, then to 21-25\n"
                            "option=304\noption=304\n"
                            "# the tag 23 taken\n"
                            "value=15,7,23 option=304\n"
                            "# the order added with the customer the scan gave\n"
                            "option=304\n");
  const std::string log = wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(pages_shown(log), (std::vector<std::vector<int>>{tags(1, 10), tags(11, 20), tags(21, 25)})) << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(23)}) << log;
  const std::string ran = s.log();
  EXPECT_NE(ran.find("0LA/00/XDB SUBROUTINE SCAN\n"), std::string::npos) << ran;
  EXPECT_NE(ran.find("0LA/00/XDB INPUT SCAN LIST\n"), std::string::npos) << ran;
  const std::string usage = read_file(s.dir.file("usage.log"));
  EXPECT_NE(usage.find("Process start - 0LA:INPUT:SCAN LIST"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("SCAN SELECT FILE"), std::string::npos) << usage;
}

// Past the last page the list stays as it is; a tag of an earlier page is
// refused (a message, the page stays); tag 24 is then taken.
TEST_F(ScanSession, PastTheEndTheLastPageStaysAndOnlyItsTagsAreTaken) {
  ChildResult r = run_order(to_scan() +
                            "option=304\noption=304\n"
                            "# past the end\n"
                            "option=304\n"
                            "# a tag of the first page refused\n"
                            "value=15,7,3 option=304\n"
                            "value=15,7,24 option=304\n"
                            "option=304\n");
  const std::string log = wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(pages_shown(log), (std::vector<std::vector<int>>{tags(1, 10), tags(11, 20), tags(21, 25)})) << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(24)}) << log;
}

// END in the list leaves the item as it was: the order is added with no
// customer.
TEST_F(ScanSession, EndInTheListLeavesTheItemAsItWas) {
  ChildResult r = run_order(to_scan() + "option=274\noption=304\n");
  const std::string log = wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(pages_shown(log), std::vector<std::vector<int>>{tags(1, 10)}) << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(0)}) << log;
}

// The first-line key restarts the list: its first ten lines again, tagged
// on from 26; tag 28 (the third customer) is then taken.
TEST_F(ScanSession, TheFirstLineKeyStartsTheListAgain) {
  ChildResult r = run_order(to_scan() +
                            "option=304\noption=304\n"
                            "# from the first line again\n"
                            "option=320\n"
                            "value=15,7,28 option=304\n"
                            "option=304\n");
  const std::string log = wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(pages_shown(log),
            (std::vector<std::vector<int>>{tags(1, 10), tags(11, 20), tags(21, 25), tags(26, 35)}))
      << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "SORD", 8), std::vector<std::string>{scan_order(3)}) << log;
}

}  // namespace
