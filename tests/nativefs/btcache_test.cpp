// The per-session page cache of index files: other sessions' changes are
// seen at once, streams of two sessions changing one tree stay in order,
// steps and keyed reads of an unchanged tree read only the header and one
// leaf, and a cache of a few pages gives the same answers as the model.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "nativefs_fixture.h"

namespace {

template <class A>
class BtCacheTest : public NativeLayerTest<A> {
 protected:
  std::string key_path() { return this->dir.file("cache.key"); }
};
TYPED_TEST_SUITE(BtCacheTest, Builds, BuildName);

constexpr int kLen = 16;

std::vector<uint8_t> rec_of(int n) {
  std::vector<uint8_t> r(kLen, ' ');
  char t[16];
  std::snprintf(t, sizeof t, "%06d", n);
  std::memcpy(r.data(), t, 6);
  return r;
}

template <class A>
int number_at(BAccess<A>* h) {
  return std::atoi(std::string(reinterpret_cast<const char*>(h->cur_key), 6).c_str());
}

template <class A>
void make_key(IndexFile<A>& f) {
  BKeyDesc kd = key_of({{kSegText, uint8_t(kLen), 0}});
  ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
}

template <class A>
std::vector<int> btc_walk(BAccess<A>* h, bool fwd = true) {
  std::vector<int> out;
  for (int st = fwd ? bfirst(h) : blast(h); st == kNtvOk && h->dseek != A::kNone; st = fwd ? bnext(h) : bprev(h))
    out.push_back(number_at(h));
  return out;
}

std::vector<uint8_t> header_bytes(const std::string& path, int len) {
  std::string s = read_file(path);
  return std::vector<uint8_t>(s.begin(), s.begin() + len);
}

int g_btc_preads = 0;
ssize_t btc_counting_pread(int fd, void* buf, size_t n, int64_t off) {
  ++g_btc_preads;
  return ::pread(fd, buf, n, off_t(off));
}

TYPED_TEST(BtCacheTest, AnotherSessionsChangesAreSeenByTheNextStepAndSearch) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_key(f);
  for (int n = 10; n <= 100; n += 10) ASSERT_EQ(binsert(f.h, rec_of(n).data(), 0, 512 + n), kNtvOk);
  ASSERT_EQ(bseek(f.h, kSeekEqual, rec_of(20).data(), kWholeKey, 0), kNtvOk);
  ASSERT_EQ(bnext(f.h), kNtvOk);
  ASSERT_EQ(number_at(f.h), 30);
  auto before = header_bytes(f.path, A::kHdrUsed);

  // The other session changes the one leaf only: the header stays as it
  // was, so only the page itself can tell.
  std::string path = f.path;
  pid_t pid = other_session([path] {
    IndexFile<A> g(path, false);
    if (bsetkeyN(g.h, 0) != kNtvOk) return 1;
    if (binsert(g.h, rec_of(35).data(), 0, 512 + 35) != kNtvOk) return 2;
    if (bdelete(g.h, rec_of(40).data(), 0, 512 + 40) != kNtvOk) return 3;
    return 0;
  });
  ASSERT_EQ(session_result(pid), 0);
  EXPECT_EQ(header_bytes(f.path, A::kHdrUsed), before);

  ASSERT_EQ(bnext(f.h), kNtvOk);
  EXPECT_EQ(number_at(f.h), 35);
  ASSERT_EQ(bnext(f.h), kNtvOk);
  EXPECT_EQ(number_at(f.h), 50);
  ASSERT_EQ(bprev(f.h), kNtvOk);
  EXPECT_EQ(number_at(f.h), 35);
  EXPECT_EQ(bseek(f.h, kSeekEqual, rec_of(35).data(), kWholeKey, 0), kNtvOk);
  EXPECT_EQ(f.h->dseek, typename A::addr_t(512 + 35));
  EXPECT_EQ(bseek(f.h, kSeekEqual, rec_of(40).data(), kWholeKey, 0), kNtvNof);
  ASSERT_EQ(bseek(f.h, kSeekEqual | kSeekGreater, rec_of(40).data(), kWholeKey, 0), kNtvOk);
  EXPECT_EQ(number_at(f.h), 50);
  EXPECT_EQ(f.check(), 0);
}

TYPED_TEST(BtCacheTest, TwoSessionsInsertingAndScanningAlwaysSeeOneOrderedTree) {
  using A = TypeParam;
  constexpr int kEach = 1500;
  IndexFile<A> f(this->key_path());
  make_key(f);
  std::string path = f.path;
  // The other session inserts the odd numbers in a random order while this
  // one inserts the even ones and walks the tree between its inserts.
  pid_t pid = other_session([path] {
    IndexFile<A> g(path, false);
    if (bsetkeyN(g.h, 0) != kNtvOk) return 1;
    std::vector<int> odd;
    for (int i = 0; i < kEach; ++i) odd.push_back(2 * i + 1);
    std::shuffle(odd.begin(), odd.end(), std::mt19937(7));
    for (int n : odd)
      if (binsert(g.h, rec_of(n).data(), 0, typename A::addr_t(512 + n)) != kNtvOk) return 2;
    return 0;
  });
  std::vector<int> even;
  for (int i = 0; i < kEach; ++i) even.push_back(2 * i + 2);
  std::shuffle(even.begin(), even.end(), std::mt19937(11));
  std::set<int> mine;
  size_t odd_seen = 0;
  for (size_t i = 0; i < even.size(); ++i) {
    ASSERT_EQ(binsert(f.h, rec_of(even[i]).data(), 0, typename A::addr_t(512 + even[i])), kNtvOk);
    mine.insert(even[i]);
    if (i % 150 != 149) continue;
    std::vector<int> seen = btc_walk(f.h, i % 300 == 149);
    if (i % 300 != 149) std::reverse(seen.begin(), seen.end());
    size_t odd_now = 0, mine_now = 0;
    for (size_t j = 0; j < seen.size(); ++j) {
      if (j > 0) {
        ASSERT_LT(seen[j - 1], seen[j]) << "walk " << i << " at " << j;
      }
      if (seen[j] % 2) {
        ++odd_now;
      } else if (mine.count(seen[j])) {
        ++mine_now;
      }
    }
    EXPECT_EQ(mine_now, mine.size());
    EXPECT_GE(odd_now, odd_seen);
    odd_seen = odd_now;
  }
  ASSERT_EQ(session_result(pid), 0);
  std::vector<int> all = btc_walk(f.h);
  ASSERT_EQ(all.size(), size_t(2 * kEach));
  for (int i = 0; i < 2 * kEach; ++i) ASSERT_EQ(all[size_t(i)], i + 1);
  EXPECT_EQ(f.check(), 0);
}

TYPED_TEST(BtCacheTest, StepsAndSearchesOfAnUnchangedTreeReadTheHeaderAndOneLeaf) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_key(f);
  for (int n = 1; n <= 4000; ++n) ASSERT_EQ(binsert(f.h, rec_of(n * 7 % 4001).data(), 0, 512 + n), kNtvOk);
  ASSERT_EQ(bfirst(f.h), kNtvOk);
  // Warm the pages above the leaves.
  for (int n = 1; n <= 4000; n += 37) ASSERT_EQ(bseek(f.h, kSeekEqual, rec_of(n).data(), kWholeKey, 0), kNtvOk);

  int seek_reads_of[2] = {0, 0};
  for (int pages : {kBtCacheDefaultPages, 0}) {
    bt_cache_set_pages(pages);
    ASSERT_EQ(bseek(f.h, kSeekEqual, rec_of(1000).data(), kWholeKey, 0), kNtvOk);
    for (int n = 1; n <= 4000; n += 37) ASSERT_EQ(bseek(f.h, kSeekEqual, rec_of(n).data(), kWholeKey, 0), kNtvOk);
    ASSERT_EQ(bseek(f.h, kSeekEqual, rec_of(1000).data(), kWholeKey, 0), kNtvOk);
    ntv_os.pread = btc_counting_pread;
    g_btc_preads = 0;
    int steps = 0;
    for (int i = 0; i < 200; ++i, ++steps) {
      ASSERT_EQ(bnext(f.h), kNtvOk);
      ASSERT_EQ(number_at(f.h), 1001 + i);
    }
    int step_reads = g_btc_preads;
    g_btc_preads = 0;
    for (int n = 2000; n < 2200; ++n) ASSERT_EQ(bseek(f.h, kSeekEqual, rec_of(n).data(), kWholeKey, 0), kNtvOk);
    int seek_reads = g_btc_preads;
    ntv_os_reset();
    // A step leaves its leaf now and then; a key may sit above the leaves.
    EXPECT_LE(step_reads, steps * 2 + steps / 4) << pages;
    seek_reads_of[pages == 0] = seek_reads;
  }
  EXPECT_LE(seek_reads_of[0], 200 * 2 + 50);
  // Without the cache every search reads the pages above its leaf too.
  EXPECT_GE(seek_reads_of[1], seek_reads_of[0] + 150);
  EXPECT_EQ(f.check(), 0);
}

TYPED_TEST(BtCacheTest, ACacheOfAFewPagesAgreesWithAnOrderedModel) {
  using A = TypeParam;
  bt_cache_set_pages(3);
  IndexFile<A> f(this->key_path());
  make_key(f);
  BAccess<A>* stream = f.another();
  std::set<int> model;
  std::mt19937 rng(42);
  for (int op = 0; op < 4000; ++op) {
    int n = int(rng() % 1500);
    switch (rng() % 4) {
      case 0:
      case 1: {
        int st = binsert(f.h, rec_of(n).data(), 0, typename A::addr_t(512 + n));
        ASSERT_EQ(st, model.insert(n).second ? kNtvOk : kNtvDupKey) << op;
        break;
      }
      case 2: {
        int st = bdelete(f.h, rec_of(n).data(), 0, typename A::addr_t(512 + n));
        ASSERT_EQ(st, model.erase(n) ? kNtvOk : kNtvNof) << op;
        break;
      }
      default: {
        // A stream that searches and then takes a few steps.
        auto it = model.lower_bound(n);
        int st = bseek(stream, kSeekEqual | kSeekGreater, rec_of(n).data(), kWholeKey, 0);
        if (it == model.end()) {
          ASSERT_NE(st, kNtvOk) << op;
          break;
        }
        ASSERT_EQ(st, kNtvOk) << op;
        ASSERT_EQ(number_at(stream), *it) << op;
        for (int s = 0; s < 3 && ++it != model.end(); ++s) {
          ASSERT_EQ(bnext(stream), kNtvOk) << op;
          ASSERT_EQ(number_at(stream), *it) << op;
        }
      }
    }
  }
  EXPECT_EQ(btc_walk(f.h), std::vector<int>(model.begin(), model.end()));
  std::vector<int> back = btc_walk(f.h, false);
  EXPECT_EQ(back, std::vector<int>(model.rbegin(), model.rend()));
  EXPECT_EQ(f.check(), 0);
  bdeaccess(stream);
}

int g_btc_locks = 0;
int btc_counting_lock(int fd, int cmd, struct flock* fl) {
  ++g_btc_locks;
  return ::fcntl(fd, cmd, fl);
}

// Another session that inserts and deletes keys of a file when asked,
// one fork for many changes.
template <class A>
class OtherWriter {
 public:
  OtherWriter() {
    EXPECT_EQ(pipe(to_), 0);
    EXPECT_EQ(pipe(from_), 0);
    int in = to_[0], out = from_[1];
    pid_ = other_session([in, out] {
      for (;;) {
        uint32_t len = 0;
        if (!get(in, &len, sizeof len) || len == 0) return 0;
        std::string path(len, '\0');
        std::vector<int32_t> ops;
        uint32_t n = 0;
        if (!get(in, path.data(), len) || !get(in, &n, sizeof n)) return 1;
        ops.resize(n);
        if (n && !get(in, ops.data(), n * sizeof(int32_t))) return 1;
        char r = 0;
        {
          IndexFile<A> g(path, false);
          if (bsetkeyN(g.h, 0) != kNtvOk) r = 1;
          for (int32_t op : ops) {
            int num = op < 0 ? -op : op;
            const auto rec = rec_of(num);
            int st = op > 0 ? binsert(g.h, rec.data(), 0, typename A::addr_t(512 + num))
                            : bdelete(g.h, rec.data(), 0, typename A::addr_t(512 + num));
            if (st != kNtvOk && r == 0) r = 2;
          }
        }
        if (::write(out, &r, 1) != 1) return 1;
      }
    });
  }
  ~OtherWriter() {
    uint32_t zero = 0;
    EXPECT_EQ(::write(to_[1], &zero, sizeof zero), ssize_t(sizeof zero));
    EXPECT_EQ(session_result(pid_), 0);
    for (int fd : {to_[0], to_[1], from_[0], from_[1]}) ::close(fd);
  }
  // Inserts (true) and deletes (false) the numbers in order; 0 when all
  // went through.
  int run(const std::string& path, const std::vector<std::pair<bool, int>>& ops) {
    std::string msg;
    auto put = [&](const void* p, size_t n) { msg.append(static_cast<const char*>(p), n); };
    uint32_t len = uint32_t(path.size()), n = uint32_t(ops.size());
    put(&len, sizeof len);
    put(path.data(), len);
    put(&n, sizeof n);
    for (auto& [ins, num] : ops) {
      int32_t v = ins ? num : -num;
      put(&v, sizeof v);
    }
    if (::write(to_[1], msg.data(), msg.size()) != ssize_t(msg.size())) return -1;
    char r = -1;
    return get(from_[0], &r, 1) ? r : -1;
  }

 private:
  static bool get(int fd, void* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd, static_cast<char*>(p) + got, n - got);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Where a walk stands: inside a leaf, on a leaf's last entry in the walk's
// direction (the next step climbs to a separator), or on a separator (the
// next step goes down into a leaf).
enum class Spot { kInLeaf, kLeafEnd, kSeparator };

template <class A>
Spot spot_of(const BAccess<A>* h, bool fwd) {
  const uint8_t* p = h->pbuf.data();
  if (A::get(p + A::kPageHdr) != 0) return Spot::kSeparator;
  int cnt = get_le16(p + A::kPgCount);
  return (fwd ? h->idx == cnt - 1 : h->idx == 0) ? Spot::kLeafEnd : Spot::kInLeaf;
}

// A step as the tree's walk takes it, and as a stream's walk without a
// hold takes it: inside the leaf where the mapping shows the leaf
// unwritten, else through the tree.
template <class A>
int tree_step(BAccess<A>* h, bool fwd) {
  return fwd ? bnext(h) : bprev(h);
}
int g_in_leaf_steps = 0;
template <class A>
int leaf_first_step(BAccess<A>* h, bool fwd) {
  if (bstep_in_leaf(h, fwd)) {
    ++g_in_leaf_steps;
    return kNtvOk;
  }
  return fwd ? bnext(h) : bprev(h);
}

// A walk takes the index lock only now and then while nobody changes the
// tree; whatever another session changes between two of its steps (at a
// leaf's inside, at its end, on a separator; in this leaf or in one ahead
// that the walk has already read) the next steps deliver exactly the keys
// that follow in the changed tree, in both directions.
template <class A>
void walk_follows_changes(const TempDir& dir, int (*step)(BAccess<A>*, bool)) {
  constexpr int kKeys = 600, kGap = 100;
  std::string pristine;
  {
    IndexFile<A> f(dir.file("pristine.key"));
    make_key(f);
    std::vector<int> order;
    for (int i = 1; i <= kKeys; ++i) order.push_back(i * kGap);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int n : order) ASSERT_EQ(binsert(f.h, rec_of(n).data(), 0, typename A::addr_t(512 + n)), kNtvOk);
    ASSERT_EQ(f.check(), 0);
    pristine = read_file(f.path);
  }
  OtherWriter<A> other;
  enum Act { kInsertNext, kDeleteNext, kDeleteCurrent, kSplitHere, kMergeAhead, kInsertFarAhead };
  const char* act_name[] = {"insert after", "delete next", "delete current", "split here", "merge ahead",
                            "insert far ahead"};
  int cases = 0;
  for (bool fwd : {true, false})
    for (Spot spot : {Spot::kInLeaf, Spot::kLeafEnd, Spot::kSeparator})
      for (Act act : {kInsertNext, kDeleteNext, kDeleteCurrent, kSplitHere, kMergeAhead, kInsertFarAhead}) {
        SCOPED_TRACE(std::string(fwd ? "forwards, " : "backwards, ") + act_name[act] + ", spot " +
                     std::to_string(int(spot)));
        std::string path = dir.file("case" + std::to_string(cases++) + ".key");
        write_file(path, pristine);
        IndexFile<A> f(path, false);
        ASSERT_EQ(bsetkeyN(f.h, 0), kNtvOk);
        std::set<int> model;
        for (int i = 1; i <= kKeys; ++i) model.insert(i * kGap);
        // Walk a third of the way, then on to the spot.
        ntv_os.lock = btc_counting_lock;
        g_btc_locks = 0;
        int steps = 0;
        int st = fwd ? bfirst(f.h) : blast(f.h);
        while (st == kNtvOk && (steps < kKeys / 3 || spot_of(f.h, fwd) != spot)) {
          st = step(f.h, fwd);
          ++steps;
        }
        ASSERT_EQ(st, kNtvOk);
        ntv_os_reset();
        EXPECT_LT(g_btc_locks, 2 * steps / 10) << steps << " steps";
        const int cur = number_at(f.h);
        // What the other session does.
        std::vector<std::pair<bool, int>> ops;  // (insert, number)
        auto it = model.find(cur);
        auto ahead = [&](int k) {
          auto i = it;
          for (int j = 0; j < k; ++j) {
            if (fwd ? std::next(i) == model.end() : i == model.begin()) break;
            fwd ? ++i : --i;
          }
          return *i;
        };
        int dir_sign = fwd ? 1 : -1;
        switch (act) {
          case kInsertNext:
            ops.push_back({true, cur + dir_sign * 5});
            break;
          case kDeleteNext:
            ops.push_back({false, ahead(1)});
            break;
          case kDeleteCurrent:
            ops.push_back({false, cur});
            break;
          case kSplitHere:
            for (int k = 1; k < kGap; ++k) ops.push_back({true, cur + dir_sign * k});
            break;
          case kMergeAhead:
            for (int k = 1; k <= 60; ++k) ops.push_back({false, ahead(k)});
            break;
          case kInsertFarAhead:
            ops.push_back({true, ahead(100) + dir_sign * 7});
            break;
        }
        for (auto& [ins, n] : ops) ins ? (void)model.insert(n) : (void)model.erase(n);
        ASSERT_EQ(other.run(path, ops), 0);
        std::vector<int> want, got;
        if (fwd)
          want.assign(model.upper_bound(cur), model.end());
        else
          want.assign(std::make_reverse_iterator(model.lower_bound(cur)), model.rend());
        while ((st = step(f.h, fwd)) == kNtvOk) {
          got.push_back(number_at(f.h));
          ASSERT_EQ(f.h->dseek, typename A::addr_t(512 + got.back()));
        }
        EXPECT_EQ(st, kNtvEof);
        EXPECT_EQ(got, want);
        EXPECT_EQ(f.check(), 0);
      }
}

TYPED_TEST(BtCacheTest, AWalkFollowsAnotherSessionsChangeBetweenTwoSteps) {
  walk_follows_changes<TypeParam>(this->dir, tree_step<TypeParam>);
}

TYPED_TEST(BtCacheTest, AStepInsideALeafFollowsAnotherSessionsChangeBetweenTwoSteps) {
  g_in_leaf_steps = 0;
  walk_follows_changes<TypeParam>(this->dir, leaf_first_step<TypeParam>);
  EXPECT_GT(g_in_leaf_steps, 1000);
}

}  // namespace
