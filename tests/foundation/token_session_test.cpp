// A whole session shows a coded field's values as their token texts: kivo
// runs a SUBR that moves a coded binary field into text fields, once with a
// value that has a token in the application's TOKEN file and once with one
// that has none, and converts the first value to text through the element's
// conversion block (CNV TEXT); a command writes the three texts to a file of
// the session's home directory, which the test reads. Both paths read the
// one list of the element's coded values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(TokenSession, CodedValueShowsItsTokenText) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "token-run.txt"}), "");
  const std::string out = s.dir.file("run.out");
  ChildResult r = s.start("subr", "token_run", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(out)) << r.out << r.err << read_file(s.dir.file("build.log"));
  // Value 2 is "Green"; value 7 has no token of COLOUR (only of COLOURS,
  // and of the list of the other kind).
  EXPECT_EQ(read_file(out), "Green ??? Green\n") << r.out << r.err << read_file(s.dir.file("usage.log"));
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE TOKEN RUN\n");
}

}  // namespace
