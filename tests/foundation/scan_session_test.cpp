// A whole session presses the SCAN key on an item that looks its value up
// in a native file of 25 records (tests/data/scan-run.txt): the installed
// "SCAN" runs its list dialog "SCAN LIST", which sets the scan up, shows
// ten lines a page, pages on at each accept and takes the line whose tag
// the operator typed; the picked record's key fills the item, and the
// input process adds the order with it. The test reads the order back, the
// pages the dialog showed (the window manager's log) and the processes
// that ran (the activity log, with the system processes' trace).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

// The reply script's end: SCAN ORDER, then the menu after it.
const char kLeave[] = "# the end of SCAN ORDER\noption=274\noption=274\n";

class ScanSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "scan-run.txt"}); !err.empty())
      GTEST_FAIL() << err;
    ChildResult r = s.start("subr", "scan_setup");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Runs SCAN ORDER with the reply script `replies`, its window manager's
  // log in wm.log.
  ChildResult run_order(const std::string& replies) {
    const std::string script = s.dir.file("replies.txt");
    {
      std::ofstream out(script);
      out << replies << kLeave;
    }
    return s.start("input", "scan_order",
                   {{"KIVO_WM_SCRIPT", script},
                    {"KIVO_WM_LOG", s.dir.file("wm.log")},
                    {"KIVO_TRACE_0APPS", "1"},
                    {"KIVO_USAGE_BITS", "0x109"}});
  }
  std::string wm_log() const { return read_file(s.dir.file("wm.log")); }
  Session s;
};

TEST_F(ScanSession, ThePickedLineOfTheThirdPageFillsTheLookUpItem) {
  ChildResult r = run_order(
      "# inquire, key entry: to add mode\noption=265\n"
      "# the order's key, then SCAN on the customer's item\n"
      "value=2,3,A001 row=3 col=3 option=257\n"
      "# SCAN LIST: tags 1-10; accept pages to 11-20, then to 21-25\n"
      "option=304\noption=304\n"
      "# the tag 23 taken\n"
      "value=15,7,23 option=304\n"
      "# the order added with the customer the scan gave\n"
      "option=304\n");
  const std::string log = wm_log();
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> orders = xdb_records(s.dir.path(), "SORD", 8);
  ASSERT_EQ(orders.size(), 1u) << log;
  EXPECT_EQ(orders[0], std::string("A001\x17\0\0\0", 8)) << log;
  const std::string ran = s.log();
  EXPECT_NE(ran.find("0LA/00/XDB SUBR SCAN\n"), std::string::npos) << ran;
  EXPECT_NE(ran.find("0LA/00/XDB INPUT SCAN LIST\n"), std::string::npos) << ran;
  EXPECT_EQ(ran.find("SCAN SELECT FILE"), std::string::npos) << ran;
  EXPECT_EQ(read_file(s.dir.file("usage.log")).find("SCAN SELECT FILE"), std::string::npos);
}

}  // namespace
