// The first session of a bootstrapped installation: the distribution
// ships the APPL file empty, so that session is the installation's first
// run (it writes the system applications' records and runs INSTALL) and
// the next one is not. A compiled process writes into the installation's
// APPL file like into any stored file: the record is still there after
// the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"

namespace {

namespace fs = std::filesystem;

// Application and version (bytes 4 to 8) of every APPL record, in key
// order.
std::vector<std::string> applications(const std::string& dir) {
  FmDataDir data(dir);
  if (!data.ok()) return {"no file manager"};
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DAP_FDB(&f, k, s);
  f.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  std::vector<std::string> out;
  for (const std::string& r : fm_records(f, 324)) out.push_back(r.size() >= 9 ? r.substr(4, 5) : r);
  return out;
}

// INSTALL is left with END: no administrator is written.
const char kInstallReplies[] = "# INSTALL: END\noption=274\n";

TEST(FirstRunSession, ANewInstallationRunsInstallOnceAndKeepsTheSystemApplications) {
  Session s;
  for (const auto& e : fs::directory_iterator(s.dir.path())) fs::remove_all(e.path());
  prepare_data_dir(s.dir.path(), false);
  EXPECT_EQ(applications(s.dir.path()), std::vector<std::string>{}) << "the distribution ships APPL empty";

  write_file(s.dir.file("replies"), kInstallReplies);
  ChildResult r = s.run({}, "", {{"KIVO_WM_SCRIPT", s.dir.file("replies")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(s.log().find("0SA/00/ SUBROUTINE INSTALL\n"), std::string::npos) << s.log();
  const std::vector<std::string> system = {"0AD00", "0DB00", "0LA00", "0SA00"};
  EXPECT_EQ(applications(s.dir.path()), system);

  fs::remove(s.dir.file("usage.log"));
  r = s.run({}, "KIVO_MENU=2");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n") << "a second start runs no INSTALL";
  EXPECT_EQ(applications(s.dir.path()), system);
}

TEST(FirstRunSession, ACompiledWriteToTheApplFileIsKept) {
  Session s;
  ASSERT_EQ(s.load({"applwrite-run.txt"}), "");
  ChildResult r = s.run({"-a=0SA", "-t=subr", "-p=appl_add"}, "KIVO_MENU=2", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("build.log"));
  const std::vector<std::string> want = {"0AD00", "0DB00", "0LA00", "0QQ07", "0SA00"};
  EXPECT_EQ(applications(s.dir.path()), want) << read_file(s.dir.file("build.log"));
}

}  // namespace
