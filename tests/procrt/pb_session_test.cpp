// A whole session checks selection texts: kivo runs a SUBR whose ILF code
// CALLs the runtime subroutine PB_VALID_EXPR on a good and a bad selection
// text and RUNs a command with the error numbers and offsets it left; the
// command writes them to a file of the session's home directory, which the
// test reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(PbSession, PbValidExprChecksTextsFromIlfCode) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "query-valid-run.txt"}), "");
  const std::string out = s.dir.file("run.out");
  ChildResult r = s.start("subr", "valid_run", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(out)) << r.out << r.err;
  // "1 AND (2 OR 3)" is valid; "1 OR (2 3)" stops at the "3" (offset 8)
  // with message 200000.
  EXPECT_EQ(read_file(out), "0 0 200000 8\n") << r.out << r.err;
}

}  // namespace
