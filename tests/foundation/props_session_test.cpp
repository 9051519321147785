// A whole session keeps properties of a record: kivo runs a SUBR that
// creates the application's property file, puts two properties of a part,
// commits, reads one back, deletes the other and reads it as blank, and
// rolls back without a savepoint; a second session reads the kept
// property. Each RUNs a command that writes what it read to a file of the
// session's home directory, which the test reads.
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

class PropsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "props-run.txt"}), "");
  }
  Session s;
};

TEST_F(PropsSession, APropertyIsWrittenReadDeletedAndKept) {
  ChildResult r;
  EXPECT_EQ(s.start_writing("prop_run", &r), "RED,\n") << r.out << r.err << s.log();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.start_writing("prop_read", &r), "RED\n") << r.out << r.err << s.log();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
