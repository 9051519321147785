// Index files (".key") and the B-tree of each key.
//
// An index file is a 1536-byte header block followed by 2048-byte pages; it
// holds up to 16 B-trees, one per key, each mapping unique key values to
// data-record addresses (docs/formats/key-file.md). Both builds run the same
// templates over their address traits (ntvaddr.h).
//
// Every operation runs under the index header lock (btlock.h): searches and
// steps shared, updates exclusive. A handle's position is only a remembered
// key and address, re-found at the start of each step. The exceptions are
// steps over pages that the file's mapping shows unwritten since this
// session last saw them under the lock: a step between pages (bnext,
// bprev) and a step to the next entry inside the leaf a walk stands on
// (bstep_in_leaf). Such a step takes no lock and re-finds nothing, since
// no session can have changed what it depends on.
//
// Statuses are the native ones of nstatus.h; each operation leaves its
// status in the handle and returns it (or 1/0 where noted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/descriptors.h"
#include "nativefs/internal/btcache.h"
#include "nativefs/internal/ntvaddr.h"

// Segment type bits of a key descriptor.
inline constexpr uint8_t kSegText = 1;
inline constexpr uint8_t kSegBinary = 2;
inline constexpr uint8_t kSegPacked = 3;
inline constexpr uint8_t kSegUnsigned = 0x40;
inline constexpr uint8_t kSegDescending = 0x80;

// Search modes (bits): 1 below, 2 equal, 4 above.
inline constexpr int kSeekLess = 1;
inline constexpr int kSeekEqual = 2;
inline constexpr int kSeekGreater = 4;
// Position states after a search.
inline constexpr uint8_t kPosBelow = 1;
inline constexpr uint8_t kPosEqual = 2;
inline constexpr uint8_t kPosAbove = 4;

// bopen option bits.
inline constexpr int kBopenNoCreate = 1;
inline constexpr int kBopenCreate = 4;

// biread / biwrite kinds.
inline constexpr int kIoHeader = 2;
inline constexpr int kIoPage = 3;
inline constexpr int kIoPageHdr = 4;

inline constexpr int kWholeKey = 32767;  // getlkey length: the whole key

struct BSeg {
  uint8_t type = 0;
  uint8_t len = 0;
  uint16_t off = 0;  // offset of the field in the record
};

// Key descriptor as callers give it to bsetkey.
struct BKeyDesc {
  uint8_t index = 0;  // out: the key's slot
  uint8_t nseg = 0;
  uint16_t keylen = 0;
  BSeg seg[kMaxSegs];
};

// Page cipher of an enciphered file: works in place on the bytes after the
// page header. Null for a plain file.
class PageCipher {
 public:
  virtual ~PageCipher() = default;
  virtual void encipher(uint8_t* data, size_t len, uint64_t page_addr) const = 0;
  virtual void decipher(uint8_t* data, size_t len, uint64_t page_addr) const = 0;
};

template <class A>
struct BOpen {
  int fd = -1;                 // descriptor-cache slot of the ".key" file
  uint32_t handles = 0;        // access handles on it
  uint32_t flags = 0;          // bit 0: record the lock holder
  const PageCipher* fek = nullptr;
  uint8_t hdr[A::kHdrUsed] = {};  // header image, exactly as on disk
  std::string path;
  std::vector<uint8_t> scratch;  // enciphered page reads and writes
  BtCache cache;                 // deciphered pages of this session
  // While a change holds the file (bchange_begin): its nesting depth, and
  // the bytes each address held before the change first wrote there.
  int change_depth = 0;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> before;
};

inline constexpr uint32_t kBopenRecordLocker = 0x01;

// What biread last read into a buffer.
struct BReadDesc {
  uint8_t* buf = nullptr;
  uint32_t len = 0;
  int kind = 0;
  uint64_t addr = 0;  // address last read
  uint16_t age = 0;   // age found there
};

inline constexpr uint16_t kAccessMagic = 0x8000;

// A key's descriptor as a search without the lock compares by it: decoded
// from the header's descriptor bytes once and kept while those bytes (the
// root among them) stay as they were.
struct BSearchKey {
  int key = -1;         // the key it was decoded for; -1: none yet
  uint8_t desc[80] = {};  // the header's descriptor bytes it was decoded from
  uint64_t root = 0;
  int nseg = 0;
  int keylen = 0;
  BSeg seg[kMaxSegs];
  CMP_SEG cmp[kMaxSegs];
};

template <class A>
struct BAccess {
  using addr_t = typename A::addr_t;
  BOpen<A>* bo = nullptr;
  int key = -1;       // selected key index
  int prev_key = -1;  // previously selected one
  uint8_t state = 0;  // kPosBelow / kPosEqual / kPosAbove
  uint16_t status = 0;
  uint16_t flags = kAccessMagic;
  addr_t page = A::kNone;   // current page address
  int16_t idx = -1;         // current entry index
  addr_t dseek = A::kNone;  // current entry's data-record address
  uint8_t cur_key[256] = {};
  uint64_t pos_gen = 0;  // page cache generation when the position was taken
  std::vector<uint8_t> pbuf = std::vector<uint8_t>(kKeyPageSize);
  addr_t pbuf_page = A::kNone;  // the page whose whole content pbuf holds
  BReadDesc rd;
  BSearchKey skey;  // the selected key, as bseek_unlocked last decoded it
};

// Start-up of the index layer: reads KIVO_PART_SEG, KIVO_WRITE_LOCKS and
// KIVO_BT_CACHE_PAGES (pages of the per-session page cache of each open
// index file; 0 turns it off).
int binit();
extern int pad_partial_keys;

// ---- Index file and pages ----
template <class A>
BOpen<A>* bopen(uint16_t* status, const char* path, int opts, const PageCipher* fek);
template <class A>
void bclose(BOpen<A>* bo);
template <class A>
BAccess<A>* baccess(uint16_t* status, BOpen<A>* bo, int key);
template <class A>
int bdeaccess(BAccess<A>* h);  // 0, or -1 for something that is not an access handle
template <class A>
void bhdrinit(BAccess<A>* h);
template <class A>
int bhdrread(BAccess<A>* h);
template <class A>
int bhdrcheck(BAccess<A>* h);
template <class A>
int bhdrwrite(BAccess<A>* h);
template <class A>
typename A::addr_t bpage_alloc(BAccess<A>* h);
template <class A>
int bpage_free(BAccess<A>* h, typename A::addr_t page);
template <class A>
int biread(BAccess<A>* h, BReadDesc* rd, typename A::addr_t addr, int* read, int site);
template <class A>
int biwrite(BAccess<A>* h, typename A::addr_t addr, uint8_t* buf, uint32_t len, int kind);

// Page geometry.
template <class A>
constexpr int maxKeysPerPage(int keylen, int page_size = kKeyPageSize) {
  return (page_size - A::kPageHdr - A::kAddrSize) / (keylen + 2 * A::kAddrSize);
}

// ---- Keys ----
template <class A>
int bsetkey(BAccess<A>* h, BKeyDesc* kd, int create);
template <class A>
int bsetkeyN(BAccess<A>* h, int key);
// Builds key bytes from a record (or a contiguous key value); returns the
// number of segments that take part.
template <class A>
int getlkey(const uint8_t* hdr, int key, const uint8_t* src, int len, uint8_t* out, int contiguous);
template <class A>
int bkeycmp(BAccess<A>* h, const uint8_t* key, int nseg, const uint8_t* page_key);
// The segments of key `key` as the header image describes them (at most
// kMaxSegs); their count, 0 for a key number out of range.
template <class A>
int bkey_segs(const uint8_t* hdr, int key, BSeg* out);

// ---- Locked entry points (return the handle's status) ----
template <class A>
int bseek(BAccess<A>* h, int mode, const uint8_t* src, int len, int contiguous);
// A search for a whole key without the header lock, through the index
// file's mapping: 1 when an entry of the key was found, the handle on it
// (a later step finds it again by its key), else 0 and nothing changed.
// Another session may be writing the pages meanwhile, so what it finds is
// only a candidate: the caller takes it only when the record at its
// address, read whole, is live and carries the key (keys are unique, so
// that record is the key's), and otherwise searches with bseek.
template <class A>
int bseek_unlocked(BAccess<A>* h, const uint8_t* src, int len, int contiguous);
template <class A>
int bfirst(BAccess<A>* h);
template <class A>
int blast(BAccess<A>* h);
template <class A>
int bnext(BAccess<A>* h);
template <class A>
int bprev(BAccess<A>* h);
// The step of a walk to the entry beside the current one inside the leaf
// the handle stands on, taken without the lock and without leaving the
// leaf when the mapping shows that leaf unwritten: 1, else 0 with the
// handle as it was (the step is then bnext's or bprev's).
template <class A>
int bstep_in_leaf(BAccess<A>* h, bool fwd);
// Data-record addresses of up to `max` entries that follow the current one
// in the direction of a walk, after `skip` of them, as far as the handle's
// page buffer holds them: hints for reading ahead, taken without a lock.
template <class A>
int bpeek(const BAccess<A>* h, bool fwd, int skip, typename A::addr_t* out, int max);
template <class A>
int binsert(BAccess<A>* h, const uint8_t* rec, int unused, typename A::addr_t addr);
template <class A>
int bdelete(BAccess<A>* h, const uint8_t* rec, int unused, typename A::addr_t addr);
template <class A>
int bmove_rec(BAccess<A>* h, const uint8_t* rec, typename A::addr_t old_addr, typename A::addr_t new_addr);
template <class A>
int breinsert(BAccess<A>* h, const uint8_t* old_rec, const uint8_t* new_rec, typename A::addr_t old_addr,
              typename A::addr_t new_addr);

// ---- Unlocked routines (the caller holds the header lock) ----
template <class A>
int buinsert(BAccess<A>* h, const uint8_t* rec, typename A::addr_t addr);
template <class A>
int budelete(BAccess<A>* h, const uint8_t* rec, typename A::addr_t addr);
// Fills the current key's tree, which must be empty, bottom-up: `entries`
// holds one entry a record, its address (A::kAddrSize bytes, as A::put
// writes it) and its whole key image, back to back. They are sorted by the
// key's order and written page by page behind the end of the file, each
// page once, the header's new end next and the root last, so that a load
// cut short leaves an empty tree. kNtvDupKey (nothing written) when two
// keys are equal.
template <class A>
int bload(BAccess<A>* h, const std::vector<uint8_t>& entries);

// The entries of one key gathered for bload while records are stored in
// bulk: a key already gathered is refused (kNtvDupKey, nothing added) as
// binsert refuses one its tree holds, by the key's own comparison. Keys
// that come in ascending order (a file read in its key order) cost no
// search.
template <class A>
class BLoadKeys {
 public:
  // Key `key` of the index header image `hdr`.
  BLoadKeys(const uint8_t* hdr, int key);
  ~BLoadKeys();
  BLoadKeys(const BLoadKeys&) = delete;
  BLoadKeys& operator=(const BLoadKeys&) = delete;
  int key() const;
  size_t size() const;
  // Adds the entry of the record at `addr` whose key fields are in `rec`.
  int add(const uint8_t* rec, typename A::addr_t addr);
  // Takes back the entry added last (its record was refused by another key).
  void drop_last();
  // Builds the handle's current key's tree, empty until now, from the
  // entries in their order, as bload does.
  int load(BAccess<A>* h);

 private:
  struct Impl;
  Impl* p_;
};
template <class A>
int bsync(BAccess<A>* h, int mode);

// ---- Header lock (btlock.h is the primitive) ----
template <class A>
int block(BAccess<A>* h, int write);
template <class A>
int bunlock(BAccess<A>* h, int write);
template <class A>
int upd_in_use(BAccess<A>* h);

// ---- Changes: several updates that stand or fall together ----
// bchange_begin takes the header lock for writing (1; 0 when refused) and
// from then on every write to the file first keeps the bytes it replaces;
// the updates inside run under that lock. bchange_end with keep false
// writes the kept bytes back, so that the file is as it was at the
// outermost bchange_begin (pages appended meanwhile lie past its end of
// file again); the lock goes with the outermost end. Every update outside
// a change is a change of its own: a write that fails in the middle of a
// page split leaves no half-split tree. 1, or 0 when bytes could not be
// written back.
template <class A>
int bchange_begin(BAccess<A>* h);
template <class A>
int bchange_end(BAccess<A>* h, bool keep);

// A change as a scope: undone unless end(true) keeps it; a fault report
// that ends the level on the way only releases the lock, as an update does.
template <class A>
class BChange {
 public:
  explicit BChange(BAccess<A>* h) : h_(h) {}
  ~BChange() {
    if (open_) bchange_end(h_, std::uncaught_exceptions() > 0);
  }
  BChange(const BChange&) = delete;
  BChange& operator=(const BChange&) = delete;
  // 1 with the change open; 0 without a handle or when the lock is refused.
  int begin() {
    open_ = h_ != nullptr && bchange_begin(h_) != 0;
    return open_;
  }
  void end(bool keep) {
    if (!open_) return;
    open_ = false;
    bchange_end(h_, keep);
  }

 private:
  BAccess<A>* h_;
  bool open_ = false;
};

// The stored descriptor of key `key` in a header image (its slot in
// `index`) and, when asked, its root page address.
template <class A>
BKeyDesc bkeydesc(const uint8_t* hdr, int key, uint64_t* root);

// ---- Checker of the invariants of every tree of a file ----
// Walks every key's tree from its root and checks: page counts below the
// page maximum, strictly ascending keys in order, parent fields, leaves
// with zero links only, reachable pages distinct and inside the file, the
// free chain apart from the trees. Appends one line per finding to `out`;
// returns the number of findings (0 = sound). Takes no lock.
template <class A>
int bt_check(BAccess<A>* h, std::vector<std::string>* out);
