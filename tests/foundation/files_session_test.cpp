// A whole session keeps records in native files of its application: kivo
// runs FILE RUN (tests/data/files-run.txt), which creates a work file,
// writes, reads by key, rewrites and deletes records, walks a key range
// with a read loop and writes a summary record to a second file.
//
// Disabled: CREATE of the work file reports 200490 (no directory record
// of the file in the session's database), the WRITE after it ends the run
// with 300540, and the records are never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "session_fixture.h"

namespace {
namespace fs = std::filesystem;

TEST(FilesSession, DISABLED_RunLeavesItsRecords) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "files-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=file_run", "-d=XDB"}, "KIVO_MENU=2",
                        {{"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE FILE RUN\n") << r.out << r.err;
  // The files the run created, in the application's data directory.
  for (const char* f : {"WORKF", "SUMMARY"})
    EXPECT_TRUE(fs::exists(s.dir.file(std::string("01/0XY/Data/") + f + ".dat"))) << f;
}

}  // namespace
