// Free space of the data file (docs/formats/data-file.md, "Free space").
//
// Deleted records keep their slots: a slot is handed out again only to a
// record of exactly its length, so space is never split or merged. The
// deleted records of one length form a chain through their link fields,
// most recently freed first; the chain heads sit in the free tables of
// free-space blocks, which are themselves reserved records of the file,
// chained from the header's free-space list head. New space is taken at
// the end of the file. Bare files have no free space.
//
// Invariants (checked by brf_check_free in the tests):
//  - every record on a chain is flagged deleted and has the chain's length;
//  - a slot keeps its length once used, even when its chain runs empty;
//  - a free-space block keeps the reserved flag for the life of the file.
//  - with a claim, a slot whose record lock another session holds is not
//    handed out, and the slot handed out stays locked for the caller.
// Both operations run under the caller's data-file lock and re-read the
// header first, unless told the header image is current.
#include <cstring>
#include <vector>

#include "foundation/foundation.h"
#include "nativefs/internal/brf.h"

namespace {

// A free table in memory.
struct FreeTable {
  uint64_t next = 0;
  uint64_t head[kFreeSlots] = {};
  uint16_t len[kFreeSlots] = {};
};

template <class A>
FreeTable decode_table(const uint8_t* p) {
  using L = DatLayout<A>;
  FreeTable t;
  t.next = A::get(p + L::kFtNext);
  for (int i = 0; i < kFreeSlots; ++i) {
    t.head[i] = A::get(p + L::kFtHeads + i * A::kAddrSize);
    t.len[i] = get_le16(p + L::kFtLens + i * 2);
  }
  return t;
}

template <class A>
void encode_table(const FreeTable& t, uint8_t* p) {
  using L = DatLayout<A>;
  std::memset(p, 0, L::kFreeTab);
  A::put(p + L::kFtNext, typename A::addr_t(t.next));
  for (int i = 0; i < kFreeSlots; ++i) {
    A::put(p + L::kFtHeads + i * A::kAddrSize, typename A::addr_t(t.head[i]));
    put_le16(p + L::kFtLens + i * 2, t.len[i]);
  }
}

// Blocks are appended, so the list ascends through the file: a block
// outside the records, or a next block that does not lie beyond this one,
// is damage (status 12), and every walk of the list ends.
template <class A>
uint16_t read_table(BrfOpen<A>* f, uint64_t block, FreeTable* t) {
  if (block < kBrfHdrSize || block >= f->hdr.eof) return kNtvDamaged;
  uint8_t b[DatLayout<A>::kFreeTab];
  uint16_t st = BrfIo<A>::read_at(f, block + DatLayout<A>::kRecHdr, b, sizeof b);
  if (st == kNtvOk) *t = decode_table<A>(b);
  if (st == kNtvOk && t->next != 0 && t->next <= block) return kNtvDamaged;
  return st;
}

template <class A>
uint16_t write_table(BrfOpen<A>* f, uint64_t block, const FreeTable& t) {
  uint8_t b[DatLayout<A>::kFreeTab];
  encode_table<A>(t, b);
  return BrfIo<A>::write_at(f, block + DatLayout<A>::kRecHdr, b, sizeof b, false);
}

template <class A>
bool is_bare(const BrfOpen<A>* f) {
  return f->hdr.reclen != 0 && f->index == nullptr;
}

}  // namespace

template <class A>
uint32_t brf_free_block_len(uint32_t reclen) {
  constexpr uint32_t tab = DatLayout<A>::kFreeTab;
  if (reclen == 0) return tab;
  if (reclen >= tab) return reclen;
  // A whole number of record slots, so fixed-length records stay on their grid.
  const uint32_t slot = uint32_t(brf_rec_span<A>(reclen));
  const uint32_t room = tab + DatLayout<A>::kRecHdr + kBrfTrailer - 1;  // 511, or 855
  return room / slot * slot + reclen;
}

template <class A>
uint16_t brf_rcd_alloc(Brf<A>* h, uint32_t len, BrfRecHdr* out, bool reuse, bool hdr_in_memory, const uint8_t* data,
                       bool* data_written, BrfSlotClaim<A>* claim) {
  BrfOpen<A>* f = h->file;
  constexpr uint32_t kH = DatLayout<A>::kRecHdr;
  auto done = [h](uint16_t st) {
    h->status = st;
    return st;
  };
  if (data_written) *data_written = false;
  if (!hdr_in_memory) {
    uint16_t st = brfgethdr(f);
    if (st != kNtvOk && !is_bare(f)) return done(st);
  }

  // Reuse: the first slot of this length with a non-empty chain.
  for (uint64_t block = f->hdr.free_head; reuse && block != 0;) {
    FreeTable t;
    uint16_t st = read_table(f, block, &t);
    if (st != kNtvOk) return done(st);
    for (int i = 0; i < kFreeSlots; ++i) {
      if (t.len[i] != len || t.head[i] == 0) continue;
      const typename A::addr_t addr = typename A::addr_t(t.head[i]);
      if (addr < kBrfHdrSize || addr + brf_rec_span<A>(len) > f->hdr.eof) return done(kNtvDamaged);
      BrfRecHdr r;
      st = readRecordHeader(&r, h, addr);
      if (st != kNtvOk) return done(st);
      if (!(r.flags & (kRecDeleted | kRecReserved))) {
        // Never hand out a live record: leave the chain alone, append.
        os_fault(KIVO_MODULE, __LINE__, "Found active record on free list at %llu", (unsigned long long)addr);
        reuse = false;
        break;
      }
      // Another session holds the slot's record lock: it waited for the
      // record deleted there and is about to read it. The slot stays on
      // its chain and the new record goes to the end of the file.
      if (claim && !claim->take(f->fd, addr)) {
        reuse = false;
        break;
      }
      if (!hdr_in_memory && (st = brf_note_writer(f, true)) != kNtvOk) return done(st);
      // A table write cut short may hold part of the new head: whatever
      // fails, the table goes back and the slot stays on its chain.
      const FreeTable before = t;
      t.head[i] = r.link;
      st = write_table(f, block, t);
      if (st == kNtvOk) {
        r.flags = kRecReserved;
        r.link = addr;
        r.age = uint8_t(r.age + 1);
        st = writeRecordHeader(h, addr, r);
      }
      if (st != kNtvOk) {
        write_table(f, block, before);
        return done(st);
      }
      *out = r;
      return done(kNtvOk);
    }
    block = t.next;
  }

  // Append at the end of the file (a full file is refused before anything
  // is read beyond its end).
  const uint64_t span = is_bare(f) ? len : brf_rec_span<A>(len);
  if (f->hdr.eof > A::kMaxAddr - span) return done(kNtvTooBig);
  int64_t number = brfrcdcnt(h);
  if (number < 0) return done(h->status ? h->status : kNtvShortRead);
  const uint64_t eof = f->hdr.eof;
  FdCache<A>::verify_eof(f->fd, typename A::addr_t(eof));
  if (eof > A::kMaxAddr - span) return done(kNtvTooBig);
  if (!hdr_in_memory) {
    // Re-reads the header under the same lock: the end is as read above.
    if (uint16_t st = brf_note_writer(f, true); st != kNtvOk) return done(st);
  }
  BrfRecHdr r;
  r.flags = kRecReserved;
  r.age = 0;
  r.len = uint16_t(len);
  r.link = eof;
  r.number = uint32_t(number);
  *out = r;
  if (is_bare(f)) return done(kNtvOk);  // the caller writes the record there
  uint16_t st;
  if (data) {
    // Header, data and trailer in one write.
    static std::vector<uint8_t> whole;
    if (whole.size() < span) whole.resize(span);
    brf_encode_rechdr<A>(r, whole.data());
    std::memcpy(whole.data() + kH, data, len);
    put_le32(whole.data() + kH + len, len);
    st = BrfIo<A>::write_at(f, eof, whole.data(), span, true);
    if (st != kNtvOk) return done(st);
    if (data_written) *data_written = true;
  } else {
    uint8_t hb[kH];
    brf_encode_rechdr<A>(r, hb);
    st = BrfIo<A>::write_at(f, eof, hb, kH, true);
    if (st != kNtvOk) return done(st);
    uint8_t tr[kBrfTrailer];
    put_le32(tr, len);
    st = BrfIo<A>::write_at(f, eof + kH + len, tr, sizeof tr, true);
    if (st != kNtvOk) return done(st);
  }
  f->hdr.eof = eof + span;
  FdCache<A>::verify_eof(f->fd, typename A::addr_t(f->hdr.eof));
  if (!hdr_in_memory) {
    st = brfputhdr(f);
    if (st != kNtvOk) {
      // A header write cut short may hold the new end of file already.
      f->hdr.eof = eof;
      brfputhdr(f);
      return done(st);
    }
  }
  return done(kNtvOk);
}

template <class A>
uint16_t brf_rcd_free(Brf<A>* h, typename A::addr_t addr, bool hdr_in_memory, const BrfRecHdr* known) {
  BrfOpen<A>* f = h->file;
  auto done = [h](uint16_t st) {
    h->status = st;
    return st;
  };
  if (is_bare(f)) return done(kNtvShortRec);
  BrfRecHdr r;
  uint16_t st = known ? kNtvOk : readRecordHeader(&r, h, addr);
  if (known) r = *known;
  if (st != kNtvOk) return done(st);
  if (!hdr_in_memory) {
    st = brfgethdr(f);
    if (st != kNtvOk) return done(st);
  }

  // Find the slot: the first of this length; else, in the last block, the
  // one after the last non-empty chain while slot 81 is unused.
  uint64_t block = f->hdr.free_head, last = 0;
  FreeTable t;
  int slot = -1;
  while (block != 0) {
    st = read_table(f, block, &t);
    if (st != kNtvOk) return done(st);
    for (int i = 0; i < kFreeSlots && slot < 0; ++i)
      if (t.len[i] == r.len) slot = i;
    if (slot >= 0) break;
    if (t.next == 0) {
      last = block;
      if (t.head[kFreeSlots - 1] == 0) {
        slot = 0;
        for (int i = kFreeSlots - 1; i >= 0; --i)
          if (t.head[i] != 0) {
            slot = i + 1;
            break;
          }
      }
      break;
    }
    block = t.next;
  }

  if (slot < 0) {
    // A new block, linked behind the last one. When there is no room for
    // it (the file at its largest address, a full disk) the record is lost
    // for reuse but still deleted.
    auto unchained = [&](uint16_t why) {
      r.flags |= kRecDeleted;
      r.link = 0;
      uint16_t wst = writeRecordHeader(h, addr, r);
      return done(wst != kNtvOk ? wst : why);
    };
    const uint32_t blen = brf_free_block_len<A>(f->hdr.reclen);
    BrfRecHdr bh;
    st = brf_rcd_alloc(h, blen, &bh, false, hdr_in_memory);
    if (st != kNtvOk) return unchained(st);
    block = bh.link;
    std::vector<uint8_t> zero(blen, 0);
    st = BrfIo<A>::write_at(f, block + DatLayout<A>::kRecHdr, zero.data(), blen, true);
    if (st != kNtvOk) return unchained(st);
    if (last == 0) {
      f->hdr.free_head = block;
      if (!hdr_in_memory) {
        st = brfputhdr(f);
        if (st != kNtvOk) return unchained(st);
      }
    } else {
      FreeTable lt;
      st = read_table(f, last, &lt);
      if (st == kNtvOk) {
        lt.next = block;
        st = write_table(f, last, lt);
      }
      if (st != kNtvOk) return unchained(st);
    }
    t = FreeTable{};
    slot = 0;
  }

  r.flags |= kRecDeleted;
  r.link = t.head[slot];
  st = writeRecordHeader(h, addr, r);
  if (st != kNtvOk) return done(st);
  // A table write cut short may hold the new head without its length: it
  // goes back, and the record stays deleted off the chain.
  const FreeTable before = t;
  t.head[slot] = addr;
  t.len[slot] = r.len;
  st = write_table(f, block, t);
  if (st != kNtvOk) write_table(f, block, before);
  return done(st);
}

template <class A>
uint16_t brf_free_blocks(Brf<A>* h, std::vector<uint64_t>* out) {
  BrfOpen<A>* f = h->file;
  if (is_bare(f)) return kNtvOk;
  for (uint64_t block = f->hdr.free_head; block != 0;) {
    FreeTable t;
    // The list ascends through the file (read_table), so the walk ends.
    if (uint16_t st = read_table(f, block, &t); st != kNtvOk) return st;
    out->push_back(block);
    block = t.next;
  }
  return kNtvOk;
}

template <class A>
int brf_check_free(Brf<A>* h, std::vector<std::string>* out) {
  BrfOpen<A>* f = h->file;
  int found = 0;
  auto note = [&](const std::string& s) {
    ++found;
    if (out) out->push_back(s);
  };
  if (is_bare(f)) return 0;
  uint64_t steps = 0;
  for (uint64_t block = f->hdr.free_head; block != 0;) {
    if (++steps > (f->hdr.eof / DatLayout<A>::kRecHdr) + 1) {
      note("free-space list loops");
      break;
    }
    BrfRecHdr bh;
    if (readRecordHeader(&bh, h, typename A::addr_t(block)) != kNtvOk) {
      note("unreadable free-space block at " + std::to_string(block));
      break;
    }
    if (!(bh.flags & kRecReserved)) note("free-space block without reserved flag at " + std::to_string(block));
    FreeTable t;
    if (read_table(f, block, &t) != kNtvOk) {
      note("unreadable free table at " + std::to_string(block));
      break;
    }
    for (int i = 0; i < kFreeSlots; ++i) {
      uint64_t n = 0;
      for (uint64_t a = t.head[i]; a != 0;) {
        BrfRecHdr r;
        if (++n > f->hdr.eof || readRecordHeader(&r, h, typename A::addr_t(a)) != kNtvOk) {
          note("broken chain of slot " + std::to_string(i));
          break;
        }
        if (!(r.flags & kRecDeleted)) note("record on a free chain not deleted at " + std::to_string(a));
        if (r.len != t.len[i])
          note("record of length " + std::to_string(r.len) + " on chain of " + std::to_string(t.len[i]));
        a = r.link;
      }
    }
    block = t.next;
  }
  return found;
}

#define BRF_FREE_INSTANTIATE(A)                                                                      \
  template uint32_t brf_free_block_len<A>(uint32_t);                                                 \
  template uint16_t brf_rcd_alloc<A>(Brf<A>*, uint32_t, BrfRecHdr*, bool, bool, const uint8_t*, bool*, \
                                     BrfSlotClaim<A>*);                                              \
  template uint16_t brf_rcd_free<A>(Brf<A>*, typename A::addr_t, bool, const BrfRecHdr*);            \
  template uint16_t brf_free_blocks<A>(Brf<A>*, std::vector<uint64_t>*);                             \
  template int brf_check_free<A>(Brf<A>*, std::vector<std::string>*);

BRF_FREE_INSTANTIATE(Addr32)
BRF_FREE_INSTANTIATE(Addr64)
