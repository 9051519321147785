// Whole sessions of the output executor: OX TOP (tests/data/opexec-run.txt)
// runs three OUTPUT processes of "PVX" over PVORD's six orders, each
// through the real report path (rpt_start, the frames' images written
// into the report's buffers and printed, rpt_end, the clean-up's
// hand-over to kivo_print). The print files are checked against goldens.
//
// Regenerate the goldens after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/child.h"
#include "support/session.h"
#include "report_fixture.h"

namespace {

void opexec_check_golden(const std::string& name, const std::string& got) {
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden(name), got);
  EXPECT_EQ(got, read_file(golden(name))) << name;
}

// Loads `files`, runs the SUBR `setup` and the OUTPUT `top` of `app` and
// compares the print file with the golden `name`.
void opexec_level_report(std::initializer_list<std::string> files, const char* setup_proc, const char* top,
                         const char* name, const std::string& app = "0XY") {
  Session s;
  ASSERT_EQ(s.load(files), "");
  ChildResult setup = s.start("subr", setup_proc, {}, app);
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  install_kivo_print(s.dir.path());
  ChildResult r = s.start("output", top, {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}}, app);
  ASSERT_EQ(r.status, 0) << r.out << r.err << s.log();
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << r.err;
  opexec_check_golden(name, read_file(path));
}

class OpExecSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "opexec-run.txt"}), "");
    ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    install_kivo_print(s.dir.path());
  }
  Session s;
};

// One report per process that has frames, in the order OX TOP runs them:
// OX ORDERS prints its heading, a line per order and its footing; OX
// NOFRAMES starts no report; OX NOPCF runs its detail frame once.
TEST_F(OpExecSession, EachProcessPrintsWhatItsFramesAndFileGive) {
  ChildResult r = s.start("subr", "ox_top", {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos);
  const std::string first = s.find("PRTFI000"), second = s.find("PRTFI001"), third = s.find("PRTFI002");
  ASSERT_NE(first, "");
  ASSERT_NE(second, "");
  EXPECT_EQ(third, "") << "a process without frames started a report";
  opexec_check_golden("opexec-orders.prt", read_file(first));
  opexec_check_golden("opexec-nopcf.prt", read_file(second));
  // Both reports were handed to the print script.
  const std::string log = read_file(s.dir.file("script.log"));
  EXPECT_NE(log.find(first + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(second + "\n"), std::string::npos) << log;
}

// The same process run twice in one session prints the same report
// twice, each with every order.
TEST_F(OpExecSession, TheSameProcessRunTwicePrintsItsRecordsBothTimes) {
  ChildResult r = s.start("subr", "ox_twice", {}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string first = s.find("PRTFI000"), second = s.find("PRTFI001");
  ASSERT_NE(first, "") << r.err;
  ASSERT_NE(second, "") << r.err;
  EXPECT_EQ(read_file(first), read_file(golden("opexec-orders.prt")));
  EXPECT_EQ(read_file(second), read_file(golden("opexec-orders.prt")));
}

}  // namespace

namespace {

// OL REPORT (tests/data/oplevels-run.txt) over a saved query with a range
// level on the group: the group's heading before its first record, its
// footing after its last (still showing the group that ended); with the
// query's new-page flags each group begins and ends a page.
TEST(OpExecLevels, RangeFramesRunAtEachBreakOfTheQuery) {
  const struct {
    const char* top;
    const char* golden;
  } cases[] = {{"ol_top", "oplevels-groups.prt"},
               {"ol_ptop", "oplevels-paged.prt"},
               // An optional heading of a level without the standard
               // subheading runs no frame, and the page still breaks.
               {"ol_otop", "oplevels-optional.prt"},
               // A level without a heading frame of its own gets the
               // standard subheading: the range field's description and
               // value through STANDARD SUBHEADING.
               {"ol_stop", "oplevels-stdsub.prt"},
               // Two range levels: a new page before each group's
               // heading and after each text's footing.
               {"ol_ttop", "oplevels-twopaged.prt"},
               // RP TOP names RP PAGES as its report process: RP PAGES's
               // page heading and footing print on every page, its
               // detail frame never.
               {"rp_top", "oprptproc-pages.prt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "actquery-run.txt", "oplevels-run.txt", "oprptproc-run.txt"}),
              "");
    ChildResult setup = s.start("subr", "aq_setup");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    install_kivo_print(s.dir.path());
    ChildResult r = s.start("output", c.top, {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
    const std::string path = s.find("PRTFI000");
    ASSERT_NE(path, "") << r.err;
    opexec_check_golden(c.golden, read_file(path));
  }
}

}  // namespace

namespace {

// OT REPORT (tests/data/optotals-run.txt): each group's footing shows the
// sum of its records' quantities, the footing of the whole run the sum of
// the groups'.
TEST(OpExecTotals, EachFootingShowsItsLevelsTotal) {
  opexec_level_report({"orders-app.txt", "orders-run.txt", "actquery-run.txt", "oplevels-run.txt", "optotals-run.txt"},
                      "ot_setup", "ot_top", "optotals.prt");
}

// With "PRINT TOTALS ONLY" the detail lines still add into the totals but
// are not printed: the footings show the same totals as above.
TEST(OpExecTotals, TotalsOnlyPrintsTheFootingsWithoutTheDetails) {
  opexec_level_report({"orders-app.txt", "orders-run.txt", "actquery-run.txt", "oplevels-run.txt", "optotals-run.txt"},
                      "ot_setup", "ot_ttop", "optotals-only.prt");
}

// PT TOP (tests/data/opsumread-run.txt): each group's standard subtotal
// shows the totals of the detail line that the user may read. With access
// control on, whose process denies reading PT-HIDDEN
// (tests/data/opsumread-acl.txt), that total gets no subtotal record: the
// subtotal shows PT-SEEN's total alone, and the detail lines show no
// PT-HIDDEN either.
TEST(OpExecTotals, ATotalTheUserMayNotReadGetsNoSubtotal) {
  struct Case {
    const char* what;
    bool acl;
    const char* golden;
  } cases[] = {{"both totals readable", false, "opsumread-both.prt"},
               {"PT-HIDDEN not readable", true, "opsumread-hidden.prt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.acl) {
      opexec_level_report({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt",
                           "opsumread-run.txt", "opsumread-acl.txt"},
                          "pt_setup", "pt_top", c.golden, "PVX");
    } else {
      opexec_level_report({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt",
                           "opsumread-run.txt"},
                          "pt_setup", "pt_top", c.golden, "PVX");
    }
  }
}

}  // namespace

namespace {

// LK REPORT (tests/data/oplookup-run.txt) over LK PICK: each group's
// generated heading runs STANDARD SUBHEADING, whose lines are the range
// field's description, its value and, when LKGRP holds the group's
// record, the descriptive fields of that record (group C has none).
TEST(OpExecLevels, TheStandardSubheadingShowsTheLookedUpRecord) {
  opexec_level_report({"orders-app.txt", "orders-run.txt", "actquery-run.txt", "oplevels-run.txt", "oplookup-run.txt"},
                      "lk_setup", "lk_top", "oplevels-lookup.prt");
}

}  // namespace

namespace {

// OW CELLS, OW DOWN and OW WRAP (tests/data/opwindow-run.txt): a detail frame that
// is a window of cells across the page. The orders' keys fill the cells:
// across the window's row, four to a line, a full window printed before
// the next order begins it again; downwards in a window of two by two,
// down the first column, then the second, whether the window keeps its
// cells apart or wraps one cell from band to band.
TEST(OpExecWindows, ADetailFramesImagesFillTheCellsOfItsWindow) {
  const struct {
    const char* top;
    const char* golden;
  } cases[] = {{"ow_cells", "opwindow-cells.prt"}, {"ow_down", "opwindow-down.prt"},
                 {"ow_wrap", "opwindow-wrap.prt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    opexec_level_report({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt",
                         "opwindow-run.txt"},
                        "pv_setup", c.top, c.golden, "PVX");
  }
}

}  // namespace
