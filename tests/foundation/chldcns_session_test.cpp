// A whole session runs a child over the lines of one order
// (tests/data/chldcns-run.txt): CN TOP sets its order key and invokes its
// automatic child CN LINES, whose selection passes that key as the order
// of the lines it reads; the child prints only the lines of that order.
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

TEST(ChildCnsSession, TheChildReadsOnlyTheLinesOfItsParentsOrder) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "chldcns-run.txt"}), "");
  ChildResult setup = s.start("subr", "cn_setup");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("output", "cn_top", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "L002 0002\nL004 0002\n") << r.err << s.log() << read_file(s.dir.file("build.log"));
}

}  // namespace
