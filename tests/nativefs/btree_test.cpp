// Index files and B-trees of both builds: the byte layout of the ".key"
// file, page reuse, search modes, stepping, balancing, faults, and a
// model-based run against an ordered multimap.
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "nativefs_fixture.h"

namespace {

// Typed fixture: each TYPED_TEST below is instantiated once per entry of Builds, with TypeParam
// giving the address type, field offsets and limits of that build. Expected numbers that differ
// between builds are chosen by A::kBits.
template <class A>
class BtreeTest : public NativeLayerTest<A> {
 protected:
  std::string key_path() { return this->dir.file("cust.key"); }
};
TYPED_TEST_SUITE(BtreeTest, Builds, BuildName);

// Bytes of the file as it stands.
std::vector<uint8_t> bytes_of(const std::string& path) {
  // The file is read anew on each call, so a test compares what has reached the disk and not what
  // a handle holds in memory.
  std::string s = read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The expected header block, drawn from the format table of each build.
template <class A>
std::vector<uint8_t> header_block(uint16_t age, uint64_t free_head, uint64_t eof, int keys) {
  // The block starts as zeros, so comparing it whole also proves that unused descriptor slots and
  // the tail are zero on disk.
  std::vector<uint8_t> b(1536, 0);
  put_le16(&b[0], 1);
  put_le16(&b[2], age);
  // The two builds hold the same fields in a different order and width. The 32-bit one has free
  // head and end of file at 4 and 8, before the page size; the 64-bit one moves the page size and
  // key count up to 4 and 6, so that its 8-byte addresses start at 8 and 16.
  if (A::kBits == 32) {
    put_le32(&b[4], uint32_t(free_head));
    put_le32(&b[8], uint32_t(eof));
    put_le16(&b[12], 2048);
    b[14] = uint8_t(keys);
  } else {
    put_le16(&b[4], 2048);
    b[6] = uint8_t(keys);
    put_le64(&b[8], free_head);
    put_le64(&b[16], eof);
  }
  return b;
}

// Key descriptor slot k of a header block: root, index, one text segment.
template <class A>
void put_text_key(std::vector<uint8_t>& b, int k, uint64_t root, uint8_t len) {
  // Slots follow the fixed fields directly. Slot 1 starts at 16 + 72 = 88 in the 32-bit build and
  // at 24 + 80 = 104 in the 64-bit one. Sixteen slots end at 1168 or 1304, inside the 1536-byte
  // block.
  size_t at = A::kBits == 32 ? 16 + size_t(k) * 72 : 24 + size_t(k) * 80;
  if (A::kBits == 32) {
    put_le32(&b[at], uint32_t(root));
    b[at + 4] = uint8_t(k);
    b[at + 5] = 1;
    put_le16(&b[at + 6], len);
    b[at + 8] = 1;
    b[at + 9] = len;
  } else {
    put_le64(&b[at], root);
    b[at + 8] = uint8_t(k);
    b[at + 9] = 1;
    put_le16(&b[at + 10], len);
    b[at + 12] = 1;
    b[at + 13] = len;
  }
}

TYPED_TEST(BtreeTest, NewIndexFileIsOneHeaderBlock) {
  using A = TypeParam;
  // Creating the index writes the header once, hence age 1, and the end of file is the end of the
  // header itself, 1536.
  IndexFile<A> f(this->key_path());
  EXPECT_EQ(bytes_of(f.path), (header_block<A>(1, 0, 1536, 0)));
}

TYPED_TEST(BtreeTest, FirstKeyWritesAnEmptyRootAtTheFirstPage) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  BKeyDesc kd = key_of({{kSegText, 10, 0}});
  // A last argument of 1 lets bsetkey create a key that is not in the file yet; the status tells a
  // created key from one found.
  EXPECT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
  EXPECT_EQ(kd.index, 0);
  // Header written three times: by the format check, by the page
  // allocation and by the new key.
  std::vector<uint8_t> want = header_block<A>(3, 0, 3584, 1);
  put_text_key<A>(want, 0, 1536, 10);
  std::vector<uint8_t> root(2048, 0);
  put_le16(&root[A::kBits == 32 ? 6 : 10], 1);  // page age: one write of the root
  want.insert(want.end(), root.begin(), root.end());
  // The whole file is compared: 1536 header bytes plus one page of 2048 make the 3584 that the
  // header names as its end.
  EXPECT_EQ(bytes_of(f.path), want);
}

TYPED_TEST(BtreeTest, FreedPagesAreReusedLastFreedFirst) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  // Each declarator is a full expression, so a is allocated before b and the addresses checked
  // next are certain.
  typename A::addr_t a = bpage_alloc(f.h), b = bpage_alloc(f.h);
  EXPECT_EQ(a, 1536u);
  EXPECT_EQ(b, 3584u);
  // The order matters: a goes first and ends the chain, then b is put before it and becomes the
  // head.
  ASSERT_EQ(bpage_free(f.h, a), 1);
  ASSERT_EQ(bpage_free(f.h, b), 1);

  std::vector<uint8_t> file = bytes_of(f.path);
  // One header block and two pages: 1536 + 2 * 2048 = 5632. Freeing does not shorten the file.
  ASSERT_EQ(file.size(), 5632u);
  // The header's chain starts at B; B's page header links to A.
  std::vector<uint8_t> hdr(file.begin(), file.begin() + 1536);
  EXPECT_EQ(hdr, (header_block<A>(5, b, 5632, 0)));  // five header writes
  // A freed page keeps its content but its header: parent = next free page,
  // count 0, age one more (fresh page 2 on disk, then 3).
  std::vector<uint8_t> page_b(file.begin() + 3584, file.end());
  // 0x82 is the filler of a newly allocated page. It must survive the freeing, which rewrites just
  // the page header.
  std::vector<uint8_t> want_b(2048, 0x82);
  std::memset(want_b.data(), 0, A::kPageHdr);
  A::put(&want_b[0], a);
  put_le16(&want_b[A::kBits == 32 ? 6 : 10], 3);
  EXPECT_EQ(page_b, want_b);

  // The chain works as a stack: b was freed last and comes back first, then a, and after that the
  // file grows at its old end, 5632.
  EXPECT_EQ(bpage_alloc(f.h), b);
  EXPECT_EQ(bpage_alloc(f.h), a);
  EXPECT_EQ(bpage_alloc(f.h), 5632u);  // chain empty: appended
  // A reused page is rewritten fresh: 0x82 bytes under a zero header.
  file = bytes_of(f.path);
  std::vector<uint8_t> page_a(file.begin() + 1536, file.begin() + 3584);
  std::vector<uint8_t> want_a(2048, 0x82);
  std::memset(want_a.data(), 0, A::kPageHdr);
  // The age is 2 again, as on a first allocation, and does not go on from the 3 which the freed
  // page had. Nothing of the old header is carried over, the chain link included.
  put_le16(&want_a[A::kBits == 32 ? 6 : 10], 2);
  EXPECT_EQ(page_a, want_a);
}

TYPED_TEST(BtreeTest, PageCapacityFollowsKeyLength) {
  using A = TypeParam;
  // An entry is the key plus two addresses: 10 + 2 * 4 = 18 bytes in the 32-bit build, 10 + 2 * 8
  // = 26 in the 64-bit one. So 113 entries take 2034 of the 2048 bytes and 77 take 2002; the page
  // header and the down link after the last entry must fit in the rest.
  EXPECT_EQ(maxKeysPerPage<A>(10), A::kBits == 32 ? 113 : 77);
}

TYPED_TEST(BtreeTest, UnusableHeaderOpensAsNew) {
  using A = TypeParam;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case breaks one thing only: this one has the full block length but a wrong version, the
  // next has the right version but ends one byte before the used part of the header does.
  std::string v2(1536, '\0');
  v2[0] = 2;
  std::string shortf(A::kHdrUsed - 1, '\0');
  shortf[0] = 1;
  for (const Case& c : {Case{"version 2", v2}, Case{"short file", shortf}}) {
    write_file(this->key_path(), c.bytes);
    // 99 is no expected result, so the check below fails if bopen leaves the status untouched.
    uint16_t st = 99;
    // An unusable header still yields an open file, with kNtvNoFile as the status and a header
    // reset in memory: age 65535 and an end of file just past the header block.
    BOpen<A>* bo = bopen<A>(&st, this->key_path().c_str(), 0, nullptr);
    ASSERT_NE(bo, nullptr) << c.what;
    EXPECT_EQ(st, kNtvNoFile) << c.what;
    EXPECT_EQ(get_le16(bo->hdr), 65535) << c.what;
    EXPECT_EQ(A::get(bo->hdr + A::kHdrEof), 1536u) << c.what;
    bclose(bo);
  }
  uint16_t st = 0;
  // A path that does not exist gives the same status but a null pointer, so a caller must test the
  // pointer to tell the two apart.
  EXPECT_EQ(bopen<A>(&st, this->dir.file("none.key").c_str(), 0, nullptr), nullptr);
  EXPECT_EQ(st, kNtvNoFile);
}

// Enciphers by XOR with a byte of the page address.
class XorCipher : public PageCipher {
 public:
  // XOR with the same bytes undoes itself, which is why decipher can simply call encipher. The
  // mask also varies with the position i, so equal plain bytes do not give equal stored ones.
  void encipher(uint8_t* d, size_t n, uint64_t a) const override {
    for (size_t i = 0; i < n; ++i) d[i] ^= uint8_t(0x5A + a + i);
  }
  void decipher(uint8_t* d, size_t n, uint64_t a) const override { encipher(d, n, a); }
};

TYPED_TEST(BtreeTest, EncipheredPagesKeepTheirHeaderPlain) {
  using A = TypeParam;
  XorCipher cipher;
  {
    // The file is created without a cipher in a scope of its own, so that this handle is gone
    // before the file is opened again with one.
    IndexFile<A> f(this->key_path());
  }
  uint16_t st = 0;
  BOpen<A>* bo = bopen<A>(&st, this->key_path().c_str(), 0, &cipher);
  BAccess<A>* h = baccess<A>(&st, bo, -1);
  typename A::addr_t pa = bpage_alloc(h);
  std::vector<uint8_t> page(2048, 0), back(2048);
  std::memset(page.data() + A::kPageHdr, 'x', 100);
  ASSERT_EQ(biwrite(h, pa, page.data(), 2048, kIoPage), 1);
  std::vector<uint8_t> first = bytes_of(this->key_path());
  // One content byte changes between the two writes. Page header bytes other than the age must
  // then be the same in both images, which the loop below checks.
  page[A::kPageHdr] = 'y';
  ASSERT_EQ(biwrite(h, pa, page.data(), 2048, kIoPage), 1);
  std::vector<uint8_t> second = bytes_of(this->key_path());
  EXPECT_EQ(page[A::kPageHdr + 1], 'x') << "the caller's buffer stays plain";
  for (size_t i = 0; i < size_t(A::kPageHdr); ++i) {
    if (i != size_t(A::kPgAge) && i != size_t(A::kPgAge) + 1) {
      EXPECT_EQ(first[pa + i], second[pa + i]);
    }
  }
  EXPECT_EQ(get_le16(&second[pa + A::kPgAge]), 2);  // plain on disk: the buffer's second write
  EXPECT_NE(second[pa + A::kPageHdr], 'y');         // enciphered on disk
  BReadDesc rd;
  rd.buf = back.data();
  rd.len = 2048;
  rd.kind = kIoPage;
  int got = 0;
  ASSERT_EQ(biread(h, &rd, pa, &got, 0), 1);
  // The comparison covers the page age too. The buffer began with age 0, so it can match only
  // because biwrite counts the age up in the caller's buffer as well as on disk.
  EXPECT_EQ(back, page);
  // The access handle goes before the open file that it was made from.
  bdeaccess(h);
  bclose(bo);
}

// ---- Trees of text keys ----

// A record whose one key is a text field of `len` bytes at offset 0.
std::vector<uint8_t> text_rec(int n, int len) {
  std::vector<uint8_t> r(size_t(len), ' ');
  char t[16];
  std::snprintf(t, sizeof t, "%05d", n);
  std::memcpy(r.data(), t, 5);
  return r;
}

template <class A>
void make_text_key(IndexFile<A>& f, int len) {
  // The segment length is one byte, so len must not exceed 255. A failed ASSERT here leaves this
  // helper but not the test that called it.
  BKeyDesc kd = key_of({{kSegText, uint8_t(len), 0}});
  ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
}

template <class A>
int current_number(BAccess<A>* h) {
  // The key bytes carry no terminator, so the five digits are copied into a string before atoi
  // sees them.
  return std::atoi(std::string(reinterpret_cast<const char*>(h->cur_key), 5).c_str());
}

template <class A>
std::vector<int> walk_forward(BAccess<A>* h) {
  std::vector<int> out;
  // The status alone does not end the walk on an empty tree: bfirst returns kNtvOk there too, and
  // dseek is then kNone.
  for (int st = bfirst(h); st == kNtvOk && h->dseek != A::kNone; st = bnext(h)) out.push_back(current_number(h));
  return out;
}

template <class A>
struct PageView {
  std::vector<uint8_t> b;
  int keylen;
  int count() const { return get_le16(&b[A::kPgCount]); }
  uint64_t parent() const { return A::get(&b[A::kPgParent]); }
  // A down link opens each entry, followed by a second address and the key. A page with n entries
  // has n + 1 links, so down(count()) is valid and leads to the keys above the last entry.
  uint64_t down(int j) const { return A::get(&b[A::kPageHdr + size_t(j) * (keylen + 2 * A::kAddrSize)]); }
};

template <class A>
PageView<A> page_at(const std::string& path, uint64_t addr, int keylen) {
  std::vector<uint8_t> file = bytes_of(path);
  // addr must be the start of a page that lies wholly in the file, since 2048 bytes are copied
  // without a check.
  return {std::vector<uint8_t>(file.begin() + long(addr), file.begin() + long(addr) + 2048), keylen};
}

constexpr int kWideKey = 200;  // nine entries to a page in both builds

TYPED_TEST(BtreeTest, RootSplitsWhenItFills) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, kWideKey);
  const int M = maxKeysPerPage<A>(kWideKey);
  ASSERT_EQ(M, 9);
  // The ninth entry brings about the split. Nine entries end up as four in the left leaf, one in
  // the new root and four in the right leaf: (9 - 1) - 8 / 2 = 4 and 8 / 2 = 4.
  for (int i = 1; i <= M; ++i) ASSERT_EQ(binsert(f.h, text_rec(i, kWideKey).data(), 0, 512 + i), kNtvOk);
  // The root address is taken from descriptor slot 0 of the header in memory. It has to be read
  // after the inserts, because a split gives the key another root.
  uint64_t root = A::get(f.bo->hdr + A::kHdrKeys + A::kKdRoot);
  PageView<A> r = page_at<A>(f.path, root, kWideKey);
  ASSERT_EQ(r.count(), 1);
  PageView<A> p = page_at<A>(f.path, r.down(0), kWideKey), n = page_at<A>(f.path, r.down(1), kWideKey);
  EXPECT_EQ(p.count(), (M - 1) - (M - 1) / 2);
  EXPECT_EQ(n.count(), (M - 1) / 2);
  // Both halves must name the new root as parent; the link of the old page has to be changed as
  // well as that of the new one.
  EXPECT_EQ(p.parent(), root);
  EXPECT_EQ(n.parent(), root);
  EXPECT_EQ(f.check(), 0);
  std::vector<int> want;
  for (int i = 1; i <= M; ++i) want.push_back(i);
  EXPECT_EQ(walk_forward(f.h), want);
}

TYPED_TEST(BtreeTest, FullLeafPassesEntriesToNeighboursBeforeSplitting) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, kWideKey);
  // Root split at 10..90: two leaves of four; the left one takes the next ones.
  for (int i = 10; i <= 90; i += 10) ASSERT_EQ(binsert(f.h, text_rec(i, kWideKey).data(), 0, 512 + i), kNtvOk);
  // These keys sort above 90 and so belong to the right leaf, which held 60 to 90: 4 + 5 = 9
  // entries.
  for (int i = 91; i <= 95; ++i) ASSERT_EQ(binsert(f.h, text_rec(i, kWideKey).data(), 0, 512 + i), kNtvOk);
  // The end of file is kept from before the deciding insert. A split would allocate a page and,
  // with no free one, move it.
  uint64_t eof = A::get(f.bo->hdr + A::kHdrEof);
  // The right leaf is full now at nine: it passes entries left.
  ASSERT_EQ(binsert(f.h, text_rec(96, kWideKey).data(), 0, 600), kNtvOk);
  bhdrcheck(f.h);
  EXPECT_EQ(A::get(f.bo->hdr + A::kHdrEof), eof) << "no page added";
  uint64_t root = A::get(f.bo->hdr + A::kHdrKeys + A::kKdRoot);
  PageView<A> r = page_at<A>(f.path, root, kWideKey);
  EXPECT_EQ(r.count(), 1);
  // The left leaf started with four entries, 10 to 40, so a higher count shows that entries have
  // crossed over.
  EXPECT_GT(page_at<A>(f.path, r.down(0), kWideKey).count(), 4);
  EXPECT_EQ(f.check(), 0);
}

TYPED_TEST(BtreeTest, UnderfilledLeavesMergeIntoANewRoot) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, kWideKey);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(binsert(f.h, text_rec(i, kWideKey).data(), 0, 512 + i), kNtvOk);
  uint64_t old_root = A::get(f.bo->hdr + A::kHdrKeys + A::kKdRoot);
  // The leaves hold 1 to 4 and 6 to 9 with 5 in the root. Deleting from the top takes three out of
  // the right leaf, and what is left, 4 + 1 + 1 = 6 entries, fits on one page.
  for (int i = 9; i >= 7; --i) ASSERT_EQ(bdelete(f.h, text_rec(i, kWideKey).data(), 0, 512 + i), kNtvOk);
  bhdrcheck(f.h);
  uint64_t root = A::get(f.bo->hdr + A::kHdrKeys + A::kKdRoot);
  EXPECT_NE(root, old_root);
  PageView<A> r = page_at<A>(f.path, root, kWideKey);
  EXPECT_EQ(r.count(), 6);
  // The merged page has become a root and a leaf at once, so it has neither a parent nor a down
  // link.
  EXPECT_EQ(r.parent(), 0u);
  EXPECT_EQ(r.down(0), 0u);
  EXPECT_EQ(A::get(f.bo->hdr + A::kHdrFreeHead), old_root) << "the old root heads the free chain";
  EXPECT_EQ(f.check(), 0);
  // The extra parentheses are needed: the preprocessor would split the macro's arguments at the
  // commas inside the braces.
  EXPECT_EQ(walk_forward(f.h), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TYPED_TEST(BtreeTest, StepsReFindTheirPositionAfterOtherStreamsChangeTheTree) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, 20);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(binsert(f.h, text_rec(i, 20).data(), 0, 512 + i), kNtvOk);
  BAccess<A>* other = f.another();
  // The second stream stands on 3 when the first one deletes that entry. Its next step must give
  // 4, so it has to go by the key it last saw, not by a slot in a page.
  ASSERT_EQ(bseek(other, kSeekEqual, text_rec(3, 20).data(), kWholeKey, 0), kNtvOk);
  ASSERT_EQ(bdelete(f.h, text_rec(3, 20).data(), 0, 512 + 3), kNtvOk);
  ASSERT_EQ(bnext(other), kNtvOk);
  EXPECT_EQ(current_number(other), 4);

  // Backwards from the first key, and after every lower key is gone.
  ASSERT_EQ(bfirst(other), kNtvOk);
  EXPECT_EQ(bprev(other), kNtvEof);
  // The step back ended at the start of the file, so the stream is placed anew. With 1 and 2 both
  // gone afterwards, its own entry and all lower ones are missing and there is nothing to step
  // back to.
  ASSERT_EQ(bseek(other, kSeekEqual, text_rec(2, 20).data(), kWholeKey, 0), kNtvOk);
  ASSERT_EQ(bdelete(f.h, text_rec(1, 20).data(), 0, 512 + 1), kNtvOk);
  ASSERT_EQ(bdelete(f.h, text_rec(2, 20).data(), 0, 512 + 2), kNtvOk);
  EXPECT_EQ(bprev(other), kNtvEof);
  bdeaccess(other);
}

TYPED_TEST(BtreeTest, UpdatesReportDuplicatesAndMissingEntries) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, 20);
  ASSERT_EQ(binsert(f.h, text_rec(1, 20).data(), 0, 600), kNtvOk);
  // The key decides, not the record address: 700 is refused although 600 holds the entry, and that
  // entry stays as it was.
  EXPECT_EQ(binsert(f.h, text_rec(1, 20).data(), 0, 700), kNtvDupKey);
  // Deletion needs both key and address to match, so one record cannot remove the entry of
  // another.
  EXPECT_EQ(bdelete(f.h, text_rec(1, 20).data(), 0, 700), kNtvNof) << "same key, other record";
  EXPECT_EQ(bdelete(f.h, text_rec(2, 20).data(), 0, 600), kNtvNof);
  // A rewrite that keeps the key moves the entry to the new address.
  EXPECT_EQ(breinsert(f.h, text_rec(1, 20).data(), text_rec(1, 20).data(), 600, 800), kNtvOk);
  ASSERT_EQ(bseek(f.h, kSeekEqual, text_rec(1, 20).data(), kWholeKey, 0), kNtvOk);
  EXPECT_EQ(f.h->dseek, 800u);
  // One that changes it enters the new key and removes the old one.
  EXPECT_EQ(breinsert(f.h, text_rec(1, 20).data(), text_rec(7, 20).data(), 800, 800), kNtvOk);
  // The single 7 shows both halves of the rewrite: the new key is in and the old one is out.
  EXPECT_EQ(walk_forward(f.h), std::vector<int>{7});
}

TYPED_TEST(BtreeTest, KeyDefinitionsAreFoundAgainAndLimited) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  // The sixteen definitions differ in their offset alone, 0 to 60 in steps of 4, and get their
  // index in order of creation.
  for (int k = 0; k < 16; ++k) {
    BKeyDesc kd = key_of({{kSegText, 4, uint16_t(k * 4)}});
    ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
    EXPECT_EQ(kd.index, k);
  }
  BKeyDesc more = key_of({{kSegText, 4, 100}});
  // All sixteen slots are taken, so a seventeenth definition is refused even with creation
  // allowed.
  EXPECT_EQ(bsetkey(f.h, &more, 1), kNtvNoKey);
  // Offset 20 is that of definition 5, as 5 * 4 = 20. With a last argument of 0 bsetkey looks up
  // an existing key, fills in its index and makes it the current key of the handle.
  BKeyDesc again = key_of({{kSegText, 4, 20}});
  EXPECT_EQ(bsetkey(f.h, &again, 0), kNtvOk);
  EXPECT_EQ(again.index, 5);
  EXPECT_EQ(f.h->key, 5);
  // Segments adding up past 255 bytes are refused, not cut.
  IndexFile<A> g(this->dir.file("wide.key"));
  // 200 + 56 = 256, one byte past the limit.
  BKeyDesc wide = key_of({{kSegText, 200, 0}, {kSegText, 56, 200}});
  EXPECT_EQ(bsetkey(g.h, &wide, 1), kNtvNoKey);
  bhdrcheck(g.h);
  // The refusal must come before anything is entered, so the key count is still 0.
  EXPECT_EQ(g.bo->hdr[A::kHdrKeyCount], 0);
}

// Search key sorting: each case's values must come back in the listed order.
TYPED_TEST(BtreeTest, SegmentTypesOrderTheirValues) {
  using A = TypeParam;
  struct Case {
    const char* what;
    BSeg seg;
    // Each inner vector is a whole record, listed in the order in which a forward walk must return
    // it.
    std::vector<std::vector<uint8_t>> in_order;
  };
  // Low byte first. -1 and 65535 both become FF FF, so the same bytes must sort first as a signed
  // segment and last as an unsigned one. In the packed cases the last half byte is the sign, D for
  // minus and C for plus: 01 2D is -12, and minus zero sorts before plus zero.
  auto le16 = [](int v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  const std::vector<Case> cases = {
      {"descending text", {kSegText | kSegDescending, 1, 0}, {{'B'}, {'A'}}},
      {"signed binary", {kSegBinary, 2, 0}, {le16(-1), le16(0), le16(1)}},
      {"unsigned binary", {kSegBinary | kSegUnsigned, 2, 0}, {le16(0), le16(1), le16(65535)}},
      {"packed", {kSegPacked, 2, 0}, {{0x01, 0x2D}, {0x00, 0x0D}, {0x00, 0x0C}, {0x01, 0x2C}}},
      {"descending packed", {kSegPacked | kSegDescending, 2, 0}, {{0x01, 0x2C}, {0x00, 0x0C}, {0x01, 0x2D}}},
  };
  int file_no = 0;
  for (const Case& c : cases) {
    IndexFile<A> f(this->dir.file("k" + std::to_string(file_no++) + ".key"));
    BKeyDesc kd = key_of({c.seg});
    ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
    // Inserting from last to first keeps the order of entry from passing for the sorted order. The
    // address 600 + i records the expected rank, so the walk must yield 600, 601 and so on.
    for (size_t i = c.in_order.size(); i-- > 0;)
      ASSERT_EQ(binsert(f.h, c.in_order[i].data(), 0, typename A::addr_t(600 + i)), kNtvOk) << c.what;
    std::vector<uint64_t> got;
    for (int st = bfirst(f.h); st == kNtvOk; st = bnext(f.h)) got.push_back(f.h->dseek);
    std::vector<uint64_t> want;
    for (size_t i = 0; i < c.in_order.size(); ++i) want.push_back(600 + i);
    EXPECT_EQ(got, want) << c.what;
  }
}

TYPED_TEST(BtreeTest, PartialKeysArePaddedUnlessSwitchedOff) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  BKeyDesc kd = key_of({{kSegText, 4, 0}});
  ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
  // The second value has the byte 01 after "AB". It shows that padding uses something lower than
  // that: blanks would sort above it and the search would miss it.
  const char* vals[] = {"AAAA", "AB\x01Z", "ABCD", "ABZZ", "ACAA"};
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(binsert(f.h, reinterpret_cast<const uint8_t*>(vals[i]), 0, typename A::addr_t(600 + i)), kNtvOk);
  // The two Y bytes lie beyond the given length of 2. They must be ignored while padding is on and
  // count once it is off.
  const uint8_t probe[] = {'A', 'B', 'Y', 'Y'};
  ASSERT_EQ(bseek(f.h, kSeekEqual | kSeekGreater, probe, 2, 1), kNtvOk);
  EXPECT_EQ(f.h->dseek, 601u) << "first key beginning with AB";
  ASSERT_EQ(bseek(f.h, kSeekEqual, probe, 0, 1), kNtvOk);
  EXPECT_EQ(f.h->dseek, 600u) << "an empty key matches the first entry";
  // The search now works with ABYY as a whole, which passes ABCD and stops at ABZZ, number 3 in
  // the list.
  pad_partial_keys = 0;  // as with KIVO_PART_SEG set: the rest comes from the source
  ASSERT_EQ(bseek(f.h, kSeekEqual | kSeekGreater, probe, 2, 1), kNtvOk);
  EXPECT_EQ(f.h->dseek, 603u) << "first key at or above ABYY";
}

// ---- Faults through the OS seam ----

ssize_t short_pread(int fd, void* buf, size_t n, int64_t off) {
  // Any read of more than 100 bytes comes back 100 short with a positive count, so errno tells
  // nothing and the caller has to compare lengths.
  ssize_t r = ::pread(fd, buf, n > 100 ? n - 100 : n, off);
  return r;
}
ssize_t btree_full_pwrite(int, const void*, size_t, int64_t) {
  errno = ENOSPC;
  return -1;
}
int refused_lock(int, int, struct flock*) {
  errno = EIO;
  return -1;
}

TYPED_TEST(BtreeTest, FaultsOfTheSystemEndTheOperationWithTheirStatus) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, 20);
  ASSERT_EQ(binsert(f.h, text_rec(1, 20).data(), 0, 600), kNtvOk);

  // The OS calls go through a table of function pointers that a test can replace. EXPECT is used
  // while a fault is in place, because a failing ASSERT would return before ntv_os_reset puts the
  // real calls back.
  ntv_os.pread = short_pread;
  EXPECT_EQ(bseek(f.h, kSeekEqual, text_rec(1, 20).data(), kWholeKey, 0), kNtvShortRead) << "a short read is a read error";
  EXPECT_NE(std::string(ntv_last_sys_err()).find("short read"), std::string::npos);
  ntv_os_reset();

  ntv_os.pwrite = btree_full_pwrite;
  EXPECT_EQ(binsert(f.h, text_rec(2, 20).data(), 0, 601), kNtvDiskFull);
  ntv_os_reset();

  // The handle's status is cleared by hand after the failed insert, so that the next result stems
  // from the lock alone.
  f.h->status = kNtvOk;
  ntv_os.lock = refused_lock;
  EXPECT_EQ(bseek(f.h, kSeekEqual, text_rec(1, 20).data(), kWholeKey, 0), kNtvLocked);
  EXPECT_NE(std::string(ut_dbg).find("unable to lock header"), std::string::npos);
  ntv_os_reset();
  // After all three faults the index must still be sound, the insert that was refused for lack of
  // space included.
  EXPECT_EQ(f.check(), 0);
}

TYPED_TEST(BtreeTest, FileStopsGrowingAtItsLargestAddress) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  // A page placed here would end at kMaxAddr - 2047 + 2048, one past the largest address. The end
  // of file is set in memory, as a real file of that size is out of reach.
  A::put(f.bo->hdr + A::kHdrEof, typename A::addr_t(A::kMaxAddr - 2047));
  // 0 can stand for failure because that address belongs to the header and is not a page.
  EXPECT_EQ(bpage_alloc(f.h), 0u);
  EXPECT_EQ(f.h->status, kNtvTooBig);
}

TYPED_TEST(BtreeTest, PageCheckReportsALinkToItself) {
  using A = TypeParam;
  // The variable has to be set before binit, which takes the setting over; it can then be removed
  // at once, so that it does not stay in the environment of later tests.
  setenv("KIVO_VERIFY_IO", "1", 1);
  binit();
  unsetenv("KIVO_VERIFY_IO");
  IndexFile<A> f(this->key_path());
  make_text_key(f, 20);
  ASSERT_EQ(binsert(f.h, text_rec(1, 20).data(), 0, 600), kNtvOk);
  EXPECT_STREQ(ut_dbg, "") << "a sound page passes";
  // A page made by hand in place of the root, which lies at 1536 as the first page of the file.
  std::vector<uint8_t> page(2048, 0);
  put_le16(&page[A::kPgCount], 1);
  A::put(&page[A::kPageHdr], 1536);  // the first down link names the page itself
  f.h->key = 0;
  // The write still succeeds: the check reports through ut_dbg and does not hold the page back.
  ASSERT_EQ(biwrite(f.h, 1536, page.data(), 2048, kIoPage), 1);
  EXPECT_NE(std::string(ut_dbg).find("recursive index structure"), std::string::npos);
}

TYPED_TEST(BtreeTest, CheckerFindsKeysOutOfOrder) {
  using A = TypeParam;
  IndexFile<A> f(this->key_path());
  make_text_key(f, 20);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(binsert(f.h, text_rec(i, 20).data(), 0, 600 + i), kNtvOk);
  std::vector<uint8_t> file = bytes_of(f.path);
  // The key of the first entry comes after the page header and the entry's two addresses.
  // Overwriting 00001 with 00009 puts it above its neighbour 00002 and leaves all links intact.
  size_t first_key = 1536 + A::kPageHdr + 2 * A::kAddrSize;
  std::memcpy(&file[first_key], "00009", 5);
  write_file(f.path, std::string(file.begin(), file.end()));
  std::vector<std::string> lines;
  EXPECT_GT(bt_check(f.h, &lines), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("out of order"), std::string::npos);
}

// ---- Model-based run ----
//
// Records carry a signed 2-byte number, a 3-byte descending text, a 100-byte
// filler that follows from the two, and a unique 4-byte primary number; the
// key is all four, as a key with duplicates carries the primary key after
// its own segments. The model is a multimap from (number, text) to the
// primary numbers, in the key's order.

struct UKey {
  int16_t a;
  std::string b;
  // The number ascends and the text descends, hence the turned comparison: (1, "B") comes before
  // (1, "A"), and both before (2, "C").
  bool operator<(const UKey& o) const { return a != o.a ? a < o.a : b > o.b; }
  bool operator==(const UKey& o) const { return a == o.a && b == o.b; }
};

constexpr int kBtreeRecLen = 112;
// 2 + 3 + 100 + 4 = 109. The last three bytes of the 112-byte record are in no segment and stay
// zero.
constexpr int kModelKeyLen = 109;

std::vector<uint8_t> model_rec(const UKey& k, uint32_t prim) {
  std::vector<uint8_t> r(kBtreeRecLen, 0);
  put_le16(&r[0], uint16_t(k.a));
  std::memcpy(&r[2], k.b.data(), 3);
  // The filler depends on number and text alone, so entries that agree in those agree here too and
  // it cannot disturb the order. The sum stays positive for the values used, at least -20 + 7 *
  // 65, so the remainder is a valid letter offset. Its length keeps the entries per page low and
  // so the tree deeper.
  for (int i = 0; i < 100; ++i) r[5 + size_t(i)] = uint8_t('a' + (k.a + 7 * k.b[0] + i) % 26);
  put_le32(&r[105], prim);
  return r;
}

template <class A>
typename A::addr_t model_addr(uint32_t prim) {
  // The 64-bit build's addresses lie beyond 4 GiB: none may be cut.
  return A::kBits == 32 ? typename A::addr_t(512 + prim * 64ull) : typename A::addr_t((5ull << 32) + prim * 64ull);
}

struct Model {
  // Equal user keys keep their primary numbers in ascending order, so the
  // map's own order is the key's order.
  std::multimap<UKey, uint32_t> m;
  using It = std::multimap<UKey, uint32_t>::const_iterator;
  struct Entry {
    UKey k;
    uint32_t p;
  };
  static bool less(const Entry& x, const Entry& y) { return x.k < y.k || (x.k == y.k && x.p < y.p); }
  static Entry at(It it) { return {it->first, it->second}; }

  // The hint matters: multimap inserts as close before it as it can, so a new entry lands ahead of
  // the first one with an equal or higher primary number. Without a hint it would go after all
  // equal keys.
  void insert(const Entry& e) { m.insert(first_ge(e), {e.k, e.p}); }
  void erase(const Entry& e) {
    // Equal user keys are told apart by the primary number, and just that one entry goes.
    auto [lo, hi] = m.equal_range(e.k);
    for (auto it = lo; it != hi; ++it)
      if (it->second == e.p) {
        m.erase(it);
        return;
      }
  }
  // First entry at or above (strict: above) a whole key.
  It first_ge(const Entry& e, bool strict = false) const {
    // The map knows the user key only, so the primary number is passed by scanning. With 3, 5 and
    // 9 under one key, a search for 5 stops at 5, or at 9 when strict; past 9 it ends at the next
    // user key.
    It it = m.lower_bound(e.k);
    while (it != m.end() && it->first == e.k && (strict ? it->second <= e.p : it->second < e.p)) ++it;
    return it;
  }
  // The same over the user key alone.
  It first_ge(const UKey& k, bool strict = false) const { return strict ? m.upper_bound(k) : m.lower_bound(k); }
  // Returns out itself or null, so the result is valid for as long as the caller's buffer is.
  const Entry* found(It it, Entry* out) const {
    if (it == m.end()) return nullptr;
    *out = at(it);
    return out;
  }
  const Entry* before(It it, Entry* out) const {
    if (it == m.begin()) return nullptr;
    *out = at(std::prev(it));
    return out;
  }
};

template <class A>
Model::Entry decode_current(BAccess<A>* h) {
  // The segments lie end to end from offset 0, so the current key has its fields at the same
  // offsets as the record: 0, 2 and 105.
  UKey k{int16_t(get_le16(h->cur_key)), std::string(reinterpret_cast<const char*>(h->cur_key + 2), 3)};
  return {k, get_le32(h->cur_key + 105)};
}

template <class A>
void run_model(const std::string& path, uint32_t seed, int ops) {
  IndexFile<A> f(path);
  BKeyDesc kd = key_of({{kSegBinary, 2, 0},
                        {kSegText | kSegDescending, 3, 2},
                        {kSegText, 100, 5},
                        {kSegBinary | kSegUnsigned, 4, 105}});
  ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
  ASSERT_EQ(kd.keylen, kModelKeyLen);
  // Changes go through f.h and searches and steps through this second stream, so the reader keeps
  // meeting a tree that was altered behind its back.
  BAccess<A>* reader = f.another();
  std::mt19937 rng(seed);
  // The standard fixes the output of mt19937 but not that of its distributions. A plain remainder
  // keeps the run the same for a seed with every library. n must be above 0.
  auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
  auto rand_key = [&] {
    std::string b(3, 'A');
    for (char& c : b) c = char('A' + rnd(3));
    // 41 numbers times 27 texts give 1107 user keys, few enough for duplicates to pile up.
    return UKey{int16_t(rnd(41) - 20), b};
  };
  Model model;
  std::vector<Model::Entry> live;
  // Primary numbers are not used twice, which keeps each whole key unique.
  uint32_t next_prim = 1;
  bool positioned = false;
  // The entry where the reader last stood. It may be deleted meanwhile; the model then steps from
  // the gap.
  Model::Entry pos{};

  auto expect_at = [&](BAccess<A>* h, const Model::Entry& want, const char* what, int op) {
    Model::Entry got = decode_current(h);
    // An ASSERT in this lambda ends the lambda, not the run.
    ASSERT_TRUE(got.k == want.k && got.p == want.p)
        << what << " at op " << op << ": got (" << got.k.a << "," << got.k.b << "," << got.p << ") want ("
        << want.k.a << "," << want.k.b << "," << want.p << ")";
    ASSERT_EQ(uint64_t(h->dseek), uint64_t(model_addr<A>(want.p))) << what << " at op " << op;
  };

  for (int op = 0; op < ops; ++op) {
    int phase = (op / 20000) % 3;  // grow, shrink, mixed
    // With 60, draws 0 to 29 insert and 33 to 49 delete, so the tree grows. With 25 it is 0 to 11
    // against 15 to 49, so it shrinks, and with 45 it is 0 to 21 against 25 to 49.
    int insert_pct = phase == 0 ? 60 : phase == 1 ? 25 : 45;
    int r = rnd(100);
    // An empty list forces an insert, as the branches that pick from live need at least one entry.
    if (r < insert_pct / 2 || live.empty()) {
      UKey k = rand_key();
      uint32_t p = next_prim++;
      ASSERT_EQ(binsert(f.h, model_rec(k, p).data(), 0, model_addr<A>(p)), kNtvOk) << "op " << op;
      model.insert({k, p});
      live.push_back({k, p});
    } else if (r < insert_pct / 2 + 3) {
      const Model::Entry& e = live[size_t(rnd(int(live.size())))];
      ASSERT_EQ(binsert(f.h, model_rec(e.k, e.p).data(), 0, model_addr<A>(e.p)), kNtvDupKey) << "op " << op;
    } else if (r < 50) {
      size_t i = size_t(rnd(int(live.size())));
      // A copy and not a reference: the slot is overwritten below while e is still needed for the
      // second delete.
      Model::Entry e = live[i];
      ASSERT_EQ(bdelete(f.h, model_rec(e.k, e.p).data(), 0, model_addr<A>(e.p)), kNtvOk) << "op " << op;
      model.erase(e);
      live[i] = live.back();
      live.pop_back();
      if (rnd(10) == 0) {
        ASSERT_EQ(bdelete(f.h, model_rec(e.k, e.p).data(), 0, model_addr<A>(e.p)), kNtvNof) << "op " << op;
      }
    } else if (r < 75) {
      // A search: full key or a partial one, in one of the modes.
      static const int kModes[] = {kSeekEqual, kSeekEqual | kSeekLess, kSeekEqual | kSeekGreater, kSeekLess,
                                   kSeekGreater};
      int mode = kModes[rnd(5)];
      // Half of the probes exist. For the others the primary number runs from 0 to next_prim, so
      // it can lie below and above all those in use.
      Model::Entry probe = !live.empty() && rnd(2) ? live[size_t(rnd(int(live.size())))]
                                                   : Model::Entry{rand_key(), uint32_t(rnd(int(next_prim) + 1))};
      int kind = rnd(3);  // 0 full key, 1 number and text, 2 number and the text's first byte
      // 5 bytes cover number and text, 3 the number and one letter of the text.
      int len = kind == 0 ? kWholeKey : kind == 1 ? 5 : 3;
      std::string pb = probe.k.b;
      // The text descends, so FF in the missing places ranks before any real text with that first
      // letter. The probe B, FF, FF lands right before "BCC" and equals no entry, so a search for
      // an equal key must fail here.
      if (kind == 2) pb = std::string(1, pb[0]) + "\xFF\xFF";
      UKey pk{probe.k.a, pb};
      auto ge = [&](bool strict) { return kind == 0 ? model.first_ge(probe, strict) : model.first_ge(pk, strict); };
      auto equal_at = [&](Model::It it) {
        return it != model.m.end() && (kind == 0 ? it->first == probe.k && it->second == probe.p : it->first == pk);
      };
      Model::Entry buf;
      const Model::Entry* want = nullptr;
      Model::It lo = ge(false);
      if (mode == kSeekEqual) want = equal_at(lo) ? model.found(lo, &buf) : nullptr;
      // With no equal entry the answer is the nearest one below.
      if (mode == (kSeekEqual | kSeekLess)) want = equal_at(lo) ? model.found(lo, &buf) : model.before(lo, &buf);
      if (mode == (kSeekEqual | kSeekGreater)) want = model.found(lo, &buf);
      if (mode == kSeekLess) want = model.before(lo, &buf);
      if (mode == kSeekGreater) want = model.found(ge(true), &buf);
      int st = bseek(reader, mode, model_rec(probe.k, probe.p).data(), len, 0);
      if (want) {
        ASSERT_EQ(st, kNtvOk) << "search mode " << mode << " kind " << kind << " at op " << op;
        expect_at(reader, *want, "search", op);
        pos = *want;
        positioned = true;
      } else {
        // The model knows that there is no such entry but not which of the two statuses applies,
        // so it accepts both.
        ASSERT_TRUE(st == kNtvNof || st == kNtvEof) << "search mode " << mode << " status " << st << " op " << op;
        positioned = false;
      }
    } else if (r < 95) {
      bool fwd = rnd(2);
      Model::Entry buf;
      if (!positioned) {
        int st = fwd ? bfirst(reader) : blast(reader);
        // First and last succeed on an empty tree as well; there is then no entry to compare, and
        // the reader stays without a position.
        ASSERT_EQ(st, kNtvOk);
        if (model.m.empty()) continue;
        pos = fwd ? Model::at(model.m.begin()) : Model::at(std::prev(model.m.end()));
        expect_at(reader, pos, fwd ? "first" : "last", op);
        positioned = true;
        continue;
      }
      // Both directions work from the value of pos, present or not. If 5 was deleted from 3, 5, 9,
      // next gives 9 and previous gives 3.
      const Model::Entry* want = fwd ? model.found(model.first_ge(pos, true), &buf) : model.before(model.first_ge(pos), &buf);
      int st = fwd ? bnext(reader) : bprev(reader);
      if (want) {
        ASSERT_EQ(st, kNtvOk) << (fwd ? "next" : "prev") << " at op " << op;
        expect_at(reader, *want, fwd ? "next" : "prev", op);
        pos = *want;
      } else {
        ASSERT_EQ(st, kNtvEof) << (fwd ? "next" : "prev") << " at op " << op;
        // After the end has been reached, the next step starts again from the first or last entry.
        positioned = false;
      }
    } else {
      // Now and then the position is dropped, so that runs from either end keep occurring.
      positioned = false;
    }
    if (op % 2500 == 2499) {
      ASSERT_EQ(f.check(), 0) << "after op " << op;
    }
    if (op % 25000 == 24999 || op == ops - 1) {
      ASSERT_EQ(f.check(), 0) << "after op " << op;
      Model::It it = model.m.begin();
      for (int st = bfirst(f.h); st == kNtvOk && f.h->dseek != A::kNone; st = bnext(f.h), ++it) {
        // This catches a tree with more entries than the model, and the check after the loop one
        // with fewer.
        ASSERT_TRUE(it != model.m.end());
        expect_at(f.h, Model::at(it), "walk", op);
      }
      ASSERT_TRUE(it == model.m.end()) << "after op " << op;
    }
  }
  // The reader was opened by this function and is released here, while the index file is still
  // open.
  bdeaccess(reader);
}

TYPED_TEST(BtreeTest, RandomOperationsAgreeWithAnOrderedModel) {
  using A = TypeParam;
  // 100000 operations make five phases of 20000: grow, shrink, mixed, grow, shrink. Each build has
  // its own seed and so its own sequence.
  run_model<A>(this->key_path(), A::kBits == 32 ? 1234u : 5678u, 100000);
}

}  // namespace
