// A key added to a file that holds records gets its tree built bottom-up
// from the sorted keys: the same entries, in the same order, with the same
// record addresses as a tree built by one insert a record, a tree the
// checks and the analyser pass and later changes work on, nothing added
// when two records share a key, and a build killed at any write leaves a
// file the analyser and the recover utility deal with.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/recover.h"
#include "tools_fixture.h"

namespace {

// Two segments: six letters ascending, then four bytes descending.
BKeyDesc two_segments() {
  BKeyDesc kd;
  kd.nseg = 2;
  kd.keylen = 10;
  kd.seg[0] = BSeg{kSegText, 6, 0};
  kd.seg[1] = BSeg{uint8_t(kSegBinary | kSegDescending), 4, 6};
  return kd;
}

// Record i: a key no other record has (the letters or the bytes differ),
// a payload of varying length.
std::string ib_record(int i, std::mt19937& rng) {
  std::string r(6, 'a');
  int v = int(rng() % 6000);
  for (int j = 5; j >= 0; --j, v /= 26) r[size_t(j)] = char('a' + v % 26);
  for (int j = 0; j < 4; ++j) r.push_back(char((i >> (8 * j)) & 0xFF));
  r.append(1 + rng() % 90, char('A' + i % 26));
  return r;
}

using Entries = std::vector<std::pair<std::string, uint64_t>>;

// Every entry of the current key, in key order: its key and record address.
template <class A>
Entries ib_walk(BAccess<A>* x) {
  Entries out;
  for (int st = bfirst(x); st == kNtvOk && x->dseek != A::kNone && out.size() < 100000; st = bnext(x))
    out.emplace_back(std::string(reinterpret_cast<const char*>(x->cur_key), 10), uint64_t(x->dseek));
  return out;
}

template <class A>
class IndexBuildTest : public NativeTest {};
TYPED_TEST_SUITE(IndexBuildTest, Builds, BuildName);

TYPED_TEST(IndexBuildTest, BuiltTreeHoldsTheEntriesOfOneInsertARecord) {
  using A = TypeParam;
  const int m = maxKeysPerPage<A>(10);
  // No records, one, a root page just short of full, full (two levels),
  // and three levels.
  const int counts[] = {0, 1, m - 2, m - 1, m, m * m + 3};
  for (int n : counts) {
    SCOPED_TRACE(std::to_string(n) + " records");
    const std::string tag = std::to_string(n);
    DatFile<A> ins(this->dir, "ins" + tag, 0, true), built(this->dir, "built" + tag, 0, true);
    ASSERT_TRUE(ins.h && built.h);
    BKeyDesc kd = two_segments();
    ASSERT_EQ(brfsetkey(ins.h, &kd, true, false, nullptr), kNtvOk);
    std::mt19937 rng(uint32_t(5600 + n));
    std::vector<std::string> recs;
    for (int i = 0; i < n; ++i) recs.push_back(ib_record(i, rng));
    for (const auto& r : recs) ASSERT_EQ(ins.put(r), kNtvOk);
    for (const auto& r : recs) ASSERT_EQ(built.put(r), kNtvOk);
    kd = two_segments();
    ASSERT_EQ(brfsetkey(built.h, &kd, true, false, nullptr), kNtvOk);
    Entries want = ib_walk(ins.h->index);
    ASSERT_EQ(want.size(), size_t(n));
    EXPECT_TRUE(ib_walk(built.h->index) == want);
    std::vector<std::string> lines;
    EXPECT_EQ(bt_check(built.h->index, &lines), 0);
    for (const auto& l : lines) ADD_FAILURE() << l;

    // Changes go on as on any tree: more records, some deleted.
    for (int i = n; i < n + 200; ++i) {
      const std::string r = ib_record(i, rng);
      ASSERT_EQ(ins.put(r), kNtvOk);
      ASSERT_EQ(built.put(r), kNtvOk);
    }
    for (DatFile<A>* d : {&ins, &built}) {
      std::string got;
      int k = 0;
      for (uint16_t st = d->read(brffirst<A>, &got); st == kNtvOk; st = d->read(brfnext<A>, &got))
        if (k++ % 3 == 0) {
          ASSERT_EQ(brfdelete(d->h), kNtvOk);
        }
    }
    EXPECT_TRUE(ib_walk(built.h->index) == ib_walk(ins.h->index));
    lines.clear();
    EXPECT_EQ(bt_check(built.h->index, &lines), 0);
    for (const auto& l : lines) ADD_FAILURE() << l;
    const size_t live = ib_walk(built.h->index).size();
    built.close();
    int count = -1;
    std::string report;
    EXPECT_EQ(analyse_file<A>(built.base(), &count, &report), 1) << report;
    EXPECT_EQ(count, int(live));
  }
}

TYPED_TEST(IndexBuildTest, TwoRecordsOfOneKeyAddNothing) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "dup", 0, true);
  ASSERT_TRUE(d.h);
  std::mt19937 rng(56);
  std::vector<std::string> recs;
  for (int i = 0; i < 500; ++i) recs.push_back(ib_record(i, rng));
  recs.push_back(recs[123].substr(0, 10) + "the same key");
  for (const auto& r : recs) ASSERT_EQ(d.put(r), kNtvOk);
  const std::string key_file = read_file(d.base() + ".key");
  BKeyDesc kd = two_segments();
  EXPECT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvDupKey);
  // The new key's empty root page stays behind the end the header names.
  EXPECT_TRUE(read_file(d.base() + ".key").substr(0, key_file.size()) == key_file);
  EXPECT_EQ(d.f->index->hdr[A::kHdrKeyCount], 0);
}

// The writes of a child's build are counted; the one numbered g_kill_at
// kills the child before it is made.
int g_ib_writes = 0, g_kill_at = 0;
ssize_t killing_pwrite(int fd, const void* buf, size_t n, int64_t off) {
  if (++g_ib_writes == g_kill_at) raise(SIGKILL);
  return ::pwrite(fd, buf, n, off_t(off));
}
ssize_t killing_pwritev(int fd, const struct iovec* v, int cnt, int64_t off) {
  if (++g_ib_writes == g_kill_at) raise(SIGKILL);
  return ::pwritev(fd, v, cnt, off_t(off));
}

TYPED_TEST(IndexBuildTest, BuildKilledAtAnyWriteLeavesAFileTheToolsHandle) {
  using A = TypeParam;
  std::mt19937 rng(5656);
  std::vector<std::string> recs;
  for (int i = 0; i < 3000; ++i) recs.push_back(ib_record(i, rng));
  bool finished = false;
  int killed = 0;
  for (int at = 1; !finished && at < 60; ++at) {
    SCOPED_TRACE("killed at write " + std::to_string(at));
    const std::string name = "killed" + std::to_string(at);
    {
      DatFile<A> d(this->dir, name, 0, true);
      ASSERT_TRUE(d.h);
      for (const auto& r : recs) ASSERT_EQ(d.put(r), kNtvOk);
    }
    fdcache_reset_for_tests<A>();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      DatFile<A> d(this->dir, name, 0, true);
      if (!d.h) _exit(2);
      g_ib_writes = 0;
      g_kill_at = at;
      ntv_os.pwrite = killing_pwrite;
      ntv_os.pwritev = killing_pwritev;
      BKeyDesc kd = two_segments();
      _exit(brfsetkey(d.h, &kd, true, false, nullptr) == kNtvOk ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    finished = WIFEXITED(status);
    if (!finished) ++killed;
    if (finished) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    // The analyser passes with every record found by the key, or names
    // the damage; the recover utility gives back every record.
    int count = -1;
    std::string report;
    if (analyse_file<A>(this->dir.file(name), &count, &report)) {
      EXPECT_EQ(count, int(recs.size()));
      DatFile<A> d(this->dir, name, 0, true);
      ASSERT_TRUE(d.h);
      if (finished) {
        EXPECT_EQ(ib_walk(d.h->index).size(), recs.size());
        std::vector<std::string> lines;
        EXPECT_EQ(bt_check(d.h->index, &lines), 0);
      }
    } else {
      EXPECT_FALSE(finished) << report;
      EXPECT_NE(report, "") << "a failed analysis names its damage";
    }
    const std::string copy = this->dir.file(name + "copy.dat");
    int rc = A::kBits == 32 ? recover(nullptr, copy.c_str(), this->dir.file(name + ".dat").c_str(), nullptr, false)
                            : recover64(nullptr, copy.c_str(), this->dir.file(name + ".dat").c_str(), nullptr, false);
    EXPECT_EQ(rc, 0);
    const std::string bytes = read_file(copy);
    size_t got = 0;
    for (uint64_t a = kBrfHdrSize; a + DatLayout<A>::kRecHdr <= bytes.size(); ++got)
      a += brf_rec_span<A>(rechdr_at<A>(bytes, a).len);
    EXPECT_EQ(got, recs.size());
    fdcache_reset_for_tests<A>();
  }
  EXPECT_TRUE(finished) << "the build never got through";
  EXPECT_GE(killed, 3) << "the root, the header and the pages between them";
}

}  // namespace
