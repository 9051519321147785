// Byte locks of a file no other process can open: a data file opened
// exclusively takes no system lock for its record holds or its data-file
// lock (its index still does), yet the session's own handles still exclude
// each other, the records are on disk as before, and once the file is
// closed another process opens it and holds its records.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "brf_fixture.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/fdcache.h"
#include "tools_fixture.h"

namespace {

// The system lock calls that set or clear a lock (F_SETLK, F_SETLKW),
// counted while the counter is installed: on the data file's descriptor
// and on any other.
int g_sole_dat_fd = -1;
int g_sole_dat_calls = 0, g_sole_other_calls = 0;
int (*g_sole_system_lock)(int, int, struct flock*) = nullptr;
int sole_counting_lock(int fd, int cmd, struct flock* fl) {
  if (cmd == F_SETLK || cmd == F_SETLKW) ++(fd == g_sole_dat_fd ? g_sole_dat_calls : g_sole_other_calls);
  return g_sole_system_lock(fd, cmd, fl);
}

struct SoleLockCalls {
  int dat = 0, index = 0;
};

template <class A>
class SoleLocksTest : public NativeLayerTest<A> {
 protected:
  // The file made with its key and `n` records "key%05d ...", closed.
  std::string make(int n) {
    DatFile<A> d(this->dir, "sole", 0, true);
    BKeyDesc kd = text_key8();
    EXPECT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
    for (int i = 0; i < n; ++i) {
      char rec[32];
      std::snprintf(rec, sizeof rec, "key%05d payload", i);
      EXPECT_EQ(d.put(rec), kNtvOk);
    }
    return d.base();
  }
  // Opens the file (exclusively or shared) and walks it holding each
  // record, then adds `adds` records "<pre>%05d ..."; the system lock calls
  // made on the data file and on its index.
  SoleLockCalls hold_and_add(const std::string& base, bool exclusive, const char* pre, int adds) {
    uint16_t st = 0;
    BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, exclusive, nullptr, nullptr, 0);
    EXPECT_TRUE(f != nullptr) << st;
    if (f == nullptr) return {-1, -1};
    Brf<A>* h = brfaccess<A>(&st, f, 0, false);
    EXPECT_TRUE(h != nullptr) << st;
    EXPECT_EQ(brfsetkeyN(h, 0), kNtvOk);
    g_sole_dat_fd = FdCache<A>::check_fd(f->fd);
    g_sole_dat_calls = g_sole_other_calls = 0;
    g_sole_system_lock = ntv_os.lock;
    ntv_os.lock = sole_counting_lock;
    std::vector<uint8_t> buf(100);
    size_t len = 0;
    h->flags |= kBrfLockAtRead;
    for (uint16_t r = brffirst(h, buf.data(), buf.size(), &len); r == kNtvOk;
         r = brfnext(h, buf.data(), buf.size(), &len)) {
      EXPECT_TRUE(h->flags & kBrfLockHeld);
      brfunlock(h);
      h->flags |= kBrfLockAtRead;
    }
    h->flags &= ~kBrfLockAtRead;
    for (int i = 0; i < adds; ++i) {
      char rec[32];
      std::snprintf(rec, sizeof rec, "%s%05d payload", pre, i);
      EXPECT_EQ(brfput(h, reinterpret_cast<const uint8_t*>(rec), std::strlen(rec)), kNtvOk);
    }
    ntv_os.lock = g_sole_system_lock;
    const SoleLockCalls calls{g_sole_dat_calls, g_sole_other_calls};
    brfdeaccess(h);
    brfclose(f);
    return calls;
  }
  // The keys of the file in key order, read by a forked process that holds
  // each record; "refused" when it cannot open the file or hold a record.
  std::string keys_read_elsewhere(const std::string& base) {
    int p[2];
    if (pipe(p) != 0) return "pipe";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      alarm(20);
      reset_native_layers();
      uint16_t st = 0;
      std::string out;
      BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
      Brf<A>* h = f != nullptr ? brfaccess<A>(&st, f, 0, false) : nullptr;
      if (h == nullptr || brfsetkeyN(h, 0) != kNtvOk) {
        out = "refused";
      } else {
        std::vector<uint8_t> buf(100);
        size_t len = 0;
        h->flags |= kBrfLockAtRead;
        for (uint16_t r = brffirst(h, buf.data(), buf.size(), &len); r == kNtvOk;
             r = brfnext(h, buf.data(), buf.size(), &len)) {
          if (!(h->flags & kBrfLockHeld)) {
            out = "refused";
            break;
          }
          out.append(reinterpret_cast<const char*>(buf.data()), 8);
          out += ' ';
          brfunlock(h);
          h->flags |= kBrfLockAtRead;
        }
      }
      ssize_t w = write(p[1], out.data(), out.size());
      _exit(w == ssize_t(out.size()) ? 0 : 1);
    }
    close(p[1]);
    std::string got;
    char b[4096];
    for (ssize_t n; (n = read(p[0], b, sizeof b)) > 0;) got.append(b, size_t(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got;
  }
};
TYPED_TEST_SUITE(SoleLocksTest, Builds, BuildName);

// Held exclusively, holds and adds ask the system for no lock of the data
// file (the index's lock still goes to it); shared, they do. What the
// exclusive session wrote is there for the next process, which holds every
// record (no lock of the first session outlived its close).
TYPED_TEST(SoleLocksTest, ADataFileOpenedExclusivelyTakesNoSystemLock) {
  const std::string base = this->make(20);
  const SoleLockCalls shared = this->hold_and_add(base, false, "shr", 5);
  EXPECT_GE(shared.dat, 2 * (20 + 5)) << "a hold and a put each lock and unlock the data file";
  EXPECT_GT(shared.index, 0);
  const SoleLockCalls alone = this->hold_and_add(base, true, "exc", 5);
  EXPECT_EQ(alone.dat, 0);
  EXPECT_GT(alone.index, 0) << "the index's lock still asks the system";
  std::string want;
  auto keys = [&](const char* pre, int n) {
    for (int i = 0; i < n; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "%s%05d ", pre, i);
      want += k;
    }
  };
  keys("exc", 5);
  keys("key", 20);
  keys("shr", 5);
  EXPECT_EQ(this->keys_read_elsewhere(base), want);
}

// Inside the session the lock list still answers: a second hold of a byte
// the session holds is refused, on an exclusive file as on a shared one;
// while the exclusive open lasts another process cannot open the file.
TYPED_TEST(SoleLocksTest, TheSessionsOwnHoldsStillExcludeEachOther) {
  using A = TypeParam;
  const std::string base = this->make(3);
  uint16_t st = 0;
  BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, true, nullptr, nullptr, 0);
  ASSERT_TRUE(f != nullptr) << st;
  EXPECT_TRUE(FdCache<A>::sole(f->fd));
  EXPECT_FALSE(FdCache<A>::sole(f->index->fd));
  ASSERT_EQ(bt_share_at<A>(f->fd, 600, 0, 1, kLockRecord, 0, 1), 1);
  EXPECT_EQ(bt_share_at<A>(f->fd, 600, 0, 1, kLockRecord, 0, 1), 0) << "a byte the session holds, granted twice";
  EXPECT_EQ(FdCache<A>::lock_count(f->fd), 1u);
  EXPECT_EQ(this->keys_read_elsewhere(base), "refused");
  ASSERT_EQ(bt_share_at<A>(f->fd, 600, 0, 0, kLockRecord, 0, 1), 1);
  EXPECT_EQ(FdCache<A>::lock_count(f->fd), 0u);
  brfclose(f);
  // Opened shared, the file is not the session's alone.
  f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
  ASSERT_TRUE(f != nullptr) << st;
  EXPECT_FALSE(FdCache<A>::sole(f->fd));
  EXPECT_FALSE(FdCache<A>::sole(f->index->fd));
  brfclose(f);
  EXPECT_EQ(this->keys_read_elsewhere(base), "key00000 key00001 key00002 ");
}

}  // namespace
