// Dictionary numbers and the BITMAP file (ddano.h).
#include "dictionary/internal/ddano.h"

#include <algorithm>
#include <cstring>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

// The group of each pair of class bytes; rows 4 and 5 and column 4 are 0.
constexpr uint8_t kGroups[4][5] = {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 0}, {5, 6, 7, 8, 0}, {9, 10, 11, 12, 0}};

// The internal-error texts of an allocation.
struct BitTexts {
  const char* read_first;
  const char* reread_first;
  const char* write;
  const char* read_next;
  const char* rewrite;
  const char* rewrite_highest;
};
constexpr BitTexts kFindTexts{"Read bitmap fi", "Bitmap read", "Bad bitmap write ", "Bad bitmap read",
                              "Bitmap rewrite", "Bad bitmap rewrite"};
constexpr BitTexts kSearchTexts{"Read bitmap file ", " Bitmap read", "Bad bitmap write ", "Bad bitmap read ",
                                "Bitmap rewrite ", "Bad bitmap rewrite "};

// Clears the whole record before setting the key fields, so the same buffer can serve as a search
// key or be written as a new group record with no number taken.
void bitmap_key(uint8_t* r, uint32_t group, uint32_t recno) {
  std::memset(r, 0, kDbitmapSize);
  put_le32(r + dbitmap_off::group, group);
  put_le32(r + dbitmap_off::recno, recno);
}

// Record `recno` of the group read with hold, written first (all clear)
// when it is missing. False after the report.
bool fetch(ARB* bm, uint8_t* r, uint32_t group, uint32_t recno, const char* read_text, const char* reread_text,
           const BitTexts& t) {
  bitmap_key(r, group, recno);
  if (dd_read(bm, 0, r, kDbitmapSize, true)) return true;
  // Only FI_NOF means the record is missing and may be created; a different status is a real
  // failure and must not lead to a write.
  if (bm->arb_stat != FI_NOF) {
    dd_report(bm->arb_stat, read_text, __LINE__);
    return false;
  }
  bitmap_key(r, group, recno);
  if (!dd_write(bm, r, kDbitmapSize)) {
    dd_report(bm->arb_stat, t.write, __LINE__);
    return false;
  }
  // A written record is read back with hold, so both successful paths return with the record held
  // and ready for the caller's dd_rewrite.
  bitmap_key(r, group, recno);
  if (!dd_read(bm, 0, r, kDbitmapSize, true)) {
    dd_report(bm->arb_stat, reread_text, __LINE__);
    return false;
  }
  return true;
}

// Takes the lowest clear bit of the group, scanning its records from 1 upward, and returns 1 with
// the number in *number. On failure it returns 0 after a report and leaves *number as it was.
int bit_alloc(ARB* bm, uint32_t group, uint32_t* number, bool keep, const BitTexts& t) {
  if (bm == nullptr) {
    dd_report(0, t.read_first, __LINE__);
    return 0;
  }
  uint8_t r[kDbitmapSize];
  if (!fetch(bm, r, group, 1, t.read_first, t.reread_first, t)) return 0;
  const uint32_t highest = get_le32(r + dbitmap_off::highest);
  // With `keep`, a number from 1 to the group's highest is accepted without testing its bit. The
  // hold is dropped because nothing will be rewritten.
  if (keep && *number >= 1 && *number <= highest) {
    dd_release(bm);
    return 1;
  }
  uint32_t recno = 1;
  uint32_t n = 0;
  while (n == 0) {
    for (size_t b = 0; b < dbitmap_off::kBitBytes && n == 0; ++b) {
      uint8_t& byte = r[dbitmap_off::bits + b];
      // A full byte is skipped, which also guarantees that the bit search below stops at bit 7 or
      // earlier.
      if (byte == 0xFF) continue;
      int bit = 0;
      while (byte & (1u << bit)) ++bit;
      byte = uint8_t(byte | (1u << bit));
      // Numbers start at 1: record 1, byte 2, bit 3 gives 0 + 19 + 1 = 20. free_number reverses
      // this sum, so the two must change together.
      n = (recno - 1) * dbitmap_off::kPerRecord + uint32_t(8 * b + bit) + 1;
    }
    if (n != 0) break;
    // This record is full and stays unchanged, so its hold is given up before the next one is
    // read.
    dd_release(bm);
    // A number within the group stays below the next group's millions.
    if (recno * dbitmap_off::kPerRecord >= kDdGroupSpan - 1) {
      dd_report(0, "bit_find() - every number of the group is taken", __LINE__);
      return 0;
    }
    ++recno;
    if (!fetch(bm, r, group, recno, t.read_next, t.read_next, t)) return 0;
  }
  if (!dd_rewrite(bm, r, kDbitmapSize)) {
    dd_report(bm->arb_stat, t.rewrite, __LINE__);
    return 0;
  }
  // The highest number is kept in record 1 only, while `r` may hold a later record, so record 1 is
  // read again. The std::max keeps a larger value found there from being lowered.
  if (n > highest) {
    bitmap_key(r, group, 1);
    if (!dd_read(bm, 0, r, kDbitmapSize, true)) {
      dd_report(bm->arb_stat, t.rewrite_highest, __LINE__);
      return 0;
    }
    put_le32(r + dbitmap_off::highest, std::max(n, get_le32(r + dbitmap_off::highest)));
    if (!dd_rewrite(bm, r, kDbitmapSize)) {
      dd_report(bm->arb_stat, t.rewrite_highest, __LINE__);
      return 0;
    }
  }
  *number = n;
  return 1;
}

// Clears the bit of `word` (group and number) when its record exists.
void free_number(ARB* bm, uint32_t word) {
  // Without a BITMAP file there is nothing to clear.
  if (bm == nullptr) return;
  // Makes the number zero-based, so the part below kDdGroupSpan must not be 0; proc_ano checks
  // that before calling. Number 20 becomes 19, which is record 1, byte 2, bit 3.
  const uint32_t n = word % kDdGroupSpan - 1;
  uint8_t r[kDbitmapSize];
  bitmap_key(r, word / kDdGroupSpan, n / dbitmap_off::kPerRecord + 1);
  if (!dd_read(bm, 0, r, kDbitmapSize, true)) {
    if (bm->arb_stat != FI_NOF) checkstat(bm->arb_stat, "Bad BITMAP write", KIVO_MODULE);
    return;
  }
  const uint32_t in = n % dbitmap_off::kPerRecord;
  r[dbitmap_off::bits + in / 8] = uint8_t(r[dbitmap_off::bits + in / 8] & ~(1u << (in % 8)));
  if (!dd_rewrite(bm, r, kDbitmapSize)) checkstat(bm->arb_stat, "Bad BITMAP write", KIVO_MODULE);
}

// Another FILE record has `cand` as its file number or second number.
bool file_uses(DdCtx* ctx, uint32_t cand) {
  if (ctx->fi == nullptr) return false;
  for (uint8_t key : {uint8_t(1), uint8_t(2)}) {
    uint8_t fi[kDfileSize];
    std::memset(fi, ' ', sizeof fi);
    put_le32(fi + (key == 1 ? dfile_off::number : dfile_off::number2), cand);
    if (dd_read(ctx->fi, key, fi, kDfileSize, false)) {
      // The file's own record does not count as a user, so a recompile can keep the number it
      // already has.
      if (std::memcmp(fi + dfile_off::name, ctx->file, 8) != 0) return true;
    } else if (ctx->fi->arb_stat != FI_NOF) {
      checkstat(ctx->fi->arb_stat, "Bad file read ", KIVO_MODULE);
    }
  }
  return false;
}

// An element of another file (a file's number) or of another name (a work
// field's) carries `cand`.
bool element_uses(DdCtx* ctx, uint32_t cand, int kind, const uint8_t* name) {
  if (ctx->elem == nullptr) return false;
  uint8_t key[4];
  put_le32(key, cand);
  bool used = false;
  if (!dd_each(ctx->elem, 3, key, sizeof key, kDelemSize, [&](const uint8_t* r) {
        // The walk begins at `cand` on key 3 and ends at the first record with another number, or
        // as soon as a user is found.
        if (get_le32(r + delem_off::area) != cand) return false;
        used = kind == DD_ANO_WORK ? std::memcmp(r + delem_off::name, name, delem_off::kNameLen) != 0
                                   : std::memcmp(r + delem_off::file, ctx->file, 8) != 0;
        return !used;
      }))
    checkstat(ctx->elem->arb_stat, "bad elem constraint", KIVO_MODULE);
  return used;
}

}  // namespace

uint32_t dd_number_group(uint8_t row, uint8_t col) {
  // Codes outside the table fall into group 0; codes 2 and 1 give group 6.
  const uint8_t r = share_code(row), c = share_code(col);
  return r < 4 && c < 5 ? kGroups[r][c] : 0;
}

int bit_find(DdCtx* ctx, uint32_t* number, uint32_t group) {
  return bit_alloc(ctx->bitmap, group, number, true, kFindTexts);
}

// Works in group 0 and ignores the incoming *number, because `keep` is false.
int bit_search(ARB* bitmap, uint32_t* number) { return bit_alloc(bitmap, 0, number, false, kSearchTexts); }

int proc_ano(DdCtx* ctx, uint32_t* number, uint8_t row, uint8_t col, int kind, const uint8_t* name) {
  uint32_t g = dd_number_group(row, col);
  // Second numbers come from groups 0 to 2 only, so group 6 becomes 2.
  if (kind == DD_ANO_SECOND || kind == DD_ANO_SECOND_RAW) g = std::min<uint32_t>(g, 2);
  uint32_t word = *number;
  // A number from a different group is given back and replaced; one whose part below kDdGroupSpan
  // is 0 counts as not yet given.
  if (word % kDdGroupSpan != 0 && word / kDdGroupSpan != g) {
    free_number(ctx->bitmap, word);
    word = 0;
  }
  uint32_t n = word % kDdGroupSpan;
  for (;;) {
    if (!bit_find(ctx, &n, g)) return 0;
    const uint32_t cand = g * kDdGroupSpan + n;
    if (!file_uses(ctx, cand) && !element_uses(ctx, cand, kind, name)) {
      *number = cand;
      return 1;
    }
    // A candidate in use elsewhere is dropped, and 0 forces a fresh allocation. The bit set for a
    // rejected candidate stays set, so the search moves forward until a number fits or bit_find
    // fails.
    n = 0;
  }
}
