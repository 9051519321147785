// Whole session of XML reports: OX XMLTOP (tests/data/xmlreport-run.txt)
// runs the OUTPUT process OX XML over PVORD's six orders, its print format
// "XML" and its print on screen '1', then OX XMLONE, whose one line holds
// markup characters. Each report leaves its own
// well-formed, private XML file, equal to the golden one; no viewer runs
// and nothing goes to the print script.
//
// Regenerate the golden after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/child.h"
#include "support/session.h"
#include "report_fixture.h"

namespace {

TEST(XmlReportSession, TwoReportsTwoPrivateWellFormedFiles) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "opexec-run.txt",
                    "xmlreport-run.txt"}),
            "");
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  install_kivo_print(s.dir.path());
  ChildResult r = s.start("subr", "ox_xmltop", {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos);
  const std::string first = s.find("PRTFI000.xml"), second = s.find("PRTFI001.xml");
  ASSERT_NE(first, "");
  ASSERT_NE(second, "");
  const std::string xml = read_file(first);
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("xmlreport-orders.xml"), xml);
  EXPECT_EQ(xml, read_file(golden("xmlreport-orders.xml")));
  const std::string one = read_file(second);
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("xmlreport-one.xml"), one);
  EXPECT_EQ(one, read_file(golden("xmlreport-one.xml")));
  for (const std::string& p : {first, second}) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(run_child({"/usr/bin/xmllint", "--noout", p}).status, 0) << p;
  }
  // Neither the print script nor the viewer ran.
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
  EXPECT_EQ(s.find("PRTFI000.xml.cfg"), "");
}

}  // namespace
