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
  // KIVO_SOURCE_DIR has to be a string literal, since the path is joined to it at compile time.
  std::ifstream in(KIVO_SOURCE_DIR "/tools/mkdata/sample.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:1";
  // The record is matched as exact text, so a change of its wording in sample.txt fails the EXPECT
  // below. The two strings differ only in their last field: 20=u16:1 becomes 20=u16:3, the driver
  // type.
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, from.size(), "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:3");
  std::string path = dir.file("cisam-sample.txt");
  write_file(path, text);
  return path;
}

// Returns -1 when the file can't be opened, the table can't be queried or no row comes back, so a
// caller polling a file in use can take that as "not yet". The read-only open never creates the
// file.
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
  // SQLite can hand out a handle even when the open fails, so the close stands outside the if;
  // closing a null handle does nothing.
  sqlite3_close(h);
  return n;
}

// Each run works on the same data directory, so what one leaves on disk is the next one's input.
// The set-up leaves two orders, the script enters 0003, and the count is therefore 3.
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
  // Swaps the four characters ".lck" for ".dat". The assertion before it matters: on an empty path
  // size() - 4 would wrap around.
  std::string dat = lck0.substr(0, lck0.size() - 4) + ".dat";
  struct stat st;
  ASSERT_EQ(stat(dat.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string lck = dat.substr(0, dat.size() - 4) + ".lck";
  ASSERT_EQ(stat(lck.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string group = dat.substr(0, dat.rfind('/'));
  ASSERT_EQ(stat(group.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << group;
  EXPECT_EQ(count_rows(dat), 3);
  // The command line tool must read the same count, so the .dat file has to be an ordinary SQLite
  // database. The test needs the tool at this path.
  ChildResult q = run_child({"/usr/bin/sqlite3", dat, "SELECT count(*) FROM disam_rec"});
  EXPECT_EQ(q.out, "3\n") << q.err;
}

// A loop of WRITEs to ORDERS on C-ISAM files: 1001, 1002 ... up to 9999.
constexpr const char* kLoopWrites =
    "process 0XY 01 SUBR \"LOOP WRITES\" desc=\"Writes orders in a loop\" save=0 stamp=9000,990\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 OPEN 0XY ORDERS N 0 N\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 CALC K \"1000\"\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 SET 0XY ORD-TEXT \"\" \"\" \"LOOPED\"\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 CALC NI 8999\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 \"BEG LOOP\" II 1 NI 1\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 CALC K \"K + 1\"\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 SET 0XY ORD-NO \"\" 0LA K\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 WRITE 0XY ORDERS 0\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 \"END LOOP\" II\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 CLOSE 0XY ORDERS N\n"
    "stmt 0XY 01 SUBR \"LOOP WRITES\" ep=1 END\n";

// Forks by itself instead of calling s.run, which gives back an exit status, because it needs the
// pid while the loop still runs. The data is loaded twice: the sample first, then the looping
// process.
TEST(CisamSession, ASessionKilledInALoopOfWritesLeavesWholeRecords) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), cisam_sample(s.dir)), "");
  write_file(s.dir.file("loop.txt"), kLoopWrites);
  ASSERT_EQ(load_data_dir(s.dir.path(), s.dir.file("loop.txt")), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string lck = s.find("ORDERS.lck");
  ASSERT_NE(lck, "");
  std::string dat = lck.substr(0, lck.size() - 4) + ".dat";
  // Empties the stdio buffers, so the child starts without a copy of output still waiting in them.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZIVUVARO", s.dir.path().c_str(), 1);
    setenv("HOME", s.dir.path().c_str(), 1);
    setenv("KIVO_USAGE_LOG", s.dir.file("usage.log").c_str(), 1);
    execl(kivo_bin(), kivo_bin(), "-a=0XY", "-t=subr", "-p=loop_writes", "-d=XDB", static_cast<char*>(nullptr));
    // Reached only when execl fails; the parent's waitpid then reports the early end.
    _exit(127);
  }
  // Killed once it has written a good number of records.
  long seen = 0;
  // 52 is the two orders of the set-up and 50 of the loop. With 2 ms of sleep a turn, 60000 turns
  // wait at least two minutes. A count of -1 just leads to another turn.
  for (int i = 0; i < 60000 && seen < 52; ++i) {
    seen = count_rows(dat);
    int st = 0;
    // WNOHANG gives 0 while the child runs. Its pid means the loop ended before the kill, so the
    // test would prove nothing.
    if (waitpid(pid, &st, WNOHANG) == pid) FAIL() << "the loop ended by itself: " << st;
    usleep(2000);
  }
  ASSERT_GE(seen, 52) << "the loop wrote nothing";
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  // Proves that the signal ended the child, not a normal exit just before it.
  ASSERT_TRUE(WIFSIGNALED(st));
  // Every record there is whole, the loop's numbered without a gap.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dat.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT data FROM disam_rec ORDER BY id", -1, &q, nullptr), SQLITE_OK);
  long n = 0;
  while (sqlite3_step(q) == SQLITE_ROW) {
    // Built from pointer and length, as a record may hold zero bytes.
    std::string rec(static_cast<const char*>(sqlite3_column_blob(q, 0)), size_t(sqlite3_column_bytes(q, 0)));
    ASSERT_EQ(rec.size(), 1000u);
    // Rows 0 and 1 are the set-up's. The loop adds 1 to K before each write, starting from 1000,
    // so row 2 holds 1000 + 2 - 1 = 1001, row 3 holds 1002, and a lost write would shift all that
    // follow.
    if (n >= 2) {
      EXPECT_EQ(rec.substr(0, 4), std::to_string(1000 + n - 1)) << n;
      EXPECT_EQ(rec.substr(4, 6), "LOOPED");
    }
    ++n;
  }
  sqlite3_finalize(q);
  sqlite3_close(h);
  // May be more than 52, since the loop went on writing between the last count and the kill.
  EXPECT_GE(n, 52);
  // The next session opens the file and counts every record.
  r = s.run({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Orders: " + std::to_string(n) + "\n");
}

}  // namespace
