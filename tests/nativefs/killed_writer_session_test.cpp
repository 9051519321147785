// A whole session on a data file whose last writer was killed in an insert:
// the work file WORKF of tests/data/files-run.txt gets one more record from
// a writer killed with SIGKILL before one of its system writes, the first
// at which the analyser's "-v" fails the file (the record written, a key
// entered, the record never marked whole). The next session that adds a
// record opens the file alone, takes the half-made insert back and adds
// its own; "-v" then passes the file and counts its records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "nativefs/brf.h"
#include "nativefs/brfanal.h"
#include "nativefs/osio.h"
#include "support/session.h"
#include "tools_fixture.h"

namespace {
namespace fs = std::filesystem;

std::string find_file(const std::string& dir, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
  return "";
}

ssize_t (*g_system_pwrite)(int, const void*, size_t, int64_t) = nullptr;
ssize_t (*g_system_pwritev)(int, const struct iovec*, int, int64_t) = nullptr;
int g_writes = 0, g_kill_at = 0;
void count_write() {
  if (++g_writes == g_kill_at) raise(SIGKILL);
}
ssize_t pwrite_or_die(int fd, const void* b, size_t n, int64_t off) {
  count_write();
  return g_system_pwrite(fd, b, n, off);
}
ssize_t pwritev_or_die(int fd, const struct iovec* v, int cnt, int64_t off) {
  count_write();
  return g_system_pwritev(fd, v, cnt, off);
}

// In a child: inserts a copy of the file's first record under the key
// "0777", killed before system write `at`. True when it was killed.
template <class A>
bool killed_insert(const std::string& base, int at) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    FdCache<A>::reset_for_tests();
    uint16_t st = 0;
    BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
    Brf<A>* h = f ? brfaccess<A>(&st, f, 0, false) : nullptr;
    if (h == nullptr) _exit(2);
    std::vector<uint8_t> rec(1000);
    size_t len = 0;
    if (brffirst(h, rec.data(), rec.size(), &len) != kNtvOk) _exit(3);
    std::memcpy(rec.data(), "0777", 4);
    g_system_pwrite = ntv_os.pwrite;
    g_system_pwritev = ntv_os.pwritev;
    ntv_os.pwrite = pwrite_or_die;
    ntv_os.pwritev = pwritev_or_die;
    g_kill_at = at;
    _exit(brfput(h, rec.data(), len) == kNtvOk ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << WEXITSTATUS(status);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(KilledWriterSession, TheNextSessionTakesTheHalfMadeInsertBackAndTheAnalyserPasses) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "files-run.txt", "damaged-run.txt"}), "");
  ChildResult r = s.start("subr", "file_run");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string key = find_file(s.dir.path(), "WORKF.key");
  ASSERT_FALSE(key.empty());
  const std::string base = key.substr(0, key.size() - 4);
  const bool big = isBigFile(base.c_str()) != 0;

  // The first kill that leaves the index a key ahead of the records.
  std::string report;
  int count = 0, records = 0;
  ASSERT_EQ(big ? analyse_file<Addr64>(base, &records, &report) : analyse_file<Addr32>(base, &records, &report), 1);
  bool damaged = false;
  for (int at = 1; !damaged && at < 30; ++at) {
    ASSERT_TRUE(big ? killed_insert<Addr64>(base, at) : killed_insert<Addr32>(base, at))
        << "the insert got through before any kill left the index a key ahead";
    damaged = (big ? analyse_file<Addr64>(base, &count, &report) : analyse_file<Addr32>(base, &count, &report)) == 0;
    FdCache<Addr32>::reset_for_tests();
    FdCache<Addr64>::reset_for_tests();
  }
  ASSERT_TRUE(damaged);
  ChildResult v = run_kivo({"-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 0) << v.out << v.err;  // failed
  EXPECT_NE(v.err.find("Invalid key count on key 0"), std::string::npos) << v.err;

  // The next session adds its record to the file it finds settled.
  r = s.start("subr", "add_work");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  v = run_kivo({"-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 1) << v.out << v.err;  // passed
  ASSERT_EQ(big ? analyse_file<Addr64>(base, &count, &report) : analyse_file<Addr32>(base, &count, &report), 1)
      << report;
  EXPECT_EQ(count, records + 1) << "the killed insert is taken back, the session's own is there";
}

}  // namespace
