// Whole sessions start and end a report through the report set-up: PV
// STARTTOP runs the OUTPUT process PV START (both written by the test, with
// the FORM and PRINTER of tests/data/rptstart-run.txt) over PVORD's six
// orders: the executor starts its report from the process's print
// settings, its FORM and PRINTER, writes its detail image (four rows, the
// last "END OF ORDERS") an order, ends it with its report footing (a frame
// without images, on a page of its own) and hands it over. The sessions
// leave print files and job files checked against goldens and by their
// pages. What the set-up leaves inside the report (its name and size, in
// its standard record) is read from the standard page heading that PV
// STDSTART (written by the test) prints from that record.
//
// Regenerate the goldens after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/session.h"
#include "report_fixture.h"

namespace {

void rptstart_check_golden(const std::string& name, const std::string& got) {
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden(name), got);
  EXPECT_EQ(got, read_file(golden(name))) << name;
}

// The pages of a print file: the text between form feeds.
std::vector<std::string> rptstart_pages(const std::string& prt) {
  std::vector<std::string> out(1);
  for (char ch : prt) {
    if (ch == '\f') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

// The widest line as printed (lines end at their last non-blank).
size_t rptstart_widest(const std::string& prt) {
  size_t widest = 0, now = 0;
  for (char ch : prt) {
    if (ch == '\n' || ch == '\f') {
      widest = std::max(widest, now);
      now = 0;
    } else if (ch == '\b') {
      now = now >= 1 ? now - 1 : 0;  // an overstrike: the character, a backspace, another
    } else {
      ++now;
    }
  }
  return std::max(widest, now);
}

using RptStartSettings = std::vector<std::pair<std::string, std::string>>;

// PV START with the print settings `settings` and its frames, PV
// STARTTOP that runs it.
std::string rptstart_text(const RptStartSettings& settings) {
  std::string t = output_process_text("PV START", "desc=\"Orders by image\" save=0 stamp=9000,260 pcf=PVX:PVORD", settings);
  t += "process PVX 01 SUBR \"PV STARTTOP\" desc=\"Reports the orders\" save=0 stamp=9000,261\n"
       "stmt PVX 01 SUBR \"PV STARTTOP\" ep=1 OUTPUT PVX \"PV START\" \"\" N 0\n"
       "stmt PVX 01 SUBR \"PV STARTTOP\" ep=1 END\n";
  const std::string key = "rec 0=u8:3 1=\"PV START\" ";
  const std::string frame = " 66=u8:1 67=1 68=u32:1 72=u32:1 84=u8:0 85=000 88=u8:0 89=0 90=00000 95=zero:2 97=00 "
                            "99=u8:0 100=u8:0 101=00 128=u16:0 131=0 132=u32:0\n";
  t += "file FRAME PVX 01\n" + key + "31=u8:0 32=u32:1 76=u32:4 80=u32:30" + frame + key + "31=u8:6 32=u32:2 76=u32:1 80=u32:30" +
       frame;
  t += "file IMAGE PVX 01\n" + key + "31=u8:0 32=u32:1 36=u8:1 72=u32:1 76=u32:1 80=u32:4 84=u32:30 88=u32:32767 92=u32:32767\n";
  t += "file ROW PVX 01\n" + key + "31=u8:0 32=u32:1 36=u8:1 40=u32:1 44=\"ORDERS AND THEIR TEXT\"\n" + key +
       "31=u8:0 32=u32:1 36=u8:1 40=u32:2 44=\"ORDER:\"\n" + key + "31=u8:0 32=u32:1 36=u8:1 40=u32:3 44=\"------\"\n" +
       key + "31=u8:0 32=u32:1 36=u8:1 40=u32:4 44=\"END OF ORDERS\"\n";
  t += "file ITEM PVX 01\n" + key +
       "31=u8:0 32=u32:1 36=u8:1 40=u32:2 44=u32:13 48=u32:0 52=u32:0 56=u8:0 59=u8:0 61=PVX 64=PV-TEXT 86=u16:1 88=0 "
       "95=u8:0 129=0000 196=u32:0 201=u8:0 202=u8:0 203=u8:0\n";
  return t;
}

class RptStartSession : public ::testing::Test {
 public:
  void TestBody() override {}
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "rptstart-run.txt"}),
              "");
    ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    install_kivo_print(s.dir.path());
  }
  // PV STARTTOP with PV START's `settings`.
  ChildResult run(const RptStartSettings& settings, Env env = {}) {
    if (load_description(s, rptstart_text(settings)) != "") return ChildResult{1, "", "PV START not loaded"};
    env.emplace("KIVO_SCRIPT_LOG", s.dir.file("script.log"));
    return s.start("subr", "pv_starttop", env, "PVX");
  }
  Session s;
};

// SPOOL, SAVE, one copy, print '1', then `more`.
RptStartSettings rptstart_spool(const RptStartSettings& more) {
  RptStartSettings out = {{"PRINT MODE", "2"}, {"PRINT DISPOSITION", "2"}, {"PRINT COPIES", "1"}, {"PRINT REPORT", "49"}};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}
// The pages of the six orders' report (form feeds + 1): 24 lines of
// details, the footing's page and what follows the last form feed;
// without a FORM, on FORM20 (five orders on the first page) and on
// FORM20NF.
constexpr size_t kRptStartNoFormPages = 3, kRptStartForm20Pages = 4, kRptStartForm20NfPages = 3;
// The fixture's form and printer.
const RptStartSettings kRptStartFormPrinter = {{"PRINT FORM", "FORM20"}, {"PRINT PRINTER", "PRT1"}};

TEST_F(RptStartSession, TheFormAndPrinterShapeThePrintFileAndTheJob) {
  ChildResult r = run(rptstart_spool(kRptStartFormPrinter));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos);
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "");
  const std::string prt = read_file(path);
  rptstart_check_golden("rptstart-session.prt", prt);
  // 60 columns, pages of at most 20 lines, the last form feed at the end.
  EXPECT_LE(rptstart_widest(prt), 60u);
  for (const std::string& page : rptstart_pages(prt)) EXPECT_LE(std::count(page.begin(), page.end(), '\n'), 20);
  EXPECT_EQ(rptstart_pages(prt).size(), kRptStartForm20Pages);
  ASSERT_FALSE(prt.empty());
  EXPECT_EQ(prt.back(), '\f');
  std::string job = read_file(path + ".cfg");
  const size_t user = job.find("\n-user=");
  ASSERT_NE(user, std::string::npos) << job;
  job.replace(user + 7, job.find('\n', user + 1) - user - 7, "USER");
  rptstart_check_golden("rptstart-session.cfg", job);
  EXPECT_NE(job.find("\n-form_name=FORM20\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\n-printer_name=PRT1\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\n-printer_queue=QUEUE1\n"), std::string::npos) << job;
  EXPECT_EQ(read_file(s.dir.file("script.log")), "kivo_print\n-config=" + path + ".cfg\n" + path + "\n");
}

TEST(RptStartSessions, SetUpTable) {
  struct Case {
    const char* what;
    RptStartSettings set;
    size_t width;       // widest line at most
    size_t pages;       // form feeds + 1
    int page_lines;     // lines of a page at most
    std::string tail;   // what follows the last detail line
  };
  // PV IMAGE's report footing frame has no images: after the last detail
  // line come the form feed of the footing's (empty) page, whatever the
  // form says, and the form's form feed after the report when it asks.
  const Case cases[] = {
      {"no FORM: 80 columns by 60 lines", rptstart_spool({}), 80, kRptStartNoFormPages, 60, "\r\f\r\f"},
      {"the fixture's form: 60 columns by 20 lines", rptstart_spool(kRptStartFormPrinter), 60, kRptStartForm20Pages, 20,
       "\r\f\r\f"},
      {"a form without form feeds: the footing's page still begins with one", rptstart_spool({{"PRINT FORM", "FORM20NF"}}),
       60, kRptStartForm20NfPages, 20, "\r\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RptStartSession one;
    ASSERT_NO_FATAL_FAILURE(one.SetUp());
    ChildResult r = one.run(c.set);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string path = one.s.find("PRTFI000");
    ASSERT_NE(path, "") << r.err;
    const std::string prt = read_file(path);
    EXPECT_LE(rptstart_widest(prt), c.width);
    EXPECT_EQ(rptstart_pages(prt).size(), c.pages);
    for (const std::string& page : rptstart_pages(prt))
      EXPECT_LE(std::count(page.begin(), page.end(), '\n'), c.page_lines);
    const size_t last = prt.rfind("END OF ORDERS");
    ASSERT_NE(last, std::string::npos) << prt;
    EXPECT_EQ(prt.substr(last + 13), c.tail);
  }
}

// The viewer at the report's end: PRINT ON SCREEN shows page 1 of the
// report the set-up started; END prints it, CANCEL leaves no print file
// and runs no script; a "PDF" report runs no viewer.
TEST(RptStartSessions, ViewerTable) {
  struct Case {
    const char* what;
    RptStartSettings set;
    std::string replies;
    bool shown;     // PRINT ON SCREEN showed page 1
    bool printed;   // handed to the print script
  };
  const Case cases[] = {
      {"END prints", rptstart_spool({{"PRINT ON SCREEN", "49"}}), "option=274\n", true, true},
      {"CANCEL does not print", rptstart_spool({{"PRINT ON SCREEN", "49"}}), "option=278\n", true, false},
      {"a PDF report runs no viewer",
       rptstart_spool({{"PRINT ON SCREEN", "49"}, {"PRINT MODE", "3"}, {"PRINT FORMAT", "PDF"}}), "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RptStartSession one;
    ASSERT_NO_FATAL_FAILURE(one.SetUp());
    const std::string script = one.s.dir.file("replies.txt");
    std::ofstream(script) << c.replies;
    ChildResult r = one.run(c.set, {{"KIVO_WM_SCRIPT", script},
                                    {"KIVO_WM_LOG", one.s.dir.file("wm.log")},
                                    {"KIVO_427_PRINT_FILES", "1"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = read_file(one.s.dir.file("wm.log"));
    EXPECT_EQ(log.find("Page: 1 ") != std::string::npos, c.shown) << log;
    if (c.shown) {
      EXPECT_NE(log.find("ORDERS AND THEIR TEXT"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("no reply left"), std::string::npos) << log;
    const std::string script_log = read_file(one.s.dir.file("script.log"));
    EXPECT_EQ(script_log.find("kivo_print") != std::string::npos, c.printed) << script_log;
    if (!c.printed && c.shown) {
      EXPECT_EQ(one.s.find("PRTFI000"), "");
    }
  }
}

// An OUTPUT process `name` (its process line's further words `attrs`)
// asking for the standard page heading, with the print settings `settings`
// and a detail frame without principal file (run once) of one line
// "DETAIL LINE"; with `top`, a SUBR process of that name running it.
std::string rptstart_std_text(const std::string& name, const std::string& attrs, const RptStartSettings& settings,
                              const std::string& top = "") {
  std::string t = output_process_text(name, "save=0 stamp=9000,270 pgh=1 " + attrs, settings);
  if (!top.empty())
    t += "process PVX 01 SUBR \"" + top + "\" desc=\"Runs the report\" save=0 stamp=9000,271\n"
         "stmt PVX 01 SUBR \"" + top + "\" ep=1 OUTPUT PVX \"" + name + "\" \"\" N 0\n"
         "stmt PVX 01 SUBR \"" + top + "\" ep=1 END\n";
  const std::string key = "rec 0=u8:3 1=\"" + name + "\" ";
  t += "file FRAME PVX 01\n" + key +
       "31=u8:0 32=u32:1 66=u8:1 67=1 68=u32:1 72=u32:1 76=u32:1 80=u32:30 84=u8:0 85=000 88=u8:0 89=0 90=00000 "
       "95=zero:2 97=00 99=u8:0 100=u8:0 101=00 128=u16:0 131=0 132=u32:0\n";
  t += "file IMAGE PVX 01\n" + key + "31=u8:0 32=u32:1 36=u8:1 72=u32:1 76=u32:1 80=u32:1 84=u32:30 88=u32:32767 92=u32:32767\n";
  t += "file ROW PVX 01\n" + key + "31=u8:0 32=u32:1 36=u8:1 40=u32:1 44=\"DETAIL LINE\"\n";
  return t;
}

// The lines of a print file's first page from its first non-empty one.
std::vector<std::string> rptstart_first_page_lines(const std::string& prt) {
  std::vector<std::string> out(1);
  const std::vector<std::string> pages = rptstart_pages(prt);
  for (char ch : pages.front()) {
    if (ch == '\n') {
      out.emplace_back();
    } else if (ch != '\r') {
      out.back() += ch;
    }
  }
  while (out.size() > 1 && out.front().empty()) out.erase(out.begin());
  return out;
}

// What rpt_start leaves, read from the standard page heading a real
// OUTPUT process prints from its standard record: the report's width (the
// heading's first line ends with the page number at the last column), its
// name (the heading's second line: the report title, else the process's
// name; a modification log's named after its invoker and printed into
// "MODLOG.."), and the page length (no page longer than it); the no-FORM
// report's page equal to a golden one, the date made a pattern.
TEST(RptStartSessions, WhatTheStartLeaves) {
  struct Case {
    const char* what;
    std::string text;   // the processes written by the test
    const char* top;    // the SUBR process run
    size_t width;       // the heading's first line
    std::string name;   // the heading's second line holds it
    int page_lines;     // lines of a page at most
    const char* file;   // print file name begins so
    const char* golden = nullptr;
  };
  const RptStartSettings keep = {{"PRINT REPORT", "49"}, {"PRINT MODE", "3"}};
  const RptStartSettings wide = {{"PRINT REPORT", "49"}, {"PRINT MODE", "3"}, {"PRINT FORM", "FORM132"}};
  const Case cases[] = {
      {"no FORM: 80 by 60, the process's name", rptstart_std_text("PV STDSTART", "", keep, "PV STDSTARTTOP"),
       "pv_stdstarttop", 80, "PV STDSTART", 60, "PRTFI000", "rptstart-stdhdg.prt"},
      {"width 0 and a 132-column form", rptstart_std_text("PV STDSTART", "", wide, "PV STDSTARTTOP"), "pv_stdstarttop",
       132, "PV STDSTART", 66, "PRTFI000"},
      {"the report title names the report, all of its 60 characters",
       rptstart_std_text("PV STDSTART", "heading=\"Orders and their texts by the report title\"", keep,
                         "PV STDSTARTTOP"),
       "pv_stdstarttop", 80, "Orders and their texts by the report title", 60, "PRTFI000"},
      {"STANDARD MOD LOG of a process without print file name", rptstart_std_text("STANDARD MOD LOG", "", keep),
       "pv_modtop", 80, ": PV MODTOP", 60, "MODLOG00"},
      {"STANDARD MOD LOG named by its invoker's title", rptstart_std_text("STANDARD MOD LOG", "", keep), "pv_modtitled",
       80, ": Titled mods", 60, "MODLOG00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RptStartSession one;
    ASSERT_NO_FATAL_FAILURE(one.SetUp());
    ASSERT_EQ(load_description(one.s, c.text), "");
    ChildResult r = one.s.start("subr", c.top, {{"KIVO_STD_PGH_MASK", "06/05/8877"}}, "PVX");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
    const std::string path = one.s.find(c.file);
    ASSERT_NE(path, "") << r.err;
    const std::string prt = read_file(path);
    const std::vector<std::string> lines = rptstart_first_page_lines(prt);
    ASSERT_GE(lines.size(), 3u) << prt;
    EXPECT_EQ(lines[0].size(), c.width) << prt;
    EXPECT_LT(lines[0].find_last_not_of("0123456789") + 1, lines[0].size()) << prt;
    EXPECT_NE(lines[1].find(c.name), std::string::npos) << prt;
    EXPECT_NE(prt.find("DETAIL LINE"), std::string::npos) << prt;
    for (const std::string& page : rptstart_pages(prt)) EXPECT_LE(std::count(page.begin(), page.end(), '\n'), c.page_lines);
    if (c.golden != nullptr)
      rptstart_check_golden(c.golden, std::regex_replace(prt, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4}"), "MM/DD/YYYY"));
  }
}

}  // namespace
