// A whole session runs batch processes over saved queries whose conditions
// compare a key with a constant shorter than the key
// (tests/data/exact-query-run.txt): GT, GE, LT and LE on a one-segment key
// and on the second segment of a two-segment key. The records delivered
// are those the selection keeps, however the read loop bounds its range:
// the loop written in the process runtime, the loop compiled through the
// library "PROCESS QUERY RECORD", and a sort that merges runs on disk.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/session.h"

namespace {

enum class Loop { kRuntime, kCompiled, kDiskMerge };

class ExactQuerySession : public ::testing::TestWithParam<Loop> {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "exact-query-run.txt"}), "");
    if (GetParam() != Loop::kRuntime) {
      ASSERT_EQ(s.load({"query-loop-0la.txt"}), "");
    }
    ChildResult setup = s.start("subr", "eq_setup");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  }
  Session s;
};

TEST_P(ExactQuerySession, ShorterConstantsDeliverWhatTheSelectionKeeps) {
  // The keys of EXQ: "000 ", 0001, 0002, 0010, 0100, 0200.
  struct Case {
    const char* top;
    const char* keys;
  } cases[] = {
      {"eq_top_gt", ":0001:\n:0002:\n:0010:\n:0100:\n:0200:\n"},  // key GT "000"
      {"eq_top_ge", ":000:\n:0001:\n:0002:\n:0010:\n:0100:\n:0200:\n"},
      {"eq_top_lt", ":000:\n:0001:\n:0002:\n"},  // key LT "001"
      {"eq_top_le", ":000:\n:0001:\n:0002:\n"},
      {"eq_top_gt2", ":0010:\n:0100:\n:0200:\n"},  // key GT "001"
      {"eq_top_seg_gt", ":0001:\n:0002:\n:0010:\n"},  // EQ-A EQ "00" and EQ-B GT "0"
      {"eq_top_seg_ge", ":000:\n:0001:\n:0002:\n:0010:\n"},
      {"eq_top_seg_lt", ":000:\n:0001:\n:0002:\n"},  // EQ-B LT "1"
      {"eq_top_seg_le", ":000:\n:0001:\n:0002:\n"},
      // Sorted by a group that is no key.
      {"eq_top_group", ":0200:\n:0100:\n:0010:\n:0002:\n:0001:\n:000:\n"},
  };
  std::map<std::string, std::string> env = {{"KIVO_QUERY_LOG", s.dir.file("query.log")}};
  if (GetParam() == Loop::kDiskMerge) {
    env["KIVO_RUN_MEM"] = "1";
    env["KIVO_DISK_SORT_THRESHOLD"] = "1";
  }
  for (const Case& c : cases) {
    ChildResult r = s.start("output", c.top, env);
    EXPECT_EQ(r.status, 0) << c.top << r.out << r.err;
    EXPECT_EQ(r.out, c.keys) << c.top << r.err << read_file(s.dir.file("query.log"));
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, ExactQuerySession, ::testing::Values(Loop::kRuntime, Loop::kCompiled, Loop::kDiskMerge),
                         [](const ::testing::TestParamInfo<Loop>& i) {
                           return i.param == Loop::kRuntime ? "RuntimeLoop"
                                  : i.param == Loop::kCompiled ? "CompiledLoop"
                                                                : "DiskMerge";
                         });

}  // namespace
