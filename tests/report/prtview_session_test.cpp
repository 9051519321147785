// A whole session shows a report on the screen: PV TOP (tests/data/
// prtview-run.txt) runs the OUTPUT process PV REPORT, whose report the
// stand-in's control makes through the report manager from three pages of
// print lines (old-style form feeds) with BROWSE records, and the
// installation's "PRINT ON SCREEN" reads it back through the text print
// manager's slots. The operator, through
// the reply script, goes to page 2 (its first line advances three lines:
// two blank lines above it), finds "A B" (page 3 has it as "A_B"), opens
// the order behind a line of page 3 in PV ORDERS, which shows that order
// first, and cancels: the report is not printed. Another operator types
// page 3, asks past it and leaves with END: the report is printed. Others
// find on, move through a page longer than the screen and shift the lines
// by the column offset. The tests read the window manager's log, the
// report's print setting and what PV TOP wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

// Page 1, page 2 (old-style form feeds) whose first line advances three
// lines, page 3 with the match.
const char kPrintFile[] =
    "\nORDERS REPORT PAGE 1\n\n0001 FIRST\n0002 SECOND"
    "\f\n\n\nORDERS REPORT PAGE 2\n0003 THIRD\n0004 FOURTH"
    "\f\nORDERS REPORT PAGE 3\n0005 A_B FIFTH\n0006 SIXTH";

// The screens the log shows that waited for the operator (each "|" line a
// row of the work area, up to the front end's account of the show), in
// order.
std::vector<std::string> screens(const std::string& log) {
  std::vector<std::string> out;
  std::string cur;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.rfind("|", 0) == 0) cur += line + "\n";
    if (line.rfind("fe show", 0) == 0) {
      // A show that waits for no reply (mode 0) is not one of them.
      if (line.rfind("fe show mode=0 ", 0) != 0 && !cur.empty()) out.push_back(cur);
      cur.clear();
    }
    at = end + 1;
  }
  return out;
}

// The print lines that write `bytes` again in the old style (form feeds
// alone): a line a row for the report stand-in's control, each run of
// text with the line feeds before it, each form feed its own, the first
// page opened by one that writes nothing.
std::string as_lines(const std::string& bytes) {
  std::string out = "F0 \n";
  int lfs = 0;
  std::string text;
  auto flush = [&] {
    if (text.empty()) return;
    out += "L" + std::to_string(lfs) + " " + text + "\n";
    text.clear();
    lfs = 0;
  };
  for (char c : bytes) {
    if (c == '\n') {
      flush();
      ++lfs;
    } else if (c == '\f') {
      flush();
      if (lfs > 0) out += "L" + std::to_string(lfs) + " \n";
      lfs = 0;
      out += "F0 \n";
    } else {
      text += c;
    }
  }
  flush();
  if (lfs > 0) out += "L" + std::to_string(lfs) + " \n";
  return out;
}

// A session with PVX's orders and the print file: PV TOP's report shown
// with the reply script `replies`; the window manager's log in `log`.
class PrintViewerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt"}), "");
    ChildResult r = s.start("subr", "pv_setup", {}, "PVX");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::ofstream(s.dir.file("report.txt"), std::ios::binary) << kPrintFile;
    write_file(s.dir.file("kivo_print"), read_file(KIVO_SOURCE_DIR "/tools/scripts/kivo_print"));
    chmod(s.dir.file("kivo_print").c_str(), 0700);
  }
  // The report is `width` columns wide.
  ChildResult show(const std::string& replies, std::string* log, int width = 80) {
    std::ofstream(s.dir.file("report.lines"), std::ios::binary) << as_lines(read_file(s.dir.file("report.txt")));
    const std::string script = s.dir.file("replies.txt");
    std::ofstream(script) << replies;
    ChildResult r = s.start("subr", "pv_top",
                            {{"KIVO_WM_SCRIPT", script},
                             {"KIVO_WM_LOG", s.dir.file("wm.log")},
                             {"KIVO_427_PRINT_FILES", "1"},
                             {"KIVO_SCRIPT_LOG", s.dir.file("script.log")},
                             {"KIVO_STANDIN_REPORT", "LINES=" + s.dir.file("report.lines") + ";SET=61:1|62:1;WIDTH=" +
                                                         std::to_string(width) + ";BROWSE=3,2,PVX,PVORD,0005|3,3,PVX,PVORD,0006"}},
                            "PVX");
    *log = read_file(s.dir.file("wm.log"));
    return r;
  }
  Session s;
};

TEST_F(PrintViewerSession, PagesFindsBrowsesAndCancels) {
  std::string log;
  ChildResult r = show("# page 1: the next page\noption=1\n"
                       "# page 2: find A B\nvalue=2,8,\"A B\" option=3\n"
                       "# page 3: the order behind line 2\nvalue=3,8,2 option=4\n"
                       "# PV ORDERS shows the order it opens on\noption=274\n"
                       "# the viewer again: cancel\noption=278\n",
                       &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_NE(r.err.find("report print setting 0"), std::string::npos) << r.err << log;
  EXPECT_NE(r.err.find("report cleanup 1"), std::string::npos) << r.err << log;
  EXPECT_EQ(read_file(s.dir.file("run.out")), "after report\n");
  // Not printed: the print file is gone and no script ran.
  EXPECT_EQ(s.find("PRTFI000"), "");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
  // The screens that waited for the operator: page 1; page 2 with its two
  // blank lines; page 3, found; PV ORDERS on the order behind line 2 of
  // page 3; page 3 again, which the operator cancels.
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 5u) << log;
  EXPECT_NE(shown[0].find("Page: 1 "), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("| ORDERS REPORT PAGE 1\n| \n| 0001 FIRST\n| 0002 SECOND\n"), std::string::npos)
      << shown[0];
  EXPECT_NE(shown[1].find("Page: 2 "), std::string::npos) << shown[1];
  EXPECT_NE(shown[1].find("| \n| \n| ORDERS REPORT PAGE 2\n| 0003 THIRD\n"), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("Page: 3 "), std::string::npos) << shown[2];
  EXPECT_NE(shown[2].find("| ORDERS REPORT PAGE 3\n| 0005 A_B FIFTH\n"), std::string::npos) << shown[2];
  EXPECT_NE(shown[3].find("0005 FIFTH"), std::string::npos) << shown[3];
  EXPECT_EQ(shown[3].find("0001 FIRST"), std::string::npos) << shown[3];
  EXPECT_NE(shown[4].find("| ORDERS REPORT PAGE 3\n"), std::string::npos) << shown[4];
  EXPECT_NE(s.log().find("PVX/01/XDB INPUT PV ORDERS"), std::string::npos) << s.log();
  // The operator's CANCEL ended the viewer, not a script that ran out.
  EXPECT_NE(log.find("-> key=278"), std::string::npos) << log;
  EXPECT_EQ(log.find("no reply left"), std::string::npos) << log;
}

// The page typed is shown; past the last page the last one stays; END
// leaves the report to be printed.
TEST_F(PrintViewerSession, TypedPageLastPageAndEnd) {
  std::string log;
  ChildResult r = show("value=1,28,3 option=5\noption=1\noption=274\n", &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_NE(r.err.find("report print setting 1"), std::string::npos) << r.err << log;
  // Printed: the file the viewer read is handed to the print script.
  const std::string printed = s.find("PRTFI000");
  ASSERT_NE(printed, "");
  EXPECT_EQ(read_file(printed), kPrintFile);
  EXPECT_EQ(read_file(s.dir.file("script.log")), "kivo_print\n-config=" + printed + ".cfg\n" + printed + "\n");
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 3u) << log;
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_NE(shown[i].find("Page: 3 "), std::string::npos) << shown[i];
    EXPECT_NE(shown[i].find("| ORDERS REPORT PAGE 3\n"), std::string::npos) << shown[i];
  }
  EXPECT_NE(log.find("-> key=274"), std::string::npos) << log;
}

// A further find continues after the line of the last match, over the
// following pages, and stays on the page of the last match when nothing
// more is found; on a page the operator chose, and for another text, a
// find starts at the page's top.
TEST_F(PrintViewerSession, FindContinuesAfterTheLastMatch) {
  std::ofstream(s.dir.file("report.txt"), std::ios::binary)
      << "\nSUMMARY PAGE 1\n0001 ZZ FIRST\n0002 SECOND"
         "\f\nSUMMARY PAGE 2\n0003 ZZ THIRD"
         "\f\nSUMMARY PAGE 3\n0005 ZZ FIFTH\n0006 SIXTH";
  std::string log;
  ChildResult r = show("value=2,8,\"ZZ\" option=3\noption=3\noption=3\noption=3\n"
                       "value=1,28,1 option=5\noption=3\nvalue=2,8,\"SUMMARY\" option=3\noption=278\n",
                       &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 8u) << log;
  // Before the first find; its match on page 1; the next two on pages 2
  // and 3; none after page 3's; page 1 typed; the find from its top; the
  // other text from the top again (page 1's first line).
  const char* pages[] = {"1", "1", "2", "3", "3", "1", "1", "1"};
  for (size_t i = 0; i < shown.size(); ++i) {
    const std::string page = std::string("Page: ") + pages[i] + " ";
    EXPECT_NE(shown[i].find(page), std::string::npos) << i << "\n" << shown[i];
    EXPECT_NE(shown[i].find(std::string("| SUMMARY PAGE ") + pages[i] + "\n"), std::string::npos) << i << "\n"
                                                                                                << shown[i];
  }
}

// A page longer than the screen's twelve rows: 6 shows its next twelve
// lines (the last ones stay when there are no more), 7 the ones before,
// and a find shows the match's line first when it lies below the first
// twelve; a new page shows from its top.
TEST_F(PrintViewerSession, LongPageMovesByTwelveLines) {
  std::string page1;
  for (int i = 1; i <= 15; ++i) page1 += "\nL" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  std::ofstream(s.dir.file("report.txt"), std::ios::binary) << page1 << "\f\nSECOND PAGE\n";
  std::string log;
  ChildResult r = show("option=6\noption=6\noption=7\nvalue=2,8,\"L14\" option=3\noption=1\noption=278\n", &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 6u) << log;
  // The first row of lines follows the options row.
  const char* first[] = {"L01", "L13", "L13", "L01", "L14", "SECOND PAGE"};
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_NE(shown[i].find(std::string("7 up\n| ") + first[i] + "\n"), std::string::npos) << i << "\n" << shown[i];
  EXPECT_NE(shown[0].find("| L12\n"), std::string::npos) << shown[0];
  EXPECT_EQ(shown[0].find("| L13\n"), std::string::npos) << shown[0];
  // The rows below the page's last line are blank, not the lines shown before.
  EXPECT_NE(shown[1].find("| L13\n| L14\n| L15\n"), std::string::npos) << shown[1];
  EXPECT_EQ(shown[1].find("| L0"), std::string::npos) << shown[1];
  EXPECT_NE(shown[4].find("Page: 1 "), std::string::npos) << shown[4];
  EXPECT_NE(shown[5].find("Page: 2 "), std::string::npos) << shown[5];
}

// A line wider than the screen: the column offset typed shows each line
// from the column after it, and a find searches from there as well. An
// offset past the display line's 255 columns shows blank rows.
TEST_F(PrintViewerSession, ColumnOffsetShiftsWhatIsShownAndSearched) {
  std::ofstream(s.dir.file("report.txt"), std::ios::binary)
      << "\nHEAD\n" << std::string(80, 'A') << "TAIL END\n";
  std::string log;
  ChildResult r = show("value=1,63,80 option=5\nvalue=2,8,\"HEAD\" option=3\nvalue=1,63,9999 option=5\noption=278\n",
                       &log, 132);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 4u) << log;
  EXPECT_NE(shown[0].find("7 up\n| HEAD\n| " + std::string(78, 'A') + "\n"), std::string::npos) << shown[0];
  // From column 81: the first line has nothing there, the second its tail.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NE(shown[i].find("7 up\n| \n| TAIL END\n"), std::string::npos) << i << "\n" << shown[i];
    EXPECT_EQ(shown[i].find("| HEAD\n"), std::string::npos) << i << "\n" << shown[i];
  }
  EXPECT_NE(shown[3].find("9999\n"), std::string::npos) << shown[3];
  EXPECT_EQ(shown[3].find("TAIL"), std::string::npos) << shown[3];
  EXPECT_NE(log.find("-> key=278"), std::string::npos) << log;
}

}  // namespace
