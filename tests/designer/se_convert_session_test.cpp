// The text conversion of the design tools in whole sessions
// (tests/data/se-convert-run.txt): kivo runs a SUBR that turns a statement
// line naming a token into a record and back through SE_CONVERT_FROM_TEXT
// and SE_CONVERT_TO_TEXT, and one that does the same to the statement
// records of a process; what they leave in "run.out" is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"
#include "support/tempdir.h"

namespace {

// What kivo running the SUBR proc of "0XY" over the fixtures left: its
// exit status, its output and the home directory's "run.out".
struct SeConvertRun {
  int status = -1;
  std::string trace, run_out;
};

SeConvertRun run_se_convert_subr(const std::string& proc) {
  SeConvertRun out;
  Session s;
  const std::string loaded = s.load({"orders-app.txt", "orders-run.txt", "se-dict.txt", "se-convert-run.txt"});
  if (!loaded.empty()) {
    out.trace = loaded;
    return out;
  }
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  fs::current_path(s.dir.path());
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=" + proc, "-d=XDB"}, "KIVO_MENU=2", s.build_log());
  fs::current_path(here);
  out.status = r.status;
  out.trace = r.out + r.err;
  out.run_out = read_file(s.dir.file("run.out"));
  return out;
}

TEST(SeConvertSession, LineToRecordAndBackWithTheTokenStoredAsItsValue) {
  const SeConvertRun r = run_se_convert_subr("se_convert");
  SCOPED_TRACE(r.trace);
  EXPECT_EQ(r.status, 0);
  // The name Green is stored as token value 2 in digit count + 1
  // characters, shown as the name again, and the record parsed back from
  // that text equals the first; the handle ends once.
  EXPECT_EQ(r.run_out,
            "beg 1\nfrom 1 02\nto 1       IF       TAP COLOUR                     EQ     Green\nback 1 equal\n"
            "end 1\nendagain 0\n");
}

// kivo reads the statement records of the X12 fixture's "TOK SUB" of
// "TAP" (its IF on the coded field, its SET of a predefined field, its
// END), turns each into a line and parses the line back into the record,
// and every record comes back equal to its stored copy.
TEST(SeConvertSession, ProcessStatementRecordsToTextAndBack) {
  const SeConvertRun r = run_se_convert_subr("se_stmts");
  SCOPED_TRACE(r.trace);
  EXPECT_EQ(r.status, 0);
  // The token value 03 shows as its name, the field of "0LA" with dashes.
  EXPECT_EQ(r.run_out,
            "to 1       IF       TAP COLOUR                     EQ     Blue\nback 1 equal\n"
            "to 1 T     SET      --- USER ID                    =      ABC\nback 1 equal\n"
            "to 1       END\nback 1 equal\ndone\n");
}

}  // namespace
