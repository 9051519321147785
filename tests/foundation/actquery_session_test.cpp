// A whole session runs a batch process over a saved query
// (tests/data/actquery-run.txt): AQ TOP's automatic child, the ACTION
// process AQ RUN, names the QUERY process AQ PICK. Opening its files runs
// AQ PICK automatically (its selection and sort steps accept what the
// module compiled), whose SUSPEND file the query build then consumes; the
// detail frame sees only the selected records, in the query's order, and
// the range frames mark where each group begins and ends.
//
// Not run yet: AQ PICK compiles and runs automatically, but the batch
// process's PCF stream is attached without its constraint chain, so it
// reads every record in key order; attached with it, restoring AQ PICK
// from its SUSPEND file stops in the start of its predefined areas
// ("init_pdf() - invalid database").
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

TEST(ActQuerySession, TheBatchProcessSeesTheSelectedRecordsInSortedOrderWithTheBreaks) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "actquery-run.txt"}), "");
  ChildResult setup = s.start("subr", "aq_setup");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("output", "aq_top", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "BEGIN A\n0001 ZED\n0006 MOO\n0004 ANT\nEND A\n"
            "BEGIN C\n0003 MID\n0005 BEE\nEND C\n")
      << r.err << s.log() << read_file(s.dir.file("build.log"));
}

}  // namespace
