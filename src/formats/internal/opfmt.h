// The records of a report's range levels and automatic totals: the range
// table entry of a process (68 bytes), the summary entry (seven 32-bit
// words, 28 bytes) with its 9-byte buckets, the auto-total record (20),
// the standard subtotal value record STDTSUM (34) and the column heading
// entry STDHITM (68). One definition for the runtime that builds them, the
// output executor that walks them and the interpreter that adds into the
// buckets; docs/formats/report-totals.md. Pointer words hold handles of
// sum_handles() (the summary table of a process, a bucket array) or of the
// process table (a PCB's handle word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/memory.h"

// ---------------------------------------------------------------- range table

// The range table of a process (PCB::sort_entries, sort_count): one entry
// a range level, built by the process runtime (bld_rng) from the sort
// records of the process's saved query; level 0, the whole run, first
// (blank, count 0). Flags are 1 (set) or 0; blank in the level-0 entry.
inline constexpr int kSortEntrySize = 68;
enum SortEntryOff : int {
  SORT_AP = 0,      // 3 range field's application
  SORT_FIELD = 3,   // 22 field name
  SORT_COUNT = 25,  // u16 occurrence (1 when the record's is 0; 0 for the level entry)
  SORT_DESC = 27,   // 30 description (blank)
  SORT_FLAGS = 57,  // 5 flags, 1 when the sort record's byte 70, 71, 73, 72, 74 is '1':
  SORT_STD_SUBH = SORT_FLAGS,         //   the standard subheading is wanted (switch 69)
  SORT_STD_SUBT = SORT_FLAGS + 1,     //   the standard subtotal is wanted (switch 70)
  SORT_NEW_PAGE = SORT_FLAGS + 2,     //   a new page before the level's heading (switch 72)
  SORT_SW71 = SORT_FLAGS + 3,         //   switch 71
  SORT_PAGE_AFTER = SORT_FLAGS + 4,   //   a new page after the level's footing (switch 73)
};
static_assert(SORT_FLAGS + 5 <= kSortEntrySize);

// ---------------------------------------------------------------- summary entries

// A summary entry of a process's summary table (PCB::sum_tbl): own entries
// first, one per summary reference of its module, then the inherited ones.
enum SumEntryOff : size_t {
  SUME_PARENT = 0,   // u32 handle of the entry of an invoker this total rolls into (0 none)
  SUME_BUCKETS = 4,  // u32 handle of the bucket array (0: not a total)
  SUME_LAST = 8,     // u16 index of the last bucket (levels - 1)
  SUME_REF = 12,     // u32 inherited: handle of the contributing item's summary reference
  SUME_PCB = 16,     // u32 inherited: the contributing process's handle
  SUME_ITEM = 20,    // u32 inherited: the contributing item's number in that process
  SUME_IMAGE = 24,   // u32 inherited: the contributing image's number in that process
  kSumEntryBytes = 28,
};
// One bucket: an 8-byte packed value and its scale (decimals).
inline constexpr size_t kBucketLen = 9;
inline constexpr size_t kBucketScale = 8;

// The handles of summary tables, bucket arrays and copied summary
// references (formats/sumtbl.cpp). A handle's bytes belong to their
// owner's pool; the owner takes the handle back when it frees them.
HandleTable<uint8_t>& sum_handles();
// Frees a summary table of `entries` entries (its handle `handle`, 0:
// none) with its buckets and copied references, their handles released.
void sum_tbl_free(uint8_t* tbl, size_t entries, uint32_t handle);

// The bucket of `level` of an entry (its last bucket when the level is
// deeper): its own buckets, else its parent's (the entry an adding
// instruction of a process without the total of its own reaches); null
// when neither has any.
inline uint8_t* sum_entry_bucket(const uint8_t* entry, uint16_t level) {
  const uint8_t* owner = entry;
  if (get_le32(entry + SUME_BUCKETS) == 0) {
    const uint32_t p = get_le32(entry + SUME_PARENT);
    owner = p != 0 ? sum_handles().get(p) : nullptr;
  }
  uint8_t* b = owner != nullptr ? sum_handles().get(get_le32(owner + SUME_BUCKETS)) : nullptr;
  if (b == nullptr) return nullptr;
  const uint16_t last = get_le16(owner + SUME_LAST);
  return b + size_t(level < last ? level : last) * kBucketLen;
}

// ---------------------------------------------------------------- auto-total record

// The auto-total file of the starting process (key: the depth byte,
// duplicates allowed).
enum AtotOff : size_t {
  ATOT_DEPTH = 0,  // u8 nesting depth of the contributing process
  ATOT_PCB = 4,    // u32 its handle
  ATOT_REF = 8,    // u32 handle of the item's summary reference (copied)
  ATOT_ITEM = 12,  // u32 the item's number in that process
  ATOT_IMAGE = 16, // u32 the image's number in that process
  ATOT_SIZE = 20,
};

// ---------------------------------------------------------------- STDTSUM and STDHITM

enum StdTsumOff : size_t { TSUM_COL = 0, TSUM_WIDTH = 2, TSUM_TEXT = 4, TSUM_SIZE = 34 };
enum StdHitmOff : size_t {
  HITM_COL = 0,      // u16
  HITM_WIDTH = 2,    // u16
  HITM_OWNER = 4,    // u16
  HITM_JUST = 6,     // 1 left, 3 right, 4 centre
  HITM_HDG1 = 7,     // 30
  HITM_HDG2 = 37,    // 30
  HITM_TAIL = 67,    // one byte
  HITM_SIZE = 68,
};
static_assert(TSUM_TEXT + 30 == TSUM_SIZE && HITM_TAIL + 1 == HITM_SIZE);
inline constexpr uint8_t kJustLeft = 1, kJustRight = 3, kJustCentre = 4;

struct TsumRec {
  uint16_t col = 0, width = 0;
  char text[30];
};
inline void tsum_put(uint8_t* rec, const TsumRec& r) {
  put_le16(rec + TSUM_COL, r.col);
  put_le16(rec + TSUM_WIDTH, r.width);
  std::memcpy(rec + TSUM_TEXT, r.text, 30);
}
// A column heading entry: the column and width of a detail item, the
// image owning its column, its justification and its two heading texts.
struct HitmRec {
  uint16_t col = 0, width = 0, owner = 0;
  uint8_t just = kJustLeft;
  char hdg1[30], hdg2[30];
  uint8_t tail = 0;
};
inline void hitm_put(uint8_t* rec, const HitmRec& r) {
  put_le16(rec + HITM_COL, r.col);
  put_le16(rec + HITM_WIDTH, r.width);
  put_le16(rec + HITM_OWNER, r.owner);
  rec[HITM_JUST] = r.just;
  std::memcpy(rec + HITM_HDG1, r.hdg1, 30);
  std::memcpy(rec + HITM_HDG2, r.hdg2, 30);
  rec[HITM_TAIL] = r.tail;
}

// An auto-total record: the depth byte, three bytes of zero, four handle
// words.
struct AtotRec {
  uint8_t depth = 0;
  uint32_t pcb = 0, ref = 0, item = 0, image = 0;
};
inline void atot_put(uint8_t* rec, const AtotRec& r) {
  std::memset(rec, 0, ATOT_SIZE);
  rec[ATOT_DEPTH] = r.depth;
  put_le32(rec + ATOT_PCB, r.pcb);
  put_le32(rec + ATOT_REF, r.ref);
  put_le32(rec + ATOT_ITEM, r.item);
  put_le32(rec + ATOT_IMAGE, r.image);
}
inline AtotRec atot_get(const uint8_t* rec) {
  AtotRec r;
  r.depth = rec[ATOT_DEPTH];
  r.pcb = get_le32(rec + ATOT_PCB);
  r.ref = get_le32(rec + ATOT_REF);
  r.item = get_le32(rec + ATOT_ITEM);
  r.image = get_le32(rec + ATOT_IMAGE);
  return r;
}

inline TsumRec tsum_get(const uint8_t* rec) {
  TsumRec r;
  r.col = get_le16(rec + TSUM_COL);
  r.width = get_le16(rec + TSUM_WIDTH);
  std::memcpy(r.text, rec + TSUM_TEXT, 30);
  return r;
}
