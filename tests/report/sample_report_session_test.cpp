// The sample application's reports as a user runs them (tools/mkdata/
// sample.txt): ORDERS REPORT prints the orders by customer under the
// standard page and column headings, each customer with its standard
// subheading and subtotal, and the grand total; ORDER INQUIRY prints the
// order it shows; ORDERS REPORT with the print format "XML" leaves the
// same report as an XML file. The orders are those of ORDERS SETUP and four more of
// the test's own, of three customers. The print files and job files are
// checked against goldens, a page heading's date by its pattern.
//
// Regenerate the goldens after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "support/child.h"
#include "support/session.h"

namespace {

void sample_check_golden(const std::string& name, const std::string& got) {
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden(name), got);
  EXPECT_EQ(got, read_file(golden(name))) << name;
}

// The job file with the session's user name as "USER".
std::string sample_job(const std::string& path) {
  std::string job = read_file(path + ".cfg");
  if (const size_t user = job.find("\n-user="); user != std::string::npos)
    job.replace(user + 7, job.find('\n', user + 1) - user - 7, "USER");
  return job;
}

// The standard page heading's date (KIVO_STD_PGH_MASK below) as a pattern.
constexpr const char* kSampleDateMask = "06/05/8877";
std::string sample_undated(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4}"), "MM/DD/YYYY");
}

class SampleReportSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
    // The session's login is the administrator SMP, the user id a
    // standard page heading shows.
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    write_file(s.dir.file("user.txt"),
               std::string("file USER\nrec 0=SMP 3=\"") + pw->pw_name + "\" 153=XDB 266=1\n");
    ASSERT_EQ(load_data_dir(s.dir.path(), s.dir.file("user.txt")), "");
    ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Four more orders: customers ACME, BOLT and CARGO in all.
    const std::string desc = s.dir.file("more.txt");
    std::string text = "process 0XY 01 SUBR \"MORE ORDERS\" stamp=9000,392\n";
    const char* orders[][4] = {{"0003", "BOX OF CLIPS", "CARGO", "7.25"},
                               {"0004", "TWO ERASERS", "ACME", "0.80"},
                               {"0005", "DESK LAMP", "CARGO", "100.00"},
                               {"0006", "INK", "BOLT", "19.99"}};
    for (const auto& o : orders) {
      text += std::string("stmt 0XY 01 SUBR \"MORE ORDERS\" ep=1 SET 0XY ORD-NO \"\" \"\" ") + o[0] + "\n";
      text += std::string("stmt 0XY 01 SUBR \"MORE ORDERS\" ep=1 SET 0XY ORD-TEXT \"\" \"\" \"") + o[1] + "\"\n";
      text += std::string("stmt 0XY 01 SUBR \"MORE ORDERS\" ep=1 SET 0XY ORD-CUST \"\" \"\" ") + o[2] + "\n";
      text += std::string("stmt 0XY 01 SUBR \"MORE ORDERS\" ep=1 SET 0XY ORD-AMT \"\" \"\" ") + o[3] + "\n";
      text += "stmt 0XY 01 SUBR \"MORE ORDERS\" ep=1 WRITE 0XY ORDERS 0\n";
    }
    text += "stmt 0XY 01 SUBR \"MORE ORDERS\" ep=1 END\n";
    write_file(desc, text);
    ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
    r = s.run({"-a=0XY", "-t=subr", "-p=more_orders", "-d=XDB"}, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    install_kivo_print(s.dir.path());
  }
  Session s;
};

// The standard page heading (the database's name, the heading text with
// the date, the page label and number, the report's name) and the column
// headings from the items' heading texts on each page; a block per
// customer under its standard subheading (the range field's description
// and the customer), its lines in order number, its standard subtotal
// (through STANDARD SUBTOTAL, the total under the amount); the grand total
// after the last; the report handed to the print script with its job file.
TEST_F(SampleReportSession, OrdersReportPrintsEachCustomerAndTheTotals) {
  ChildResult r = s.run({"-a=0XY", "-t=output", "-p=orders_report", "-d=XDB"}, "",
                        {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}, {"KIVO_STD_PGH_MASK", kSampleDateMask}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << r.err;
  const std::string text = read_file(path);
  EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]{2}/[0-9]{2}/[0-9]{4} "))) << text;
  sample_check_golden("sample-orders.prt", sample_undated(text));
  sample_check_golden("sample-orders.cfg", sample_job(path));
  EXPECT_EQ(read_file(s.dir.file("script.log")), "kivo_print\n-config=" + path + ".cfg\n" + path + "\n");
}

// A process that runs ORDERS REPORT twice in one session: the second run
// prints every order as the first did, into a report of its own.
TEST_F(SampleReportSession, OrdersReportRunTwicePrintsItsOrdersBothTimes) {
  const std::string desc = s.dir.file("twice.txt");
  write_file(desc,
             "process 0XY 01 SUBR \"REPORT TWICE\" stamp=9000,393\n"
             "stmt 0XY 01 SUBR \"REPORT TWICE\" ep=1 OUTPUT 0XY \"ORDERS REPORT\" \"\" N 0\n"
             "stmt 0XY 01 SUBR \"REPORT TWICE\" ep=1 OUTPUT 0XY \"ORDERS REPORT\" \"\" N 0\n"
             "stmt 0XY 01 SUBR \"REPORT TWICE\" ep=1 END\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=report_twice", "-d=XDB"}, "", {{"KIVO_STD_PGH_MASK", kSampleDateMask}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string first = s.find("PRTFI000"), second = s.find("PRTFI001");
  ASSERT_NE(first, "") << r.err;
  ASSERT_NE(second, "") << r.err;
  EXPECT_EQ(sample_undated(read_file(first)), read_file(golden("sample-orders.prt")));
  EXPECT_EQ(sample_undated(read_file(second)), read_file(golden("sample-orders.prt")));
}

// ORDERS REPORT run by a process that sets the print format "XML" first
// (a process's print settings start as its invoker's): the same report
// as a well-formed XML file of its own, the elements of each order
// line's item widgets holding the order's fields, equal to the golden
// one; nothing goes to the print script.
TEST_F(SampleReportSession, OrdersReportAsXmlLeavesAWellFormedFileOfTheOrders) {
  const std::string desc = s.dir.file("xml.txt");
  write_file(desc,
             "process 0XY 01 SUBR \"REPORT AS XML\" stamp=9000,394\n"
             "stmt 0XY 01 SUBR \"REPORT AS XML\" ep=1 SET 0LA \"PRINT FORMAT\" \"\" \"\" XML\n"
             "stmt 0XY 01 SUBR \"REPORT AS XML\" ep=1 OUTPUT 0XY \"ORDERS REPORT\" \"\" N 0\n"
             "stmt 0XY 01 SUBR \"REPORT AS XML\" ep=1 END\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=report_as_xml", "-d=XDB"}, "",
                        {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}, {"KIVO_STD_PGH_MASK", kSampleDateMask}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000.xml");
  ASSERT_NE(path, "") << r.err;
  EXPECT_EQ(run_child({"/usr/bin/xmllint", "--noout", path}).status, 0) << read_file(path);
  const std::string xml = read_file(path);
  // Each order's fields in the elements of its line's item widgets.
  for (const char* element : {"<ORDER-NO>0001</ORDER-NO>", "<DESCRIPTION>TEN PENCILS</DESCRIPTION>",
                              "<AMOUNT> 12.50</AMOUNT>", "<ORDER-NO>0005</ORDER-NO>",
                              "<DESCRIPTION>DESK LAMP</DESCRIPTION>", "<AMOUNT> 100.00</AMOUNT>"})
    EXPECT_NE(xml.find(element), std::string::npos) << element;
  sample_check_golden("sample-orders.xml", sample_undated(xml));
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
}

// A report's text as its lines: form feeds and carriage returns dropped,
// each run of blanks one blank, blank lines left out.
std::vector<std::string> sample_text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&]() {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (const char c : text) {
    if (c == '\n' || c == '\f') {
      flush();
    } else if (c == ' ') {
      if (!line.empty() && line.back() != ' ') line += c;
    } else if (c != '\r') {
      line += c;
    }
  }
  flush();
  return lines;
}

// ORDERS REPORT PDF: the designed report as a PDF with its job file,
// handed to the print script. Its text has the lines, subtotals and grand
// total of the same frames printed to a text file (ORDERS LINES TEXT) and
// as many pages (one more than the text's form feeds, the last of which
// starts an empty page), in Courier, not embedded; its first page shows
// the heading and its second the orders.
TEST_F(SampleReportSession, OrdersReportPdfPrintsTheSameReportAsAPdf) {
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tests/data/orders-lines-text.txt"), "");
  ChildResult t = s.run({"-a=0XY", "-t=output", "-p=orders_lines_text", "-d=XDB"}, "");
  ASSERT_EQ(t.status, 0) << t.out << t.err;
  const std::string text_path = s.find("PRTFI000");
  ASSERT_NE(text_path, "") << t.err;
  const std::string printed = read_file(text_path);
  sample_check_golden("sample-orders-lines.prt", printed);
  std::remove(text_path.c_str());
  std::remove((text_path + ".cfg").c_str());
  ChildResult r = s.run({"-a=0XY", "-t=output", "-p=orders_report_pdf", "-d=XDB"}, "",
                        {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000.pdf");
  ASSERT_NE(path, "") << r.err;
  const std::string job = path.substr(0, path.size() - 4) + ".cfg";
  EXPECT_NE(read_file(job).find("\n-format=PDF\n"), std::string::npos) << read_file(job);
  EXPECT_EQ(read_file(s.dir.file("script.log")), "kivo_print\n-config=" + job + "\n" + path + "\n");
  const ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string text = run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
  sample_check_golden("sample-orders-pdf.txt", text);
  EXPECT_EQ(sample_text_lines(text), sample_text_lines(printed));
  const std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  const size_t text_pages = size_t(std::count(printed.begin(), printed.end(), '\f')) + 1;
  EXPECT_NE(info.find("\nPages:           " + std::to_string(text_pages) + "\n"), std::string::npos) << info;
  const std::string fonts = run_child({"/usr/bin/pdffonts", path}).out;
  EXPECT_NE(fonts.find("\nCourier "), std::string::npos) << fonts;
  for (const char* embedded : {" yes ", "TrueType"}) EXPECT_EQ(fonts.find(embedded), std::string::npos) << fonts;
  // Rows of 12 points from 36 points down: the heading on row 1 of page
  // 1, the orders from row 1 of page 2; nothing below them on page 1.
  const std::vector<int> first = pdf_page_dark_pixels(path, 1, {{36, 48}, {60, 200}});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_GT(first[0], 0);
  EXPECT_EQ(first[1], 0);
  const std::vector<int> second = pdf_page_dark_pixels(path, 2, {{36, 200}});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_GT(second[0], 0);
}

// The operator types an order's number and presses ENTER: that order is
// printed, in a report of its own; END leaves.
TEST_F(SampleReportSession, OrderInquiryPrintsTheOrderShown) {
  const std::string script = s.dir.file("inquiry-replies.txt");
  write_file(script, "value=2,13,\"0005\" option=304\noption=274\n");
  ChildResult r = s.run({"-a=0XY", "-t=inquiry", "-p=order_inquiry", "-d=XDB"}, "",
                        {{"KIVO_WM_SCRIPT", script}, {"KIVO_SCRIPT_LOG", s.dir.file("script.log")}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << r.err;
  sample_check_golden("sample-inquiry.prt", read_file(path));
  EXPECT_EQ(s.find("PRTFI001"), "") << "one ENTER, one report";
}

}  // namespace
