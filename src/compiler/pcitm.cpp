// The items of an image (pcitm.h).
//
// What holds:
// - The conversion block of a CITM record is whole: the total-item fields
//   sit after it (CITM 212-217), so blank-input, zero-suppress and
//   compare-mode bytes stay as cv_cmpl left them.
// - Its bytes 8-11 and 14 carry the field's null-value reference and kind
//   as the CELEM record has them (CELEM 596-600); the loader turns them
//   into the null value's handle (docs/formats/cnv.md).
// - An item that fails placement or conversion writes nothing: no CITM,
//   no CCHR run, no look-up part.
// - A look-up's CDLU record is written once, when its key is complete or
//   when the image's items end; its TDLU record is gone then.
#include "compiler/internal/pcitm.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>

#include "formats/formats.h"
#include "compiler/internal/pcchr.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "foundation/foundation.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
// Goes into CITM_WDGT when pc_find_mwdgt finds no design widget for the item.
constexpr uint16_t kNone16 = 0xFFFF;
// A stored CCHR record with this attribute bit is left alone by subdiv_cchr: a new run does not
// merge into it and fills just the cells around it.
constexpr uint32_t kBit27 = 0x08000000u;
// Bytes of a field name in an operand or record. A check's comparison value has the same length
// because it sits where the name would be.
constexpr int kName = 22;

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

// A field that mixes blanks and zero bytes counts as filled, since one of the two must hold for
// the whole length.
bool blank(const uint8_t* p, size_t n) { return ut_is_all(p, ' ', n) || ut_is_all(p, 0, n); }

// A switch character of a design record as the compiled records keep it:
// a digit its value, blank or zero byte 0, anything else as it is.
uint8_t sw_val(uint8_t c) {
  if (c >= '0' && c <= '9') return uint8_t(c - '0');
  // A zero byte needs no case of its own; it is returned as it is, so it gives 0 like the blank.
  return c == ' ' ? 0 : c;
}

const char* cstr(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// Calls fn with every record of a sub-file in key-0 order (copies, so fn
// may change the file); fn returns false to stop.
void walk(ARB* arb, uint16_t len, const std::function<bool(uint8_t*)>& fn, const char* text) {
  // The copies are complete before fn first runs, so records that fn adds or deletes do not change
  // what the walk visits. Changing r alters just the copy; a callback that wants the change stored
  // must rewrite the record, as set_citm_byte does.
  for (auto& r : pc_sub_copies(arb, len, text))
    if (!fn(r.data())) break;
}

// Rewrites a sub-file record found by its key (key_no) with the bytes of rec.
void rewrite_by_key(ARB* arb, uint8_t key_no, uint8_t* rec, uint16_t len, const char* text) {
  // The held read goes into a second buffer because it would otherwise overwrite the new bytes in
  // rec. The key is taken from rec itself, so the key fields of key_no must still be those of the
  // stored record.
  std::vector<uint8_t> old(rec, rec + len);
  if (!emrec_read_key(arb, key_no, old.data(), len, ARB_HOLD)) checkstat(arb->arb_stat, text, kModule, __LINE__);
  if (!emrec_put(arb, rec, len, fm_rewrite)) checkstat(arb->arb_stat, text, kModule, __LINE__);
}

// Deletes the sub-file record whose key (key_no) rec holds.
void delete_by_key(ARB* arb, uint8_t key_no, const uint8_t* rec, uint16_t len, const char* read_text,
                   const char* del_text) {
  // The read needs a buffer it can write to, and the caller goes on using its own record:
  // subdiv_cchr still copies attributes from it after the delete. The read holds the record that
  // fm_del then removes.
  std::vector<uint8_t> old(rec, rec + len);
  if (!emrec_read_key(arb, key_no, old.data(), len, ARB_HOLD)) checkstat(arb->arb_stat, read_text, kModule, __LINE__);
  arb->arb_rec = old.data();
  arb->arb_mod = 0;
  if (!fm_del(arb)) checkstat(arb->arb_stat, del_text, kModule, __LINE__);
}

void write_rec(ARB* arb, uint8_t* rec, uint16_t len, const char* text) {
  if (!emrec_put(arb, rec, len)) checkstat(arb->arb_stat, text, kModule, __LINE__);
}

// ---------------------------------------------------------------- characteristic runs

struct Rect {
  // Signed 64-bit values, so that a difference of two positions can go below zero. intersect and
  // outside count on this: a part that does not exist comes out with a zero or negative extent
  // instead of a huge unsigned one, and empty() catches it.
  int64_t row, col, rows, cols;
  int64_t last_row() const { return row + rows - 1; }
  int64_t last_col() const { return col + cols - 1; }
  bool empty() const { return rows <= 0 || cols <= 0; }
};

Rect rect_of(const uint8_t* cchr) {
  return Rect{get_le32(cchr + CCHR_POS), get_le32(cchr + CCHR_POS + 4), get_le32(cchr + CCHR_POS + 8),
              get_le32(cchr + CCHR_POS + 12)};
}

void put_rect(uint8_t* cchr, const Rect& r) {
  put_le32(cchr + CCHR_POS, uint32_t(r.row));
  put_le32(cchr + CCHR_POS + 4, uint32_t(r.col));
  put_le32(cchr + CCHR_POS + 8, uint32_t(r.rows));
  put_le32(cchr + CCHR_POS + 12, uint32_t(r.cols));
}

Rect intersect(const Rect& a, const Rect& b) {
  // Rectangles that do not meet give an extent of zero or less. Rows 2-5 against rows 8-9 give r0
  // = 8 and r1 = 5, so rows = -2 and empty() is true.
  int64_t r0 = std::max(a.row, b.row), c0 = std::max(a.col, b.col);
  int64_t r1 = std::min(a.last_row(), b.last_row()), c1 = std::min(a.last_col(), b.last_col());
  return Rect{r0, c0, r1 - r0 + 1, c1 - c0 + 1};
}

// The parts of a outside its part in (in lies inside a): above, below,
// left and right of it.
std::vector<Rect> outside(const Rect& a, const Rect& in) {
  std::vector<Rect> out;
  // Top and bottom take the full width of a, left and right just the rows of in, so the parts
  // never overlap and together with in cover a exactly. For a = rows 1-5, columns 1-10 and in =
  // rows 2-3, columns 4-6: top is row 1, bottom is rows 4-5, left is columns 1-3 and right columns
  // 7-10 of rows 2-3.
  Rect top{a.row, a.col, in.row - a.row, a.cols};
  Rect bottom{in.last_row() + 1, a.col, a.last_row() - in.last_row(), a.cols};
  Rect left{in.row, a.col, in.rows, in.col - a.col};
  Rect right{in.row, in.last_col() + 1, in.rows, a.last_col() - in.last_col()};
  for (const Rect& r : {top, bottom, left, right})
    if (!r.empty()) out.push_back(r);
  return out;
}

// pc_itm_chr stamps its runs with item number and image sequence; a record with both words zero
// belongs to no item and may be cut up by subdiv_cchr.
bool owned(const uint8_t* cchr) { return get_le32(cchr + CCHR_OWNER) != 0 || get_le32(cchr + CCHR_OWNER + 4) != 0; }

// Bits outside the mask keep their old value, and a bit that is in the mask but not in bits is
// cleared. Old 0x5 with bits 0x2 and mask 0x3 gives 0x4 | 0x2 = 0x6.
uint32_t merge_bits(uint32_t old, uint32_t bits, uint32_t mask) { return (old & ~mask) | (bits & mask); }

void add_run(std::vector<PcChrRun>* out, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols, uint32_t bits,
             uint32_t mask) {
  // Dropping empty runs here lets pc_itm_runs add the rest of a row or the further rows without
  // first testing whether there are any.
  if (rows == 0 || cols == 0) return;
  out->push_back(PcChrRun{row, col, rows, cols, bits, mask});
}

}  // namespace

// Reads the sub-file from its first record on key 0 into separate buffers, so callers may rewrite
// or delete while they go through the result. A null ARB gives an empty list, as does a start that
// fails with status 0, FI_NOF or FI_EOF; another status of the start goes to checkstat.
std::vector<std::vector<uint8_t>> pc_sub_copies(ARB* arb, uint16_t len, const char* text) {
  std::vector<std::vector<uint8_t>> all;
  if (arb == nullptr) return all;
  std::vector<uint8_t> buf(len);
  arb->arb_rec = buf.data();
  arb->arb_rlen = len;
  arb->arb_key_no = 0;
  arb->arb_partial = nullptr;
  arb->arb_mod = ARB_FIRST;
  if (fm_start(arb)) {
    for (;;) {
      arb->arb_rec = buf.data();
      arb->arb_rlen = len;
      // ARB_FIRST applies to the start alone; the reads that follow run with the modifier back at
      // 0.
      arb->arb_mod = 0;
      if (!fm_rdnxt(arb)) break;
      all.push_back(buf);
    }
  } else if (arb->arb_stat != 0 && arb->arb_stat != FI_NOF && arb->arb_stat != FI_EOF) {
    checkstat(arb->arb_stat, text, kModule, __LINE__);
  }
  arb->arb_mod = 0;
  return all;
}

// Splits the item's rectangle into runs that are to look different. An alpha type with a mask is
// split at its literal positions, a date type by the chunks of its mask, and anything else gets
// one run over the whole rectangle. bits and mask apply to the data, lit_bits and lit_mask to the
// literal parts.
std::vector<PcChrRun> pc_itm_runs(const uint8_t* citm, uint32_t bits, uint32_t mask, uint32_t lit_bits,
                                  uint32_t lit_mask) {
  std::vector<PcChrRun> out;
  const uint32_t row = get_le32(citm + CITM_ROW), col = get_le32(citm + CITM_COL);
  const uint32_t last_row = get_le32(citm + CITM_LAST_POS), last_col = get_le32(citm + CITM_LAST_POS + 4);
  // Needed before the subtractions below, which are unsigned and would wrap for an end position
  // that lies before the start.
  if (last_row < row || last_col < col) return out;
  const uint32_t rows = last_row - row + 1, width = last_col - col + 1;
  const uint8_t* cnv = citm + CITM_CNV;
  const uint8_t type = cnv[cnv_off::type];
  if (type == kElemAlpha || type == kElemAlphaNc || type == kElemSubstr) {
    const uint8_t* m = cnv + cnv_off::alp_mask;
    size_t len = kCnvMaskLen;
    while (len > 0 && (m[len - 1] == ' ' || m[len - 1] == 0)) --len;
    // A mask of nothing but blanks and zero bytes has no length left and falls through to the
    // single run at the end.
    if (len > 0) {
      // A mask longer than the item is cut at the item's width. For the mask "**XX*" on an item at
      // column 10, width 8, two rows, the runs are: columns 10-11 literal, 12-13 data, 14 literal,
      // 15-17 data for the rest of the row, then the second row whole.
      len = std::min<size_t>(len, width);
      size_t i = 0;
      while (i < len) {
        bool lit = m[i] == '*';
        size_t j = i;
        while (j < len && (m[j] == '*') == lit) ++j;
        // With 0x40 removed from the bits but added to the mask, the merge in subdiv_cchr clears
        // that bit under a literal. The literal chunks of a date below leave both as the caller
        // gave them.
        if (lit) add_run(&out, row, col + uint32_t(i), 1, uint32_t(j - i), lit_bits & ~0x304Fu, lit_mask | 0x40u);
        else add_run(&out, row, col + uint32_t(i), 1, uint32_t(j - i), bits, mask);
        i = j;
      }
      add_run(&out, row, col + uint32_t(len), 1, width - uint32_t(len), bits, mask);
      add_run(&out, row + 1, col, rows - 1, width, bits, mask);
      return out;
    }
  } else if (is_elem_date(type)) {
    const uint8_t* m = cnv + cnv_off::dat_ds_mask;
    int len = std::min<int>(cnv[cnv_off::dat_ds_len], int(kCnvMaskLen));
    uint32_t c = col;
    // Walks the mask and the columns side by side: at counts mask characters, c counts screen
    // columns, and the two differ when a chunk prints wider than its mask text. The walk stops at
    // whichever ends first.
    for (int at = 0; at < len && c <= last_col;) {
      DateChunk ch;
      // A chunk that consumes no mask characters must end the loop, since at would not advance and
      // the loop would never finish.
      if (!cv_get_chunk(m + at, len - at, 1, &ch) || ch.mask_len <= 0) break;
      at += ch.mask_len;
      // The last chunk is clipped to the columns left: at column 15 of an item ending at 17, a
      // width of 9 becomes 3. A negative width counts as 0, and add_run drops it.
      uint32_t w = std::min<uint32_t>(uint32_t(std::max(ch.width, 0)), last_col - c + 1);
      switch (ch.kind) {
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
        case CHUNK_AMPM: case CHUNK_JULIAN: case CHUNK_MON_ABBR: case CHUNK_MON_NAM:
          add_run(&out, row, c, 1, w, bits, mask);
          break;
        // Day names are treated like literals and suffixes, while the month names above take the
        // item's own bits.
        case CHUNK_DAY_ABBR: case CHUNK_LITERAL: case CHUNK_SUFFIX: case CHUNK_DAY_NAM:
          add_run(&out, row, c, 1, w, lit_bits & ~0x300Fu, lit_mask);
          break;
        default:
          fatal(__LINE__, "pc_itm() - bad chunk type");
      }
      c += w;
    }
    return out;
  }
  // Also reached by the alpha types when their mask is empty.
  add_run(&out, row, col, rows, width, bits, mask);
  return out;
}

// Turns an item into owned CCHR runs. The item's number, image sequence and last position must
// already be in citm, because they become the owner and the extent of the runs. The result counts
// the runs handed to subdiv_cchr, not the records it makes of them.
int pc_itm_chr(const uint8_t* citm, ARB* cchr, uint32_t bits, uint32_t mask, uint32_t lit_bits, uint32_t lit_mask) {
  std::vector<PcChrRun> runs = pc_itm_runs(citm, bits, mask, lit_bits, lit_mask);
  for (const PcChrRun& r : runs) {
    // The zero start leaves CCHR_COLOUR at 0, which subdiv_cchr reads as no colour given, so a
    // record underneath keeps its own.
    uint8_t run[kCchrSize] = {};
    put_le32(run + CCHR_IMG_SEQ, get_le32(citm + CITM_IMG_SEQ));
    put_rect(run, Rect{r.row, r.col, r.rows, r.cols});
    put_le32(run + CCHR_ATTR, r.bits);
    // The item owns its runs: its number and its image sequence.
    put_le32(run + CCHR_OWNER, get_le16(citm + CITM_NO));
    put_le32(run + CCHR_OWNER + 4, get_le32(citm + CITM_IMG_SEQ));
    subdiv_cchr(run, cchr, r.mask);
  }
  return int(runs.size());
}

// Lays a run over the CCHR records of its image. One call deals with the first record it meets,
// then calls itself for the parts of the run outside that record. These parts are smaller than the
// run, so the recursion ends. A run in columns 5-25 over a record in columns 1-20 merges in 5-20
// and goes on with 21-25.
void subdiv_cchr(const uint8_t* run, ARB* cchr, uint32_t mask) {
  const Rect rr = rect_of(run);
  if (rr.empty()) return;
  const uint32_t seq = get_le32(run + CCHR_IMG_SEQ);
  // The first record under the run, in key order; records that start
  // below the run's last row end the walk.
  std::vector<uint8_t> hit;
  walk(
      cchr, kCchrSize,
      [&](uint8_t* r) {
        uint32_t s = get_le32(r + CCHR_IMG_SEQ);
        // The two sequence tests and the row test below rely on key 0 ordering the records by
        // image and then by row; without that order the walk could stop before an overlapping
        // record.
        if (s < seq) return true;
        if (s > seq) return false;
        Rect o = rect_of(r);
        if (o.row > rr.last_row()) return false;
        if (intersect(o, rr).empty()) return true;
        hit.assign(r, r + kCchrSize);
        return false;
      },
      "subdiv_cchr() - cchr start failed");
  // Nothing lies under the run, so it is stored as it is. The mask plays no part here, as there
  // are no old bits to keep.
  if (hit.empty()) {
    uint8_t rec[kCchrSize];
    std::memcpy(rec, run, kCchrSize);
    write_rec(cchr, rec, kCchrSize, "subdiv_cchr() - cchr write failed");
    return;
  }
  uint8_t* old = hit.data();
  const Rect o = rect_of(old);
  const Rect in = intersect(o, rr);
  if ((get_le32(old + CCHR_ATTR) & kBit27) == 0) {
    uint8_t merged[kCchrSize];
    std::memcpy(merged, old, kCchrSize);
    put_le32(merged + CCHR_ATTR, merge_bits(get_le32(old + CCHR_ATTR), get_le32(run + CCHR_ATTR), mask));
    if (run[CCHR_COLOUR] != 0) merged[CCHR_COLOUR] = run[CCHR_COLOUR];
    // A record without an owner is cut: its parts outside the run keep their old attributes, and
    // the shared part takes the merged ones and the run's owner. With an old record in columns
    // 1-20 and a run in 5-8 this leaves 1-4 and 9-20 as before and a new record for 5-8.
    if (!owned(old)) {
      // The delete must come before the writes, because one of the pieces starts at the same row
      // and column as the old record.
      delete_by_key(cchr, 0, old, kCchrSize, "subdiv_cchr() - cchr delete failed",
                    "subdiv_cchr() - cchr delete failed");
      for (const Rect& part : outside(o, in)) {
        uint8_t rest[kCchrSize];
        std::memcpy(rest, old, kCchrSize);
        put_rect(rest, part);
        write_rec(cchr, rest, kCchrSize, "subdiv_cchr() - cchr write failed");
      }
      std::memcpy(merged + CCHR_OWNER, run + CCHR_OWNER, 8);
      put_rect(merged, in);
      write_rec(cchr, merged, kCchrSize, "subdiv_cchr() - cchr write failed");
    } else {
      // A record owned by an item is not split. It keeps its rectangle and its owner, and the
      // merged attributes hold for the whole of it.
      rewrite_by_key(cchr, 0, merged, kCchrSize, "subdiv_cchr() - cchr write failed");
    }
  }
  // The parts of the run beside what was merged, one by one.
  for (const Rect& part : outside(rr, in)) {
    uint8_t rest[kCchrSize];
    std::memcpy(rest, run, kCchrSize);
    put_rect(rest, part);
    subdiv_cchr(rest, cchr, mask);
  }
}

// ---------------------------------------------------------------- look-ups

namespace {

constexpr uint8_t kCelemFile = 1;  // CELEM kind of a file field

// The TDLU record of a compiled file record's number into tdlu: 1 found.
int read_tdlu(PcBlk* pc, const uint8_t* cfi, uint8_t* tdlu) {
  std::memset(tdlu, 0, kTdluSize);
  put_le32(tdlu + TDLU_CFI, get_le16(cfi + CFI_NO));
  if (emrec_read_key(pc->sub[PCS_TDLU], 0, tdlu, kTdluSize)) return 1;
  ARB* t = pc->sub[PCS_TDLU];
  // Just "not found" counts as a normal miss; another status goes to checkstat instead of passing
  // for a file without an open look-up.
  if (t->arb_stat != FI_NOF) checkstat(t->arb_stat, "bad tdlu read", kModule, __LINE__);
  return 0;
}

// Sets a byte of the CITM record of item number `no`.
void set_citm_byte(PcBlk* pc, uint32_t no, int off, uint8_t v) {
  // The item number is not part of key 0, which is image, row and column, so the record has to be
  // searched for. If no record has the number, nothing is changed and no error is raised.
  ARB* citm = pc->sub[PCS_CITM];
  walk(
      citm, kCitmSize,
      [&](uint8_t* r) {
        if (get_le16(r + CITM_NO) != no) return true;
        r[off] = v;
        rewrite_by_key(citm, 0, r, kCitmSize, "cmpl_itm - em_citm write failed");
        return false;
      },
      "cmpl_itm - can't find citm!");
}

// Finishes an open look-up whose key was not completed: its last item is
// marked complete and its CDLU written.
void close_tdlu(PcBlk* pc, const uint8_t* tdlu) {
  set_citm_byte(pc, get_le32(tdlu + TDLU_LAST_ITM), CITM_LKP_DONE, 1);
  finish_dlu(pc, tdlu);
}

// The CFI record of a TDLU record into cfi.
void cfi_of(PcBlk* pc, const uint8_t* tdlu, uint8_t* cfi) {
  std::memset(cfi, 0, kCfiSize);
  // Key 1 finds a CFI record by its number; marker uses key 0, which is application and file name.
  put_le16(cfi + CFI_NO, uint16_t(get_le32(tdlu + TDLU_CFI)));
  if (!emrec_read_key(pc->sub[PCS_CFI], 1, cfi, kCfiSize)) checkstat(pc->sub[PCS_CFI]->arb_stat, "bad tdlu read", kModule, __LINE__);
}

}  // namespace

// Mode 1 starts a look-up on the file and first finishes one still open there, so a file has at
// most one open TDLU record. Mode 2 continues the open look-up and returns 0 when there is none.
// Other modes return 0.
int get_tdlu(PcBlk* pc, uint8_t* cfi, int mode, uint8_t* tdlu) {
  int found = read_tdlu(pc, cfi, tdlu);
  if (mode == 2) return found;
  if (mode != 1) return 0;
  if (found) close_tdlu(pc, tdlu);
  std::memset(tdlu, 0, kTdluSize);
  // Numbers come from a count kept in the process block. The number is also handed to the file's
  // CFI record as low and high byte, 300 as 0x2C and 0x01; lookups takes a CFI_DLU of 0 there to
  // mean that the file has no look-up.
  uint16_t no = uint16_t(++pc->tdlu_cnt);
  put_le16(tdlu + TDLU_NO, no);
  put_le32(tdlu + TDLU_CFI, get_le16(cfi + CFI_NO));
  (void)pc_cfi_set_byte(pc, cfi, CFI_DLU, 0, uint8_t(no & 0xFF));
  (void)pc_cfi_set_byte(pc, cfi, CFI_DLU + 1, 0, uint8_t(no >> 8));
  write_rec(pc->sub[PCS_TDLU], tdlu, kTdluSize, "bad tdlu write");
  // The record is read back, so the caller works on the stored bytes and a write that cannot be
  // found again ends the compilation.
  if (!read_tdlu(pc, cfi, tdlu)) fatal(__LINE__, "bad tdlu write");
  return 1;
}

// Turns the temporary TDLU record into the final CDLU record and deletes it. The key element must
// already be in tdlu, since the key number is taken from it; lookups puts it there for the first
// item, and append_dlu stores it.
void finish_dlu(PcBlk* pc, const uint8_t* tdlu) {
  uint8_t cfi[kCfiSize];
  cfi_of(pc, tdlu, cfi);
  const char* ap = cstr(cfi + CFI_AP);
  // This switch comes from the item that started the look-up. When it is set the CDLU record holds
  // no record reference, and append_dlu points the items at the key field's own CELEM_DLN instead
  // of a place in the file's record area.
  const bool no_view = tdlu[TDLU_SW + 2] != 0;
  uint8_t r[kCdluSize] = {};
  put_le16(r + CDLU_NO, get_le16(tdlu + TDLU_NO));
  put_le32(r + CDLU_HDL_DLN, pc_get_ira(pc, ap, get_le32(cfi + CFI_HDL_AREA), 1, 0));
  put_le16(r + CDLU_KEY, tdlu[+TDLU_CELEM + CELEM_DELEM + del::key_no]);
  r[CDLU_PARTIAL] = tdlu[TDLU_SW + 1];
  put_le32(r + CDLU_REC_DLN, no_view ? 0 : pc_get_ira(pc, ap, get_le32(cfi + CFI_REC_AREA), 4, 0));
  put_le32(r + CDLU_FIRST_ITM, get_le32(tdlu + TDLU_FIRST_ITM));
  r[CDLU_DEPTH] = tdlu[TDLU_DEPTH];
  r[CDLU_FAIL] = tdlu[TDLU_FAIL];
  write_rec(pc->sub[PCS_CDLU], r, kCdluSize, "bad cdlu write");
  delete_by_key(pc->sub[PCS_TDLU], 0, tdlu, kTdluSize, "bad tdlu read", "bad tdlu delete");
}

// Adds an item to an open look-up as its next part of the key. A plain key field is complete with
// one item; a group key takes one item per member occurrence, and TDLU_KEY_LEN remembers how many
// bytes earlier items have covered. Returns 0, with the error logged and the stored TDLU record
// unchanged, when the member cannot be compiled as a field. citm must already have its item
// number.
int append_dlu(PcBlk* pc, uint8_t* citm, uint8_t* tdlu, const uint8_t* ditm) {
  uint8_t cfi[kCfiSize];
  cfi_of(pc, tdlu, cfi);
  const char* ap = cstr(cfi + CFI_AP);
  const uint8_t* key = tdlu + TDLU_CELEM;
  const uint8_t* kd = key + CELEM_DELEM;
  const bool no_view = tdlu[TDLU_SW + 2] != 0;
  tdlu[TDLU_DEPTH] = std::max(tdlu[TDLU_DEPTH], ditm[ditm::depth]);
  put_le16(citm + CITM_DLU, get_le16(tdlu + TDLU_NO));
  bool last = true;
  if (kd[delem_off::kind] == kClassGroup) {
    // The members' occurrences in element order: the first one past the
    // key length consumed so far is this item's part of the key.
    const uint32_t done = get_le32(tdlu + TDLU_KEY_LEN);
    // Example: member A has length 3 and occurs twice, member B has length 4. With 3 bytes done,
    // A's first occurrence at 0 is passed over and its second at 3 is taken. With 6 done the walk
    // reaches B at 6, and 6 + 4 = 10 completes a key of 10 bytes.
    uint32_t at = 0;
    bool got = false;
    uint8_t member[kDelemSize];
    uint16_t member_occ = 0;
    uint8_t* cap = pc_ap(ap, pc);
    ARB* el = cap != nullptr ? pc_dsgn(pc, cap, PCD_ELEMENT) : nullptr;
    if (el == nullptr) fatal(__LINE__, "lookup delem read failed");
    pc_group_members(pc, el, kd, "lookup delem read failed", [&](const uint8_t* m) {
      if (got || m[delem_off::kind] != kClassPlain) return;
      // An occurrence count of 0 stands for a single field and must still give one pass, or the
      // member's bytes would be missing from the running position.
      uint16_t n = std::max<uint16_t>(1, get_le16(m + delem_off::occurs));
      uint32_t len = get_le16(m + delem_off::length);
      for (uint16_t o = 1; o <= n && !got; ++o, at += len) {
        if (at < done) continue;
        std::memcpy(member, m, kDelemSize);
        member_occ = o;
        got = true;
      }
    });
    if (!got) fatal(__LINE__, "lookup delem read failed");
    uint8_t mc[kCelemSize];
    if (!pc_fld(ap, cstr(member + delem_off::name), member_occ, mc, pc)) {
      pc_add_cmpl_err_named(pc, PCE_ITEM, ditm, get_le32(pc->em + EM_ERRNO), cstr(member + delem_off::name), kName);
      return 0;
    }
    uint32_t mlen = get_le16(member + delem_off::length);
    // Occurrences are counted from 1, so the first one adds nothing to the member's offset.
    uint32_t moff = get_le16(member + delem_off::offset) + (member_occ - 1u) * mlen;
    put_le32(tdlu + TDLU_KEY_LEN, done + mlen);
    put_le32(citm + CITM_LKP_DLN, no_view ? get_le32(key + CELEM_DLN)
                                          : pc_get_ira(pc, ap, get_le32(cfi + CFI_REC_AREA), 4, moff));
    last = done + mlen >= get_le16(kd + delem_off::length);
  } else {
    put_le32(citm + CITM_LKP_DLN, no_view ? get_le32(key + CELEM_DLN)
                                          : pc_get_ira(pc, ap, get_le32(cfi + CFI_REC_AREA), 4,
                                                       get_le16(kd + delem_off::offset)));
  }
  put_le32(tdlu + TDLU_LAST_ITM, get_le16(citm + CITM_NO));
  citm[CITM_LKP_LAST] = last ? 1 : 0;
  if (last) {
    rewrite_by_key(pc->sub[PCS_TDLU], 0, tdlu, kTdluSize, "bad tdlu write");
    finish_dlu(pc, tdlu);
  } else {
    rewrite_by_key(pc->sub[PCS_TDLU], 0, tdlu, kTdluSize, "bad tdlu write");
  }
  return 1;
}

// ---------------------------------------------------------------- generated statements

namespace {

constexpr uint8_t kEpCheck = 'R';  // event point 82: an item's checks
constexpr uint8_t kEpTotal = '-';  // event point 45: an image's totals
// Operands lie 30 bytes apart: occurrence (2), kind (2), application (3), name or value (22) and
// one byte left blank. The relation or operator follows the second operand, at byte 60.
constexpr int kOperandLen = 30;
constexpr int kRelNe = 6;

// A memory file of generated statements (the STMT layout).
ARB* stmt_file(const char* text) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  INIT_TSTMT_FDB(&f, k, sd);
  int ok = 0;
  ARB* arb = CREATE_EM_FI(&f, &ok);
  if (arb == nullptr) fatal(__LINE__, text);
  return arb;
}

void scratch(ARB* arb) {
  if (arb != nullptr && !FM_CLOSE(arb, ARB_CLOSE_SCRATCH))
    checkstat(arb->arb_stat, "couldn't scratch statement file", kModule, __LINE__);
}

// A statement record: owner, event point, sequence, opcode, operands
// blank, T/F columns blank.
void stmt_rec(uint8_t* st, const uint8_t* owner, uint8_t ep, uint32_t seq, uint16_t op) {
  std::memset(st, 0, kStmtRecSize);
  // The owner bytes are the start of the design record passed in. Checks pass none and keep zeros
  // there, as their file holds one item's statements at a time.
  if (owner != nullptr) std::memcpy(st, owner, kStmtChild);
  st[kStmtEp] = ep;
  std::memset(st + kStmtEp + 1, ' ', 3);
  put_le32(st + kStmtSeq, seq);
  std::memset(st + kStmtTf, ' ', 6);
  put_le16(st + kStmtOpcode, op);
  std::memset(st + kStmtOpcode + 2, ' ', 2);
  std::memset(st + kStmtOperands, ' ', kStmtOperandLen);
}

// A field operand (occurrence, kind 0, application, name).
void field_operand(uint8_t* o, const uint8_t* ditm) {
  // Occurrence 0 in the design means the first one, the same rule that cmpl_itm applies before it
  // looks up the field.
  put_le16(o, get_le16(ditm + ditm::occ) == 0 ? 1 : get_le16(ditm + ditm::occ));
  put_le16(o + 2, 0);
  std::memcpy(o + 4, ditm + ditm::ap, 3);
  std::memcpy(o + 7, ditm + ditm::name, kName);
}

// Writes the statement of check 1-5 of an item into the item file when the
// check has a relation and a value; 1 when one was written.
int write_stmt(ARB* file, const uint8_t* ditm, const uint8_t* celem, uint32_t seq, int check) {
  const uint8_t* e = celem + CELEM_DELEM;
  // Sixteen zeros and six blanks make the 22 bytes that are copied as a comparison value below.
  static const uint8_t kZeroDate[] = "0000000000000000      ";
  uint8_t rel = 0;
  const uint8_t* val = nullptr;
  switch (check) {
    case 1: rel = e[delem_off::rng_kind]; val = e + delem_off::rng_lo; break;
    case 2: rel = e[delem_off::rng_kind + 1]; val = e + delem_off::rng_hi; break;
    case 3: rel = e[del_itm::chk3_rel]; val = e + del_itm::chk3_val; break;
    case 4: rel = e[del_itm::chk4_rel]; val = e + del_itm::chk4_val; break;
    default: rel = kRelNe; val = kZeroDate; break;
  }
  // A relation outside 1-10 or an empty value means the element does not define this check.
  if (rel < 1 || rel > 10 || blank(val, kName)) return 0;
  uint8_t st[kStmtRecSize];
  // The caller passes the count of statements written so far plus 1, so numbering has no gaps and
  // the first one written is the IF, whichever check it is. With checks 1 and 3 defined, check 1
  // becomes IF with sequence 1 and check 3 becomes AND with sequence 2.
  stmt_rec(st, nullptr, kEpCheck, seq, seq == 1 ? STMT_IF : STMT_AND);
  uint8_t* op = st + kStmtOperands;
  field_operand(op, ditm);
  // The second operand has kind 2 and carries the comparison value in the place of the name; its
  // application stays blank.
  put_le16(op + kOperandLen, 0);
  put_le16(op + kOperandLen + 2, 2);
  std::memcpy(op + kOperandLen + 7, val, kName);
  op[2 * kOperandLen] = rel;
  write_rec(file, st, kStmtRecSize, "Bad mem stmt write ");
  return 1;
}

// The TOTAL statement of a total item into the total file.
void write_tot_stmt(ARB* file, const uint8_t* ditm, uint32_t seq) {
  uint8_t st[kStmtRecSize];
  stmt_rec(st, ditm, kEpTotal, seq, STMT_TOTAL);
  std::memset(st + kStmtChild, 0, 4);
  uint8_t* op = st + kStmtOperands;
  // Both operands name the item's own field, with the occurrence the design gives; the operator
  // byte after them depends on the item's total code.
  field_operand(op, ditm);
  field_operand(op + kOperandLen, ditm);
  op[2 * kOperandLen] = ditm[ditm::tot] == 2 ? 'P' : '+';
  write_rec(file, st, kStmtRecSize, "Bad mem stmt write ");
}

// Compiles a statement file from its first record; 1 with the entry of
// event point ep into entry, 0 when a statement failed.
int cmpl_file(PcBlk* pc, const uint8_t* cimg, ARB* file, uint8_t ep, uint8_t* entry) {
  uint8_t st[kStmtRecSize];
  // An empty file counts as success and leaves entry as the caller set it, as does a failed
  // compilation further down, which returns 0.
  if (!pc_first_rec(file, st, kStmtRecSize)) return 1;
  ScBlk* sc = &pc->sc;
  sc->pc = pc;
  sc->pcb = pc->pcb;
  sc->stmt_arb = file;
  sc->owner_seq = uint16_t(get_le32(cimg + CIMG_SEQ));
  int ok = sc_cmpl(sc, nullptr);
  if (ok) std::memcpy(entry, sc->ep[ep], kInstAddrSize);
  return ok;
}

void empty(ARB* file) {
  // FI_EOF and FI_NOF are accepted because a file with nothing to delete is already in the wanted
  // state.
  if (!fm_del_all(file) && file->arb_stat != FI_EOF && file->arb_stat != FI_NOF) checkstat(file->arb_stat, "couldn't empty statement file", kModule, __LINE__);
}

}  // namespace

// ---------------------------------------------------------------- items

namespace {

constexpr uint32_t kMsgNoAppl = 101910;

// State shared by the items of one pc_itm call. cimg is the caller's buffer: the items change its
// totals flags, item range and depth there, and pc_itm stores it once at the end.
struct Img {
  PcBlk* pc;
  uint8_t* cimg;
  uint8_t frm_type;
  uint32_t frm_no;
  uint32_t rows, cols;
  ARB* item_file;     // one item's check statements at a time
  ARB* tot_file;      // the image's TOTAL statements
  uint32_t tot_seq;
};

int item_err(PcBlk* pc, const uint8_t* ditm, uint32_t msg, const uint8_t* name, size_t len) {
  pc_add_cmpl_err_named(pc, PCE_ITEM, ditm, msg, cstr(name), len);
  return 0;
}

bool in_pcf(const PcBlk* pc, const uint8_t* celem) {
  return celem[CELEM_KIND] == kCelemFile && std::memcmp(celem + CELEM_AP, pc->em + EM_PCF_AP, 3) == 0 &&
         std::memcmp(celem + CELEM_DELEM + delem_off::file, pc->em + EM_PCF_NAME, 8) == 0;
}

// Step 7: the item inside its image, over no other item of the image and
// over blank image text; else the message number.
uint32_t placement(const Img& im, const uint8_t* citm) {
  // Returns 0 when the item fits. It must run before the item's own record is written, or the walk
  // would find the item overlapping itself. Since it compares with stored items, the earlier of
  // two overlapping items stays and the later is refused.
  const uint32_t row = get_le32(citm + CITM_ROW), col = get_le32(citm + CITM_COL);
  const uint32_t lr = get_le32(citm + CITM_LAST_POS), lc = get_le32(citm + CITM_LAST_POS + 4);
  // Positions count from 1 and the last row and column are inclusive. In an image 40 columns wide,
  // an item at column 38 with width 5 ends at 42 and is refused.
  if (row < 1 || col < 1 || lr < row || lc < col || lr > im.rows || lc > im.cols) return kPcMsgItmOutside;
  const Rect me{row, col, lr - row + 1, lc - col + 1};
  const uint32_t seq = get_le32(citm + CITM_IMG_SEQ);
  bool over = false;
  walk(
      im.pc->sub[PCS_CITM], kCitmSize,
      [&](uint8_t* r) {
        if (get_le32(r + CITM_IMG_SEQ) != seq) return true;
        uint32_t r0 = get_le32(r + CITM_ROW), c0 = get_le32(r + CITM_COL);
        Rect o{r0, c0, int64_t(get_le32(r + CITM_LAST_POS)) - r0 + 1, int64_t(get_le32(r + CITM_LAST_POS + 4)) - c0 + 1};
        over = !intersect(o, me).empty();
        return !over;
      },
      "cmpl_itm - can't find citm!");
  if (over) return kPcMsgItmOverlap;
  const uint8_t* text = emrec_img_text(im.cimg);
  // The text is one block without row separators. With a width of 40, row 2, column 3 is byte 1 *
  // 40 + 2 = 42.
  const uint32_t lines = get_le32(im.cimg + CIMG_TEXT_DIM), width = get_le32(im.cimg + CIMG_TEXT_DIM + 4);
  if (text != nullptr) {
    for (uint32_t r = row; r <= lr && r <= lines; ++r)
      for (uint32_t c = col; c <= lc && c <= width; ++c)
        if (text[size_t(r - 1) * width + (c - 1)] != ' ') return kPcMsgItmOverlap;
  }
  return 0;
}

// Step 10: the attribute bits and mask into the record, the run bits and
// mask out.
void attributes(const PcBlk* pc, const uint8_t* ditm, const uint8_t* celem, bool pcf, uint8_t* citm,
                uint32_t* run_bits, uint32_t* run_mask) {
  // bits and mask go into the item record; rbits and rmask go to the item's characteristic runs. A
  // bit in rmask but not in rbits is cleared in a record under the item, while a bit in neither
  // stays as that record has it. add() sets an attribute on both sides.
  uint32_t bits = 0, mask = 0x1000, rbits = 0x200A, rmask = 0x3C3F;
  uint8_t align = 0;
  auto add = [&](uint32_t b) {
    bits |= b;
    rbits |= b;
  };
  auto is_blank = [](uint8_t c) { return c == ' ' || c == 0; };
  const uint8_t* e = celem + CELEM_DELEM;
  // An element whose refuse byte is 1 forces the '0' case, whatever the item asks for.
  uint8_t d = e[del_itm::refuse] == 1 ? '0' : ditm[ditm::dspl];
  if (d == '0') {
    align = 1;
  } else if (is_blank(d)) {
    mask |= 0x0001;
  } else if (d == '1') {
    add(0x0001);
    rbits |= 0x200B;
    align = 1;
  } else {
    fatal(__LINE__, "pc_itm() - unexpected case switch");
  }
  if (is_blank(ditm[ditm::b89])) mask |= 0x04;
  else if (ditm[ditm::b89] == '1') add(0x04);
  if (is_blank(ditm[ditm::b91])) {
    mask |= 0x40;
  } else {
    // This assigns rmask, it does not add to it, so it has to stay ahead of the two |= steps below
    // or their bits would be lost.
    rmask = 0x3C7F;
    if (ditm[ditm::b91] == '1') add(0x40);
  }
  if (ditm[ditm::b93] == '1') add(0x30);
  if (!is_blank(ditm[ditm::b92])) {
    // A '0' in the design also gets here: the bit enters the run mask without entering the run
    // bits, so the merge switches the attribute off under the item. A blank leaves it as the image
    // has it.
    rmask |= 0x80;
    if (ditm[ditm::b92] == '1') add(0x80);
  }
  if (!is_blank(ditm[ditm::b90])) {
    rmask |= 0x100;
    if (ditm[ditm::b90] == '1') add(0x100);
  }
  if (ditm[ditm::lkp_mode] != 0) mask |= 0x80000;
  if (pc->em[EM_PROC_TYPE] == PT_OUTPUT && !pcf && ditm[ditm::kind] == 0) add(0x10);
  if (e[delem_off::type] == kElemLogic || e[delem_off::lower] == '0') add(0x400);
  put_le32(citm + CITM_ATTR, bits);
  put_le32(citm + CITM_ATTR_MSK, mask);
  citm[CITM_I202 + 2] = align;
  *run_bits = rbits;
  *run_mask = rmask;
}

// Step 6, the marker: "111", or zero bytes for a field of a declared file
// opened only when used (option bit 0x1 clear) that is no memory file.
void marker(PcBlk* pc, const uint8_t* celem, uint8_t* citm) {
  std::memcpy(citm + CITM_111, "111", 3);
  const uint8_t* file = celem + CELEM_DELEM + delem_off::file;
  // A field without a file, or whose file has no CFI record, keeps the "111" set above.
  if (blank(file, 8)) return;
  uint8_t cfi[kCfiSize] = {};
  std::memcpy(cfi + CFI_AP, celem + CELEM_AP, 3);
  std::memcpy(cfi + CFI_NAME, file, 8);
  if (!emrec_read_key(pc->sub[PCS_CFI], 0, cfi, kCfiSize)) return;
  uint32_t opt = get_le32(cfi + CFI_FDB + fdbfmt::kOpt);
  if ((opt & kCfiDeferred) == kCfiDeferred && (opt & 0x1) == 0 && cfi[CFI_FDB + fdbfmt::kKind] != FI_KIND_MEM)
    std::memset(citm + CITM_111, 0, 3);
}

// Steps 13 and 14: the item's look-up parts.
void lookups(Img& im, const uint8_t* ditm, const uint8_t* celem, bool pcf, uint8_t* citm) {
  PcBlk* pc = im.pc;
  const uint8_t kind = ditm[ditm::kind];
  const uint8_t* file = celem + CELEM_DELEM + delem_off::file;
  // Items of kind 2 and 3 refer to a look-up that must already have been started on the field's
  // file. A failure is logged, and the item's own look-up mode is still handled below.
  if (kind == 2 || kind == 3) {
    uint8_t* cap = pc_ap(cstr(celem + CELEM_AP), pc);
    uint8_t cfi[kCfiSize];
    if (cap == nullptr || !pc_fi(cap, cstr(file), cfi, pc)) {
      item_err(pc, ditm, get_le32(pc->em + EM_ERRNO), file, 8);
    } else if (get_le16(cfi + CFI_DLU) == 0) {
      item_err(pc, ditm, kPcMsgNoDlu, file, 8);
    } else {
      put_le16(citm + CITM_LKP_FILE, get_le16(cfi + CFI_DLU));
    }
  } else {
    // A field of the process's EM_PCF file is stored as kind 1 in place of the design's kind;
    // CITM_I59 still holds the design's value.
    citm[CITM_KIND] = pcf ? 1 : kind;
  }
  const uint8_t mode = ditm[ditm::lkp_mode];
  if (mode == 0) return;
  const uint8_t* lfile = ditm + ditm::lkp_file;
  uint8_t cfi[kCfiSize] = {};
  uint8_t cap_key[kCapSize] = {};
  std::memcpy(cap_key + CAP_AP, ditm + ditm::lkp_ap, 3);
  uint8_t* cap = nullptr;
  // If the look-up's application has no CAP record, cap stays null and the item ends with the
  // kPcMsgNoDlu error further down.
  if (emrec_read_key(pc->sub[PCS_CAP], 0, cap_key, kCapSize)) {
    cap = pc_ap(cstr(ditm + ditm::lkp_ap), pc);
    if (cap == nullptr || !pc_fi(cap, cstr(lfile), cfi, pc)) {
      item_err(pc, ditm, get_le32(pc->em + EM_ERRNO), lfile, 8);
      return;
    }
    (void)pc_cfi_add_access(pc, cfi, 1);
  }
  uint8_t kc[kCelemSize];
  if (mode == 1) {
    const uint8_t* kname = ditm + ditm::lkp_key;
    if (!pc_fld(cstr(ditm + ditm::lkp_ap), cstr(kname), 1, kc, pc)) {
      item_err(pc, ditm, get_le32(pc->em + EM_ERRNO), kname, kName);
      return;
    }
    // The key of a look-up must be a field of the very file that is looked up, and must have a
    // position in a key.
    if (kc[CELEM_KIND] != kCelemFile || std::memcmp(kc + CELEM_DELEM + delem_off::file, lfile, 8) != 0 ||
        kc[CELEM_DELEM + delem_off::key_pos] == kNotKey) {
      item_err(pc, ditm, kPcMsgNotKey, kname, kName);
      return;
    }
    if (cap != nullptr) pc_scan(cap, pc, cfi, 0);
  }
  uint8_t tdlu[kTdluSize];
  if (cap == nullptr || !get_tdlu(pc, cfi, mode, tdlu)) {
    item_err(pc, ditm, kPcMsgNoDlu, lfile, 8);
    return;
  }
  if (mode == 1) {
    // Just the item that starts a look-up supplies the key element, the first item number and the
    // switches. Later items in mode 2 find them in the TDLU record, which append_dlu rewrites.
    std::memcpy(tdlu + TDLU_CELEM, kc, kCelemSize);
    put_le16(tdlu + TDLU_SEGS, kc[CELEM_DELEM + del::key_ord]);
    put_le32(tdlu + TDLU_FIRST_ITM, get_le16(citm + CITM_NO));
    for (int i = 0; i < 3; ++i) tdlu[TDLU_SW + i] = sw_val(ditm[ditm::lkp_sw + i]);
    tdlu[TDLU_FAIL] = sw_val(ditm[ditm::lkp_sw + 3]);
  }
  if (append_dlu(pc, citm, tdlu, ditm) && citm[CITM_LKP_LAST] == 1 && im.cimg[CIMG_SW_103] == 1)
    citm[CITM_LKP_DONE] = 1;
}

// Step 15: the PCF scan-key item into the header.
void scan_item(PcBlk* pc, const uint8_t* ditm, const uint8_t* celem) {
  const uint8_t* e = celem + CELEM_DELEM;
  uint8_t* em = pc->em;
  const uint16_t fld = get_le16(e + delem_off::field_no);
  // Stays in the header if no PCF_KEY record has the field. The error is logged in that case, and
  // the remaining header fields are filled in all the same.
  uint8_t key = kNotKey;
  walk(
      pc->sub[PCS_PCF_KEY], kPcfKeySize,
      [&](uint8_t* r) {
        if (get_le16(r + PCFK_FLD) != fld) return true;
        key = uint8_t(get_le16(r + PCFK_KEY));
        return false;
      },
      "bad seg file read");
  em[EM_SCAN_KEY] = key;
  if (key == kNotKey) item_err(pc, ditm, kPcMsgScanKey, e + delem_off::name, kName);
  put_le32(em + EM_SCAN_OFF, get_le16(e + delem_off::offset));
  const uint8_t type = e[delem_off::type];
  em[EM_SCAN_TYPE] = type;
  em[EM_SCAN_DATE] = e[delem_off::hi];
  em[EM_SCAN_DATE + 1] = e[delem_off::lo];
  std::memset(em + EM_SCAN_START, 0, 16);
  const uint32_t v = get_le32(ditm + ditm::start);
  // The start value has to be in the field's own form: a 32-bit integer for binary, packed digits
  // in 16 bytes for the packed types. Other types get length 0 and the zeros set above.
  if (type == kElemBinary) {
    put_le16(em + EM_SCAN_LEN, get_le16(e + delem_off::length));
    put_le32(em + EM_SCAN_START, v);
  } else if (type == kElemPacked || type == kElemPackedV) {
    put_le16(em + EM_SCAN_LEN, get_le16(e + delem_off::length));
    (void)pd_cvp(em + EM_SCAN_START, 16, int32_t(v));
  } else {
    put_le16(em + EM_SCAN_LEN, 0);
  }
}

// One ITEM record of the image.
void cmpl_itm(Img& im, const uint8_t* ditm_in) {
  PcBlk* pc = im.pc;
  uint8_t ditm[kDitmSize];
  // Works on a copy because the depth is reset for output processes and the caller's record is
  // const.
  std::memcpy(ditm, ditm_in, kDitmSize);
  uint16_t occ = get_le16(ditm + ditm::occ);
  if (occ == 0) occ = 1;
  if (pc->em[EM_PROC_TYPE] == PT_OUTPUT) ditm[ditm::depth] = 0;
  const uint32_t row = get_le32(ditm + ditm::row), col = get_le32(ditm + ditm::col);
  // An item that starts beyond the image is passed over without an error. One that starts inside
  // and runs over the edge is reported by placement.
  if (row > im.rows || col > im.cols) return;

  // Step 2: the field.
  const char* ap = cstr(ditm + ditm::ap);
  const uint8_t* name = ditm + ditm::name;
  uint8_t celem[kCelemSize];
  if (!pc_fld(ap, cstr(name), occ, celem, pc)) {
    uint32_t msg = get_le32(pc->em + EM_ERRNO);
    // A field whose application is not found is skipped quietly when that application is not the
    // process's own; otherwise it is an error.
    if (msg == kMsgNoAppl && std::memcmp(ap, pc->ap, 3) != 0) return;
    item_err(pc, ditm, msg, name, kName);
    return;
  }
  const uint8_t* e = celem + CELEM_DELEM;
  const bool pcf = in_pcf(pc, celem);

  // Step 4: totals.
  const bool total = im.frm_type == 0 && (ditm[ditm::tot] == 1 || ditm[ditm::tot] == 2);
  const bool acc = im.frm_type == 2 && ditm[ditm::kind] == 4;
  uint32_t first_dln = 0;
  if (total || acc) {
    // Totals refer to the first occurrence of the field, whichever occurrence the item shows, so
    // that element is looked up as well.
    uint8_t c1[kCelemSize];
    if (!pc_fld(ap, cstr(name), 1, c1, pc)) {
      item_err(pc, ditm, get_le32(pc->em + EM_ERRNO), name, kName);
      return;
    }
    first_dln = get_le32(c1 + CELEM_DLN);
    if (acc) {
      (void)pc_sum_ref(ap, celem, occ, 2, pc);
      im.cimg[CIMG_ACC] = 1;
    } else {
      im.cimg[CIMG_TOTALS] = 1;
      pc->em[EM_TOTALS] = 1;
    }
  }

  // Step 5: the conversion block.
  uint8_t citm[kCitmSize] = {};
  uint8_t* cnv = citm + CITM_CNV;
  cv_elem ce;
  cv_bld_sitm(&ce, e, ditm, pc->ap, pc->ver);
  const uint32_t area[2] = {im.rows, im.cols};
  if (!cv_cmpl(cnv, &ce, area)) {
    item_err(pc, ditm, cv_status(cnv), name, kName);
    return;
  }
  if (e[delem_off::xlate] == '1') {
    const uint8_t t = e[delem_off::type];
    const bool tokens = get_le16(e + delem_off::tok_len) != 0;
    // Mode 1 is for alpha fields that are not file fields, mode 2 for alpha file fields and binary
    // fields that have tokens. Other fields keep 0 and get no translation.
    uint8_t mode = 0;
    if (t == kElemAlpha && celem[CELEM_KIND] != kCelemFile) mode = 1;
    else if ((t == kElemAlpha || t == kElemBinary) && tokens) mode = 2;
    if (mode != 0) (void)cv_set_xlate(cnv, cstr(pc->em + EM_DFLT_LANG), ap, pc->ver, cstr(name), mode);
  }

  // Step 6: the record.
  const uint32_t fld_area = get_le32(e + delem_off::area);
  const uint32_t len = get_le16(e + delem_off::length);
  // The byte offset of the shown occurrence: offset 20, length 6 and occurrence 3 give 20 + 2 * 6
  // = 32.
  const uint32_t occ_off = get_le16(e + delem_off::offset) + (occ - 1u) * len;
  const uint32_t save_dln = pc_get_ira(pc, ap, fld_area, 2, occ_off);
  put_le32(citm + CITM_IMG_SEQ, get_le32(im.cimg + CIMG_SEQ));
  put_le32(citm + CITM_ROW, row);
  put_le32(citm + CITM_COL, col);
  // The addresses are filled in after cv_cmpl has built the block. They tie it to this occurrence
  // of the field and to the reference of kind 2 made for it above.
  put_le32(cnv + cnv_off::int_addr, get_le32(celem + CELEM_DLN));
  put_le32(cnv + cnv_off::int_ref, save_dln);
  std::memcpy(cnv + cnv_off::null_addr, celem + CELEM_NULL, 4);
  cnv[cnv_off::addr_mode] = celem[CELEM_KIND];
  cnv[cnv_off::int_ref_ind] = 1;
  cnv[cnv_off::addr_mode + 1] = 0;  // byte 15
  if (acc) cnv[cnv_off::int_addr_ind] = 0;
  // An item covers at least one cell even if the block gives no rows or width. Column 10 with
  // width 8 ends at 17.
  const int32_t rows = std::max<int32_t>(1, int32_t(get_le32(cnv + cnv_off::rows)));
  const uint32_t width = std::max<uint32_t>(1, get_le32(cnv + cnv_off::width));
  put_le32(citm + CITM_LAST_POS, row + uint32_t(rows) - 1);
  put_le32(citm + CITM_LAST_POS + 4, col + width - 1);
  if (total || acc) put_le32(citm + CITM_TOT_DLN, first_dln);
  if (acc) put_le16(citm + CITM_TOT_OCC, occ);
  citm[CITM_I201] = ditm[ditm::b201];
  citm[CITM_I94] = ditm[ditm::b94];
  citm[CITM_DEPTH] = ditm[ditm::depth];
  citm[CITM_SW_57] = sw_val(ditm[ditm::sw57]);
  citm[CITM_SW_57 + 1] = sw_val(ditm[ditm::sw57 + 1]);
  citm[CITM_KIND] = ditm[ditm::kind];
  citm[CITM_SW_60] = sw_val(ditm[ditm::sw60]);
  std::memcpy(citm + CITM_FLD_AP, ap, 3);
  std::memcpy(citm + CITM_FLD_NAME, name, kName);
  put_le16(citm + CITM_OCC, occ);
  put_le32(citm + CITM_SAVE_DLN, save_dln);
  put_le32(citm + CITM_AREA, fld_area);
  put_le32(citm + CITM_FLD_OFF, occ_off);
  put_le16(citm + CITM_PCF_FLD, pcf ? get_le16(e + delem_off::field_no) : 0);
  // Stays as it is for an item without checks, since cmpl_file stores an entry just on success.
  inst_addr_put(citm + CITM_EP, InstAddr{kInstNoCode, 0});
  citm[CITM_EL580] = e[delem_off::dspl];
  citm[CITM_EL580 + 1] = e[delem_off::subtype];
  citm[CITM_I59] = ditm[ditm::kind];
  citm[CITM_I202] = ditm[ditm::tot];
  citm[CITM_I202 + 1] = ditm[ditm::b203];
  // The element's security levels have no place in its record yet: none.
  for (int i = 0; i < 3; ++i) put_le32(citm + CITM_SECR + 4 * i, 0xFFFFFFFFu);
  if (ditm[ditm::b93] == '1') {
    std::memset(citm + CITM_TEXTS, ' ', 60);
  } else {
    std::memcpy(citm + CITM_TEXTS, e + delem_off::label, 30);
    std::memcpy(citm + CITM_TEXTS + 30, e + del_itm::text2, 30);
  }
  citm[CITM_SCAN_KEY] = sw_val(ditm[ditm::scan_key]);
  std::memcpy(citm + CITM_FILE, e + delem_off::file, 8);
  marker(pc, celem, citm);

  // Step 7: placement.
  if (uint32_t msg = placement(im, citm); msg != 0) {
    item_err(pc, ditm, msg, name, kName);
    return;
  }

  // Step 8: the item's checks, compiled into its event point 82.
  int n = 0;
  for (int check = 1; check <= 4; ++check) n += write_stmt(im.item_file, ditm, celem, uint32_t(n + 1), check);
  // Check 5 takes no relation from the element: for these date types it adds a not-equal test
  // against the zero date, after the other checks.
  if (is_elem_date(e[delem_off::type]) && (e[delem_off::hi] > 4 || e[delem_off::lo] > 4))
    n += write_stmt(im.item_file, ditm, celem, uint32_t(n + 1), 5);
  if (n != 0) {
    (void)cmpl_file(pc, im.cimg, im.item_file, kEpCheck, citm + CITM_EP);
    // The file is shared by the items of the image; statements left in it would be compiled into
    // the next item that has checks.
    empty(im.item_file);
  }
  // Step 9: the TOTAL statement.
  if (total) write_tot_stmt(im.tot_file, ditm, ++im.tot_seq);

  // Steps 10-12: attributes, runs, widget, the record.
  const uint16_t no = uint16_t(get_le16(pc->em + EM_ITM_CNT) + 1);
  put_le16(citm + CITM_NO, no);
  uint32_t rbits = 0, rmask = 0;
  attributes(pc, ditm, celem, pcf, citm, &rbits, &rmask);
  (void)pc_itm_chr(citm, pc->sub[PCS_CCHR], rbits, rmask, rbits, rmask);
  // Step 11: the item's design widget, a data resource named after the
  // field and occurrence for style 3.
  uint8_t master[kMwdgtSize];
  if (pc_find_mwdgt(pc, kWdgtItem, ditm, master)) {
    if (master[mwdgt::wtype] == 3) {
      master[mwdgt::res_kind] = 3;
      char res[32];
      // The resource name is the field name padded to 22 characters plus the occurrence in at
      // least three digits: QTY, occurrence 2, gives QTY, 19 blanks and 002. The rest of the 30
      // bytes stays blank.
      std::snprintf(res, sizeof res, "%-*.*s%03d", kName, kName, cstr(name), int(occ));
      std::memset(master + mwdgt::res_name, ' ', 30);
      std::memcpy(master + mwdgt::res_name, res, std::min<size_t>(std::strlen(res), 30));
    }
    put_le16(citm + CITM_WDGT, pc_cmpl_wdgt(pc, master, citm));
  } else {
    put_le16(citm + CITM_WDGT, kNone16);
  }
  write_rec(pc->sub[PCS_CITM], citm, kCitmSize, "cmpl_itm - em_citm write failed");
  put_le16(pc->em + EM_ITM_CNT, no);
  uint8_t back[kCitmSize];
  // The check reads into a copy because citm goes on to receive the look-up fields.
  std::memcpy(back, citm, kCitmSize);
  if (!emrec_read_key(pc->sub[PCS_CITM], 0, back, kCitmSize)) fatal(__LINE__, "cmpl_itm - can't find citm!");
  // Item numbers run through the whole process, and an image's items are compiled in one go, so
  // first and last describe a closed range. 0 means no item so far.
  if (get_le16(im.cimg + CIMG_ITM_FIRST) == 0) put_le16(im.cimg + CIMG_ITM_FIRST, no);
  put_le16(im.cimg + CIMG_ITM_LAST, no);
  im.cimg[CIMG_DEPTH] = std::max(im.cimg[CIMG_DEPTH], ditm[ditm::depth]);

  // Steps 13-15: look-ups and the scan-key item; the record rewritten.
  lookups(im, ditm, celem, pcf, citm);
  if (pcf && ditm[ditm::scan_key] == '1') scan_item(pc, ditm, celem);
  // Stores what lookups added to the record written above. It is found by its key, so image, row
  // and column must not change in between.
  rewrite_by_key(pc->sub[PCS_CITM], 0, citm, kCitmSize, "cmpl_itm - em_citm write failed");
}

// The ITEM records of the process: the driver's stream, or one attached
// here for the call.
struct ItemStream {
  explicit ItemStream(PcBlk* pc) {
    arb = pc_dsgn_strm(pc, PCD_ITEM);
    if (arb != nullptr || pc->cap == nullptr) return;
    ARB* file = pc_dsgn(pc, pc->cap, PCD_ITEM);
    if (file == nullptr) return;
    // own is set just for a stream attached here. The destructor detaches that one and leaves the
    // driver's stream attached; arb stays null when there is no ITEM file.
    arb = own = pc_attach(pc, file, pc->dproc, 31);
    if (own == nullptr) fatal(__LINE__, "bad ditm attach");
  }
  ~ItemStream() {
    if (own != nullptr) fm_detach(own);
  }
  // A copy would detach the same stream a second time.
  ItemStream(const ItemStream&) = delete;
  ItemStream& operator=(const ItemStream&) = delete;
  ARB* arb = nullptr;
  ARB* own = nullptr;
};

}  // namespace

// Compiles the items of one image and stores the changed cimg at the end. It returns 1 on each
// path that returns; errors in single items are logged through pc_add_cmpl_err_named and show in
// the process's error count. The image's frame must already be compiled, as its type and number
// select the items.
int pc_itm(PcBlk* pc, uint8_t* cimg) {
  if (pc == nullptr || cimg == nullptr) return 1;
  if (pc->sub[PCS_CITM] == nullptr) return 1;
  Img im{pc, cimg, 0, 0, get_le32(cimg + CIMG_POS + 8), get_le32(cimg + CIMG_POS + 12), nullptr, nullptr, 0};
  uint8_t cfrm[kCfrmSize] = {};
  put_le32(cfrm + CFRM_SEQ, get_le32(cimg + CIMG_FRM_SEQ));
  if (!emrec_read_key(pc->sub[PCS_CFRM], 0, cfrm, kCfrmSize)) fatal(__LINE__, "bad compiled frame read");
  im.frm_type = cfrm[CFRM_TYPE];
  im.frm_no = get_le32(cfrm + CFRM_NO);

  im.item_file = stmt_file("constraint file create fail");
  im.tot_file = stmt_file("contraint dstmt file create fail");
  ItemStream s(pc);
  if (s.arb != nullptr) {
    // The matching items are gathered first, so the stream is no longer being read when
    // compilation starts.
    std::vector<std::vector<uint8_t>> items;
    uint8_t rec[kDitmSize];
    for (int ok = pc_first_rec(s.arb, rec, kDitmSize); ok; ok = pc_next_rec(s.arb, rec, kDitmSize)) {
      // The stream covers the whole process, so the image's own items are picked by frame type,
      // frame number and image number.
      if (rec[ditm::frm_type] == im.frm_type && get_le32(rec + ditm::frm_no) == im.frm_no &&
          rec[ditm::img] == cimg[CIMG_NO])
        items.emplace_back(rec, rec + kDitmSize);
    }
    for (const auto& it : items) cmpl_itm(im, it.data());
  }

  // The look-ups still open end with the image's items.
  walk(
      pc->sub[PCS_TDLU], kTdluSize,
      [&](uint8_t* t) {
        // This has to wait until the last item, since a later item in mode 2 could still extend an
        // open look-up. Afterwards no TDLU record is left for the next image to continue.
        close_tdlu(pc, t);
        return true;
      },
      "bad tdlu read");
  // The image's TOTAL statements into its generated-total entry.
  if (im.tot_seq != 0) (void)cmpl_file(pc, cimg, im.tot_file, kEpTotal, cimg + CIMG_EP_TOTALS);
  scratch(im.item_file);
  scratch(im.tot_file);
  // The image's record in its sub-file takes what the items changed.
  if (pc->sub[PCS_CIMG] != nullptr) pc_rewrite_cimg(pc, cimg, "bad compiled image rewrite");
  return 1;
}
