// A whole session checks selection texts: kivo runs a SUBR whose ILF code
// CALLs the runtime subroutine PB_VALID_EXPR on a good and a bad selection
// text and RUNs a command with the error numbers and offsets it left; the
// command writes them to a file of the session's home directory, which the
// test reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../foundation/session_fixture.h"

namespace {
namespace fs = std::filesystem;

TEST(PbSession, PbValidExprChecksTextsFromIlfCode) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "query-valid-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  const std::string out = s.dir.file("run.out");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=valid_run", "-d=XDB"}, "KIVO_MENU=2",
                        {{"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(out)) << r.out << r.err;
  // "1 AND (2 OR 3)" is valid; "1 OR (2 3)" stops at the "3" (offset 8)
  // with message 200000.
  EXPECT_EQ(read_file(out), "0 0 200000 8\n") << r.out << r.err;
}

}  // namespace
