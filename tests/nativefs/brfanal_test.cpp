// File analyser: verification, damage it must name, bounded walks, the
// interactive commands, and its use inside a session that holds the file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nativefs/internal/brfanal.h"
#include "nativefs/internal/btlock.h"
#include "tools_fixture.h"
#include "nativefs/nativefs_testseam.h"

namespace {

// Each test builds a healthy file with make, damages chosen bytes of the closed files on disk with
// patch, and then runs the analyser either in this process through analyse or as a command through
// kivo_opt. Offsets for the damage come from the layout constants and from root_of, and addr_bytes
// encodes addresses in the width of the build under test, so one test body serves each address
// format.
template <class A>
class AnalyserTest : public NativeTest {
 protected:
  using L = DatLayout<A>;
  // An indexed variable-length file of n records "key%05d ..." with a
  // text key over the first 8 bytes; every third record of the first
  // `deletes` is deleted.
  std::string make(const std::string& name, int n, int deletes = 0) {
    return make_keyed_file<A>(this->dir, name, n, deletes);
  }
  // The analysis in this process: result, count and report.
  int analyse(const std::string& base, int* count, std::string* report) {
    return analyse_file<A>(base, count, report);
  }
  // Overwrites bytes in place, so the file keeps its length and later offsets stay valid. The
  // bounds assertion leaves only this helper: the caller goes on, with the file unpatched.
  void patch(const std::string& path, uint64_t off, const std::string& bytes) {
    std::string s = read_file(path);
    ASSERT_LE(off + bytes.size(), s.size());
    s.replace(off, bytes.size(), bytes);
    write_file(path, s);
  }
  std::string addr_bytes(uint64_t v) {
    std::string s(A::kAddrSize, '\0');
    A::put(reinterpret_cast<uint8_t*>(s.data()), typename A::addr_t(v));
    return s;
  }
  // Reads the root address from the first key descriptor in the index header, so the result is the
  // root page of key 0 only.
  uint64_t root_of(const std::string& base) {
    std::string k = read_file(base + ".key");
    return A::get(bytes_at(k, A::kHdrKeys + A::kKdRoot));
  }
};
TYPED_TEST_SUITE(AnalyserTest, Builds, BuildName);

TYPED_TEST(AnalyserTest, HealthyFilePassesSilentlyFromTheCommandLine) {
  std::string base = this->make("good", 400, 60);
  int count = -1;
  std::string report;
  EXPECT_EQ(this->analyse(base, &count, &report), 1) << report;
  // Every third of the first 60 records is deleted, which makes 20, so 400 - 20 = 380 remain.
  EXPECT_EQ(count, 380);
  EXPECT_EQ(report, "");
  // Status 1 means the verification passed and 0 that it failed, the reverse of the usual shell
  // convention. The path carries its .dat suffix here, while other tests pass the bare base name.
  auto r = kivo_opt("v", base + ".dat");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(BRFANAL(base.c_str()), 380);
}

TYPED_TEST(AnalyserTest, IndexMissingARecordFailsVerification) {
  using A = TypeParam;
  std::string base = this->make("miss", 20);
  {
    DatFile<A> d(this->dir, "miss", 0, false);  // without index: no key entry
    ASSERT_EQ(d.put("key99999 not in the index"), kNtvOk);
  }
  auto r = kivo_opt("v", base);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The 20 records from make have keys; the one put without the index raises the record count to
  // 21 but not the key count.
  EXPECT_NE(r.err.find("Invalid key count on key 0 (20 for 21 records)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(base + " failed verification\n"), std::string::npos) << r.err;
}

// A missing index file fails the command line's verification in words (a
// session could not open the file by its keys); the record count of
// BRFANAL needs no index.
TYPED_TEST(AnalyserTest, MissingIndexFailsVerification) {
  std::string base = this->make("noindex", 12);
  ASSERT_EQ(std::remove((base + ".key").c_str()), 0);
  auto r = kivo_opt("v", base);
  EXPECT_EQ(r.status, 0);  // failed
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, base + ":  Index file " + base + ".key is missing\n" + base + " failed verification\n");
  EXPECT_EQ(BRFANAL(base.c_str()), 12);
}

TYPED_TEST(AnalyserTest, DamagedIndexPagesAreNamed) {
  using A = TypeParam;
  // Size of one index entry: a down link, a data pointer and the 8 key bytes, in that order. The
  // cases below rely on it: kPageHdr + kAddrSize is the first entry's data pointer, and kPageHdr +
  // e is the second entry's down link.
  const int e = 8 + 2 * A::kAddrSize;
  struct Case {
    const char* what;
    uint64_t at;  // offset in the root page
    std::string bytes;
    std::string finding;
  };
  std::string base = this->make("pages", 400);
  uint64_t root = this->root_of(base);
  std::string key = read_file(base + ".key");
  // The first entry's down link. Zero would mean that the root is itself a leaf, and then neither
  // the down link case nor the loop at the end would have a level to work on.
  uint64_t child = A::get(bytes_at(key, root + A::kPageHdr));
  ASSERT_NE(child, 0u) << "the tree should have more than one level";
  // 1u << 30 is 1073741824, far beyond these small files. 512 is the offset of a real record, so
  // that pointer is readable and only comparing the keys can expose it. The bytes ff 7f are a
  // little-endian count of 32767 entries.
  std::vector<Case> cases = {
      {"data pointer past the end", A::kPageHdr + A::kAddrSize, this->addr_bytes(1u << 30),
       "Invalid data pointer (1073741824)"},
      {"data pointer to the wrong record", A::kPageHdr + A::kAddrSize, this->addr_bytes(512),
       "Index points to wrong record at 512"},
      {"key bytes overwritten", A::kPageHdr + 2 * A::kAddrSize, "garbage!", "Index points to wrong record at"},
      {"entry count beyond the page", A::kPgCount, std::string("\xff\x7f", 2), "entries, more than fit in it"},
      {"down link past the end", A::kPageHdr + e, this->addr_bytes(1u << 30), "Unable to read page at 1073741824"},
  };
  for (const auto& c : cases) {
    // Starts each case from the undamaged index, so that a finding can come only from that case's
    // own patch.
    write_file(base + ".key", key);
    this->patch(base + ".key", root + c.at, c.bytes);
    int count = 0;
    std::string report;
    EXPECT_EQ(this->analyse(base, &count, &report), 0) << c.what;
    EXPECT_NE(report.find(c.finding), std::string::npos) << c.what << ": " << report;
    EXPECT_NE(report.find(base + " failed verification\n"), std::string::npos) << c.what;
  }
  // From the command line, the same report on standard error.
  write_file(base + ".key", key);
  this->patch(base + ".key", root + cases[0].at, cases[0].bytes);
  auto r = kivo_opt("v", base);
  EXPECT_EQ(r.status, 0);
  // Compares the whole output, so a single bad data pointer must give one finding and no follow-on
  // errors.
  EXPECT_EQ(r.err, "Invalid data pointer (1073741824)\n" + base + " failed verification\n");
  // A child whose down link leads back to the root: reported, not followed.
  write_file(base + ".key", key);
  // Closes the cycle root, child, root. A walk without a check for pages already visited would
  // never end.
  this->patch(base + ".key", child + A::kPageHdr, this->addr_bytes(root));
  int count = 0;
  std::string report;
  EXPECT_EQ(this->analyse(base, &count, &report), 0);
  EXPECT_NE(report.find("is reached twice: the index of key 0 loops"), std::string::npos) << report;
}

TYPED_TEST(AnalyserTest, LoopingFreeChainIsReported) {
  using A = TypeParam;
  using L = DatLayout<A>;
  std::string base = this->make("free", 30, 30);
  std::string dat = read_file(base + ".dat");
  // Point a deleted record's link at itself.
  uint64_t victim = 0;
  // Steps from block to block by the span that each header's length implies. The loop does not
  // stop at a match, so victim ends as the last deleted record in the file; 0 can stand for none
  // found because that offset lies inside the file header.
  for (uint64_t a = kBrfHdrSize; a < dat.size(); a += brf_rec_span<A>(rechdr_at<A>(dat, a).len))
    if (rechdr_at<A>(dat, a).flags == kRecDeleted) victim = a;
  ASSERT_NE(victim, 0u);
  this->patch(base + ".dat", victim + L::kRhLink, this->addr_bytes(victim));
  int count = 0;
  std::string report;
  EXPECT_EQ(this->analyse(base, &count, &report), 0);
  EXPECT_NE(report.find("the chain loops"), std::string::npos) << report;
  EXPECT_NE(report.find(base + " freelist verification \n"), std::string::npos) << report;

  // An active record on a chain, listed by DUMP FREE.
  write_file(base + ".dat", dat);
  // A flags byte of zero marks the record active while its neighbours' links still lead to it. The
  // undamaged data was written back first, so the chain no longer loops.
  this->patch(base + ".dat", victim + L::kRhFlags, std::string(1, '\0'));
  auto r = kivo_opt("an", base, {}, "dump free\n");
  EXPECT_NE(r.err.find("\ndseek = " + std::to_string(victim) + " Found active record in freelist at dseek " +
                       std::to_string(victim) + "\n"),
            std::string::npos)
      << r.err;
}

TYPED_TEST(AnalyserTest, CountsActiveAndDeletedButNotFreeBlocks) {
  using A = TypeParam;
  // Three active, two deleted, one free-space block.
  std::vector<BuiltRec> recs = {{"first", 0}, {"gone1", 1}, {"second", 0},
                                {std::string(DatLayout<A>::kFreeTab, '\0'), 2}, {"gone2", 1}, {"third", 0}};
  write_file(this->dir.file("plain.dat"), build_dat<A>(recs));
  auto r = kivo_opt("an", this->dir.file("plain"), {}, "count rec\nexit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Of the six blocks, 3 are active and 2 deleted; the free-space block appears in neither figure.
  // The second prompt is the one that reads exit.
  EXPECT_EQ(r.err, "BRF>   3 active records; 2 deleted records\nBRF> ");
}

using AnalyserTest32 = AnalyserTest<Addr32>;

TEST_F(AnalyserTest32, InteractiveCommands) {
  DatFile<Addr32> d(this->dir, "fixed", 100, true);
  BKeyDesc kd = text_key8();
  ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  for (int i = 0; i < 3; ++i) {
    std::string rec(100, ' ');
    rec.replace(0, 8, "rec0000" + std::to_string(i));
    ASSERT_EQ(d.put(rec), kNtvOk);
  }
  d.close();
  // The order matters: next moves on from the record dumped at 512, and again repeats whatever
  // next showed.
  std::string input =
      "dump rec @ 512\n"
      "next\n"
      "again\n"
      "verify freelist\n"
      "frobnicate\n"
      "dump index @ 0\n"
      "verify key # all\n"
      "verify key # 7\n"
      "quit\n";
  auto r = kivo_opt("an", this->dir.file("fixed.dat"), {}, input);
  EXPECT_EQ(r.status, 0);
  const std::string& o = r.err;
  // The dump shows bytes in hex: 72 65 63 30 is "rec0", the start of the first record.
  EXPECT_NE(o.find("Seek (512)\tLen (100)  Age (0)\n           72 65 63 30"), std::string::npos) << o;
  // The second record starts at 628, 116 bytes after 512, so a 100-byte record takes 16 bytes more
  // than its data.
  size_t next = o.find("Seek (628)\tLen (100)");
  ASSERT_NE(next, std::string::npos) << o;
  EXPECT_NE(o.find("Seek (628)\tLen (100)", next + 1), std::string::npos) << "AGAIN repeats the NEXT dump";
  EXPECT_NE(o.find("BRF> huh?\a\nBRF> "), std::string::npos);
  EXPECT_NE(o.find("BRF> BRF>   3 active records; 0 deleted records\nLooking for 3 key values\n"
                   "Verifying key #0 - 3 key values\n"),
            std::string::npos)
      << "DUMP INDEX @ 0 prints nothing: " << o;
  // The file has a single key, number 0, so 7 is out of range.
  EXPECT_NE(o.find("  Sorry, bad key number - use DUMP HEADER\n"), std::string::npos);
  EXPECT_EQ(o.find("Invalid"), std::string::npos) << o;
}

TEST_F(AnalyserTest32, HeaderVersionsAndMissingFiles) {
  std::string old = build_dat<Addr32>(active_recs({"a"}));
  // The format version is a 16-bit little-endian number at offset 2 of the header. Version 1 is
  // recognised as an older format, while 7 is rejected as invalid below.
  put_le16(reinterpret_cast<uint8_t*>(old.data()) + 2, 1);
  write_file(dir.file("v1.dat"), old);
  int count = -5;
  EXPECT_EQ(brfanal(dir.file("v1").c_str(), 0, 0, &count), 1);
  auto r = kivo_opt("an", dir.file("v1"), {}, "");
  EXPECT_EQ(r.err, dir.file("v1") + ":  Internal file format needs to be upgraded\n");
  put_le16(reinterpret_cast<uint8_t*>(old.data()) + 2, 7);
  write_file(dir.file("v7.dat"), old);
  r = kivo_opt("v", dir.file("v7"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dir.file("v7") + ":  Invalid internal file format\n");
  r = kivo_opt("v", dir.file("none"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(dir.file("none") + ":  File could not be opened(status 3), check file ownerships\n"),
            std::string::npos)
      << r.err;
}

// The analyser run by a session that holds the file exclusively with a
// record lock: its own descriptor closes, the session's locks stay.
TEST_F(AnalyserTest32, InsideASessionTheSessionsLocksSurvive) {
  std::string base = dir.file("held");
  {
    DatFile<Addr32> d(dir, "held", 0, true);
    BKeyDesc kd = text_key8();
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
    ASSERT_EQ(d.put("key00001 one"), kNtvOk);
  }
  uint16_t st = 0;
  BrfOpen<Addr32>* f = brfopen<Addr32>(&st, base.c_str(), 0, 0, true, nullptr, nullptr, 0);
  ASSERT_TRUE(f);
  Brf<Addr32>* h = brfaccess<Addr32>(&st, f, 0, false);
  ASSERT_TRUE(h);
  // Makes the read below take a record lock, which the kBrfLockHeld check confirms. Without it the
  // test would cover only the lock from the exclusive open.
  h->flags |= kBrfLockAtRead;
  std::vector<uint8_t> buf(100);
  size_t len = 0;
  ASSERT_EQ(brffirst(h, buf.data(), buf.size(), &len), kNtvOk);
  ASSERT_TRUE(h->flags & kBrfLockHeld);

  int count = 0;
  std::string report;
  // Under POSIX, closing any descriptor of a file drops all fcntl locks the process holds on it.
  // Running the analyser in this same process, with f and h still open, is what puts that to the
  // test.
  EXPECT_EQ(analyse(base, &count, &report), 1) << report;
  EXPECT_EQ(count, 1);

  // Another session still finds the file opened exclusively.
  std::fflush(nullptr);
  // A second process is needed because POSIX locks never conflict within one process. The flush
  // above keeps buffered output from being written twice.
  pid_t pid = fork();
  if (pid == 0) {
    // The child inherits the parent's descriptor cache in its copied memory, so this clears it
    // before the child opens the file as a session of its own.
    fdcache_reset_for_tests<Addr32>();
    uint16_t s = 0;
    BrfOpen<Addr32>* g = brfopen<Addr32>(&s, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
    // Exit code 0 means the open was refused with kNtvOpenLocked; any other outcome, a successful
    // open included, gives 100 + s. _exit skips the exit handlers and stream flushing that belong
    // to the parent.
    _exit(g == nullptr && s == kNtvOpenLocked ? 0 : 100 + s);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "raw status " << status;
  // The handles are released only after the child has finished, since closing them earlier would
  // give up the locks it is probing.
  brfdeaccess(h);
  brfclose(f);
}

}  // namespace
