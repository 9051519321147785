// Free space of the data file: free chains, free-space blocks, reuse.
#include "brf_fixture.h"

namespace {

// Allocates and frees records directly, under the data-file lock as the
// record operations do.
template <class A>
struct Space {
  explicit Space(DatFile<A>& d) : d(d) {}
  uint64_t alloc(uint32_t len, bool reuse = true) {
    uint16_t st = 0;
    FdCache<A>::lockDataFile(d.f->fd, 0, &st, nullptr);
    BrfRecHdr r;
    st = brf_rcd_alloc(d.h, len, &r, reuse, false);
    FdCache<A>::unlockDataFile(d.f->fd, &st, nullptr);
    last = r;
    return r.link;
  }
  uint16_t free(uint64_t addr) {
    uint16_t st = 0;
    FdCache<A>::lockDataFile(d.f->fd, 0, &st, nullptr);
    st = brf_rcd_free(d.h, typename A::addr_t(addr), false);
    uint16_t u = 0;
    FdCache<A>::unlockDataFile(d.f->fd, &u, nullptr);
    return st;
  }
  DatFile<A>& d;
  BrfRecHdr last;
};

}  // namespace

template <class A>
class FreeSpaceTest : public NativeTest {};
TYPED_TEST_SUITE(FreeSpaceTest, Builds, BuildName);

TYPED_TEST(FreeSpaceTest, FreedRecordGoesOnTheChainOfANewBlock) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "golden", 0, false);
  Space<A> s(d);
  const uint64_t a = s.alloc(10);
  const uint64_t b = s.alloc(20);
  ASSERT_EQ(a, 512u);
  ASSERT_EQ(s.free(a), kNtvOk);
  const uint64_t block = b + brf_rec_span<A>(20);
  const std::string bytes = read_file(d.dat());
  // Header: the list head names the block, the end of file is behind it.
  const int big = A::kBits == 64;
  const uint8_t* hdr = bytes_at(bytes, 0);
  EXPECT_EQ(big ? get_le64(hdr + 8) : get_le32(hdr + 8), block);
  const uint32_t tab = big ? 836 : 496;
  EXPECT_EQ(big ? get_le64(hdr + 16) : get_le32(hdr + 12), block + (big ? 20 : 16) + tab);
  // The freed record (never written, so still reserved): deleted, end of its
  // chain; the block: reserved, its own address.
  BrfRecHdr r = rechdr_at<A>(bytes, a);
  EXPECT_EQ(r.flags, kRecDeleted | kRecReserved);
  EXPECT_EQ(r.link, 0u);
  BrfRecHdr bh = rechdr_at<A>(bytes, block);
  EXPECT_EQ(bh.flags, kRecReserved);
  EXPECT_EQ(bh.len, tab);
  EXPECT_EQ(bh.link, block);
  EXPECT_EQ(bh.number, 2u);
  // Free table: next 0, slot 0 holds the record of length 10, the rest zero.
  const uint8_t* t = bytes_at(bytes, block + (big ? 16 : 12));
  const int heads = big ? 8 : 4, lens = big ? 664 : 332;
  EXPECT_EQ(big ? get_le64(t) : get_le32(t), 0u);
  EXPECT_EQ(big ? get_le64(t + heads) : get_le32(t + heads), a);
  EXPECT_EQ(get_le16(t + lens), 10);
  for (uint32_t i = 0; i < tab; ++i) {
    const bool slot0 = (i >= uint32_t(heads) && i < uint32_t(heads + A::kAddrSize)) || i == uint32_t(lens);
    if (!slot0) {
      ASSERT_EQ(t[i], 0) << "byte " << i;
    }
  }
  EXPECT_EQ(get_le32(t + tab), tab);  // the block's trailer
}

TYPED_TEST(FreeSpaceTest, ReuseIsLastFreedFirstAndExactLengthOnly) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "lifo", 0, false);
  Space<A> s(d);
  const uint64_t a = s.alloc(40), b = s.alloc(40);
  s.alloc(41);
  ASSERT_EQ(s.free(a), kNtvOk);
  ASSERT_EQ(s.free(b), kNtvOk);
  const uint64_t eof = d.f->hdr.eof;
  // Lengths 41 and 39 never take a slot of length 40.
  EXPECT_EQ(s.alloc(41), eof);
  EXPECT_EQ(s.alloc(39), eof + brf_rec_span<A>(41));
  EXPECT_EQ(s.alloc(40), b);
  EXPECT_EQ(s.last.age, 1);  // reused once; number kept
  EXPECT_EQ(s.last.number, 1u);
  EXPECT_EQ(s.last.flags, kRecReserved);
  EXPECT_EQ(s.alloc(40), a);
  EXPECT_EQ(s.last.number, 0u);
  const uint64_t end = d.f->hdr.eof;
  EXPECT_EQ(s.alloc(40), end);  // the chain is empty: appended
  std::vector<std::string> findings;
  EXPECT_EQ(brf_check_free(d.h, &findings), 0);
}

TYPED_TEST(FreeSpaceTest, EightyThreeLengthsMakeASecondBlock) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "many", 0, false);
  Space<A> s(d);
  std::vector<uint64_t> addrs;
  for (uint32_t len = 1; len <= 83; ++len) addrs.push_back(s.alloc(len));
  for (uint64_t a : addrs) ASSERT_EQ(s.free(a), kNtvOk);
  const std::string bytes = read_file(d.dat());
  const int big = A::kBits == 64;
  const uint64_t first = big ? get_le64(bytes_at(bytes, 8)) : get_le32(bytes_at(bytes, 8));
  const uint8_t* t1 = bytes_at(bytes, first + (big ? 16 : 12));
  const uint64_t second = big ? get_le64(t1) : get_le32(t1);
  ASSERT_NE(second, 0u);
  const uint8_t* t2 = bytes_at(bytes, second + (big ? 16 : 12));
  EXPECT_EQ(get_le16(t2 + (big ? 664 : 332)), 83);  // slot 0 of the second block
  EXPECT_EQ(big ? get_le64(t2) : get_le32(t2), 0u);
  // Every length comes back from its own slot.
  for (uint32_t len = 83; len >= 1; --len) ASSERT_EQ(s.alloc(len), addrs[len - 1]) << len;
}

TYPED_TEST(FreeSpaceTest, EmptiedSlotKeepsItsLength) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "keep", 0, false);
  Space<A> s(d);
  const uint64_t a = s.alloc(30), b = s.alloc(50), c = s.alloc(30);
  ASSERT_EQ(s.free(a), kNtvOk);  // slot 0: length 30
  ASSERT_EQ(s.free(b), kNtvOk);  // slot 1: length 50
  EXPECT_EQ(s.alloc(30), a);     // slot 0 runs empty
  ASSERT_EQ(s.free(c), kNtvOk);  // and takes length 30 again
  const std::string bytes = read_file(d.dat());
  const int big = A::kBits == 64;
  const uint64_t block = big ? get_le64(bytes_at(bytes, 8)) : get_le32(bytes_at(bytes, 8));
  const uint8_t* t = bytes_at(bytes, block + (big ? 16 : 12));
  EXPECT_EQ(big ? get_le64(t + 8) : get_le32(t + 4), c);
  EXPECT_EQ(get_le16(t + (big ? 664 : 332)), 30);
  EXPECT_EQ(get_le16(t + (big ? 666 : 334)), 50);
}

TEST(FreeBlockLength, SpansWholeRecordSlots) {
  const struct {
    int bits;
    uint32_t reclen, len;
  } cases[] = {
      {32, 0, 496}, {32, 100, 564}, {32, 600, 600}, {32, 496, 496}, {32, 1, 511 / 17 * 17 + 1},
      {64, 0, 836}, {64, 100, 940}, {64, 836, 836}, {64, 900, 900},
  };
  for (const auto& c : cases) {
    uint32_t got = c.bits == 32 ? brf_free_block_len<Addr32>(c.reclen) : brf_free_block_len<Addr64>(c.reclen);
    EXPECT_EQ(got, c.len) << c.bits << "-bit, record length " << c.reclen;
    if (c.reclen && c.reclen < (c.bits == 32 ? 496u : 836u)) {
      const uint32_t slot = c.reclen + (c.bits == 32 ? 16 : 20);
      EXPECT_EQ((got + slot - c.reclen) % slot, 0u) << "whole slots";
    }
  }
}

TYPED_TEST(FreeSpaceTest, UpgradeRebuildsTheFreeListFromFlaggedRecords) {
  using A = TypeParam;
  DatFile<A> d(this->dir, "upgrade", 0, false);
  Space<A> s(d);
  const uint64_t a = s.alloc(12), b = s.alloc(12);
  s.alloc(7);
  ASSERT_EQ(s.free(a), kNtvOk);
  ASSERT_EQ(s.free(b), kNtvOk);
  // A version-1 file: the list is rebuilt from scratch.
  d.f->hdr.version = 1;
  ASSERT_EQ(brf_upd_ver(d.h), 1);
  EXPECT_EQ(d.f->hdr.version, kBrfVersion);
  std::vector<std::string> findings;
  EXPECT_EQ(brf_check_free(d.h, &findings), 0) << (findings.empty() ? "" : findings[0]);
  EXPECT_EQ(s.alloc(12), b);
  EXPECT_EQ(s.alloc(12), a);
}
