// A whole session keeps properties of a record: kivo runs a SUBR that
// creates the application's property file, puts two properties of a part,
// commits, reads one back, deletes the other and reads it as blank, and
// rolls back without a savepoint; a second session reads the kept
// property. Each RUNs a command that writes what it read to a file of the
// session's home directory, which the test reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "session_fixture.h"

namespace {
namespace fs = std::filesystem;

class PropsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"orders-app.txt", "orders-run.txt", "props-run.txt"})
      ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  }
  std::string start(const std::string& proc, ChildResult* r) {
    const std::string out = s.dir.file("run.out");
    fs::remove(out);
    *r = s.run({"-a=0XY", "-t=subr", "-p=" + proc, "-d=XDB"}, "KIVO_MENU=2",
               {{"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
    return fs::exists(out) ? read_file(out) : std::string("(no file)");
  }

  Session s;
};

TEST_F(PropsSession, APropertyIsWrittenReadDeletedAndKept) {
  ChildResult r;
  EXPECT_EQ(start("prop_run", &r), "RED,\n") << r.out << r.err << s.log();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(start("prop_read", &r), "RED\n") << r.out << r.err << s.log();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
