// A whole session runs a hooked process: a HOOK record written by the
// data-directory loader replaces a subprocess for the session's user by
// another one, which runs and writes a file. With a profile that refuses
// the replacement's security class the invocation is refused: the
// replacement writes nothing, and the invoker goes on with the invocation
// failed (its level false).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

class ProcessHookSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "hook-run.txt"}), "");
  }
  // The session user ME1 (the login of this process, no administrator)
  // with a profile whose class-9 byte is `byte65`.
  void user(int byte65) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string me = pw->pw_name;
    std::string text = "file USER\nrec 0=ME1 \"3=" + me + "\" 123=HOOKERS 266=0\n" +
                       "file PROFILE\nrec 0=HOOKERS 30=XDB 64=zero:1276 65=u8:" + std::to_string(byte65) + "\n";
    const std::string desc = s.dir.file("user.txt");
    std::ofstream(desc) << text;
    ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
  }
  std::string start(ChildResult* r) {
    const std::string out = s.dir.file("r");
    fs::remove(out);
    *r = s.start("subr", "hook_top");
    return fs::exists(out) ? read_file(out) : std::string("(no file)");
  }
  Session s;
};

TEST_F(ProcessHookSession, TheReplacementRunsForTheUser) {
  user(0x02);
  ChildResult r;
  EXPECT_EQ(start(&r), "hooked\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE HOOK TOP\n0XY/01/XDB SUBROUTINE HOOK RUN\n");
}

TEST_F(ProcessHookSession, AProfileRefusingTheReplacementsClassStopsIt) {
  user(0xFD);
  ChildResult r;
  // Only the invoker's statement for a failed invocation wrote the file.
  EXPECT_EQ(start(&r), "refused\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE HOOK TOP\n") << r.out << r.err;
}

}  // namespace
