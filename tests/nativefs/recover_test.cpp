// Recover utility: clean copies, damage skipped and reported, refusals that
// protect existing files, consecutive and deleted-records output, and a
// writer killed in the middle of its inserts.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/foundation_testseam.h"
#include "nativefs/nativefs_testseam.h"
#include "support/interp_scripts.h"
#include "nativefs/internal/brfanal.h"
#include "nativefs/internal/recover.h"
#include "tools_fixture.h"

namespace {

template <class A>
class RecoverTest : public NativeTest {
 protected:
  using L = DatLayout<A>;
  ChildResult recover_cmd(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kivo_bin(), "-r"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv);
  }
  // The same recovery in this process, its report through a file channel.
  ChildResult recover_here(const std::vector<std::string>& args) {
    std::string rep = this->dir.file("report" + std::to_string(reports_++));
    AlogChannel* ch = alog_file(rep.c_str(), nullptr, 7);
    bool consec = false;
    std::vector<std::string> names;
    for (const auto& a : args) {
      if (a == "-c")
        consec = true;
      else
        names.push_back(a);
    }
    names.resize(3);
    const char* del = names[2].empty() ? nullptr : names[2].c_str();
    ChildResult r;
    r.status = isBigFile(names[0].c_str()) ? recover64(ch, names[1].c_str(), names[0].c_str(), del, consec)
                                           : recover(ch, names[1].c_str(), names[0].c_str(), del, consec);
    alog_close(ch);
    alog_reset_for_tests();
    r.out = read_file(rep);
    return r;
  }
  int reports_ = 0;
  // The records of a wrapped file, walked from its bytes: (flags, data).
  std::vector<BuiltRec> records_of(const std::string& bytes) {
    std::vector<BuiltRec> out;
    for (uint64_t a = kBrfHdrSize; a + L::kRecHdr <= bytes.size();) {
      BrfRecHdr h = rechdr_at<A>(bytes, a);
      out.push_back({bytes.substr(a + L::kRecHdr, h.len), h.flags});
      a += brf_rec_span<A>(h.len);
    }
    return out;
  }
  std::vector<std::string> numbered(int n, const char* prefix = "record") {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i) + std::string(size_t(i % 13), '.'));
    return v;
  }
};
TYPED_TEST_SUITE(RecoverTest, Builds, BuildName);

TYPED_TEST(RecoverTest, CleanFileDropsDeletedRecordsAndFreeSpace) {
  using A = TypeParam;
  using L = DatLayout<A>;
  std::vector<BuiltRec> recs = {{"first", 0}, {"gone1", 1}, {"second", 0},
                                {std::string(L::kFreeTab, '\0'), 2}, {"gone2", 1}, {"third", 0}};
  std::string old = build_dat<A>(recs);
  put_le16(reinterpret_cast<uint8_t*>(old.data()), get_le16(bytes_at(old, 0)));
  A::put(reinterpret_cast<uint8_t*>(old.data()) + L::kHdrFreeHead, typename A::addr_t(600));
  write_file(this->dir.file("old.dat"), old);
  auto r = this->recover_cmd({this->dir.file("old.dat"), this->dir.file("new.dat")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"      Active Records Copied  = 3\n", "     Deleted Records Removed = 2\n",
                           "    Overhead Records Removed = 1\n", "           File Errors Found = 0\n",
                           "*** You MUST create a new '.key' file that matches your new '.dat' file!\n",
                           "    How: recover again with -c (kivo -r -c old_file new_file): the new\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_NE(r.out.find(A::kBits == 64 ? "File offset size = 64 bits\n" : "File offset size = 32 bits\n"),
            std::string::npos);

  std::string fresh = read_file(this->dir.file("new.dat"));
  std::string want = build_dat<A>(active_recs({"first", "second", "third"}));
  // Copied records carry link 0 and their new numbers.
  for (uint64_t a = kBrfHdrSize; a < want.size();) {
    BrfRecHdr h = rechdr_at<A>(want, a);
    h.link = 0;
    brf_encode_rechdr<A>(h, reinterpret_cast<uint8_t*>(want.data()) + a);
    a += brf_rec_span<A>(h.len);
  }
  EXPECT_EQ(fresh, want);
  BrfHeader h = brf_decode_hdr<A>(bytes_at(fresh, 0));
  EXPECT_EQ(h.free_head, 0u);
  EXPECT_EQ(h.eof, fresh.size());
}

TYPED_TEST(RecoverTest, GarbageBetweenRecordsIsDumpedOnce) {
  using A = TypeParam;
  auto data = this->numbered(20);
  std::string old = build_dat<A>(active_recs(data));
  uint64_t at = kBrfHdrSize;
  for (int i = 0; i < 7; ++i) at += brf_rec_span<A>(data[size_t(i)].size());
  old.insert(at, "GARBAGE!!!");
  write_file(this->dir.file("old.dat"), old);
  auto r = this->recover_cmd({this->dir.file("old.dat"), this->dir.file("new.dat")});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\n*** 10 Bytes starting at offset " + std::to_string(at) + " not written to new file ***\n"
                       "00000000: 47 41 52 42 41 47 45 21 21 21 .. .. .. .. .. .. |GARBAGE!!!~~~~~~|\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("           File Errors Found = 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("*** WARNING *** The actual EOF does not match"), std::string::npos);
  EXPECT_EQ(this->records_of(read_file(this->dir.file("new.dat"))).size(), 20u);
}

// Bytes overwritten in the middle of a file: every record they do not
// touch comes back, in order, and the damage is reported.
TYPED_TEST(RecoverTest, EveryUndamagedRecordSurvivesOverwrittenBytes) {
  using A = TypeParam;
  using L = DatLayout<A>;
  auto data = this->numbered(300);
  const std::string old = build_dat<A>(active_recs(data));
  std::vector<uint64_t> starts;
  for (uint64_t a = kBrfHdrSize; starts.size() < data.size(); a += brf_rec_span<A>(data[starts.size() - 1].size()))
    starts.push_back(a);
  struct Case {
    uint64_t from;
    size_t len;
    uint8_t fill;
    bool structure;  // the damage reaches a record header or trailer
  };
  std::vector<Case> cases = {
      {starts[100] + 1, 40, 0xA5, true},             // into a record header and its data
      {starts[150] + L::kRecHdr + 2, 3, 'x', false}, // data bytes only: the record is copied as it now is
      {starts[200] - 2, 6, 0xFF, true},              // a trailer and the next header
      {starts[50], 700, 0x00, true},                 // a run of zeros over many records
      {starts[299] + L::kRecHdr, 200, 0x11, true},   // the last record, past the old end
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string bad = old;
    if (c.from + c.len > bad.size()) bad.resize(c.from + c.len);
    for (size_t i = 0; i < c.len; ++i) bad[c.from + i] = char(c.fill);
    std::string in = this->dir.file("bad" + std::to_string(n) + ".dat");
    std::string out = this->dir.file("out" + std::to_string(n++) + ".dat");
    write_file(in, bad);
    auto r = this->recover_here({in, out});
    std::set<std::string> got;
    for (const auto& rec : this->records_of(read_file(out))) got.insert(rec.data);
    size_t lost = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
      uint64_t end = starts[i] + brf_rec_span<A>(data[i].size());
      bool touched = c.from < end && c.from + c.len > starts[i];
      if (!touched) {
        EXPECT_TRUE(got.count(data[i])) << "record " << i << " lost, case at " << c.from;
      }
      lost += got.count(data[i]) ? 0 : 1;
    }
    if (c.structure) {
      EXPECT_GE(lost, 1u);
      EXPECT_GE(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("not written to new file"), std::string::npos) << r.out;
    }
    EXPECT_LE(got.size(), starts.size()) << "nothing made up";
  }
}

TYPED_TEST(RecoverTest, RefusalsLeaveEveryFileAsItWas) {
  using A = TypeParam;
  const std::string old = build_dat<A>(active_recs({"one", "two"}));
  std::string in = this->dir.file("in.dat");
  write_file(in, old);
  // The output is the input, under its own name or another.
  symlink(in.c_str(), this->dir.file("alias.dat").c_str());
  for (const std::string& out : {in, this->dir.file("alias.dat")}) {
    auto r = this->recover_cmd({in, out});
    EXPECT_EQ(r.status, kRuOpenFailed);
    EXPECT_EQ(r.out, "Unable to open output file (" + out + "): it is the input file\n");
    EXPECT_EQ(read_file(in), old);
  }
  // An existing output file is not written over.
  write_file(this->dir.file("exists.dat"), "keep me");
  auto r = this->recover_here({in, this->dir.file("exists.dat")});
  EXPECT_EQ(r.status, kRuOpenFailed);
  EXPECT_EQ(read_file(this->dir.file("exists.dat")), "keep me");
  EXPECT_EQ(r.out, "Unable to open output file (" + this->dir.file("exists.dat") + "): File exists\n");

  // Encrypted or of another version: refused, and no new file is left.
  struct Case {
    uint16_t flags, version;
    std::string line;
  } cases[] = {
      {uint16_t(get_le16(bytes_at(old, 0)) | kBrfEncrypted), 2, "ERROR!!  Corrupted file header flags(0x"},
      {get_le16(bytes_at(old, 0)), 1, "ERROR!!  Wrong File Manager Version - expected 2, found 1!\n"},
  };
  for (const auto& c : cases) {
    std::string bad = old;
    put_le16(reinterpret_cast<uint8_t*>(bad.data()), c.flags);
    put_le16(reinterpret_cast<uint8_t*>(bad.data()) + 2, c.version);
    write_file(this->dir.file("bad.dat"), bad);
    auto res = this->recover_here({this->dir.file("bad.dat"), this->dir.file("never.dat")});
    EXPECT_EQ(res.status, kRuBadHeader);
    EXPECT_NE(res.out.find(c.line), std::string::npos) << res.out;
    EXPECT_EQ(access(this->dir.file("never.dat").c_str(), F_OK), -1);
  }
  auto help = this->recover_here({in});
  EXPECT_EQ(help.status, kRuHelp);
  EXPECT_EQ(help.out.rfind("usage: kivo -recover [ -c ] old_file new_file [ del-rec_file ]\nVersion 4.2\n", 0), 0u);
  write_file(this->dir.file("short.dat"), "tiny");
  auto shrt = this->recover_here({this->dir.file("short.dat"), this->dir.file("never.dat")});
  EXPECT_EQ(shrt.status, kRuShortHeader);
  EXPECT_EQ(shrt.out, "Bad File Header - expected 120 bytes, only found 4\n");  // too short to be of the 64-bit build
}

TYPED_TEST(RecoverTest, ConsecutiveAndDeletedRecordsFiles) {
  using A = TypeParam;
  // A fixed-length file with -c: the records' data one after another.
  std::vector<BuiltRec> fixed = {{"aaaa", 0}, {"dddd", 1}, {"bbbb", 0}};
  write_file(this->dir.file("fixed.dat"), build_dat<A>(fixed, 4));
  auto r = this->recover_cmd({"-c", this->dir.file("fixed.dat"), this->dir.file("bare.dat")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(this->dir.file("bare.dat")), "aaaabbbb");
  // It says how the records get their '.key' file back.
  EXPECT_NE(r.out.find("    How: the new file is a consecutive file, which needs no '.key' file.\n"),
            std::string::npos)
      << r.out;

  // A variable-length file with a deleted-records file.
  std::vector<BuiltRec> var = {{"keep1", 0}, {"del-one", 1}, {"keep2", 0}, {"del-two", 1}};
  write_file(this->dir.file("var.dat"), build_dat<A>(var));
  r = this->recover_cmd({this->dir.file("var.dat"), this->dir.file("act.dat"), this->dir.file("del.dat")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("     Deleted Records Copied  = 2\n"), std::string::npos);
  std::string del = read_file(this->dir.file("del.dat"));
  auto got = this->records_of(del);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, "del-one");
  EXPECT_EQ(got[1].flags, 0);
  EXPECT_EQ(rechdr_at<A>(del, kBrfHdrSize + brf_rec_span<A>(7)).number, 1u);
  EXPECT_EQ(brf_decode_hdr<A>(bytes_at(del, 0)).eof, del.size());
}

TEST(RecoverOldLayout, EarlierSixtyFourBitRecordsComeOutInTheCurrentLayout) {
  TempDir dir;
  // Header of the 64-bit build with flag 0x08; records of 16-byte headers
  // with the link at 4 and the number at 12.
  std::string old(kBrfHdrSize, '\0');
  put_le16(reinterpret_cast<uint8_t*>(old.data()), kBrfInitialised | kBrfOld64);
  put_le16(reinterpret_cast<uint8_t*>(old.data()) + 2, 2);
  const std::vector<std::string> data = {"old one", "old two"};
  for (uint32_t n = 0; n < data.size(); ++n) {
    std::string rec(16, '\0');
    auto* q = reinterpret_cast<uint8_t*>(rec.data());
    put_le16(q + 2, uint16_t(data[n].size()));
    put_le64(q + 4, old.size());
    put_le32(q + 12, n + 7);
    old += rec + data[n] + std::string("\x07\0\0\0", 4);
  }
  put_le64(reinterpret_cast<uint8_t*>(old.data()) + 16, old.size());
  write_file(dir.file("old.dat"), old);
  EXPECT_EQ(isBigFile(dir.file("old").c_str()), 1);
  auto r = run_kivo({"-r", dir.file("old.dat"), dir.file("new.dat")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("            File offset size = 64 bits - old format\n"), std::string::npos);
  std::string fresh = read_file(dir.file("new.dat"));
  EXPECT_EQ(get_le16(bytes_at(fresh, 0)), kBrfInitialised | kBrfBigFile);
  ASSERT_EQ(fresh.size(), kBrfHdrSize + 2 * (16 + 7 + 4));
  for (uint32_t n = 0; n < 2; ++n) {
    uint64_t a = kBrfHdrSize + n * 27;
    BrfRecHdr h = rechdr_at<Addr64>(fresh, a);
    EXPECT_EQ(h.len, 7);
    EXPECT_EQ(h.number, n);
    EXPECT_EQ(h.link, 0u);
    EXPECT_EQ(fresh.substr(a + 16, 7), data[n]);
    EXPECT_EQ(get_le32(bytes_at(fresh, a + 23)), 7u);
  }
}

// A writer killed at random points of its inserts: the analyser names any
// damage it left, and the recover utility gives back every record whose
// insert had returned.
TEST(RecoverKilledWriter, EveryAcknowledgedRecordComesBack) {
  TempDir dir;
  const std::string base = dir.file("live");
  {
    DatFile<Addr32> d(dir, "live", 0, true);
    BKeyDesc kd;
    kd.nseg = 1;
    kd.keylen = 8;
    kd.seg[0] = BSeg{kSegText, 8, 0};
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  }
  std::mt19937 rng(20261213);
  std::set<int> acked;
  int next_id = 0;
  for (int round = 0; round < 8; ++round) {
    int ack[2];
    ASSERT_EQ(pipe(ack), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(ack[0]);
      fdcache_reset_for_tests<Addr32>();
      uint16_t st = 0;
      BrfOpen<Addr32>* f = brfopen<Addr32>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
      Brf<Addr32>* h = f ? brfaccess<Addr32>(&st, f, 0, false) : nullptr;
      if (!h) _exit(2);
      int ready = -1;
      if (write(ack[1], &ready, sizeof ready) != sizeof ready) _exit(4);
      for (int id = next_id;; ++id) {
        char rec[64];
        int len = std::snprintf(rec, sizeof rec, "%08d payload of record %d%s", id, id, id % 3 ? "" : " with more");
        if (uint16_t put = brfput(h, reinterpret_cast<uint8_t*>(rec), size_t(len)); put != kNtvOk) _exit(10 + put);
        if (write(ack[1], &id, sizeof id) != sizeof id) _exit(4);
      }
    }
    close(ack[1]);
    int ready = 0;
    ASSERT_EQ(read(ack[0], &ready, sizeof ready), ssize_t(sizeof ready));  // the writer has the file open
    // The kill falls at a random point after the first insert returned (or
    // after the writer gave up on a damaged file).
    pollfd pf{ack[0], POLLIN, 0};
    if (poll(&pf, 1, 10000) == 1) {
      int first;
      if (read(ack[0], &first, sizeof first) == ssize_t(sizeof first)) {
        acked.insert(first);
        next_id = std::max(next_id, first + 1);
      }
    }
    usleep(useconds_t(rng() % 15000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A writer that ended by itself met damage an earlier kill left.
    const bool writer_failed = !WIFSIGNALED(status);
    int id;
    while (read(ack[0], &id, sizeof id) == sizeof id) {
      acked.insert(id);
      next_id = std::max(next_id, id + 1);
    }
    close(ack[0]);
    next_id += 1000;  // ids of a round never meet those of an interrupted insert

    // The analyser: a pass means every acknowledged record is found by key.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    int count = 0;
    int passed = analyze<Addr32>(base.c_str(), 0, &count, out);
    std::fclose(out);
    std::string report(text, size);
    std::free(text);
    if (passed) {
      EXPECT_EQ(report, "");
      EXPECT_GE(count, int(acked.size()));
      DatFile<Addr32> d(dir, "live", 0, true);
      for (int a : acked) {
        char key[16];
        std::snprintf(key, sizeof key, "%08d", a);
        std::vector<uint8_t> buf(100);
        size_t len = 0;
        EXPECT_EQ(brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>(key), 8, buf.data(), buf.size(), &len),
                  kNtvOk)
            << "round " << round << " key " << a;
      }
    } else {
      EXPECT_NE(report, "") << "a failed analysis names its damage";
    }
    EXPECT_TRUE(!writer_failed || !passed) << "round " << round << ": the writer's insert failed with status "
                                           << WEXITSTATUS(status) - 10 << " on a file that passed";

    // The recover utility.
    std::string copy = dir.file("copy" + std::to_string(round) + ".dat");
    int rc = recover(nullptr, copy.c_str(), (base + ".dat").c_str(), nullptr, false);
    EXPECT_LE(rc, 255);
    std::string bytes = read_file(copy);
    std::set<int> got;
    for (uint64_t a = kBrfHdrSize; a + 12 <= bytes.size();) {
      BrfRecHdr h = rechdr_at<Addr32>(bytes, a);
      got.insert(std::atoi(bytes.substr(a + 12, 8).c_str()));
      a += brf_rec_span<Addr32>(h.len);
    }
    for (int a : acked) EXPECT_TRUE(got.count(a)) << "round " << round << " lost acknowledged record " << a;
    fdcache_reset_for_tests<Addr32>();
    if (writer_failed) break;  // the file stays damaged
  }
  EXPECT_GT(acked.size(), 0u);
}

}  // namespace

namespace {

std::string g_indexed_log;
void capture_record(uint32_t, const char* rec, size_t len) { g_indexed_log.append(rec, len).push_back('\n'); }

// The subroutine form: names of their declared sizes, blank-padded, the
// report on the indexed log of the caller's file handle.
TEST(RecoverApi, NamesOfDeclaredLengthsAndTheIndexedLog) {
  TempDir dir;
  write_file(dir.file("old.dat"), build_dat<Addr32>({{"kept", 0}, {"dropped", 1}}));
  alog_set_indexed_io(nullptr, capture_record, nullptr);
  g_indexed_log.clear();
  std::string new_name = dir.file("new.dat"), old_name = dir.file("old.dat");
  std::string padded_new = new_name + "      ", padded_old = old_name + "   ", del(20, ' ');
  const uint32_t sizes[] = {4, uint32_t(padded_new.size()), uint32_t(padded_old.size()), uint32_t(del.size()), 1};
  ii_script_args(sizes, 5);
  EXPECT_EQ(RU_RECOVER_API(77, padded_new.c_str(), padded_old.c_str(), del.c_str(), "1"), 0);
  ii_script_clear_args();
  alog_reset_for_tests();
  alog_set_indexed_io(nullptr, nullptr, nullptr);
  EXPECT_EQ(read_file(new_name), "kept");  // flag "1": consecutive output
  EXPECT_NE(g_indexed_log.find("Active Records Copied  = 1"), std::string::npos) << g_indexed_log;
  EXPECT_NE(g_indexed_log.find("Deleted Records Removed = 1"), std::string::npos) << g_indexed_log;
}

}  // namespace
