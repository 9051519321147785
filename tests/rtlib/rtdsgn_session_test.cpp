// A whole session calls the design-time routines as a system application
// does (tests/data/rtdsgn-run.txt): an environment variable and a
// command-line parameter replace names in fields, a database that exists
// is selected and one that does not is refused, a data file of a
// dictionary file is created, found on a second create and kept, and its
// operating-system name is asked for. The SUBR records each routine's
// RETURN CODE and fields through RUN; the test reads them and the data
// file the session left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(RtDsgnSession, DesignTimeRoutinesAnswerTheProcess) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtdsgn-run.txt"}), "");
  const std::string out = s.dir.file("run.out");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=dsgn_calls", "-d=XDB", "COLOUR=blue"}, "KIVO_MENU=2",
                        s.build_log({{"RTDSGN_VAR", "from the environment"}}));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(fs::exists(out));
  const std::string written = read_file(out);
  const std::string data = s.dir.path() + "/";
  // RUN's words of each line: the label, RETURN CODE, then the fields.
  EXPECT_NE(written.find("getenv 1 from the environment 20\n"), std::string::npos) << written;
  EXPECT_NE(written.find("getparam 1 blue 4\n"), std::string::npos) << written;
  EXPECT_NE(written.find("slct_db XDB 1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("slct_db QQQ 0\n"), std::string::npos) << written;
  EXPECT_NE(written.find("create 1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("create again 0\n"), std::string::npos) << written;
  const size_t at = written.find("get_path 1 ");
  ASSERT_NE(at, std::string::npos) << written;
  std::string path = written.substr(at + 11);
  path = path.substr(0, path.find('\n'));
  EXPECT_TRUE(fs::exists(path + ".dat")) << path;  // the native file: the name and its extension
  EXPECT_EQ(path.rfind(data, 0), 0u) << path;
}

}  // namespace
