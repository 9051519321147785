// Index files and their B-trees (bt.h); the format is docs/formats/key-file.md.
//
// The file is a 1536-byte header block and 2048-byte pages. A page is a
// header (parent, count, age), a first down link, then `count` entries of
// (data-record address, key bytes, down link after the entry). The down link
// before entry i leads to the keys below it, the one after it to the keys
// between it and entry i+1.
//
// Invariants at rest (no operation running), checked by bt_check:
// - keys ascend strictly within a page and along the in-order walk, in the
//   typed order of the key's segments; no key value occurs twice;
// - every non-root page's parent field names the page linking to it; the
//   root's parent is 0 (the root recorded in the descriptor may lag: every
//   operation climbs to the real root first);
// - every page holds fewer than M = maxKeysPerPage entries; a non-root page
//   holds at least one; a leaf has only zero down links and all leaves are
//   at one depth;
// - a freed page sits on the free chain and in no tree.
//
// Balancing: a full page first passes entries to its neighbours and splits
// only when they have no room; an under-filled page is merged only when its
// neighbours can take all its entries; an emptied page dissolves into a
// neighbour. The work pages of an update are taken before any page is
// written, so a shortage of memory never leaves a full page behind; a write
// that fails on the way (a full disk) is undone from the bytes the update
// kept before writing (bchange_begin), so no half-split tree is left.
//
// Internal faults of this module are reported as "BT.C".
#include "nativefs/internal/bt.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <set>

#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/ncrypt.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/osio.h"
#include "nativefs/internal/bt_state.h"

using namespace bt_state;

int pad_partial_keys = 1;

namespace bt_state {

bool g_vfy_io = false;

constexpr uint16_t kVersion = 1;
constexpr uint16_t kVersionUnusable = 65535;
constexpr uint8_t kFreshPageFill = 0x82;

// ---- Key descriptors of the header image ----

template <class A>
struct Kd {
  typename A::addr_t root = 0;
  int nseg = 0;
  int keylen = 0;
  BSeg seg[kMaxSegs];
  CMP_SEG cmp[kMaxSegs];  // each segment as key_cmp compares it (cmp_seg)
};

// How a stored segment compares: its place in the concatenated key, and the
// kind and order the file manager gives a segment of the same type, so that
// the index orders keys by the one segment comparison (keycmp.h). A segment
// of type 0 or 4 to 15 compares no bytes and so always equal; a binary one of
// a length other than 1, 2 or 4 has no kind, which seg_cmp reports as an
// internal fault.
CMP_SEG cmp_seg(const BSeg& s, uint16_t at) {
  uint8_t kind = CMP_BYTES;
  uint16_t len = s.len;
  switch (s.type & 0x0F) {
    case kSegText: break;
    case kSegBinary: kind = cmp_bin_kind((s.type & kSegUnsigned) != 0, s.len); break;
    case kSegPacked: kind = CMP_PD; break;
    default: len = 0; break;
  }
  return CMP_SEG{at, len, kind, uint8_t((s.type & kSegDescending) ? '-' : '+'), {0, 0}};
}

template <class A>
uint8_t* kd_ptr(uint8_t* hdr, int key) {
  return hdr + A::kHdrKeys + key * A::kKeyDescSize;
}
template <class A>
const uint8_t* kd_ptr(const uint8_t* hdr, int key) {
  return hdr + A::kHdrKeys + key * A::kKeyDescSize;
}

}  // namespace

template <class A>
int bkey_segs(const uint8_t* hdr, int key, BSeg* out) {
  if (key < 0 || key >= kMaxKeys) return 0;
  const uint8_t* p = kd_ptr<A>(hdr, key);
  const int n = std::min<int>(p[A::kKdSegCount], kMaxSegs);
  for (int i = 0; i < n; ++i) {
    const uint8_t* d = p + A::kKdSegs + i * kSegSize;
    out[i] = BSeg{d[0], d[1], get_le16(d + 2)};
  }
  return n;
}

namespace bt_state {

template <class A>
Kd<A> kd_get(const uint8_t* hdr, int key) {
  Kd<A> k;
  if (key < 0 || key >= kMaxKeys) return k;
  const uint8_t* p = kd_ptr<A>(hdr, key);
  k.root = A::get(p + A::kKdRoot);
  k.nseg = bkey_segs<A>(hdr, key, k.seg);
  k.keylen = get_le16(p + A::kKdKeyLen);
  int at = 0;  // the segment's offset in the concatenated key
  for (int i = 0; i < k.nseg; ++i) {
    k.cmp[i] = cmp_seg(k.seg[i], uint16_t(at));
    at += k.seg[i].len;
  }
  return k;
}

template <class A>
void kd_set_root(uint8_t* hdr, int key, typename A::addr_t root) {
  A::put(kd_ptr<A>(hdr, key) + A::kKdRoot, root);
}

// A page of the file: on the page grid after the header block and before
// the header's end of file.
bool page_addr_ok(uint64_t a, uint64_t eof) {
  return a >= uint64_t(kKeyHdrBlock) && a < eof && (a - kKeyHdrBlock) % kKeyPageSize == 0;
}

// True when a header image of version 1 holds a count, length or address
// out of its range: such an index is damaged, and nothing in it is used or
// written over.
template <class A>
bool hdr_damaged(const uint8_t* hd) {
  const uint64_t eof = A::get(hd + A::kHdrEof);
  if (eof < uint64_t(kKeyHdrBlock) || (eof - kKeyHdrBlock) % kKeyPageSize != 0) return true;
  const uint64_t free_head = A::get(hd + A::kHdrFreeHead);
  if (free_head != 0 && !page_addr_ok(free_head, eof)) return true;
  const int nkeys = hd[A::kHdrKeyCount];
  if (nkeys > kMaxKeys) return true;
  for (int k = 0; k < nkeys; ++k) {
    const uint8_t* p = kd_ptr<A>(hd, k);
    const int nseg = p[A::kKdSegCount], keylen = get_le16(p + A::kKdKeyLen);
    if (nseg < 1 || nseg > kMaxSegs || keylen < 1 || keylen > kMaxKeyLen) return true;
    int sum = 0;
    for (int i = 0; i < nseg; ++i) {
      const uint8_t* seg = p + A::kKdSegs + i * kSegSize;
      const uint8_t type = seg[0], len = seg[1];
      if (len == 0 || ((type & 0x0F) == kSegBinary && len != 1 && len != 2 && len != 4)) return true;
      sum += len;
    }
    if (sum != keylen || !page_addr_ok(A::get(p + A::kKdRoot), eof)) return true;
  }
  return false;
}

// ---- Page layout ----

template <class A>
struct Geo {
  int E;  // entry size: address, key, down link
  int M;  // maxKeysPerPage
  int keylen;
  explicit Geo(int kl) : E(kl + 2 * A::kAddrSize), M(maxKeysPerPage<A>(kl)), keylen(kl) {}
  using addr_t = typename A::addr_t;
  static int count(const uint8_t* p) { return get_le16(p + A::kPgCount); }
  static void set_count(uint8_t* p, int n) { put_le16(p + A::kPgCount, uint16_t(n)); }
  static addr_t parent(const uint8_t* p) { return A::get(p + A::kPgParent); }
  static void set_parent(uint8_t* p, addr_t a) { A::put(p + A::kPgParent, a); }
  // Down link j: before entry j, or after entry j-1.
  addr_t down(const uint8_t* p, int j) const { return A::get(p + A::kPageHdr + j * E); }
  void set_down(uint8_t* p, int j, addr_t a) const { A::put(p + A::kPageHdr + j * E, a); }
  // Entry i: data-record address, key, down link after.
  uint8_t* entry(uint8_t* p, int i) const { return p + A::kPageHdr + A::kAddrSize + i * E; }
  const uint8_t* entry(const uint8_t* p, int i) const { return p + A::kPageHdr + A::kAddrSize + i * E; }
  addr_t dseek(const uint8_t* p, int i) const { return A::get(entry(p, i)); }
  const uint8_t* key(const uint8_t* p, int i) const { return entry(p, i) + A::kAddrSize; }
  // Copies the address and key of an entry (not its down link).
  void copy_ak(uint8_t* dst, int di, const uint8_t* src, int si) const {
    std::memcpy(entry(dst, di), entry(src, si), size_t(A::kAddrSize + keylen));
  }
};

// Two keys compared by their first n segments.
inline int segs_cmp(const CMP_SEG* segs, int n, const uint8_t* key, const uint8_t* pkey) {
  for (int i = 0; i < n; ++i) {
    const CMP_SEG& c = segs[i];
    int r = seg_cmp(c.type, key + c.off, pkey + c.off, c.len, c.ord);
    if (r != 0) return r;
  }
  return 0;
}

template <class A>
int key_cmp(const Kd<A>& kd, const uint8_t* key, int nseg, const uint8_t* pkey) {
  return segs_cmp(kd.cmp, std::min(nseg, kd.nseg), key, pkey);
}

// Two whole keys of key `key` compared as key_cmp compares them, the
// segments read straight from the header's descriptor: a step's check
// builds no descriptor.
template <class A>
int hdr_key_cmp(const uint8_t* hdr, int key, const uint8_t* a, const uint8_t* b) {
  if (key < 0 || key >= kMaxKeys) return 0;
  const uint8_t* p = kd_ptr<A>(hdr, key);
  const int n = std::min<int>(p[A::kKdSegCount], kMaxSegs);
  uint16_t at = 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t* d = p + A::kKdSegs + i * kSegSize;
    const CMP_SEG c = cmp_seg(BSeg{d[0], d[1], get_le16(d + 2)}, at);
    if (int r = seg_cmp(c.type, a + c.off, b + c.off, c.len, c.ord); r != 0) return r;
    at = uint16_t(at + d[1]);
  }
  return 0;
}

// The selected key's descriptor for a search without the lock (BSearchKey).
template <class A>
const BSearchKey& search_key(BAccess<A>* h) {
  static_assert(A::kKeyDescSize <= int(sizeof(BSearchKey::desc)));
  BSearchKey& s = h->skey;
  const uint8_t* p = kd_ptr<A>(h->bo->hdr, h->key);
  if (s.key == h->key && std::memcmp(s.desc, p, A::kKeyDescSize) == 0) return s;
  const Kd<A> kd = kd_get<A>(h->bo->hdr, h->key);
  std::memcpy(s.desc, p, A::kKeyDescSize);
  s.root = kd.root;
  s.nseg = kd.nseg;
  s.keylen = kd.keylen;
  std::copy(kd.seg, kd.seg + kMaxSegs, s.seg);
  std::copy(kd.cmp, kd.cmp + kMaxSegs, s.cmp);
  s.key = h->key;
  return s;
}

// The binary search of a page's first cnt keys, the first at k0 and each E
// bytes after the one before, for a whole key: the entry that holds it
// (*found), else the down link to follow. cmp compares the key sought with
// a key of the page, as key_cmp does.
template <class Cmp>
int search_keys(const uint8_t* k0, int E, int cnt, bool* found, Cmp cmp) {
  int lo = 0, hi = cnt;
  while (lo < hi) {
    const int mid = (lo + hi - 1) / 2;
    const int c = cmp(k0 + size_t(mid) * size_t(E));
    if (c == 0) {
      *found = true;
      return mid;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  *found = false;
  return lo;
}

// The search for key as search_keys does it, the comparison of a key of one
// ascending segment of the common kinds inline.
inline int search_page(const BSearchKey& s, const uint8_t* key, const uint8_t* k0, int E, int cnt, bool* found) {
  const CMP_SEG& c = s.cmp[0];
  if (s.nseg == 1 && c.ord == '+') {
    auto three_way = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    switch (c.type) {
      case CMP_U32: {
        const uint32_t v = get_le32(key);
        return search_keys(k0, E, cnt, found, [&](const uint8_t* pk) { return three_way(v, get_le32(pk)); });
      }
      case CMP_S32: {
        const int32_t v = int32_t(get_le32(key));
        return search_keys(k0, E, cnt, found, [&](const uint8_t* pk) { return three_way(v, int32_t(get_le32(pk))); });
      }
      case CMP_BYTES:
        return search_keys(k0, E, cnt, found, [&](const uint8_t* pk) { return std::memcmp(key, pk, c.len); });
      default: break;
    }
  }
  return search_keys(k0, E, cnt, found, [&](const uint8_t* pk) { return segs_cmp(s.cmp, s.nseg, key, pk); });
}

// ---- Handles ----

template <class A>
bool is_access(const BAccess<A>* h) {
  return h != nullptr && (h->flags & kAccessMagic) && h->bo != nullptr;
}

template <class A>
void clear_position(BAccess<A>* h) {
  h->page = A::kNone;
  h->idx = -1;
  h->dseek = A::kNone;
  h->state = 0;
}

template <class A>
int fail(BAccess<A>* h, uint16_t st) {
  h->status = st;
  return 0;
}

}  // namespace

int binit() {
  const char* v = std::getenv("KIVO_VERIFY_IO");
  g_vfy_io = v != nullptr && v[0] != '0';
  pad_partial_keys = std::getenv("KIVO_PART_SEG") == nullptr;
  bt_cache_setting();
  btlock_init();
  return 1;
}

// ---- Header and pages ----

template <class A>
void bhdrinit(BAccess<A>* h) {
  uint8_t* hd = h->bo->hdr;
  std::memset(hd, 0, A::kHdrUsed);
  put_le16(hd + A::kHdrVersion, kVersion);
  put_le16(hd + A::kHdrPageSize, kKeyPageSize);
  A::put(hd + A::kHdrEof, kKeyHdrBlock);
  bhdrSetFEK(h, h->bo->fek);
}

template <class A>
int bhdrread(BAccess<A>* h) {
  // Under the header lock the image read or written in this operation is
  // the file's own.
  if (h->bo->cache.header_current() && get_le16(h->bo->hdr + A::kHdrVersion) == kVersion) return 1;
  uint8_t img[A::kHdrUsed];
  BReadDesc rd;
  rd.buf = img;
  rd.len = A::kHdrUsed;
  rd.kind = kIoHeader;
  int got = 0;
  if (biread(h, &rd, 0, &got, 1) && got && get_le16(img + A::kHdrVersion) == kVersion) {
    if (hdr_damaged<A>(img)) {
      // Nothing of it is kept: the image in memory is an unusable empty one.
      h->bo->cache.header_lost();
      bhdrinit(h);
      put_le16(h->bo->hdr + A::kHdrVersion, kVersionUnusable);
      h->status = kNtvDamaged;
      return 0;
    }
    h->bo->cache.header_read(img, A::kHdrUsed);
    std::memcpy(h->bo->hdr, img, A::kHdrUsed);
    // Pages are 2048 bytes in every file this system writes.
    put_le16(h->bo->hdr + A::kHdrPageSize, kKeyPageSize);
    return 1;
  }
  h->bo->cache.header_lost();
  bhdrinit(h);
  put_le16(h->bo->hdr + A::kHdrVersion, kVersionUnusable);
  return 0;
}

template <class A>
int bhdrcheck(BAccess<A>* h) {
  return bhdrread(h);
}

template <class A>
int bhdrwrite(BAccess<A>* h) {
  uint8_t fake_hdr[kKeyHdrBlock] = {};
  std::memcpy(fake_hdr, h->bo->hdr, A::kHdrUsed);
  if (!biwrite(h, 0, fake_hdr, kKeyHdrBlock, kIoHeader)) {
    h->bo->cache.header_lost();
    return 0;
  }
  h->bo->cache.header_wrote(fake_hdr, A::kHdrUsed, A::kHdrAge, A::kHdrLocker);
  std::memcpy(h->bo->hdr, fake_hdr, A::kHdrUsed);
  return 1;
}

namespace bt_state {

template <class A>
bool seek_to(BAccess<A>* h, uint64_t addr) {
  if (FdCache<A>::seek(h->bo->fd, int64_t(addr), SEEK_SET) != int64_t(addr)) {
    h->status = kNtvSeek;
    return false;
  }
  return true;
}

template <class A>
void report_short(BAccess<A>* h, const char* what, uint64_t addr, ssize_t got, int err) {
  char t[400];
  std::snprintf(t, sizeof t, "short %s of %s at %llu (%zd bytes)", what, h->bo->path.c_str(),
                (unsigned long long)addr, got);
  ntv_sys_err(t, got < 0 ? err : 0);
}

// Writes len bytes at addr: 1, or 0 with the status set (disk full, or a
// system error reported). A write the system cut short goes on with the
// rest: the error that stopped it (a full disk) comes only from the call
// that wrote nothing.
template <class A>
int write_at(BAccess<A>* h, uint64_t addr, const uint8_t* out, size_t len) {
  if (!seek_to(h, addr)) return 0;
  size_t put = 0;
  int e = 0;
  while (put < len) {
    errno = 0;
    ssize_t r = FdCache<A>::write(h->bo->fd, out + put, len - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      e = errno;
      break;
    }
    put += size_t(r);
  }
  if (put == len) return 1;
  if (ntv_disk_full(e)) return fail(h, kNtvDiskFull);
  report_short(h, "write", addr, e != 0 ? -1 : ssize_t(put), e);
  return fail(h, kNtvSysErr);
}

template <class A>
uint64_t file_length(BAccess<A>* h) {
  struct stat sb;
  if (FdCache<A>::fstat(h->bo->fd, &sb) != 0) return 0;
  return uint64_t(sb.st_size);
}

// Inside a change, the bytes at addr before the change first writes there:
// the header block, or the whole page a page or its header goes to. Bytes
// past the end of the file are not there to keep: a page appended by the
// change lies past the end of file again once the header is put back.
template <class A>
void keep_before_image(BAccess<A>* h, typename A::addr_t addr, int kind) {
  BOpen<A>* bo = h->bo;
  for (const auto& b : bo->before)
    if (b.first == uint64_t(addr)) return;
  std::vector<uint8_t> img(kind == kIoHeader ? size_t(kKeyHdrBlock) : size_t(kKeyPageSize));
  size_t got = 0;
  if (FdCache<A>::seek(bo->fd, int64_t(addr), SEEK_SET) == int64_t(addr))
    while (got < img.size()) {
      ssize_t r = FdCache<A>::read(bo->fd, img.data() + got, img.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += size_t(r);
    }
  img.resize(got);
  bo->before.emplace_back(uint64_t(addr), std::move(img));
}

// Writes the kept bytes back as they were read, pages first and the header
// last, and forgets what this session held of the file. 1 when all went.
template <class A>
int put_back_before_images(BAccess<A>* h) {
  BOpen<A>* bo = h->bo;
  int ok = 1;
  for (int header = 0; header < 2; ++header)
    for (const auto& [addr, img] : bo->before) {
      if ((addr == 0) != (header == 1)) continue;
      bo->cache.erase(addr);
      size_t put = 0;
      if (FdCache<A>::seek(bo->fd, int64_t(addr), SEEK_SET) != int64_t(addr)) {
        ok = 0;
        continue;
      }
      while (put < img.size()) {
        ssize_t r = FdCache<A>::write(bo->fd, img.data() + put, img.size() - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        put += size_t(r);
      }
      if (put != img.size()) ok = 0;
    }
  bo->before.clear();
  bo->cache.header_lost();
  h->pbuf_page = A::kNone;
  uint16_t keep = h->status;
  bhdrread(h);
  h->status = keep;
  if (!ok) os_fault("BT.C", __LINE__, "unable to undo a failed change of %s", bo->path.c_str());
  return ok;
}

// The page check of every page write while KIVO_VERIFY_IO is on.
template <class A>
void chk_page(BAccess<A>* h, typename A::addr_t addr, const uint8_t* p) {
  using addr_t = typename A::addr_t;
  const BOpen<A>* bo = h->bo;
  if (h->key < 0) return;
  Kd<A> kd = kd_get<A>(bo->hdr, h->key);
  Geo<A> g(kd.keylen);
  int n = std::min(Geo<A>::count(p), g.M);
  std::vector<addr_t> seeks, links;
  uint64_t flen = file_length(h);
  for (int i = 0; i < n; ++i) {
    seeks.push_back(g.dseek(p, i));
    links.push_back(g.down(p, i));
  }
  for (addr_t l : links) {
    if (l != 0 && uint64_t(l) >= flen) os_fault("BT.C", __LINE__, "bad downlink");
    if (l == addr) os_fault("BT.C", __LINE__, "recursive index structure");
  }
  std::sort(seeks.begin(), seeks.end());
  std::sort(links.begin(), links.end());
  for (size_t i = 1; i < links.size(); ++i)
    if (links[i] != 0 && links[i] == links[i - 1])
      os_fault("BT.C", __LINE__, "Duplicate downlinks at %llu (%s)", (unsigned long long)addr, bo->path.c_str());
  int dups = 0;
  for (size_t i = 1; i < seeks.size(); ++i)
    if (seeks[i] != 0 && seeks[i] == seeks[i - 1] && ++dups == 2)
      os_fault("BT.C", __LINE__, "Duplicate dseeks at %llu (%s)", (unsigned long long)addr, bo->path.c_str());
}

}  // namespace

template <class A>
int biread(BAccess<A>* h, BReadDesc* rd, typename A::addr_t addr, int* read, int /*site*/) {
  BOpen<A>* bo = h->bo;
  *read = 0;
  switch (rd->kind) {
    case kIoHeader:
      if (rd->len != uint32_t(A::kHdrUsed)) os_fault("BT.C", __LINE__, "bad hdr len");
      break;
    case kIoPage:
      if (rd->len != uint32_t(kKeyPageSize)) os_fault("BT.C", __LINE__, "bad idx len");
      break;
    case kIoPageHdr:
      if (rd->len != uint32_t(A::kPageHdr)) os_fault("BT.C", __LINE__, "bad idx hdr len");
      break;
    default:
      os_fault("BT.C", __LINE__, "bt.c biread, invalid switch case");
      break;
  }
  if (rd->buf == h->pbuf.data() && rd->kind != kIoPage) os_fault("BT.C", __LINE__, "bwork type");
  if (rd->kind != kIoHeader) {
    if (const uint8_t* held = bo->cache.current(addr)) {
      std::memcpy(rd->buf, held, rd->len);
      rd->addr = addr;
      rd->age = get_le16(rd->buf + A::kPgAge);
      *read = 1;
      h->status = kNtvOk;
      return 1;
    }
  }
  uint8_t* into = rd->buf;
  bool cipher = rd->kind == kIoPage && bo->fek != nullptr;
  if (cipher) {
    if (bo->scratch.size() < rd->len) bo->scratch.resize(rd->len);
    into = bo->scratch.data();
  }
  if (!seek_to(h, addr)) return 0;
  errno = 0;
  ssize_t got = FdCache<A>::read(bo->fd, into, rd->len);
  if (got != ssize_t(rd->len)) {
    // A short read is a read error, whatever its cause.
    report_short(h, "read", addr, got, errno);
    return fail(h, kNtvShortRead);
  }
  if (cipher) {
    std::memcpy(rd->buf, into, A::kPageHdr);
    std::memcpy(rd->buf + A::kPageHdr, into + A::kPageHdr, rd->len - A::kPageHdr);
    bo->fek->decipher(rd->buf + A::kPageHdr, rd->len - A::kPageHdr, addr);
  }
  if (rd->kind == kIoPage) bo->cache.store(addr, rd->buf, rd->len);
  rd->addr = addr;
  rd->age = rd->kind == kIoHeader ? get_le16(rd->buf + A::kHdrAge) : get_le16(rd->buf + A::kPgAge);
  *read = 1;
  h->status = kNtvOk;
  return 1;
}

// Reads len bytes of one kind at addr into buf through a descriptor of its
// own (the reads that keep no descriptor for later).
template <class A>
int bread_into(BAccess<A>* h, uint8_t* buf, uint32_t len, int kind, typename A::addr_t addr, int site) {
  BReadDesc rd;
  rd.buf = buf;
  rd.len = len;
  rd.kind = kind;
  int got = 0;
  return biread(h, &rd, addr, &got, site);
}

template <class A>
int biwrite(BAccess<A>* h, typename A::addr_t addr, uint8_t* buf, uint32_t len, int kind) {
  BOpen<A>* bo = h->bo;
  const uint8_t* out = buf;
  switch (kind) {
    case kIoPage:
      if (g_vfy_io) chk_page(h, addr, buf);
      put_le16(buf + A::kPgAge, uint16_t(get_le16(buf + A::kPgAge) + 1));
      if (bo->fek != nullptr) {
        if (bo->scratch.size() < len) bo->scratch.resize(len);
        std::memcpy(bo->scratch.data(), buf, len);
        bo->fek->encipher(bo->scratch.data() + A::kPageHdr, len - A::kPageHdr, addr);
        out = bo->scratch.data();
      }
      break;
    case kIoHeader:
      put_le16(buf + A::kHdrAge, uint16_t(get_le16(buf + A::kHdrAge) + 1));
      break;
    case kIoPageHdr:
      put_le16(buf + A::kPgAge, uint16_t(get_le16(buf + A::kPgAge) + 1));
      break;
    default:
      os_fault("BT.C", __LINE__, "bt.c biwrite, invalid switch case");
      break;
  }
  if (bo->change_depth > 0) keep_before_image(h, addr, kind);
  if (!write_at(h, addr, out, len)) {
    bo->cache.erase(addr);
    return 0;
  }
  if (kind == kIoPage) bo->cache.store(addr, buf, len);
  if (kind == kIoPageHdr) bo->cache.patch(addr, buf, len);
  if (addr == h->page && buf != h->pbuf.data()) {
    std::memcpy(h->pbuf.data(), buf, std::min<size_t>(len, h->pbuf.size()));
    if (len >= h->pbuf.size())
      h->pbuf_page = addr;
    else if (h->pbuf_page != addr)
      h->pbuf_page = A::kNone;  // a page header over another page's bytes
  } else if (buf == h->pbuf.data() && kind == kIoPage) {
    h->pbuf_page = addr;
  }
  h->status = kNtvOk;
  return 1;
}

template <class A>
typename A::addr_t bpage_alloc(BAccess<A>* h) {
  using addr_t = typename A::addr_t;
  uint8_t* hd = h->bo->hdr;
  std::vector<uint8_t> fresh(kKeyPageSize, kFreshPageFill);
  std::memset(fresh.data(), 0, A::kPageHdr);
  put_le16(fresh.data() + A::kPgAge, 1);
  addr_t head = A::get(hd + A::kHdrFreeHead);
  if (head != 0) {
    uint8_t ph[A::kPageHdr];
    if (!bread_into(h, ph, A::kPageHdr, kIoPageHdr, head, 2)) return 0;
    // A free page holds no entries and names the next free page or none:
    // anything else is a chain that runs into pages in use or round in a
    // circle.
    const addr_t next = A::get(ph + A::kPgParent);
    if (Geo<A>::count(ph) != 0 || next == head || (next != 0 && !page_addr_ok(next, A::get(hd + A::kHdrEof)))) {
      h->status = kNtvDamaged;
      return 0;
    }
    A::put(hd + A::kHdrFreeHead, next);
    if (!bhdrwrite(h)) return 0;
    if (!biwrite(h, head, fresh.data(), kKeyPageSize, kIoPage)) return 0;
    return head;
  }
  addr_t eof = A::get(hd + A::kHdrEof);
  FdCache<A>::verify_eof(h->bo->fd, eof);
  if (uint64_t(eof) > A::kMaxAddr - kKeyPageSize) {
    h->status = kNtvTooBig;
    return 0;
  }
  if (!biwrite(h, eof, fresh.data(), kKeyPageSize, kIoPage)) return 0;
  A::put(hd + A::kHdrEof, addr_t(eof + kKeyPageSize));
  FdCache<A>::verify_eof(h->bo->fd, addr_t(eof + kKeyPageSize));
  if (!bhdrwrite(h)) return 0;
  return eof;
}

template <class A>
int bpage_free(BAccess<A>* h, typename A::addr_t page) {
  uint8_t* hd = h->bo->hdr;
  uint8_t ph[A::kPageHdr] = {};
  // The page's age goes on from what is on disk.
  if (!bread_into(h, ph, A::kPageHdr, kIoPageHdr, page, 3)) return 0;
  uint16_t age = get_le16(ph + A::kPgAge);
  std::memset(ph, 0, sizeof ph);
  put_le16(ph + A::kPgAge, age);
  A::put(ph + A::kPgParent, A::get(hd + A::kHdrFreeHead));
  if (!biwrite(h, page, ph, A::kPageHdr, kIoPageHdr)) return 0;
  A::put(hd + A::kHdrFreeHead, page);
  return bhdrwrite(h);
}

// ---- Open and close ----

template <class A>
BOpen<A>* bopen(uint16_t* status, const char* path, int opts, const PageCipher* fek) {
  int fd = FdCache<A>::open(path, 0, O_RDWR, 0666);
  if (fd < 0) {
    int e = errno;
    if (!(opts & kBopenCreate) || (opts & kBopenNoCreate)) {
      if (e == EMFILE || e == ENFILE)
        *status = kNtvTooManyFiles;
      else if (e == ENOENT)
        *status = kNtvNoFile;
      else {
        ntv_sys_err(path, e);
        *status = kNtvSysErr;
      }
      return nullptr;
    }
    fd = FdCache<A>::open(path, 0, O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
      e = errno;
      if (e == EMFILE || e == ENFILE)
        *status = kNtvTooManyFiles;
      else if (ntv_disk_full(e))
        *status = kNtvDiskFull;
      else {
        ntv_sys_err(path, e);
        *status = kNtvSysErr;
      }
      return nullptr;
    }
  }
  BOpen<A>* bo = new (std::nothrow) BOpen<A>;
  if (bo == nullptr) {
    FdCache<A>::close(fd);
    *status = kNtvNoMem;
    return nullptr;
  }
  bo->fd = fd;
  bo->fek = fek;
  bo->path = path;
  put_le16(bo->hdr + A::kHdrPageSize, kKeyPageSize);
  BAccess<A> tmp;
  tmp.bo = bo;
  if (!bhdrread(&tmp) && tmp.status == kNtvDamaged) {
    // A damaged header is reported, and the file left as it is.
    FdCache<A>::close(fd);
    delete bo;
    *status = kNtvDamaged;
    return nullptr;
  }
  if (get_le16(bo->hdr + A::kHdrVersion) != kVersion) {
    // A new or unusable header; the driver's format check writes it, with
    // the key blocks of the file key set by bhdrinit.
    *status = kNtvNoFile;
  } else {
    *status = kNtvOk;
  }
  return bo;
}

template <class A>
void bclose(BOpen<A>* bo) {
  if (bo == nullptr || bo->handles != 0) return;
  if (bo->fd >= 0) FdCache<A>::close(bo->fd);
  delete bo;
}

template <class A>
BAccess<A>* baccess(uint16_t* status, BOpen<A>* bo, int key) {
  BAccess<A>* h = new (std::nothrow) BAccess<A>;
  if (h == nullptr) {
    *status = kNtvNoMem;
    return nullptr;
  }
  h->bo = bo;
  h->key = key;
  bo->handles++;
  *status = kNtvOk;
  return h;
}

template <class A>
int bdeaccess(BAccess<A>* h) {
  if (!is_access(h)) return -1;
  h->bo->handles--;
  h->flags = 0;
  delete h;
  return 0;
}

// ---- Keys ----

template <class A>
int getlkey(const uint8_t* hdr, int key, const uint8_t* src, int len, uint8_t* out, int contiguous) {
  // Only the segments' places are needed, not kd_get's comparison kinds
  // (every record walked or written comes here).
  BSeg segs[kMaxSegs];
  const int nseg = bkey_segs<A>(hdr, key, segs);
  int o = 0, run = 0, n = 0;
  for (int i = 0; i < nseg; ++i) {
    const BSeg& s = segs[i];
    if (o >= len) break;
    int from = contiguous ? run : s.off;
    ++n;
    if (pad_partial_keys && len < o + s.len) {
      std::memset(out + o, (s.type & kSegDescending) ? 0xFF : 0x00, s.len);
      std::memcpy(out + o, src + from, size_t(len - o));
    } else {
      std::memcpy(out + o, src + from, s.len);
    }
    o += s.len;
    run += s.len;
  }
  return n;
}

template <class A>
int bkeycmp(BAccess<A>* h, const uint8_t* key, int nseg, const uint8_t* page_key) {
  return key_cmp(kd_get<A>(h->bo->hdr, h->key), key, nseg, page_key);
}

template <class A>
int bsetkeyN(BAccess<A>* h, int key) {
  if (!is_access(h)) return 1;
  if (key < 0 || key >= kMaxKeys) {
    h->status = kNtvNoKey;
    return h->status;
  }
  if (key != h->key) {
    clear_position(h);
    h->prev_key = h->key;
    h->key = key;
  }
  h->status = kNtvOk;
  return h->status;
}

template <class A>
int bsetkey(BAccess<A>* h, BKeyDesc* kd, int create) {
  if (!is_access(h)) return kNtvNotAccess;
  int len = 0;
  for (int i = 0; i < kd->nseg && i < kMaxSegs; ++i) len += kd->seg[i].len;
  // Keys longer than a page entry's key field are refused, never cut.
  if (kd->nseg < 1 || kd->nseg > kMaxSegs || len > kMaxKeyLen || len == 0) {
    h->status = kNtvNoKey;
    return h->status;
  }
  kd->keylen = uint16_t(len);
  int write = create ? 1 : 0;
  // Inside a change the change holds the lock, and a new key is part of it.
  const bool own_lock = h->bo->change_depth == 0;
  auto unlock = [&] {
    if (own_lock) bunlock(h, write);
  };
  if (own_lock && !block(h, write)) {
    h->status = kNtvLocked;
    return h->status;
  }
  h->status = kNtvOk;
  if (!bhdrcheck(h) && h->status == kNtvDamaged) {
    unlock();
    h->status = kNtvDamaged;
    return h->status;
  }
  uint8_t* hd = h->bo->hdr;
  int nkeys = hd[A::kHdrKeyCount];
  for (int k = 0; k < nkeys && k < kMaxKeys; ++k) {
    Kd<A> have = kd_get<A>(hd, k);
    if (have.nseg != kd->nseg) continue;
    bool same = true;
    for (int i = 0; i < kd->nseg && same; ++i)
      same = have.seg[i].type == kd->seg[i].type && have.seg[i].off == kd->seg[i].off &&
             have.seg[i].len == kd->seg[i].len;
    if (same) {
      unlock();
      kd->index = uint8_t(k);
      return bsetkeyN(h, k);
    }
  }
  if (!create || nkeys >= kMaxKeys) {
    unlock();
    h->status = kNtvNoKey;
    return h->status;
  }
  std::vector<uint8_t> root(kKeyPageSize, 0);
  typename A::addr_t ra = bpage_alloc(h);
  if (ra == 0 || !biwrite(h, ra, root.data(), kKeyPageSize, kIoPage)) {
    uint16_t st = h->status;
    unlock();
    h->status = st;
    return st;
  }
  uint8_t* p = kd_ptr<A>(hd, nkeys);
  std::memset(p, 0, A::kKeyDescSize);
  A::put(p + A::kKdRoot, ra);
  p[A::kKdIndex] = uint8_t(nkeys);
  p[A::kKdSegCount] = kd->nseg;
  put_le16(p + A::kKdKeyLen, uint16_t(len));
  for (int i = 0; i < kd->nseg; ++i) {
    uint8_t* s = p + A::kKdSegs + i * kSegSize;
    s[0] = kd->seg[i].type;
    s[1] = kd->seg[i].len;
    put_le16(s + 2, kd->seg[i].off);
  }
  hd[A::kHdrKeyCount] = uint8_t(nkeys + 1);
  if (!bhdrwrite(h)) {
    uint16_t st = h->status;
    unlock();
    h->status = st;
    return st;
  }
  unlock();
  kd->index = uint8_t(nkeys);
  bsetkeyN(h, nkeys);
  h->status = kNtvKeyCreated;
  return h->status;
}

// ---- Search and stepping ----

namespace bt_state {

enum class Find { kFound, kNotFound, kAbove };

template <class A>
struct Tree {
  using addr_t = typename A::addr_t;
  BAccess<A>* h;
  Kd<A> kd;
  Geo<A> g;
  explicit Tree(BAccess<A>* hh) : h(hh), kd(kd_get<A>(hh->bo->hdr, hh->key)), g(kd.keylen) {}

  // Pages one operation may read: a descent, a step or an update reads a
  // few per level. More means links that lead round in a circle.
  static constexpr int kMaxReads = 4096;
  int reads = 0;

  int cmp(const uint8_t* key, int n, const uint8_t* pkey) const { return key_cmp(kd, key, n, pkey); }

  Find findkey(const uint8_t* p, const uint8_t* key, int n, int* at) const {
    return findkey_in(p, Geo<A>::count(p), key, n, at);
  }
  // The search of the first cnt entries of page p, the count given: the
  // page may be the mapping, whose count can change under the search.
  Find findkey_in(const uint8_t* p, int cnt, const uint8_t* key, int n, int* at) const {
    int lo = 0, hi = cnt;
    while (lo < hi) {
      int mid = (lo + hi - 1) / 2;
      int c = cmp(key, n, g.key(p, mid));
      if (c == 0) {
        if (n >= kd.nseg || lo >= mid) {
          *at = mid;
          return Find::kFound;
        }
        hi = mid + 1;
      } else if (c < 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    *at = lo;
    return lo >= cnt ? Find::kAbove : Find::kNotFound;
  }

  int findlink(const uint8_t* p, addr_t child) const {
    int cnt = Geo<A>::count(p);
    for (int j = 0; j <= cnt; ++j)
      if (g.down(p, j) == child) return j;
    return -1;
  }

  bool read(addr_t a, uint8_t* buf) {
    BReadDesc rd;
    rd.buf = buf;
    rd.len = kKeyPageSize;
    rd.kind = kIoPage;
    int got = 0;
    bool own = buf == h->pbuf.data();
    if (own) h->pbuf_page = A::kNone;
    if (++reads > kMaxReads || !page_addr_ok(a, A::get(h->bo->hdr + A::kHdrEof))) {
      h->status = kNtvDamaged;
      return false;
    }
    if (!biread(h, &rd, a, &got, 4)) return false;
    if (own) {
      h->rd = rd;
      h->pbuf_page = a;
    }
    if (Geo<A>::count(buf) > g.M) {
      h->status = kNtvDamaged;
      return false;
    }
    return true;
  }
  // Reads a page into the handle's buffer and makes it the current page.
  bool load(addr_t a) {
    if (!read(a, h->pbuf.data())) return false;
    h->page = a;
    return true;
  }
  bool write(addr_t a, uint8_t* buf) { return biwrite(h, a, buf, kKeyPageSize, kIoPage) != 0; }

  // Makes entry i of the current page the handle's current entry.
  void take(int i) {
    const uint8_t* p = h->pbuf.data();
    h->idx = int16_t(i);
    h->pos_gen = h->bo->cache.gen();
    h->dseek = g.dseek(p, i);
    std::memcpy(h->cur_key, g.key(p, i), size_t(kd.keylen));
  }
};

}  // namespace

namespace bt_state {

// Checks the header (once per locked operation) and the selected key, and
// takes the key's descriptor into the tree.
template <class A>
int getheader(Tree<A>& t) {
  BAccess<A>* h = t.h;
  if (!is_access(h)) return kNtvNotAccess;
  if (!bhdrcheck(h)) {
    h->status = h->status ? h->status : kNtvDamaged;
    return h->status;
  }
  if (h->key < 0 || h->key >= h->bo->hdr[A::kHdrKeyCount]) {
    h->status = kNtvNoKey;
    return h->status;
  }
  t.kd = kd_get<A>(h->bo->hdr, h->key);
  t.g = Geo<A>(t.kd.keylen);
  return kNtvOk;
}

template <class A>
int getroot(Tree<A>& t) {
  BAccess<A>* h = t.h;
  if (getheader(t) != kNtvOk) return h->status;
  h->page = A::kNone;
  h->idx = -1;
  typename A::addr_t a = t.kd.root;
  if (!t.load(a)) return h->status;
  // The recorded root may lag behind a root split or collapse of another
  // session: climb to the real one. Bounded against a cycle in the chain.
  for (int depth = 0; Geo<A>::parent(h->pbuf.data()) != 0; ++depth) {
    if (depth > 64) {
      h->status = kNtvDamaged;
      return h->status;
    }
    a = Geo<A>::parent(h->pbuf.data());
    if (!t.load(a)) return h->status;
  }
  if (a != t.kd.root) {
    kd_set_root<A>(h->bo->hdr, h->key, a);
    t.kd.root = a;
    if (!bhdrwrite(h)) return h->status;
  }
  h->status = kNtvOk;
  return kNtvOk;
}

// Reads page `a` from the file into the handle's buffer when it is a leaf
// of sane size: the only page a fast path trusts.
template <class A>
bool load_leaf(Tree<A>& t, typename A::addr_t a) {
  BAccess<A>* h = t.h;
  uint16_t keep = h->status;
  if (!t.load(a)) {
    h->status = keep;
    return false;
  }
  const uint8_t* p = h->pbuf.data();
  int cnt = Geo<A>::count(p);
  return cnt > 0 && t.g.down(p, 0) == 0;
}

// Search of a whole key that descends through pages kept from earlier
// operations and reads only the leaf it reaches. Pages are only allocated
// or freed with a header write, so while the header is unchanged the kept
// pages lead to pages of this key's tree, maybe with moved entries. The
// leaf read now decides: keys are unique and ascend along the tree, so a
// key found in it, or lying between two of its keys, is placed exactly.
// Returns false (nothing decided) to leave the search to the full descent.
template <class A>
bool fast_seek(Tree<A>& t, int mode, const uint8_t* key, int n) {
  using addr_t = typename A::addr_t;
  BAccess<A>* h = t.h;
  BtCache& c = h->bo->cache;
  if (n < t.kd.nseg) return false;
  addr_t a = t.kd.root;
  const uint8_t* p = c.current(a);
  if (p == nullptr) p = c.hint(a);
  if (p == nullptr || Geo<A>::parent(p) != 0) return false;
  int at = 0;
  for (int depth = 0; t.g.down(p, 0) != 0; ++depth) {
    if (depth > 64 || Geo<A>::count(p) >= t.g.M) return false;
    if (t.findkey(p, key, n, &at) == Find::kFound) return false;
    a = t.g.down(p, at);
    p = c.current(a);
    if (p == nullptr) p = c.hint(a);
    if (p == nullptr) return false;
  }
  if (!load_leaf(t, a)) return false;
  const uint8_t* leaf = h->pbuf.data();
  int cnt = Geo<A>::count(leaf);
  Find res = t.findkey(leaf, key, n, &at);
  if (res == Find::kFound) {
    if (!(mode & kSeekEqual)) return false;
    t.take(at);
    h->state = kPosEqual;
  } else if (at > 0 && at < cnt && (mode & kSeekGreater)) {
    t.take(at);
    h->state = kPosAbove;
  } else if (at > 0 && at < cnt && (mode & kSeekLess)) {
    t.take(at - 1);
    h->state = kPosBelow;
  } else {
    return false;
  }
  h->status = kNtvOk;
  return true;
}

// A step inside the leaf of the current position: when no page has been
// allocated or freed since the position was taken, the remembered page
// is still a leaf of this tree, and when it still holds the remembered
// entry at the remembered place, its neighbour there is the next entry
// of the walk. Returns false to leave the step to the re-find by key.
template <class A>
bool fast_step(BAccess<A>* h, bool fwd) {
  if (h->page == A::kNone || h->idx < 0 || h->dseek == A::kNone) return false;
  Tree<A> t(h);
  if (getheader(t) != kNtvOk) return false;
  if (h->pos_gen != h->bo->cache.gen()) return false;
  int i = h->idx;
  typename A::addr_t was_dseek = h->dseek;
  uint8_t was_key[256];
  std::memcpy(was_key, h->cur_key, size_t(t.kd.keylen));
  if (!load_leaf(t, h->page)) return false;
  const uint8_t* p = h->pbuf.data();
  int cnt = Geo<A>::count(p);
  int to = fwd ? i + 1 : i - 1;
  if (cnt > t.g.M || i >= cnt || to < 0 || to >= cnt) return false;
  if (t.g.dseek(p, i) != was_dseek || std::memcmp(t.g.key(p, i), was_key, size_t(t.kd.keylen)) != 0) return false;
  t.take(to);
  h->state = kPosEqual;
  h->status = kNtvOk;
  return true;
}

// One step along the in-order walk from the current entry: forwards
// (skipnext) or backwards (skipprev). Down the near child's subtree to its
// outermost leaf entry, else the neighbour in the page, else up to the first
// ancestor with an entry on that side; at the root, status 8.
template <class A>
int skip(Tree<A>& t, bool fwd) {
  BAccess<A>* h = t.h;
  const auto& g = t.g;
  uint8_t* p = h->pbuf.data();
  auto cnt = [&] { return Geo<A>::count(p); };
  int i = h->idx;
  typename A::addr_t link = g.down(p, fwd ? i + 1 : i);
  if (link != 0) {
    if (!t.load(link)) return h->status;
    while (g.down(p, fwd ? 0 : cnt()) != 0)
      if (!t.load(g.down(p, fwd ? 0 : cnt()))) return h->status;
    if (cnt() == 0) return fail(h, kNtvDamaged), h->status;
    t.take(fwd ? 0 : cnt() - 1);
  } else if (fwd ? i + 1 < cnt() : i > 0) {
    t.take(fwd ? i + 1 : i - 1);
  } else {
    typename A::addr_t child = h->page;
    for (;;) {
      typename A::addr_t par = Geo<A>::parent(p);
      if (par == 0) {
        h->status = kNtvEof;
        return h->status;
      }
      if (!t.load(par)) return h->status;
      int li = t.findlink(p, child);
      if (li < 0) return fail(h, kNtvDamaged), h->status;
      if (fwd ? li < cnt() : li > 0) {
        t.take(fwd ? li : li - 1);
        break;
      }
      child = par;
    }
  }
  h->status = kNtvOk;
  return kNtvOk;
}

template <class A>
int skipnext(Tree<A>& t) {
  return skip(t, true);
}
template <class A>
int skipprev(Tree<A>& t) {
  return skip(t, false);
}

template <class A>
int bunext_t(BAccess<A>* h);
template <class A>
int buprev_t(BAccess<A>* h);

// Positioned search over the first n segments of `key`.
template <class A>
int blseek(BAccess<A>* h, int mode, const uint8_t* key_in, int n) {
  uint8_t key[256];
  Tree<A> t(h);
  if (getheader(t) != kNtvOk) return h->status;
  std::memcpy(key, key_in, size_t(t.kd.keylen));
  if ((mode & 7) == 0) mode = kSeekEqual;
  if (fast_seek(t, mode, key, n)) return kNtvOk;
  if (getroot(t) != kNtvOk) return h->status;
  const auto& g = t.g;
  uint8_t* p = h->pbuf.data();
  bool full = n >= t.kd.nseg;
  bool has_cand = false;
  typename A::addr_t cand_page = 0;
  int cand_idx = 0;
  Find res = Find::kNotFound;
  int at = 0;
  for (;;) {
    res = t.findkey(p, key, n, &at);
    typename A::addr_t link;
    if (res == Find::kFound) {
      t.take(at);
      if (full || g.down(p, at) == 0) {
        has_cand = false;
        break;
      }
      has_cand = true;
      cand_page = h->page;
      cand_idx = at;
      link = g.down(p, at);
    } else {
      link = g.down(p, at);  // left child of the insertion point, or the last link
    }
    if (link == 0) break;
    if (!t.load(link)) return h->status;
  }
  if (res != Find::kFound && has_cand) {
    // The leftmost key equal over the given segments is the candidate met
    // higher up; every mode goes on from it.
    if (!t.load(cand_page)) return h->status;
    t.take(cand_idx);
    res = Find::kFound;
  }
  if (res == Find::kFound) {
    if (mode & kSeekEqual) {
      h->state = kPosEqual;
      h->status = kNtvOk;
      return kNtvOk;
    }
    if (mode & kSeekGreater) {
      for (;;) {
        int st = bunext_t(h);
        if (st == kNtvEof) break;
        if (st != kNtvOk) return st;
        if (t.cmp(key, n, h->cur_key) < 0) {
          h->state = kPosAbove;
          h->status = kNtvOk;
          return kNtvOk;
        }
      }
    }
  } else {
    int cnt = Geo<A>::count(p);
    if (cnt == 0) {
      h->status = Geo<A>::parent(p) != 0 ? kNtvDamaged : kNtvNof;
      return h->status;
    }
    if (res == Find::kAbove) {
      if (mode & kSeekGreater) {
        t.take(cnt - 1);
        if (skipnext(t) != kNtvOk) return h->status;
        h->state = kPosAbove;
        return kNtvOk;
      }
      if ((mode & kSeekLess) && at > 0) at = at - 1;
    }
    if (at >= cnt) {
      h->status = kNtvNof;
      return h->status;
    }
    t.take(at);
    if (res == Find::kNotFound && (mode & kSeekGreater)) {
      h->state = kPosAbove;
      h->status = kNtvOk;
      return kNtvOk;
    }
    if (res == Find::kAbove && (mode & kSeekLess)) {
      h->state = kPosBelow;
      h->status = kNtvOk;
      return kNtvOk;
    }
  }
  if (!(mode & kSeekLess)) {
    h->status = kNtvNof;
    return h->status;
  }
  for (;;) {
    int st = buprev_t(h);
    if (st == kNtvEof) {
      h->status = kNtvNof;
      return h->status;
    }
    if (st != kNtvOk) return st;
    if (t.cmp(key, n, h->cur_key) > 0) {
      h->state = kPosBelow;
      h->status = kNtvOk;
      return kNtvOk;
    }
  }
}

}  // namespace

template <class A>
int bsync(BAccess<A>* h, int mode) {
  if (!is_access(h)) return kNtvNotAccess;
  if (h->key < 0 || h->dseek == A::kNone) {
    if (h->status == kNtvOk) h->status = kNtvEof;
    return h->status;
  }
  typename A::addr_t want = h->dseek;
  uint8_t key[256];
  std::memcpy(key, h->cur_key, sizeof key);
  h->idx = -1;
  int st = blseek(h, mode, key, kMaxSegs);
  if (st != kNtvOk) return st;
  if (h->state == kPosEqual && h->dseek != want) {
    if (mode & kSeekLess)
      h->state = kPosBelow;
    else if (mode & kSeekGreater)
      h->state = kPosEqual;
    else
      h->status = kNtvNof;
  }
  return h->status;
}

namespace bt_state {

// Keys are unique in the key's order and ascend along the walk: a step that
// does not reach a key beyond the one it left, in its direction, went
// through an index that is out of order or leads round in a circle. Then
// the step is damage and the walk ends (status 12).
template <class A>
int walk_went_on(BAccess<A>* h, const uint8_t* was, bool fwd) {
  if (h->status != kNtvOk) return h->status;
  int c = hdr_key_cmp<A>(h->bo->hdr, h->key, h->cur_key, was);
  if (fwd ? c > 0 : c < 0) return kNtvOk;
  clear_position(h);
  h->status = kNtvDamaged;
  return h->status;
}

// A step re-finds the position first: on a key above (below) the
// remembered one, that key already is the next (previous) entry.
template <class A>
int bustep(BAccess<A>* h, bool fwd) {
  uint8_t was[sizeof h->cur_key];
  std::memcpy(was, h->cur_key, sizeof was);
  if (fast_step(h, fwd)) return walk_went_on(h, was, fwd);
  int st = bsync(h, kSeekEqual | (fwd ? kSeekGreater : kSeekLess));
  if (st == kNtvNof) st = h->status = kNtvEof;
  if (st != kNtvOk) return st;
  if (h->state == (fwd ? kPosAbove : kPosBelow)) return walk_went_on(h, was, fwd);
  Tree<A> t(h);
  if ((fwd ? skipnext(t) : skipprev(t)) != kNtvOk) return h->status;
  return walk_went_on(h, was, fwd);
}

template <class A>
int bunext_t(BAccess<A>* h) {
  return bustep(h, true);
}

template <class A>
int buprev_t(BAccess<A>* h) {
  return bustep(h, false);
}

template <class A>
int buend(BAccess<A>* h, bool last) {
  Tree<A> t(h);
  if (getroot(t) != kNtvOk) return h->status;
  uint8_t* p = h->pbuf.data();
  for (;;) {
    int cnt = Geo<A>::count(p);
    typename A::addr_t link = t.g.down(p, last ? cnt : 0);
    if (link == 0) break;
    if (!t.load(link)) return h->status;
  }
  int cnt = Geo<A>::count(p);
  if (cnt == 0) {
    clear_position(h);
    h->status = Geo<A>::parent(p) != 0 ? kNtvDamaged : kNtvOk;
    return h->status;
  }
  t.take(last ? cnt - 1 : 0);
  h->state = kPosEqual;
  h->status = kNtvOk;
  return kNtvOk;
}

}  // namespace

// ---- Insert, delete and balancing ----

namespace bt_state {

// Work pages of the updates, taken before any page is written and kept
// for the session once they exist. Their content is read or cleared by
// whoever uses them.
struct Work {
  std::vector<uint8_t> P, Par, L, R, N, X;
  bool take() {
    if (X.size() == size_t(kKeyPageSize)) return true;
    try {
      for (auto* v : {&P, &Par, &L, &R, &N, &X}) v->resize(kKeyPageSize);
    } catch (const std::bad_alloc&) {
      for (auto* v : {&P, &Par, &L, &R, &N, &X}) std::vector<uint8_t>().swap(*v);
      return false;
    }
    return true;
  }
};

Work g_work;

template <class A>
struct Balancer {
  using addr_t = typename A::addr_t;
  Tree<A>& t;
  Work& w;
  BAccess<A>* h;
  const Geo<A>& g;
  int M;
  Balancer(Tree<A>& tt, Work& ww) : t(tt), w(ww), h(tt.h), g(tt.g), M(tt.g.M) {}

  bool set_parent_page(addr_t child, addr_t parent) {
    if (child == 0) return true;
    uint8_t ph[A::kPageHdr];
    if (!bread_into(h, ph, A::kPageHdr, kIoPageHdr, child, 5)) return false;
    Geo<A>::set_parent(ph, parent);
    return biwrite(h, child, ph, A::kPageHdr, kIoPageHdr) != 0;
  }

  // Moves n entries from the front of R to the end of L through the
  // parent's entry s.
  bool rotate_left(uint8_t* par, int s, uint8_t* L, addr_t la, uint8_t* R, int n) {
    int cl = Geo<A>::count(L), cr = Geo<A>::count(R);
    g.copy_ak(L, cl, par, s);
    g.set_down(L, cl + 1, g.down(R, 0));
    if (!set_parent_page(g.down(R, 0), la)) return false;
    for (int j = 0; j < n - 1; ++j) {
      std::memcpy(g.entry(L, cl + 1 + j), g.entry(R, j), size_t(g.E));
      if (!set_parent_page(g.down(R, j + 1), la)) return false;
    }
    g.copy_ak(par, s, R, n - 1);
    std::memmove(R + A::kPageHdr, R + A::kPageHdr + n * g.E, size_t(A::kAddrSize + (cr - n) * g.E));
    Geo<A>::set_count(L, cl + n);
    Geo<A>::set_count(R, cr - n);
    return true;
  }

  // Moves the last n entries of L to the front of R through the parent's
  // entry s.
  bool rotate_right(uint8_t* par, int s, uint8_t* L, uint8_t* R, addr_t ra, int n) {
    int cl = Geo<A>::count(L), cr = Geo<A>::count(R);
    std::memmove(R + A::kPageHdr + n * g.E, R + A::kPageHdr, size_t(A::kAddrSize + cr * g.E));
    g.copy_ak(R, n - 1, par, s);
    for (int j = 0; j < n - 1; ++j) std::memcpy(g.entry(R, j), g.entry(L, cl - n + 1 + j), size_t(g.E));
    g.set_down(R, 0, g.down(L, cl - n + 1));
    for (int j = 0; j < n; ++j)
      if (!set_parent_page(g.down(R, j), ra)) return false;
    g.copy_ak(par, s, L, cl - n);
    Geo<A>::set_count(L, cl - n);
    Geo<A>::set_count(R, cr + n);
    return true;
  }

  // Removes parent entry s together with the down link after it.
  void drop_after(uint8_t* par, int s) {
    int c = Geo<A>::count(par);
    std::memmove(g.entry(par, s), g.entry(par, s + 1), size_t((c - s - 1) * g.E));
    Geo<A>::set_count(par, c - 1);
  }
  // Removes parent entry s together with the down link before it.
  void drop_before(uint8_t* par, int s) {
    g.set_down(par, s, g.down(par, s + 1));
    drop_after(par, s);
  }

  bool rebalance(addr_t parent, addr_t page) {
    if (!t.read(page, w.P.data())) return false;
    int c = Geo<A>::count(w.P.data());
    if (c == M) return balance_full(parent, page);
    if (c < M / 2 && parent != 0) return balance_empty(parent, page);
    return true;
  }

  // Reads the parent of page pa and pa's neighbours (0 when absent) into the
  // work pages; *i is pa's link in the parent and *cpar the parent's count.
  bool load_family(addr_t parent, addr_t pa, int* i, int* cpar, addr_t* la, addr_t* ra) {
    uint8_t *par = w.Par.data(), *L = w.L.data(), *R = w.R.data();
    if (!t.read(parent, par)) return false;
    *i = t.findlink(par, pa);
    if (*i < 0) return fail(h, kNtvDamaged);
    *cpar = Geo<A>::count(par);
    *la = *i > 0 ? g.down(par, *i - 1) : 0;
    *ra = *i < *cpar ? g.down(par, *i + 1) : 0;
    if (*la && !t.read(*la, L)) return false;
    if (*ra && !t.read(*ra, R)) return false;
    return true;
  }

  bool balance_full(addr_t parent, addr_t pa) {
    if (parent == 0) return balance_split(pa);
    uint8_t *P = w.P.data(), *par = w.Par.data(), *L = w.L.data(), *R = w.R.data();
    int i, cpar;
    addr_t la, ra;
    if (!load_family(parent, pa, &i, &cpar, &la, &ra)) return false;
    int room = 0, sibs = 0;
    if (la) room += M - Geo<A>::count(L) - 1, ++sibs;
    if (ra) room += M - Geo<A>::count(R) - 1, ++sibs;
    if (room >= M / 4 && room >= 4 * sibs) {
      bool moved = false;
      if (la) {
        int r = M - Geo<A>::count(L) - 1;
        if (r >= 2) {
          if (!rotate_left(par, i - 1, L, la, P, r / 2) || !t.write(la, L)) return false;
          moved = true;
        }
      }
      if (ra) {
        int r = M - Geo<A>::count(R) - 1;
        if (r >= 2) {
          if (!rotate_right(par, i, P, R, ra, r / 2) || !t.write(ra, R)) return false;
          moved = true;
        }
      }
      if (moved) return t.write(pa, P) && t.write(parent, par);
    }
    return balance_split(pa);
  }

  bool balance_split(addr_t pa) {
    uint8_t *P = w.P.data(), *par = w.Par.data(), *N = w.N.data();
    addr_t parent = Geo<A>::parent(P);
    if (parent != 0) {
      if (!t.read(parent, par)) return false;
    } else {
      parent = bpage_alloc(h);
      if (parent == 0) return false;
      std::memset(par, 0, kKeyPageSize);
      g.set_down(par, 0, pa);
      kd_set_root<A>(h->bo->hdr, h->key, parent);
      t.kd.root = parent;
      if (!bhdrwrite(h)) return false;
      Geo<A>::set_parent(P, parent);
    }
    int i = t.findlink(par, pa);
    if (i < 0) return fail(h, kNtvDamaged);
    addr_t na = bpage_alloc(h);
    if (na == 0) return false;
    std::memset(N, 0, kKeyPageSize);
    Geo<A>::set_parent(N, parent);
    int cpar = Geo<A>::count(par), cp = Geo<A>::count(P);
    std::memmove(g.entry(par, i + 1), g.entry(par, i), size_t((cpar - i) * g.E));
    g.set_down(N, 0, g.down(P, cp));
    if (!set_parent_page(g.down(P, cp), na)) return false;
    g.copy_ak(par, i, P, cp - 1);
    g.set_down(par, i + 1, na);
    Geo<A>::set_count(P, cp - 1);
    Geo<A>::set_count(par, cpar + 1);
    int n = (cp - 1) / 2;
    if (n > 0 && !rotate_right(par, i, P, N, na, n)) return false;
    if (!t.write(pa, P) || !t.write(na, N) || !t.write(parent, par)) return false;
    if (Geo<A>::count(par) >= M) return rebalance(Geo<A>::parent(par), parent);
    return true;
  }

  bool balance_empty(addr_t parent, addr_t pa) {
    uint8_t *P = w.P.data(), *par = w.Par.data(), *L = w.L.data(), *R = w.R.data();
    int i, cpar;
    addr_t la, ra;
    if (!load_family(parent, pa, &i, &cpar, &la, &ra)) return false;
    int sibs = (la ? 1 : 0) + (ra ? 1 : 0);
    if (sibs == 0) return true;
    auto cnt = [](const uint8_t* b) { return Geo<A>::count(b); };
    int total = cnt(P) + (la ? cnt(L) : 0) + (ra ? cnt(R) : 0);
    bool lchg = false, rchg = false;
    if ((M - 1) * sibs - 2 > total) {
      if (la) {
        int target = total / sibs;
        int n = target >= M - 1 ? M - cnt(L) - 1 : target - cnt(L);
        n = std::min(n, cnt(P));
        if (n > 0) {
          if (!rotate_left(par, i - 1, L, la, P, n)) return false;
          lchg = true;
        }
      }
      if (ra) {
        int n = cnt(P) + cnt(R) >= M - 1 ? M - cnt(R) - 1 : cnt(P);
        if (n > 0) {
          if (!rotate_right(par, i, P, R, ra, n)) return false;
          rchg = true;
        }
      }
    } else {
      if (cnt(P) > 0) return true;
      if (la && cnt(L) > M / 2) {
        if (!rotate_right(par, i - 1, L, P, pa, cnt(L) - M / 2)) return false;
        lchg = true;
      }
      if (ra && cnt(R) > M / 2) {
        if (!rotate_left(par, i, P, pa, R, cnt(R) - M / 2)) return false;
        rchg = true;
      }
    }
    bool freed = false;
    if (cnt(P) == 0) {
      addr_t child = g.down(P, 0);
      if (la && cnt(L) < M - 1) {
        int cl = cnt(L);
        g.copy_ak(L, cl, par, i - 1);
        g.set_down(L, cl + 1, child);
        Geo<A>::set_count(L, cl + 1);
        if (!set_parent_page(child, la)) return false;
        drop_after(par, i - 1);
        lchg = true;
      } else if (ra && cnt(R) < M - 1) {
        int cr = cnt(R);
        std::memmove(R + A::kPageHdr + g.E, R + A::kPageHdr, size_t(A::kAddrSize + cr * g.E));
        g.copy_ak(R, 0, par, i);
        g.set_down(R, 0, child);
        Geo<A>::set_count(R, cr + 1);
        if (!set_parent_page(child, ra)) return false;
        drop_before(par, i);
        rchg = true;
      } else {
        return fail(h, kNtvDamaged);
      }
      freed = true;
    }
    if (lchg && !t.write(la, L)) return false;
    if (rchg && !t.write(ra, R)) return false;
    if (freed) {
      if (!bpage_free(h, pa)) return false;
    } else if (!t.write(pa, P)) {
      return false;
    }
    if (!t.write(parent, par)) return false;
    if (cnt(par) < M / 2) {
      addr_t gp = Geo<A>::parent(par);
      if (gp != 0) return rebalance(gp, parent);
      if (cnt(par) == 0) {
        // The root lost its last separator: its one child becomes the root.
        addr_t only = g.down(par, 0);
        uint8_t* nb = only == la ? L : R;
        Geo<A>::set_parent(nb, 0);
        if (!t.write(only, nb)) return false;
        kd_set_root<A>(h->bo->hdr, h->key, only);
        t.kd.root = only;
        if (!bhdrwrite(h)) return false;
        if (!bpage_free(h, parent)) return false;
      }
    }
    return true;
  }

  // Deletes entry i of the page held in buffer `pg` at address a.
  bool deletekey(uint8_t* pg, addr_t a, int i) {
    addr_t right = g.down(pg, i + 1);
    if (right != 0) {
      uint8_t* leaf = w.X.data();
      addr_t la = right;
      if (!t.read(la, leaf)) return false;
      while (g.down(leaf, 0) != 0) {
        la = g.down(leaf, 0);
        if (!t.read(la, leaf)) return false;
      }
      if (Geo<A>::count(leaf) == 0) return fail(h, kNtvDamaged);
      g.copy_ak(pg, i, leaf, 0);
      if (!t.write(a, pg)) return false;
      std::memcpy(w.P.data(), leaf, kKeyPageSize);
      return delete_in_leaf(w.P.data(), la, 0);
    }
    if (pg != w.P.data()) std::memcpy(w.P.data(), pg, kKeyPageSize);
    return delete_in_leaf(w.P.data(), a, i);
  }

  bool delete_in_leaf(uint8_t* pg, addr_t a, int i) {
    int c = Geo<A>::count(pg);
    std::memmove(g.entry(pg, i), g.entry(pg, i + 1), size_t((c - i - 1) * g.E));
    Geo<A>::set_count(pg, c - 1);
    if (!t.write(a, pg)) return false;
    addr_t parent = Geo<A>::parent(pg);
    if (c - 1 < M / 2 && parent != 0) return rebalance(parent, a);
    return true;
  }
};

}  // namespace

namespace bt_state {

// Writes the tree of the entries (bload's layout) taken in the order `ord`
// names them, which is the key's order with no two keys equal.
template <class A>
int bload_ordered(BAccess<A>* h, const std::vector<uint8_t>& entries, std::vector<uint32_t> ord) {
  using addr_t = typename A::addr_t;
  Tree<A> t(h);
  if (getroot(t) != kNtvOk) return h->status;
  const Geo<A>& g = t.g;
  const addr_t root = h->page;
  if (Geo<A>::count(h->pbuf.data()) != 0) return fail(h, kNtvDamaged), h->status;
  const size_t es = size_t(A::kAddrSize + t.kd.keylen);
  h->status = kNtvOk;
  if (ord.empty()) return kNtvOk;
  const uint8_t* base = entries.data();

  // The pages, level by level from the leaves: a level of m entries over
  // m + 1 pages below (none at the leaves) becomes the fewest pages that
  // hold them, full but for the entries that go up between them, the same
  // number of entries in each give or take one.
  struct Node {
    std::vector<uint32_t> ents;  // indices into `entries`
    std::vector<uint32_t> kids;  // node numbers
  };
  std::vector<Node> nodes;
  const size_t cap = size_t(g.M - 1);  // a page holding M entries is split
  std::vector<uint32_t> ents = std::move(ord), kids;
  while (ents.size() > cap) {
    const size_t m = ents.size();
    const size_t pages = (m + 1 + cap) / (cap + 1);
    const size_t stay = m - (pages - 1);
    std::vector<uint32_t> up_ents, up_kids;
    size_t e = 0, k = 0;
    for (size_t j = 0; j < pages; ++j) {
      const size_t c = stay / pages + (j < stay % pages ? 1 : 0);
      Node nd;
      nd.ents.assign(ents.begin() + ptrdiff_t(e), ents.begin() + ptrdiff_t(e + c));
      e += c;
      if (!kids.empty()) {
        nd.kids.assign(kids.begin() + ptrdiff_t(k), kids.begin() + ptrdiff_t(k + c + 1));
        k += c + 1;
      }
      up_kids.push_back(uint32_t(nodes.size()));
      nodes.push_back(std::move(nd));
      if (j + 1 < pages) up_ents.push_back(ents[e++]);
    }
    ents = std::move(up_ents);
    kids = std::move(up_kids);
  }
  nodes.push_back(Node{std::move(ents), std::move(kids)});

  // Every page but the root goes behind the end of the file, in order.
  uint8_t* hd = h->bo->hdr;
  const addr_t eof = A::get(hd + A::kHdrEof);
  FdCache<A>::verify_eof(h->bo->fd, eof);
  const uint64_t grow = uint64_t(nodes.size() - 1) * kKeyPageSize;
  if (uint64_t(eof) > A::kMaxAddr - grow) return fail(h, kNtvTooBig), h->status;
  const size_t root_no = nodes.size() - 1;
  auto addr_of = [&](size_t no) { return no == root_no ? root : addr_t(eof + no * kKeyPageSize); };
  std::vector<addr_t> parent(nodes.size(), 0);
  for (size_t no = 0; no < nodes.size(); ++no)
    for (uint32_t kid : nodes[no].kids) parent[kid] = addr_of(no);
  auto encode = [&](size_t no, uint8_t* p) {
    const Node& nd = nodes[no];
    std::memset(p, 0, kKeyPageSize);
    Geo<A>::set_parent(p, parent[no]);
    Geo<A>::set_count(p, int(nd.ents.size()));
    put_le16(p + A::kPgAge, 1);
    for (size_t i = 0; i < nd.ents.size(); ++i)
      std::memcpy(g.entry(p, int(i)), base + size_t(nd.ents[i]) * es, es);
    for (size_t j = 0; j < nd.kids.size(); ++j) g.set_down(p, int(j), addr_of(nd.kids[j]));
  };
  constexpr size_t kChunk = 128;  // pages a write
  std::vector<uint8_t> buf(kChunk * kKeyPageSize);
  for (size_t first = 0; first < root_no; first += kChunk) {
    const size_t cnt = std::min(kChunk, root_no - first);
    for (size_t i = 0; i < cnt; ++i) {
      uint8_t* p = buf.data() + i * kKeyPageSize;
      encode(first + i, p);
      if (h->bo->fek != nullptr)
        h->bo->fek->encipher(p + A::kPageHdr, kKeyPageSize - A::kPageHdr, uint64_t(addr_of(first + i)));
    }
    if (!write_at(h, uint64_t(addr_of(first)), buf.data(), cnt * kKeyPageSize)) return h->status;
  }
  A::put(hd + A::kHdrEof, addr_t(eof + grow));
  FdCache<A>::verify_eof(h->bo->fd, addr_t(eof + grow));
  if (!bhdrwrite(h)) return h->status;
  // The root keeps its age, which its write raises.
  const uint16_t age = get_le16(h->pbuf.data() + A::kPgAge);
  std::vector<uint8_t> top(kKeyPageSize);
  encode(root_no, top.data());
  put_le16(top.data() + A::kPgAge, age);
  if (!t.write(root, top.data())) return h->status;
  h->page = A::kNone;
  h->idx = -1;
  h->status = kNtvOk;
  return kNtvOk;
}

}  // namespace

template <class A>
int bload(BAccess<A>* h, const std::vector<uint8_t>& entries) {
  if (!is_access(h)) return kNtvNotAccess;
  const Kd<A> kd = kd_get<A>(h->bo->hdr, h->key);
  const size_t es = size_t(A::kAddrSize + kd.keylen);
  const size_t n = entries.size() / es;
  if (n > UINT32_MAX) return fail(h, kNtvTooBig), h->status;
  const uint8_t* base = entries.data();
  auto key = [&](uint32_t i) { return base + size_t(i) * es + A::kAddrSize; };
  std::vector<uint32_t> ord(n);
  for (size_t i = 0; i < n; ++i) ord[i] = uint32_t(i);
  std::sort(ord.begin(), ord.end(), [&](uint32_t a, uint32_t b) { return key_cmp(kd, key(a), kMaxSegs, key(b)) < 0; });
  for (size_t i = 1; i < n; ++i)
    if (key_cmp(kd, key(ord[i - 1]), kMaxSegs, key(ord[i])) == 0) {
      h->status = kNtvDupKey;
      return h->status;
    }
  return bload_ordered(h, entries, std::move(ord));
}

template <class A>
struct BLoadKeys<A>::Impl {
  int key;
  Kd<A> kd;
  const uint8_t* hdr;
  size_t es;
  std::vector<uint8_t> entries;  // address and key, one a record, as they came
  struct Less {
    const Impl* i;
    bool operator()(uint32_t a, uint32_t b) const {
      return key_cmp(i->kd, i->at(a), kMaxSegs, i->at(b)) < 0;
    }
  };
  using Order = std::set<uint32_t, Less>;
  Order order;
  std::vector<typename Order::iterator> placed;  // where each entry went
  Impl(const uint8_t* h, int k)
      : key(k), kd(kd_get<A>(h, k)), hdr(h), es(size_t(A::kAddrSize + kd.keylen)), order(Less{this}) {}
  const uint8_t* at(uint32_t i) const { return entries.data() + size_t(i) * es + A::kAddrSize; }
};

template <class A>
BLoadKeys<A>::BLoadKeys(const uint8_t* hdr, int key) : p_(new Impl(hdr, key)) {}

template <class A>
BLoadKeys<A>::~BLoadKeys() {
  delete p_;
}

template <class A>
int BLoadKeys<A>::key() const {
  return p_->key;
}

template <class A>
size_t BLoadKeys<A>::size() const {
  return p_->placed.size();
}

template <class A>
int BLoadKeys<A>::add(const uint8_t* rec, typename A::addr_t addr) {
  Impl& m = *p_;
  const size_t n = m.placed.size();
  if (n >= UINT32_MAX) return kNtvTooBig;
  m.entries.resize((n + 1) * m.es);
  uint8_t* e = m.entries.data() + n * m.es;
  A::put(e, addr);
  getlkey<A>(m.hdr, m.key, rec, kWholeKey, e + A::kAddrSize, 0);
  const uint32_t i = uint32_t(n);
  // Ascending keys go to the end without a search.
  auto hint = m.order.end();
  if (!m.order.empty() && key_cmp(m.kd, m.at(*std::prev(hint)), kMaxSegs, m.at(i)) >= 0)
    hint = m.order.lower_bound(i);
  if (hint != m.order.end() && key_cmp(m.kd, m.at(*hint), kMaxSegs, m.at(i)) == 0) {
    m.entries.resize(n * m.es);
    return kNtvDupKey;
  }
  m.placed.push_back(m.order.emplace_hint(hint, i));
  return kNtvOk;
}

template <class A>
void BLoadKeys<A>::drop_last() {
  Impl& m = *p_;
  if (m.placed.empty()) return;
  m.order.erase(m.placed.back());
  m.placed.pop_back();
  m.entries.resize(m.placed.size() * m.es);
}

template <class A>
int BLoadKeys<A>::load(BAccess<A>* h) {
  if (!is_access(h)) return kNtvNotAccess;
  if (h->key != p_->key) return fail(h, kNtvNoKey), h->status;
  std::vector<uint32_t> ord(p_->order.begin(), p_->order.end());
  return bload_ordered(h, p_->entries, std::move(ord));
}

template <class A>
int buinsert(BAccess<A>* h, const uint8_t* rec, typename A::addr_t addr) {
  Tree<A> t(h);
  if (getroot(t) != kNtvOk) return h->status;
  uint8_t key[256] = {};
  getlkey<A>(h->bo->hdr, h->key, rec, kWholeKey, key, 0);
  const auto& g = t.g;
  uint8_t* p = h->pbuf.data();
  int at = 0;
  for (;;) {
    if (Geo<A>::count(p) >= g.M) return fail(h, kNtvDamaged), h->status;
    if (t.findkey(p, key, kMaxSegs, &at) == Find::kFound) {
      h->status = kNtvDupKey;
      return h->status;
    }
    typename A::addr_t link = g.down(p, at);
    if (link == 0) break;
    if (!t.load(link)) return h->status;
  }
  Work& w = g_work;
  if (!w.take()) {
    h->status = kNtvNoMem;
    return h->status;
  }
  typename A::addr_t pa = h->page;
  std::memcpy(w.P.data(), p, kKeyPageSize);
  uint8_t* P = w.P.data();
  int c = Geo<A>::count(P);
  std::memmove(g.entry(P, at + 1), g.entry(P, at), size_t((c - at) * g.E));
  uint8_t* e = g.entry(P, at);
  A::put(e, addr);
  std::memcpy(e + A::kAddrSize, key, size_t(t.kd.keylen));
  A::put(e + A::kAddrSize + t.kd.keylen, 0);
  Geo<A>::set_count(P, c + 1);
  if (!t.write(pa, P)) return h->status;
  if (c + 1 >= g.M) {
    Balancer<A> b(t, w);
    if (!b.balance_full(Geo<A>::parent(P), pa)) return h->status ? h->status : kNtvDamaged;
  }
  h->status = kNtvOk;
  return kNtvOk;
}

template <class A>
int budelete(BAccess<A>* h, const uint8_t* rec, typename A::addr_t addr) {
  if (!is_access(h)) return kNtvNotAccess;
  if (h->key < 0) {
    h->status = kNtvNoKey;
    return h->status;
  }
  getlkey<A>(h->bo->hdr, h->key, rec, kWholeKey, h->cur_key, 0);
  h->dseek = addr;
  if (bsync(h, kSeekEqual) != kNtvOk) return h->status;
  if (h->state != kPosEqual) {
    h->status = kNtvNof;
    return h->status;
  }
  Work& w = g_work;
  if (!w.take()) {
    h->status = kNtvNoMem;
    return h->status;
  }
  Tree<A> t(h);
  std::memcpy(w.N.data(), h->pbuf.data(), kKeyPageSize);
  Balancer<A> b(t, w);
  if (!b.deletekey(w.N.data(), h->page, h->idx)) return h->status ? h->status : kNtvDamaged;
  h->status = kNtvOk;
  return kNtvOk;
}

namespace bt_state {

template <class A>
int bumove_rec(BAccess<A>* h, const uint8_t* rec, typename A::addr_t old_addr, typename A::addr_t new_addr) {
  getlkey<A>(h->bo->hdr, h->key, rec, kWholeKey, h->cur_key, 0);
  h->dseek = old_addr;
  if (bsync(h, kSeekEqual) != kNtvOk) return h->status;
  if (h->state != kPosEqual) {
    h->status = kNtvNof;
    return h->status;
  }
  Tree<A> t(h);
  std::vector<uint8_t> pg(h->pbuf);
  A::put(t.g.entry(pg.data(), h->idx), new_addr);
  typename A::addr_t pa = h->page;
  if (!t.write(pa, pg.data())) return h->status;
  clear_position(h);
  h->status = kNtvOk;
  return kNtvOk;
}

// Runs `fn` under the index header lock.
template <class A, class F>
int locked(BAccess<A>* h, int write, F fn) {
  if (!is_access(h)) return kNtvNotAccess;
  if (h->key < 0) {
    h->status = kNtvNoKey;
    return h->status;
  }
  // Inside a change the lock is held already; an update outside one is a
  // change of its own, undone when it fails.
  if (h->bo->change_depth > 0) {
    fn();
    return h->status;
  }
  if (write ? !bchange_begin(h) : !block(h, write)) {
    // A lock that could not be taken is a failure of this call.
    h->status = kNtvLocked;
    return h->status;
  }
  try {
    fn();
  } catch (...) {
    // A fault report that ends the level must not leave the index locked.
    if (write)
      bchange_end(h, true);
    else
      bunlock(h, write);
    throw;
  }
  uint16_t st = h->status;
  if (write)
    bchange_end(h, st == kNtvOk || st == kNtvKeyCreated);
  else
    bunlock(h, write);
  h->status = st;
  return st;
}

}  // namespace

namespace bt_state {

// Steps without the header lock. The handle's page buffer is its page as
// last read or written under the lock, and the page cache holds pages as
// they were read or written under the lock. While the file's mapping still
// shows a page's header (parent, count and age, which every write of the
// page raises) as a kept copy has it, no session has written the page
// since the copy was taken. Every change that puts a key between two
// entries of a page, takes one of them away, moves a child to another
// page or moves a page out of its tree writes the pages concerned, so
// when the pages a step joins are unwritten, the walk's neighbour of the
// current entry is where the kept copies place it: beside it in a leaf,
// the parent's separator after (before) a leaf's last (first) entry, or
// the first (last) entry of a separator's child leaf. The headers are
// compared again after the entries, so a write of another session that
// runs meanwhile is ordered after this step. Enciphered pages are not
// compared: their entries on disk are not the copies' bytes. Anything
// else is left to the locked step.
template <class A>
struct LockfreeStep {
  using addr_t = typename A::addr_t;
  BAccess<A>* h;
  Geo<A> g;
  LockfreeStep(BAccess<A>* hh, int keylen) : h(hh), g(keylen) {}

  const uint8_t* mapped(addr_t a) const { return FdCache<A>::mapped(h->bo->fd, a, kKeyPageSize); }
  static bool same_hdr(const uint8_t* m, const uint8_t* c) {
    std::atomic_signal_fence(std::memory_order_acquire);
    return std::memcmp(m, c, A::kPageHdr) == 0;
  }
  // Entry i with the down links on either side of it.
  bool same_entry(const uint8_t* m, const uint8_t* c, int i) const {
    std::atomic_signal_fence(std::memory_order_acquire);
    size_t off = size_t(A::kPageHdr + i * g.E);
    return std::memcmp(m + off, c + off, size_t(g.E + A::kAddrSize)) == 0;
  }
  // A kept copy of page a that the mapping shows unwritten, or null.
  const uint8_t* kept(addr_t a, const uint8_t** m) const {
    const uint8_t* c = h->bo->cache.hint(a);
    *m = mapped(a);
    if (c == nullptr || *m == nullptr || !same_hdr(*m, c)) return nullptr;
    int cnt = Geo<A>::count(c);
    return cnt > 0 && cnt < g.M ? c : nullptr;
  }
  void take(addr_t a, const uint8_t* copy, int i) {
    if (copy != h->pbuf.data()) std::memcpy(h->pbuf.data(), copy, kKeyPageSize);
    h->page = a;
    h->pbuf_page = a;
    const uint8_t* p = h->pbuf.data();
    h->idx = int16_t(i);
    h->dseek = g.dseek(p, i);
    std::memcpy(h->cur_key, g.key(p, i), size_t(g.keylen));
    h->state = kPosEqual;
    h->status = kNtvOk;
  }

  bool run(bool fwd) {
    const uint8_t* p = h->pbuf.data();
    addr_t a = h->page;
    int cnt = Geo<A>::count(p), i = h->idx;
    if (g.keylen < 1 || cnt >= g.M || i >= cnt) return false;
    if (g.dseek(p, i) != h->dseek || std::memcmp(g.key(p, i), h->cur_key, size_t(g.keylen)) != 0) return false;
    const uint8_t* m = mapped(a);
    if (m == nullptr || !same_hdr(m, p) || !same_entry(m, p, i)) return false;
    if (g.down(p, 0) == 0) {
      int to = fwd ? i + 1 : i - 1;
      if (to >= 0 && to < cnt) {
        if (!same_entry(m, p, to) || !same_hdr(m, p)) return false;
        take(a, p, to);
        return true;
      }
      // Up to the parent's separator beside this leaf.
      addr_t pa = Geo<A>::parent(p);
      const uint8_t* pm = nullptr;
      const uint8_t* pc = pa != 0 ? kept(pa, &pm) : nullptr;
      if (pc == nullptr || g.down(pc, 0) == 0) return false;
      int pcnt = Geo<A>::count(pc), j = -1;
      for (int k = 0; k <= pcnt && j < 0; ++k)
        if (g.down(pc, k) == a) j = k;
      int sep = fwd ? j : j - 1;
      if (j < 0 || sep < 0 || sep >= pcnt) return false;
      if (!same_entry(pm, pc, sep) || !same_hdr(pm, pc) || !same_hdr(m, p)) return false;
      take(pa, pc, sep);
      return true;
    }
    // Down from a separator into the near child, when that is a leaf.
    addr_t ca = g.down(p, fwd ? i + 1 : i);
    const uint8_t* cm = nullptr;
    const uint8_t* cc = kept(ca, &cm);
    if (cc == nullptr || g.down(cc, 0) != 0 || Geo<A>::parent(cc) != a) return false;
    int to = fwd ? 0 : Geo<A>::count(cc) - 1;
    if (!same_entry(cm, cc, to) || !same_hdr(cm, cc) || !same_hdr(m, p)) return false;
    take(ca, cc, to);
    return true;
  }
};

template <class A>
bool lockfree_step(BAccess<A>* h, bool fwd) {
  if (!is_access(h) || h->key < 0 || h->key >= kMaxKeys || h->page == A::kNone || h->pbuf_page != h->page ||
      h->idx < 0 || h->dseek == A::kNone || h->bo->fek != nullptr)
    return false;
  LockfreeStep<A> s(h, get_le16(kd_ptr<A>(h->bo->hdr, h->key) + A::kKdKeyLen));
  return s.run(fwd);
}

// After a locked step, reads the leaves the walk goes on through (the
// children of the current separator, or of the current leaf's parent, on
// the walk's side) into the page cache under the same lock, so that the
// steps through them and up to the separators between them need no lock.
template <class A>
void keep_leaves_ahead(BAccess<A>* h, bool fwd) {
  if (h->status != kNtvOk || h->idx < 0 || h->page == A::kNone || h->pbuf_page != h->page || h->bo->fek != nullptr)
    return;
  if (!ntv_os_maps_reads() || bt_cache_pages() < 8) return;
  Tree<A> t(h);
  const auto& g = t.g;
  std::vector<uint8_t> sep(kKeyPageSize), leaf(kKeyPageSize);
  uint16_t keep = h->status;
  int from;
  if (g.down(h->pbuf.data(), 0) != 0) {
    std::memcpy(sep.data(), h->pbuf.data(), kKeyPageSize);
    from = fwd ? h->idx + 1 : h->idx;
  } else {
    typename A::addr_t pa = Geo<A>::parent(h->pbuf.data());
    if (pa == 0 || !t.read(pa, sep.data())) return void(h->status = keep);
    from = t.findlink(sep.data(), h->page);
    if (from < 0) return void(h->status = keep);
    from += fwd ? 1 : -1;
  }
  const uint8_t* s = sep.data();
  int cnt = Geo<A>::count(s), room = bt_cache_pages() / 2, step = fwd ? 1 : -1;
  if (g.down(s, 0) != 0 && cnt < g.M)
    for (int k = from, n = 0; k >= 0 && k <= cnt && n < room; k += step, ++n) {
      typename A::addr_t c = g.down(s, k);
      if (c == 0 || !t.read(c, leaf.data()) || g.down(leaf.data(), 0) != 0) break;
    }
  h->status = keep;
}

}  // namespace

template <class A>
int bpeek(const BAccess<A>* h, bool fwd, int skip, typename A::addr_t* out, int max) {
  if (h->idx < 0 || h->page == A::kNone || h->key < 0 || h->key >= kMaxKeys) return 0;
  Geo<A> g(get_le16(kd_ptr<A>(h->bo->hdr, h->key) + A::kKdKeyLen));
  const uint8_t* p = h->pbuf.data();
  int cnt = std::min(Geo<A>::count(p), g.M), n = 0;
  if (g.down(p, 0) != 0) return 0;
  for (int i = h->idx + (fwd ? 1 + skip : -1 - skip); i >= 0 && i < cnt && n < max; i += fwd ? 1 : -1)
    out[n++] = g.dseek(p, i);
  return n;
}

template <class A>
int bseek(BAccess<A>* h, int mode, const uint8_t* src, int len, int contiguous) {
  return locked(h, 0, [&] {
    uint8_t key[256] = {};
    if (!bhdrcheck(h)) {
      if (h->status == kNtvOk) h->status = kNtvDamaged;
      return;
    }
    int n = getlkey<A>(h->bo->hdr, h->key, src, len, key, contiguous);
    blseek(h, mode, key, n);
  });
}

// Searches the pages in place in the mapping. The count a search trusts is
// the one of the page's header as it was read before the search; entries
// below it lie inside the page whatever the bytes say. The header is read
// again after the entry is taken: a session that wrote the page meanwhile
// raised its age, and the search gives up. A page written while the
// header was read can still show entries of either state; what is found
// counts only when it is the key sought and the record there carries it.
// The key's descriptor is the one kept for the handle (search_key), and
// its key is built from it.
template <class A>
int bseek_unlocked(BAccess<A>* h, const uint8_t* src, int len, int contiguous) {
  using addr_t = typename A::addr_t;
  if (!is_access(h) || h->key < 0 || h->key >= kMaxKeys || h->bo->fek != nullptr) return 0;
  BOpen<A>* bo = h->bo;
  if (get_le16(bo->hdr + A::kHdrVersion) != kVersion || h->key >= bo->hdr[A::kHdrKeyCount]) return 0;
  const BSearchKey& s = search_key(h);
  if (s.keylen < 1 || s.keylen > int(sizeof h->cur_key)) return 0;
  const Geo<A> g(s.keylen);
  // The key sought, its segments side by side (getlkey); a shorter one is
  // left to the locked search.
  uint8_t key[256];
  int o = 0, run = 0;
  for (int i = 0; i < s.nseg; ++i) {
    const BSeg& sg = s.seg[i];
    if (o + sg.len > len || o + sg.len > int(sizeof key)) return 0;
    std::memcpy(key + o, src + (contiguous ? run : sg.off), sg.len);
    o += sg.len;
    run += sg.len;
  }
  uint64_t valid = 0;
  const uint8_t* const map = FdCache<A>::mapping(bo->fd, &valid);
  if (map == nullptr) return 0;
  addr_t a = addr_t(s.root);
  for (int depth = 0; depth < 64; ++depth) {
    if (uint64_t(a) < uint64_t(kKeyHdrBlock) || (uint64_t(a) - kKeyHdrBlock) % kKeyPageSize != 0) return 0;
    if (uint64_t(a) > valid || valid - uint64_t(a) < uint64_t(kKeyPageSize)) return 0;
    const uint8_t* m = map + uint64_t(a);
    // A page below the root, a leaf above all, is seldom in the processor's
    // cache: its header and the binary search's probes would be misses one
    // after the other. All its lines are asked for at once, before its
    // header is read.
    if (depth > 0)
      for (size_t l = 0; l < size_t(kKeyPageSize); l += 64) __builtin_prefetch(m + l);
    uint8_t hdr[A::kPageHdr];
    std::memcpy(hdr, m, sizeof hdr);
    std::atomic_signal_fence(std::memory_order_acquire);
    const int cnt = Geo<A>::count(hdr);
    if (cnt <= 0 || cnt >= g.M) return 0;
    bool found = false;
    const int at = search_page(s, key, g.key(m, 0), g.E, cnt, &found);
    uint8_t found_key[sizeof h->cur_key];
    addr_t dseek = 0;
    if (found) {
      dseek = g.dseek(m, at);
      std::memcpy(found_key, g.key(m, at), size_t(s.keylen));
    } else {
      a = g.down(m, at);
    }
    std::atomic_signal_fence(std::memory_order_acquire);
    if (std::memcmp(m, hdr, sizeof hdr) != 0) return 0;
    if (found) {
      // The entry was read apart from the probe that matched: a writer
      // shifting the page's entries between the two reads leaves a
      // neighbour's key and record address there, each matching the
      // other. Only the key sought counts.
      if (segs_cmp(s.cmp, s.nseg, key, found_key) != 0) return 0;
      h->page = A::kNone;
      h->idx = -1;
      h->dseek = dseek;
      std::memcpy(h->cur_key, found_key, size_t(s.keylen));
      h->state = kPosEqual;
      h->status = kNtvOk;
      return 1;
    }
    if (a == 0) return 0;
  }
  return 0;
}

template <class A>
int bfirst(BAccess<A>* h) {
  return locked(h, 0, [&] {
    if (buend(h, false) == kNtvOk) keep_leaves_ahead(h, true);
  });
}

template <class A>
int blast(BAccess<A>* h) {
  return locked(h, 0, [&] {
    if (buend(h, true) == kNtvOk) keep_leaves_ahead(h, false);
  });
}

template <class A>
int bnext(BAccess<A>* h) {
  uint8_t was[sizeof h->cur_key];
  if (is_access(h)) std::memcpy(was, h->cur_key, sizeof was);
  if (lockfree_step(h, true)) return walk_went_on(h, was, true);
  return locked(h, 0, [&] {
    if (bunext_t(h) == kNtvOk) keep_leaves_ahead(h, true);
  });
}

// A walk's step to the entry beside the current one in the same leaf,
// without the lock (LockfreeStep): the handle's page is the one the
// mapping shows unwritten, and on that copy the entry stepped to lies
// after (before) the current one in the key's order, compared through the
// descriptor kept for the handle (search_key). Anything else (the leaf's
// end, a page written meanwhile, an enciphered index, entries out of
// order) leaves the handle as it was: 0, and the caller steps through
// bnext or bprev, which decide.
template <class A>
int bstep_in_leaf(BAccess<A>* h, bool fwd) {
  if (!is_access(h) || h->key < 0 || h->key >= kMaxKeys || h->page == A::kNone || h->pbuf_page != h->page ||
      h->idx < 0 || h->dseek == A::kNone || h->bo->fek != nullptr)
    return 0;
  const BSearchKey& s = search_key(h);
  if (s.keylen < 1 || s.keylen > int(sizeof h->cur_key)) return 0;
  LockfreeStep<A> st(h, s.keylen);
  const Geo<A>& g = st.g;
  const uint8_t* p = h->pbuf.data();
  const int cnt = Geo<A>::count(p), i = h->idx, to = fwd ? i + 1 : i - 1;
  if (cnt >= g.M || i >= cnt || to < 0 || to >= cnt || g.down(p, 0) != 0) return 0;
  if (g.dseek(p, i) != h->dseek || std::memcmp(g.key(p, i), h->cur_key, size_t(s.keylen)) != 0) return 0;
  const int c = segs_cmp(s.cmp, s.nseg, g.key(p, to), g.key(p, i));
  if (fwd ? c <= 0 : c >= 0) return 0;
  const uint8_t* m = st.mapped(h->page);
  if (m == nullptr || !st.same_hdr(m, p) || !st.same_entry(m, p, i) || !st.same_entry(m, p, to) ||
      !st.same_hdr(m, p))
    return 0;
  st.take(h->page, p, to);
  return 1;
}

template <class A>
int bprev(BAccess<A>* h) {
  uint8_t was[sizeof h->cur_key];
  if (is_access(h)) std::memcpy(was, h->cur_key, sizeof was);
  if (lockfree_step(h, false)) return walk_went_on(h, was, false);
  return locked(h, 0, [&] {
    if (buprev_t(h) == kNtvOk) keep_leaves_ahead(h, false);
  });
}

template <class A>
int binsert(BAccess<A>* h, const uint8_t* rec, int, typename A::addr_t addr) {
  return locked(h, 1, [&] { buinsert(h, rec, addr); });
}

template <class A>
int bdelete(BAccess<A>* h, const uint8_t* rec, int, typename A::addr_t addr) {
  return locked(h, 1, [&] { budelete(h, rec, addr); });
}

template <class A>
int bmove_rec(BAccess<A>* h, const uint8_t* rec, typename A::addr_t old_addr, typename A::addr_t new_addr) {
  return locked(h, 1, [&] { bumove_rec(h, rec, old_addr, new_addr); });
}

template <class A>
int breinsert(BAccess<A>* h, const uint8_t* old_rec, const uint8_t* new_rec, typename A::addr_t old_addr,
              typename A::addr_t new_addr) {
  if (!is_access(h)) return kNtvNotAccess;
  Kd<A> kd = kd_get<A>(h->bo->hdr, h->key);
  uint8_t ok[256] = {}, nk[256] = {};
  getlkey<A>(h->bo->hdr, h->key, old_rec, kWholeKey, ok, 0);
  getlkey<A>(h->bo->hdr, h->key, new_rec, kWholeKey, nk, 0);
  if (std::memcmp(ok, nk, size_t(kd.keylen)) != 0) {
    // The new key in and the old one out, or neither.
    BChange<A> change(h);
    if (!change.begin()) {
      h->status = kNtvLocked;
      return h->status;
    }
    int st = binsert(h, new_rec, 0, new_addr);
    if (st == kNtvOk || st == kNtvKeyCreated) st = bdelete(h, old_rec, 0, old_addr);
    change.end(st == kNtvOk);
    h->status = uint16_t(st);
    return st;
  }
  if (old_addr == new_addr) {
    h->status = kNtvOk;
    return kNtvOk;
  }
  return bmove_rec(h, old_rec, old_addr, new_addr);
}

// ---- Header lock ----

template <class A>
int upd_in_use(BAccess<A>* h) {
  uint32_t sn = bt_session_no();
  if (sn == 0 || !(h->bo->flags & kBopenRecordLocker)) return 1;
  uint16_t keep = h->status;
  if (bhdrread(h)) {
    put_le32(h->bo->hdr + A::kHdrLocker, sn);
    bhdrwrite(h);
  }
  h->status = keep;
  return 1;
}

template <class A>
int block(BAccess<A>* h, int write) {
  int fd = h->bo->fd;
  if (FdCache<A>::seek(fd, 0, SEEK_SET) != 0) return 0;
  if (!bt_share<A>(fd, 1, 1, kLockIndex, h->bo->flags & kBopenRecordLocker, write)) {
    os_fault("BT.C", __LINE__, "unable to lock header for %s - errno = %d\n", h->bo->path.c_str(), errno);
    return 0;
  }
  h->bo->cache.begin_op();
  upd_in_use(h);
  return 1;
}

template <class A>
int bunlock(BAccess<A>* h, int write) {
  if (write) upd_in_use(h);
  h->bo->cache.end_op();
  int fd = h->bo->fd;
  if (FdCache<A>::seek(fd, 0, SEEK_SET) != 0) return 0;
  return bt_share<A>(fd, 0, 0, kLockIndex, 0, write);
}

// ---- Changes ----

template <class A>
int bchange_begin(BAccess<A>* h) {
  if (!is_access(h)) return 0;
  BOpen<A>* bo = h->bo;
  if (bo->change_depth == 0) {
    if (!block(h, 1)) return 0;
    bo->before.clear();
  }
  ++bo->change_depth;
  return 1;
}

template <class A>
int bchange_end(BAccess<A>* h, bool keep) {
  BOpen<A>* bo = h->bo;
  if (bo->change_depth == 0) return 1;
  uint16_t st = h->status;
  int ok = keep ? 1 : put_back_before_images(h);
  if (--bo->change_depth == 0) {
    bo->before.clear();
    bunlock(h, 1);
  }
  h->status = st;
  return ok;
}

// ---- Checker ----

namespace bt_state {

template <class A>
struct Checker {
  using addr_t = typename A::addr_t;
  BAccess<A>* h = nullptr;
  std::vector<std::string>* out = nullptr;
  int findings = 0;
  addr_t eof = 0;
  std::vector<uint8_t> seen;  // one byte per page: 1 in a tree, 2 free
  // Of the tree being walked:
  int k = 0;
  Kd<A> kd;
  Geo<A> g{1};
  std::vector<uint8_t> prev;
  int leaf_depth = -1;

  void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char t[300];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(t, sizeof t, fmt, ap);
    va_end(ap);
    if (out) out->push_back(t);
    ++findings;
  }

  bool page_no(addr_t a, size_t* n) {
    if (a < addr_t(kKeyHdrBlock) || (a - kKeyHdrBlock) % kKeyPageSize != 0 || a >= eof) return false;
    *n = size_t((a - kKeyHdrBlock) / kKeyPageSize);
    if (*n >= seen.size()) seen.resize(*n + 1, 0);
    return true;
  }

  bool rd(addr_t a, uint8_t* buf, uint32_t len, int kind) {
    BReadDesc d;
    d.buf = buf;
    d.len = len;
    d.kind = kind;
    int got = 0;
    uint16_t keep = h->status;
    bool ok = biread(h, &d, a, &got, 6) != 0;
    h->status = keep;
    return ok;
  }

  void walk(addr_t a, addr_t parent, int depth) {
    unsigned long long pa = a;
    size_t n = 0;
    if (!page_no(a, &n)) return note("key %d: page address %llu outside the file", k, pa);
    if (seen[n]) return note("key %d: page %llu reached twice", k, pa);
    seen[n] = 1;
    std::vector<uint8_t> img(kKeyPageSize);
    if (!rd(a, img.data(), kKeyPageSize, kIoPage)) return note("key %d: page %llu unreadable", k, pa);
    const uint8_t* p = img.data();
    int c = Geo<A>::count(p);
    if (Geo<A>::parent(p) != parent)
      note("key %d: page %llu has parent %llu but hangs under %llu", k, pa,
           (unsigned long long)Geo<A>::parent(p), (unsigned long long)parent);
    if (c >= g.M) note("key %d: page %llu holds %d entries (at most %d)", k, pa, c, g.M - 1);
    if (c == 0 && parent != 0) note("key %d: empty non-root page %llu", k, pa);
    c = std::min(c, g.M);
    bool leaf = g.down(p, 0) == 0;
    for (int j = 0; j <= c; ++j)
      if ((g.down(p, j) == 0) != leaf) note("key %d: page %llu mixes zero and non-zero links", k, pa);
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      if (depth != leaf_depth) note("key %d: leaf %llu at depth %d, others at %d", k, pa, depth, leaf_depth);
    }
    for (int j = 0; j <= c; ++j) {
      if (!leaf && g.down(p, j) != 0) walk(g.down(p, j), a, depth + 1);
      if (j == c) break;
      const uint8_t* key = g.key(p, j);
      if (!prev.empty() && key_cmp(kd, prev.data(), kMaxSegs, key) >= 0)
        note("key %d: keys out of order at page %llu entry %d", k, pa, j);
      prev.assign(key, key + kd.keylen);
    }
  }

  int run() {
    const uint8_t* hd = h->bo->hdr;
    eof = A::get(hd + A::kHdrEof);
    int nkeys = hd[A::kHdrKeyCount];
    std::vector<uint8_t> buf(kKeyPageSize);
    for (k = 0; k < nkeys && k < kMaxKeys; ++k) {
      kd = kd_get<A>(hd, k);
      g = Geo<A>(kd.keylen);
      prev.clear();
      leaf_depth = -1;
      addr_t root = kd.root;
      for (int d = 0; d < 64 && rd(root, buf.data(), kKeyPageSize, kIoPage); ++d) {
        addr_t up = Geo<A>::parent(buf.data());
        if (up == 0) break;
        root = up;
      }
      walk(root, 0, 0);
    }
    addr_t f = A::get(hd + A::kHdrFreeHead);
    uint8_t ph[A::kPageHdr];
    while (f != 0) {
      unsigned long long fa = f;
      size_t n = 0;
      if (!page_no(f, &n)) return note("free chain: address %llu outside the file", fa), findings;
      if (seen[n] == 1) note("free chain: page %llu is in a tree", fa);
      if (seen[n] == 2) return note("free chain: cycle at %llu", fa), findings;
      seen[n] = 2;
      if (!rd(f, ph, A::kPageHdr, kIoPageHdr)) return note("free chain: page %llu unreadable", fa), findings;
      f = A::get(ph + A::kPgParent);
    }
    return findings;
  }
};

}  // namespace

template <class A>
int bt_check(BAccess<A>* h, std::vector<std::string>* out) {
  if (!is_access(h)) return 1;
  Checker<A> c;
  c.h = h;
  c.out = out;
  return c.run();
}

template <class A>
BKeyDesc bkeydesc(const uint8_t* hdr, int key, uint64_t* root) {
  Kd<A> k = kd_get<A>(hdr, key);
  BKeyDesc d;
  d.index = uint8_t(key);
  d.nseg = uint8_t(k.nseg);
  d.keylen = uint16_t(k.keylen);
  for (int i = 0; i < k.nseg; ++i) d.seg[i] = k.seg[i];
  if (root) *root = k.root;
  return d;
}

#define BT_INSTANTIATE(A)                                                                                  \
  template void bhdrinit<A>(BAccess<A>*);                                                                  \
  template int bhdrread<A>(BAccess<A>*);                                                                   \
  template int bhdrcheck<A>(BAccess<A>*);                                                                  \
  template int bhdrwrite<A>(BAccess<A>*);                                                                  \
  template A::addr_t bpage_alloc<A>(BAccess<A>*);                                                          \
  template int bpage_free<A>(BAccess<A>*, A::addr_t);                                                      \
  template int biread<A>(BAccess<A>*, BReadDesc*, A::addr_t, int*, int);                                   \
  template int biwrite<A>(BAccess<A>*, A::addr_t, uint8_t*, uint32_t, int);                                \
  template BOpen<A>* bopen<A>(uint16_t*, const char*, int, const PageCipher*);                             \
  template void bclose<A>(BOpen<A>*);                                                                      \
  template BAccess<A>* baccess<A>(uint16_t*, BOpen<A>*, int);                                              \
  template int bdeaccess<A>(BAccess<A>*);                                                                  \
  template int bsetkey<A>(BAccess<A>*, BKeyDesc*, int);                                                    \
  template int bsetkeyN<A>(BAccess<A>*, int);                                                              \
  template int getlkey<A>(const uint8_t*, int, const uint8_t*, int, uint8_t*, int);                        \
  template int bkey_segs<A>(const uint8_t*, int, BSeg*);                                                    \
  template int bkeycmp<A>(BAccess<A>*, const uint8_t*, int, const uint8_t*);                               \
  template int bseek<A>(BAccess<A>*, int, const uint8_t*, int, int);                                       \
  template int bseek_unlocked<A>(BAccess<A>*, const uint8_t*, int, int);                                   \
  template int bfirst<A>(BAccess<A>*);                                                                     \
  template int blast<A>(BAccess<A>*);                                                                      \
  template int bnext<A>(BAccess<A>*);                                                                      \
  template int bprev<A>(BAccess<A>*);                                                                      \
  template int bstep_in_leaf<A>(BAccess<A>*, bool);                                                       \
  template int bpeek<A>(const BAccess<A>*, bool, int, A::addr_t*, int);                                    \
  template int binsert<A>(BAccess<A>*, const uint8_t*, int, A::addr_t);                                    \
  template int bdelete<A>(BAccess<A>*, const uint8_t*, int, A::addr_t);                                    \
  template int bmove_rec<A>(BAccess<A>*, const uint8_t*, A::addr_t, A::addr_t);                            \
  template int breinsert<A>(BAccess<A>*, const uint8_t*, const uint8_t*, A::addr_t, A::addr_t);            \
  template int buinsert<A>(BAccess<A>*, const uint8_t*, A::addr_t);                                        \
  template int bload<A>(BAccess<A>*, const std::vector<uint8_t>&);                                         \
  template class BLoadKeys<A>;                                                                             \
  template int budelete<A>(BAccess<A>*, const uint8_t*, A::addr_t);                                        \
  template int bsync<A>(BAccess<A>*, int);                                                                 \
  template int block<A>(BAccess<A>*, int);                                                                 \
  template int bunlock<A>(BAccess<A>*, int);                                                               \
  template int upd_in_use<A>(BAccess<A>*);                                                                 \
  template int bchange_begin<A>(BAccess<A>*);                                                              \
  template int bchange_end<A>(BAccess<A>*, bool);                                                          \
  template int bt_check<A>(BAccess<A>*, std::vector<std::string>*);                                                \
  template BKeyDesc bkeydesc<A>(const uint8_t*, int, uint64_t*);

BT_INSTANTIATE(Addr32)
BT_INSTANTIATE(Addr64)
