// Whole session of standard headings: OX STDTOP (tests/data/stdhdg-run.txt)
// runs OX STDHDG, an OUTPUT process that asks for the standard page and
// column headings, over PVORD's six orders. Its page begins with the
// standard page heading (the heading text with the date, the page label
// and number, the report's name) and the column headings from its items'
// heading texts, printed by the system processes of "0LA" from the
// standard record; the print file equals the golden one, the date
// compared by its pattern.
//
// Regenerate the golden after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/child.h"
#include "support/session.h"
#include "report_fixture.h"

namespace {

TEST(StdHeadingSession, ThePageAndColumnHeadingsOfTheStandardRecord) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "opexec-run.txt",
                    "stdhdg-run.txt"}),
            "");
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("subr", "ox_stdtop", {{"KIVO_STD_PGH_MASK", "06/05/8877"}}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos);
  const std::string file = s.find("PRTFI000");
  ASSERT_NE(file, "");
  const std::string text = read_file(file);
  // The date of the run, by the mask of KIVO_STD_PGH_MASK, becomes a pattern.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]{2}/[0-9]{2}/[0-9]{4} ")));
  const std::string got = std::regex_replace(text, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4}"), "MM/DD/YYYY");
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("stdhdg-orders.prt"), got);
  EXPECT_EQ(got, read_file(golden("stdhdg-orders.prt")));
}

}  // namespace
