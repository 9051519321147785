// Key indexes of memory-resident files.
//
// Each key of a memory file keeps the pointers to the file's record slots
// sorted by the key (seg_cmp order, ties in order of insertion) in a list of
// index blocks of at most n entries, n being the file's slots per block.
// A directory of the blocks in list order lets the key search find the
// block by binary search over the blocks' last entries, then the entry by
// binary search inside the block.
//
// Invariants (ndx_check verifies them):
// - Every block in the list holds 1 to n entries; the entry count of the key
//   is the sum of the blocks' counts; dir[i] is the i-th block of the list,
//   its block number is i + 1, and dirkey holds a copy of the key of its
//   last entry (so the block search touches no record).
// - Entries are in non-decreasing key order across the whole list.
// - A full block split in halves on insert; a block emptied by a removal is
//   freed, and a block merges its successor when both fit in one block, so
//   appends keep every block but the last full.
// - A cursor linked to the key in state 2, 3, 4 or 7 names a position
//   inside the index (or past its end only in state 2 or 4); an insertion or
//   removal moves it with the entry it names, and the removal of its own
//   entry re-positions it through ndx_mpb_adjust.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "filemgr/internal/fdb.h"
#include "filemgr/internal/mmfile.h"
#include "foundation/foundation.h"

namespace {
MmSlot* last_of(MIB* b) { return b->ent()[b->cnt - 1]; }

bool positioned(const MPB* c) {
  return c->state == MPB_FOUND || c->state == MPB_READ || c->state == MPB_REMOVED || c->state == MPB_NO_HOLD;
}

void renumber(MmKey* k, uint32_t from) {
  for (uint32_t i = from; i < k->ndir; ++i) k->dir[i]->blkno = i + 1;
}

// A larger copy of a directory array, in the record pool.
void* grow(MFB* m, void* p, size_t used, size_t size) {
  void* q = mmf_alloc(m->recpool, uint32_t(size == 0 ? 1 : size), false);
  if (used != 0) std::memcpy(q, p, used);
  mmf_free(p);
  return q;
}

uint8_t* dir_key(const MmKey* k, uint32_t i) { return k->dirkey + size_t(i) * k->len; }

// Copies the key of a block's last entry into the directory.
void dir_refresh(MmKey* k, MIB* b) {
  CMP_REQ q{dir_key(k, b->blkno - 1), last_of(b)->rec, 1, 0, 0, uint8_t(k->nseg), k->seg};
  fm_cpy(&q);
}

void dir_insert(MFB* m, MmKey* k, uint32_t at, MIB* b) {
  if (k->ndir == k->capdir) {
    uint32_t cap = k->capdir == 0 ? 16 : k->capdir * 2;
    k->dir = static_cast<MIB**>(grow(m, k->dir, sizeof(MIB*) * k->ndir, sizeof(MIB*) * cap));
    k->dirkey = static_cast<uint8_t*>(grow(m, k->dirkey, size_t(k->ndir) * k->len, size_t(cap) * k->len));
    k->capdir = cap;
  }
  std::memmove(k->dir + at + 1, k->dir + at, sizeof(MIB*) * (k->ndir - at));
  std::memmove(dir_key(k, at + 1), dir_key(k, at), size_t(k->ndir - at) * k->len);
  k->dir[at] = b;
  ++k->ndir;
  renumber(k, at);
}

void dir_remove(MmKey* k, uint32_t at) {
  std::memmove(k->dir + at, k->dir + at + 1, sizeof(MIB*) * (k->ndir - at - 1));
  std::memmove(dir_key(k, at), dir_key(k, at + 1), size_t(k->ndir - at - 1) * k->len);
  --k->ndir;
  renumber(k, at);
}

// Compares v with a concatenated key of the directory.
int dir_cmp(const MmKey* k, const MmVal& v, uint32_t i) {
  const uint8_t* key = dir_key(k, i);
  if (k->nseg == 1 && v.lim == 0) {
    const CMP_SEG& s = k->seg[0];
    return seg_cmp(s.type, v.cat ? v.p : v.p + s.off, key, s.len, s.ord);
  }
  CMP_REQ q{const_cast<uint8_t*>(v.p), key, v.cat, 1, v.lim, uint8_t(k->nseg), k->seg};
  return fm_cmp(&q);
}

MIB* new_block(MFB* m) {
  return static_cast<MIB*>(mmf_alloc(m->recpool, uint32_t(sizeof(MIB) + sizeof(MmSlot*) * m->per_blk), false));
}

// Links a new block after `after` (null: at the front): the key's spare
// when it has one. A file that fills and empties its index over and over
// (a work file of one record at a time) then allocates no block each time.
MIB* link_block(MFB* m, MmKey* k, MIB* after) {
  MIB* b = k->spare;
  if (b != nullptr) k->spare = nullptr;
  else b = new_block(m);
  b->cnt = 0;
  b->prev = after;
  b->next = after != nullptr ? after->next : k->first;
  if (b->next != nullptr) b->next->prev = b; else k->last = b;
  if (after != nullptr) after->next = b; else k->first = b;
  dir_insert(m, k, after != nullptr ? after->blkno : 0, b);
  return b;
}

void unlink_block(MmKey* k, MIB* b) {
  if (b->prev != nullptr) b->prev->next = b->next; else k->first = b->next;
  if (b->next != nullptr) b->next->prev = b->prev; else k->last = b->prev;
  dir_remove(k, b->blkno - 1);
  if (k->spare == nullptr) k->spare = b;
  else mmf_free(b);
}

// Moves every cursor positioned in block `from` at an entry >= lo by
// (to, ent - lo + base).
void move_cursors(MmKey* k, MIB* from, uint32_t lo, MIB* to, uint32_t base) {
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (!positioned(c) || c->pos.blk != from || c->pos.ent < lo) continue;
    c->pos = MmPos{to, c->pos.ent - lo + base};
  }
}

// A cursor left on the entry one past the end of its block names the first
// entry of the next block.
void normalize_cursors(MmKey* k, MIB* b) {
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (positioned(c) && c->pos.blk == b && c->pos.ent >= b->cnt) c->pos = MmPos{b->next, 0};
  }
}

bool same_key(const MmKey* k, const MmSlot* a, const MmSlot* b) {
  MmVal v{a->rec, 0, 0};
  return ndx_cmp(k, v, b) == 0;
}

int slot_cmp(const MmKey* k, const MmSlot* a, const MmSlot* b) {
  MmVal v{a->rec, 0, 0};
  return ndx_cmp(k, v, b);
}
}  // namespace

int ndx_cmp(const MmKey* k, const MmVal& v, const MmSlot* slot) {
  if (k->nseg == 1 && v.lim == 0) {
    const CMP_SEG& s = k->seg[0];
    return seg_cmp(s.type, v.cat ? v.p : v.p + s.off, slot->rec + s.off, s.len, s.ord);
  }
  CMP_REQ q{const_cast<uint8_t*>(v.p), slot->rec, v.cat, 0, v.lim, uint8_t(k->nseg), k->seg};
  return fm_cmp(&q);
}

MmSlot* MLB_FIX_PTR(MFB*, MmPos pos) { return pos.blk == nullptr ? nullptr : pos.mib()->ent()[pos.ent]; }

MmSlot* MPB_FIX_PTR(MFB* mfb, MPB* c) {
  if (c->pos.blk == nullptr) return nullptr;
  if (c->linked) return MLB_FIX_PTR(mfb, c->pos);
  return &static_cast<MmSlotBlk*>(c->pos.blk)->slots()[c->pos.ent];
}

MmPos NDX_NXT(MFB*, MmPos p) {
  if (p.blk == nullptr) return p;
  MIB* b = p.mib();
  if (p.ent + 1 < b->cnt) return MmPos{b, p.ent + 1};
  return MmPos{b->next, 0};
}

MmPos NDX_PREV(MFB*, MmPos p) {
  if (p.blk == nullptr) return p;
  MIB* b = p.mib();
  if (p.ent > 0) return MmPos{b, p.ent - 1};
  if (b->prev == nullptr) return MmPos{nullptr, 0};
  return MmPos{b->prev, b->prev->cnt - 1};
}

MmPos ndx_first(MmKey* k) { return MmPos{k->first, 0}; }

MmPos ndx_find(MFB*, MmKey* k, const MmVal& v, bool after, bool* eq) {
  if (eq != nullptr) *eq = false;
  if (k->cnt == 0) return MmPos{nullptr, 0};
  // First block whose last entry is not smaller than v (after: greater).
  uint32_t lo = 0, hi = k->ndir;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    int c = dir_cmp(k, v, mid);
    if (after ? c < 0 : c <= 0) hi = mid; else lo = mid + 1;
  }
  if (lo == k->ndir) return MmPos{nullptr, 0};
  MIB* b = k->dir[lo];
  MmSlot** e = b->ent();
  uint32_t l = 0, h = b->cnt - 1;  // the last entry satisfies the test
  while (l < h) {
    uint32_t mid = (l + h) / 2;
    int c = ndx_cmp(k, v, e[mid]);
    if (after ? c < 0 : c <= 0) h = mid; else l = mid + 1;
  }
  if (eq != nullptr && !after) *eq = ndx_cmp(k, v, e[l]) == 0;
  return MmPos{b, l};
}

namespace {
MmPos add_entry(MFB* m, MmKey* k, MmSlot* slot) {
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (c->state == MPB_REMOVED && c->pos.blk == nullptr) c->state = MPB_AFTER;
  }
  MIB* b = k->last;
  if (b == nullptr || b->cnt == m->per_blk) b = link_block(m, k, k->last);
  b->ent()[b->cnt++] = slot;
  ++k->cnt;
  dir_refresh(k, b);
  return MmPos{b, b->cnt - 1};
}

// Inserts at pos (null: appends); returns where the entry landed.
MmPos insert_entry(MFB* m, MmKey* k, MmPos pos, MmSlot* slot) {
  if (pos.blk == nullptr) return add_entry(m, k, slot);
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (c->state == MPB_REMOVED && c->pos == pos) {
      c->state = MPB_AFTER;
      c->pos = MmPos{nullptr, 0};
    }
  }
  MIB* b = pos.mib();
  uint32_t e = pos.ent;
  if (b->cnt == m->per_blk) {
    // A full block splits in half; a block of one entry splits at the
    // insertion point, leaving the half that takes the entry empty.
    uint32_t h = b->cnt > 1 ? b->cnt / 2 : e;
    MIB* nb = link_block(m, k, b);
    std::memcpy(nb->ent(), b->ent() + h, sizeof(MmSlot*) * (b->cnt - h));
    nb->cnt = b->cnt - h;
    b->cnt = h;
    if (b->cnt != 0) dir_refresh(k, b);
    if (nb->cnt != 0) dir_refresh(k, nb);
    move_cursors(k, b, h, nb, 0);
    if (e >= h && h != 0) {
      b = nb;
      e -= h;
    }
  }
  if (b->cnt - e > m->per_blk) os_fault(KIVO_MODULE, __LINE__, "copying one too many pointers");
  MmSlot** ent = b->ent();
  std::memmove(ent + e + 1, ent + e, sizeof(MmSlot*) * (b->cnt - e));
  ent[e] = slot;
  ++b->cnt;
  ++k->cnt;
  if (e + 1 == b->cnt) dir_refresh(k, b);  // a new last entry
  move_cursors(k, b, e, b, e + 1);
  return MmPos{b, e};
}
}  // namespace

void ndx_add(MFB* m, MmKey* k, MmSlot* slot) { add_entry(m, k, slot); }

void ndx_insert(MFB* m, MmKey* k, MmPos pos, MmSlot* slot) { insert_entry(m, k, pos, slot); }

void ndx_del(MFB* m, MmKey* k, MmPos pos) {
  for (MPB* c = k->curs_first; c != nullptr;) {
    MPB* next = c->cur_link[1];
    if (positioned(c) && c->pos == pos) ndx_mpb_adjust(m, k, c);
    c = next;
  }
  MIB* b = pos.mib();
  uint32_t e = pos.ent;
  MmSlot** ent = b->ent();
  std::memmove(ent + e, ent + e + 1, sizeof(MmSlot*) * (b->cnt - e - 1));
  --b->cnt;
  --k->cnt;
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (positioned(c) && c->pos.blk == b && c->pos.ent > e) --c->pos.ent;
  }
  if (b->cnt == 0) {
    for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
      if (positioned(c) && c->pos.blk == b) c->pos = MmPos{b->next, 0};
    }
    unlink_block(k, b);
    return;
  }
  MIB* nx = b->next;
  if (nx != nullptr && b->cnt + nx->cnt <= m->per_blk) {
    std::memcpy(b->ent() + b->cnt, nx->ent(), sizeof(MmSlot*) * nx->cnt);
    move_cursors(k, nx, 0, b, b->cnt);
    b->cnt += nx->cnt;
    unlink_block(k, nx);
  }
  dir_refresh(k, b);
  normalize_cursors(k, b);
}

void ndx_rotate(MFB* m, MmKey* k, MmPos oldpos, const MmVal& v, bool after) {
  MmSlot* slot = MLB_FIX_PTR(m, oldpos);
  ndx_del(m, k, oldpos);
  MmPos p = insert_entry(m, k, ndx_find(m, k, v, after, nullptr), slot);
  // The slot still holds the old record: a block it now ends takes its
  // directory key from the new value.
  MIB* b = p.mib();
  if (p.ent == b->cnt - 1) {
    CMP_REQ q{dir_key(k, b->blkno - 1), v.p, 1, v.cat, 0, uint8_t(k->nseg), k->seg};
    fm_cpy(&q);
  }
}

void ndx_mpb_adjust(MFB* m, MmKey* k, MPB* c) {
  MmPos p = c->pos;
  MmSlot* s = MLB_FIX_PTR(m, p);
  MmPos nx = NDX_NXT(m, p);
  bool last = nx.blk == nullptr;
  bool dup = (k->flg & KDB_DUP) != 0;
  if (last && (k->cnt == 1 || c->state == MPB_REMOVED || !dup)) {
    mpb_save_key(c, k, s);
    c->state = MPB_AFTER;
    c->pos = MmPos{nullptr, 0};
    return;
  }
  if (c->state == MPB_REMOVED) return;
  if (dup) {
    if (!last && same_key(k, s, MLB_FIX_PTR(m, nx))) {
      c->state = MPB_FOUND;
      return;
    }
    MmPos pv = NDX_PREV(m, p);
    if (pv.blk != nullptr && same_key(k, s, MLB_FIX_PTR(m, pv))) {
      c->state = MPB_READ;
      c->pos = pv;
      return;
    }
    if (last) {
      mpb_save_key(c, k, s);
      c->state = MPB_AFTER;
      c->pos = MmPos{nullptr, 0};
      return;
    }
  }
  mpb_save_key(c, k, s);
  c->state = MPB_REMOVED;
}

void ndx_fill(MFB* m, MmKey* k, MmSlot* const* order, uint32_t n) {
  if (n == 0) return;
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (c->state == MPB_REMOVED && c->pos.blk == nullptr) c->state = MPB_AFTER;
  }
  // Full blocks in list order, the last one taking what is left; each
  // block's directory key is copied once.
  for (uint32_t at = 0; at < n;) {
    MIB* b = k->last;
    if (b == nullptr || b->cnt == m->per_blk) b = link_block(m, k, k->last);
    uint32_t take = std::min(m->per_blk - b->cnt, n - at);
    std::memcpy(b->ent() + b->cnt, order + at, sizeof(MmSlot*) * take);
    b->cnt += take;
    k->cnt += take;
    at += take;
    dir_refresh(k, b);
  }
}

void ndx_clear(MFB*, MmKey* k) {
  for (MIB* b = k->first; b != nullptr;) {
    MIB* next = b->next;
    mmf_free(b);
    b = next;
  }
  mmf_free(k->spare);
  k->first = k->last = k->spare = nullptr;
  k->cnt = 0;
  k->ndir = 0;
}

void ndx_bld(MFB* m, MmKey* k) {
  // Cursors keep their place by key: the blocks they point into go away.
  for (MPB* c = k->curs_first; c != nullptr; c = c->cur_link[1]) {
    if (!positioned(c)) continue;
    MmSlot* s = MLB_FIX_PTR(m, c->pos);
    if (s == nullptr) continue;
    mpb_save_key(c, k, s);
    c->state = c->state == MPB_READ || c->state == MPB_NO_HOLD ? MPB_AFTER : MPB_AT;
    c->pos = MmPos{nullptr, 0};
  }
  ndx_clear(m, k);
  uint32_t n = m->nrec;
  if (n != 0) {
    MmSlot** heap = static_cast<MmSlot**>(mmf_alloc(nullptr, uint32_t(sizeof(MmSlot*) * n), false));
    uint32_t cnt = 0, seen = 0;
    for (MmSlotBlk* sb = m->sb_first; sb != nullptr && seen < m->handed; sb = sb->next) {
      MmSlot* s = sb->slots();
      for (uint32_t i = 0; i < m->per_blk && seen < m->handed; ++i, ++seen) {
        if (s[i].serial == 0 || cnt == n) continue;
        // sift up
        uint32_t j = cnt++;
        heap[j] = &s[i];
        while (j > 0 && slot_cmp(k, heap[j], heap[(j - 1) / 2]) > 0) {
          std::swap(heap[j], heap[(j - 1) / 2]);
          j = (j - 1) / 2;
        }
      }
    }
    for (uint32_t end = cnt; end > 1;) {
      --end;
      std::swap(heap[0], heap[end]);
      uint32_t j = 0;
      for (;;) {
        uint32_t l = 2 * j + 1, r = l + 1, big = l;
        if (l >= end) break;
        if (r < end && slot_cmp(k, heap[r], heap[l]) > 0) big = r;
        if (slot_cmp(k, heap[big], heap[j]) <= 0) break;
        std::swap(heap[big], heap[j]);
        j = big;
      }
    }
    ndx_fill(m, k, heap, cnt);
    mmf_free(heap);
  }
  k->flg &= uint8_t(~KDB_REBUILD);
}

int ndx_check(MFB* m, MmKey* k) {
  uint32_t total = 0, i = 0;
  MIB* prev = nullptr;
  const MmSlot* last = nullptr;
  for (MIB* b = k->first; b != nullptr; prev = b, b = b->next, ++i) {
    if (b->prev != prev || i >= k->ndir || k->dir[i] != b || b->blkno != i + 1 || b->cnt == 0 ||
        b->cnt > m->per_blk || dir_cmp(k, MmVal{last_of(b)->rec, 0, 0}, i) != 0) {
      os_fault(KIVO_MODULE, __LINE__, "index block list of key %d is broken at block %u", k->no, unsigned(i + 1));
      return 0;
    }
    for (uint32_t e = 0; e < b->cnt; ++e) {
      const MmSlot* s = b->ent()[e];
      if (s->serial == 0 || (last != nullptr && slot_cmp(k, last, s) > 0)) {
        os_fault(KIVO_MODULE, __LINE__, "index of key %d is out of order at block %u entry %u", k->no,
                 unsigned(i + 1), unsigned(e));
        return 0;
      }
      last = s;
    }
    total += b->cnt;
  }
  if (prev != k->last || i != k->ndir || total != k->cnt) {
    os_fault(KIVO_MODULE, __LINE__, "index of key %d counts %u entries, holds %u", k->no, unsigned(k->cnt),
             unsigned(total));
    return 0;
  }
  return 1;
}

void mpb_save_key(MPB* c, MmKey* k, const MmSlot* s) {
  if (c->key_area == nullptr || c->key_len < k->len) {
    if (c->key_area != nullptr) mmf_free(c->key_area);
    c->key_area = static_cast<uint8_t*>(mmf_alloc(nullptr, k->len == 0 ? 1 : k->len, false));
  }
  c->key_len = k->len;
  CMP_REQ q{c->key_area, s->rec, 1, 0, 0, uint8_t(k->nseg), k->seg};
  fm_cpy(&q);
}

void mpb_link(MPB* c, MmKey* k) {
  if (c->linked && c->on_key == k) return;
  mpb_unlink(c);
  c->cur_link[0] = k->curs_last;
  c->cur_link[1] = nullptr;
  if (k->curs_last != nullptr) k->curs_last->cur_link[1] = c; else k->curs_first = c;
  k->curs_last = c;
  c->on_key = k;
  c->linked = 1;
}

void mpb_unlink(MPB* c) {
  if (!c->linked) return;
  MmKey* k = c->on_key;
  if (c->cur_link[0] != nullptr) c->cur_link[0]->cur_link[1] = c->cur_link[1]; else k->curs_first = c->cur_link[1];
  if (c->cur_link[1] != nullptr) c->cur_link[1]->cur_link[0] = c->cur_link[0]; else k->curs_last = c->cur_link[0];
  c->cur_link[0] = c->cur_link[1] = nullptr;
  c->on_key = nullptr;
  c->linked = 0;
}
