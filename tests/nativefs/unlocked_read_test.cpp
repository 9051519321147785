// Reads by a whole key without a hold search the index without its lock:
// they take no lock at all once the files are mapped, and while another
// session inserts, deletes and rewrites records whose keys lie between
// theirs (splitting and joining the pages they search), every read still
// finds each record nobody touched, whole, and none that was never there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brf_fixture.h"
#include "nativefs/nativefs_testseam.h"

namespace {

// Stable records have even numbers, the other session's odd ones: their
// keys interleave in the same pages.
std::string ur_record(int no, int gen) {
  char b[64];
  std::snprintf(b, sizeof b, "K%07d payload %d of %d", no, gen, no);
  std::string r(b);
  r.append(size_t(no % 40), char('a' + no % 26));
  return r;
}

template <class A>
uint16_t seek(Brf<A>* h, const std::string& key, std::string* out) {
  std::vector<uint8_t> buf(200);
  size_t len = 0;
  uint16_t st = brfseek(h, kSeekEqual, reinterpret_cast<const uint8_t*>(key.data()), key.size(), buf.data(),
                        buf.size(), &len);
  out->assign(reinterpret_cast<const char*>(buf.data()), st == kNtvOk ? len : 0);
  return st;
}

std::string key_of(int no) {
  char b[16];
  std::snprintf(b, sizeof b, "K%07d", no);
  return b;
}

int g_ur_locks = 0;
int ur_counting_lock(int fd, int cmd, struct flock* fl) {
  ++g_ur_locks;
  return ::fcntl(fd, cmd, fl);
}

// The other session of the busy cases: its own open of the file; inserts,
// rewrites that move records and deletes of odd keys, until told to stop
// through the pipe `go`. Ends the process: 0 when all went well.
template <class A>
[[noreturn]] void unlocked_read_writer(const TempDir& dir, const std::string& name, int go) {
  fdcache_reset_for_tests<A>();
  DatFile<A> w(dir, name, 0, true);
  if (!w.h || brfsetkeyN(w.h, 0) != kNtvOk) _exit(2);
  std::mt19937 rng(5602);
  std::vector<int> live;
  for (int op = 0; op < 200000; ++op) {
    if (op % 64 == 0) {
      pollfd pf{go, POLLIN, 0};
      if (poll(&pf, 1, 0) == 1) break;  // the reader is done
    }
    const unsigned r = rng() % 10;
    if (live.empty() || r < 5) {
      const int no = 2 * int(rng() % 3000) + 1;
      uint16_t st = w.put(ur_record(no, op));
      if (st == kNtvOk) live.push_back(no);
      else if (st != kNtvDupKey) _exit(10 + st);
    } else {
      const size_t at = rng() % live.size();
      std::vector<uint8_t> buf(200);
      size_t len = 0;
      const std::string k = key_of(live[at]);
      if (brfseek(w.h, kSeekEqual, reinterpret_cast<const uint8_t*>(k.data()), k.size(), buf.data(), buf.size(),
                  &len) != kNtvOk)
        _exit(3);
      if (r < 8) {
        if (uint16_t st = w.rewrite(ur_record(live[at], op) + std::string(size_t(op % 7), '+')); st != kNtvOk)
          _exit(40 + st);
      } else {
        if (uint16_t st = brfdelete(w.h); st != kNtvOk) _exit(70 + st);
        live[at] = live.back();
        live.pop_back();
      }
    }
  }
  _exit(0);
}

// Starts the other session of the busy cases on the file `name`; *stop
// is the pipe's end whose close tells it to stop.
template <class A>
pid_t start_unlocked_read_writer(const TempDir& dir, const std::string& name, int* stop) {
  int go[2];
  if (pipe(go) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(go[1]);
    unlocked_read_writer<A>(dir, name, go[0]);
  }
  ::close(go[0]);
  *stop = go[1];
  return pid;
}

// Stops the other session, which must have ended well, and checks the tree.
// The check goes through an open of its own: it runs outside a locked
// step, and the reader's handle still holds, as hints, pages it last read
// under the lock that the other session has changed since (a locked step
// would read them again).
template <class A>
void stop_unlocked_read_writer(const TempDir& dir, const std::string& name, pid_t pid, int stop) {
  ::close(stop);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other session ended with " << status;
  DatFile<A> after(dir, name, 0, true);
  ASSERT_TRUE(after.h);
  std::vector<std::string> lines;
  EXPECT_EQ(bt_check(after.h->index, &lines), 0);
  for (const auto& l : lines) ADD_FAILURE() << l;
}

template <class A>
class RobustUnlockedRead : public NativeTest {
 protected:
  static constexpr int kStable = 3000;
  std::unique_ptr<DatFile<A>> make(const std::string& name) {
    auto d = std::make_unique<DatFile<A>>(this->dir, name, 0, true);
    EXPECT_TRUE(d->h);
    BKeyDesc kd;
    kd.nseg = 1;
    kd.keylen = 8;
    kd.seg[0] = BSeg{kSegText, 8, 0};
    EXPECT_EQ(brfsetkey(d->h, &kd, true, false, nullptr), kNtvOk);
    for (int i = 0; i < kStable; ++i) EXPECT_EQ(d->put(ur_record(2 * i, 0)), kNtvOk);
    return d;
  }
};
TYPED_TEST_SUITE(RobustUnlockedRead, Builds, BuildName);

TYPED_TEST(RobustUnlockedRead, ReadsOfAMappedFileTakeNoLock) {
  auto d = this->make("nolock");
  std::string got;
  for (int i = 0; i < 2 * this->kStable; ++i) ASSERT_EQ(seek(d->h, key_of(2 * (i % this->kStable)), &got), kNtvOk);
  g_ur_locks = 0;
  ntv_os.lock = ur_counting_lock;
  std::mt19937 rng(561);
  for (int i = 0; i < 1000; ++i) {
    const int no = 2 * int(rng() % this->kStable);
    ASSERT_EQ(seek(d->h, key_of(no), &got), kNtvOk);
    EXPECT_EQ(got, ur_record(no, 0));
  }
  EXPECT_EQ(g_ur_locks, 0);
  // A key that is not there is left to the locked search.
  EXPECT_EQ(seek(d->h, key_of(1), &got), kNtvNof);
  EXPECT_GT(g_ur_locks, 0);
  // So is a read that holds the record.
  g_ur_locks = 0;
  d->h->flags |= kBrfLockAtRead;
  EXPECT_EQ(seek(d->h, key_of(2), &got), kNtvOk);
  EXPECT_GT(g_ur_locks, 0);
  brfunlock(d->h);
}

// The search in the mapping compares keys of one ascending segment of
// four-byte binaries (signed and unsigned) or text inline, and any other
// key segment by segment: for each kind every key is found without a lock,
// a key between two is left to the locked search, and a walk in key order
// (whose steps check the order by the same descriptor) meets every record
// once, in order.
TYPED_TEST(RobustUnlockedRead, EveryKindOfKeyIsFoundByTheSearchInTheMapping) {
  constexpr int kCount = 2500;
  auto u32 = [](uint32_t v) {
    std::string b(4, '\0');
    put_le32(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
  };
  auto u16 = [](uint16_t v) {
    std::string b(2, '\0');
    put_le16(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
  };
  auto text = [](int i) {
    char b[16];
    std::snprintf(b, sizeof b, "T%07d", i);
    return std::string(b);
  };
  struct Kind {
    const char* name;
    std::vector<BSeg> segs;
    std::function<std::string(int)> key;  // the key of record i; i odd: never written
    bool descending;                      // the key order against i's
  };
  const Kind kinds[] = {
      {"unsigned", {BSeg{uint8_t(kSegBinary | kSegUnsigned), 4, 0}}, [&](int i) { return u32(0x7fffc000u + uint32_t(i) * 13); }, false},
      {"signed", {BSeg{kSegBinary, 4, 0}}, [&](int i) { return u32(uint32_t(int32_t(i - kCount / 2) * 977)); }, false},
      {"text", {BSeg{kSegText, 8, 0}}, text, false},
      {"descending text", {BSeg{uint8_t(kSegText | kSegDescending), 8, 0}}, text, true},
      {"two segments", {BSeg{kSegText, 3, 0}, BSeg{uint8_t(kSegBinary | kSegUnsigned), 2, 3}},
       [&](int i) { return text(i / 1000).substr(5, 3) + u16(uint16_t(i % 1000 * 61)); }, false},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    auto d = std::make_unique<DatFile<TypeParam>>(this->dir, std::string("kind") + std::to_string(&k - kinds), 0, true);
    ASSERT_TRUE(d->h);
    BKeyDesc kd;
    kd.nseg = uint8_t(k.segs.size());
    for (size_t i = 0; i < k.segs.size(); ++i) {
      kd.seg[i] = k.segs[i];
      kd.keylen = uint16_t(kd.keylen + k.segs[i].len);
    }
    ASSERT_EQ(brfsetkey(d->h, &kd, true, false, nullptr), kNtvOk);
    auto rec = [&](int i) { return k.key(i) + " payload " + std::to_string(i); };
    std::mt19937 rng(977);
    std::vector<int> order;
    for (int i = 0; i < kCount; i += 2) order.push_back(i);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) ASSERT_EQ(d->put(rec(i)), kNtvOk);
    std::string got;
    for (int round = 0; round < 2; ++round)  // the files mapped
      for (int i : order) ASSERT_EQ(seek(d->h, k.key(i), &got), kNtvOk) << i;
    g_ur_locks = 0;
    const auto was_lock = ntv_os.lock;
    ntv_os.lock = ur_counting_lock;
    for (int i : order) {
      ASSERT_EQ(seek(d->h, k.key(i), &got), kNtvOk) << i;
      ASSERT_EQ(got, rec(i));
    }
    EXPECT_EQ(g_ur_locks, 0);
    EXPECT_EQ(seek(d->h, k.key(kCount / 2 + 1), &got), kNtvNof);
    EXPECT_GT(g_ur_locks, 0);
    ntv_os.lock = was_lock;
    // The walk in key order.
    std::vector<int> walked;
    uint16_t st = d->read([&](auto* h, uint8_t* b, size_t c, size_t* l) { return brffirst(h, b, c, l); }, &got);
    while (st == kNtvOk) {
      walked.push_back(std::stoi(got.substr(got.rfind(' ') + 1)));
      st = d->read([&](auto* h, uint8_t* b, size_t c, size_t* l) { return brfnext(h, b, c, l); }, &got);
    }
    EXPECT_EQ(st, kNtvEof);
    std::vector<int> want;
    for (int i = 0; i < kCount; i += 2) want.push_back(i);
    if (k.descending) std::reverse(want.begin(), want.end());
    EXPECT_EQ(walked, want);
  }
}

// The search in the mapping bounds itself by the count a page's header
// gives: a count past what fits in the page is not searched but left to
// the locked search, which finds the record through the pages it keeps or
// reports the damage; never a read past the page.
TYPED_TEST(RobustUnlockedRead, APageCountPastThePageIsLeftToTheLockedSearch) {
  using A = TypeParam;
  auto d = this->make("count");
  std::string got;
  for (int i = 0; i < this->kStable; ++i) ASSERT_EQ(seek(d->h, key_of(2 * i), &got), kNtvOk);
  const uint64_t root = A::get(d->f->index->hdr + A::kHdrKeys + A::kKdRoot);
  const int fd = ::open((d->base() + ".key").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (uint16_t bad : {uint16_t(0x7fff), uint16_t(0xffff)}) {
    SCOPED_TRACE(bad);
    uint8_t c[2];
    put_le16(c, bad);
    ASSERT_EQ(::pwrite(fd, c, 2, off_t(root + A::kPgCount)), 2);
    g_ur_locks = 0;
    ntv_os.lock = ur_counting_lock;
    for (int no : {0, 2 * (this->kStable / 2), 2 * (this->kStable - 1)}) {
      const uint16_t st = seek(d->h, key_of(no), &got);
      EXPECT_TRUE(st == kNtvOk || st == kNtvDamaged) << st;
      if (st == kNtvOk) {
        EXPECT_EQ(got, ur_record(no, 0));
      }
    }
    EXPECT_GT(g_ur_locks, 0);
  }
  ::close(fd);
}

TYPED_TEST(RobustUnlockedRead, EveryUntouchedRecordIsFoundWhileAnotherSessionChangesThePages) {
  using A = TypeParam;
  auto d = this->make("busy");
  std::string got;
  for (int i = 0; i < 2 * this->kStable; ++i) ASSERT_EQ(seek(d->h, key_of(2 * (i % this->kStable)), &got), kNtvOk);
  int stop = -1;
  const pid_t pid = start_unlocked_read_writer<A>(this->dir, "busy", &stop);
  ASSERT_GT(pid, 0);
  std::mt19937 rng(5603);
  int reads = 0;
  for (; reads < 60000; ++reads) {
    const int no = 2 * int(rng() % this->kStable);
    ASSERT_EQ(seek(d->h, key_of(no), &got), kNtvOk) << "read " << reads;
    ASSERT_EQ(got, ur_record(no, 0));
    if (reads % 16 == 0) {
      ASSERT_EQ(seek(d->h, key_of(2 * this->kStable + 2 * (reads % 100)), &got), kNtvNof);
    }
  }
  stop_unlocked_read_writer<A>(this->dir, "busy", pid, stop);
}

// A file is mapped after a few reads through the system, so a session that
// opens a file for a while reads it without the lock from then on. Such a
// session opens the file anew again and again (its mapping made each time
// while another session inserts, moves and deletes records in the pages it
// searches, and grows the file past what was mapped): every read finds
// each untouched record, whole, and none that was never there; and with
// nobody writing, a new open's reads take no lock once it has mapped the
// files.
TYPED_TEST(RobustUnlockedRead, ASessionThatOpensTheFileAnewReadsWithoutTheLockWhileAnotherWrites) {
  using A = TypeParam;
  auto made = this->make("anew");
  made.reset();
  std::string got;
  std::mt19937 rng(5604);
  auto warm_reads = [&](DatFile<A>& d) {
    for (uint32_t i = 0; i < 2 * kFdMapAfterReads + 2; ++i) {
      const int no = 2 * int(rng() % this->kStable);
      ASSERT_EQ(seek(d.h, key_of(no), &got), kNtvOk);
      ASSERT_EQ(got, ur_record(no, 0));
    }
  };
  {
    DatFile<A> quiet(this->dir, "anew", 0, true);
    ASSERT_TRUE(quiet.h);
    ASSERT_EQ(brfsetkeyN(quiet.h, 0), kNtvOk);
    warm_reads(quiet);
    g_ur_locks = 0;
    ntv_os.lock = ur_counting_lock;
    for (int i = 0; i < 200; ++i) {
      const int no = 2 * int(rng() % this->kStable);
      ASSERT_EQ(seek(quiet.h, key_of(no), &got), kNtvOk);
    }
    ntv_os_reset();
    EXPECT_EQ(g_ur_locks, 0);
  }
  int stop = -1;
  const pid_t pid = start_unlocked_read_writer<A>(this->dir, "anew", &stop);
  ASSERT_GT(pid, 0);
  for (int open = 0; open < 150; ++open) {
    DatFile<A> d(this->dir, "anew", 0, true);
    ASSERT_TRUE(d.h);
    ASSERT_EQ(brfsetkeyN(d.h, 0), kNtvOk);
    warm_reads(d);
    for (int i = 0; i < 200; ++i) {
      const int no = 2 * int(rng() % this->kStable);
      ASSERT_EQ(seek(d.h, key_of(no), &got), kNtvOk) << "open " << open << ", read " << i;
      ASSERT_EQ(got, ur_record(no, 0));
      if (i % 16 == 0) {
        ASSERT_EQ(seek(d.h, key_of(2 * this->kStable + 2 * (i % 100)), &got), kNtvNof);
      }
    }
  }
  stop_unlocked_read_writer<A>(this->dir, "anew", pid, stop);
}

}  // namespace
