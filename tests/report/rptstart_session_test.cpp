// Whole sessions start and end a report through the report set-up: PV
// STARTTOP runs the OUTPUT process PV START (both written by the test, with
// the FORM and PRINTER of tests/data/rptstart-run.txt) over PVORD's six
// orders: the executor starts its report from the process's print
// settings, its FORM and PRINTER, writes its detail image (four rows, the
// last "END OF ORDERS") an order, ends it with its report footing (a frame
// without images, on a page of its own) and hands it over. The sessions
// leave print files and job files checked against goldens and by their
// pages. What the set-up leaves inside the report (its name, size, BROWSE
// file and standard record) is read through the report stand-in's control
// (KIVO_STANDIN_REPORT "START=n") over PV IMAGE of
// tests/data/imgreport-run.txt.
//
// Regenerate the goldens after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The standard record with the date of the run (the built-in mask's
// "MM/DD/YY HH:MN SS.TH") made a pattern.
std::string rptstart_undated(const std::string& rec) {
  return std::regex_replace(rec, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2} [0-9]{2}\\.[0-9]{2}"),
                            "MM/DD/YY HH:MN SS.TH");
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
    write_file(s.dir.file("kivo_print"), read_file(KIVO_SOURCE_DIR "/tools/scripts/kivo_print"));
    chmod(s.dir.file("kivo_print").c_str(), 0700);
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

// What rpt_start leaves: the report's name (its title, else the process's
// name), width and page length, the BROWSE file only when asked for with
// its records in order by key 0 and in reverse by key 1, the standard
// record equal to a golden one; a modification log's report named after
// its invoker, printed into "MODLOG..".
TEST(RptStartSessions, WhatTheStartLeaves) {
  struct Case {
    const char* what;
    const char* proc;
    std::string set;
    std::string name;   // "report name ..." line
    std::string size;   // "report width ... lines ..." line
    int browse;
    const char* file;   // print file name begins so
    std::string browse_recs = "";  // BROWSE records written into the BROWSE file
    std::string keys = "";         // their order by key 0 and by key 1 read back
    std::string std_has = "";      // text of the standard record
  };
  // Pages and lines as little-endian words: a byte-wise order would put
  // page 256 before page 1 and line 258 before line 3.
  const std::string recs = "2,7,PVX,PVORD,0001|1,258,PVX,PVORD,0002|256,3,PVX,PVORD,0003|1,3,PVX,PVORD,0004|2,3,PVX,PVORD,0005";
  const Case cases[] = {
      {"no FORM: 80 by 60, the process's name", "pv_imgtop", "49:#3|62:1", "PV IMAGE", "80 lines 60", 0, "PRTFI000"},
      {"width 0 and a 132-column form", "pv_imgtop", "49:#3|62:1|19:FORM132   ", "PV IMAGE", "132 lines 66", 0,
       "PRTFI000"},
      {"BROWSE made when its setting is 1", "pv_imgtop", "49:#3|62:1|319:1", "PV IMAGE", "80 lines 60", 1, "PRTFI000"},
      {"BROWSE ordering its records both ways", "pv_imgtop", "49:#3|62:1|319:1", "PV IMAGE", "80 lines 60", 1,
       "PRTFI000", recs,
       "report browse key 0: 1.3 1.258 2.3 2.7 256.3\nreport browse key 1: 256.3 2.7 2.3 1.258 1.3\n"},
      {"no BROWSE with its setting 0", "pv_imgtop", "49:#3|62:1|319:0", "PV IMAGE", "80 lines 60", 0, "PRTFI000",
       recs, ""},
      {"the report title names the report, 60 characters in the standard record", "pv_titletop", "49:#3|62:1",
       "Orders and their texts by the", "80 lines 60", 0, "PRTFI000", "", "", "Orders and their texts by the report title"},
      {"STANDARD MOD LOG of a process without print file name", "pv_modtop", "49:#3|62:1", ": PV MODTOP",
       "80 lines 60", 0, "MODLOG00"},
      {"STANDARD MOD LOG named by its invoker's title", "pv_modtitled", "49:#3|62:1", ": Titled mods", "80 lines 60", 0,
       "MODLOG00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RptStartSession one;
    ASSERT_NO_FATAL_FAILURE(one.SetUp());
    const std::string std_path = one.s.dir.file("std.rec");
    std::string control = "START=1;STD=" + std_path + ";SET=" + c.set;
    if (!c.browse_recs.empty()) control += ";BROWSE=" + c.browse_recs;
    ChildResult r = one.s.start("subr", c.proc, {{"KIVO_STANDIN_REPORT", control}}, "PVX");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const size_t at = r.err.find("report name ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find(c.name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("report width " + c.size + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("report browse " + std::to_string(c.browse) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(one.s.find(c.file), "") << r.err;
    if (!c.browse_recs.empty()) {
      const size_t keys = r.err.find("report browse key ");
      if (c.keys.empty()) {
        EXPECT_EQ(keys, std::string::npos) << r.err;
      } else {
        ASSERT_NE(keys, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(keys, c.keys.size()), c.keys) << r.err;
      }
    }
    if (!c.std_has.empty()) {
      EXPECT_NE(read_file(std_path).find(c.std_has), std::string::npos);
    }
    if (std::string(c.proc) == "pv_imgtop" && c.browse == 0 && c.size == "80 lines 60")
      rptstart_check_golden("rptstart-session.std", rptstart_undated(read_file(std_path)));
  }
}

}  // namespace
