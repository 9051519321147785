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
#include <vector>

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

// One module of a process, its instructions relocated by their first run,
// shows a coded value under the version the process sees each time: kivo
// runs TOKVER (tests/data/tokver-run.txt), whose detail frame sets NEXT
// VERSION from each record (01, 02, 01) and writes the text of the coded
// value 2 into TVOUT. Version 02's list calls it "Verde"; the first
// record's list is not kept for the others.
TEST(TokenSession, OneModuleShowsEachVersionsTokenText) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "batch-run.txt", "tokver-run.txt"}), "");
  ChildResult setup = s.start("subr", "tv_setup");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("action", "tokver", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "TVOUT", 14),
            (std::vector<std::string>{"0001Green     ", "0002Verde     ", "0003Green     "}))
      << r.out << r.err;
}

}  // namespace
