// Per-session cache of index pages (one per open index file).
//
// Pages are held deciphered, exactly as the tree code sees them. Other
// sessions change the file between our operations, so an entry is trusted
// only inside the header-locked operation that read or wrote it; entries
// kept from earlier operations are hints that only guide a descent, and
// whatever a hint leads to is read again from the file before it counts,
// or, for a step without the lock, compared with the file's mapping first
// (a page's header holds its age, which every write of the page raises).
//
// Invariants:
// - an entry stamped with the current operation equals the page on disk:
//   it was read or written under the header lock now held, and every page
//   write of this session passes through store() or patch();
// - a hint names a page that belonged to the same tree when it was stored,
//   and no page has been allocated or freed since: every allocation and
//   every free rewrites the header, and a header read or written that
//   differs from the last one known (beyond the lock-holder field and the
//   age our own write adds) drops every hint and bumps `gen`;
// - at most `capacity` pages are held; the least recently used goes first.
//
// The capacity comes from KIVO_BT_CACHE_PAGES (0 turns the cache off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

inline constexpr int kBtCacheDefaultPages = 256;

// Capacity of caches from now on; bt_cache_setting() reads the variable.
void bt_cache_set_pages(int pages);
int bt_cache_pages();
void bt_cache_setting();
// Makes every cache drop its content at its next use.
void bt_cache_reset_all();

class BtCache {
 public:
  // An operation under the header lock begins or ends.
  void begin_op();
  void end_op();
  bool in_op() const { return in_op_; }

  // The page at `addr` when it was read or written in this operation.
  const uint8_t* current(uint64_t addr);
  // The page at `addr` from any earlier operation (a hint), or null.
  const uint8_t* hint(uint64_t addr);
  // A whole page read from or written to the file now.
  void store(uint64_t addr, const uint8_t* page, size_t len);
  // The first `len` bytes of a page were written now.
  void patch(uint64_t addr, const uint8_t* bytes, size_t len);
  void erase(uint64_t addr);

  // Header images: `read` is what a header read found; `wrote` what our
  // own write put there. Both return true while the hints stay valid.
  bool header_read(const uint8_t* img, size_t len);
  void header_wrote(const uint8_t* img, size_t len, size_t age_off, size_t locker_off);
  // The header was read in this operation: the image held is the file's.
  bool header_current() const { return in_op_ && hdr_op_ == op_; }
  void header_lost();

  void drop_hints();
  void clear();
  uint64_t gen() const { return gen_; }

 private:
  struct Entry {
    uint64_t addr;
    uint64_t op;  // operation that last read or wrote it
    std::vector<uint8_t> page;
  };
  void sync_epoch();
  Entry* find(uint64_t addr);

  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> at_;
  std::vector<uint8_t> hdr_;  // last header image known to be on disk
  uint64_t op_ = 1;
  uint64_t hdr_op_ = 0;
  uint64_t gen_ = 1;
  uint64_t epoch_ = 0;
  bool in_op_ = false;
};
