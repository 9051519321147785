// A full disk through the OS seam: a write that fails with "No space left"
// or "Disk quota exceeded" at any step of an insert or a rewrite reports
// disk full, leaves the ".dat" and ".key" files agreeing as they did before
// the change began, and the same change succeeds once the disk has room.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brf_fixture.h"
#include "foundation/foundation.h"
#include "nativefs/internal/brfanal.h"
#include "tools_fixture.h"
#include "unixio_fixture.h"
#include "nativefs/nativefs_testseam.h"

namespace {

// ---- The fault ----
//
// Counts the writes of the native layers. Write number `at` fails:
//  kOnce  outright, every later write succeeds (a failure that passes);
//  kCut   after half its bytes, as the system reports a disk filling up in
//         the middle of a write: the rest of it fails with the error;
//  kFull  outright, and from then on every write that would grow its file
//         fails too (the disk stays full; overwrites still find room).
enum class Fault { kOnce, kCut, kFull };

struct DiskFault {
  Fault how = Fault::kOnce;
  int err = ENOSPC;
  int at = 0;  // 0: no fault
  int writes = 0;
  bool hit = false;
  bool cut_rest = false;
  bool full = false;
};
DiskFault g_fault;

bool grows_file(int fd, size_t n, int64_t off) {
  struct stat sb;
  return ::fstat(fd, &sb) != 0 || uint64_t(off) + n > uint64_t(sb.st_size);
}

// How much of a write of n bytes at off goes through: n, a part, or -1 with
// errno set.
ssize_t allowed(int fd, size_t n, int64_t off) {
  DiskFault& f = g_fault;
  ++f.writes;
  if (f.cut_rest) {
    f.cut_rest = false;
    errno = f.err;
    return -1;
  }
  if (f.full && grows_file(fd, n, off)) {
    errno = f.err;
    return -1;
  }
  if (f.at == 0 || f.writes != f.at) return ssize_t(n);
  f.hit = true;
  if (f.how == Fault::kCut && n > 1) {
    f.cut_rest = true;
    return ssize_t(n / 2);
  }
  if (f.how == Fault::kFull) f.full = true;
  errno = f.err;
  return -1;
}

ssize_t fault_pwrite(int fd, const void* buf, size_t n, int64_t off) {
  ssize_t ok = allowed(fd, n, off);
  return ok < 0 ? -1 : ::pwrite(fd, buf, size_t(ok), off_t(off));
}

ssize_t fault_pwritev(int fd, const struct iovec* v, int cnt, int64_t off) {
  size_t n = 0;
  for (int i = 0; i < cnt; ++i) n += v[i].iov_len;
  ssize_t ok = allowed(fd, n, off);
  if (ok < 0) return -1;
  if (size_t(ok) == n) return ::pwritev(fd, v, cnt, off_t(off));
  // A cut write: the first `ok` bytes, gathered.
  std::string part;
  for (int i = 0; i < cnt && part.size() < size_t(ok); ++i)
    part.append(static_cast<const char*>(v[i].iov_base), std::min(v[i].iov_len, size_t(ok) - part.size()));
  return ::pwrite(fd, part.data(), part.size(), off_t(off));
}

void arm_fault(Fault how, int err, int at) {
  g_fault = DiskFault{};
  g_fault.how = how;
  g_fault.err = err;
  g_fault.at = at;
  ntv_os.pwrite = fault_pwrite;
  ntv_os.pwritev = fault_pwritev;
}

void disarm_fault() { ntv_os_reset(); }

struct FaultCase {
  Fault how;
  int err;
  const char* name;
};
const FaultCase kFaultCases[] = {
    {Fault::kOnce, ENOSPC, "ENOSPC once"},  {Fault::kCut, ENOSPC, "ENOSPC in mid-write"},
    {Fault::kFull, ENOSPC, "ENOSPC for good"}, {Fault::kOnce, EDQUOT, "EDQUOT once"},
    {Fault::kCut, EDQUOT, "EDQUOT in mid-write"},
};

// ---- Records with two keys ----
//
// Key 0: "K0-" and the number, ascending; key 1: 999999 less the number
// (with a generation digit, so that a rewrite can change it), descending.
// The filler after the keys gives the record its length.
constexpr uint16_t kKeyLen = 30;

std::string df_record(int i, size_t len, int gen = 0) {
  std::string r(len, char('a' + i % 26));
  char n0[16], n1[16];
  std::snprintf(n0, sizeof n0, "%06d", i % 1000000);
  std::snprintf(n1, sizeof n1, "%06d-%d", (999999 - i) % 1000000, gen % 10);
  std::string k0 = std::string("K0-") + n0, k1 = std::string("K1-") + n1;
  k0.resize(kKeyLen, ' ');
  k1.resize(kKeyLen, ' ');
  r.replace(0, kKeyLen, k0);
  r.replace(kKeyLen, kKeyLen, k1);
  return r;
}

BKeyDesc df_text_key(uint16_t off) {
  BKeyDesc kd;
  kd.nseg = 1;
  kd.keylen = kKeyLen;
  kd.seg[0] = BSeg{kSegText, uint8_t(kKeyLen), off};
  return kd;
}

template <class A>
class RobustDiskFull : public NativeTest {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;  // internal faults keep their text in ut_dbg
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    com->com_conn = 0;
    NativeTest::TearDown();
  }

  // A variable-length file with both keys and `n` records 0..n-1 of `len`
  // bytes: one short of filling the root page of each key.
  std::unique_ptr<DatFile<A>> make_file(const std::string& name, int n, size_t len) {
    auto d = std::make_unique<DatFile<A>>(this->dir, name, 0, true);
    EXPECT_TRUE(d->h);
    if (!d->h) return d;
    BKeyDesc k0 = df_text_key(0), k1 = df_text_key(kKeyLen);
    EXPECT_EQ(brfsetkey(d->h, &k0, true, false, nullptr), kNtvOk);
    EXPECT_EQ(brfsetkey(d->h, &k1, true, false, nullptr), kNtvOk);
    EXPECT_EQ(brfsetkeyN(d->h, 0), kNtvOk);
    for (int i = 0; i < n; ++i) EXPECT_EQ(d->put(df_record(i, len)), kNtvOk) << i;
    return d;
  }

  static int fill_count() { return maxKeysPerPage<A>(kKeyLen) - 1; }
  static std::vector<std::string> records(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(df_record(i, 100));
    return v;
  }

  // For each fault, a new file of fill_count() records and `change` run on
  // it with write at = 1, 2, ... failing, until the change gets through
  // untouched. A failed change reports disk full, leaves the records as
  // they were (`changed` by neither key) and succeeds once the fault is
  // gone; a change whose failure comes after it stands (`may_stand`)
  // succeeds. Then the file holds `after`, and a later insert works.
  template <class Change>
  void fail_at_every_write(const std::string& tag, const std::string& changed, std::vector<std::string> after,
                           Change change, bool may_stand = false) {
    const int n = fill_count();
    const std::vector<std::string> before = records(n);
    for (const FaultCase& fc : kFaultCases) {
      SCOPED_TRACE(fc.name);
      bool done = false;
      for (int at = 1; !done && at < 60; ++at) {
        SCOPED_TRACE("failing write " + std::to_string(at));
        auto d = make_file(tag + std::to_string(&fc - kFaultCases) + "-" + std::to_string(at), n, 100);
        ASSERT_TRUE(d->h);
        arm_fault(fc.how, fc.err, at);
        uint16_t st = change(*d);
        bool hit = g_fault.hit;
        disarm_fault();
        done = !hit;
        if (!hit || (may_stand && st == kNtvOk)) {
          ASSERT_EQ(st, kNtvOk);
        } else {
          ASSERT_EQ(st, kNtvDiskFull);
          EXPECT_EQ(ntv_fm_status(st), 200380u);
          expect_whole(*d, before);
          for (int k = 0; k < 2; ++k) EXPECT_NE(find(*d, k, changed), changed) << "key " << k;
          ASSERT_EQ(change(*d), kNtvOk) << "the same change once there is room";
        }
        std::vector<std::string> live = after;
        live.push_back(df_record(n + 1, 100));
        ASSERT_EQ(d->put(live.back()), kNtvOk) << "a later write";
        expect_whole(*d, live);
      }
      EXPECT_TRUE(done) << "the change never got through";
    }
  }

  // The record whose key `k` is the one of `rec`, or "" when none is.
  static std::string find(DatFile<A>& d, int k, const std::string& rec) {
    EXPECT_EQ(brfsetkeyN(d.h, k), kNtvOk);
    std::vector<uint8_t> buf(70000);
    size_t len = 0;
    const auto* key = reinterpret_cast<const uint8_t*>(rec.data());
    uint16_t st = brfseek(d.h, kSeekEqual, key, rec.size(), buf.data(), buf.size(), &len);
    brfsetkeyN(d.h, 0);
    return st == kNtvOk ? std::string(reinterpret_cast<const char*>(buf.data()), len) : std::string();
  }

  // The pair is whole and holds exactly `live`: the trees, the free space
  // and the analyser's walk agree, every record is found by both keys.
  void expect_whole(DatFile<A>& d, const std::vector<std::string>& live) {
    std::vector<std::string> lines;
    EXPECT_EQ(bt_check(d.h->index, &lines), 0);
    EXPECT_EQ(brf_check_free(d.h, &lines), 0);
    for (auto& l : lines) ADD_FAILURE() << l;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    int count = -1;
    EXPECT_EQ(analyze<A>(d.base().c_str(), 0, &count, out), 1);
    std::fclose(out);
    EXPECT_EQ(count, int(live.size())) << text;
    std::free(text);
    for (const std::string& r : live)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(find(d, k, r), r) << "key " << k << " of " << r.substr(0, 9);
  }
};
TYPED_TEST_SUITE(RobustDiskFull, Builds, BuildName);

int g_open_err = 0;
int refused_create(const char* path, int flags, int mode) {
  if (flags & O_CREAT) {
    errno = g_open_err;
    return -1;
  }
  return ::open(path, flags, mode);
}

// Whichever layer writes or creates, and whether the system refuses the
// whole write or the rest of one cut short, a full disk or quota is disk
// full, never a system error.
TYPED_TEST(RobustDiskFull, AFullDiskIsDiskFullInEveryLayer) {
  using A = TypeParam;
  int i = 0;
  for (const FaultCase& fc : kFaultCases) {
    SCOPED_TRACE(fc.name);
    const std::string tag = std::to_string(i++);
    DatFile<A> flat(this->dir, "flat" + tag, 0, false);
    ASSERT_TRUE(flat.h);
    ASSERT_EQ(flat.put(std::string(300, 'r')), kNtvOk);
    arm_fault(fc.how, fc.err, 1);
    EXPECT_EQ(flat.put(std::string(300, 's')), kNtvDiskFull) << "a record appended";
    disarm_fault();
    std::string first;
    ASSERT_EQ(flat.read(brffirst<A>, &first), kNtvOk);
    arm_fault(fc.how, fc.err, 1);
    EXPECT_EQ(flat.rewrite(std::string(300, 't')), kNtvDiskFull) << "a record rewritten in place";
    disarm_fault();
    auto keyed = this->make_file("keyed" + tag, 1, 100);
    ASSERT_TRUE(keyed->h);
    arm_fault(fc.how, fc.err, 1);
    EXPECT_EQ(binsert(keyed->h->index, reinterpret_cast<const uint8_t*>(df_record(5, 100).data()), 0, 9999),
              kNtvDiskFull)
        << "an index page";
    disarm_fault();
    g_open_err = fc.err;
    ntv_os.open = refused_create;
    for (unsigned opts : {kBrfOptCreate, kBrfOptCreate | kBrfOptNoIndex}) {
      uint16_t st = 0;
      BrfOpen<A>* f = brfopen<A>(&st, this->dir.file("new" + tag).c_str(), opts, 0, false, nullptr, nullptr, 0);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(st, kNtvDiskFull) << (opts & kBrfOptNoIndex ? "a data file created" : "an index file created");
      if (f) brfclose(f);
    }
    disarm_fault();
  }
}

// A batch of records appended to a file without index, failing at each of
// its writes in turn: disk full, the file's bytes as before the batch (what
// a write cut short left lies beyond the end its header names, and the
// analyser counts only the records before), and the same batch stored once
// there is room.
TYPED_TEST(RobustDiskFull, AppendedBatchFailsWholeAtEveryWrite) {
  using A = TypeParam;
  std::string bytes;
  std::vector<uint32_t> lens;
  for (int i = 0; i < 50; ++i) {
    const std::string r = df_record(i, 60 + size_t(i) * 7);
    bytes += r;
    lens.push_back(uint32_t(r.size()));
  }
  const auto* recs = reinterpret_cast<const uint8_t*>(bytes.data());
  int n = 0;
  for (const FaultCase& fc : kFaultCases) {
    SCOPED_TRACE(fc.name);
    bool done = false;
    for (int at = 1; !done && at < 10; ++at) {
      SCOPED_TRACE("failing write " + std::to_string(at));
      DatFile<A> d(this->dir, "batch" + std::to_string(n++), 0, false);
      ASSERT_TRUE(d.h);
      ASSERT_EQ(d.put("first record"), kNtvOk);
      const std::string before = read_file(d.dat());
      size_t put = 0;
      arm_fault(fc.how, fc.err, at);
      uint16_t st = brfappend(d.h, recs, lens.data(), lens.size(), &put);
      done = !g_fault.hit;
      disarm_fault();
      if (!done) {
        EXPECT_EQ(st, kNtvDiskFull);
        EXPECT_EQ(put, 0u);
        const std::string now = read_file(d.dat());
        EXPECT_EQ(now.substr(0, before.size()), before);
        int count = -1;
        std::string report;
        EXPECT_EQ(analyse_file<A>(d.base(), &count, &report), 1) << report;
        EXPECT_EQ(count, 1);
        st = brfappend(d.h, recs, lens.data(), lens.size(), &put);
      }
      ASSERT_EQ(st, kNtvOk);
      EXPECT_EQ(put, lens.size());
      std::vector<std::string> got;
      std::string rec;
      for (uint16_t r = d.read(brffirst<A>, &rec); r == kNtvOk; r = d.read(brfnext<A>, &rec)) got.push_back(rec);
      ASSERT_EQ(got.size(), lens.size() + 1);
      EXPECT_EQ(got[1] + got[50], df_record(0, 60) + df_record(49, 60 + 49 * 7));
    }
    EXPECT_TRUE(done) << "the batch never got through";
  }
}

// An insert that splits the root page of both keys, failing at each of its
// writes in turn.
TYPED_TEST(RobustDiskFull, InsertThatSplitsFailsWholeAtEveryWrite) {
  const int n = this->fill_count();
  const std::string rec = df_record(n, 100);
  std::vector<std::string> after = this->records(n);
  after.push_back(rec);
  this->fail_at_every_write("ins", rec, after, [&](DatFile<TypeParam>& d) { return d.put(rec); });
}

// A rewrite that makes the record longer (it moves) and changes its second
// key into a full page, failing at each of its writes in turn. Freeing the
// old place may fail once the record has moved: that costs the reuse of
// the space, not the rewrite.
TYPED_TEST(RobustDiskFull, RewriteThatMovesFailsWholeAtEveryWrite) {
  const int n = this->fill_count(), victim = n / 2;
  std::vector<std::string> after = this->records(n);
  const std::string old_rec = after[size_t(victim)], new_rec = df_record(victim, 150, 1);
  after[size_t(victim)] = new_rec;
  this->fail_at_every_write(
      "rew", new_rec, after,
      [&](DatFile<TypeParam>& d) {
        EXPECT_EQ(this->find(d, 0, old_rec), old_rec);  // the current record
        return d.rewrite(new_rec);
      },
      true);
}

// A rewrite in place (same length) that changes the second key into a full
// page keeps the old record with its old keys when it fails.
TYPED_TEST(RobustDiskFull, RewriteInPlaceFailsWholeAtEveryWrite) {
  std::vector<std::string> after = this->records(this->fill_count());
  const std::string old_rec = after[3], new_rec = df_record(3, 100, 1);
  after[3] = new_rec;
  this->fail_at_every_write("inp", new_rec, after, [&](DatFile<TypeParam>& d) {
    EXPECT_EQ(this->find(d, 0, old_rec), old_rec);
    return d.rewrite(new_rec);
  });
}

// A second key added to a file of records and filled from them (its tree
// splits on the way), failing at each write in turn: the file is left with
// its one key, never a second key that misses records, and the key is
// added whole once there is room.
TYPED_TEST(RobustDiskFull, NewKeyIsFilledWholeOrNotAddedAtEveryWrite) {
  using A = TypeParam;
  const int n = this->fill_count() + 1;  // the new key's root splits
  std::vector<std::string> live = this->records(n);
  for (const FaultCase& fc : kFaultCases) {
    SCOPED_TRACE(fc.name);
    bool done = false;
    for (int at = 1; !done && at < 100; ++at) {
      SCOPED_TRACE("failing write " + std::to_string(at));
      DatFile<A> d(this->dir, "key" + std::to_string(&fc - kFaultCases) + "-" + std::to_string(at), 0, true);
      ASSERT_TRUE(d.h);
      BKeyDesc k0 = df_text_key(0), k1 = df_text_key(kKeyLen);
      ASSERT_EQ(brfsetkey(d.h, &k0, true, false, nullptr), kNtvOk);
      for (const std::string& r : live) ASSERT_EQ(d.put(r), kNtvOk);
      arm_fault(fc.how, fc.err, at);
      uint16_t st = brfsetkey(d.h, &k1, true, false, nullptr);
      bool hit = g_fault.hit;
      disarm_fault();
      done = !hit;
      if (hit) {
        ASSERT_EQ(st, kNtvDiskFull);
        EXPECT_EQ(d.h->index->bo->hdr[A::kHdrKeyCount], 1) << "the new key stays out";
        EXPECT_EQ(brfsetkey(d.h, &k1, false, false, nullptr), kNtvNoKey);
        std::vector<std::string> lines;
        EXPECT_EQ(bt_check(d.h->index, &lines), 0);
        for (auto& l : lines) ADD_FAILURE() << l;
        ASSERT_EQ(brfsetkey(d.h, &k1, true, false, nullptr), kNtvOk) << "the same key once there is room";
      } else {
        ASSERT_EQ(st, kNtvOk);
      }
      ASSERT_EQ(brfsetkeyN(d.h, 0), kNtvOk);
      this->expect_whole(d, live);
    }
    EXPECT_TRUE(done) << "the key was never added";
  }
}

// Inserts into a growing tree (rotations, splits of leaves and of inner
// pages), each tried first with a write failing at a seeded step.
TYPED_TEST(RobustDiskFull, ManyInsertsEachFailingOnceFirst) {
  auto d = this->make_file("many", 0, 80);
  ASSERT_TRUE(d->h);
  std::vector<std::string> live;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  for (int i = 0; i < 400; ++i) {
    // Spread the keys so that pages fill in the middle as well as at the end.
    int num = int((uint32_t(i) * 7919u) % 400u);
    const std::string rec = df_record(num, 80 + size_t(next(40)));
    const FaultCase& fc = kFaultCases[next(5)];
    arm_fault(fc.how, fc.err, 1 + int(next(12)));
    uint16_t st = d->put(rec);
    bool hit = g_fault.hit;
    disarm_fault();
    if (hit) {
      ASSERT_EQ(st, kNtvDiskFull) << "insert " << i << ", " << fc.name;
      ASSERT_EQ(this->find(*d, 0, rec), "") << "insert " << i;
    }
    if (st != kNtvOk) {
      ASSERT_EQ(d->put(rec), kNtvOk) << "insert " << i;
    }
    live.push_back(rec);
    if (i % 50 == 49) this->expect_whole(*d, live);
  }
  this->expect_whole(*d, live);
}

// ---- Through the driver ----
//
// A full disk ends the session with "OUT OF SPACE while writing" the file;
// the file it was writing stays whole for the next session.

int g_report_fd = -1;
int g_df_fail_at = 0;
int g_first_key = 0;
void report_fault_at_exit() {
  if (g_report_fd >= 0) (void)!::write(g_report_fd, ut_dbg, std::strlen(ut_dbg));
}

// A session that inserts one record with write g_fail_at cut short by a
// full disk: 0 when the insert got through untouched, 91 when it got
// through the fault, 92 when it failed as a system error, 93 otherwise;
// the driver's own ending of the session leaves with 255. Its last fault
// text goes to fd at exit.
int insert_on_full_disk(UFile& g, int fd) {
  g_report_fd = fd;
  std::atexit(report_fault_at_exit);
  arm_fault(Fault::kCut, ENOSPC, g_df_fail_at);
  int ok = g.put(g_first_key, 7);
  bool hit = g_fault.hit;
  disarm_fault();
  g_report_fd = -1;
  if (ok) return hit ? 91 : 0;
  return g.arb->arb_stat == 200650 ? 92 : 93;
}

class RobustDiskFullDriver : public ForkedSessions {};

TEST_P(RobustDiskFullDriver, AFullDiskEndsTheSessionAndLeavesTheFileWhole) {
  UFile f(env, "DFULL", true, 2);
  ASSERT_TRUE(f.ok);
  // One short of filling the root page of the first key (4-byte keys).
  const int n = GetParam() == FMS_TYPE_UNIX64 ? maxKeysPerPage<Addr64>(4) - 1 : maxKeysPerPage<Addr32>(4) - 1;
  for (int i = 0; i < n; ++i) ASSERT_EQ(f.put(i * 2, uint32_t(i)), 1) << i;
  f.close();
  com->com_conn = 5;
  g_first_key = 2 * n + 1;
  bool done = false;
  for (g_df_fail_at = 1; !done && g_df_fail_at < 40; ++g_df_fail_at) {
    SCOPED_TRACE("failing write " + std::to_string(g_df_fail_at));
    int said_fd = -1;
    pid_t pid = spawn_on("DFULL", insert_on_full_disk, &said_fd);
    std::string said;
    char buf[256];
    for (ssize_t r; (r = ::read(said_fd, buf, sizeof buf)) > 0;) said.append(buf, size_t(r));
    ::close(said_fd);
    int code = exit_of(pid);
    done = code == 0;
    if (done) break;
    ASSERT_EQ(code, 255) << "92: the disk-full status came back as a system error";
    EXPECT_NE(said.find("OUT OF SPACE while writing"), std::string::npos) << said;
    // The next session finds the file whole and without the record.
    UFile g(env, "DFULL", false, 2);
    ASSERT_TRUE(g.ok);
    Rec r(g_first_key, 0);
    EXPECT_EQ(UFile::op(&fms_fn::read, g.arb, r, 0), 0);
    EXPECT_EQ(g.arb->arb_stat, uint32_t(FI_NOF));
    Rec back(2 * (n - 1), 0);
    EXPECT_EQ(UFile::op(&fms_fn::read, g.arb, back, 0), 1);
  }
  com->com_conn = 0;
  EXPECT_TRUE(done);
  UFile g(env, "DFULL", false, 2);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.put(2 * n + 3, 9), 1) << "writes work after the disk has room";
  Rec r(g_first_key, 0);
  EXPECT_EQ(UFile::op(&fms_fn::read, g.arb, r, 0), 1) << "the insert of the last session got through";
}

INSTANTIATE_TEST_SUITE_P(Builds, RobustDiskFullDriver, ::testing::Values(FMS_TYPE_UNIX, FMS_TYPE_UNIX64));

// A file created on a full disk: the create fails with the file manager's
// status of a full disk (200380), leaves neither its data file nor its
// index behind, and the session goes on (it creates and writes another
// file once the disk has room).

// The files of `dir` whose names begin with `name` and a dot.
std::vector<std::string> files_named(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(name + ".", 0) == 0) out.push_back(e.path().string());
  return out;
}

// How the disk refuses the create.
struct CreateFault {
  Fault how;
  int err;
  bool refuse_new_files;  // no new data file: its open(O_CREAT) fails
  const char* name;
};
CreateFault g_create_fault;

// Refuses to make a data file; an index is made.
int refused_dat_create(const char* path, int flags, int mode) {
  const std::string p = path;
  if ((flags & O_CREAT) && p.size() > 4 && p.compare(p.size() - 4, 4, ".dat") == 0) {
    errno = g_open_err;
    return -1;
  }
  return ::open(path, flags, mode);
}

// A session that creates DNEW on a full disk, failing its write number
// g_fail_at (or its opens that make files): 0 when the create got through
// untouched, 1 through the fault, 2 when it failed with the full disk's
// status and then created and wrote DOTHER, 3 to 5 otherwise; a session
// the driver ends leaves with 255.
int create_on_full_disk(const DriverEnv& env) {
  unixio_reset_for_tests();
  fdcache_reset_for_tests<Addr32>();
  fdcache_reset_for_tests<Addr64>();
  const CreateFault& c = g_create_fault;
  bool hit = false;
  int rc;
  {
    if (c.refuse_new_files) {
      g_open_err = c.err;
      ntv_os.open = refused_dat_create;
      hit = true;
    } else {
      arm_fault(c.how, c.err, g_df_fail_at);
    }
    UFile f(env, "DNEW", true, 2);
    hit = hit || g_fault.hit;
    disarm_fault();
    if (f.ok) return hit ? 1 : 0;
    rc = f.fdb.fdb_stat == FI_WRITE_FAILED ? 2 : 3;
  }
  UFile g(env, "DOTHER", true, 2);
  if (!g.ok) return 4;
  return g.put(5, 7) == 1 ? rc : 5;
}

TEST_P(RobustDiskFullDriver, ACreateOnAFullDiskFailsWithItsStatusAndLeavesNoFile) {
  const CreateFault cases[] = {
      {Fault::kFull, ENOSPC, false, "ENOSPC for good"},
      {Fault::kCut, EDQUOT, false, "EDQUOT in mid-write"},
      {Fault::kOnce, ENOSPC, true, "no room for a new file"},
  };
  for (const CreateFault& c : cases) {
    SCOPED_TRACE(c.name);
    g_create_fault = c;
    bool done = false;
    for (g_df_fail_at = 1; !done && g_df_fail_at < 40; ++g_df_fail_at) {
      SCOPED_TRACE("failing write " + std::to_string(g_df_fail_at));
      for (const char* name : {"DNEW", "DOTHER"})
        for (const std::string& f : files_named(env.dir.path(), name)) std::filesystem::remove(f);
      pid_t pid = fork();
      if (pid == 0) _exit(create_on_full_disk(env));
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      ASSERT_NE(code, 255) << "the full disk ended the session";
      ASSERT_TRUE(code <= 2) << code;
      if (code == 2) {
        EXPECT_EQ(files_named(env.dir.path(), "DNEW"), std::vector<std::string>{});
        EXPECT_EQ(files_named(env.dir.path(), "DOTHER").size(), 2u);
      } else {
        // Created whole: the file opens and takes a record.
        UFile g(env, "DNEW", false, 2);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.put(3, 4), 1);
      }
      done = code == 0 || c.refuse_new_files;
    }
    EXPECT_TRUE(done);
  }
}

// ---- Files the driver writes for people ----
//
// The statistics file and the restructure log are the session's own:
// private whatever the umask, and never written through a symbolic link.

class Umask {
 public:
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const std::string& path) {
  struct stat sb;
  return ::lstat(path.c_str(), &sb) == 0 ? sb.st_mode & 07777 : mode_t(-1);
}

TEST(RobustDriverFiles, StatisticsFileIsPrivate) {
  TempDir here;
  const std::string stats = here.file("stats.txt");
  Umask open_umask(0);
  setenv("KIVO_UNIXIO_STATS", stats.c_str(), 1);
  {
    DriverEnv env(FMS_TYPE_UNIX);
    EXPECT_EQ(mode_of(stats), mode_t(0600));
  }
  unsetenv("KIVO_UNIXIO_STATS");
}

TEST(RobustDriverFiles, RestructureLogIsPrivateAndFollowsNoLink) {
  DriverEnv env(FMS_TYPE_UNIX);
  {
    UFile f(env, "LOGGED", true);
    ASSERT_TRUE(f.ok);
  }
  constexpr uint16_t kChangeLen = 424;
  FDB changes;
  INIT_FDB(&changes, FI_KIND_MEM, kChangeLen, 0, nullptr, 0);
  std::memcpy(changes.fdb_path.path_ap, "TST", 3);
  std::memcpy(changes.fdb_path.path_nam, "DFCHANGE", 8);
  changes.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_TRUE(fm_create(&changes, 0));
  std::vector<uint8_t> rec(kChangeLen);
  changes.fdb_arb->arb_rec = rec.data();
  const std::string log = env.dir.file("restruct.log"), target = env.dir.file("elsewhere.txt");
  auto restructure = [&] {
    UFile g(env, "LOGGED", false);
    ASSERT_TRUE(g.ok);
    g.restructure(changes.fdb_arb);
  };
  setenv("KIVO_RESTRUCT_LOG", log.c_str(), 1);
  {
    Umask open_umask(0);
    restructure();
  }
  EXPECT_EQ(mode_of(log), mode_t(0600));
  EXPECT_NE(read_file(log).find("*** Restructure"), std::string::npos);
  // A link in its place is not followed.
  ::unlink(log.c_str());
  write_file(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
  restructure();
  EXPECT_EQ(read_file(target), "keep");
  unsetenv("KIVO_RESTRUCT_LOG");
  changes.fdb_arb->arb_mod = 0;
  fm_close(changes.fdb_arb);
}

}  // namespace
