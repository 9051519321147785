// A whole session runs a batch process: kivo runs NIGHTLY
// (tests/data/batch-run.txt), an ACTION process over the native file
// BATORD that BAT SETUP filled with three records. Its detail frame copies
// each record into BATOUT, in key order; its range frames and its detail
// frame leave messages, which the action log keeps under one family and
// hands to "CONSTRAIN ALOG ID" when the process ends: the stand-in of that
// process writes the family's lines to the standard error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

std::vector<std::string> alog_lines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ALOG ", 0) == 0 || line.rfind("CONSTRAIN ALOG ID", 0) == 0) out.push_back(line);
  return out;
}

TEST(BatchSession, TheDetailFrameSeesEveryRecordAndTheLogHoldsEachGroup) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "batch-run.txt"}), "");
  ChildResult setup = s.start("subr", "bat_setup");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("action", "nightly", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB ACTION NIGHTLY\n0LA/00/XDB ACTION CONSTRAIN ALOG ID\n") << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "BATOUT"),
            (std::vector<std::string>{"0001FIRST       ", "0002SECOND      ", "0003THIRD       "}))
      << r.out << r.err;
  EXPECT_EQ(alog_lines(r.err),
            (std::vector<std::string>{
                "CONSTRAIN ALOG ID family=1",
                "ALOG family=1 seq=1 proc=NIGHTLY label=Range begin file=BATORD key= first=1 text=RUN BEGINS",
                "ALOG family=1 seq=2 proc=NIGHTLY label=Detail file=BATORD key=0001 first=1 text=COPIED",
                "ALOG family=1 seq=3 proc=NIGHTLY label=Detail file=BATORD key=0002 first=1 text=COPIED",
                "ALOG family=1 seq=4 proc=NIGHTLY label=Detail file=BATORD key=0003 first=1 text=COPIED",
                "ALOG family=1 seq=5 proc=NIGHTLY label=Range end file=BATORD key=0003 first=1 text=RUN ENDS",
            }))
      << r.err;
}

}  // namespace
