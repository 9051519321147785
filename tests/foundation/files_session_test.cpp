// A whole session keeps records in native files of its application: kivo
// runs FILE RUN (tests/data/files-run.txt), which creates a work file,
// writes, reads by key, rewrites and deletes records, walks a key range
// with a read loop and writes a summary record to a second file. The
// records it left are read back through the file manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filemgr/fdb.h"
#include "filemgr/fmfi.h"
#include "filemgr/sysfdb.h"
#include "session_fixture.h"
#include "support/fmdata.h"

namespace {
namespace fs = std::filesystem;

// The first 16 bytes of every record of a file of "0XY" in XDB (one key:
// the first 4 bytes), read through the file manager over the session's
// data directory.
std::vector<std::string> records(const std::string& session_dir, const char* name) {
  FmDataDir data(session_dir);
  if (!data.ok()) return {"no file manager"};
  SDB sdb;
  KDB kdb;
  init_sdb_func(&sdb, 0, 0, 4, SDB_TEXT, ' ');
  INIT_KDB(&kdb, 0, '+', 21, &sdb, 1);  // the key's flags as the compiled file gives them
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, 1000, 0, &kdb, 1);
  INIT_DB_PATH(&f, "XDB", "0XY", "01", name, PATH_TYPE_DATA);
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  f.fdb_date[0] = 9000;  // the structure date of its directory entry
  f.fdb_date[1] = std::string(name) == "WORKF" ? 2 : 3;
  std::vector<std::string> out;
  for (const std::string& r : fm_records(f, 1000)) out.push_back(r.rfind("open failed", 0) == 0 ? r : r.substr(0, 16));
  return out;
}

TEST(FilesSession, RunLeavesItsRecords) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "files-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=file_run", "-d=XDB"}, "KIVO_MENU=2",
                        {{"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE FILE RUN\n") << r.out << r.err;
  // 0003 deleted, 0002 rewritten, the two the loop read marked; the
  // summary names the last key the loop read.
  EXPECT_EQ(records(s.dir.path(), "WORKF"),
            (std::vector<std::string>{"0001ONE     SEEN", "0002TWO-R   SEEN", "0004FOUR        "}));
  EXPECT_EQ(records(s.dir.path(), "SUMMARY"), (std::vector<std::string>{"LAST0002        "}));
}

}  // namespace
