// A whole session: kivo runs a SUBR whose SET names a field of an
// application that does not exist. The module builds (the statement
// compiles into ABORT 101910), the run ends with 300540, and the
// instruction trace (KIVO_INST_TRACE) lists the ABORT as the last
// instruction run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/session.h"

namespace {

TEST(SessionAbort, SetOfAFieldOfAnUnknownApplicationStopsAtItsAbort) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "set-abort.txt"}), "");
  std::string trace = s.dir.file("inst.trace");
  ChildResult r = s.start("subr", "set_abort", s.build_log({{"KIVO_INST_TRACE", trace}}));
  SCOPED_TRACE(r.out + r.err);
  // The module built: no compile errors were listed.
  EXPECT_EQ(r.err.find("EM BUILD ERRORS"), std::string::npos);
  // The run ended with the run error.
  EXPECT_NE((r.out + r.err).find("startup error: 300540"), std::string::npos);
  // The last instruction the trace lists (a line that begins with its
  // address; the ABORT is listed by its relocating entry, as it runs for
  // the first time) is the ABORT.
  std::istringstream in(read_file(trace));
  std::string line, last;
  int insts = 0;
  while (std::getline(in, line)) {
    if (line.size() < 9 || line[8] != ' ' ||
        line.find_first_not_of("0123456789ABCDEF") != 8)
      continue;
    last = line;
    ++insts;
  }
  EXPECT_EQ(insts, 1) << read_file(trace);
  EXPECT_NE(last.find("ABORT "), std::string::npos) << read_file(trace);
}

}  // namespace
