// A bulk load stores what record-by-record storing stores: the same
// statuses record by record (a key already stored refused alike), the same
// records in every key's order, the same lookups, the data file's very
// bytes when nothing was refused, and trees the checks and the analyser
// pass. A load whose writes fail reports it and leaves the file as it was.
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "brf_fixture.h"
#include "tools_fixture.h"

namespace {

struct KeyDef {
  std::vector<BSeg> segs;
};

struct Layout {
  const char* name;
  uint32_t reclen;  // 0: variable length
  std::vector<KeyDef> keys;
  int null_key;  // a key whose all-zero fields are its null value, or -1
};

// Packed decimal of `digits` bytes' room: value v, its sign in the last nibble.
void put_packed(std::string* r, size_t at, size_t len, int v) {
  unsigned a = unsigned(v < 0 ? -v : v);
  for (size_t i = len; i-- > 0;) {
    uint8_t lo = i == len - 1 ? uint8_t(v < 0 ? 0x0D : 0x0C) : uint8_t(a % 10);
    if (i != len - 1) a /= 10;
    uint8_t hi = uint8_t(a % 10);
    a /= 10;
    (*r)[at + i] = char((hi << 4) | lo);
  }
}

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      // Variable length: six letters; a descending binary and a packed pair.
      {"variable",
       0,
       {{{{kSegText, 6, 0}}}, {{{uint8_t(kSegBinary | kSegDescending), 4, 6}, {kSegPacked, 2, 10}}}},
       1},
      // Fixed length: eight letters; a packed field and two letters; an
      // unsigned binary and the record's own counter (never refused).
      {"fixed",
       40,
       {{{{kSegText, 8, 0}}},
        {{{kSegPacked, 3, 8}, {kSegText, 2, 11}}},
        {{{uint8_t(kSegBinary | kSegUnsigned), 2, 13}, {kSegBinary, 4, 15}}}},
       -1},
      // An index file without keys: records only.
      {"keyless", 0, {}, -1},
  };
  return all;
}

// Record i of a layout: keys drawn from small ranges so that some repeat.
std::string bulk_record(const Layout& l, int i, std::mt19937& rng) {
  std::string r;
  if (l.reclen != 0) {
    r.assign(l.reclen, ' ');
    int v = int(rng() % 4000);
    for (int j = 7; j >= 0; --j, v /= 26) r[size_t(j)] = char('a' + v % 26);
    put_packed(&r, 8, 3, int(rng() % 200) - 100);
    r[11] = char('A' + rng() % 3);
    r[12] = char('A' + rng() % 3);
    put_le16(reinterpret_cast<uint8_t*>(&r[13]), uint16_t(rng()));
    put_le32(reinterpret_cast<uint8_t*>(&r[15]), uint32_t(i));
    return r;
  }
  if (rng() % 50 == 0) return std::string(1 + rng() % 5, char('a' + rng() % 26));  // shorter than its keys
  r.assign(6, 'a');
  int v = int(rng() % 5000);
  for (int j = 5; j >= 0; --j, v /= 26) r[size_t(j)] = char('a' + v % 26);
  r.append(6, '\0');
  if (rng() % 10 != 0) {  // else the null value of the second key
    put_le32(reinterpret_cast<uint8_t*>(&r[6]), uint32_t(rng() % 3000));
    put_packed(&r, 10, 2, int(rng() % 20) - 10);
  }
  r.append(rng() % 120, char('A' + i % 26));
  return r;
}

template <class A>
void define_keys(DatFile<A>* d, const Layout& l) {
  const std::string null_rec(64, '\0');
  for (size_t k = 0; k < l.keys.size(); ++k) {
    BKeyDesc kd;
    kd.nseg = uint8_t(l.keys[k].segs.size());
    for (size_t s = 0; s < l.keys[k].segs.size(); ++s) kd.seg[s] = l.keys[k].segs[s];
    const bool null = int(k) == l.null_key;
    ASSERT_EQ(brfsetkey(d->h, &kd, true, null, null ? reinterpret_cast<const uint8_t*>(null_rec.data()) : nullptr),
              kNtvOk);
  }
}

// The live records of the data file up to its header's end, in the
// order they are stored.
template <class A>
std::vector<std::string> stored(DatFile<A>* d) {
  std::vector<std::string> out;
  EXPECT_EQ(brfgethdr(d->f), kNtvOk);
  const std::string bytes = read_file(d->dat());
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  for (uint64_t a = kBrfHdrSize; a + kH <= d->f->hdr.eof && a + kH <= bytes.size();) {
    const BrfRecHdr r = rechdr_at<A>(bytes, a);
    if (!(r.flags & (kRecDeleted | kRecReserved))) out.push_back(bytes.substr(a + kH, r.len));
    a += brf_rec_span<A>(r.len);
  }
  return out;
}

// Every record in the order of key k.
template <class A>
std::vector<std::string> in_order(DatFile<A>* d, int k) {
  std::vector<std::string> out;
  EXPECT_EQ(brfsetkeyN(d->h, k), kNtvOk);
  std::string s;
  for (uint16_t st = d->read(brffirst<A>, &s); st == kNtvOk && out.size() < 100000; st = d->read(brfnext<A>, &s))
    out.push_back(s);
  return out;
}

template <class A>
class BulkLoadTest : public NativeTest {};
TYPED_TEST_SUITE(BulkLoadTest, Builds, BuildName);

TYPED_TEST(BulkLoadTest, StoresWhatOneRecordAtATimeStores) {
  using A = TypeParam;
  for (const Layout& l : layouts()) {
    for (int n : {0, 1, 3000}) {
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(n) + " records");
      const std::string tag = std::string(l.name) + std::to_string(n);
      DatFile<A> one(this->dir, "one" + tag, l.reclen, true), bulk(this->dir, "bulk" + tag, l.reclen, true);
      ASSERT_TRUE(one.h && bulk.h);
      define_keys(&one, l);
      define_keys(&bulk, l);
      std::mt19937 rng(uint32_t(7200 + n));
      std::vector<std::string> recs;
      for (int i = 0; i < n; ++i) recs.push_back(bulk_record(l, i, rng));

      std::vector<uint16_t> want, got;
      for (const auto& r : recs) want.push_back(one.put(r));
      ASSERT_EQ(brfbulkbegin(bulk.h), kNtvOk);
      for (const auto& r : recs) {
        got.push_back(brfbulkput(bulk.h, reinterpret_cast<const uint8_t*>(r.data()), r.size()));
        if (got.back() == kNtvOk) {
          EXPECT_EQ(bulk.h->last_len, l.reclen ? l.reclen : r.size());
        }
      }
      ASSERT_EQ(brfbulkend(bulk.h, true), kNtvOk);
      EXPECT_EQ(got, want);
      size_t refused = 0;
      for (uint16_t st : want) refused += st != kNtvOk;
      if (n == 3000 && !l.keys.empty()) {
        EXPECT_GT(refused, 0u) << "the layout draws no repeated key";
      }

      EXPECT_EQ(stored(&bulk).size(), n - refused);
      for (size_t k = 0; k < l.keys.size(); ++k) {
        SCOPED_TRACE("key " + std::to_string(k));
        EXPECT_TRUE(in_order(&bulk, int(k)) == in_order(&one, int(k)));
      }
      // Lookups by the first key find the same record.
      if (!l.keys.empty()) {
        ASSERT_EQ(brfsetkeyN(one.h, 0), kNtvOk);
        ASSERT_EQ(brfsetkeyN(bulk.h, 0), kNtvOk);
        const size_t klen = l.keys[0].segs[0].len;
        for (size_t i = 0; i < recs.size(); i += 7) {
          const std::string& r = recs[i];
          if (r.size() < klen) continue;
          std::vector<uint8_t> a(70000), b(70000);
          size_t la = 0, lb = 0;
          const auto* key = reinterpret_cast<const uint8_t*>(r.data());
          const uint16_t sa = brfseek(one.h, kSeekEqual, key, klen, a.data(), a.size(), &la);
          ASSERT_EQ(brfseek(bulk.h, kSeekEqual, key, klen, b.data(), b.size(), &lb), sa);
          EXPECT_EQ(std::string(a.begin(), a.begin() + ptrdiff_t(la)), std::string(b.begin(), b.begin() + ptrdiff_t(lb)));
        }
      }
      // Nothing refused: the data file is byte for byte the same.
      if (refused == 0) {
        EXPECT_TRUE(read_file(one.dat()) == read_file(bulk.dat()));
      }
      if (bulk.h->index) {
        std::vector<std::string> lines;
        EXPECT_EQ(bt_check(bulk.h->index, &lines), 0);
        for (const auto& line : lines) ADD_FAILURE() << line;
      }
      // The loaded file takes changes as any other.
      const std::string more = bulk_record(l, n + 1, rng);
      EXPECT_EQ(bulk.put(more), one.put(more));
      bulk.close();
      int count = -1;
      std::string report;
      // (The analyser knows nothing of null values: every record in every key.)
      if (l.null_key < 0) {
        EXPECT_EQ(analyse_file<A>(bulk.base(), &count, &report), 1) << report;
      }
    }
  }
}

TYPED_TEST(BulkLoadTest, AFileWithRecordsIsNotLoadedInBulk) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "held", 0, true);
  ASSERT_TRUE(d.h);
  ASSERT_EQ(d.put("one record"), kNtvOk);
  EXPECT_NE(brfbulkbegin(d.h), kNtvOk);
  EXPECT_EQ(d.f->bulk, nullptr);
  // A put without a load goes one by one.
  ASSERT_EQ(brfbulkput(d.h, reinterpret_cast<const uint8_t*>("two"), 3), kNtvOk);
  EXPECT_EQ(stored(&d).size(), 2u);
}

// From write number g_fail_at of the native layers on, the disk is full:
// a write that would grow its file fails (overwrites still find room).
int g_bulk_writes = 0, g_fail_at = 0;
bool disk_full(int fd, size_t n, int64_t off) {
  struct stat sb;
  if (++g_bulk_writes < g_fail_at || (::fstat(fd, &sb) == 0 && uint64_t(off) + n <= uint64_t(sb.st_size))) return false;
  errno = ENOSPC;
  return true;
}
ssize_t bulk_full_pwrite(int fd, const void* buf, size_t n, int64_t off) {
  return disk_full(fd, n, off) ? -1 : ::pwrite(fd, buf, n, off_t(off));
}
ssize_t full_pwritev(int fd, const struct iovec* v, int cnt, int64_t off) {
  size_t n = 0;
  for (int i = 0; i < cnt; ++i) n += v[i].iov_len;
  return disk_full(fd, n, off) ? -1 : ::pwritev(fd, v, cnt, off_t(off));
}

TYPED_TEST(BulkLoadTest, AFullDiskDuringTheLoadLeavesTheFileAsItWas) {
  using A = TypeParam;
  const Layout& l = layouts()[1];
  std::mt19937 rng(7272);
  std::vector<std::string> recs;
  for (int i = 0; i < 4000; ++i) recs.push_back(bulk_record(l, i, rng));
  bool whole = false;
  int failed = 0;
  for (int at = 1; !whole && at < 40; ++at) {
    SCOPED_TRACE("full from write " + std::to_string(at));
    const std::string name = "full" + std::to_string(at);
    DatFile<A> d(this->dir, name, l.reclen, true);
    ASSERT_TRUE(d.h);
    define_keys(&d, l);
    const std::string dat = read_file(d.dat());
    ASSERT_EQ(brfbulkbegin(d.h), kNtvOk);
    g_bulk_writes = 0;
    g_fail_at = at;
    ntv_os.pwrite = bulk_full_pwrite;
    ntv_os.pwritev = full_pwritev;
    uint16_t st = kNtvOk;
    for (const auto& r : recs) {
      const uint16_t p = brfbulkput(d.h, reinterpret_cast<const uint8_t*>(r.data()), r.size());
      if (p != kNtvOk && p != kNtvDupKey) st = p;
    }
    const uint16_t end = brfbulkend(d.h, true);
    ntv_os_reset();
    if (st == kNtvOk) st = end;
    whole = st == kNtvOk;
    if (!whole) {
      ++failed;
      EXPECT_EQ(end, st) << "the end reports the failure of the load";
      EXPECT_TRUE(read_file(d.dat()).substr(0, kBrfHdrSize) == dat.substr(0, kBrfHdrSize));
      EXPECT_TRUE(stored(&d).empty());
      for (size_t k = 0; k < l.keys.size(); ++k) EXPECT_TRUE(in_order(&d, int(k)).empty());
      // The same load goes through once the disk has room.
      ASSERT_EQ(brfbulkbegin(d.h), kNtvOk);
      for (const auto& r : recs) brfbulkput(d.h, reinterpret_cast<const uint8_t*>(r.data()), r.size());
      ASSERT_EQ(brfbulkend(d.h, true), kNtvOk);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(bt_check(d.h->index, &lines), 0);
    for (const auto& line : lines) ADD_FAILURE() << line;
    EXPECT_EQ(in_order(&d, 0).size(), stored(&d).size());
    EXPECT_FALSE(stored(&d).empty());
  }
  EXPECT_TRUE(whole) << "the load never got through";
  EXPECT_GE(failed, 4) << "the batches, the trees and the header";
}

}  // namespace
