// Damaged native files: every damage found in a header, an index page or a
// record header ends with a status, and nothing that opens, walks, exports,
// analyses or recovers such a file crashes, hangs or allocates beyond the
// file. A table of damaged files built from one good file, a mutation run
// over the headers, pages and record headers of a small file, and the
// smaller faults of the tools.
//
// Each damaged file is handled in a forked child: an alarm ends a walk
// that does not end, and the child's allocations are watched (the
// sanitizer's allocation hook records the largest block; without the
// sanitizer the child's address space is capped).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/foundation_testseam.h"
#include "nativefs/internal/brfanal.h"
#include "nativefs/internal/flat.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/recover.h"
#include "tools_fixture.h"
#include "unixio_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIVO_ROBUST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVO_ROBUST_ASAN 1
#endif
#endif
#if defined(KIVO_ROBUST_ASAN)
// The address sanitizer's allocation hooks (its allocator_interface.h,
// which not every compiler installs).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// ---------------------------------------------------------------------------
// The forked child.

// No single block of a damaged file's handling may be larger than this:
// the record buffers of the layers are 64 KiB, the files a few KiB.
constexpr size_t kAllocCap = size_t(8) << 20;

std::atomic<size_t> g_biggest{0};
int g_note_fd = -1;  // the child's end of the report pipe

void write_all(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

// A line of the child's report sent at once, so that it arrives even when
// the child ends on a signal.
void child_note(const std::string& s) {
  if (g_note_fd >= 0) write_all(g_note_fd, s + "\n");
}

#if defined(KIVO_ROBUST_ASAN)
void on_malloc(const volatile void*, size_t n) {
  size_t b = g_biggest.load(std::memory_order_relaxed);
  while (n > b && !g_biggest.compare_exchange_weak(b, n, std::memory_order_relaxed)) {
  }
}
void on_free(const volatile void*) {}
#endif

void guard_allocations() {
#if defined(KIVO_ROBUST_ASAN)
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#else
  // The address space in use now, and room for the work on top of it.
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
  rlimit lim{now + (rlim_t(256) << 20), now + (rlim_t(256) << 20)};
  setrlimit(RLIMIT_AS, &lim);
#endif
}

struct ChildRun {
  bool exited = false;  // ended by _exit, not by a signal
  int code = -1;
  int signal = 0;
  std::string report;
};

// Runs fn in a forked child that the alarm ends after `seconds`; fn's text
// comes back in the report. Exit codes: 0 fine, 3 std::bad_alloc escaped,
// 4 another exception escaped, 5 a block beyond kAllocCap.
ChildRun in_child(const std::function<std::string()>& fn, unsigned seconds) {
  ChildRun run;
  int p[2];
  if (pipe(p) != 0) return run;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    g_note_fd = p[1];
    // A fault report asks on standard input: it gets no answer here.
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    alarm(seconds);
    guard_allocations();
    std::string out;
    int code = 0;
    try {
      out = fn();
    } catch (const std::bad_alloc&) {
      out += " std::bad_alloc escaped";
      code = 3;
    } catch (...) {
      out += " an exception escaped";
      code = 4;
    }
    if (g_biggest.load() > kAllocCap) {
      out += " allocated a block of " + std::to_string(g_biggest.load()) + " bytes";
      code = 5;
    }
    write_all(p[1], out);
    _exit(code);
  }
  close(p[1]);
  char buf[4096];
  for (;;) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    run.report.append(buf, size_t(n));
  }
  close(p[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  run.exited = WIFEXITED(ws);
  run.code = run.exited ? WEXITSTATUS(ws) : -1;
  run.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
  return run;
}

std::string describe(const ChildRun& r) {
  std::string tail = r.report.size() > 300 ? "..." + r.report.substr(r.report.size() - 300) : r.report;
  if (r.signal == SIGALRM) return "hung (alarm) after: " + tail;
  if (r.signal) return "ended by signal " + std::to_string(r.signal) + " after: " + tail;
  return "exit " + std::to_string(r.code) + ": " + tail;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------
// What the library calls of the tools make of a file.

bool is_native_status(int st) {
  switch (st) {
    case kNtvOk: case kNtvNotAccess: case kNtvNoFile: case kNtvShortWrite: case kNtvPerm: case kNtvSeek:
    case kNtvOpenLocked: case kNtvEof: case kNtvNof: case kNtvDupKey: case kNtvNoMem: case kNtvDamaged:
    case kNtvHeld: case kNtvDeleted: case kNtvShortRec: case kNtvKeyCreated: case kNtvNoKey: case kNtvLocked:
    case kNtvDiskFull: case kNtvTooManyFiles: case kNtvSysErr: case kNtvTooBig: case kNtvBadFek:
    case kNtvShortRead: case kNtvRecTooBig:
      return true;
    default:
      return false;
  }
}

constexpr int kEndless = -1;  // a walk that went on past every record the file can hold

// Ending statuses of the library's walks and of one insert, in order:
// open, key order forward and backward, physical order forward and
// backward, insert. A walk ends on its first status other than OK;
// kEndless when it does not end within `limit` steps.
template <class A>
std::vector<int> library_walks(const std::string& base, int limit) {
  std::vector<int> out;
  uint16_t st = 0;
  BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
  out.push_back(f ? kNtvOk : st);
  if (!f) return out;
  std::vector<uint8_t> buf(kBrfMaxRecord + 1);
  size_t len = 0;
  for (uint32_t mode : {0u, kBrfAccessNoKey}) {
    Brf<A>* h = brfaccess<A>(&st, f, mode, false);
    if (!h) {
      out.push_back(st);
      out.push_back(st);
      continue;
    }
    for (bool fwd : {true, false}) {
      int steps = 0;
      st = fwd ? brffirst(h, buf.data(), buf.size(), &len) : brflast(h, buf.data(), buf.size(), &len);
      while (st == kNtvOk && ++steps <= limit)
        st = fwd ? brfnext(h, buf.data(), buf.size(), &len) : brfprev(h, buf.data(), buf.size(), &len);
      out.push_back(steps > limit ? kEndless : st);
    }
    brfdeaccess(h);
  }
  Brf<A>* h = brfaccess<A>(&st, f, 0, false);
  if (h) {
    const std::string rec = "zzz99999 an inserted record of an unusual length.";
    out.push_back(brfput(h, reinterpret_cast<const uint8_t*>(rec.data()), rec.size()));
    brfdeaccess(h);
  } else {
    out.push_back(st);
  }
  brfclose(f);
  return out;
}

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

std::vector<int> parse(const std::string& s) {
  std::vector<int> v;
  const char* p = s.c_str();
  char* end = nullptr;
  for (long x = std::strtol(p, &end, 10); end != p; x = std::strtol(p, &end, 10)) {
    v.push_back(int(x));
    p = end;
  }
  return v;
}

template <class A>
int analyse(const std::string& base) {
  std::FILE* out = std::fopen("/dev/null", "w");
  int count = 0;
  int r = analyze<A>(base.c_str(), 0, &count, out);
  std::fclose(out);
  return r;
}

template <class A>
int export_flat(const std::string& base) {
  if (A::kBits == 32)
    setenv("KIVO_32BIT_PORTDATA", "1", 1);
  else
    unsetenv("KIVO_32BIT_PORTDATA");
  return flat_export(base.c_str());
}

template <class A>
int recover_into(const std::string& old_dat, const std::string& new_dat, const std::string& report) {
  AlogChannel* ch = alog_file(report.c_str(), nullptr, 7);
  int r = A::kBits == 64 ? recover64(ch, new_dat.c_str(), old_dat.c_str(), nullptr, false)
                         : recover(ch, new_dat.c_str(), old_dat.c_str(), nullptr, false);
  alog_close(ch);
  alog_reset_for_tests();
  return r;
}

// ---------------------------------------------------------------------------
// The good file and what a damage needs to know of it.

template <class A>
struct GoodFile {
  std::string dat, key;
  uint64_t root = 0, leaf0 = 0, leaf1 = 0;  // the root and its first two children
  uint64_t free_block = 0;                  // the first free-space block
  uint64_t last_rec = 0;                    // the last active record's address
  int records = 0;
};

template <class A>
class RobustDamage : public NativeTest {
 protected:
  using L = DatLayout<A>;

  // An indexed variable-length file of n records "key%05d ..." with a text
  // key over the first 8 bytes, of two levels, every fifth of the first 20
  // records deleted.
  GoodFile<A> make_good(const std::string& name, int n) {
    GoodFile<A> g;
    const std::string base = make_keyed_file<A>(this->dir, name, n, 20, 5);
    g.records = n - (std::min(n, 20) + 4) / 5;
    g.dat = read_file(base + ".dat");
    g.key = read_file(base + ".key");
    const uint8_t* k = bytes_at(g.key, 0);
    g.root = A::get(k + A::kHdrKeys + A::kKdRoot);
    const int e = 8 + 2 * A::kAddrSize;
    g.leaf0 = A::get(k + g.root + A::kPageHdr);
    g.leaf1 = A::get(k + g.root + A::kPageHdr + e);
    const uint8_t* d = bytes_at(g.dat, 0);
    g.free_block = A::get(d + L::kHdrFreeHead);
    for (uint64_t a = kBrfHdrSize; a + L::kRecHdr <= g.dat.size();) {
      BrfRecHdr r = rechdr_at<A>(g.dat, a);
      if (r.flags == 0) g.last_rec = a;
      a += brf_rec_span<A>(r.len);
    }
    return g;
  }

  static void put_addr(std::string* s, uint64_t off, uint64_t v) {
    A::put(reinterpret_cast<uint8_t*>(s->data()) + off, typename A::addr_t(v));
  }
  static void put16(std::string* s, uint64_t off, uint16_t v) { put_le16(reinterpret_cast<uint8_t*>(s->data()) + off, v); }
  static void put32(std::string* s, uint64_t off, uint32_t v) { put_le32(reinterpret_cast<uint8_t*>(s->data()) + off, v); }
};

TYPED_TEST_SUITE(RobustDamage, Builds, BuildName);

// What the tools besides the analyser (which fails every damaged file) see
// of a damage: the export fails on it, the recovery counts it as an error.
constexpr unsigned kExportFails = 1;
constexpr unsigned kRecoveryErrs = 2;

// One damaged file: what is changed and what the export and the recovery
// of its data file make of it.
template <class A>
struct DamageCase {
  const char* what;
  unsigned tools;
  std::function<void(const GoodFile<A>&, std::string* dat, std::string* key)> patch;
};

TYPED_TEST(RobustDamage, EveryDamagedFileEndsWithTheDamageStatus) {
  using A = TypeParam;
  using L = DatLayout<A>;
  using T = RobustDamage<A>;
  GoodFile<A> g = this->make_good("good", 300);
  ASSERT_NE(g.leaf0, 0u) << "the tree should have two levels";
  ASSERT_NE(g.free_block, 0u) << "the file should have a free-space block";
  const int e = 8 + 2 * A::kAddrSize;
  const uint64_t kd0 = A::kHdrKeys;
  auto entry = [&](uint64_t page, int i) { return page + A::kPageHdr + A::kAddrSize + uint64_t(i) * e; };
  std::vector<DamageCase<A>> cases = {
      // The index header.
      {"key count 255", 0, [](auto&, auto*, std::string* k) { (*k)[A::kHdrKeyCount] = char(255); }},
      {"key count 17", 0, [](auto&, auto*, std::string* k) { (*k)[A::kHdrKeyCount] = 17; }},
      {"key length past 255", 0, [&](auto&, auto*, std::string* k) { T::put16(k, kd0 + A::kKdKeyLen, 4096); }},
      {"key of no segments", 0, [&](auto&, auto*, std::string* k) { (*k)[kd0 + A::kKdSegCount] = 0; }},
      {"segments longer than the key", 0,
       [&](auto&, auto*, std::string* k) { (*k)[kd0 + A::kKdSegs + 1] = char(200); }},
      {"root past the end", 0, [&](auto&, auto*, std::string* k) { T::put_addr(k, kd0 + A::kKdRoot, 1u << 30); }},
      {"root inside the header", 0, [&](auto&, auto*, std::string* k) { T::put_addr(k, kd0 + A::kKdRoot, 100); }},
      {"end of file off the page grid", 0,
       [](auto&, auto*, std::string* k) { T::put_addr(k, A::kHdrEof, A::get(bytes_at(*k, A::kHdrEof)) + 1); }},
      {"free-page head past the end", 0,
       [](auto&, auto*, std::string* k) { T::put_addr(k, A::kHdrFreeHead, 1u << 30); }},
      // Index pages.
      {"entry count beyond the page", 0,
       [](auto& g, auto*, std::string* k) { T::put16(k, g.root + A::kPgCount, 0x7fff); }},
      {"leaf pointing down to itself", 0,
       [](auto& g, auto*, std::string* k) { T::put_addr(k, g.leaf0 + A::kPageHdr, g.leaf0); }},
      {"leaf pointing down to its root", 0,
       [](auto& g, auto*, std::string* k) { T::put_addr(k, g.leaf0 + A::kPageHdr, g.root); }},
      {"root its own parent", 0, [](auto& g, auto*, std::string* k) { T::put_addr(k, g.root, g.root); }},
      {"leaf its own parent", 0, [](auto& g, auto*, std::string* k) { T::put_addr(k, g.leaf1, g.leaf1); }},
      {"two links to one leaf", 0,
       [&](auto& g, auto*, std::string* k) { T::put_addr(k, g.root + A::kPageHdr + e, g.leaf0); }},
      {"keys out of order", 0,
       [&](auto& g, auto*, std::string* k) { k->replace(entry(g.leaf0, 0) + A::kAddrSize, 8, "zzzzzzzz"); }},
      {"data address past the end", 0,
       [&](auto& g, auto*, std::string* k) { T::put_addr(k, entry(g.leaf0, 3), 1u << 30); }},
      // The data file.
      {"record length of the header huge", kExportFails | kRecoveryErrs,
       [](auto&, std::string* d, auto*) { T::put32(d, L::kHdrRecLen, 0xFFFFFFFFu); }},
      {"record length of the header past a record", kExportFails | kRecoveryErrs,
       [](auto&, std::string* d, auto*) { T::put32(d, L::kHdrRecLen, 70000); }},
      {"end of file inside the header", kExportFails, [](auto&, std::string* d, auto*) { T::put_addr(d, L::kHdrEof, 100); }},
      {"free-space head past the end", kExportFails,
       [](auto&, std::string* d, auto*) { T::put_addr(d, L::kHdrFreeHead, 1u << 30); }},
      {"free-space blocks in a loop", 0,
       [](auto& g, std::string* d, auto*) { T::put_addr(d, g.free_block + L::kRecHdr + L::kFtNext, g.free_block); }},
      {"record overlapping the end of the file", kExportFails | kRecoveryErrs,
       [](auto& g, std::string* d, auto*) { T::put16(d, g.last_rec + L::kRhLen, 0xFFFF); }},
      {"trailer of the last record huge", kRecoveryErrs,
       [](auto&, std::string* d, auto*) { T::put32(d, d->size() - kBrfTrailer, 0x7FFFFFFFu); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = this->dir.file("case" + std::to_string(n++));
    std::string dat = g.dat, key = g.key;
    c.patch(g, &dat, &key);
    write_file(base + ".dat", dat);
    write_file(base + ".key", key);
    const std::string old_flat = "an earlier export\n";
    write_file(base, old_flat);
    ChildRun r = in_child(
        [&] {
          std::string s = join(library_walks<A>(base, 4 * g.records + 10));
          s += " | " + std::to_string(export_flat<A>(base));
          s += " " + std::to_string(analyse<A>(base));
          s += " " + std::to_string(recover_into<A>(base + ".dat", base + "r.dat", base + ".report"));
          // The recovered file, when there is one, is sound.
          uint16_t st = 0;
          if (access((base + "r.dat").c_str(), F_OK) == 0) {
            BrfOpen<A>* f = brfopen<A>(&st, (base + "r").c_str(), kBrfOptNoIndex, 0, false, nullptr, nullptr, 0);
            if (f) brfclose(f);
          }
          return s + " " + std::to_string(st);
        },
        30);
    if (!r.exited || r.code != 0) {
      ADD_FAILURE() << describe(r);
      continue;
    }
    size_t bar = r.report.find(" | ");
    ASSERT_NE(bar, std::string::npos) << r.report;
    std::vector<int> walks = parse(r.report.substr(0, bar));
    std::vector<int> tools = parse(r.report.substr(bar + 3));
    ASSERT_EQ(tools.size(), 4u) << r.report;
    bool reported = false;
    for (int st : walks) {
      EXPECT_TRUE(st == kNtvOk || st == kNtvEof || st == kNtvDamaged) << "walks: " << r.report;
      reported |= st == kNtvDamaged;
    }
    EXPECT_TRUE(reported) << "the damage is reported: " << r.report;
    EXPECT_EQ(tools[1], 0) << "the analyser fails the file: " << r.report;
    if (c.tools & kExportFails) {
      EXPECT_EQ(tools[0], 1) << "the export fails: " << r.report;
      EXPECT_EQ(read_file(base), old_flat) << "a failed export leaves the earlier flat file";
    } else {
      EXPECT_EQ(tools[0], 0) << "the export reads the records alone: " << r.report;
    }
    if (c.tools & kRecoveryErrs)
      EXPECT_NE(tools[2], 0) << "the recovery reports errors: " << r.report;
    else
      EXPECT_EQ(tools[2], 0) << "the recovery copies every record: " << r.report;
    EXPECT_EQ(tools[3], kNtvOk) << "the recovered file opens: " << r.report;
    // A damage found at open leaves both files as they were.
    if (!walks.empty() && walks[0] == kNtvDamaged) {
      EXPECT_TRUE(read_file(base + ".dat") == dat) << "the data file is left as it was";
      EXPECT_TRUE(read_file(base + ".key") == key) << "the index is left as it was";
    }
  }
}

// A new page is taken from the free-page chain: a chain that runs into a
// page in use, or into itself, is damage, and no page is handed out twice.
TYPED_TEST(RobustDamage, FreePageChainIntoPagesInUseIsDamage) {
  using A = TypeParam;
  using T = RobustDamage<A>;
  GoodFile<A> g = this->make_good("chain", 300);
  ASSERT_NE(g.leaf0, 0u);
  struct Case {
    const char* what;
    std::function<void(std::string*)> patch;
  } cases[] = {
      {"head names a page in use", [&](std::string* k) { T::put_addr(k, A::kHdrFreeHead, g.leaf0); }},
      {"a free page names itself",
       [&](std::string* k) {
         T::put_addr(k, A::kHdrFreeHead, g.leaf0);
         T::put16(k, g.leaf0 + A::kPgCount, 0);
         T::put_addr(k, g.leaf0 + A::kPgParent, g.leaf0);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = this->dir.file("chain" + std::to_string(n++));
    std::string key = g.key;
    c.patch(&key);
    write_file(base + ".dat", g.dat);
    write_file(base + ".key", key);
    uint16_t st = 0;
    BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
    ASSERT_NE(f, nullptr) << st;
    Brf<A>* h = brfaccess<A>(&st, f, 0, false);
    ASSERT_NE(h, nullptr) << st;
    // A second key needs a root page.
    BKeyDesc kd;
    kd.nseg = 1;
    kd.seg[0] = BSeg{kSegText, 4, 9};
    EXPECT_EQ(brfsetkey(h, &kd, true, false, nullptr), kNtvDamaged);
    brfdeaccess(h);
    brfclose(f);
    EXPECT_TRUE(read_file(base + ".key").substr(A::kHdrKeys) == key.substr(A::kHdrKeys)) << "no page was taken";
  }
}

// A mutation run: bytes of the headers, index pages and record headers of a
// small good file are overwritten at places a fixed-seed generator draws;
// each damaged file is opened, walked both ways, written to and analysed.
TYPED_TEST(RobustDamage, MutatedHeadersPagesAndRecordsEndWithAStatus) {
  using A = TypeParam;
  using L = DatLayout<A>;
  GoodFile<A> g = this->make_good("small", 160);
  ASSERT_NE(g.leaf0, 0u);
  std::vector<uint64_t> pages, records;
  for (uint64_t p = kKeyHdrBlock; p + kKeyPageSize <= g.key.size(); p += kKeyPageSize) pages.push_back(p);
  for (uint64_t a = kBrfHdrSize; a + L::kRecHdr <= g.dat.size(); a += brf_rec_span<A>(rechdr_at<A>(g.dat, a).len))
    records.push_back(a);
  const int e = 8 + 2 * A::kAddrSize;
  const std::string base = this->dir.file("mutant");
  constexpr int kInputs = 300;
  ChildRun r = in_child(
      [&] {
        std::mt19937 rng(20261213u + A::kBits);
        auto pick = [&](uint64_t n) { return uint64_t(rng() % n); };
        for (int i = 0; i < kInputs; ++i) {
          alarm(20);  // per input: a walk that does not end is a hang
          child_note("input " + std::to_string(i));
          std::string dat = g.dat, key = g.key;
          int edits = 1 + int(pick(3));
          for (int m = 0; m < edits; ++m) {
            std::string* file = &key;
            uint64_t at = 0;
            switch (pick(6)) {
              case 0:  // data-file header
                file = &dat;
                at = pick(L::kHdrImage);
                break;
              case 1:  // a record header or trailer
                file = &dat;
                at = records[pick(records.size())] + pick(L::kRecHdr + 4);
                if (at >= dat.size()) at = dat.size() - 1;
                break;
              case 2:  // index header: counts, addresses, the first key descriptor
                at = pick(A::kHdrKeys + A::kKeyDescSize);
                break;
              case 3:  // a page header or its first entries
                at = pages[pick(pages.size())] + pick(A::kPageHdr + 4 * e);
                break;
              case 4: {  // a down link or parent naming another page
                uint64_t p = pages[pick(pages.size())];
                at = pick(2) ? p : p + A::kPageHdr + pick(4) * e;
                A::put(reinterpret_cast<uint8_t*>(key.data()) + at, typename A::addr_t(pages[pick(pages.size())]));
                continue;
              }
              default:  // anywhere in a page
                at = pages[pick(pages.size())] + pick(kKeyPageSize);
                break;
            }
            uint8_t& b = reinterpret_cast<uint8_t&>((*file)[at]);
            switch (pick(3)) {
              case 0: b ^= uint8_t(1u << pick(8)); break;
              case 1: b = uint8_t(rng()); break;
              default: b = pick(2) ? 0xFF : 0x00; break;
            }
          }
          write_file(base + ".dat", dat);
          write_file(base + ".key", key);
          std::vector<int> walks = library_walks<A>(base, 100000);
          int an = analyse<A>(base);
          fdcache_reset_for_tests<A>();
          for (int st : walks)
            if (st == kEndless || !is_native_status(st))
              return "input " + std::to_string(i) + ": walks " + join(walks);
          if (an != 0 && an != 1) return "input " + std::to_string(i) + ": analyser " + std::to_string(an);
        }
        return std::string("done");
      },
      0);
  EXPECT_TRUE(r.exited && r.code == 0 && ends_with(r.report, "\ndone")) << describe(r);
}

// Through the file manager: a damaged index header makes the open fail
// with the damaged-file status, and the file is left as it was.
class RobustDriver : public ::testing::TestWithParam<uint16_t> {};

TEST_P(RobustDriver, DamagedIndexHeaderIsTheDamagedFileStatusAndIsNotWritten) {
  DriverEnv env(GetParam());
  {
    UFile f(env, "DMG", true);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(f.put(k, uint32_t(k)), 1) << f.arb->arb_stat;
  }
  std::string key;
  for (const auto& ent : std::filesystem::recursive_directory_iterator(env.dir.path()))
    if (ent.path().extension() == ".key") key = ent.path().string();
  ASSERT_FALSE(key.empty());
  std::string bytes = read_file(key);
  const int count_at = GetParam() == FMS_TYPE_UNIX64 ? Addr64::kHdrKeyCount : Addr32::kHdrKeyCount;
  bytes[count_at] = char(255);
  write_file(key, bytes);
  UFile g(env, "DMG", false);
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.fdb.fdb_stat, 200510u);
  EXPECT_TRUE(read_file(key) == bytes) << "the index is left as it was";
}

INSTANTIATE_TEST_SUITE_P(RobustBuilds, RobustDriver,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)));

// ---------------------------------------------------------------------------
// The smaller faults.

// The analyser's NEXT after a page dump at the largest address: no
// arithmetic past the largest number.
TEST(RobustAnalyser, NextAfterTheLastPageDumpStaysInRange) {
  TempDir dir;
  {
    DatFile<Addr32> d(dir, "f", 0, true);
    BKeyDesc kd = text_key8();
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
    ASSERT_EQ(d.put("key00001 one"), kNtvOk);
  }
  auto r = kivo_opt("an", dir.file("f.dat"), {},
                    "set file index\ndump page @ 9223372036854775807\nnext\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Can't read 256 bytes at 9223372036854775807"), std::string::npos) << r.err;
}

// A record whose key is all zero bytes goes into the index like any other
// (the key was given no null value), and the analyser passes the file.
TYPED_TEST(RobustDamage, RecordOfAnAllZeroKeyIsIndexed) {
  using A = TypeParam;
  std::string base;
  const std::string zero_rec = std::string(8, '\0') + " zero key";
  {
    DatFile<A> d(this->dir, "zero", 0, true);
    BKeyDesc kd = text_key8();
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
    ASSERT_EQ(d.put("key00001 one"), kNtvOk);
    ASSERT_EQ(d.put(zero_rec), kNtvOk);
    std::string got;
    ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
    EXPECT_EQ(got, zero_rec);
    base = d.base();
  }
  EXPECT_EQ(analyse<A>(base), 1);
}

// An export that fails leaves the earlier flat file as it was and no
// temporary file beside it; one that succeeds replaces it.
TEST(RobustFlat, FailedExportLeavesTheEarlierFlatFile) {
  TempDir dir;
  std::string base;
  {
    DatFile<Addr32> d(dir, "f", 0, false);
    ASSERT_EQ(d.put("one"), kNtvOk);
    ASSERT_EQ(d.put(std::string(4000, 'x')), kNtvOk);  // too long for a line
    base = d.base();
  }
  write_file(base, "earlier\n");
  auto r = kivo_opt("e", base, {{"KIVO_32BIT_PORTDATA", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(base), "earlier\n");
  {
    DatFile<Addr32> d(dir, "g", 0, false);
    ASSERT_EQ(d.put("one"), kNtvOk);
  }
  write_file(dir.file("g"), "earlier and longer\n");
  r = kivo_opt("e", dir.file("g"), {{"KIVO_32BIT_PORTDATA", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("g")), "one\n");
  // Nothing but the two native files and the two flat files.
  int entries = 0;
  for (const auto& ent : std::filesystem::directory_iterator(dir.path())) entries += ent.exists() ? 1 : 0;
  EXPECT_EQ(entries, 4);
}

// The recovered file and the deleted-records file get the modes of a data
// file the record layer creates.
TYPED_TEST(RobustDamage, RecoveredFilesGetTheModesOfDataFiles) {
  using A = TypeParam;
  mode_t old_mask = umask(022);
  std::string base;
  {
    DatFile<A> d(this->dir, "src", 0, false);
    ASSERT_EQ(d.put("one"), kNtvOk);
    base = d.base();
  }
  struct stat dat_st{}, new_st{}, del_st{};
  ASSERT_EQ(stat((base + ".dat").c_str(), &dat_st), 0);
  AlogChannel* ch = alog_file(this->dir.file("report").c_str(), nullptr, 7);
  std::string nw = this->dir.file("new.dat"), del = this->dir.file("del.dat");
  int rc = A::kBits == 64 ? recover64(ch, nw.c_str(), (base + ".dat").c_str(), del.c_str(), false)
                          : recover(ch, nw.c_str(), (base + ".dat").c_str(), del.c_str(), false);
  alog_close(ch);
  alog_reset_for_tests();
  umask(old_mask);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(stat(nw.c_str(), &new_st), 0);
  ASSERT_EQ(stat(del.c_str(), &del_st), 0);
  EXPECT_EQ(new_st.st_mode & 07777, dat_st.st_mode & 07777);
  EXPECT_EQ(del_st.st_mode & 07777, dat_st.st_mode & 07777);
}

}  // namespace
