// Record-file layer of native indexed files: the ".dat" data file.
//
// A native file is a pair "%s.dat" (this module) and "%s.key" (module bt).
// This layer opens the pair, keeps the data-file header, places, reads,
// writes, rewrites and deletes records, walks them in physical order or in
// the order of a key, and keeps every key of the index in step with each
// record change. The free space of the data file (free-space blocks and
// the free chains of deleted records) lives in brffree.cpp.
//
// One implementation serves both builds: every operation is a template over
// an address traits class, Addr32 (driver type 1, 32-bit file addresses)
// or Addr64 (driver type 9, 64-bit addresses, files flagged BIGFILE).
// The build is chosen by the handle's type; each build has its own globals.
// The byte layout is documented in docs/formats/data-file.md; the offsets
// below are the only definition of it.
//
// Invariants:
//  - every record of a wrapped file is header + data + 4-byte trailer
//    holding the data length again, so the file can be walked both ways;
//    records are never split or merged, and a slot is reused only by a
//    record of exactly its length;
//  - the header's end of file is where the next record goes; the header
//    and the free-space list change only under the data-file lock;
//  - a record is "reserved" (flag 0x02) from its allocation until its data
//    and keys are written; free-space blocks stay reserved for good;
//  - a reused slot is locked (its record lock) from its allocation until
//    its new record is whole, and a slot whose lock another session holds
//    is not reused; a read led by the index gives only a record that
//    carries the entry's key (the record at the entry's address may have
//    been deleted, and its slot reused, while the read waited for its
//    lock), and a rewrite or delete of a held record acts only on the
//    record read under that lock (same number and age);
//  - in memory, addresses are A::addr_t (8 bytes in the 64-bit build) and
//    record numbers int64_t, so nothing beyond 4 GiB is ever cut;
//    A::kNone / -1 mean none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "nativefs/internal/bt.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/ntvaddr.h"

// ---------------------------------------------------------------------------
// Layout of the data file.

inline constexpr uint32_t kBrfHdrSize = 512;  // file header block, both builds

// Header flags.
inline constexpr uint16_t kBrfFixedLength = 0x01;
inline constexpr uint16_t kBrfInitialised = 0x02;
inline constexpr uint16_t kBrfEncrypted = 0x04;
inline constexpr uint16_t kBrfOld64 = 0x08;
inline constexpr uint16_t kBrfBigFile = 0x10;

inline constexpr uint16_t kBrfVersion = 2;       // current format
inline constexpr uint16_t kBrfNoHeader = 65535;  // in memory: header unreadable

// Record flags.
inline constexpr uint8_t kRecDeleted = 0x01;
inline constexpr uint8_t kRecReserved = 0x02;

inline constexpr uint32_t kBrfTrailer = 4;  // u32 data length after the data
inline constexpr uint32_t kBrfMaxRecord = 65535;
inline constexpr int kBrfPassBlock = 52;  // enciphered pass phrase, then file key
inline constexpr int kFreeSlots = 82;     // chain heads per free-space block

// Access mode of brfaccess whose low 16 bits select no key: physical order.
inline constexpr uint32_t kBrfAccessNoKey = 0xFFFF;

// Options of brfopen.
inline constexpr unsigned kBrfOptCreate = 0x04;
inline constexpr unsigned kBrfOptNoIndex = 0x10;

// Record locks (flags kBrfLockAtRead, kBrfLockHeld, kBrfLockWait of a
// handle), the data-file lock and the open lock are the descriptor cache's
// (nativefs/internal/fdcache.h); bare records lock apart from every file byte there.

// Data-file offsets of each build (the address traits Addr32 / Addr64
// are shared with the index layer, nativefs/internal/ntvaddr.h).
template <class A>
struct DatLayout;

template <>
struct DatLayout<Addr32> {
  // File header; the header image is its first 120 bytes.
  static constexpr int kHdrImage = 120;
  static constexpr int kHdrFlags = 0;     // u16
  static constexpr int kHdrVersion = 2;   // u16
  static constexpr int kHdrRecLen = 4;    // u32, 0 = variable length
  static constexpr int kHdrFreeHead = 8;  // addr: first free-space block
  static constexpr int kHdrEof = 12;      // addr: where the next record goes
  static constexpr int kHdrPass = 16;     // 52 bytes: enciphered pass phrase
  static constexpr int kHdrKey = 68;      // 52 bytes: enciphered file key
  // After the image: u32, the opens that changed the file and have not
  // closed it (brf_settle).
  static constexpr int kHdrWriters = 120;
  // Record header.
  static constexpr uint32_t kRecHdr = 12;
  static constexpr int kRhFlags = 0;   // u8
  static constexpr int kRhAge = 1;     // u8
  static constexpr int kRhLen = 2;     // u16
  static constexpr int kRhLink = 4;    // addr
  static constexpr int kRhNumber = 8;  // u32
  // Free table at the start of a free-space block's data.
  static constexpr uint32_t kFreeTab = 496;
  static constexpr int kFtNext = 0;    // addr
  static constexpr int kFtHeads = 4;   // 82 addrs
  static constexpr int kFtLens = 332;  // 82 u16
};

template <>
struct DatLayout<Addr64> {
  static constexpr int kHdrImage = 128;
  static constexpr int kHdrFlags = 0;
  static constexpr int kHdrVersion = 2;
  static constexpr int kHdrRecLen = 4;
  static constexpr int kHdrFreeHead = 8;
  static constexpr int kHdrEof = 16;
  static constexpr int kHdrPass = 24;
  static constexpr int kHdrKey = 76;
  static constexpr int kHdrWriters = 128;
  static constexpr uint32_t kRecHdr = 16;
  static constexpr int kRhFlags = 0;
  static constexpr int kRhAge = 1;
  static constexpr int kRhLen = 2;
  static constexpr int kRhNumber = 4;  // the number comes before the link here
  static constexpr int kRhLink = 8;
  static constexpr uint32_t kFreeTab = 836;  // the last 8 bytes zero
  static constexpr int kFtNext = 0;
  static constexpr int kFtHeads = 8;
  static constexpr int kFtLens = 664;
};

// The lock layer sees the record header through the address traits
// (ntvaddr.h: its size and where a locker's session number sits, which is
// the link word); this layer sees it through DatLayout. Both views of the
// one stored header must agree.
template <class A>
constexpr bool brf_rec_hdr_views_agree() {
  return A::kRecHdrSize == int(DatLayout<A>::kRecHdr) && A::kRecHdrLocker == DatLayout<A>::kRhLink;
}
static_assert(brf_rec_hdr_views_agree<Addr32>(), "record header: ntvaddr.h and DatLayout<Addr32> differ");
static_assert(brf_rec_hdr_views_agree<Addr64>(), "record header: ntvaddr.h and DatLayout<Addr64> differ");

// Bytes a record of `len` data bytes occupies in a wrapped file.
template <class A>
constexpr uint64_t brf_rec_span(uint64_t len) {
  return DatLayout<A>::kRecHdr + len + kBrfTrailer;
}

// Decoded file header (the in-memory header image).
struct BrfHeader {
  uint16_t flags = 0;
  uint16_t version = 0;
  uint32_t reclen = 0;
  uint64_t free_head = 0;
  uint64_t eof = 0;
  uint8_t pass[kBrfPassBlock] = {};
  uint8_t key[kBrfPassBlock] = {};
  uint32_t writers = 0;  // at kHdrWriters, after the image
};

// Decoded record header.
struct BrfRecHdr {
  uint8_t flags = 0;
  uint8_t age = 0;
  uint16_t len = 0;
  uint64_t link = 0;
  uint32_t number = 0;
};

template <class A>
void brf_encode_hdr(const BrfHeader& h, uint8_t* image);  // DatLayout<A>::kHdrImage bytes
template <class A>
BrfHeader brf_decode_hdr(const uint8_t* image);
template <class A>
void brf_encode_rechdr(const BrfRecHdr& r, uint8_t* p);  // DatLayout<A>::kRecHdr bytes
template <class A>
BrfRecHdr brf_decode_rechdr(const uint8_t* p);

inline bool recordIsDeleted(const BrfRecHdr& r) { return (r.flags & kRecDeleted) != 0; }
inline bool recordNotDeleted(const BrfRecHdr& r) { return (r.flags & kRecDeleted) == 0; }

// ---------------------------------------------------------------------------
// In-memory blocks.

// The file key of an encrypted file (nativefs/internal/ncrypt.h). Records pass
// through encryptDataRecord / decryptDataRecord in brf.cpp.
struct BrfFileKey;

// A bulk load under way on an open data file (brf.cpp).
template <class A>
struct BrfBulk;

// One per open data file.
template <class A>
struct BrfOpen {
  std::string path;                        // without extension
  uint32_t access_count = 0;               // BRF handles open on it
  int fd = -1;                             // descriptor-cache slot of the ".dat" file
  BrfHeader hdr;                           // header image
  BOpen<A>* index = nullptr;               // the ".key" file, none without index
  std::vector<uint8_t> nullkey[kMaxKeys];  // null-key images, empty = none
  bool has_nullkey[kMaxKeys] = {};
  BrfFileKey* fek = nullptr;               // owned; none = not encrypted
  BrfBulk<A>* bulk = nullptr;              // owned; none = records go one by one
  bool writing = false;                    // counted in the header's writers
};

// One per access stream.
template <class A>
struct Brf {
  BrfOpen<A>* file = nullptr;
  BAccess<A>* index = nullptr;
  uint32_t flags = 0;
  uint16_t status = 0;
  uint32_t mode = 0;
  using addr_t = typename A::addr_t;
  int64_t cur = -1;             // current record number
  int64_t last_no = -1;         // last read record number
  addr_t last_addr = A::kNone;  // and its address
  uint32_t last_len = 0;        // and its stored length
  addr_t locked = A::kNone;     // address whose lock is held
  uint32_t locked_no = 0;       // and the number and age of the record
  uint8_t locked_age = 0;       // read under that lock
  int contig = 0;               // contiguous-search flag for bseek
  int pos_key = -1;             // key the index position belongs to
  bool locker_ids = false;
  std::vector<uint8_t> preload;  // whole file, when preloaded
  size_t cursor = 0;
  addr_t ahead_page = A::kNone;  // index page whose records a walk has asked for
};

// ---------------------------------------------------------------------------
// Native statuses: nativefs/internal/nstatus.h. A read that falls short is
// kNtvShortRead (a read error, never end of file); a stored record longer
// than the caller's buffer is kNtvRecTooBig (nothing is cut).

// ---------------------------------------------------------------------------
// Operations. Those without a handle argument take the build explicitly:
// brfopen<Addr32>(...) or brfopen<Addr64>(...).

template <class A>
int brfinit();
// cipher / key_material / key_len: the file key as the driver takes it
// from the directory records (FmsCrypt, nativefs/internal/ncrypt.h): an OpenSSL
// cipher name (null: AES-256) and 44 bytes of key material, or no material
// for a plain file. A new file with a key is written enciphered; an
// existing file must agree with the key (both headers' key blocks), else
// status 26 and no file. Key material needs the session pass phrase.
template <class A>
BrfOpen<A>* brfopen(uint16_t* status, const char* path, unsigned options, uint32_t reclen, bool exclusive,
                    const char* cipher, const uint8_t* key_material, size_t key_len);
template <class A>
void brfclose(BrfOpen<A>* f);
template <class A>
Brf<A>* brfaccess(uint16_t* status, BrfOpen<A>* f, uint32_t mode, bool locker_ids);
template <class A>
void brfdeaccess(Brf<A>* h);
// Releases the handle's record lock, if any.
template <class A>
void brfunlock(Brf<A>* h);
// The name without a final ".dat"; empty for an empty or all-blank name.
std::string brf_strip_ext(const char* name);

template <class A>
uint16_t brfgethdr(BrfOpen<A>* f);
template <class A>
uint16_t brfputhdr(BrfOpen<A>* f);
template <class A>
void brfinithdr(BrfHeader* h, uint32_t reclen, const BrfFileKey* fek);
template <class A>
int brf_upd_ver(Brf<A>* h);
// The header's writers count each open that changed the file and has not
// closed it: an open adds itself (under the data-file lock) before its
// first insert, rewrite or delete, and takes itself away at its close. A
// count above 0 while no other process has the file open was left by a
// writer that ended without closing, perhaps killed in the middle of a
// change. brf_settle, for an open that finds such a count alone, undoes
// what a killed insert or a killed move of a rewrite left: every record
// still reserved that is no free-space block (written, its keys perhaps
// entered, never marked whole) loses its keys and goes to the free space.
// The file is then verified as "-v" does: when it passes, the count
// becomes 0; when not, it stays and the status is kNtvDamaged, so every
// later open alone reports the damage too. The null-key images must be set
// (the keys selected) first. Anything else (the count is 0, another
// process has the file open) leaves the file alone with kNtvOk.
template <class A>
uint16_t brf_settle(Brf<A>* h);
// Adds the open to the writers (`add`), once, before its first write of a
// change, or takes it away (at the close); under the data-file lock, taken
// unless this session holds it. kNtvOk, or the status of a lock or write
// that failed (the change is then not begun).
template <class A>
uint16_t brf_note_writer(BrfOpen<A>* f, bool add);

template <class A>
uint16_t brfget(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len);
template <class A>
uint16_t brffirst(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len);
template <class A>
uint16_t brflast(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len);
template <class A>
uint16_t brfnext(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len);
template <class A>
uint16_t brfprev(Brf<A>* h, uint8_t* buf, size_t cap, size_t* len);
// The next (previous) record of a walk in key order that holds no record
// lock and asks for none, when the index steps to it inside the page it
// stands on (bstep_in_leaf): true with the read's status in *st; false,
// nothing done, when the step is brfnext's (brfprev's).
template <class A>
bool brfstep_in_page(Brf<A>* h, bool forward, uint8_t* buf, size_t cap, size_t* len, uint16_t* st);
// Asks for the fixed-length record at addr from memory, ahead of its read,
// when the file's mapping holds it. A hint: it reads nothing, checks
// nothing and does nothing for any other place, file or record.
template <class A>
void brfreadahead(const Brf<A>* h, typename A::addr_t addr);
template <class A>
uint16_t brfseek(Brf<A>* h, int mode, const uint8_t* key, size_t key_len, uint8_t* buf, size_t cap, size_t* len);
template <class A>
uint16_t brfput(Brf<A>* h, const uint8_t* rec, size_t len);
// Appends `n` records, back to back in `recs` with their lengths in `lens`,
// as `n` calls of brfput would (the same bytes in the file), with one
// data-file lock, one header read and one header write, and the records
// written together. For a file without index or free space (a bulk load
// into a new file); any other file gets one brfput a record. The header
// names the new end only once every record is written, so a batch cut
// short leaves the file as it was before it. `*put` counts the records
// stored.
template <class A>
uint16_t brfappend(Brf<A>* h, const uint8_t* recs, const uint32_t* lens, size_t n, size_t* put);
// Bulk load of a file that holds no record yet and that no other session
// changes meanwhile (opened alone, or newly made): brfbulkbegin takes the
// data-file lock for the whole load, kNtvOk, or a status with nothing
// begun for a file that holds records or free space, a bare file or one
// loading already. brfbulkput stores a record as brfput would: the same
// status for a record refused (a key already stored among the load's
// records, a length out of range), the same position in the handle after
// it. The records are written in large batches past the header's end and
// each key's entries gathered in the key's order; brfbulkend builds every
// key's tree bottom-up (bload) and only then writes the header's new end,
// so until then the file reads as it was. The data file holds the bytes
// record-by-record storing gives, but that no slot of a refused record is
// left; the index holds the same entries in pages of bload's layout.
// A write that fails ends the load: every later put and the end report its
// status and the header keeps its old end. brfbulkend with keep false
// drops the load the same way. Any other operation on the file comes
// after brfbulkend.
template <class A>
uint16_t brfbulkbegin(Brf<A>* h);
template <class A>
uint16_t brfbulkput(Brf<A>* h, const uint8_t* rec, size_t len);
template <class A>
uint16_t brfbulkend(Brf<A>* h, bool keep);
template <class A>
uint16_t brfrewrite(Brf<A>* h, const uint8_t* rec, size_t len);
template <class A>
uint16_t brfdelete(Brf<A>* h);
template <class A>
uint16_t brfsetkey(Brf<A>* h, BKeyDesc* desc, bool create, bool null_flag, const uint8_t* null_rec);
template <class A>
uint16_t brfsetkeyN(Brf<A>* h, int key);
template <class A>
uint16_t brfsetcur(Brf<A>* h);
template <class A>
int64_t brfrcdcnt(Brf<A>* h);
template <class A>
typename A::addr_t brffindrcd(Brf<A>* h, int64_t number);
template <class A>
uint16_t brf_preload(Brf<A>* h);

// The index position (page, data address, slot, state, key, key value),
// copied out and back; nothing without an index handle.
struct BrfSavedPos {
  uint64_t page = 0, dseek = 0;
  int16_t idx = -1;
  uint8_t state = 0;
  int key = -1;
  uint8_t cur_key[256] = {};
};
template <class A>
void brf_save_pos(const BAccess<A>* x, BrfSavedPos* p);
template <class A>
void brf_restore_pos(BAccess<A>* x, const BrfSavedPos* p);

// Key upkeep of one record change.
template <class A>
uint16_t brfinsertall(Brf<A>* h, const uint8_t* rec, int ignored, typename A::addr_t addr);
template <class A>
uint16_t brfdeleteall(Brf<A>* h, const uint8_t* rec, typename A::addr_t addr);
template <class A>
uint16_t brfreinsertall(Brf<A>* h, const uint8_t* old_rec, const uint8_t* new_rec, typename A::addr_t old_addr,
                        typename A::addr_t new_addr);
template <class A>
int brfisnullkey(Brf<A>* h, const uint8_t* rec);
template <class A>
void brfnullkey(BrfOpen<A>* f, int key, bool flag, const uint8_t* rec);

// Predicates.
template <class A>
bool fileIsIndexed(const Brf<A>* h) {
  return h->file->index != nullptr;
}
template <class A>
bool fileNotIndexed(const Brf<A>* h) {
  return h->file->index == nullptr;
}
template <class A>
bool recordsAreFixedLength(const Brf<A>* h) {
  return h->file->hdr.reclen != 0;
}
template <class A>
bool recordsAreVariableLength(const Brf<A>* h) {
  return h->file->hdr.reclen == 0;
}
template <class A>
bool dataFileHasRecordWrappers(const Brf<A>* h) {
  return fileIsIndexed(h) || recordsAreVariableLength(h);
}
template <class A>
bool fileIsEncrypted(const Brf<A>* h) {
  return h->file->fek != nullptr;
}
template <class A>
bool fileNotEncrypted(const Brf<A>* h) {
  return !fileIsEncrypted(h);
}
template <class A>
bool use_locker_ids(const Brf<A>* h) {
  return fileIsIndexed(h) && h->locker_ids;
}
template <class A>
uint64_t computeFixedLenRecordNumber(const Brf<A>* h, uint64_t addr) {
  return addr / h->file->hdr.reclen;
}

template <class A>
uint16_t readRecordHeader(BrfRecHdr* out, Brf<A>* h, typename A::addr_t addr);
template <class A>
uint16_t writeRecordHeader(Brf<A>* h, typename A::addr_t addr, const BrfRecHdr& r);

// The record lock of a slot being reused, held for the record written
// there until it is whole, so that no other session reads the slot half
// written (a session that waited for the record deleted there would find
// that record's bytes still in place). Released when the claim ends.
template <class A>
class BrfSlotClaim {
 public:
  BrfSlotClaim() = default;
  ~BrfSlotClaim() { release(); }
  BrfSlotClaim(const BrfSlotClaim&) = delete;
  BrfSlotClaim& operator=(const BrfSlotClaim&) = delete;
  // Takes the lock of the wrapped record at addr without waiting: true when
  // taken, or when this session holds it already (nothing to release then);
  // false when another session holds it.
  bool take(int fd, typename A::addr_t addr) {
    int r = FdCache<A>::claim_record(fd, addr);
    if (r == 1) {
      fd_ = fd;
      addr_ = addr;
    }
    return r != 0;
  }
  void release() {
    if (fd_ >= 0) FdCache<A>::release_claim(fd_, addr_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  typename A::addr_t addr_ = A::kNone;
};

// Free space (brffree.cpp). Both run under the data-file lock.
// When `data` is given and the record is appended to a wrapped file, the
// data goes out in the same write as the record's header and trailer and
// *data_written is set; the caller writes it otherwise. With a claim, a
// slot is reused only when the claim takes its lock (else the record is
// appended), and the claim holds it for the caller.
template <class A>
uint16_t brf_rcd_alloc(Brf<A>* h, uint32_t len, BrfRecHdr* out, bool reuse, bool hdr_in_memory,
                       const uint8_t* data = nullptr, bool* data_written = nullptr,
                       BrfSlotClaim<A>* claim = nullptr);
// `known` is the record's header when the caller has just read it under
// the same data-file lock.
template <class A>
uint16_t brf_rcd_free(Brf<A>* h, typename A::addr_t addr, bool hdr_in_memory, const BrfRecHdr* known = nullptr);
// The addresses of the free-space blocks, in file order, from the header
// in memory (read under the data-file lock): kNtvOk or the damage status.
template <class A>
uint16_t brf_free_blocks(Brf<A>* h, std::vector<uint64_t>* out);
// Checks the free-space list and chains; one line per finding, their count.
template <class A>
int brf_check_free(Brf<A>* h, std::vector<std::string>* out);
// Data length of a new free-space block of a file with record length r.
template <class A>
uint32_t brf_free_block_len(uint32_t reclen);

// The layer's switches (per build): preload limit, end-of-file check.
template <class A>
struct BrfGlobals {
  static inline uint64_t preload_max = ~uint64_t(0);
  static inline bool verify_eof = false;
  static inline const uint8_t* preload_buf = nullptr;  // brf_preload_buf of a fast read
  static inline bool read_fast = false;                // the driver's uio_read_fast
};

// Positioned access to the data file through the descriptor cache, shared
// with the free-space code.
template <class A>
struct BrfIo {
  // Reads exactly n bytes at off: kNtvOk, kNtvSeek or kNtvShortRead. With
  // end_ok, nothing at all to read (off at or past the end) is kNtvEof.
  static uint16_t read_at(BrfOpen<A>* f, uint64_t off, void* buf, size_t n, bool end_ok = false);
  // Writes n bytes at off: kNtvOk, kNtvSeek, or for a short write
  // kNtvDiskFull / kNtvSysErr (reported) when sys_status is set, else
  // kNtvShortWrite.
  static uint16_t write_at(BrfOpen<A>* f, uint64_t off, const void* buf, size_t n, bool sys_status);
  // Length of the file, -1 on failure.
  static int64_t size(BrfOpen<A>* f);
};
