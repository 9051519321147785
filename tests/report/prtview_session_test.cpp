// A whole session shows a report on the screen: PV VIEWTOP runs the
// OUTPUT process PV VIEW (both written by the test over "PVX" of
// tests/data/prtview-run.txt, with a FORM of few lines a page) over the
// orders PV FILL wrote, asking for the screen and for printing; the
// installation's "PRINT ON SCREEN" reads the report back through the text
// print manager's slots. The operator, through the reply script, goes to
// page 2, finds "A B" (page 3 has it as "A_B"), opens the order behind a
// line of page 3 in PV ORDERS (through the report's BROWSE records), which
// shows that order first, and cancels: the report is not printed. Another
// operator types page 3, asks past it and leaves with END: the report is
// printed. Others find on, move through a page longer than the screen and
// shift the lines by the column offset. The tests read the window
// manager's log, the files left and what PV VIEWTOP wrote.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"
#include "report_fixture.h"

namespace {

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

// What a viewer test's report is made of: PVORD's orders (key, text), the
// FORM's lines a page and columns, a page heading (type 3) and a report
// heading (type 5) of one row each ("" none), and the detail line: its
// fixed text from column 1, the key and the text at their columns (0
// none).
struct ViewerReport {
  std::vector<std::pair<std::string, std::string>> orders;
  int lines = 3, cols = 80;
  std::string page_heading = "ORDERS REPORT", report_heading;
  std::string detail_text;
  int key_col = 1, text_col = 6;
  std::string browse = "1";  // PRINT BROWSE
};

// The description of PV FILL (writes the orders into a new PVORD), PV
// VIEW (the report, shown on the screen and printed, its BROWSE file kept)
// and PV VIEWTOP (runs it, then writes "after report" to run.out), with
// the FORM "FORMVIEW".
std::string viewer_text(const ViewerReport& v) {
  std::string t = "process PVX 01 SUBR \"PV FILL\" desc=\"Writes the orders\" save=0 stamp=9000,250\n";
  const std::string fill = "stmt PVX 01 SUBR \"PV FILL\" ep=1 ";
  t += fill + "CREATE PVX PVORD N 0 NONE\n" + fill + "OPEN PVX PVORD N 0 N\n";
  for (const auto& [key, text] : v.orders)
    t += fill + "SET PVX PV-KEY \"\" \"\" \"" + key + "\"\n" + fill + "SET PVX PV-TEXT \"\" \"\" \"" + text + "\"\n" + fill +
         "WRITE PVX PVORD 0\n";
  t += fill + "CLOSE PVX PVORD N\n" + fill + "END\n";
  t += output_process_text("PV VIEW", "desc=\"Orders on the screen\" save=0 stamp=9000,251 pcf=PVX:PVORD",
                           {{"PRINT ON SCREEN", "49"}, {"PRINT REPORT", "49"}, {"PRINT BROWSE", v.browse}, {"PRINT FORM", "FORMVIEW"}});
  t += "process PVX 01 SUBR \"PV VIEWTOP\" desc=\"Shows the orders\" save=0 stamp=9000,252\n";
  const std::string top = "stmt PVX 01 SUBR \"PV VIEWTOP\" ep=1 ";
  t += top + "OUTPUT PVX \"PV VIEW\" \"\" N 0\n" + top + "SET PVX PV-LABEL \"\" \"\" \"after report\"\n" + top +
       "PASS PVX PV-LABEL \"\" FIELD N\n" + top + "RUN \"\" \"echo $*>>~/run.out\" \"\" N 0\n" + top + "END\n";
  t += "file FORM\nrec 0=\"FORMVIEW  \" 10=\"The viewer's form\" 120=u16:" + std::to_string(v.lines) +
       " 122=u16:" + std::to_string(v.cols) + " 124=u8:0 125=u8:0 126=u8:0 128=\" \"\n";
  const std::string key = "rec 0=u8:3 1=\"PV VIEW\" ";
  const std::string width = std::to_string(v.cols);
  const std::string frame = " 66=u8:1 67=1 68=u32:1 72=u32:1 76=u32:1 80=u32:" + width +
                            " 84=u8:0 85=000 88=u8:0 89=0 90=00000 95=zero:2 97=00 99=u8:0 100=u8:0 101=00 "
                            "128=u16:0 131=0 132=u32:0\n";
  const std::string image = " 36=u8:1 72=u32:1 76=u32:1 80=u32:1 84=u32:" + width + " 88=u32:32767 92=u32:32767\n";
  struct Frame {
    int type, seq;
    std::string row;
  };
  std::vector<Frame> frames;
  if (!v.page_heading.empty()) frames.push_back({3, 1, v.page_heading});
  if (!v.report_heading.empty()) frames.push_back({5, 2, v.report_heading});
  frames.push_back({0, 3, v.detail_text});
  std::string frm = "file FRAME PVX 01\n", img = "file IMAGE PVX 01\n", row = "file ROW PVX 01\n";
  for (const Frame& f : frames) {
    const std::string k = key + "31=u8:" + std::to_string(f.type) + " 32=u32:" + std::to_string(f.seq);
    frm += k + frame;
    img += k + image;
    if (!f.row.empty()) row += k + " 36=u8:1 40=u32:1 44=\"" + f.row + "\"\n";
  }
  t += frm + img + row + "file ITEM PVX 01\n";
  for (const auto& [col, field] : {std::pair<int, const char*>{v.key_col, "PV-KEY"}, {v.text_col, "PV-TEXT"}}) {
    if (col == 0) continue;
    t += key + "31=u8:0 32=u32:3 36=u8:1 40=u32:1 44=u32:" + std::to_string(col) + " 48=u32:0 52=u32:0 56=u8:0 59=u8:0 61=PVX 64=" +
         field + " 86=u16:1 88=0 95=u8:0 129=0000 196=u32:0 201=u8:0 202=u8:0 203=u8:0\n";
  }
  return t;
}

// The six orders of the first tests: pages of the heading and two orders,
// the fifth's text holding "A_B".
ViewerReport six_orders() {
  ViewerReport v;
  v.orders = {{"0001", "FIRST"}, {"0002", "SECOND"}, {"0003", "THIRD"},
              {"0004", "FOURTH"}, {"0005", "A_B FIFTH"}, {"0006", "SIXTH"}};
  return v;
}

// Loads PVX's fixtures into a session, with the print script.
std::string viewer_load(Session& s) {
  const std::string why = s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "rptstart-run.txt"});
  install_kivo_print(s.dir.path());
  return why;
}

// PV VIEWTOP's report `v` shown with the reply script `replies`; the
// window manager's log in `log`.
ChildResult viewer_show(Session& s, const ViewerReport& v, const std::string& replies, std::string* log) {
  if (load_description(s, viewer_text(v)) != "") return ChildResult{1, "", "PV VIEW not loaded"};
  ChildResult fill = s.start("subr", "pv_fill", {}, "PVX");
  if (fill.status != 0) return fill;
  const std::string script = s.dir.file("replies.txt");
  std::ofstream(script) << replies;
  ChildResult r = s.start("subr", "pv_viewtop",
                          {{"KIVO_WM_SCRIPT", script},
                           {"KIVO_WM_LOG", s.dir.file("wm.log")},
                           {"KIVO_427_PRINT_FILES", "1"},
                           {"KIVO_SCRIPT_LOG", s.dir.file("script.log")}},
                          "PVX");
  *log = read_file(s.dir.file("wm.log"));
  return r;
}

// A session with PVX: PV VIEWTOP's report shown with the reply script
// `replies`; the window manager's log in `log`.
class PrintViewerSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(viewer_load(s), ""); }
  ChildResult show(const ViewerReport& v, const std::string& replies, std::string* log) {
    return viewer_show(s, v, replies, log);
  }
  Session s;
};

TEST_F(PrintViewerSession, PagesFindsBrowsesAndCancels) {
  std::string log;
  ChildResult r = show(six_orders(),
                       "# page 1: the next page\noption=1\n"
                       "# page 2: find A B\nvalue=2,8,\"A B\" option=3\n"
                       "# page 3: the order behind line 2\nvalue=3,8,2 option=4\n"
                       "# PV ORDERS shows the order it opens on\noption=274\n"
                       "# the viewer again: cancel\noption=278\n",
                       &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(read_file(s.dir.file("run.out")), "after report\n");
  // Not printed: the print file is gone and no script ran.
  EXPECT_EQ(s.find("PRTFI000"), "");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
  // The screens that waited for the operator: page 1; page 2; page 3,
  // found; PV ORDERS on the order behind line 2 of page 3; page 3 again,
  // which the operator cancels.
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 5u) << log;
  EXPECT_NE(shown[0].find("Page: 1 "), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("| ORDERS REPORT\n| 0001 FIRST\n| 0002 SECOND\n"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("Page: 2 "), std::string::npos) << shown[1];
  EXPECT_NE(shown[1].find("| ORDERS REPORT\n| 0003 THIRD\n| 0004 FOURTH\n"), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("Page: 3 "), std::string::npos) << shown[2];
  EXPECT_NE(shown[2].find("| ORDERS REPORT\n| 0005 A_B FIFTH\n"), std::string::npos) << shown[2];
  EXPECT_NE(shown[3].find("0005 A_B FIFTH"), std::string::npos) << shown[3];
  EXPECT_EQ(shown[3].find("0001 FIRST"), std::string::npos) << shown[3];
  EXPECT_NE(shown[4].find("| ORDERS REPORT\n| 0005 A_B FIFTH\n"), std::string::npos) << shown[4];
  EXPECT_NE(s.log().find("PVX/01/XDB INPUT PV ORDERS"), std::string::npos) << s.log();
  // The operator's CANCEL ended the viewer, not a script that ran out.
  EXPECT_NE(log.find("-> key=278"), std::string::npos) << log;
  EXPECT_EQ(log.find("no reply left"), std::string::npos) << log;
}

// The page typed is shown; past the last page the last one stays; END
// leaves the report to be printed.
TEST_F(PrintViewerSession, TypedPageLastPageAndEnd) {
  std::string log;
  ChildResult r = show(six_orders(), "value=1,28,3 option=5\noption=1\noption=274\n", &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  // Printed: the file the viewer read, three pages of the orders, is
  // handed to the print script.
  const std::string printed = s.find("PRTFI000");
  ASSERT_NE(printed, "");
  const std::string prt = read_file(printed);
  EXPECT_EQ(std::count(prt.begin(), prt.end(), '\f'), 2) << prt;
  for (const char* line : {"0001 FIRST", "0004 FOURTH", "0006 SIXTH"}) EXPECT_NE(prt.find(line), std::string::npos) << prt;
  EXPECT_EQ(read_file(s.dir.file("script.log")), "kivo_print\n-config=" + printed + ".cfg\n" + printed + "\n");
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 3u) << log;
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_NE(shown[i].find("Page: 3 "), std::string::npos) << shown[i];
    EXPECT_NE(shown[i].find("| ORDERS REPORT\n| 0005 A_B FIFTH\n"), std::string::npos) << shown[i];
  }
  EXPECT_NE(log.find("-> key=274"), std::string::npos) << log;
}

// A further find continues after the line of the last match, over the
// following pages, and stays on the page of the last match when nothing
// more is found; on a page the operator chose, and for another text, a
// find starts at the page's top.
TEST_F(PrintViewerSession, FindContinuesAfterTheLastMatch) {
  ViewerReport v;
  v.orders = {{"0001", "ZZ FIRST"}, {"0002", "SECOND"}, {"0003", "ZZ THIRD"},
              {"0004", "FOURTH"},   {"0005", "ZZ FIFTH"}, {"0006", "SIXTH"}};
  std::string log;
  ChildResult r = show(v,
                       "value=2,8,\"ZZ\" option=3\noption=3\noption=3\noption=3\n"
                       "value=1,28,1 option=5\noption=3\nvalue=2,8,\"ORDERS\" option=3\noption=278\n",
                       &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 8u) << log;
  // Before the first find; its match on page 1; the next two on pages 2
  // and 3; none after page 3's; page 1 typed; the find from its top; the
  // other text from the top again (page 1's first line).
  const char* pages[] = {"1", "1", "2", "3", "3", "1", "1", "1"};
  const char* first[] = {"0001", "0001", "0003", "0005", "0005", "0001", "0001", "0001"};
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_NE(shown[i].find(std::string("Page: ") + pages[i] + " "), std::string::npos) << i << "\n" << shown[i];
    EXPECT_NE(shown[i].find(std::string("| ORDERS REPORT\n| ") + first[i] + " "), std::string::npos) << i << "\n"
                                                                                                   << shown[i];
  }
}

// A page longer than the screen's twelve rows: 6 shows its next twelve
// lines (the last ones stay when there are no more), 7 the ones before,
// and a find shows the match's line first when it lies below the first
// twelve; a new page shows from its top.
TEST_F(PrintViewerSession, LongPageMovesByTwelveLines) {
  ViewerReport v;
  for (int i = 1; i <= 16; ++i) v.orders.push_back({"L" + std::string(i < 10 ? "0" : "") + std::to_string(i), ""});
  v.lines = 15;
  v.page_heading.clear();
  v.text_col = 0;
  std::string log;
  ChildResult r = show(v, "option=6\noption=6\noption=7\nvalue=2,8,\"L14\" option=3\noption=1\noption=278\n", &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 6u) << log;
  // The first row of lines follows the options row.
  const char* first[] = {"L01", "L13", "L13", "L01", "L14", "L16"};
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
// from the column after it, and a find searches from there as well (the
// line's first 80 columns are not searched). An offset past the display
// line's 255 columns shows blank rows.
TEST_F(PrintViewerSession, ColumnOffsetShiftsWhatIsShownAndSearched) {
  ViewerReport v;
  v.orders = {{"0001", "TAIL END"}};
  v.lines = 20;
  v.cols = 132;
  v.page_heading.clear();
  v.report_heading.clear();
  v.detail_text = std::string(80, 'A');
  v.key_col = 0;
  v.text_col = 81;
  std::string log;
  ChildResult r = show(v, "value=1,63,80 option=5\nvalue=2,8,\"AAAA\" option=3\nvalue=1,63,9999 option=5\noption=278\n",
                       &log);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shown = screens(log);
  ASSERT_EQ(shown.size(), 4u) << log;
  EXPECT_NE(shown[0].find("7 up\n| " + std::string(78, 'A') + "\n"), std::string::npos) << shown[0];
  // From column 81: the line's tail.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NE(shown[i].find("7 up\n| TAIL END\n"), std::string::npos) << i << "\n" << shown[i];
    EXPECT_EQ(shown[i].find("| AAAA"), std::string::npos) << i << "\n" << shown[i];
  }
  EXPECT_NE(shown[3].find("9999\n"), std::string::npos) << shown[3];
  EXPECT_EQ(shown[3].find("TAIL"), std::string::npos) << shown[3];
  EXPECT_NE(log.find("-> key=278"), std::string::npos) << log;
}

// The order behind a line is found through the BROWSE records past the
// first 255 pages and past line 255 of a page (the page a 32-bit and the
// line a 16-bit number of the record's key); with "PRINT BROWSE" 0 the
// report keeps no BROWSE records and no order opens.
TEST(PrintViewerSessions, TheOrderBehindALineOfAFarPageOrLine) {
  auto numbered = [](int count) {
    std::vector<std::pair<std::string, std::string>> orders;
    for (int i = 1; i <= count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "%04d", i);
      orders.push_back({key, std::string("ORDER ") + key});
    }
    return orders;
  };
  struct Case {
    const char* what;
    int orders, lines;
    std::string browse, replies;
    const char* opened;  // the order PV ORDERS shows first, null: none opens
  } cases[] = {
      {"page 256, one order a page", 257, 2, "1", "value=1,28,256 option=5\nvalue=3,8,2 option=4\noption=274\noption=278\n",
       "0256 ORDER 0256"},
      {"line 258 of a long page", 258, 300, "1", "value=3,8,258 option=4\noption=274\noption=278\n", "0257 ORDER 0257"},
      {"no BROWSE records", 6, 3, "0", "value=3,8,2 option=4\noption=278\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    ASSERT_EQ(viewer_load(s), "");
    ViewerReport v;
    v.orders = numbered(c.orders);
    v.lines = c.lines;
    v.browse = c.browse;
    std::string log;
    ChildResult r = viewer_show(s, v, c.replies, &log);
    ASSERT_EQ(r.status, 0) << r.out << r.err << log;
    const bool opened = s.log().find("PVX/01/XDB INPUT PV ORDERS") != std::string::npos;
    EXPECT_EQ(opened, c.opened != nullptr) << s.log();
    const std::vector<std::string> shown = screens(log);
    if (c.opened != nullptr) {
      // The viewer's page, then PV ORDERS on the order behind the line.
      ASSERT_GE(shown.size(), 2u) << log;
      const std::string& orders = shown[shown.size() - 2];
      const size_t at = orders.find(c.opened);
      EXPECT_NE(at, std::string::npos) << orders;
      EXPECT_EQ(orders.find("0001 ORDER 0001"), std::string::npos) << orders;
    }
    EXPECT_NE(log.find("-> key=278"), std::string::npos) << log;
    EXPECT_EQ(log.find("no reply left"), std::string::npos) << log;
  }
}

}  // namespace
