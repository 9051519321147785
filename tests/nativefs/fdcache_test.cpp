// Descriptor cache: the limit on system descriptors, parking and
// reopening, one descriptor per file, positions per slot, the lock list
// and the data-file and record locks of one session.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/foundation.h"
#include "nativefs_fixture.h"

namespace {

template <class A>
class FdCacheTest : public ::testing::Test {
 protected:
  using Fd = FdCache<A>;
  void SetUp() override {
    unsetenv("KIVO_MAX_FILES");
    reset_native_layers();
    quiet_faults(true);
  }
  void TearDown() override {
    unsetenv("KIVO_MAX_FILES");
    reset_native_layers();
    quiet_faults(false);
  }
  int open_file(const std::string& name, int excl = 0) {
    return Fd::open(dir.file(name).c_str(), excl, O_RDWR | O_CREAT, 0600);
  }
  TempDir dir;
};
TYPED_TEST_SUITE(FdCacheTest, Builds, BuildName);

TYPED_TEST(FdCacheTest, LeastRecentlyUsedFileGivesItsDescriptorUp) {
  using Fd = FdCache<TypeParam>;
  setenv("KIVO_MAX_FILES", "0x2", 1);
  int a = this->open_file("a"), b = this->open_file("b"), c = this->open_file("c");
  ASSERT_GE(c, 0);
  EXPECT_EQ(Fd::cache_max(), 2u);
  EXPECT_EQ(Fd::cache_cnt(), 2u);
  EXPECT_FALSE(Fd::slot_is_open(a)) << "a was the least recently used";
  char buf[4];
  EXPECT_EQ(Fd::read(a, buf, 4), 0);  // reopens a, parks b
  EXPECT_TRUE(Fd::slot_is_open(a));
  EXPECT_FALSE(Fd::slot_is_open(b));
  EXPECT_TRUE(Fd::slot_is_open(c));
  EXPECT_EQ(Fd::cache_cnt(), 2u);
}

TYPED_TEST(FdCacheTest, LockedAndExclusiveFilesStayOpen) {
  using Fd = FdCache<TypeParam>;
  setenv("KIVO_MAX_FILES", "2", 1);
  int locked = this->open_file("locked"), excl = this->open_file("excl", 1);
  ASSERT_GE(excl, 0);
  Fd::seek(locked, 600, SEEK_SET);
  ASSERT_EQ((bt_share<TypeParam>(locked, 0, 1, kLockRecord, 0, 1)), 1);
  // Both are older than the next file, and neither can be given up: the
  // open is still tried, over the limit.
  int third = this->open_file("third");
  ASSERT_GE(third, 0);
  EXPECT_TRUE(Fd::slot_is_open(locked));
  EXPECT_TRUE(Fd::slot_is_open(excl));
  EXPECT_EQ(Fd::cache_cnt(), 3u);
}

// The cache's log is private: created 0600, and a symbolic link in its
// place is not followed.
TYPED_TEST(FdCacheTest, TheLogIsPrivateAndNeverFollowsALink) {
  const std::string target = this->dir.file("target"), link = this->dir.file("link.log");
  write_file(target, "");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fresh = this->dir.file("fresh.log");
  for (const std::string& log : {link, fresh}) {
    reset_native_layers();
    setenv("KIVO_FD_CACHE_LOG", log.c_str(), 1);
    EXPECT_GE(this->open_file("a"), 0);
    reset_native_layers();  // closes the log
    unsetenv("KIVO_FD_CACHE_LOG");
  }
  EXPECT_EQ(read_file(target), "") << "written through the link";
  struct stat st{};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_NE(read_file(fresh).find("fd_cache_max"), std::string::npos);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TYPED_TEST(FdCacheTest, TableOfSlotsIsFinite) {
  using Fd = FdCache<TypeParam>;
  for (int i = 0; i < kFdSlots; ++i) ASSERT_EQ(this->open_file("same"), i);
  EXPECT_EQ(Fd::cache_cnt(), 1u) << "one system descriptor for one file";
  errno = 0;
  EXPECT_EQ(this->open_file("same"), -1);
  EXPECT_EQ(errno, ENFILE);
  EXPECT_EQ(Fd::close(5), 0);
  EXPECT_EQ(this->open_file("other"), 5);
}

TYPED_TEST(FdCacheTest, SlotsOfOneFileShareItsDescriptorAndLocksButNotPositions) {
  using Fd = FdCache<TypeParam>;
  int a = this->open_file("data"), b = this->open_file("data");
  ASSERT_EQ(Fd::write(a, "abcdef", 6), 6);
  EXPECT_EQ(Fd::tell(b), 0);
  char c[3] = {};
  ASSERT_EQ(Fd::read(b, c, 2), 2);
  EXPECT_EQ(std::string(c), "ab");
  Fd::seek(a, 600, SEEK_SET);
  ASSERT_EQ((bt_share<TypeParam>(a, 0, 1, kLockRecord, 0, 1)), 1);
  Fd::seek(b, 600, SEEK_SET);
  errno = 0;
  EXPECT_EQ((bt_share<TypeParam>(b, 1, 1, kLockRecord, 0, 1)), 0) << "the session holds the byte already";
  EXPECT_EQ(errno, EDEADLK);
  // Closing the other slot keeps the lock: another session is still refused.
  EXPECT_EQ(Fd::close(b), 0);
  std::string path = this->dir.file("data");
  pid_t child = other_session([&] {
    int s = Fd::open(path.c_str(), 0, O_RDWR, 0);
    return bt_share_at<TypeParam>(s, 600, 0, 1, kLockRecord, 0, 1) == 0 ? 0 : 1;
  });
  EXPECT_EQ(session_result(child), 0);
}

TYPED_TEST(FdCacheTest, ReopenedFileTakesItsOpenLockAgain) {
  using Fd = FdCache<TypeParam>;
  setenv("KIVO_MAX_FILES", "1", 1);
  int d = this->open_file("d.dat");
  ASSERT_EQ(Fd::lock_hdr(d, 0), 1);
  int other = this->open_file("other");
  ASSERT_GE(other, 0);
  ASSERT_FALSE(Fd::slot_is_open(d));
  std::string path = this->dir.file("d.dat");
  auto exclusive_open_refused = [&] {
    return session_result(other_session([&] {
      int s = FdCache<TypeParam>::open(path.c_str(), 1, O_RDWR, 0);
      return FdCache<TypeParam>::lock_hdr(s, 1) == 0 && errno == EAGAIN ? 0 : 1;
    }));
  };
  EXPECT_EQ(exclusive_open_refused(), 1) << "the parked file's open lock lapsed";
  char buf[1];
  Fd::read(d, buf, 1);
  ASSERT_TRUE(Fd::slot_is_open(d));
  EXPECT_EQ(exclusive_open_refused(), 0) << "the reopen took the open lock again";
}

int g_refusals = 0;
int open_refused_once(const char* path, int flags, int mode) {
  if (g_refusals > 0) {
    --g_refusals;
    errno = EMFILE;
    return -1;
  }
  return ::open(path, flags, mode);
}

TYPED_TEST(FdCacheTest, SystemShortOfDescriptorsMakesTheCacheGiveOneUp) {
  using Fd = FdCache<TypeParam>;
  int a = this->open_file("a");
  ntv_os.open = open_refused_once;
  g_refusals = 1;
  int b = this->open_file("b");
  ASSERT_GE(b, 0);
  EXPECT_FALSE(Fd::slot_is_open(a)) << "a gave its descriptor up";
  g_refusals = 2;  // a second refusal with nothing left to give up
  errno = 0;
  EXPECT_EQ(this->open_file("c", 1), -1);
  EXPECT_EQ(errno, EMFILE);
}

TYPED_TEST(FdCacheTest, DescriptorZeroIsAValidDescriptor) {
  using Fd = FdCache<TypeParam>;
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  int s = this->open_file("zero");
  ASSERT_GE(s, 0);
  EXPECT_EQ(Fd::check_fd(s), 0);
  EXPECT_EQ(Fd::write(s, "x", 1), 1);
  EXPECT_EQ(Fd::close(s), 0);
  dup2(saved, 0);
  close(saved);
}

TYPED_TEST(FdCacheTest, LockListKeepsEachByteOnce) {
  using Fd = FdCache<TypeParam>;
  int s = this->open_file("f");
  Fd::add_lock(s, 7, 1);
  Fd::add_lock(s, 9, 0);
  ASSERT_NE(Fd::get_lock(s, 9), nullptr);
  EXPECT_EQ(Fd::get_lock(s, 9)->share, 0);
  EXPECT_EQ(Fd::lock_count(s), 2u);
  Fd::del_lock(s, 9, 1);
  EXPECT_NE(std::string(ut_dbg).find("unexpected lock share type"), std::string::npos);
  Fd::del_lock(s, 9, 0);
  Fd::del_lock(s, 7, 1);
  EXPECT_EQ(Fd::lock_count(s), 0u);
  Fd::del_lock(s, 7, 1);
  EXPECT_NE(std::string(ut_dbg).find("del_lock() on zero"), std::string::npos);
}

TYPED_TEST(FdCacheTest, VerifyEndOfFileReportsAMismatch) {
  using Fd = FdCache<TypeParam>;
  int s = this->open_file("f");
  Fd::write(s, "12345", 5);
  ut_dbg[0] = 0;
  Fd::verify_eof(s, 4);
  EXPECT_STREQ(ut_dbg, "") << "off unless switched on";
  Fd::verify_eof_on = true;
  Fd::verify_eof(s, 5);
  EXPECT_STREQ(ut_dbg, "");
  Fd::verify_eof(s, 4);
  EXPECT_NE(std::string(ut_dbg).find("Invalid eof(4,5)"), std::string::npos);
}

TYPED_TEST(FdCacheTest, RecordLocksFollowTheHandleFlags) {
  using A = TypeParam;
  using Fd = FdCache<A>;
  int s = this->open_file("r.dat");
  uint32_t flags = 0;
  typename A::addr_t locked = A::kNone;
  Fd::seek(s, 512, SEEK_SET);
  EXPECT_EQ(Fd::brflock(s, &flags, &locked, 0, 0), kNtvOk);
  EXPECT_EQ(Fd::lock_count(s), 0u) << "nothing asked, nothing locked";
  flags = kBrfLockAtRead | kBrfLockWait;
  EXPECT_EQ(Fd::brflock(s, &flags, &locked, 0, 0), kNtvOk);
  EXPECT_EQ(flags, kBrfLockHeld);
  EXPECT_EQ(locked, 512u);
  flags |= kBrfLockAtRead;
  EXPECT_EQ(Fd::brflock(s, &flags, &locked, 0, 0), kNtvHeld);
  // Another stream of this session on the same record is refused at once.
  uint32_t other_flags = kBrfLockAtRead | kBrfLockWait;
  typename A::addr_t other_locked = A::kNone;
  EXPECT_EQ(Fd::brflock(s, &other_flags, &other_locked, 0, 0), kNtvLocked);
  EXPECT_EQ(Fd::brfunlock(s, &flags, &locked, 0), 1);
  EXPECT_EQ(locked, A::kNone);
  EXPECT_EQ(Fd::lock_count(s), 0u);
  EXPECT_EQ(Fd::brfunlock(s, &flags, &locked, 0), 0);
}

TYPED_TEST(FdCacheTest, BareRecordLocksStayApartFromTheFileLocks) {
  using A = TypeParam;
  using Fd = FdCache<A>;
  int s = this->open_file("bare.dat");
  ASSERT_EQ(Fd::lock_hdr(s, 0), 1);
  // Record 0 of a bare file lies at offset 0, where the data-file lock is.
  uint32_t flags = kBrfLockAtRead;
  typename A::addr_t locked = A::kNone;
  Fd::seek(s, 0, SEEK_SET);
  ASSERT_EQ(Fd::brflock(s, &flags, &locked, 1, 0), kNtvOk);
  EXPECT_EQ(locked, 0u);
  EXPECT_NE(Fd::get_lock(s, kBareLockBase), nullptr);
  uint16_t st = 0;
  int taken = 0;
  EXPECT_EQ(Fd::lockDataFile(s, 0, &st, &taken), 1);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(Fd::unlockDataFile(s, &st, &taken), 1);
  EXPECT_EQ(Fd::brfunlock(s, &flags, &locked, 1), 1);
  EXPECT_EQ(Fd::lock_count(s), 0u);
}

int g_maps = 0;
void* counting_map(int fd, size_t len) {
  ++g_maps;
  return ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
}
void* refused_map(int, size_t) {
  errno = ENOMEM;
  return MAP_FAILED;
}

// Reads served from the file's mapping show what any descriptor wrote,
// bytes appended after the mapping was made, and the short read at the end;
// a file this session cuts short is not read through its old mapping; a
// refused mapping leaves the reads to the system.
TYPED_TEST(FdCacheTest, ReadsThroughTheMappingSeeEveryWriteAndTheFilesEnd) {
  using Fd = FdCache<TypeParam>;
  for (bool mapping : {true, false}) {
    SCOPED_TRACE(mapping ? "mapped" : "refused");
    ntv_os_reset();
    g_maps = 0;
    ntv_os.map = mapping ? counting_map : refused_map;
    std::string name = mapping ? "m" : "r";
    int s = this->open_file(name);
    ASSERT_GE(s, 0);
    ASSERT_EQ(Fd::write(s, "0123456789", 10), 10);
    char buf[16] = {};
    // Enough reads through the system that the next one maps the file.
    for (uint32_t i = 0; i < kFdMapAfterReads; ++i) {
      ASSERT_EQ(Fd::seek(s, 0, SEEK_SET), 0);
      ASSERT_EQ(Fd::read(s, buf, 1), 1);
    }
    EXPECT_EQ(g_maps, 0);
    ASSERT_EQ(Fd::seek(s, 2, SEEK_SET), 2);
    ASSERT_EQ(Fd::read(s, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(Fd::tell(s), 6);
    EXPECT_EQ(Fd::mapped(s, 0, 10) != nullptr, mapping);
    // Another descriptor writes in place and past the end.
    int other = ::open(this->dir.file(name).c_str(), O_RDWR);
    ASSERT_EQ(::pwrite(other, "abcdefghijklmnop", 16, 4), 16);
    ::close(other);
    ASSERT_EQ(Fd::seek(s, 0, SEEK_SET), 0);
    ASSERT_EQ(Fd::read(s, buf, 16), 16);
    EXPECT_EQ(std::string(buf, 16), "0123abcdefghijkl");
    ASSERT_EQ(Fd::read(s, buf, 16), 4) << "the short read at the end";
    EXPECT_EQ(std::string(buf, 4), "mnop");
    EXPECT_EQ(Fd::read(s, buf, 16), 0);
    if (mapping) {
      EXPECT_EQ(g_maps, 1) << "one mapping, made ahead of the file's growth";
    }
    // A second open of the file that cuts it short.
    int cut = Fd::open(this->dir.file(name).c_str(), 0, O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(cut, 0);
    EXPECT_EQ(Fd::mapped(s, 0, 1), nullptr);
    ASSERT_EQ(Fd::seek(s, 4, SEEK_SET), 4);
    EXPECT_EQ(Fd::read(s, buf, 8), 0);
    ASSERT_EQ(Fd::write(cut, "xy", 2), 2);
    ASSERT_EQ(Fd::seek(s, 0, SEEK_SET), 0);
    ASSERT_EQ(Fd::read(s, buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "xy");
    Fd::close(cut);
    Fd::close(s);
  }
}

// A file opened for a few reads is read through the system and never
// mapped (mapping and unmapping it would cost more than the reads); one
// read more than kFdMapAfterReads maps it. Each read returns the file's
// bytes either way, and a second open of the file that the first one
// mapped goes back to the system.
TYPED_TEST(FdCacheTest, FewReadsGoThroughTheSystemManyMapTheFile) {
  using Fd = FdCache<TypeParam>;
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    uint32_t reads;
    int maps;
  } cases[] = {{1, 0}, {3, 0}, {kFdMapAfterReads, 0}, {kFdMapAfterReads + 1, 1}, {kFdMapAfterReads * 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads);
    for (int open = 0; open < 2; ++open) {
      SCOPED_TRACE(open == 0 ? "first open" : "second open");
      ntv_os_reset();
      g_maps = 0;
      ntv_os.map = counting_map;
      int s = this->open_file("few");
      ASSERT_GE(s, 0);
      if (open == 0) { ASSERT_EQ(Fd::write(s, text.data(), text.size()), ssize_t(text.size())); }
      for (uint32_t i = 0; i < c.reads; ++i) {
        size_t at = i % (text.size() - 4);
        char buf[4];
        ASSERT_EQ(Fd::seek(s, int64_t(at), SEEK_SET), int64_t(at));
        ASSERT_EQ(Fd::read(s, buf, 4), 4);
        EXPECT_EQ(std::string(buf, 4), text.substr(at, 4));
      }
      EXPECT_EQ(g_maps, c.maps);
      EXPECT_EQ(Fd::mapped(s, 0, 4) != nullptr, c.maps != 0);
      Fd::close(s);
    }
  }
}

}  // namespace
