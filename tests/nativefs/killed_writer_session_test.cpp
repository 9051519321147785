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

#include "kill_seam.h"
#include "nativefs/internal/brf.h"
#include "nativefs/internal/brfanal.h"
#include "nativefs/nativefs_testseam.h"
#include "support/session.h"
#include "tools_fixture.h"

namespace {

// In a child: inserts a copy of the file's first record under the key
// "0777", killed before system write `at`. True when it was killed.
template <class A>
bool killed_insert(const std::string& base, int at) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    fdcache_reset_for_tests<A>();
    uint16_t st = 0;
    BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
    Brf<A>* h = f ? brfaccess<A>(&st, f, 0, false) : nullptr;
    if (h == nullptr) _exit(2);
    std::vector<uint8_t> rec(1000);
    size_t len = 0;
    if (brffirst(h, rec.data(), rec.size(), &len) != kNtvOk) _exit(3);
    std::memcpy(rec.data(), "0777", 4);
    kill_before_write(at);
    _exit(brfput(h, rec.data(), len) == kNtvOk ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << WEXITSTATUS(status);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(KilledWriterSession, TheNextSessionTakesTheHalfMadeInsertBackAndTheAnalyserPasses) {
  Session s;
  std::string why;
  const std::string base = session_work_file(s, &why);
  ASSERT_FALSE(base.empty()) << why;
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
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
  }
  ASSERT_TRUE(damaged);
  ChildResult v = run_kivo({"-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 0) << v.out << v.err;  // failed
  EXPECT_NE(v.err.find("Invalid key count on key 0"), std::string::npos) << v.err;

  // The next session adds its record to the file it finds settled.
  ChildResult r = s.start("subr", "add_work");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  v = run_kivo({"-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 1) << v.out << v.err;  // passed
  ASSERT_EQ(big ? analyse_file<Addr64>(base, &count, &report) : analyse_file<Addr32>(base, &count, &report), 1)
      << report;
  EXPECT_EQ(count, records + 1) << "the killed insert is taken back, the session's own is there";
}

// Sessions that end as sessions do (the bootstrap, the installation's first
// run, a process that leaves its files open) leave no writer counted in the
// header of any file with an index: only a killed one does.
TEST(KilledWriterSession, SessionsThatEndLeaveNoWriterCounted) {
  Session s;
  std::string why;
  ASSERT_FALSE(session_work_file(s, &why).empty()) << why;
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.dir.path())) {
    const std::string path = e.path().string();
    if (e.path().extension() != ".dat" || !std::filesystem::exists(path.substr(0, path.size() - 4) + ".key")) continue;
    const std::string bytes = read_file(path);
    ASSERT_GE(bytes.size(), size_t(kBrfHdrSize)) << path;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const bool big = (get_le16(b) & kBrfBigFile) != 0;
    EXPECT_EQ(get_le32(b + (big ? DatLayout<Addr64>::kHdrWriters : DatLayout<Addr32>::kHdrWriters)), 0u) << path;
    ++files;
  }
  EXPECT_GT(files, 10);
}

}  // namespace
