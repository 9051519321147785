// A whole session runs an INPUT process whose frame scrolls (sizing code
// 1: tests/data/ipscroll-run.txt) over a native file holding more records
// than its window holds. The operator, through the reply script, adds six
// records; later runs show the file and leave, one of them going back a
// line to change it. The test reads the records back and the window
// manager's log: the regions written and deleted as the input processor
// asks, the window of the frame's four rows filled and then dropping its
// first region ("deleting (2) region"), the whole window emptied at once
// ("deleting (4) region"), a part of it from a line on ("deleting (5)
// region").
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

const std::vector<std::string> kRecords = {"0001FIRST       ", "0002SECOND      ", "0003THIRD       ",
                                           "0004FOURTH      ", "0005FIFTH       ", "0006SIXTH       "};

// Runs IP ORDERS with the reply script `replies` (ended by leaving the
// process), its window manager's log in `log`.
ChildResult run_orders(Session& s, const std::string& replies, const std::string& log) {
  const std::string script = s.dir.file("replies.txt");
  {
    std::ofstream out(script);
    out << replies << "# the end of IP ORDERS\noption=274\noption=274\n";
  }
  return s.start("input", "ip_orders", {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file(log)}}, "IPX");
}

// The steps of a log that write and delete the regions of the frame's
// window (the window whose regions the input processor deletes), from the
// window manager's own lines: each region write by the number of the
// region it wrote ("reg=N", from "region R of window W written as N"),
// each region deleted by its line head ("deleting (4) region" for the
// whole window, "deleting (5) region" for a part).
std::vector<std::string> region_steps(const std::string& log) {
  const std::vector<std::string> lines = lines_of(log, "");
  std::map<std::string, std::string> window_of;  // region handle -> window handle
  std::string frame;
  for (const std::string& l : lines) {
    if (l.rfind("region 0x", 0) == 0 && l.find(" of window ") != std::string::npos)
      window_of[l.substr(7, 10)] = l.substr(l.find(" of window ") + 11, 10);
    if (frame.empty() && l.rfind("deleting (", 0) == 0) frame = window_of[l.substr(20, 10)];
  }
  std::vector<std::string> steps;
  for (const std::string& l : lines) {
    if (l.rfind("deleting (", 0) == 0 && window_of[l.substr(20, 10)] == frame) steps.push_back(l.substr(0, 19));
    const size_t as = l.find(" written as ");
    if (l.rfind("region 0x", 0) == 0 && as != std::string::npos && window_of[l.substr(7, 10)] == frame)
      steps.push_back("reg=" + l.substr(as + 12));
  }
  return steps;
}

class IpScrollSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "ipscroll-run.txt"}); !err.empty())
      GTEST_FAIL() << err;
    ChildResult r = s.start("subr", "ip_setup", {}, "IPX");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Add mode: six records, one a region; the window holds one.
    std::string add = "# inquire, key entry: to add mode\noption=265\n";
    for (const std::string& rec : kRecords)
      add += "value=1,3," + rec.substr(0, 4) + " value=1,8," + rec.substr(4, rec.find(' ') - 4) + " option=304\n";
    r = run_orders(s, add, "add.log");
    const std::string log = read_file(s.dir.file("add.log"));
    ASSERT_EQ(r.status, 0) << r.out << r.err << log;
    ASSERT_EQ(xdb_records(s.dir.path(), "IPORD", 16, "IPX"), kRecords) << log;
    // Add mode empties the window in one step; each record added, and the
    // blank entry after the last, writes a region after the current one.
    // The window spans the frame's four rows, one record a region: the
    // first four regions fill it, and from the fifth on the full window
    // drops its first region as the next one takes its cell.
    EXPECT_EQ(lines_of(log, "deleting (4) region").size(), 1u) << log;
    const std::vector<std::string> steps = region_steps(log);
    const std::vector<std::string> from_empty(std::find(steps.begin(), steps.end(), "deleting (4) region") + 1, steps.end());
    EXPECT_EQ(from_empty, (std::vector<std::string>{"reg=1", "reg=2", "reg=3", "reg=4", "reg=5", "deleting (2) region",
                                                    "deleting (2) region", "reg=4", "deleting (2) region", "reg=4"}))
        << log;
  }
  Session s;
};

// The second run shows the file in the scrolling window and leaves: the
// records stay as they were; the window is emptied in one step (the region
// count passed as the last region), and the record shown gets its region.
TEST_F(IpScrollSession, ShowingTheFileEmptiesTheWindowAndWritesTheRecordsRegion) {
  ChildResult r = run_orders(s, "# inquire, key entry: the first record\noption=304\n", "show.log");
  const std::string log = read_file(s.dir.file("show.log"));
  EXPECT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "IPORD", 16, "IPX"), kRecords) << log;
  // Every region goes at once, and the record's region is the first of
  // an empty window.
  EXPECT_EQ(region_steps(log), (std::vector<std::string>{"reg=1", "deleting (4) region", "reg=1"})) << log;
}

// Back a line: on the second record shown the operator puts the cursor on
// the first line and asks for change mode. The line the cursor left is
// taken out of the window from there on, one region of the two (the
// region count passed as the last region), and written again; the
// records stay as they were.
TEST_F(IpScrollSession, BackALineToChangeDeletesPartOfTheWindow) {
  ChildResult r = run_orders(s,
                             "# inquire, key entry: the first record, then the second\noption=304\noption=304\n"
                             "# the cursor back on the first line, change mode\nreg=1 row=1 col=3 option=268\n",
                             "back.log");
  const std::string log = read_file(s.dir.file("back.log"));
  EXPECT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(xdb_records(s.dir.path(), "IPORD", 16, "IPX"), kRecords) << log;
  // The first show empties the window; going back deletes the second
  // region alone, up to the last one, so that its line is written again as
  // the window's last region.
  EXPECT_EQ(region_steps(log), (std::vector<std::string>{"reg=1", "deleting (4) region", "reg=1", "reg=2",
                                                         "deleting (5) region", "reg=2"}))
      << log;
}

}  // namespace
