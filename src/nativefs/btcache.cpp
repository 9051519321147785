// Per-session cache of index pages (btcache.h).
#include "nativefs/internal/btcache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
int g_pages = kBtCacheDefaultPages;
// Raising this makes a cache clear itself at its next sync_epoch(), so a reset needs no list of
// the caches that exist.
uint64_t g_epoch = 1;
}  // namespace

void bt_cache_set_pages(int pages) {
  g_pages = std::max(pages, 0);
  ++g_epoch;
}

int bt_cache_pages() { return g_pages; }

void bt_cache_setting() {
  const char* v = std::getenv("KIVO_BT_CACHE_PAGES");
  // Text with no leading number gives 0 from atoi, which turns storing off; unset or empty gives
  // the default.
  bt_cache_set_pages(v != nullptr && v[0] != '\0' ? std::atoi(v) : kBtCacheDefaultPages);
}

void bt_cache_reset_all() { ++g_epoch; }

void BtCache::sync_epoch() {
  if (epoch_ == g_epoch) return;
  clear();
  epoch_ = g_epoch;
}

void BtCache::begin_op() {
  sync_epoch();
  ++op_;
  in_op_ = true;
}

void BtCache::end_op() {
  // Moving op_ on here as well leaves the pages just stamped out of date for current(), while
  // hint() still returns them.
  ++op_;
  in_op_ = false;
}

BtCache::Entry* BtCache::find(uint64_t addr) {
  sync_epoch();
  auto it = at_.find(addr);
  if (it == at_.end()) return nullptr;
  // splice moves the node without invalidating the iterators held in at_, so the list stays in
  // order of use, latest first.
  lru_.splice(lru_.begin(), lru_, it->second);
  return &*it->second;
}

const uint8_t* BtCache::current(uint64_t addr) {
  if (!in_op_) return nullptr;
  Entry* e = find(addr);
  return e != nullptr && e->op == op_ ? e->page.data() : nullptr;
}

const uint8_t* BtCache::hint(uint64_t addr) {
  Entry* e = find(addr);
  return e != nullptr ? e->page.data() : nullptr;
}

void BtCache::store(uint64_t addr, const uint8_t* page, size_t len) {
  sync_epoch();
  // Outside the lock nothing read or written says anything about the tree.
  if (!in_op_ || g_pages == 0) return erase(addr);
  Entry* e = find(addr);
  if (e == nullptr) {
    // Evicts from the least recently used end: with g_pages 2 and two entries held, the back one
    // goes before a third is added.
    while (!lru_.empty() && lru_.size() >= size_t(g_pages)) {
      at_.erase(lru_.back().addr);
      lru_.pop_back();
    }
    lru_.push_front(Entry{addr, op_, {}});
    at_[addr] = lru_.begin();
    e = &lru_.front();
  }
  e->op = op_;
  e->page.assign(page, page + len);
}

void BtCache::patch(uint64_t addr, const uint8_t* bytes, size_t len) {
  Entry* e = find(addr);
  if (e == nullptr) return;
  // Bytes are merged only into a page stored in this operation; an older copy may differ
  // elsewhere, so it is dropped instead.
  if (!in_op_ || e->op != op_ || e->page.size() < len) return erase(addr);
  std::memcpy(e->page.data(), bytes, len);
}

void BtCache::erase(uint64_t addr) {
  auto it = at_.find(addr);
  if (it == at_.end()) return;
  lru_.erase(it->second);
  at_.erase(it);
}

bool BtCache::header_read(const uint8_t* img, size_t len) {
  sync_epoch();
  bool same = hdr_.size() == len && std::memcmp(hdr_.data(), img, len) == 0;
  if (!same) {
    drop_hints();
    hdr_.assign(img, img + len);
  }
  hdr_op_ = in_op_ ? op_ : 0;
  return same;
}

void BtCache::header_wrote(const uint8_t* img, size_t len, size_t age_off, size_t locker_off) {
  sync_epoch();
  // Our own write changes the age, and the holder field when holders are
  // recorded; any other change may be a page allocated or freed.
  bool same = hdr_.size() == len;
  for (size_t i = 0; same && i < len; ++i) {
    // With age_off 10 and locker_off 20, bytes 10-11 and 20-23 may differ without costing the
    // hints.
    bool bookkeeping = (i >= age_off && i < age_off + 2) || (i >= locker_off && i < locker_off + 4);
    same = bookkeeping || hdr_[i] == img[i];
  }
  if (!same) drop_hints();
  hdr_.assign(img, img + len);
  hdr_op_ = in_op_ ? op_ : 0;
}

void BtCache::header_lost() {
  hdr_.clear();
  hdr_op_ = 0;
  drop_hints();
}

void BtCache::drop_hints() {
  for (auto it = lru_.begin(); it != lru_.end();) {
    // Pages stamped in the running operation survive a header change; those from earlier ones go.
    if (in_op_ && it->op == op_) {
      ++it;
      continue;
    }
    at_.erase(it->addr);
    it = lru_.erase(it);
  }
  // Goes up even when no page was dropped.
  ++gen_;
}

void BtCache::clear() {
  lru_.clear();
  at_.clear();
  hdr_.clear();
  hdr_op_ = 0;
  ++gen_;
}
