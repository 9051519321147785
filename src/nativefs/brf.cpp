// Record-file layer: the ".dat" file of a native file (docs/formats/data-file.md).
//
// The record operations of both builds are templates over the address
// traits; the two instantiations are at the end of the file. Every change
// of the file's layout (allocation, freeing, the header) happens under the
// data-file lock of the descriptor cache, and the header image is re-read
// inside it by the free-space code, so that sessions see each other's
// changes. The key changes of one record run as one change of the index
// (bchange_begin in bt.h), which a failure puts back as a whole; a record
// written for a change that fails is freed again, and a rewrite that fails
// leaves the old record where it was.
#include "nativefs/internal/brf.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/foundation.h"
#include "nativefs/internal/brfanal.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/ncrypt.h"

#define BRF_FAULT(...) os_fault("BRF.C", __LINE__, __VA_ARGS__)

// ---------------------------------------------------------------------------
// Encoders of the stored layouts.

template <class A>
void brf_encode_hdr(const BrfHeader& h, uint8_t* p) {
  using L = DatLayout<A>;
  std::memset(p, 0, L::kHdrImage);
  put_le16(p + L::kHdrFlags, h.flags);
  put_le16(p + L::kHdrVersion, h.version);
  put_le32(p + L::kHdrRecLen, h.reclen);
  A::put(p + L::kHdrFreeHead, typename A::addr_t(h.free_head));
  A::put(p + L::kHdrEof, typename A::addr_t(h.eof));
  std::memcpy(p + L::kHdrPass, h.pass, kBrfPassBlock);
  std::memcpy(p + L::kHdrKey, h.key, kBrfPassBlock);
}

template <class A>
BrfHeader brf_decode_hdr(const uint8_t* p) {
  using L = DatLayout<A>;
  BrfHeader h;
  h.flags = get_le16(p + L::kHdrFlags);
  h.version = get_le16(p + L::kHdrVersion);
  h.reclen = get_le32(p + L::kHdrRecLen);
  h.free_head = A::get(p + L::kHdrFreeHead);
  h.eof = A::get(p + L::kHdrEof);
  std::memcpy(h.pass, p + L::kHdrPass, kBrfPassBlock);
  std::memcpy(h.key, p + L::kHdrKey, kBrfPassBlock);
  return h;
}

template <class A>
void brf_encode_rechdr(const BrfRecHdr& r, uint8_t* p) {
  using L = DatLayout<A>;
  std::memset(p, 0, L::kRecHdr);
  put_u8(p + L::kRhFlags, r.flags);
  put_u8(p + L::kRhAge, r.age);
  put_le16(p + L::kRhLen, r.len);
  A::put(p + L::kRhLink, typename A::addr_t(r.link));
  put_le32(p + L::kRhNumber, r.number);
}

template <class A>
BrfRecHdr brf_decode_rechdr(const uint8_t* p) {
  using L = DatLayout<A>;
  BrfRecHdr r;
  r.flags = get_u8(p + L::kRhFlags);
  r.age = get_u8(p + L::kRhAge);
  r.len = get_le16(p + L::kRhLen);
  r.link = A::get(p + L::kRhLink);
  r.number = get_le32(p + L::kRhNumber);
  return r;
}

// ---------------------------------------------------------------------------
// File access through the descriptor cache.

template <class A>
uint16_t BrfIo<A>::read_at(BrfOpen<A>* f, uint64_t off, void* buf, size_t n, bool end_ok) {
  // Bytes the file's mapping holds are copied from it, without a call.
  if (const uint8_t* m = FdCache<A>::mapped(f->fd, off, n)) {
    std::memcpy(buf, m, n);
    return kNtvOk;
  }
  if (FdCache<A>::seek(f->fd, int64_t(off), SEEK_SET) != int64_t(off)) return kNtvSeek;
  size_t got = 0;
  while (got < n) {
    ssize_t r = FdCache<A>::read(f->fd, static_cast<uint8_t*>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  if (got == n) return kNtvOk;
  return got == 0 && end_ok ? kNtvEof : kNtvShortRead;
}

template <class A>
uint16_t BrfIo<A>::write_at(BrfOpen<A>* f, uint64_t off, const void* buf, size_t n, bool sys_status) {
  if (FdCache<A>::seek(f->fd, int64_t(off), SEEK_SET) != int64_t(off)) return kNtvSeek;
  size_t put = 0;
  int err = 0;  // of the call that ended the write: a full disk shows only there
  while (put < n) {
    errno = 0;
    ssize_t r = FdCache<A>::write(f->fd, static_cast<const uint8_t*>(buf) + put, n - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      err = errno;
      break;
    }
    put += size_t(r);
  }
  if (put == n) return kNtvOk;
  if (ntv_disk_full(err)) return kNtvDiskFull;
  if (!sys_status) return kNtvShortWrite;
  ntv_sys_err(std::strerror(err), err);
  return kNtvSysErr;
}

template <class A>
int64_t BrfIo<A>::size(BrfOpen<A>* f) {
  struct stat st;
  if (FdCache<A>::fstat(f->fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

namespace {

// Growable buffers of one build, kept for the session.
template <class A>
struct BrfBufs {
  static inline std::vector<uint8_t> rec;      // reads and key padding
  static inline std::vector<uint8_t> old_img;  // rewrite and delete: the stored image
  static inline std::vector<uint8_t> scratch;  // re-synchronising
  static inline std::vector<uint8_t> cipher;   // enciphered record on its way out
  static inline std::vector<uint8_t> entry;    // a record too long for the reader, checked against its key
};

uint8_t* grow(std::vector<uint8_t>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

template <class A>
bool is_bare(const BrfOpen<A>* f) {
  return f->hdr.reclen != 0 && f->index == nullptr;
}

// Where the records start: after the header, or at 0 in a bare file.
template <class A>
uint64_t first_addr(const BrfOpen<A>* f) {
  return is_bare(f) ? 0 : kBrfHdrSize;
}

// A trailer read before `end` names a record that lies between the header
// and `end`; anything else is damage.
template <class A>
bool trailer_fits(uint32_t len, uint64_t end) {
  return len <= kBrfMaxRecord && end >= kBrfHdrSize + brf_rec_span<A>(len);
}

// ---- Cipher seam -----------------------------------------------------------
// Records of an encrypted file are enciphered with their record number on
// the way out and deciphered on the way in (nativefs/internal/ncrypt.h). The
// enciphered copy lives in the layer's cipher buffer until the next call;
// a file without key goes straight through.
template <class A>
const uint8_t* encryptDataRecord(BrfOpen<A>* f, uint32_t number, const uint8_t* rec, size_t len) {
  if (f->fek == nullptr) return rec;
  uint8_t* out = grow(BrfBufs<A>::cipher, len);
  f->fek->cipher_record(out, rec, len, number);
  return out;
}
// Deciphers the stored bytes read into rec, in place.
template <class A>
void decryptDataRecord(BrfOpen<A>* f, uint32_t number, uint8_t* rec, size_t len) {
  if (f->fek != nullptr) f->fek->cipher_record(rec, rec, len, number);
}

template <class A>
int key_count(const BrfOpen<A>* f) {
  return f->index ? f->index->hdr[A::kHdrKeyCount] : 0;
}

// Segments of key k from the index header image.
template <class A>
int key_segs(const BrfOpen<A>* f, int k, BSeg* out) {
  return bkey_segs<A>(f->index->hdr, k, out);
}

// Length of key k's values.
template <class A>
int key_len(const BrfOpen<A>* f, int k) {
  return get_le16(f->index->hdr + A::kHdrKeys + k * A::kKeyDescSize + A::kKdKeyLen);
}

template <class A>
bool null_for_key(const BrfOpen<A>* f, int k, const uint8_t* rec) {
  if (k < 0 || k >= kMaxKeys || !f->has_nullkey[k]) return false;
  BSeg segs[kMaxSegs];
  int n = key_segs(f, k, segs);
  const uint8_t* img = f->nullkey[k].data();
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    if (pos + segs[i].len > f->nullkey[k].size()) return false;
    if (std::memcmp(rec + segs[i].off, img + pos, segs[i].len) != 0) return false;
    pos += segs[i].len;
  }
  return true;
}

// A record long enough for every key field: records shorter than the
// fields of a key are taken as if padded with zero bytes. Two pads, so that
// an old and a new image can be padded at once.
template <class A>
const uint8_t* key_source(Brf<A>* h, const uint8_t* rec, size_t len, int which = 0) {
  constexpr size_t kExtent = 65536 + 256;
  if (h->file->index == nullptr || len >= kExtent || recordsAreFixedLength(h)) return rec;
  static std::vector<uint8_t> pad[2];
  static size_t used[2];
  if (pad[which].size() < kExtent) pad[which].assign(kExtent, 0);
  if (used[which] > len) std::memset(pad[which].data() + len, 0, used[which] - len);
  std::memmove(pad[which].data(), rec, len);
  used[which] = len;
  return pad[which].data();
}

// A fixed-length file stores its record length whatever the caller gives:
// a shorter record is completed with zero bytes, never read past its end.
template <class A>
const uint8_t* fixed_image(Brf<A>* h, const uint8_t* rec, size_t* len) {
  const uint32_t reclen = h->file->hdr.reclen;
  if (reclen == 0 || *len == reclen) return rec;
  static std::vector<uint8_t> img;
  img.assign(reclen, 0);
  std::memcpy(img.data(), rec, std::min<size_t>(*len, reclen));
  *len = reclen;
  return img.data();
}

// The data-file lock for one record operation, released on every way out,
// a fault report that ends the level included.
template <class A>
class DataLock {
 public:
  explicit DataLock(Brf<A>* h) : h_(h) {}
  ~DataLock() { release(); }
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;
  // 1 with the lock taken, else 0 with *status set.
  int take(uint16_t* status) {
    held_ = FdCache<A>::lockDataFile(h_->file->fd, use_locker_ids(h_), status, nullptr) != 0;
    return held_;
  }
  void release() {
    if (!held_) return;
    uint16_t st = 0;
    FdCache<A>::unlockDataFile(h_->file->fd, &st, nullptr);
    held_ = false;
  }

 private:
  Brf<A>* h_;
  bool held_ = false;
};

// The data-file lock a bulk load holds from its beginning to its end.
template <class A>
void bulk_unlock(BrfOpen<A>* f) {
  uint16_t st = 0;
  FdCache<A>::unlockDataFile(f->fd, &st, nullptr);
}

}  // namespace

template <class A>
struct BrfBulk {
  std::vector<std::unique_ptr<BLoadKeys<A>>> keys;
  std::vector<uint8_t> batch;  // records not written yet, from `written` on
  uint64_t base = 0;           // the header's end when the load began
  uint64_t written = 0;        // end of the records written
  uint64_t end = 0;            // end with the batch
  int64_t next_no = 0;         // number of the next record
  uint16_t failed = kNtvOk;    // a write that failed ends the load
};

namespace {

// Sets the status in the handle and returns it.
template <class A>
uint16_t done(Brf<A>* h, uint16_t st) {
  h->status = st;
  return st;
}

template <class A>
void unlock_record(Brf<A>* h) {
  FdCache<A>::brfunlock(h->file->fd, &h->flags, &h->locked, is_bare(h->file) ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start, open and close.

template <class A>
int brfinit() {
  const char* v = std::getenv("KIVO_PRELOAD_MAX");
  BrfGlobals<A>::preload_max = v ? std::strtoull(v, nullptr, 10) : ~uint64_t(0);
  BrfGlobals<A>::verify_eof = std::getenv("KIVO_VERIFY_EOF") != nullptr;
  FdCache<A>::verify_eof_on = BrfGlobals<A>::verify_eof;
  return binit();
}

std::string brf_strip_ext(const char* name) {
  std::string s = name ? name : "";
  if (s.find_first_not_of(' ') == std::string::npos) return "";
  if (s.size() >= 4) {
    std::string ext = s.substr(s.size() - 4);
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    if (ext == ".dat") s.resize(s.size() - 4);
  }
  return s;
}

template <class A>
void brfinithdr(BrfHeader* h, uint32_t reclen, const BrfFileKey* fek) {
  *h = BrfHeader{};
  h->reclen = reclen;
  h->free_head = 0;
  h->eof = kBrfHdrSize;
  h->version = kBrfVersion;
  h->flags = kBrfInitialised;
  if (reclen >= 1) h->flags |= kBrfFixedLength;
  if (A::kBits == 64) h->flags |= kBrfBigFile;
  brfSetFEK(h, fek);
}

template <class A>
uint16_t brfgethdr(BrfOpen<A>* f) {
  if (is_bare(f)) return kNtvOk;
  uint8_t img[DatLayout<A>::kHdrWriters + 4];
  uint16_t st = BrfIo<A>::read_at(f, 0, img, sizeof img, true);
  if (st == kNtvOk) {
    f->hdr = brf_decode_hdr<A>(img);
    f->hdr.writers = get_le32(img + DatLayout<A>::kHdrWriters);
    if (!(f->hdr.flags & kBrfInitialised)) f->hdr.version = 0;
    return kNtvOk;
  }
  // A new or empty file.
  brfinithdr<A>(&f->hdr, f->hdr.reclen, f->fek);
  f->hdr.version = kBrfNoHeader;
  return kNtvShortRec;
}

template <class A>
uint16_t brfputhdr(BrfOpen<A>* f) {
  if (is_bare(f)) return kNtvOk;
  uint8_t blk[kBrfHdrSize] = {};
  brf_encode_hdr<A>(f->hdr, blk);
  put_le32(blk + DatLayout<A>::kHdrWriters, f->hdr.writers);
  return BrfIo<A>::write_at(f, 0, blk, sizeof blk, true);
}

// Adds this open to the header's writers (`add`) or takes it away, under
// the data-file lock (taken here unless this session holds it). A file
// whose header does not read yet (new) is not counted.
template <class A>
uint16_t brf_note_writer(BrfOpen<A>* f, bool add) {
  if (is_bare(f) || f->writing == add) return kNtvOk;
  const bool held = FdCache<A>::get_lock(f->fd, kDatLockHeader) != nullptr;
  uint16_t st = kNtvOk;
  if (!held && !FdCache<A>::lockDataFile(f->fd, 0, &st, nullptr)) return st ? st : kNtvLocked;
  if (brfgethdr(f) == kNtvOk && f->hdr.version == kBrfVersion) {
    if (add)
      ++f->hdr.writers;
    else if (f->hdr.writers > 0)
      --f->hdr.writers;
    st = brfputhdr(f);
    if (st == kNtvOk) f->writing = add;
  }
  if (!held) {
    uint16_t u = 0;
    FdCache<A>::unlockDataFile(f->fd, &u, nullptr);
  }
  return st;
}

namespace {
uint16_t open_errno_status(int err) {
  switch (err) {
    case ENOENT:
      return kNtvNoFile;
    case EAGAIN:
      return kNtvOpenLocked;
    case EACCES:
      return kNtvPerm;
    case ENFILE:
    case EMFILE:
      return kNtvTooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return kNtvDiskFull;
    default:
      ntv_sys_err(std::strerror(err), err);
      return kNtvSysErr;
  }
}
}  // namespace

namespace {

// True when the header read from a wrapped file holds a length or an
// address out of its range, or a key of the index reaches past a record of
// fixed length: the file is damaged and is not used. (An end of file past
// the file's length is left to the reads: a record that reaches past the
// end is damage there.)
template <class A>
bool hdr_out_of_range(const BrfOpen<A>* f) {
  const BrfHeader& h = f->hdr;
  if (h.reclen > kBrfMaxRecord) return true;
  // The addresses of a file of the other build are read in the wrong width
  // here; the driver refuses such a file by its flag.
  const bool own_build = ((h.flags & kBrfBigFile) != 0) == (A::kBits == 64);
  if ((h.flags & kBrfInitialised) && own_build) {
    if (h.eof < kBrfHdrSize) return true;
    if (h.free_head != 0 && (h.free_head < kBrfHdrSize || h.free_head >= h.eof)) return true;
    if (h.version == kBrfVersion && ((h.flags & kBrfFixedLength) != 0) != (h.reclen != 0)) return true;
  }
  if (h.reclen != 0 && f->index != nullptr)
    for (int k = 0; k < key_count(f); ++k) {
      BSeg segs[kMaxSegs];
      int n = key_segs(f, k, segs);
      for (int i = 0; i < n; ++i)
        if (uint32_t(segs[i].off) + segs[i].len > h.reclen) return true;
    }
  return false;
}

}  // namespace

template <class A>
BrfOpen<A>* brfopen(uint16_t* status, const char* path, unsigned options, uint32_t reclen, bool exclusive,
                    const char* cipher, const uint8_t* key_material, size_t key_len) {
  // A file key needs the session pass phrase to prove itself in the
  // headers; key material that makes no key, or a key without a phrase,
  // is refused rather than a file written in the clear or one that could
  // never be opened again.
  BrfFileKey* fek = nullptr;
  if (key_material && key_len) {
    fek = computeFEK<A>(cipher, key_material, key_len);
    if (fek == nullptr || ut_fek_phrase() == nullptr) {
      delete fek;
      *status = kNtvBadFek;
      return nullptr;
    }
  }
  std::string base = path;
  std::string keypath = base + ".key", datpath = base + ".dat";
  BOpen<A>* index = nullptr;
  uint16_t bst = kNtvOk;
  if (!(options & kBrfOptNoIndex)) {
    index = bopen<A>(&bst, keypath.c_str(), int(options), fek);
    if (!index) {
      delete fek;
      *status = bst;
      return nullptr;
    }
  }
  // A readable index header must agree with the key like the data file's.
  // Which one is wrong is known once the data file's header is read: a key
  // the data file takes and its index does not means a damaged index.
  const bool index_key_differs = index != nullptr && bst == kNtvOk && !bhdr_check_fek(index, fek);
  auto* f = new BrfOpen<A>;
  f->path = base;
  f->index = index;
  f->fek = fek;
  brfinithdr<A>(&f->hdr, reclen, fek);

  *status = kNtvOk;
  int fd = FdCache<A>::open(datpath.c_str(), exclusive, O_RDWR, 0);
  if (fd < 0 && (options & kBrfOptCreate) && (!index || bst == kNtvNoFile)) {
    *status = kNtvNoFile;
    fd = FdCache<A>::open(datpath.c_str(), exclusive, O_RDWR | O_CREAT, 0666);
  }
  if (fd >= 0 && !FdCache<A>::lock_hdr(fd, exclusive)) {
    int err = errno;
    FdCache<A>::close(fd);
    errno = err ? err : EAGAIN;
    fd = -1;
  }
  if (fd < 0) {
    *status = open_errno_status(errno);
    if (index) bclose(index);
    delete f->fek;
    delete f;
    return nullptr;
  }
  f->fd = fd;
  // Bare by the caller's record length: a file without header.
  const bool bare = is_bare(f);
  const bool read_hdr = brfgethdr(f) == kNtvOk;
  if (read_hdr && !bare && hdr_out_of_range(f)) {
    *status = kNtvDamaged;
    brfclose(f);
    return nullptr;
  }
  if (read_hdr && !is_bare(f)) {
    // An existing header: the file and the key must agree, else the open
    // fails and the file is left as it is.
    uint16_t kst = kNtvOk;
    brfCheckFEK(&kst, f->hdr, fek);
    if (kst != kNtvOk) {
      *status = kst;
      brfclose(f);
      return nullptr;
    }
  }
  if (index_key_differs) {
    *status = read_hdr && !is_bare(f) ? kNtvDamaged : kNtvBadFek;
    brfclose(f);
    return nullptr;
  }
  return f;
}

template <class A>
void brfclose(BrfOpen<A>* f) {
  if (!f || f->access_count != 0) return;
  if (f->bulk != nullptr) {
    // A load never ended keeps nothing.
    delete f->bulk;
    f->bulk = nullptr;
    bulk_unlock(f);
  }
  if (f->fd >= 0 && f->writing) brf_note_writer(f, false);
  if (f->index) bclose(f->index);
  if (f->fd >= 0) FdCache<A>::close(f->fd);
  f->fd = -1;
  delete f->fek;
  delete f;
}

template <class A>
Brf<A>* brfaccess(uint16_t* status, BrfOpen<A>* f, uint32_t mode, bool locker_ids) {
  BAccess<A>* x = nullptr;
  *status = kNtvOk;
  if (f->index) {
    // The low 16 bits name the key to start with; 0xFFFF (-1) none.
    x = baccess<A>(status, f->index, int(int16_t(mode & 0xFFFF)));
    if (!x) return nullptr;
    if (locker_ids)
      f->index->flags |= kBopenRecordLocker;
    else
      f->index->flags &= ~kBopenRecordLocker;
  }
  auto* h = new Brf<A>;
  h->file = f;
  h->index = x;
  h->mode = mode;
  h->locker_ids = locker_ids;
  f->access_count++;
  return h;
}

template <class A>
void brfdeaccess(Brf<A>* h) {
  if (!h) return;
  brfunlock(h);
  if (h->index) bdeaccess(h->index);
  h->file->access_count--;
  delete h;
}

template <class A>
void brfunlock(Brf<A>* h) {
  unlock_record(h);
  // The file manager is told of the ended lock by the driver.
}

// ---------------------------------------------------------------------------
// Record headers.

template <class A>
uint16_t readRecordHeader(BrfRecHdr* out, Brf<A>* h, typename A::addr_t addr) {
  uint8_t b[DatLayout<A>::kRecHdr];
  uint16_t st = BrfIo<A>::read_at(h->file, addr, b, sizeof b);
  if (st == kNtvOk) *out = brf_decode_rechdr<A>(b);
  return st;
}

template <class A>
uint16_t writeRecordHeader(Brf<A>* h, typename A::addr_t addr, const BrfRecHdr& r) {
  uint8_t b[DatLayout<A>::kRecHdr];
  brf_encode_rechdr<A>(r, b);
  return BrfIo<A>::write_at(h->file, addr, b, sizeof b, false);
}

// ---------------------------------------------------------------------------
// Record numbers and addresses.

template <class A>
int64_t brfrcdcnt(Brf<A>* h) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  if (is_bare(f)) {
    int64_t size = BrfIo<A>::size(f);
    if (size < 0) return -1;
    f->hdr.eof = uint64_t(size);
    return size / f->hdr.reclen;
  }
  if (f->hdr.reclen) return int64_t((f->hdr.eof - kBrfHdrSize) / brf_rec_span<A>(f->hdr.reclen));
  if (f->hdr.eof < kBrfHdrSize + kBrfTrailer) return 0;
  uint8_t t[kBrfTrailer];
  uint16_t st = BrfIo<A>::read_at(f, f->hdr.eof - kBrfTrailer, t, sizeof t);
  BrfRecHdr r;
  if (st == kNtvOk && !trailer_fits<A>(get_le32(t), f->hdr.eof)) st = kNtvDamaged;
  if (st == kNtvOk) {
    uint64_t addr = f->hdr.eof - kBrfTrailer - get_le32(t) - kH;
    st = readRecordHeader(&r, h, typename A::addr_t(addr));
  }
  if (st != kNtvOk) {
    h->status = st;
    return -1;
  }
  return int64_t(r.number) + 1;
}

template <class A>
typename A::addr_t brffindrcd(Brf<A>* h, int64_t number) {
  using addr_t = typename A::addr_t;
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  if (number < 0) return A::kNone;
  if (is_bare(f)) return addr_t(uint64_t(number) * f->hdr.reclen);
  BrfRecHdr r;
  if (f->hdr.reclen) {
    uint64_t addr = kBrfHdrSize + uint64_t(number) * brf_rec_span<A>(f->hdr.reclen);
    uint16_t st = readRecordHeader(&r, h, addr_t(addr));
    if (st != kNtvOk) {
      h->status = st;
      return A::kNone;
    }
    return addr_t(addr);
  }
  // Variable length: walk the chain from the nearest known point.
  uint64_t addr = kBrfHdrSize;
  int64_t n = 0;
  if (h->last_no > 0 && h->last_addr != A::kNone && std::llabs(number - h->last_no) < number) {
    addr = h->last_addr;
    n = h->last_no;
  }
  if (h->last_no < number && std::llabs(number - n) >= 201) {
    int64_t last = brfrcdcnt(h) - 1;
    if (last < 0 && h->status != kNtvOk) return A::kNone;
    if (number <= last && last - number < std::llabs(number - n)) {
      uint8_t t[kBrfTrailer];
      uint16_t st = BrfIo<A>::read_at(f, f->hdr.eof - kBrfTrailer, t, sizeof t);
      if (st != kNtvOk) {
        h->status = st;
        return A::kNone;
      }
      addr = f->hdr.eof - kBrfTrailer - get_le32(t) - kH;
      n = last;
    }
  }
  while (n != number) {
    uint16_t st;
    if (n < number) {
      st = readRecordHeader(&r, h, addr_t(addr));
      if (st == kNtvOk) {
        addr += brf_rec_span<A>(r.len);
        ++n;
      }
    } else {
      uint8_t t[kBrfTrailer];
      st = addr >= kBrfHdrSize + kBrfTrailer ? BrfIo<A>::read_at(f, addr - kBrfTrailer, t, sizeof t) : kNtvSeek;
      if (st == kNtvOk) {
        addr -= kBrfTrailer + get_le32(t) + kH;
        --n;
      }
    }
    if (st != kNtvOk) {
      h->status = st;
      return A::kNone;
    }
  }
  return addr_t(addr);
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// Whether a record carries the key of the index entry the handle stands on.
// Every record a walk by key reads is checked, so the segments are compared
// where they lie in the record; the part of a segment past the end of a
// short record counts as zero bytes, as the key built for the index has it
// (key_source).
template <class A>
bool has_entry_key(Brf<A>* h, const uint8_t* rec, size_t len) {
  const BAccess<A>* x = h->index;
  if (x->key < 0) return true;
  BSeg segs[kMaxSegs];
  const int n = key_segs(h->file, x->key, segs);
  const size_t klen = std::min<size_t>(key_len(h->file, x->key), sizeof x->cur_key);
  size_t o = 0;
  for (int i = 0; i < n && o < klen; ++i) {
    const size_t seg_len = std::min<size_t>(segs[i].len, klen - o);
    const size_t off = segs[i].off;
    const size_t have = off < len ? std::min(seg_len, len - off) : 0;
    if (have != 0 && std::memcmp(rec + off, x->cur_key + o, have) != 0) return false;
    for (size_t j = have; j < seg_len; ++j)
      if (x->cur_key[o + j] != 0) return false;
    o += seg_len;
  }
  return true;
}

// Reads the record at addr into the caller's buffer; the core of every read.
// With of_entry, addr is that of the index entry the handle stands on, and
// a record that no longer carries the entry's key is kNtvDeleted: the index
// led here before the record lock was taken, and while the read waited for
// it the record may have been deleted and its space given to another.
// With settled, a record still being written (reserved) counts as deleted:
// the read found its entry without the index lock that keeps such an
// entry out of sight until the record is whole.
template <class A>
uint16_t get_at(Brf<A>* h, typename A::addr_t addr, bool physical, uint8_t* buf, size_t cap, size_t* len,
                bool of_entry = false, bool settled = false) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  const bool bare = is_bare(f);
  if (len) *len = 0;
  // Take the record lock when asked for; its status is the result of a
  // read that otherwise succeeds.
  uint16_t lock_st = kNtvOk;
  if (h->flags & kBrfLockAtRead) {
    // The record lock sits at the position; every read below seeks itself.
    if (FdCache<A>::seek(f->fd, int64_t(addr), SEEK_SET) != int64_t(addr)) return done(h, kNtvSeek);
    lock_st = FdCache<A>::brflock(f->fd, &h->flags, &h->locked, bare, use_locker_ids(h));
  }
  auto fail = [&](uint16_t st) {
    if (lock_st == kNtvOk) unlock_record(h);
    return done(h, st);
  };
  // A read that falls short because the record would reach past the end
  // of the file met an address or a length out of range: damage.
  auto short_read = [&](uint16_t st, uint64_t end) {
    if (st == kNtvShortRead || st == kNtvSeek) {
      int64_t size = BrfIo<A>::size(f);
      if (size >= 0 && end > uint64_t(size)) st = kNtvDamaged;
    }
    return fail(st);
  };

  BrfRecHdr r;
  uint32_t stored;
  const uint8_t* data = nullptr;
  uint8_t* raw;
  const uint8_t* in_map =
      !bare && f->hdr.reclen ? FdCache<A>::mapped(f->fd, addr, brf_rec_span<A>(f->hdr.reclen)) : nullptr;
  if (bare) {
    stored = f->hdr.reclen;
    r.number = uint32_t(addr / stored);
    raw = grow(BrfBufs<A>::rec, stored);
    uint16_t st = BrfIo<A>::read_at(f, addr, raw, stored, physical);
    if (st != kNtvOk) return short_read(st, uint64_t(addr) + stored);
    data = raw;
  } else if (in_map != nullptr) {
    // Fixed length in the file's mapping: the header read there, the data
    // copied once, straight into the caller's buffer below.
    stored = f->hdr.reclen;
    r = brf_decode_rechdr<A>(in_map);
    data = in_map + kH;
  } else if (f->hdr.reclen) {
    // Fixed length: header, data and trailer in one read.
    stored = f->hdr.reclen;
    raw = grow(BrfBufs<A>::rec, brf_rec_span<A>(stored));
    uint16_t st = BrfIo<A>::read_at(f, addr, raw, brf_rec_span<A>(stored), physical);
    if (st != kNtvOk) return short_read(st, uint64_t(addr) + brf_rec_span<A>(stored));
    r = brf_decode_rechdr<A>(raw);
    data = raw + kH;
  } else {
    uint8_t hb[kH];
    uint16_t st = BrfIo<A>::read_at(f, addr, hb, kH, physical);
    if (st != kNtvOk) return short_read(st, uint64_t(addr) + kH);
    r = brf_decode_rechdr<A>(hb);
    if (r.len == 0) return fail(kNtvShortRec);
    stored = r.len;
    data = nullptr;
    raw = nullptr;
  }
  if (!bare) {
    h->last_len = r.len;
    if (recordIsDeleted(r) || ((physical || settled) && (r.flags & kRecReserved))) {
      // Walking passes over it from here.
      h->last_no = r.number;
      h->last_addr = addr;
      return fail(kNtvDeleted);
    }
  }
  // Never cut: the caller learns the length it needs. A record of an
  // index entry is read all the same, into the layer's buffer, to learn
  // whether it is the entry's.
  uint8_t* dst = stored <= cap ? buf : of_entry ? grow(BrfBufs<A>::entry, stored) : nullptr;
  if (dst == nullptr) {
    if (len) *len = stored;
    return fail(kNtvRecTooBig);
  }
  if (data) {
    std::memcpy(dst, data, stored);
  } else {
    uint16_t st = BrfIo<A>::read_at(f, addr + kH, dst, stored);
    if (st != kNtvOk) return short_read(st, uint64_t(addr) + kH + stored);
  }
  decryptDataRecord(f, r.number, dst, stored);
  if (of_entry && !has_entry_key(h, dst, stored)) return fail(kNtvDeleted);
  if (dst != buf) {
    if (len) *len = stored;
    return fail(kNtvRecTooBig);
  }
  const bool locked_here = lock_st == kNtvOk && (h->flags & kBrfLockHeld) && h->locked == addr;
  // Name the holder in the record when locker identities are in use.
  if (!bare && use_locker_ids(h) && locked_here && bt_session_no() != 0) {
    BrfRecHdr w = r;
    w.link = bt_session_no();
    uint16_t st = writeRecordHeader(h, addr, w);
    if (st != kNtvOk) return fail(st);
  }
  if (locked_here) {
    // What a rewrite or delete of the held record must find there.
    h->locked_no = r.number;
    h->locked_age = r.age;
  }
  if (len) *len = stored;
  h->cur = h->last_no = r.number;
  h->last_addr = addr;
  h->last_len = stored;
  return done(h, lock_st);
}

// Reads the record of the index entry the handle stands on. When the
// record at the entry's address no longer carries its key (deleted, moved
// by a rewrite, or its space given to another record while the read waited
// for its lock), `again` finds the entry anew and the read is repeated; a
// file that keeps changing under the read gives up as kNtvDeleted.
template <class A, class Again>
uint16_t get_entry(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len, Again again) {
  constexpr int kTries = 100;
  const uint32_t lock_bits = h->flags & (kBrfLockAtRead | kBrfLockWait);
  for (int tries = 1;; ++tries) {
    const typename A::addr_t addr = h->index->dseek;
    if (addr == A::kNone) return done(h, kNtvNof);
    uint16_t st = get_at(h, addr, false, buf, cap, len, true);
    if (st != kNtvDeleted || tries == kTries) return st;
    h->flags |= lock_bits;  // the lock is asked for again with the read
    int r = again();
    if (r != kNtvOk) return done(h, uint16_t(r));
  }
}

// The entry anew after a stale one: its key's entry, else the next one in
// the direction of a walk (kNtvEof when none is left).
template <class A>
int entry_again(Brf<A>* h, bool forward) {
  BAccess<A>* x = h->index;
  uint8_t key[sizeof x->cur_key];
  std::memcpy(key, x->cur_key, sizeof key);
  int st = bseek(x, kSeekEqual | (forward ? kSeekGreater : kSeekLess), key, key_len(h->file, x->key), 1);
  if (st == kNtvNof) return kNtvEof;
  // Found anew, the entry lies at the key left or beyond it in the walk's
  // direction; an index that leads back is damaged, and the walk ends.
  if (st == kNtvOk) {
    int c = bkeycmp(x, x->cur_key, kMaxSegs, key);
    if (forward ? c < 0 : c > 0) return kNtvDamaged;
  }
  return st;
}

// Next record of a preloaded file.
template <class A>
uint16_t preload_nxt(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len) {
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  if (len) *len = 0;
  if (h->cursor + kH > h->preload.size()) return done(h, kNtvEof);
  BrfRecHdr r = brf_decode_rechdr<A>(h->preload.data() + h->cursor);
  const uint8_t* data = h->preload.data() + h->cursor + kH;
  size_t at = h->cursor;
  if (at + brf_rec_span<A>(r.len) > h->preload.size()) return done(h, kNtvShortRead);
  h->cursor += brf_rec_span<A>(r.len);
  if (r.flags & (kRecDeleted | kRecReserved)) return done(h, kNtvDeleted);
  if (len) *len = r.len;
  if (r.len > cap && !BrfGlobals<A>::read_fast) return done(h, kNtvRecTooBig);
  if (BrfGlobals<A>::read_fast)
    BrfGlobals<A>::preload_buf = data;
  else
    std::memcpy(buf, data, r.len);
  h->cur = h->last_no = r.number;
  h->last_addr = typename A::addr_t(at);
  return done(h, kNtvOk);
}

template <class A>
bool key_order(const Brf<A>* h) {
  return h->index && h->index->key >= 0;
}

// A fixed-length record read next is asked for from memory over its whole
// span in the file's mapping (header, data, trailer), so that its copy
// finds it in the cache: the hardware prefetcher stops at the end of each
// page of the mapping. A hint only: nothing is read here, and a place
// outside the mapping is let be.
template <class A>
void prefetch_rec(const Brf<A>* h, typename A::addr_t addr) {
  const BrfOpen<A>* f = h->file;
  if (addr == A::kNone || f->hdr.reclen == 0 || is_bare(f)) return;
  const uint64_t span = brf_rec_span<A>(f->hdr.reclen);
  const uint8_t* m = FdCache<A>::mapped(f->fd, addr, span);
  if (m == nullptr) return;
  constexpr uintptr_t kLine = 64;
  const uintptr_t end = reinterpret_cast<uintptr_t>(m) + span;
  for (uintptr_t p = reinterpret_cast<uintptr_t>(m) & ~(kLine - 1); p < end; p += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(p));
}

// Records a walk in key order asks for ahead of its step.
constexpr int kRecsAhead = 2;

// Physical step from the last read record: forward or back over one slot.
template <class A>
uint16_t step_addr(Brf<A>* h, bool forward, typename A::addr_t* out) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  if (h->last_addr == A::kNone) {
    if (!forward) return kNtvEof;
    *out = typename A::addr_t(first_addr(f));
    return kNtvOk;
  }
  if (is_bare(f)) {
    if (!forward && h->last_addr == 0) return kNtvEof;
    *out = forward ? h->last_addr + f->hdr.reclen : h->last_addr - f->hdr.reclen;
    return kNtvOk;
  }
  if (forward) {
    *out = typename A::addr_t(h->last_addr + brf_rec_span<A>(h->last_len));
    return kNtvOk;
  }
  if (h->last_addr <= kBrfHdrSize) return kNtvEof;
  uint8_t t[kBrfTrailer];
  uint16_t st = BrfIo<A>::read_at(f, h->last_addr - kBrfTrailer, t, sizeof t);
  if (st != kNtvOk) return st;
  if (!trailer_fits<A>(get_le32(t), h->last_addr)) return kNtvDamaged;
  *out = typename A::addr_t(h->last_addr - kBrfTrailer - get_le32(t) - kH);
  return kNtvOk;
}

// Walks physically from the last read record until a record is not
// deleted or reserved.
template <class A>
uint16_t walk(Brf<A>* h, bool forward, uint8_t* buf, size_t cap, size_t* len) {
  for (;;) {
    typename A::addr_t addr;
    uint16_t st = step_addr(h, forward, &addr);
    if (st != kNtvOk) return done(h, st);
    st = get_at(h, addr, true, buf, cap, len);
    if (st != kNtvDeleted) return st;
  }
}

}  // namespace

template <class A>
uint16_t brfget(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len) {
  if (!h->preload.empty()) return preload_nxt(h, buf, cap, len);
  typename A::addr_t addr;
  bool physical = !key_order(h);
  if (physical) {
    if (h->cur < 0) return done(h, kNtvEof);
    addr = h->cur == h->last_no && h->last_addr != A::kNone ? h->last_addr : brffindrcd(h, h->cur);
    if (addr == A::kNone) return done(h, h->status ? h->status : kNtvNof);
  } else {
    addr = h->index->dseek;
    if (addr == A::kNone) return done(h, kNtvNof);
  }
  return get_at(h, addr, physical, buf, cap, len);
}

template <class A>
uint16_t brffirst(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len) {
  if (!h->preload.empty()) {
    h->cur = 0;
    h->cursor = kBrfHdrSize;
    return done(h, kNtvOk);
  }
  if (key_order(h)) {
    int st = bfirst(h->index);
    if (st != kNtvOk) return done(h, uint16_t(st));
    h->pos_key = h->index->key;
    if (h->index->dseek == A::kNone) return done(h, kNtvEof);  // empty tree
    return get_entry(h, buf, cap, len, [h] { return entry_again(h, true); });
  }
  h->last_addr = A::kNone;
  h->last_no = -1;
  return walk(h, true, buf, cap, len);
}

template <class A>
uint16_t brflast(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len) {
  if (key_order(h)) {
    int st = blast(h->index);
    if (st != kNtvOk) return done(h, uint16_t(st));
    h->pos_key = h->index->key;
    if (h->index->dseek == A::kNone) return done(h, kNtvEof);
    return get_entry(h, buf, cap, len, [h] { return entry_again(h, false); });
  }
  BrfOpen<A>* f = h->file;
  int64_t size = BrfIo<A>::size(f);
  if (size < 0) return done(h, kNtvSeek);
  typename A::addr_t addr;
  if (is_bare(f)) {
    if (size < int64_t(f->hdr.reclen)) return done(h, kNtvEof);
    addr = typename A::addr_t((size / f->hdr.reclen - 1) * f->hdr.reclen);
  } else {
    if (size < int64_t(kBrfHdrSize + kBrfTrailer)) return done(h, kNtvEof);
    uint8_t t[kBrfTrailer];
    uint16_t st = BrfIo<A>::read_at(f, uint64_t(size) - kBrfTrailer, t, sizeof t);
    if (st != kNtvOk) return done(h, st);
    if (!trailer_fits<A>(get_le32(t), uint64_t(size))) return done(h, kNtvDamaged);
    addr = typename A::addr_t(uint64_t(size) - kBrfTrailer - get_le32(t) - DatLayout<A>::kRecHdr);
  }
  uint16_t st = get_at(h, addr, true, buf, cap, len);
  if (st == kNtvDeleted) return walk(h, false, buf, cap, len);
  return st;
}

namespace {

// One step in the handle's order: by the index (re-tied to the current
// record first when the key changed), or physically.
template <class A>
uint16_t step(Brf<A>* h, bool forward, uint8_t* buf, size_t cap, size_t* len) {
  if (!key_order(h)) return walk(h, forward, buf, cap, len);
  if (h->pos_key != h->index->key) {
    uint16_t st = brfsetcur(h);
    if (st != kNtvOk) return st;
  }
  int st = forward ? bnext(h->index) : bprev(h->index);
  if (st != kNtvOk) return done(h, uint16_t(st));
  // The records a walk reads next lie anywhere in the file: on reaching
  // an index page, ask for the records of the page's entries ahead from
  // memory at once, so that fetching them overlaps.
  constexpr int kAhead = 128;
  typename A::addr_t next[kAhead];
  int n = 0;
  if (h->ahead_page != h->index->page) {
    h->ahead_page = h->index->page;
    n = bpeek(h->index, forward, 0, next, kAhead);
  }
  for (int i = 0; i < n && i < kRecsAhead; ++i) prefetch_rec(h, next[i]);
  for (int i = kRecsAhead; i < n; ++i)
    if (const uint8_t* m = FdCache<A>::mapped(h->file->fd, next[i], DatLayout<A>::kRecHdr)) {
      __builtin_prefetch(m);
      __builtin_prefetch(m + 64);
      __builtin_prefetch(m + 127);
    }
  return get_entry(h, buf, cap, len, [h, forward] { return entry_again(h, forward); });
}

}  // namespace

template <class A>
uint16_t brfnext(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len) {
  if (!h->preload.empty()) {
    uint16_t st;
    do st = preload_nxt(h, buf, cap, len);
    while (st == kNtvDeleted);
    return st;
  }
  return step(h, true, buf, cap, len);
}

template <class A>
uint16_t brfprev(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len) {
  return step(h, false, buf, cap, len);
}

template <class A>
bool brfstep_in_page(Brf<A>* h, bool forward, uint8_t* buf, size_t cap, size_t* len, uint16_t* st) {
  if (!h->preload.empty() || !key_order(h) || h->pos_key != h->index->key ||
      (h->flags & (kBrfLockAtRead | kBrfLockHeld)) || !bstep_in_leaf(h->index, forward))
    return false;
  typename A::addr_t ahead;
  if (bpeek(h->index, forward, kRecsAhead - 1, &ahead, 1) == 1) prefetch_rec(h, ahead);
  *st = get_entry(h, buf, cap, len, [h, forward] { return entry_again(h, forward); });
  return true;
}

template <class A>
void brfreadahead(const Brf<A>* h, typename A::addr_t addr) {
  prefetch_rec(h, addr);
}

template <class A>
uint16_t brfseek(Brf<A>* h, int mode, const uint8_t* key, size_t key_len, uint8_t* buf, size_t cap, size_t* len) {
  if (!h->index) return done(h, kNtvNoKey);
  // A read by a whole key without a hold first looks without the index
  // lock; the entry it finds counts only when its record is live and
  // carries the key, else the locked search decides.
  const int k = h->index->key;
  if (mode == kSeekEqual && !(h->flags & kBrfLockAtRead) && k >= 0 && k < kMaxKeys && !h->file->has_nullkey[k] &&
      bseek_unlocked(h->index, key, int(key_len), h->contig)) {
    uint16_t st = get_at(h, h->index->dseek, false, buf, cap, len, true, true);
    if (st == kNtvOk) {
      h->pos_key = k;
      return st;
    }
  }
  int st = bseek(h->index, mode, key, int(key_len), h->contig);
  if (st != kNtvOk) return done(h, uint16_t(st));
  h->pos_key = h->index->key;
  return get_entry(h, buf, cap, len, [&] { return bseek(h->index, mode, key, int(key_len), h->contig); });
}

// ---------------------------------------------------------------------------
// Index position, saved around work that moves it.

template <class A>
void brf_save_pos(const BAccess<A>* x, BrfSavedPos* p) {
  if (!x) return;
  p->page = x->page;
  p->dseek = x->dseek;
  p->idx = x->idx;
  p->state = x->state;
  p->key = x->key;
  std::memcpy(p->cur_key, x->cur_key, sizeof p->cur_key);
}

template <class A>
void brf_restore_pos(BAccess<A>* x, const BrfSavedPos* p) {
  if (!x) return;
  if (x->key != p->key && p->key >= 0) bsetkeyN(x, p->key);
  x->page = typename A::addr_t(p->page);
  x->dseek = typename A::addr_t(p->dseek);
  x->idx = p->idx;
  x->state = p->state;
  std::memcpy(x->cur_key, p->cur_key, sizeof x->cur_key);
}

// ---------------------------------------------------------------------------
// Keys of one record.

template <class A>
int brfisnullkey(Brf<A>* h, const uint8_t* rec) {
  if (!h->index || h->index->key < 0) return 0;
  return null_for_key(h->file, h->index->key, rec) ? 1 : 0;
}

// A key given no null value has no null records: a record whose key is all
// zero bytes is entered like any other (it would otherwise be stored and
// acknowledged but never found by its key).
template <class A>
void brfnullkey(BrfOpen<A>* f, int key, bool flag, const uint8_t* rec) {
  if (key < 0 || key >= kMaxKeys || !f->index) return;
  f->nullkey[key].clear();
  f->has_nullkey[key] = false;
  if (!flag || rec == nullptr) return;
  const uint8_t* kd = f->index->hdr + A::kHdrKeys + key * A::kKeyDescSize;
  f->nullkey[key].assign(get_le16(kd + A::kKdKeyLen), 0);
  f->has_nullkey[key] = true;
  if (!f->nullkey[key].empty()) getlkey<A>(f->index->hdr, key, rec, kWholeKey, f->nullkey[key].data(), 0);
}

namespace {

// The keys of a change in their order: every key but the selected one,
// then the selected one.
template <class A>
int key_order_list(Brf<A>* h, int* keys) {
  int n = 0, sel = h->index->key, cnt = key_count(h->file);
  for (int k = 0; k < cnt; ++k)
    if (k != sel) keys[n++] = k;
  if (sel >= 0 && sel < cnt) keys[n++] = sel;
  return n;
}

template <class A>
void select_key(Brf<A>* h, int k) {
  if (h->index->key != k) bsetkeyN(h->index, k);
}

}  // namespace

template <class A>
uint16_t brfinsertall(Brf<A>* h, const uint8_t* rec, int /*ignored*/, typename A::addr_t addr) {
  if (!h->index) return done(h, kNtvOk);
  BrfSavedPos pos;
  brf_save_pos(h->index, &pos);
  int keys[kMaxKeys];
  int n = key_order_list(h, keys);
  uint16_t st = kNtvOk;
  // Every key or none: a failure puts the index back as it was.
  BChange<A> change(h->index);
  if (!change.begin()) st = kNtvLocked;
  for (int i = 0; st == kNtvOk && i < n; ++i) {
    if (null_for_key(h->file, keys[i], rec)) continue;
    select_key(h, keys[i]);
    int r = binsert(h->index, rec, 0, addr);
    if (r != kNtvOk && r != kNtvKeyCreated) st = uint16_t(r);
  }
  change.end(st == kNtvOk);
  brf_restore_pos(h->index, &pos);
  return done(h, st);
}

template <class A>
uint16_t brfdeleteall(Brf<A>* h, const uint8_t* rec, typename A::addr_t addr) {
  if (!h->index) return done(h, kNtvOk);
  BrfSavedPos pos;
  brf_save_pos(h->index, &pos);
  int keys[kMaxKeys];
  int n = key_order_list(h, keys);
  int sel = h->index->key;
  for (int i = 0; i < n; ++i) {
    if (null_for_key(h->file, keys[i], rec)) continue;
    select_key(h, keys[i]);
    int r = bdelete(h->index, rec, 0, addr);
    if (r != kNtvOk) BRF_FAULT(keys[i] == sel ? "key delete failed." : "key delete failed");
  }
  brf_restore_pos(h->index, &pos);
  return done(h, kNtvOk);
}

template <class A>
uint16_t brfreinsertall(Brf<A>* h, const uint8_t* old_rec, const uint8_t* new_rec, typename A::addr_t old_addr,
                        typename A::addr_t new_addr) {
  if (!h->index) return done(h, kNtvOk);
  BrfSavedPos pos;
  brf_save_pos(h->index, &pos);
  int cnt = key_count(h->file);
  uint16_t st = kNtvOk;
  // Every key or none: a failure puts the index back as it was.
  BChange<A> change(h->index);
  if (!change.begin()) st = kNtvLocked;
  for (int k = 0; st == kNtvOk && k < cnt; ++k) {
    bool on = null_for_key(h->file, k, old_rec), nn = null_for_key(h->file, k, new_rec);
    if (on && nn) continue;
    select_key(h, k);
    int r;
    if (!on && nn)
      r = bdelete(h->index, old_rec, 0, old_addr);
    else if (on && !nn)
      r = binsert(h->index, new_rec, 0, new_addr);
    else
      r = breinsert(h->index, old_rec, new_rec, old_addr, new_addr);
    if (r != kNtvOk && r != kNtvKeyCreated) st = uint16_t(r);
  }
  change.end(st == kNtvOk);
  brf_restore_pos(h->index, &pos);
  return done(h, st);
}

// ---------------------------------------------------------------------------
// Key selection.

template <class A>
uint16_t brfsetkey(Brf<A>* h, BKeyDesc* desc, bool create, bool null_flag, const uint8_t* null_rec) {
  if (!h->index) return done(h, kNtvNoKey);
  BrfOpen<A>* f = h->file;
  // A key added here and its filling stand or fall together: a fill that
  // fails (a full disk, a record whose key is already entered) puts the
  // index back as it was, so no key lacks records the file holds.
  BChange<A> change(h->index);
  if (create && !change.begin()) return done(h, kNtvLocked);
  const int was = h->index->key;
  int st = bsetkey(h->index, desc, create ? 1 : 0);
  h->pos_key = -1;
  if (st != kNtvOk && st != kNtvKeyCreated) return done(h, uint16_t(st));
  // The null-key image first, so that a new key is filled without the
  // records its later changes will pass over.
  brfnullkey(f, h->index->key, null_flag, null_rec);
  if (st == kNtvKeyCreated) {
    // Fill the new tree from the records, under the change's index lock:
    // their keys are gathered and the tree is built from them bottom-up.
    constexpr uint32_t kH = DatLayout<A>::kRecHdr;
    uint16_t fill = kNtvOk;
    brfgethdr(f);
    uint8_t hb[kH];
    const size_t klen = key_len(f, h->index->key);
    std::vector<uint8_t> entries;
    for (uint64_t addr = kBrfHdrSize; fill == kNtvOk && addr < f->hdr.eof;) {
      uint16_t rs = BrfIo<A>::read_at(f, addr, hb, kH);
      if (rs != kNtvOk) {
        fill = rs;
        break;
      }
      BrfRecHdr r = brf_decode_rechdr<A>(hb);
      if (!(r.flags & (kRecDeleted | kRecReserved))) {
        uint8_t* rec = grow(BrfBufs<A>::rec, r.len);
        rs = BrfIo<A>::read_at(f, addr + kH, rec, r.len);
        if (rs != kNtvOk) {
          fill = rs;
          break;
        }
        decryptDataRecord(f, r.number, rec, r.len);
        const uint8_t* src = key_source(h, rec, r.len);
        if (!null_for_key(f, h->index->key, src)) {
          uint8_t key[256] = {};
          getlkey<A>(f->index->hdr, h->index->key, src, kWholeKey, key, 0);
          const size_t at = entries.size();
          entries.resize(at + A::kAddrSize + klen);
          A::put(entries.data() + at, typename A::addr_t(addr));
          std::memcpy(entries.data() + at + A::kAddrSize, key, klen);
        }
      }
      addr += brf_rec_span<A>(r.len);
    }
    // A key already entered, or a write that failed.
    if (fill == kNtvOk) {
      int ins = bload(h->index, entries);
      if (ins != kNtvOk) fill = uint16_t(ins);
    }
    if (fill != kNtvOk) {
      change.end(false);
      brfnullkey(f, desc->index, false, nullptr);
      if (was >= 0) bsetkeyN(h->index, was);
      return done(h, fill);
    }
  }
  change.end(true);
  return done(h, kNtvOk);
}

template <class A>
uint16_t brfsetkeyN(Brf<A>* h, int key) {
  if (!h->index) return done(h, kNtvNoKey);
  int old = h->index->key;
  int st = bsetkeyN(h->index, key);
  if (key != old) h->pos_key = -1;
  return done(h, uint16_t(st));
}

template <class A>
uint16_t brfsetcur(Brf<A>* h) {
  if (!h->index || h->index->key < 0) return done(h, kNtvNoKey);
  if (h->last_addr == A::kNone) return done(h, kNtvEof);
  // Read the current record whatever its length, so that its key can be
  // built for the selected key.
  uint8_t* rec = grow(BrfBufs<A>::scratch, 65535);
  size_t len = 0;
  uint32_t flags = h->flags;
  h->flags &= ~kBrfLockAtRead;
  int64_t cur = h->cur;
  uint16_t st = get_at(h, h->last_addr, false, rec, 65535, &len);
  h->flags = flags | (h->flags & kBrfLockHeld);
  h->cur = cur;
  if (st != kNtvOk) return st;
  BAccess<A>* x = h->index;
  getlkey<A>(h->file->index->hdr, x->key, key_source(h, rec, len), kWholeKey, x->cur_key, 0);
  x->idx = -1;
  x->dseek = h->last_addr;
  if (!block(x, 0)) return done(h, kNtvLocked);
  int r = bsync(x, kSeekEqual);
  bunlock(x, 0);
  if (r != kNtvOk) return done(h, uint16_t(r));
  h->pos_key = x->key;
  return done(h, kNtvOk);
}

// ---------------------------------------------------------------------------
// Writing.

template <class A>
uint16_t brfput(Brf<A>* h, const uint8_t* rec, size_t len) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  rec = fixed_image(h, rec, &len);
  if (len == 0 || len > kBrfMaxRecord) return done(h, kNtvShortRec);
  uint16_t st = kNtvOk;
  DataLock<A> lock(h);
  if (!lock.take(&st)) return done(h, st);
  BrfRecHdr r;
  bool written = false;
  BrfSlotClaim<A> claim;  // a reused slot stays locked until the record is whole
  // A plain record can go out with its header when it is appended; an
  // enciphered one needs its record number first.
  st = brf_rcd_alloc(h, uint32_t(len), &r, true, false, fileNotEncrypted(h) ? rec : nullptr, &written, &claim);
  if (st != kNtvOk) return done(h, st);
  const bool bare = is_bare(f);
  typename A::addr_t addr = typename A::addr_t(r.link);
  uint16_t wst = kNtvOk;
  if (!written) {
    const uint8_t* out = encryptDataRecord(f, r.number, rec, len);
    wst = BrfIo<A>::write_at(f, bare ? addr : addr + kH, out, len, true);
  }
  uint16_t kst = kNtvOk, hst = kNtvOk;
  // The keys stay under the index lock until the record is marked written,
  // so that a failure on the way takes them all back.
  BChange<A> keys(h->index);
  if (wst == kNtvOk) {
    if (h->index && !keys.begin()) kst = kNtvLocked;
    if (kst == kNtvOk) kst = brfinsertall(h, key_source(h, rec, len), 0, addr);
    if (kst == kNtvOk && !bare) {
      r.flags &= uint8_t(~kRecReserved);
      uint8_t b[kH];
      brf_encode_rechdr<A>(r, b);
      hst = BrfIo<A>::write_at(f, addr, b, kH, true);
    }
  }
  keys.end(wst == kNtvOk && kst == kNtvOk && hst == kNtvOk);
  uint16_t res = kNtvOk;
  if (wst != kNtvOk || kst != kNtvOk || hst != kNtvOk) {
    if (!bare) brf_rcd_free(h, addr, false);
    res = wst != kNtvOk ? wst : kst != kNtvOk ? kst : hst;
  } else {
    h->cur = h->last_no = r.number;
    h->last_addr = addr;
    h->last_len = uint32_t(len);
  }
  return done(h, res);
}

template <class A>
uint16_t brfappend(Brf<A>* h, const uint8_t* recs, const uint32_t* lens, size_t n, size_t* put) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  *put = 0;
  auto one_by_one = [&]() {
    for (; *put < n; ++*put) {
      uint16_t st = brfput(h, recs, lens[*put]);
      if (st != kNtvOk) return st;
      recs += lens[*put];
    }
    return uint16_t(kNtvOk);
  };
  if (n == 0) return done(h, kNtvOk);
  if (h->index != nullptr || is_bare(f) || f->hdr.reclen != 0) return one_by_one();
  for (size_t i = 0; i < n; ++i)
    if (lens[i] == 0 || lens[i] > kBrfMaxRecord) return one_by_one();
  uint16_t st = kNtvOk;
  DataLock<A> lock(h);
  if (!lock.take(&st)) return done(h, st);
  st = brfgethdr(f);
  if (st != kNtvOk) return done(h, st);
  uint64_t span = 0;
  for (size_t i = 0; i < n; ++i) span += brf_rec_span<A>(lens[i]);
  if (f->hdr.free_head != 0 || f->hdr.eof > A::kMaxAddr - span) {
    // Free space to reuse, or a file too full for the whole batch: the
    // puts store what fits and report the full file.
    lock.release();
    return one_by_one();
  }
  int64_t number = brfrcdcnt(h);
  if (number < 0) return done(h, h->status ? h->status : kNtvShortRead);
  if ((st = brf_note_writer(f, true)) != kNtvOk) return done(h, st);
  const uint64_t eof = f->hdr.eof;
  FdCache<A>::verify_eof(f->fd, typename A::addr_t(eof));
  // Each record as brfput leaves it: written, linked to its own address.
  static std::vector<uint8_t> whole;
  whole.resize(span);
  uint8_t* p = whole.data();
  uint64_t addr = eof;
  for (size_t i = 0; i < n; ++i) {
    BrfRecHdr r;
    r.flags = 0;
    r.age = 0;
    r.len = uint16_t(lens[i]);
    r.link = addr;
    r.number = uint32_t(number + int64_t(i));
    brf_encode_rechdr<A>(r, p);
    std::memcpy(p + kH, encryptDataRecord(f, r.number, recs, lens[i]), lens[i]);
    put_le32(p + kH + lens[i], lens[i]);
    recs += lens[i];
    p += brf_rec_span<A>(lens[i]);
    addr += brf_rec_span<A>(lens[i]);
  }
  st = BrfIo<A>::write_at(f, eof, whole.data(), span, true);
  if (st != kNtvOk) return done(h, st);
  f->hdr.eof = eof + span;
  FdCache<A>::verify_eof(f->fd, typename A::addr_t(f->hdr.eof));
  st = brfputhdr(f);
  if (st != kNtvOk) {
    // A header write cut short may hold the new end of file already.
    f->hdr.eof = eof;
    brfputhdr(f);
    return done(h, st);
  }
  *put = n;
  h->cur = h->last_no = uint32_t(number + int64_t(n) - 1);
  h->last_addr = typename A::addr_t(addr - brf_rec_span<A>(lens[n - 1]));
  h->last_len = lens[n - 1];
  return done(h, kNtvOk);
}

namespace {

// Bytes of records gathered before they go out in one write.
constexpr size_t kBulkBatch = size_t(1) << 16;

template <class A>
uint16_t bulk_flush(BrfOpen<A>* f, BrfBulk<A>* b) {
  if (b->failed != kNtvOk || b->batch.empty()) return b->failed;
  uint16_t st = BrfIo<A>::write_at(f, b->written, b->batch.data(), b->batch.size(), true);
  if (st != kNtvOk) {
    b->failed = st;
    return st;
  }
  b->written += b->batch.size();
  b->batch.clear();
  return kNtvOk;
}

}  // namespace

template <class A>
uint16_t brfbulkbegin(Brf<A>* h) {
  BrfOpen<A>* f = h->file;
  if (f->bulk != nullptr || is_bare(f)) return done(h, kNtvLocked);
  uint16_t st = kNtvOk;
  if (!FdCache<A>::lockDataFile(f->fd, use_locker_ids(h), &st, nullptr)) return done(h, st);
  st = brfgethdr(f);
  if (st == kNtvOk && (f->hdr.eof != kBrfHdrSize || f->hdr.free_head != 0)) st = kNtvLocked;
  if (st != kNtvOk) {
    bulk_unlock(f);
    return done(h, st);
  }
  auto* b = new BrfBulk<A>;
  b->base = b->written = b->end = f->hdr.eof;
  for (int k = 0; k < key_count(f); ++k) b->keys.push_back(std::make_unique<BLoadKeys<A>>(f->index->hdr, k));
  f->bulk = b;
  return done(h, kNtvOk);
}

template <class A>
uint16_t brfbulkput(Brf<A>* h, const uint8_t* rec, size_t len) {
  BrfOpen<A>* f = h->file;
  BrfBulk<A>* b = f->bulk;
  if (b == nullptr) return brfput(h, rec, len);
  if (b->failed != kNtvOk) return done(h, b->failed);
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  rec = fixed_image(h, rec, &len);
  if (len == 0 || len > kBrfMaxRecord) return done(h, kNtvShortRec);
  const uint64_t span = brf_rec_span<A>(len);
  if (b->end > A::kMaxAddr - span || b->next_no > int64_t(UINT32_MAX)) return done(h, kNtvTooBig);
  const typename A::addr_t addr = typename A::addr_t(b->end);
  // Every key or none, as brfinsertall.
  const uint8_t* src = key_source(h, rec, len);
  size_t added = 0;
  bool took[kMaxKeys] = {};
  uint16_t st = kNtvOk;
  for (; added < b->keys.size(); ++added) {
    BLoadKeys<A>& k = *b->keys[added];
    if (null_for_key(f, k.key(), src)) continue;
    st = uint16_t(k.add(src, addr));
    if (st != kNtvOk) break;
    took[added] = true;
  }
  if (st != kNtvOk) {
    while (added-- > 0)
      if (took[added]) b->keys[added]->drop_last();
    return done(h, st);
  }
  const uint32_t number = uint32_t(b->next_no);
  BrfRecHdr r;
  r.len = uint16_t(len);
  r.link = addr;
  r.number = number;
  const size_t at = b->batch.size();
  b->batch.resize(at + span);
  uint8_t* p = b->batch.data() + at;
  brf_encode_rechdr<A>(r, p);
  std::memcpy(p + kH, encryptDataRecord(f, number, rec, len), len);
  put_le32(p + kH + len, uint32_t(len));
  b->end += span;
  ++b->next_no;
  if (b->batch.size() >= kBulkBatch) {
    st = bulk_flush(f, b);
    if (st != kNtvOk) return done(h, st);
  }
  h->cur = h->last_no = number;
  h->last_addr = addr;
  h->last_len = uint32_t(len);
  return done(h, kNtvOk);
}

template <class A>
uint16_t brfbulkend(Brf<A>* h, bool keep) {
  BrfOpen<A>* f = h->file;
  std::unique_ptr<BrfBulk<A>> b(f->bulk);
  if (b == nullptr) return done(h, kNtvOk);
  f->bulk = nullptr;
  uint16_t st = keep ? bulk_flush(f, b.get()) : kNtvOk;
  // A load that fails leaves the file as it was: counted for it alone, the
  // open is taken away again.
  const bool was_writing = f->writing;
  if (keep && st == kNtvOk && b->end != b->base) st = brf_note_writer(f, true);
  // Every tree and the new end, or none: a tree or a header write that
  // fails puts the trees back as they were.
  BChange<A> change(h->index);
  if (keep && st == kNtvOk && h->index != nullptr && !change.begin()) st = kNtvLocked;
  const int was = h->index != nullptr ? h->index->key : -1;
  for (size_t i = 0; keep && st == kNtvOk && i < b->keys.size(); ++i) {
    BLoadKeys<A>& k = *b->keys[i];
    if (k.size() == 0) continue;
    bsetkeyN(h->index, k.key());
    st = uint16_t(k.load(h->index));
  }
  if (keep && st == kNtvOk && b->end != b->base) {
    f->hdr.eof = b->end;
    FdCache<A>::verify_eof(f->fd, typename A::addr_t(f->hdr.eof));
    st = brfputhdr(f);
    if (st != kNtvOk) {
      // A header write cut short may hold the new end already.
      f->hdr.eof = b->base;
      brfputhdr(f);
    }
  }
  change.end(st == kNtvOk);
  if (st != kNtvOk && !was_writing) brf_note_writer(f, false);
  if (was >= 0) bsetkeyN(h->index, was);
  h->pos_key = -1;
  bulk_unlock(f);
  return done(h, st);
}

namespace {

// Address of the record a rewrite or delete works on: the held record in
// key order, else the current record.
template <class A>
typename A::addr_t change_addr(Brf<A>* h) {
  if (key_order(h) && h->locked != A::kNone) return h->locked;
  if (key_order(h)) return h->index->dseek;
  if (h->cur < 0) return A::kNone;
  if (h->cur == h->last_no && h->last_addr != A::kNone) return h->last_addr;
  return brffindrcd(h, h->cur);
}

// Whether the record at the held address is still the one read under the
// lock: a change of anything else (the space of a record deleted and
// taken by another) is refused.
template <class A>
bool is_held_record(const Brf<A>* h, typename A::addr_t addr, const BrfRecHdr& r) {
  return addr != h->locked || (r.number == h->locked_no && r.age == h->locked_age);
}

}  // namespace

template <class A>
uint16_t brfrewrite(Brf<A>* h, const uint8_t* rec, size_t len) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  using addr_t = typename A::addr_t;
  rec = fixed_image(h, rec, &len);
  if (len == 0 || len > kBrfMaxRecord) return done(h, kNtvShortRec);
  addr_t old_addr = change_addr(h);
  if (old_addr == A::kNone) return done(h, h->cur < 0 ? kNtvEof : (h->status ? h->status : kNtvNof));
  const bool bare = is_bare(f);
  DataLock<A> lock(h);  // taken only when the record moves
  BrfSlotClaim<A> claim;  // a reused slot stays locked until the record is whole
  bool moved = false;
  addr_t new_addr = old_addr;
  uint32_t number;
  uint32_t new_number;
  size_t old_len;
  uint8_t* old_img;
  auto release = [&](uint16_t st) {
    brfunlock(h);
    lock.release();
    return done(h, st);
  };
  if (bare) {
    old_len = f->hdr.reclen;
    old_img = grow(BrfBufs<A>::old_img, old_len);
    uint16_t st = BrfIo<A>::read_at(f, old_addr, old_img, old_len);
    if (st != kNtvOk) return release(st);
    number = new_number = uint32_t(old_addr / f->hdr.reclen);
  } else {
    BrfRecHdr oh;
    uint16_t st = readRecordHeader(&oh, h, old_addr);
    if (st != kNtvOk) return release(st);
    number = new_number = oh.number;
    if (recordIsDeleted(oh) || !is_held_record(h, old_addr, oh)) return release(kNtvDeleted);
    if (oh.len != len) {
      if (f->hdr.reclen) return release(kNtvShortRec);
      if (!lock.take(&st)) return release(st);
      // Again under the lock: another session may have deleted it meanwhile.
      st = readRecordHeader(&oh, h, old_addr);
      if (st != kNtvOk) return release(st);
      if (recordIsDeleted(oh) || !is_held_record(h, old_addr, oh)) return release(kNtvDeleted);
      BrfRecHdr nh;
      st = brf_rcd_alloc(h, uint32_t(len), &nh, true, false, nullptr, nullptr, &claim);
      if (st != kNtvOk) return release(st);
      moved = true;
      new_addr = addr_t(nh.link);
      new_number = nh.number;
    }
    old_len = oh.len;
    old_img = grow(BrfBufs<A>::old_img, old_len);
    st = BrfIo<A>::read_at(f, old_addr + kH, old_img, old_len);
    if (st != kNtvOk) {
      if (moved) brf_rcd_free(h, new_addr, false);
      return release(st);
    }
  }
  decryptDataRecord(f, number, old_img, old_len);
  const uint8_t* old_keys = key_source(h, old_img, old_len, 1);
  if (uint16_t st = brf_note_writer(f, true); st != kNtvOk) {
    if (moved) brf_rcd_free(h, new_addr, false);
    return release(st);
  }
  // The keys stay under the index lock until the record is in its place,
  // so that a failure on the way takes them all back.
  BChange<A> keys(h->index);
  uint16_t kst = h->index && !keys.begin() ? kNtvLocked : kNtvOk;
  if (kst == kNtvOk) kst = brfreinsertall(h, old_keys, key_source(h, rec, len), old_addr, new_addr);
  if (kst != kNtvOk) {
    keys.end(false);
    if (moved) brf_rcd_free(h, new_addr, false);
    return release(kst);
  }
  const uint8_t* out = encryptDataRecord(f, new_number, rec, len);
  uint16_t st = BrfIo<A>::write_at(f, bare ? new_addr : new_addr + kH, out, len, false);
  if (st != kNtvOk) {
    keys.end(false);
    if (moved) {
      brf_rcd_free(h, new_addr, false);
    } else {
      // Part of the new image may be in place: the old one goes back.
      BrfIo<A>::write_at(f, bare ? old_addr : old_addr + kH, encryptDataRecord(f, number, old_img, old_len),
                         old_len, false);
    }
    return release(st == kNtvDiskFull ? st : kNtvShortWrite);
  }
  if (moved) {
    BrfRecHdr nh;
    st = readRecordHeader(&nh, h, new_addr);
    if (st == kNtvOk) {
      nh.flags &= uint8_t(~kRecReserved);
      st = writeRecordHeader(h, new_addr, nh);
    }
    uint16_t fst = st == kNtvOk ? brf_rcd_free(h, old_addr, false) : kNtvOk;
    BrfRecHdr oh;
    if (st == kNtvOk && fst != kNtvOk && readRecordHeader(&oh, h, old_addr) == kNtvOk && recordNotDeleted(oh))
      st = fst;  // the old record is still live: the rewrite did not happen
    if (st != kNtvOk) {
      keys.end(false);
      brf_rcd_free(h, new_addr, false);
      return release(st);
    }
    // A failure that left the old record deleted but off its free chain
    // costs only the reuse of its space.
    keys.end(true);
    // The walk goes on from the old place and meets the moved record
    // again at the end; no record between is passed over.
    h->cur = new_number;
  } else {
    keys.end(true);
    h->cur = number;
  }
  return release(kNtvOk);
}

template <class A>
uint16_t brfdelete(Brf<A>* h) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  typename A::addr_t addr = change_addr(h);
  if (addr == A::kNone) return done(h, h->cur < 0 ? kNtvEof : (h->status ? h->status : kNtvNof));
  if (is_bare(f)) {
    // Records of a bare file are never freed.
    brfunlock(h);
    return done(h, kNtvShortRec);
  }
  uint16_t st = kNtvOk;
  DataLock<A> lock(h);
  if (!lock.take(&st)) {
    brfunlock(h);
    return done(h, st);
  }
  // The record is read under the data-file lock, so that two sessions
  // deleting it at once cannot both free it.
  BrfRecHdr r;
  uint8_t* img = nullptr;
  if (f->hdr.reclen) {
    uint8_t* raw = grow(BrfBufs<A>::old_img, brf_rec_span<A>(f->hdr.reclen));
    st = BrfIo<A>::read_at(f, addr, raw, brf_rec_span<A>(f->hdr.reclen));
    if (st == kNtvOk) r = brf_decode_rechdr<A>(raw);
    img = raw + kH;
  } else {
    st = readRecordHeader(&r, h, addr);
    if (st == kNtvOk && recordNotDeleted(r)) {
      img = grow(BrfBufs<A>::old_img, r.len);
      st = BrfIo<A>::read_at(f, addr + kH, img, r.len);
    }
  }
  if (st == kNtvOk && (recordIsDeleted(r) || !is_held_record(h, addr, r))) st = kNtvDeleted;
  if (st == kNtvOk) st = brf_note_writer(f, true);
  if (st == kNtvOk) {
    decryptDataRecord(f, r.number, img, r.len);
    st = brfdeleteall(h, key_source(h, img, r.len), addr);
    if (st == kNtvOk) st = brf_rcd_free(h, addr, false, &r);
  }
  lock.release();
  brfunlock(h);
  return done(h, st);
}

// ---------------------------------------------------------------------------
// What a writer that ended without closing left.

template <class A>
uint16_t brf_settle(Brf<A>* h) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  if (is_bare(f) || f->writing || f->hdr.writers == 0 || FdCache<A>::others_open(f->fd)) return kNtvOk;
  uint16_t st = kNtvOk;
  DataLock<A> lock(h);
  if (FdCache<A>::get_lock(f->fd, kDatLockHeader) == nullptr && !lock.take(&st)) return st;
  BChange<A> keys(h->index);
  if (h->index != nullptr && !keys.begin()) return kNtvLocked;
  st = brfgethdr(f);
  if (st != kNtvOk || f->hdr.writers == 0) return st;
  // The records still reserved that are no free-space block: new records
  // (of an insert, or of a rewrite that moved its record) never marked
  // whole. Their data is written; of their keys, any number.
  std::vector<uint64_t> blocks;
  st = brf_free_blocks(h, &blocks);
  if (st != kNtvOk) return kNtvDamaged;
  std::vector<std::pair<typename A::addr_t, BrfRecHdr>> pending;
  for (uint64_t addr = kBrfHdrSize; addr < f->hdr.eof;) {
    BrfRecHdr r;
    if (addr + kH > f->hdr.eof || readRecordHeader(&r, h, typename A::addr_t(addr)) != kNtvOk) return kNtvDamaged;
    if ((r.flags & kRecReserved) && !(r.flags & kRecDeleted) &&
        !std::binary_search(blocks.begin(), blocks.end(), addr))
      pending.emplace_back(typename A::addr_t(addr), r);
    addr += brf_rec_span<A>(r.len);  // a free-space block spans several slots
  }
  const int nkeys = h->index != nullptr ? key_count(f) : 0;
  const int was = h->index != nullptr ? h->index->key : -1;
  for (auto& [addr, r] : pending) {
    uint8_t* rec = grow(BrfBufs<A>::old_img, r.len);
    if (BrfIo<A>::read_at(f, addr + kH, rec, r.len) != kNtvOk) return kNtvDamaged;
    decryptDataRecord(f, r.number, rec, r.len);
    const uint8_t* src = key_source(h, rec, r.len);
    for (int k = 0; k < nkeys; ++k) {
      if (null_for_key(f, k, src)) continue;
      select_key(h, k);
      const int d = bdelete(h->index, src, 0, addr);  // a key not entered yet is not found
      if (d != kNtvOk && d != kNtvNof) return kNtvDamaged;
    }
    st = brf_rcd_free(h, addr, false, &r);
    if (st != kNtvOk) return st;
  }
  if (was >= 0) bsetkeyN(h->index, was);
  // What was undone stays undone, whatever the verdict.
  keys.end(true);
  if (!brfanal_passes<A>(f)) return kNtvDamaged;
  st = brfgethdr(f);
  if (st != kNtvOk) return st;
  f->hdr.writers = 0;
  return brfputhdr(f);
}

// ---------------------------------------------------------------------------
// Preload and format upgrade.

template <class A>
uint16_t brf_preload(Brf<A>* h) {
  BrfOpen<A>* f = h->file;
  if (h->index) return done(h, kNtvOk);
  int64_t size = BrfIo<A>::size(f);
  if (size < 0) return done(h, kNtvSeek);
  if (uint64_t(size) > BrfGlobals<A>::preload_max || is_bare(f)) return done(h, kNtvOk);
  h->preload.resize(size_t(size));
  uint16_t st = BrfIo<A>::read_at(f, 0, h->preload.data(), size_t(size));
  if (st != kNtvOk) {
    std::vector<uint8_t>().swap(h->preload);
    return done(h, st);
  }
  h->cursor = kBrfHdrSize;
  return done(h, kNtvOk);
}

template <class A>
int brf_upd_ver(Brf<A>* h) {
  BrfOpen<A>* f = h->file;
  if (is_bare(f)) return 1;
  if (f->hdr.version == kBrfNoHeader) brfinithdr<A>(&f->hdr, f->hdr.reclen, f->fek);
  if (f->hdr.version == 0) {
    // Record lengths sat in the low 16 bits of the link field.
    int64_t size = BrfIo<A>::size(f);
    uint64_t addr = kBrfHdrSize;
    BrfRecHdr r;
    while (size >= 0 && addr < uint64_t(size) && readRecordHeader(&r, h, typename A::addr_t(addr)) == kNtvOk) {
      r.len = uint16_t(r.link & 0xFFFF);
      if (writeRecordHeader(h, typename A::addr_t(addr), r) != kNtvOk) break;
      addr += brf_rec_span<A>(r.len);
    }
    f->hdr.eof = addr;
    f->hdr.version = 1;
    f->hdr.flags |= kBrfInitialised;
    FdCache<A>::verify_eof(f->fd, typename A::addr_t(f->hdr.eof));
    if (brfputhdr(f) != kNtvOk) return 0;
  }
  f->hdr.free_head = 0;
  if (uint16_t st = brfputhdr(f); st != kNtvOk) {
    h->status = st;
    return 0;
  }
  FdCache<A>::verify_eof(f->fd, typename A::addr_t(f->hdr.eof));
  if (f->hdr.eof > kBrfHdrSize) {
    // Rebuild the free-space list from every record that carries a flag;
    // blocks made on the way land beyond the old end and are not walked.
    uint64_t end = f->hdr.eof;
    for (uint64_t addr = kBrfHdrSize; addr < end;) {
      BrfRecHdr r;
      uint16_t st = readRecordHeader(&r, h, typename A::addr_t(addr));
      if (st == kNtvOk && (r.flags & (kRecDeleted | kRecReserved)))
        st = brf_rcd_free(h, typename A::addr_t(addr), true);
      if (st != kNtvOk) {
        h->status = st;
        return 0;
      }
      addr += brf_rec_span<A>(r.len);
    }
  }
  f->hdr.version = kBrfVersion;
  uint16_t st = brfputhdr(f);
  h->status = st;
  return st == kNtvOk ? 1 : 0;
}

// ---------------------------------------------------------------------------

#define BRF_INSTANTIATE(A)                                                                                       \
  template void brf_encode_hdr<A>(const BrfHeader&, uint8_t*);                                                   \
  template BrfHeader brf_decode_hdr<A>(const uint8_t*);                                                          \
  template void brf_encode_rechdr<A>(const BrfRecHdr&, uint8_t*);                                                \
  template BrfRecHdr brf_decode_rechdr<A>(const uint8_t*);                                                       \
  template struct BrfIo<A>;                                                                                      \
  template int brfinit<A>();                                                                                     \
  template BrfOpen<A>* brfopen<A>(uint16_t*, const char*, unsigned, uint32_t, bool, const char*, const uint8_t*, \
                                  size_t);                                                                       \
  template void brfclose<A>(BrfOpen<A>*);                                                                        \
  template Brf<A>* brfaccess<A>(uint16_t*, BrfOpen<A>*, uint32_t, bool);                                         \
  template void brfdeaccess<A>(Brf<A>*);                                                                         \
  template void brfunlock<A>(Brf<A>*);                                                                           \
  template uint16_t brfgethdr<A>(BrfOpen<A>*);                                                                   \
  template uint16_t brfputhdr<A>(BrfOpen<A>*);                                                                   \
  template void brfinithdr<A>(BrfHeader*, uint32_t, const BrfFileKey*);                                          \
  template int brf_upd_ver<A>(Brf<A>*);                                                                          \
  template uint16_t brf_settle<A>(Brf<A>*);                                                                      \
  template uint16_t brf_note_writer<A>(BrfOpen<A>*, bool);                                                       \
  template uint16_t brfget<A>(Brf<A>*, uint8_t*, size_t, size_t*);                                               \
  template uint16_t brffirst<A>(Brf<A>*, uint8_t*, size_t, size_t*);                                             \
  template uint16_t brflast<A>(Brf<A>*, uint8_t*, size_t, size_t*);                                              \
  template uint16_t brfnext<A>(Brf<A>*, uint8_t*, size_t, size_t*);                                              \
  template uint16_t brfprev<A>(Brf<A>*, uint8_t*, size_t, size_t*);                                              \
  template bool brfstep_in_page<A>(Brf<A>*, bool, uint8_t*, size_t, size_t*, uint16_t*);                       \
  template void brfreadahead<A>(const Brf<A>*, A::addr_t);                                                       \
  template uint16_t brfseek<A>(Brf<A>*, int, const uint8_t*, size_t, uint8_t*, size_t, size_t*);                 \
  template uint16_t brfput<A>(Brf<A>*, const uint8_t*, size_t);                                                  \
  template uint16_t brfappend<A>(Brf<A>*, const uint8_t*, const uint32_t*, size_t, size_t*);                       \
  template uint16_t brfbulkbegin<A>(Brf<A>*);                                                                    \
  template uint16_t brfbulkput<A>(Brf<A>*, const uint8_t*, size_t);                                              \
  template uint16_t brfbulkend<A>(Brf<A>*, bool);                                                                \
  template uint16_t brfrewrite<A>(Brf<A>*, const uint8_t*, size_t);                                              \
  template uint16_t brfdelete<A>(Brf<A>*);                                                                       \
  template uint16_t brfsetkey<A>(Brf<A>*, BKeyDesc*, bool, bool, const uint8_t*);                                \
  template uint16_t brfsetkeyN<A>(Brf<A>*, int);                                                                 \
  template uint16_t brfsetcur<A>(Brf<A>*);                                                                       \
  template int64_t brfrcdcnt<A>(Brf<A>*);                                                                        \
  template typename A::addr_t brffindrcd<A>(Brf<A>*, int64_t);                                                   \
  template uint16_t brf_preload<A>(Brf<A>*);                                                                     \
  template uint16_t brfinsertall<A>(Brf<A>*, const uint8_t*, int, typename A::addr_t);                           \
  template uint16_t brfdeleteall<A>(Brf<A>*, const uint8_t*, typename A::addr_t);                                \
  template uint16_t brfreinsertall<A>(Brf<A>*, const uint8_t*, const uint8_t*, typename A::addr_t,               \
                                      typename A::addr_t);                                                       \
  template int brfisnullkey<A>(Brf<A>*, const uint8_t*);                                                         \
  template void brfnullkey<A>(BrfOpen<A>*, int, bool, const uint8_t*);                                           \
  template void brf_save_pos<A>(const BAccess<A>*, BrfSavedPos*);                                                \
  template void brf_restore_pos<A>(BAccess<A>*, const BrfSavedPos*);                                             \
  template uint16_t readRecordHeader<A>(BrfRecHdr*, Brf<A>*, typename A::addr_t);                                \
  template uint16_t writeRecordHeader<A>(Brf<A>*, typename A::addr_t, const BrfRecHdr&);

BRF_INSTANTIATE(Addr32)
BRF_INSTANTIATE(Addr64)
