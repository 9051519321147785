// The convenience calls over the native driver with another session (a
// forked child): a scratch never takes a file another session has open,
// and exclusivity follows the share mask, so a read-only open that shares
// locks nobody out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "filemgr/internal/fmsave.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/unixio_fixture.h"

namespace {

constexpr uint32_t kLocked = 200390;
constexpr uint32_t kOpt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;

class FmNative : public ::testing::TestWithParam<uint16_t> {
 protected:
  FmNative() : env(GetParam()) {}
  void SetUp() override {
    UFile f(env, "SHARED", true);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    for (int k : {1, 2, 3}) ASSERT_EQ(f.put(k, uint32_t(k)), 1);
    base = f.fdb;
    base.fdb_kdb = kdb;
    for (int i = 0; i < 2; ++i) {
      kdb[i] = f.fdb.fdb_kdb[i];
      sdb[i] = f.fdb.fdb_kdb[i].kdb_sdb[0];
      kdb[i].kdb_sdb = &sdb[i];
    }
    base.fdb_arb = nullptr;
  }
  // An open of the file with the given masks; the status in *stat.
  ARB* open_with(uint8_t acc, uint8_t shr, uint32_t* stat) {
    FDB f = base;
    int ok = FM_OPEN(&f, 0, kOpt, acc, shr);
    *stat = f.fdb_stat;
    return ok ? f.fdb_arb : nullptr;
  }
  // Another session runs body on a fresh set of native tables; it writes
  // one byte when it is ready and its exit status is body's result.
  template <class Body>
  pid_t other(Body body, int* ready_fd) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      ::close(p[0]);
      alarm(20);
      unixio_reset_for_tests();
      fdcache_reset_for_tests<Addr32>();
      fdcache_reset_for_tests<Addr64>();
      _exit(body(p[1]));
    }
    ::close(p[1]);
    *ready_fd = p[0];
    return pid;
  }
  static bool wait_ready(int fd) {
    char c;
    return ::read(fd, &c, 1) == 1;
  }
  static int exit_of(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  DriverEnv env;
  FDB base{};
  KDB kdb[2];
  SDB sdb[2];
};

TEST_P(FmNative, ScratchOfAFileOpenElsewhereIsRefused) {
  int fd;
  pid_t pid = other(
      [this](int ready) {
        uint32_t st;
        if (open_with(15, 15, &st) == nullptr) return 1;
        (void)!::write(ready, "x", 1);
        pause();
        return 0;
      },
      &fd);
  ASSERT_TRUE(wait_ready(fd));
  FDB f = base;
  EXPECT_EQ(FM_SCRATCH(&f, kOpt | FI_OPT_SCR_NOCHK), 0);
  EXPECT_EQ(f.fdb_stat, kLocked);
  FDB look = base;
  look.fdb_opt = kOpt;
  EXPECT_EQ(fm_locate(&look), 1) << "a file open elsewhere is kept";
  kill(pid, SIGKILL);
  exit_of(pid);
  ::close(fd);
  f = base;
  EXPECT_EQ(FM_SCRATCH(&f, kOpt | FI_OPT_SCR_NOCHK), 1) << f.fdb_stat;
  look = base;
  look.fdb_opt = kOpt;
  EXPECT_EQ(fm_locate(&look), 0);
}

// A file that is not there: the locate without structure check says so
// with the status an open of it gets, whether its application's folder is
// there or not.
TEST_P(FmNative, LocateOfAMissingFileReportsWhatAnOpenReports) {
  struct Case {
    const char* what;
    const char* ap;
    const char* name;
  };
  for (const Case& c : {Case{"no file of that name", "TST", "NOSUCH"}, Case{"no folder of its application", "ZZZ", "SHARED"}}) {
    FDB look = base;
    std::memcpy(look.fdb_path.path_ap, c.ap, 3);
    put_text(reinterpret_cast<uint8_t*>(look.fdb_path.path_nam), 8, c.name);
    look.fdb_opt = kOpt;
    look.fdb_stat = 0;
    FDB opened = look;
    EXPECT_EQ(FM_OPEN(&opened, 0, kOpt, 1, 15), 0) << c.what;
    EXPECT_EQ(opened.fdb_stat, FI_FILE_NOT_FOUND) << c.what;
    EXPECT_EQ(fm_locate(&look), 0) << c.what;
    EXPECT_EQ(look.fdb_stat, opened.fdb_stat) << c.what;
  }
  FDB there = base;
  there.fdb_opt = kOpt;
  EXPECT_EQ(fm_locate(&there), 1) << there.fdb_stat;
}

// Each row: this session's open, then what another session's open gets.
TEST_P(FmNative, ExclusivityFollowsTheShareMask) {
  struct Case {
    uint8_t acc, shr;  // this session's open
    uint8_t other_shr;
    int other_opens;
  } cases[] = {
      {1, 15, 15, 1},  // read-only and shared: others open it
      {0, 15, 15, 1},
      {1, 15, 0, 0},   // nobody gets it exclusively while it is open
      {15, 0, 15, 0},  // held exclusively: nobody else opens it
      {1, 1, 15, 0},   // a share mask below 2 is exclusive whatever the access
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "acc " << int(c.acc) << " shr " << int(c.shr) << " other " << int(c.other_shr));
    uint32_t st = 0;
    ARB* mine = open_with(c.acc, c.shr, &st);
    ASSERT_NE(mine, nullptr) << st;
    int fd;
    uint8_t other_shr = c.other_shr;
    pid_t pid = other(
        [this, other_shr](int) {
          uint32_t s = 0;
          ARB* a = open_with(15, other_shr, &s);
          if (a != nullptr) return 1;
          return s == kLocked ? 0 : 2;
        },
        &fd);
    int rc = exit_of(pid);
    ::close(fd);
    EXPECT_EQ(rc, c.other_opens ? 1 : 0);
    EXPECT_EQ(FM_CLOSE(mine, 0), 1);
  }
}

// A saved copy of the file carried by a variable-length file without keys.
TEST_P(FmNative, SavedFileLoadsBackAndAnUnfinishedOneLeavesNothing) {
  FDB carrier;
  INIT_FDB(&carrier, FI_KIND_DISK, 64, 1, nullptr, 0);
  carrier.fdb_path = base.fdb_path;
  std::memcpy(carrier.fdb_path.path_nam, "SAVED   ", 8);
  ASSERT_EQ(FM_CREATE(&carrier, 0, 0, kOpt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << carrier.fdb_stat;
  ARB* saved = carrier.fdb_arb;
  uint32_t st;
  ARB* src = open_with(1, 15, &st);
  ASSERT_NE(src, nullptr) << st;
  ASSERT_EQ(fm_save_fi(saved, src), 1) << saved->arb_stat;
  FM_CLOSE(src, 0);

  // The loaded file is a new one of the same layout; the create writes no
  // structure file of its own (the name is the test's).
  auto target = [this](const char* name) {
    FDB t = base;
    std::memcpy(t.fdb_path.path_nam, name, 8);
    t.fdb_opt = kOpt | FI_OPT_UNIQUE;
    return t;
  };
  uint8_t rec[64];
  saved->arb_rec = rec;
  saved->arb_rlen = sizeof rec;
  saved->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(saved), 1);
  // The keys of the records a handle reads from where it stands.
  auto keys_of = [&rec](ARB* a) {
    std::vector<int32_t> keys;
    for (;;) {
      a->arb_rec = rec;
      a->arb_rlen = 16;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      keys.push_back(int32_t(get_le32(rec)));
    }
    return keys;
  };
  // The saved copy read again from its start.
  auto rewind = [&]() {
    saved->arb_rec = rec;
    saved->arb_rlen = sizeof rec;
    saved->arb_mod = ARB_FIRST;
    return fm_start(saved);
  };
  FDB good = target("LOADED  ");
  ASSERT_EQ(fm_load_fi(&good, saved, 0), 1) << good.fdb_stat;
  EXPECT_EQ(keys_of(good.fdb_arb), (std::vector<int32_t>{1, 2, 3}));
  FM_CLOSE(good.fdb_arb, 0);

  // A load never goes into a file that exists: refused, the file as it
  // stood (a failed load scratches what it made).
  FDB again = target("LOADED  ");
  ASSERT_EQ(rewind(), 1);
  EXPECT_EQ(fm_load_fi(&again, saved, 0), 0);
  EXPECT_EQ(again.fdb_stat, FI_FILE_EXISTS);
  EXPECT_EQ(again.fdb_arb, nullptr);
  FDB kept = target("LOADED  ");
  kept.fdb_opt = kOpt;
  ASSERT_EQ(fm_open(&kept, 0), 1) << kept.fdb_stat;
  UFile::setup(kept.fdb_arb);
  EXPECT_EQ(keys_of(kept.fdb_arb), (std::vector<int32_t>{1, 2, 3}));
  FM_CLOSE(kept.fdb_arb, 0);

  // Records longer than the new file's record length are refused, never
  // stored cut; no file is left behind.
  FDB shorter = target("SHORTER ");
  shorter.fdb_rlen = 12;
  ASSERT_EQ(rewind(), 1);
  EXPECT_EQ(fm_load_fi(&shorter, saved, 0), 0);
  EXPECT_EQ(shorter.fdb_stat, FI_REC_TOO_BIG);
  FDB gone = target("SHORTER ");
  EXPECT_EQ(fm_locate(&gone), 0) << "no cut copy is left";

  // A copy without its end record loads nothing and leaves no file behind.
  FDB part = target("PARTIAL ");
  FDB trunc;
  INIT_FDB(&trunc, FI_KIND_DISK, 64, 1, nullptr, 0);
  trunc.fdb_path = base.fdb_path;
  std::memcpy(trunc.fdb_path.path_nam, "TRUNC   ", 8);
  ASSERT_EQ(FM_CREATE(&trunc, 0, 0, kOpt | FI_OPT_LEAVE_OPEN, 15, 15), 1);
  saved->arb_rec = rec;
  saved->arb_rlen = sizeof rec;
  saved->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(saved), 1);
  std::vector<std::string> recs;
  for (;;) {
    saved->arb_rec = rec;
    saved->arb_rlen = sizeof rec;
    saved->arb_mod = 0;
    if (!fm_rdnxt(saved)) break;
    recs.emplace_back(reinterpret_cast<char*>(rec), saved->arb_cur_len);
  }
  ASSERT_EQ(recs.size(), 4u);
  recs.pop_back();
  for (std::string& r : recs) {
    trunc.fdb_arb->arb_rec = reinterpret_cast<uint8_t*>(r.data());
    trunc.fdb_arb->arb_rlen = uint16_t(r.size());
    trunc.fdb_arb->arb_cur_len = uint16_t(r.size());
    trunc.fdb_arb->arb_mod = 0;
    ASSERT_EQ(fm_write(trunc.fdb_arb), 1);
  }
  trunc.fdb_arb->arb_rec = rec;
  trunc.fdb_arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(trunc.fdb_arb), 1);
  EXPECT_EQ(fm_load_fi(&part, trunc.fdb_arb, 0), 0);
  EXPECT_EQ(part.fdb_stat, FI_EOF);
  FDB look = target("PARTIAL ");
  EXPECT_EQ(fm_locate(&look), 0) << "no half-loaded file is left";
  FM_CLOSE(trunc.fdb_arb, 0);
  FM_CLOSE(saved, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FmNative, ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)),
                         [](const testing::TestParamInfo<uint16_t>& i) {
                           return i.param == FMS_TYPE_UNIX64 ? std::string("Native64") : std::string("Native32");
                         });

}  // namespace
