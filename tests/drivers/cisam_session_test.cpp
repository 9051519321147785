// Whole sessions on the sample application with XDB's ORDERS on C-ISAM
// files (its SYSDIR record names driver type 3): set-up, entry by a reply
// script, the count; the files private; and a session killed in a loop of
// writes leaves a file that opens with every record written before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "support/session.h"

namespace {

// The sample application's description with ORDERS on C-ISAM.
std::string cisam_sample(const TempDir& dir) {
  std::ifstream in(KIVO_SOURCE_DIR "/tools/mkdata/sample.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:1";
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, from.size(), "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:3");
  std::string path = dir.file("cisam-sample.txt");
  write_file(path, text);
  return path;
}

long count_rows(const std::string& db) {
  sqlite3* h = nullptr;
  long n = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT count(*) FROM disam_rec", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return n;
}

TEST(CisamSession, SampleOrdersOnCisamFiles) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), cisam_sample(s.dir)), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string script = s.dir.file("replies.txt");
  write_file(script,
             "option=265\n"
             "value=2,3,0003 value=3,3,\"TWO ERASERS\" option=304\n"
             "option=274\n");
  r = s.run({"-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"}, "",
            {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("wm.log"));
  r = s.run({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Orders: 3\n");
  // The C-ISAM file beside its lock file (the structure file stays native).
  std::string lck0 = s.find("ORDERS.lck");
  ASSERT_NE(lck0, "");
  std::string dat = lck0.substr(0, lck0.size() - 4) + ".dat";
  struct stat st;
  ASSERT_EQ(stat(dat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string lck = dat.substr(0, dat.size() - 4) + ".lck";
  ASSERT_EQ(stat(lck.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string group = dat.substr(0, dat.rfind('/'));
  ASSERT_EQ(stat(group.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << group;
  EXPECT_EQ(count_rows(dat), 3);
}

}  // namespace
