// Record-file layer: placement, header, walks, rewrites, deletes, keys,
// and sessions sharing one file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "brf_fixture.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/nativefs_testseam.h"

namespace {

// Expected bytes of one wrapped record, from the documented table rather
// than the module's own encoder.
std::string golden_record(int bits, uint8_t flags, uint8_t age, uint64_t link, uint32_t number,
                          const std::string& data) {
  const size_t hdr = bits == 32 ? 12 : 16;
  std::string out(hdr + data.size() + 4, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  p[0] = flags;
  p[1] = age;
  put_le16(p + 2, uint16_t(data.size()));
  if (bits == 32) {
    put_le32(p + 4, uint32_t(link));
    put_le32(p + 8, number);
  } else {
    put_le32(p + 4, number);
    put_le64(p + 8, link);
  }
  std::memcpy(p + hdr, data.data(), data.size());
  put_le32(p + hdr + data.size(), uint32_t(data.size()));
  return out;
}

// Expected 512-byte file header; `writers` the opens that changed the file
// and have not closed it.
std::string golden_header(int bits, uint16_t flags, uint32_t reclen, uint64_t free_head, uint64_t eof,
                          uint32_t writers = 0) {
  std::string out(512, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  put_le16(p, flags);
  put_le16(p + 2, 2);
  put_le32(p + 4, reclen);
  if (bits == 32) {
    put_le32(p + 8, uint32_t(free_head));
    put_le32(p + 12, uint32_t(eof));
    put_le32(p + 120, writers);
  } else {
    put_le64(p + 8, free_head);
    put_le64(p + 16, eof);
    put_le32(p + 128, writers);
  }
  return out;
}

// Overwrites the end of file recorded in a file's header.
template <class A>
void set_header_eof(const std::string& path, uint64_t eof) {
  std::string b = read_file(path);
  A::put(reinterpret_cast<uint8_t*>(b.data()) + DatLayout<A>::kHdrEof, typename A::addr_t(eof));
  write_file(path, b);
}

// A text key over the first `len` bytes of the record.
BKeyDesc text_key(uint16_t off, uint8_t len) {
  BKeyDesc kd;
  kd.nseg = 1;
  kd.keylen = len;
  kd.seg[0] = BSeg{kSegText, len, off};
  return kd;
}

int g_preads = 0;
ssize_t counting_pread(int fd, void* buf, size_t n, int64_t off) {
  ++g_preads;
  return ::pread(fd, buf, n, off_t(off));
}
// The file seems to end 8 bytes into its first record.
ssize_t cut_pread(int fd, void* buf, size_t n, int64_t off) {
  const int64_t end = 520;
  if (off >= end) return 0;
  return ::pread(fd, buf, std::min<size_t>(n, size_t(end - off)), off_t(off));
}

}  // namespace

template <class A>
class BrfTest : public NativeTest {};
TYPED_TEST_SUITE(BrfTest, Builds, BuildName);

TYPED_TEST(BrfTest, NewFileGetsItsHeaderFromTheUpgrade) {
  using A = TypeParam;
  uint16_t st = 0;
  std::string base = this->dir.file("new");
  auto* f = brfopen<A>(&st, base.c_str(), kBrfOptCreate | kBrfOptNoIndex, 0, false, nullptr, nullptr, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(st, kNtvNoFile);  // created
  EXPECT_EQ(f->hdr.version, kBrfNoHeader);
  auto* h = brfaccess<A>(&st, f, 0, false);
  ASSERT_EQ(brf_upd_ver(h), 1);
  const uint16_t flags = 0x02 | (A::kBits == 64 ? 0x10 : 0);
  EXPECT_EQ(read_file(base + ".dat"), golden_header(A::kBits, flags, 0, 0, 512));
  brfdeaccess(h);
  brfclose(f);
}

TYPED_TEST(BrfTest, VariableRecordsSitEndToEndWithTheirNumbers) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "var", 0, false);
  ASSERT_TRUE(d.h);
  const std::string recs[] = {"0123456789", "abcdefghijklmnopqrst", "ABCDEFGHIJ"};
  std::string expect;
  uint64_t addr = 512;
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(d.put(recs[i]), kNtvOk);
    EXPECT_EQ(d.h->last_addr, addr);
    expect += golden_record(A::kBits, 0, 0, addr, i, recs[i]);
    addr += brf_rec_span<A>(recs[i].size());
  }
  // 512, 538, 574 and an end of file of 600 in the 32-bit build.
  EXPECT_EQ(addr, A::kBits == 32 ? 600u : 612u);
  const uint16_t flags = 0x02 | (A::kBits == 64 ? 0x10 : 0);
  // The open that wrote them counts as a writer until it closes.
  EXPECT_EQ(read_file(d.dat()), golden_header(A::kBits, flags, 0, 0, addr, 1) + expect);
  d.close();
  EXPECT_EQ(read_file(d.dat()), golden_header(A::kBits, flags, 0, 0, addr) + expect);
}

TYPED_TEST(BrfTest, BareFileHasNoHeaderAndRefusesDeletes) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "bare", 8, false);
  ASSERT_TRUE(d.h);
  for (const char* r : {"rec0AAAA", "rec1BBBB", "rec2CCCC"}) ASSERT_EQ(d.put(r), kNtvOk);
  EXPECT_EQ(read_file(d.dat()), "rec0AAAArec1BBBBrec2CCCC");
  EXPECT_EQ(brfrcdcnt(d.h), 3);
  EXPECT_EQ(brffindrcd(d.h, 2), 16u);
  std::string got;
  ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  EXPECT_EQ(got, "rec1BBBB");
  EXPECT_EQ(d.h->cur, 1);
  EXPECT_EQ(brfdelete(d.h), kNtvShortRec);
  EXPECT_EQ(read_file(d.dat()), "rec0AAAArec1BBBBrec2CCCC");
  ASSERT_EQ(d.rewrite("REC1bbbb"), kNtvOk);
  EXPECT_EQ(read_file(d.dat()), "rec0AAAAREC1bbbbrec2CCCC");
  ASSERT_EQ(d.put("ab"), kNtvOk);  // a short record is completed with zeros
  EXPECT_EQ(read_file(d.dat()), std::string("rec0AAAAREC1bbbbrec2CCCCab\0\0\0\0\0\0", 32));
}

TYPED_TEST(BrfTest, PhysicalWalkPassesOverDeletedRecordsAndFreeBlocks) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "walk", 0, false);
  for (const char* r : {"A", "BB", "CCC", "DDDD", "EEEEE"}) ASSERT_EQ(d.put(r), kNtvOk);
  std::string got;
  // Delete the second and fourth records.
  ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  ASSERT_EQ(brfdelete(d.h), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  ASSERT_EQ(got, "DDDD");
  ASSERT_EQ(brfdelete(d.h), kNtvOk);
  ASSERT_NE(d.f->hdr.free_head, 0u);  // a free-space block now follows the records

  std::vector<std::string> fwd, back;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) fwd.push_back(got);
  EXPECT_EQ(d.h->status, kNtvEof);
  EXPECT_EQ(fwd, (std::vector<std::string>{"A", "CCC", "EEEEE"}));
  for (uint16_t st = d.read(brflast<A>, &got); st == kNtvOk; st = d.read(brfprev<A>, &got)) back.push_back(got);
  EXPECT_EQ(d.h->status, kNtvEof);  // brfprev at the first record
  EXPECT_EQ(back, (std::vector<std::string>{"EEEEE", "CCC", "A"}));
}

TYPED_TEST(BrfTest, FindRecordWalksBackFromTheEnd) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "find", 0, false);
  std::vector<uint64_t> addr;
  for (int i = 0; i < 1010; ++i) {
    ASSERT_EQ(d.put(std::string(1 + i % 7, char('a' + i % 26))), kNtvOk);
    addr.push_back(d.h->last_addr);
  }
  d.h->last_no = -1;
  d.h->last_addr = A::kNone;
  g_preads = 0;
  ntv_os.pread = counting_pread;
  EXPECT_EQ(brffindrcd(d.h, 1000), addr[1000]);
  EXPECT_LT(g_preads, 20);  // ten steps back, not a thousand forward
  EXPECT_EQ(brffindrcd(d.h, 3), addr[3]);
  EXPECT_EQ(brfrcdcnt(d.h), 1010);
}

// A read-ahead hint reads nothing: wherever it points (no position, a
// deleted record, the middle of one, the end of the file, past it or past
// every address), the reads after it see the file as it is now, a change
// made after the hint included.
TYPED_TEST(BrfTest, ReadAheadHintReadsNothingWhereverItPoints) {
  using A = TypeParam;
  using addr_t = typename A::addr_t;
  DatFile<A> d(this->dir, "ahead", 8, true);
  BKeyDesc kd = text_key(0, 3);
  ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  auto rec = [](int i, char fill) {
    char k[4];
    std::snprintf(k, sizeof k, "%03d", i);
    return std::string(k) + std::string(5, fill);
  };
  std::vector<addr_t> addr;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(d.put(rec(i, 'a')), kNtvOk);
    addr.push_back(d.h->last_addr);
  }
  std::string got;
  auto seek = [&](int i) {
    const std::string k = rec(i, 'a').substr(0, 3);
    return d.read([&](Brf<A>* h, uint8_t* b, size_t c, size_t* l) {
      return brfseek(h, kSeekEqual, reinterpret_cast<const uint8_t*>(k.data()), 3, b, c, l);
    }, &got);
  };
  // Walked twice in key order, the file is read from its mapping from
  // then on, and the walk asks for the records ahead of it.
  for (int pass = 0; pass < 2; ++pass)
    for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) {
    }
  ASSERT_NE(FdCache<A>::mapped(d.f->fd, addr[0], 8), nullptr);
  ASSERT_EQ(seek(3), kNtvOk);
  ASSERT_EQ(brfdelete(d.h), kNtvOk);

  const uint64_t end = uint64_t(addr.back()) + brf_rec_span<A>(8);
  for (uint64_t at : {uint64_t(A::kNone), uint64_t(addr[3]), uint64_t(addr[5]) + 3, end, end + 4096,
                      uint64_t(A::kNone) - 1, uint64_t(0)})
    brfreadahead(d.h, addr_t(at));
  brfreadahead(d.h, addr[5]);
  ASSERT_EQ(seek(5), kNtvOk);
  ASSERT_EQ(d.rewrite(rec(5, 'Z')), kNtvOk);

  EXPECT_EQ(seek(3), kNtvNof);
  ASSERT_EQ(seek(5), kNtvOk);
  EXPECT_EQ(got, rec(5, 'Z'));
  std::vector<std::string> all;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) all.push_back(got);
  ASSERT_EQ(all.size(), 39u);
  EXPECT_EQ(all[3], rec(4, 'a'));
  EXPECT_EQ(all[4], rec(5, 'Z'));
  EXPECT_EQ(all[38], rec(39, 'a'));
}

TYPED_TEST(BrfTest, RewriteMovesTheRecordOnlyWhenItsLengthChanges) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "rw", 0, false);
  ASSERT_EQ(d.put("aaaa"), kNtvOk);
  ASSERT_EQ(d.put("bbbb"), kNtvOk);
  std::string got;
  ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
  ASSERT_EQ(d.rewrite("AAAA"), kNtvOk);
  EXPECT_EQ(d.h->cur, 0);
  EXPECT_EQ(d.h->last_addr, 512u);
  ASSERT_EQ(d.rewrite("a longer text"), kNtvOk);
  EXPECT_EQ(d.h->cur, 2);  // a new slot with a new number
  std::string bytes = read_file(d.dat());
  EXPECT_EQ(rechdr_at<A>(bytes, 512).flags, kRecDeleted);
  // The walk goes on from the old place: "bbbb", then the moved record.
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  EXPECT_EQ(got, "bbbb");
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  EXPECT_EQ(got, "a longer text");
  ASSERT_EQ(d.read(brfget<A>, &got), kNtvOk);  // the current record
  EXPECT_EQ(got, "a longer text");
  std::vector<std::string> all;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) all.push_back(got);
  EXPECT_EQ(all, (std::vector<std::string>{"bbbb", "a longer text"}));
}

TYPED_TEST(BrfTest, ShortReadIsAReadErrorNotTheEnd) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "short", 0, false);
  ASSERT_EQ(d.put("0123456789"), kNtvOk);
  ASSERT_EQ(d.put("abcdefghij"), kNtvOk);
  std::string got;
  ntv_os.pread = cut_pread;
  EXPECT_EQ(d.read(brffirst<A>, &got), kNtvShortRead);
  ntv_os_reset();
  // A file cut inside its second record: the walk ends on the record that
  // reaches past the end, as damage, not at an end of file.
  std::string b = read_file(d.dat());
  d.close();
  write_file(this->dir.file("cut.dat"), b.substr(0, b.size() - 6));
  DatFile<A> c(this->dir, "cut", 0, false);
  ASSERT_EQ(c.read(brffirst<A>, &got), kNtvOk);
  EXPECT_EQ(c.read(brfnext<A>, &got), kNtvDamaged);
}

TYPED_TEST(BrfTest, RecordLongerThanTheBufferIsRefusedWithItsLength) {
  using A = TypeParam;
  for (uint32_t reclen : {0u, 100u}) {
    DatFile<A> d(this->dir, "big" + std::to_string(reclen), reclen, false);
    ASSERT_EQ(d.put(std::string(100, 'x')), kNtvOk);
    std::vector<uint8_t> buf(100, 0);
    size_t len = 0;
    EXPECT_EQ(brffirst(d.h, buf.data(), 50, &len), kNtvRecTooBig) << reclen;
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(buf[50], 0);  // nothing was cut into the buffer
    EXPECT_EQ(brffirst(d.h, buf.data(), 100, &len), kNtvOk);
  }
}

TYPED_TEST(BrfTest, AppendPastTheLargestAddressIsRefused) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "full", 0, false);
  d.close();
  set_header_eof<A>(this->dir.file("full.dat"), A::kMaxAddr - 20);
  DatFile<A> e(this->dir, "full", 0, false);
  const std::string before = read_file(e.dat());
  EXPECT_EQ(e.put("0123456789"), kNtvTooBig);
  EXPECT_EQ(read_file(e.dat()), before);
  const uint32_t lens[] = {5, 5};
  size_t put = 9;
  EXPECT_EQ(brfappend(e.h, reinterpret_cast<const uint8_t*>("0123456789"), lens, 2, &put), kNtvTooBig);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(read_file(e.dat()), before);
}

// Records appended in batches are stored byte for byte as one put a record
// stores them, on the fast path (a new variable-length file) and on each
// file it leaves to the puts: free space to reuse, fixed-length records.
TYPED_TEST(BrfTest, AppendedBatchesStoreTheBytesOfOnePutARecord) {
  using A = TypeParam;
  std::mt19937 rng(5606);
  std::vector<std::string> recs;
  for (int i = 0; i < 400; ++i) {
    const size_t len = 1 + rng() % (i % 50 == 0 ? 3000 : 120);
    std::string r(len, '\0');
    for (char& c : r) c = char('a' + rng() % 26);
    recs.push_back(r);
  }
  struct Case {
    const char* name;
    uint32_t reclen;
    bool free_space;  // a record deleted first leaves a slot to reuse
  } cases[] = {{"var", 0, false}, {"reuse", 0, true}, {"fixed", 40, false}};
  const size_t batch_sizes[] = {1, 7, 100, 292};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatFile<A> one(this->dir, std::string(c.name) + "1", c.reclen, false);
    DatFile<A> many(this->dir, std::string(c.name) + "n", c.reclen, false);
    ASSERT_TRUE(one.h && many.h);
    if (c.free_space) {
      for (DatFile<A>* d : {&one, &many}) {
        ASSERT_EQ(d->put(recs[3]), kNtvOk);
        std::string got;
        ASSERT_EQ(d->read(brffirst<A>, &got), kNtvOk);
        ASSERT_EQ(brfdelete(d->h), kNtvOk);
      }
    }
    for (const auto& r : recs) ASSERT_EQ(one.put(r), kNtvOk);
    size_t at = 0;
    for (int b = 0; at < recs.size(); ++b) {
      const size_t n = std::min(batch_sizes[size_t(b) % 4], recs.size() - at);
      std::string bytes;
      std::vector<uint32_t> lens;
      for (size_t i = at; i < at + n; ++i) {
        bytes += recs[i];
        lens.push_back(uint32_t(recs[i].size()));
      }
      size_t put = 0;
      ASSERT_EQ(brfappend(many.h, reinterpret_cast<const uint8_t*>(bytes.data()), lens.data(), n, &put), kNtvOk);
      EXPECT_EQ(put, n);
      at += n;
    }
    EXPECT_EQ(many.h->last_addr, one.h->last_addr);
    EXPECT_EQ(many.h->cur, one.h->cur);
    EXPECT_EQ(many.h->last_len, one.h->last_len);
    one.close();
    many.close();
    EXPECT_TRUE(read_file(one.dat()) == read_file(many.dat()));
  }
}

TEST_F(NativeTest, AddressBeyond4GiBIsKeptWhole) {
  DatFile<Addr64> d(dir, "huge", 0, false);
  d.close();
  const uint64_t far = (uint64_t(5) << 30) + 512;
  set_header_eof<Addr64>(dir.file("huge.dat"), far);
  ASSERT_EQ(::truncate(dir.file("huge.dat").c_str(), off_t(far)), 0);  // sparse
  DatFile<Addr64> e(dir, "huge", 0, false);
  ASSERT_EQ(e.put("beyond four gigabytes"), kNtvOk);
  EXPECT_EQ(e.h->last_addr, far);
  std::string got;
  EXPECT_EQ(e.read(brfget<Addr64>, &got), kNtvOk);
  EXPECT_EQ(got, "beyond four gigabytes");
}

TYPED_TEST(BrfTest, PreloadServesTheWalkFromMemory) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "pre", 0, false);
  for (const char* r : {"one", "two", "three"}) ASSERT_EQ(d.put(r), kNtvOk);
  std::string got;
  ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  ASSERT_EQ(brfdelete(d.h), kNtvOk);
  ASSERT_EQ(brf_preload(d.h), kNtvOk);
  ASSERT_FALSE(d.h->preload.empty());
  g_preads = 0;
  ntv_os.pread = counting_pread;
  std::vector<std::string> all;
  ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);  // rewinds only
  while (d.read(brfnext<A>, &got) == kNtvOk) all.push_back(got);
  EXPECT_EQ(d.h->status, kNtvEof);
  EXPECT_EQ(all, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(g_preads, 0);
}

TYPED_TEST(BrfTest, UpgradeOfAVersion0FileTakesLengthsFromTheLinks) {
  using A = TypeParam;
  // A header without the initialised flag; each record's length sits in
  // the low 16 bits of its link and its length field is unset.
  std::string file(512, '\0');
  uint64_t addr = 512;
  for (const std::string& data : {std::string("first"), std::string("second record")}) {
    std::string r = golden_record(A::kBits, 0, 0, data.size(), uint32_t(addr == 512 ? 0 : 1), data);
    r[2] = r[3] = '\0';
    file += r;
    addr += r.size();
  }
  write_file(this->dir.file("old.dat"), file);
  DatFile<A> d(this->dir, "old", 0, false);
  ASSERT_EQ(d.upgraded, 1);
  EXPECT_EQ(d.f->hdr.version, kBrfVersion);
  EXPECT_EQ(d.f->hdr.eof, addr);
  std::vector<std::string> all;
  std::string got;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) all.push_back(got);
  EXPECT_EQ(all, (std::vector<std::string>{"first", "second record"}));
}

// A held record refuses a second hold until it is rewritten; holding the
// first record of a bare file does not stand in the way of the data-file
// lock, which sits on the same byte of the file.
TYPED_TEST(BrfTest, HeldRecordIsRefusedToAnotherStreamUntilRewritten) {
  using A = TypeParam;
  for (uint32_t reclen : {0u, 6u}) {
    DatFile<A> d(this->dir, "held" + std::to_string(reclen), reclen, false);
    ASSERT_EQ(d.put("first!"), kNtvOk);
    uint16_t st = 0;
    Brf<A>* other = brfaccess<A>(&st, d.f, 0, false);
    std::string got;
    d.h->flags |= kBrfLockAtRead;
    ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
    EXPECT_TRUE(d.h->flags & kBrfLockHeld);
    // The data-file lock is free for the other stream.
    EXPECT_EQ(brfput(other, reinterpret_cast<const uint8_t*>("second"), 6), kNtvOk) << reclen;
    std::vector<uint8_t> buf(16);
    size_t len = 0;
    other->flags |= kBrfLockAtRead;
    EXPECT_EQ(brffirst(other, buf.data(), buf.size(), &len), kNtvLocked) << reclen;
    ASSERT_EQ(d.rewrite("FIRST!"), kNtvOk);
    EXPECT_FALSE(d.h->flags & kBrfLockHeld);
    other->flags = kBrfLockAtRead;
    EXPECT_EQ(brffirst(other, buf.data(), buf.size(), &len), kNtvOk) << reclen;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), len), "FIRST!");
    brfdeaccess(other);
  }
}

TEST(BrfStripExt, DropsOnlyAFinalDatExtension) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"cust.dat", "cust"},   {"CUST.DAT", "CUST"}, {"cust.key", "cust.key"},
               {"a.dat.dat", "a.dat"}, {"   ", ""},          {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(brf_strip_ext(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------
// Indexed files.

TYPED_TEST(BrfTest, KeyOrderWalkAndSeekFollowTheKey) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "keyed", 20, true);
  ASSERT_TRUE(d.h);
  BKeyDesc kd = text_key(0, 8);
  ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  for (const char* k : {"delta", "alpha", "echo", "charlie", "bravo"}) {
    std::string rec(20, ' ');
    std::memcpy(rec.data(), k, std::strlen(k));
    ASSERT_EQ(d.put(rec), kNtvOk) << k;
  }
  std::vector<std::string> order;
  std::string got;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got))
    order.push_back(got.substr(0, got.find(' ')));
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
  std::vector<uint8_t> buf(20);
  size_t len = 0;
  ASSERT_EQ(brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>("charlie "), 8, buf.data(), 20, &len), kNtvOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 7), "charlie");
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  EXPECT_EQ(got.substr(0, 5), "delta");
  ASSERT_EQ(d.read(brfprev<A>, &got), kNtvOk);
  ASSERT_EQ(d.read(brfprev<A>, &got), kNtvOk);
  EXPECT_EQ(got.substr(0, 5), "bravo");
}

TYPED_TEST(BrfTest, NullKeyRecordsStayOutOfTheTreeUntilRewritten) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "nullkey", 12, true);
  BKeyDesc primary = text_key(0, 4), second = text_key(4, 4);
  ASSERT_EQ(brfsetkey(d.h, &primary, true, false, nullptr), kNtvOk);
  // The second key's null image: four blanks.
  const std::string null_rec =
      "    "
      "    "
      "    ";
  ASSERT_EQ(brfsetkey(d.h, &second, true, true, reinterpret_cast<const uint8_t*>(null_rec.data())), kNtvOk);
  ASSERT_EQ(d.put("K001XXXXdata"), kNtvOk);
  ASSERT_EQ(d.put("K002    data"), kNtvOk);  // null in the second key
  std::vector<std::string> seen;
  std::string got;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) seen.push_back(got);
  EXPECT_EQ(seen, (std::vector<std::string>{"K001XXXXdata"}));
  // Through the primary key, rewrite K002 with a value in the second key.
  ASSERT_EQ(brfsetkeyN(d.h, 0), kNtvOk);
  std::vector<uint8_t> buf(12);
  size_t len = 0;
  ASSERT_EQ(brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>("K002"), 4, buf.data(), 12, &len), kNtvOk);
  ASSERT_EQ(d.rewrite("K002AAAAdata"), kNtvOk);
  ASSERT_EQ(brfsetkeyN(d.h, 1), kNtvOk);
  seen.clear();
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) seen.push_back(got);
  EXPECT_EQ(seen, (std::vector<std::string>{"K002AAAAdata", "K001XXXXdata"}));
}

TYPED_TEST(BrfTest, FreeBlockOfAFixedLengthFileKeepsRecordsOnTheirGrid) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "grid", 100, true);
  BKeyDesc kd = text_key(0, 4);
  ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  auto rec = [](int i) {
    char k[5];
    std::snprintf(k, sizeof k, "%04d", i);
    return std::string(k) + std::string(96, char('a' + i));
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.put(rec(i)), kNtvOk);
  std::vector<uint8_t> buf(100);
  size_t len = 0;
  ASSERT_EQ(brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>("0001"), 4, buf.data(), 100, &len), kNtvOk);
  ASSERT_EQ(brfdelete(d.h), kNtvOk);
  // The block: 564 data bytes, 580 on disk, five slots (64-bit: 940, 960, eight).
  const uint64_t slot = brf_rec_span<A>(100);
  const uint64_t block = 512 + 3 * slot;
  const std::string bytes = read_file(d.dat());
  BrfRecHdr bh = rechdr_at<A>(bytes, block);
  EXPECT_EQ(bh.flags, kRecReserved);
  EXPECT_EQ(bh.len, A::kBits == 32 ? 564 : 940);
  EXPECT_EQ(bh.number, 3u);
  EXPECT_EQ(brf_rec_span<A>(bh.len) % slot, 0u);
  const int slots = A::kBits == 32 ? 5 : 8;
  // The freed slot is reused; the next record after that lands behind the block.
  ASSERT_EQ(d.put(rec(7)), kNtvOk);
  EXPECT_EQ(d.h->last_addr, 512 + slot);
  ASSERT_EQ(d.put(rec(8)), kNtvOk);
  EXPECT_EQ(d.h->last_addr, block + slots * slot);
  EXPECT_EQ(d.h->cur, 3 + slots);
  EXPECT_EQ(brfrcdcnt(d.h), 4 + slots);
  // A physical walk passes over the block.
  uint16_t st = 0;
  Brf<A>* raw = brfaccess<A>(&st, d.f, kBrfAccessNoKey, false);
  std::vector<std::string> keys;
  for (st = brffirst(raw, buf.data(), 100, &len); st == kNtvOk; st = brfnext(raw, buf.data(), 100, &len))
    keys.emplace_back(reinterpret_cast<char*>(buf.data()), 4);
  EXPECT_EQ(keys, (std::vector<std::string>{"0000", "0007", "0002", "0008"}));
  brfdeaccess(raw);
}

TYPED_TEST(BrfTest, ChangingTheKeyContinuesFromTheCurrentRecord) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "twokeys", 8, true);
  BKeyDesc k0 = text_key(0, 4), k1 = text_key(4, 4);
  ASSERT_EQ(brfsetkey(d.h, &k0, true, false, nullptr), kNtvOk);
  ASSERT_EQ(brfsetkey(d.h, &k1, true, false, nullptr), kNtvOk);
  // Key 0 order: a b c d; key 1 order: d b a c.
  for (const char* r : {"aaaa3333", "bbbb2222", "cccc4444", "dddd1111"}) ASSERT_EQ(d.put(r), kNtvOk);
  ASSERT_EQ(brfsetkeyN(d.h, 0), kNtvOk);
  std::string got;
  ASSERT_EQ(d.read(brffirst<A>, &got), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  ASSERT_EQ(got, "bbbb2222");
  ASSERT_EQ(brfsetkeyN(d.h, 1), kNtvOk);
  ASSERT_EQ(d.read(brfnext<A>, &got), kNtvOk);
  EXPECT_EQ(got, "aaaa3333");
  ASSERT_EQ(brfsetkeyN(d.h, 0), kNtvOk);
  EXPECT_EQ(d.read(brfprev<A>, &got), kNtvEof);  // nothing before "aaaa" in key 0
}

TYPED_TEST(BrfTest, EncryptedFileIsRefusedUntilItsKeyCanBeChecked) {
  using A = TypeParam;
  {
    DatFile<A> d(this->dir, "secret", 0, false);
    ASSERT_EQ(d.put("plain"), kNtvOk);
  }
  std::string b = read_file(this->dir.file("secret.dat"));
  b[0] = char(b[0] | kBrfEncrypted);
  write_file(this->dir.file("secret.dat"), b);
  uint16_t st = 0;
  std::string base = this->dir.file("secret");
  auto* f = brfopen<A>(&st, base.c_str(), kBrfOptNoIndex, 0, false, nullptr, nullptr, 0);
  EXPECT_EQ(st, kNtvBadFek);
  brfclose(f);
  // Key material is refused rather than a file written in the clear.
  const uint8_t key[16] = {1};
  base = this->dir.file("other");
  EXPECT_EQ(brfopen<A>(&st, base.c_str(), kBrfOptCreate | kBrfOptNoIndex, 0, false, "AES", key, 16), nullptr);
  EXPECT_EQ(st, kNtvBadFek);
}

// A few thousand random puts, rewrites and deletes against a model: both
// walks must give exactly the model's records, and the trees and the free
// space must stay sound.
TYPED_TEST(BrfTest, RandomChangesAgreeWithAModel) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "model", 0, true);
  BKeyDesc kd = text_key(0, 8);
  ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  std::map<std::string, std::string> model;  // key -> whole record
  std::mt19937 rng(42);
  auto make = [&](const std::string& key) { return key + std::string(1 + rng() % 40, char('a' + rng() % 26)); };
  auto seek = [&](const std::string& key) {
    std::vector<uint8_t> buf(70000);
    size_t len = 0;
    return brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>(key.data()), 8, buf.data(), buf.size(), &len);
  };
  for (int op = 0; op < 3000; ++op) {
    char keybuf[9];
    std::snprintf(keybuf, sizeof keybuf, "%08u", unsigned(rng() % 600));
    std::string key = keybuf;
    bool present = model.count(key) != 0;
    int what = int(rng() % 3);
    if (!present || what == 0) {
      std::string rec = make(key);
      uint16_t st = d.put(rec);
      if (present) {
        EXPECT_EQ(st, kNtvDupKey) << op;
      } else {
        ASSERT_EQ(st, kNtvOk) << op;
        model[key] = rec;
      }
    } else if (what == 1) {
      ASSERT_EQ(seek(key), kNtvOk) << op;
      std::string rec = make(key);
      ASSERT_EQ(d.rewrite(rec), kNtvOk) << op;
      model[key] = rec;
    } else {
      ASSERT_EQ(seek(key), kNtvOk) << op;
      ASSERT_EQ(brfdelete(d.h), kNtvOk) << op;
      model.erase(key);
    }
  }
  // Key order.
  std::vector<std::string> keyed, expect;
  for (auto& [k, v] : model) expect.push_back(v);
  std::string got;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got)) keyed.push_back(got);
  EXPECT_EQ(keyed, expect);
  // Physical order (a stream without a selected key) holds the same records.
  uint16_t st = 0;
  Brf<A>* raw = brfaccess<A>(&st, d.f, kBrfAccessNoKey, false);
  ASSERT_NE(raw, nullptr);
  std::vector<std::string> phys;
  std::vector<uint8_t> buf(70000);
  size_t len = 0;
  for (st = brffirst(raw, buf.data(), buf.size(), &len); st == kNtvOk; st = brfnext(raw, buf.data(), buf.size(), &len))
    phys.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
  EXPECT_EQ(raw->status, kNtvEof);
  brfdeaccess(raw);
  std::sort(phys.begin(), phys.end());
  EXPECT_EQ(phys, expect);
  std::vector<std::string> findings;
  EXPECT_EQ(bt_check(d.h->index, &findings), 0) << (findings.empty() ? "" : findings[0]);
  EXPECT_EQ(brf_check_free(d.h, &findings), 0) << (findings.empty() ? "" : findings.back());
}

// Four sessions insert distinct keys into one file at once.
TYPED_TEST(BrfTest, ForkedSessionsInsertingAtOnceLoseNoKey) {
  using A = TypeParam;
  const int kSessions = 4, kEach = 250;
  {
    DatFile<A> d(this->dir, "shared", 24, true);
    BKeyDesc kd = text_key(0, 8);
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  }
  fdcache_reset_for_tests<A>();
  std::vector<pid_t> kids;
  for (int s = 0; s < kSessions; ++s) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      {
        DatFile<A> d(this->dir, "shared", 24, true);
        BKeyDesc kd = text_key(0, 8);
        if (!d.h || brfsetkey(d.h, &kd, false, false, nullptr) != kNtvOk) _exit(2);
        for (int i = 0; i < kEach; ++i) {
          char rec[48];
          std::snprintf(rec, sizeof rec, "%02d%06d-session-%05d", s, i, getpid() % 100000);
          if (d.put(std::string(rec, 24)) != kNtvOk) ++bad;
        }
      }
      _exit(bad ? 1 : 0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int wst = 0;
    ASSERT_EQ(waitpid(pid, &wst, 0), pid);
    EXPECT_TRUE(WIFEXITED(wst) && WEXITSTATUS(wst) == 0);
  }
  DatFile<A> d(this->dir, "shared", 24, true);
  BKeyDesc kd = text_key(0, 8);
  ASSERT_EQ(brfsetkey(d.h, &kd, false, false, nullptr), kNtvOk);
  std::vector<std::string> keys;
  std::string got;
  for (uint16_t st = d.read(brffirst<A>, &got); st == kNtvOk; st = d.read(brfnext<A>, &got))
    keys.push_back(got.substr(0, 8));
  ASSERT_EQ(keys.size(), size_t(kSessions * kEach));
  for (int s = 0, n = 0; s < kSessions; ++s)
    for (int i = 0; i < kEach; ++i, ++n) {
      char k[24];
      std::snprintf(k, sizeof k, "%02d%06d", s, i);
      ASSERT_EQ(keys[size_t(n)], k);
    }
  EXPECT_EQ(brfrcdcnt(d.h), kSessions * kEach);
  std::vector<std::string> findings;
  EXPECT_EQ(bt_check(d.h->index, &findings), 0) << (findings.empty() ? "" : findings[0]);
  EXPECT_EQ(brf_check_free(d.h, &findings), 0);
  EXPECT_EQ(uint64_t(BrfIo<A>::size(d.f)), d.f->hdr.eof);
}
