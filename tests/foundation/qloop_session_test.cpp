// A whole session compiles the routine that a query's read loop GOSUBs for
// every record: the label "PROCESS QUERY RECORD" of "0LA" becomes a COPY of
// the library of that name, whose CALL of PB_PROCESS_REC runs (seen in the
// instruction trace) and, outside a query's loop, lets the process go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

class QueryLoopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "query-loop-0la.txt", "query-loop-run.txt"}), "");
  }
  Session s;
};

TEST_F(QueryLoopSession, TheHandOverRoutineCallsTheLibraryOf0LA) {
  const std::string out = s.dir.file("hand"), trace = s.dir.file("trace");
  ChildResult r = s.start("subr", "hand_over", {{"KIVO_INST_TRACE", trace}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(out)) << r.out << r.err;
  EXPECT_EQ(read_file(out), "back\n");
  ASSERT_TRUE(fs::exists(trace));
  const std::string t = read_file(trace);
  // Each line: address, T/F state, the handler's name (INST_ or RLOC_ first).
  size_t copy = t.find("_COPY "), call = t.find("_CALL "), end = t.find("_END_COPY ");
  ASSERT_NE(call, std::string::npos) << t;
  EXPECT_LT(copy, call);
  ASSERT_LT(call, end);
  // The routine was found and succeeded: the level is true after it.
  size_t line = t.rfind('\n', end);
  EXPECT_EQ(t.substr(line + 10, 1), "T") << t.substr(line + 1, end - line);
}

}  // namespace
