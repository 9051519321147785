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

#include "session_fixture.h"

namespace {

TEST(ActQuerySession, TheBatchProcessSeesTheSelectedRecordsInSortedOrderWithTheBreaks) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "actquery-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  ChildResult setup = s.run({"-a=0XY", "-t=subr", "-p=aq_setup", "-d=XDB"}, "KIVO_MENU=2");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.run({"-a=0XY", "-t=inquiry", "-p=aq_top", "-d=XDB"}, "KIVO_MENU=2",
                        {{"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "BEGIN A\n0001 ZED\n0006 MOO\n0004 ANT\nEND A\n"
            "BEGIN C\n0003 MID\n0005 BEE\nEND C\n")
      << r.err << s.log() << read_file(s.dir.file("build.log"));
}

}  // namespace
