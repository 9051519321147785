// A whole session works with dates and conversions: kivo runs a SUBR that
// puts a date into a binary date field by CNV PORT, adds a month across a
// leap-year February, names the weekday, writes the date back as text,
// writes a record member by member into one text field by CNV PORT and
// turns a constant into a 4-byte code by CNV BIN; a command writes the
// four texts to a file of the session's home directory, which the test
// reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(DateCnvSession, DatesAndConversionsReachTheCommand) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "datecnv-run.txt"}), "");
  const std::string out = s.dir.file("run.out");
  ChildResult r = s.start("subr", "date_cnv_run", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(out)) << r.out << r.err << read_file(s.dir.file("build.log"));
  // The record's text is one argument: "Bolts", a blank, the quantity in
  // its 11 characters (a sign place first), a blank, the logic value "1".
  EXPECT_EQ(read_file(out), "Thursday 20240229 Bolts  42        1 abcd\n") << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE DATE CNV RUN\n");
}

}  // namespace
