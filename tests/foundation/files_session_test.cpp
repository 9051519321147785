// A whole session keeps records in native files of its application: kivo
// runs FILE RUN (tests/data/files-run.txt), which creates a work file,
// writes, reads by key, rewrites and deletes records, walks a key range
// with a read loop and writes a summary record to a second file. The
// records it left are read back through the file manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(FilesSession, RunLeavesItsRecords) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "files-run.txt"}), "");
  ChildResult r = s.start("subr", "file_run", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE FILE RUN\n") << r.out << r.err;
  // 0003 deleted, 0002 rewritten, the two the loop read marked; the
  // summary names the last key the loop read.
  EXPECT_EQ(xdb_records(s.dir.path(), "WORKF"),
            (std::vector<std::string>{"0001ONE     SEEN", "0002TWO-R   SEEN", "0004FOUR        "}));
  EXPECT_EQ(xdb_records(s.dir.path(), "SUMMARY"), (std::vector<std::string>{"LAST0002        "}));
}

}  // namespace
