// Report images: compiled into the report (image-line, item and
// characteristic files) and loaded into their expanded images.
#include "report/internal/rmimg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "filemgr/filemgr.h"
#include "filemgr/fmempty.h"
#include "formats/formats.h"
#include "filemgr/descriptors.h"
#include "formats/rptwdgt.h"
#include "foundation/services.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg_state.h"
#include "report/internal/rmwdgt.h"
#include "report/report.h"
#include "session/la.h"
#include "report/rm.h"

namespace rmimg_state {

HandleTable<RmExpImg> g_imgs("report expanded images");
std::vector<KeptImgs> g_kept;

}  // namespace rmimg_state

using namespace rmimg_state;

namespace {

constexpr const char* kModule = "RMIMG.C";

void* pool_zero(rpt_blk* rpt, size_t n) {
  void* p = mm_alloc(rpt->pool, n);
  std::memset(p, 0, n);
  return p;
}

// The expanded image of an image of rows x cols: blank text, zero cells.
RmExpImg* new_exp(rpt_blk* rpt, uint32_t rows, uint32_t cols) {
  auto* e = static_cast<RmExpImg*>(pool_zero(rpt, sizeof(RmExpImg)));
  e->rows = rows;
  e->cols = cols;
  if (rows != 0 && cols != 0) {
    e->text = static_cast<uint8_t*>(mm_alloc(rpt->pool, size_t(rows) * cols));
    std::memset(e->text, ' ', size_t(rows) * cols);
    e->cells = static_cast<uint8_t*>(pool_zero(rpt, size_t(rows) * cols * kImgCellSize));
  }
  return e;
}

// A characteristic record of one row, its attribute cut to the kept bits.
void put_chr_row(rpt_blk* rpt, const uint8_t* src, uint16_t img, uint32_t row, uint32_t attr) {
  uint8_t rec[kCchrSize];
  std::memcpy(rec, src, kCchrSize);
  put_le32(rec + CCHR_IMG_SEQ, img);
  put_le32(rec + CCHR_POS, row);
  put_le32(rec + CCHR_POS + 8, 1);
  put_le32(rec + CCHR_ATTR, attr);
  if (!rm_rec_put(rpt->chr_arb, rec, kCchrSize, false)) checkstat(rpt->chr_arb->arb_stat, "cmpl_img - write chr", kModule, __LINE__);
}

}  // namespace

HandleTable<RmExpImg>& rm_img_handles() { return g_imgs; }

RmExpImg* rm_kept_img(const rpt_blk* rpt, uint32_t number) {
  for (const KeptImgs& k : g_kept)
    if (k.rpt == rpt) return number < k.by_no.size() ? k.by_no[number] : nullptr;
  return nullptr;
}

void rm_kept_head(const RmExpImg* img, uint8_t* head) {
  std::memset(head, 0, IMG_TEXT);
  put_le16(head + IMG_NO, img->number);
  put_le32(head + IMG_ROWS, img->rows);
  put_le32(head + IMG_COLS, img->cols);
  put_le32(head + IMG_EXP, img->handle);
  head[IMG_LOADED] = img->loaded;
}

uint16_t rm_cmpl_img(rpt_blk* rpt, uint8_t* block, const std::vector<const uint8_t*>* items,
                     const std::vector<const uint8_t*>* chrs) {
  // 1. What cannot be compiled.
  if (rpt == nullptr) return os_fault(kModule, __LINE__, "cmpl_img - Bad rpt_blk pointer"), 0;
  if (block == nullptr) return os_fault(kModule, __LINE__, "cmpl_img - Bad img_blk pointer"), 0;
  const uint32_t rows = get_le32(block + IMG_ROWS), cols = get_le32(block + IMG_COLS);
  if (rows > kImgMaxRows) return os_fault(kModule, __LINE__, "cmpl_img - image rows exceeds maximum size"), 0;
  if (cols > kImgMaxCols) return os_fault(kModule, __LINE__, "cmpl_img - image columns exceeds maximum size"), 0;
  // 2. The number and the expanded image.
  const uint16_t no = uint16_t(rpt->last_img + 1);
  rpt->last_img = no;
  put_le16(block + IMG_NO, no);
  RmExpImg* exp = new_exp(rpt, rows, cols);
  exp->number = no;
  exp->handle = g_imgs.put(exp);
  put_le32(block + IMG_EXP, exp->handle);
  block[IMG_LOADED] = 0;
  {
    auto k = std::find_if(g_kept.begin(), g_kept.end(), [rpt](const KeptImgs& e) { return e.rpt == rpt; });
    if (k == g_kept.end()) k = g_kept.insert(g_kept.end(), KeptImgs{rpt, {}});
    if (k->by_no.size() <= no) k->by_no.resize(size_t(no) + 1, nullptr);
    k->by_no[no] = exp;
  }
  // 3. The block into the image-line file, and back.
  const size_t len = rm_img_rec_len(rows, cols);
  std::memset(block + IMG_TEXT + size_t(rows) * cols, 0, len - IMG_TEXT - size_t(rows) * cols);
  if (!rm_img_put(rpt, block, uint16_t(len), false)) checkstat(rpt->img_arb->arb_stat, "cmpl_img - write", kModule, __LINE__);
  std::vector<uint8_t> back;
  if (!rm_img_block(rpt, no, &back)) return os_fault(kModule, __LINE__, "cmpl_img - Image fast read failed"), 0;
  // 4. The compile scratch area holds an image's text.
  if (rows != 0 && rpt->scratch1_size < rows * cols) {
    rpt->scratch1 = static_cast<uint8_t*>(mm_alloc(rpt->pool, size_t(rows) * cols));
    rpt->scratch1_size = rows * cols;
  }
  // 5. The items under the new image number.
  if (items != nullptr) {
    for (const uint8_t* itm : *items) {
      uint8_t rec[kCitmSize];
      std::memcpy(rec, itm, kCitmSize);
      put_le32(rec + CITM_IMG_SEQ, no);
      // The item's text is named when the image is loaded; an item of no
      // size given is one row of its internal length.
      uint8_t* cnv = rec + CITM_CNV;
      put_le32(cnv + cnv_off::ext_buf, 0);
      if (int32_t(get_le32(cnv + cnv_off::rows)) < 1 || get_le32(cnv + cnv_off::width) == 0) {
        const uint16_t width = get_le16(cnv + cnv_off::int_len);
        put_le32(cnv + cnv_off::rows, 1);
        put_le32(cnv + cnv_off::width, width);
        put_le16(cnv + cnv_off::ext_len, width);
      }
      if (!rm_rec_put(rpt->itm_arb, rec, kCitmSize, false)) checkstat(rpt->itm_arb->arb_stat, "cmpl_img - write", kModule, __LINE__);
      if (rm_itm_float(rec) != -1) exp->floats = 1;
    }
  }
  // 6. The characteristics with the bits an image keeps, one record a row.
  if (chrs != nullptr) {
    for (const uint8_t* chr : *chrs) {
      const uint32_t attr = get_le32(chr + CCHR_ATTR) & kImgKeptBits;
      if (attr == 0) continue;
      const uint32_t row = get_le32(chr + CCHR_POS), n = get_le32(chr + CCHR_POS + 8);
      for (uint32_t r = 0; r < std::max<uint32_t>(n, 1); ++r) put_chr_row(rpt, chr, no, row + r, attr);
    }
  }
  return no;
}

int rm_img_block(rpt_blk* rpt, uint16_t number, std::vector<uint8_t>* out, bool hold) {
  if (rpt == nullptr || rpt->img_arb == nullptr) return 0;
  // Read in place and copied at its own length: an image's record is
  // mostly far shorter than the largest, whose bytes a copying read would
  // clear at every look.
  uint8_t key[rm_img_rec_len(0, 0)] = {};
  put_le16(key + IMG_NO, number);
  uint16_t stored = 0;
  const uint8_t* rec = rm_rec_view(rpt->img_arb, key, uint16_t(sizeof key), hold, &stored);
  if (rec == nullptr) return 0;
  out->assign(rec, rec + stored);
  if (out->size() < IMG_TEXT) out->resize(IMG_TEXT, 0);
  out->resize(rm_img_rec_len(get_le32(out->data() + IMG_ROWS), get_le32(out->data() + IMG_COLS)), 0);
  return 1;
}

const uint8_t* rm_img_view(rpt_blk* rpt, uint16_t number, uint8_t* head, uint16_t* stored) {
  if (rpt == nullptr || rpt->img_arb == nullptr) return nullptr;
  RmExpImg* kept = rm_kept_img(rpt, number);
  const uint8_t* rec = nullptr;
  if (kept != nullptr && kept->block != nullptr) {
    rec = kept->block;
    *stored = kept->block_len;
  } else {
    uint8_t key[rm_img_rec_len(0, 0)] = {};
    put_le16(key + IMG_NO, number);
    rec = rm_rec_view(rpt->img_arb, key, uint16_t(sizeof key), false, stored);
    if (rec == nullptr) return nullptr;
    if (kept != nullptr) {
      kept->block = static_cast<uint8_t*>(mm_alloc(rpt->pool, std::max<size_t>(*stored, 1)));
      std::memcpy(kept->block, rec, *stored);
      kept->block_len = *stored;
      rec = kept->block;
    }
  }
  // A record shorter than its header reads as the copy pads it.
  std::memset(head, 0, IMG_TEXT);
  std::memcpy(head, rec, std::min<size_t>(*stored, IMG_TEXT));
  return rec;
}

int rm_img_put(rpt_blk* rpt, uint8_t* block, uint16_t len, bool rewrite) {
  if (RmExpImg* kept = len >= IMG_TEXT ? rm_kept_img(rpt, get_le16(block + IMG_NO)) : nullptr;
      kept != nullptr && kept->block != nullptr) {
    mm_free(kept->block);
    kept->block = nullptr;
    kept->block_len = 0;
  }
  return rm_rec_put(rpt->img_arb, block, len, rewrite);
}

RmExpImg* rm_img_exp(const uint8_t* block) { return g_imgs.get(get_le32(block + IMG_EXP)); }

uint32_t get_chr(uint8_t* cell, const RmExpImg* img, uint32_t row, uint32_t col) {
  if (row == 32767 || col == 32767 || img == nullptr || img->cells == nullptr || row < 1 || col < 1 ||
      row > img->rows || col > img->cols)
    return 0;
  const uint8_t* c = img->cells + (size_t(row - 1) * img->cols + col - 1) * kImgCellSize;
  if (cell != nullptr) std::memcpy(cell, c, kImgCellSize);
  return get_le32(c + CELL_ATTR);
}

int rm_exec_img(rpt_blk* rpt, uint16_t number) {
  // 1. The block, read in place; an image of no rows is ready as it is.
  if (rpt->img_arb == nullptr) return os_fault(kModule, __LINE__, "Image read failed"), 0;
  uint8_t head[IMG_TEXT];
  uint16_t rec_len = 0;
  const uint8_t* rec = rm_img_view(rpt, number, head, &rec_len);
  if (rec == nullptr) {
    checkstat(rpt->img_arb->arb_stat, "Image read failed", kModule, __LINE__);
    return 0;
  }
  const uint32_t rows = get_le32(head + IMG_ROWS), cols = get_le32(head + IMG_COLS);
  RmExpImg* exp = rm_img_exp(head);
  if (rows == 0 || cols == 0 || exp == nullptr) return 1;
  // 2. The text (what the record lacks of it zero, as a copy of it pads),
  // the row flags cleared.
  const size_t text_len = size_t(rows) * cols;
  const size_t stored = rec_len > IMG_TEXT ? size_t(rec_len) - IMG_TEXT : 0;
  std::memcpy(exp->text, rec + IMG_TEXT, std::min(stored, text_len));
  if (stored < text_len) std::memset(exp->text + stored, 0, text_len - stored);
  const bool loaded = head[IMG_LOADED] == 1;
  std::memset(exp->row_flags, 0, sizeof exp->row_flags);
  // 3. Each characteristic over its length, on into the next rows.
  if (!exp->chrs_kept) {
    std::vector<uint8_t> all;
    uint8_t chr[kCchrSize] = {};
    put_le32(chr + CCHR_IMG_SEQ, number);
    if (!rm_rec_start(rpt->chr_arb, chr, kCchrSize)) checkstat(rpt->chr_arb->arb_stat, "can't start rpt_chr_arb", kModule, __LINE__);
    while (rm_rec_next(rpt->chr_arb, chr, kCchrSize) && get_le32(chr + CCHR_IMG_SEQ) == number)
      all.insert(all.end(), chr, chr + kCchrSize);
    if (!all.empty()) {
      exp->chrs = static_cast<uint8_t*>(mm_alloc(rpt->pool, all.size()));
      std::memcpy(exp->chrs, all.data(), all.size());
    }
    exp->chr_cnt = uint32_t(all.size() / kCchrSize);
    exp->chrs_kept = 1;
  }
  for (uint32_t k = 0; k < exp->chr_cnt; ++k) {
    const uint8_t* chr = exp->chrs + size_t(k) * kCchrSize;
    const uint32_t attr = get_le32(chr + CCHR_ATTR), row = get_le32(chr + CCHR_POS), col = get_le32(chr + CCHR_POS + 4);
    const uint32_t len = get_le32(chr + CCHR_POS + 12);
    if (row < 1 || row > rows || col < 1 || col > cols) continue;
    if ((attr & kImgRowFlagBits) != 0) exp->row_flags[row] = 1;
    const size_t from = size_t(row - 1) * cols + col - 1;
    const size_t to = std::min(from + len, size_t(rows) * cols);
    for (size_t i = from; i < to; ++i) {
      put_le32(exp->cells + i * kImgCellSize + CELL_ATTR, attr);
      exp->cells[i * kImgCellSize + CELL_COLOUR] = chr[CCHR_COLOUR];
    }
  }
  // 4. Each item's external text at its place in the text; an item that
  // already names that place and row width is left as stored.
  const RmItemList items = rm_img_items(rpt, head, "can't start rpt_itm_arb");
  for (uint32_t i = 0; i < items.count; ++i) {
    const uint8_t* itm = items.at(i);
    const uint32_t row = get_le32(itm + CITM_ROW), col = get_le32(itm + CITM_COL);
    // An item that does not fit on the image is never pointed into it.
    const uint32_t i_rows = get_le32(itm + CITM_CNV + cnv_off::rows);
    const uint32_t i_cols = get_le32(itm + CITM_CNV + cnv_off::width);
    if (row < 1 || row > rows || col < 1 || col > cols || i_rows > rows - row + 1 || i_cols > cols - col + 1) continue;
    uint8_t* place = exp->text + size_t(row - 1) * cols + col - 1;
    const uint8_t* seen = itm + CITM_CNV;
    const uint32_t seen_buf = get_le32(seen + cnv_off::ext_buf);
    const bool pointed = seen_buf != 0 && cv_addr_get(seen_buf) == place && get_le32(seen + cnv_off::row_stride) == cols;
    if (!pointed) {
      uint8_t rec[kCitmSize];
      std::memcpy(rec, itm, kCitmSize);
      uint8_t* cnv = rec + CITM_CNV;
      const uint32_t old = get_le32(cnv + cnv_off::ext_buf);
      if (old == 0 || cv_addr_get(old) != place) {
        if (old != 0) cv_addr_release(old);
        put_le32(cnv + cnv_off::ext_buf, cv_addr_put(place));
      }
      put_le32(cnv + cnv_off::row_stride, cols);
      rm_put_itm(rpt, items, rec);
    }
    AlogChannel* log = rm_log();
    if (alog_logging(log, 16)) {
      const uint8_t* cnv = itm + CITM_CNV;
      alog_log(log, 16, "rm_exec_img(%d) - cwdgt_nam = %-.30s, img->img_id(%d), itm_group(%d)\n", int(number),
               reinterpret_cast<const char*>(itm + CITM_FLD_NAME), int(number), int(get_le32(itm)));
      const size_t len = std::min<size_t>(get_le16(cnv + cnv_off::ext_len), size_t(rows) * cols - size_t(place - exp->text));
      alog_log(log, 16, "%.*s\n", int(len), reinterpret_cast<const char*>(place));
    }
  }
  // 5. Loaded: the flag written once.
  if (!loaded) {
    std::vector<uint8_t> block;
    if (!rm_img_block(rpt, number, &block, true)) {
      checkstat(rpt->img_arb->arb_stat, "Image read failed", kModule, __LINE__);
      return 0;
    }
    block[IMG_LOADED] = 1;
    if (!rm_img_put(rpt, block.data(), uint16_t(block.size()), true)) checkstat(rpt->img_arb->arb_stat, "Image rewrite failed", kModule, __LINE__);
    exp->loaded = 1;
  }
  return 1;
}

void rm_kept_forget(const rpt_blk* rpt) {
  std::erase_if(g_kept, [rpt](const KeptImgs& k) { return k.rpt == rpt; });
}

void rm_img_release(rpt_blk* rpt) {
  rm_kept_forget(rpt);
  if (rpt->img_arb == nullptr) return;
  for (uint16_t no = 1; no <= rpt->last_img; ++no) {
    std::vector<uint8_t> block;
    if (rm_img_block(rpt, no, &block)) g_imgs.release(get_le32(block.data() + IMG_EXP));
    if (rpt->itm_arb == nullptr) continue;
    uint8_t itm[kCitmSize] = {};
    put_le32(itm + CITM_IMG_SEQ, no);
    if (!rm_rec_start(rpt->itm_arb, itm, kCitmSize)) continue;
    while (rm_rec_next(rpt->itm_arb, itm, kCitmSize) && get_le32(itm + CITM_IMG_SEQ) == no)
      if (const uint32_t h = get_le32(itm + CITM_CNV + cnv_off::ext_buf); h != 0) cv_addr_release(h);
  }
}

uint8_t* RmItemList::find(int32_t row, int32_t col) const {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* itm = at(i);
    if (int32_t(get_le32(itm + CITM_ROW)) == row && int32_t(get_le32(itm + CITM_COL)) == col) return itm;
  }
  return nullptr;
}

RmItemList rm_img_items(rpt_blk* rpt, const uint8_t* block, const char* what) {
  RmExpImg* exp = rm_img_exp(block);
  if (exp == nullptr) return {};
  if (!exp->items_kept) {
    const uint16_t number = get_le16(block + IMG_NO);
    std::vector<uint8_t> all;
    uint8_t itm[kCitmSize] = {};
    put_le32(itm + CITM_IMG_SEQ, number);
    if (!rm_rec_start(rpt->itm_arb, itm, kCitmSize)) checkstat(rpt->itm_arb->arb_stat, what, kModule, __LINE__);
    while (rm_rec_next(rpt->itm_arb, itm, kCitmSize) && get_le32(itm + CITM_IMG_SEQ) == number)
      all.insert(all.end(), itm, itm + kCitmSize);
    if (!all.empty()) {
      exp->items = static_cast<uint8_t*>(mm_alloc(rpt->pool, all.size()));
      std::memcpy(exp->items, all.data(), all.size());
    }
    exp->item_cnt = uint32_t(all.size() / kCitmSize);
    exp->items_kept = 1;
  }
  return RmItemList{exp->items, exp->item_cnt};
}

int rm_put_itm(rpt_blk* rpt, const RmItemList& items, const uint8_t* rec) {
  const int32_t row = int32_t(get_le32(rec + CITM_ROW)), col = int32_t(get_le32(rec + CITM_COL));
  uint8_t held[kCitmSize];
  uint8_t copy[kCitmSize];
  std::memcpy(copy, rec, kCitmSize);
  if (!rm_get_itm(rpt, get_le32(rec + CITM_IMG_SEQ), row, col, held, true) ||
      !rm_rec_put(rpt->itm_arb, copy, kCitmSize, true)) {
    checkstat(rpt->itm_arb->arb_stat, "Item rewrite failed", kModule, __LINE__);
    return 0;
  }
  if (uint8_t* kept = items.find(row, col); kept != nullptr) std::memcpy(kept, rec, kCitmSize);
  return 1;
}

int rm_get_itm(rpt_blk* rpt, uint32_t number, int32_t row, int32_t col, uint8_t* out, bool hold) {
  std::memset(out, 0, kCitmSize);
  put_le32(out + CITM_IMG_SEQ, number);
  put_le32(out + CITM_ROW, uint32_t(row));
  put_le32(out + CITM_COL, uint32_t(col));
  return rm_rec_get(rpt->itm_arb, out, kCitmSize, hold);
}

uint16_t rm_prt_img(rpt_blk* rpt, const uint8_t* prt_img) {
  if (rpt->img_arb == nullptr) return 0;
  const uint32_t rows = get_le16(prt_img + PRT_IMG_ROWS), cols = get_le16(prt_img + PRT_IMG_COLS);
  std::vector<uint8_t> block;
  const bool same = rpt->prt_img_no != 0 && rm_img_block(rpt, rpt->prt_img_no, &block, true) &&
                    get_le32(block.data() + IMG_ROWS) == rows && get_le32(block.data() + IMG_COLS) == cols;
  if (!same) {
    block.assign(rm_img_rec_len(rows, cols), 0);
    put_le16(block.data() + IMG_START_COL, 1);
    put_le32(block.data() + IMG_ROWS, rows);
    put_le32(block.data() + IMG_COLS, cols);
    block[IMG_SEP] = ' ';
    std::memcpy(block.data() + IMG_TEXT, prt_img + PRT_IMG_TEXT, size_t(rows) * cols);
    rpt->prt_img_no = rm_cmpl_img(rpt, block.data(), nullptr, nullptr);
    return rpt->prt_img_no;
  }
  std::memcpy(block.data() + IMG_TEXT, prt_img + PRT_IMG_TEXT, size_t(rows) * cols);
  if (!rm_img_put(rpt, block.data(), uint16_t(block.size()), true)) checkstat(rpt->img_arb->arb_stat, "Image rewrite failed", kModule, __LINE__);
  return rpt->prt_img_no;
}

// ---------------------------------------------------------------- writing

namespace {

uint16_t line_len(const RmBuf* b) { return uint16_t(rm_line_size(b->buf_width)); }

// Line `n` of the buffer into its work area, held for a rewrite; 0 when
// the buffer has no such line.
int held_line(RmBuf* b, uint32_t n) {
  std::memset(b->work, 0, line_len(b));
  put_le32(b->work + RM_LINE_NO, n);
  return rm_rec_get(b->lines_arb, b->work, line_len(b), true);
}

// A new blank line `n` in the work area.
void blank_line(RmBuf* b, uint32_t n, uint8_t printed, uint8_t keep) {
  std::memset(b->work, 0, line_len(b));
  put_le32(b->work + RM_LINE_NO, n);
  b->work[RM_LINE_PRINTED] = printed;
  b->work[RM_LINE_KEEP] = keep;
  std::memset(b->work + RM_LINE_TEXT, ' ', b->buf_width);
}

void rewrite_line(RmBuf* b, const char* text, int line) {
  if (!rm_rec_put(b->lines_arb, b->work, line_len(b), true)) checkstat(b->lines_arb->arb_stat, text, kModule, line);
}

// Copies `n` characters into the work area's text from report column
// `col` (1-based), cut to the buffer's width.
void put_text(RmBuf* b, int64_t col, const uint8_t* text, size_t n) {
  const int64_t from = std::max<int64_t>(col, 1), to = std::min<int64_t>(col + int64_t(n) - 1, b->buf_width);
  if (from <= to) std::memcpy(b->work + RM_LINE_TEXT + from - 1, text + (from - col), size_t(to - from + 1));
}

uint32_t highest_extent(const RmBuf* b, int64_t from, int64_t to) {
  uint32_t hi = 0;
  for (int64_t c = std::max<int64_t>(from, 1); c <= to && c <= b->buf_width; ++c) hi = std::max(hi, b->extents[c]);
  return hi;
}

// The message text of list record `index` without its trailing blanks;
// false when there is none.
bool msg_text(uint32_t list, size_t index, std::string* out) {
  uint8_t rec[kLaListHead + 512];
  const size_t n = la_list_rec(list, index, rec, sizeof rec);
  if (n < kLaListHead) return false;
  size_t len = n - kLaListHead;
  while (len > 0 && rec[kLaListHead + len - 1] == ' ') --len;
  out->assign(reinterpret_cast<const char*>(rec + kLaListHead), len);
  return true;
}

// The widget file an image is written with: a fresh one at the report's
// level, its records at image rows and columns until fill_buffer moves
// them into the buffer.
class StagedWidgets {
 public:
  explicit StagedWidgets(rpt_blk* rpt) : arb_(rm_create_owdgt_arb(rpt->scope)) {}
  ~StagedWidgets() {
    if (arb_ == nullptr) return;
    for (auto& w : rm_all_records(arb_, RW_SIZE)) rm_free_wdgt_refs(w.data());
    if (!FM_CLOSE(arb_, ARB_CLOSE_SCRATCH)) checkstat(arb_->arb_stat, "write_img - widget file close", kModule, __LINE__);
  }
  StagedWidgets(const StagedWidgets&) = delete;
  StagedWidgets& operator=(const StagedWidgets&) = delete;
  ARB* arb() const { return arb_; }

 private:
  ARB* arb_;
};

// What one write keeps while it runs.
struct ImgWrite {
  rpt_blk* rpt;
  uint8_t* img;     // the copy of the image block's header
  RmExpImg* exp;    // its expanded image, null without rows
  RmBuf* buf;       // the buffer written
  int64_t col0;     // report column of the image's first column: start column + offset
  int64_t last_col;
  uint8_t first;    // the first-line flag
  ARB* widgets;     // staged widgets, null without
  int call;
};

uint32_t rows_of(const uint8_t* img) { return get_le32(img + IMG_ROWS); }
uint32_t cols_of(const uint8_t* img) { return get_le32(img + IMG_COLS); }

uint32_t fill_buffer(ImgWrite& w, uint32_t b, const uint8_t* region) {
  static int calls = 0;
  AlogChannel* log = rm_log();
  const uint16_t no = get_le16(w.img + IMG_NO);
  alog_log(log, 16, "fill_buffer - call %d, img->img_id = %d\n", ++calls, int(no));
  const uint32_t rows = rows_of(w.img), cols = cols_of(w.img);
  RmBuf* buf = w.buf;
  for (uint32_t i = 1; i <= rows; ++i) {
    const uint32_t line = b + i;
    // 1. Runs of equal attribute and colour with a bit other than 0x10; a
    // cell off the expanded image reads as attribute and colour 0, as
    // get_chr reads it.
    uint32_t spans = 0;
    const RmExpImg* e = w.exp;
    const bool row_in = e != nullptr && e->cells != nullptr && i <= e->rows;
    const uint8_t* row_cells = row_in ? e->cells + size_t(i - 1) * e->cols * kImgCellSize : nullptr;
    // A cell's attribute word and colour byte as one key (the low five
    // bytes of the cell); the row's cells on the expanded image are the
    // first `in`.
    constexpr uint64_t kRunKey = 0xFF'FFFF'FFFFull;
    static_assert(CELL_ATTR == 0 && CELL_COLOUR == 4);
    const uint32_t in = row_in ? std::min(cols, e->cols) : 0;
    auto key_at = [row_cells, in](uint32_t c) {
      return c <= in ? get_le64(row_cells + size_t(c - 1) * kImgCellSize) & kRunKey : 0;
    };
    // Only a run's attribute decides whether it is a span, and a run's
    // attribute is that of each of its cells: a row whose cells carry no
    // bit but 0x10 has no span, whatever its runs.
    const uint32_t bits = in != 0 ? rm_cell_bits(row_cells, in) : 0;
    for (uint32_t c = (bits & ~uint32_t(0x10)) != 0 ? 1 : cols + 1; c <= cols;) {
      const uint64_t key = key_at(c);
      const uint32_t attr = uint32_t(key);
      const uint8_t colour = uint8_t(key >> 32);
      uint32_t end = c;
      while (end < cols && key_at(end + 1) == key) ++end;
      const int64_t start = w.col0 + c - 1;
      if ((attr & ~uint32_t(0x10)) != 0 && start >= 1 && start <= buf->buf_width) {
        uint8_t rec[RM_CHR_SIZE];
        put_le32(rec + RM_CHR_LINE, line);
        const int64_t len = std::min<int64_t>(end - c + 1, buf->buf_width - start + 1);
        rm_put_span(rec + RM_CHR_SPAN, PlbSpan{attr, uint16_t(start), uint16_t(len), colour, {}});
        if (!rm_add_chr(buf, rec)) checkstat(buf->chr_arb->arb_stat, "bad chr write", kModule, __LINE__);
        ++spans;
      }
      c = end + 1;
    }
    // 2. The row's text over the image's columns.
    const uint8_t* text = w.exp->text + size_t(i - 1) * w.exp->cols;
    if (held_line(buf, line)) {
      put_le32(buf->work + RM_LINE_SPANS, get_le32(buf->work + RM_LINE_SPANS) + spans);
      buf->work[RM_LINE_PRINTED] = 0;
      buf->work[RM_LINE_KEEP] = i == 1 && buf->work[RM_LINE_KEEP] == 1 ? w.first : 0;
      put_text(buf, w.col0, text, cols);
      if (!rm_rec_put(buf->lines_arb, buf->work, line_len(buf), true)) os_fault(kModule, __LINE__, "write_img - Buf rewrite");
    } else {
      blank_line(buf, line, 0, i == 1 ? w.first : 0);
      put_le32(buf->work + RM_LINE_SPANS, spans);
      put_text(buf, w.col0, text, cols);
      rm_add_line(buf, buf->work);
    }
  }
  // 3. The image's widgets into the buffer, at buffer rows and columns.
  if (w.widgets != nullptr) {
    auto staged = rm_all_records(w.widgets, RW_SIZE);
    if (!staged.empty()) {
      dbg_log_wdgts(w.widgets, "fill_buffer: before translation");
      for (auto& r : staged) {
        const int32_t row = int32_t(get_le32(r.data() + RW_ROW)), col = int32_t(get_le32(r.data() + RW_COL));
        put_le32(r.data() + RW_ROW, uint32_t(row + int32_t(b)));
        put_le32(r.data() + RW_COL, uint32_t(col + int32_t(w.col0) - 1));
        alog_log(log, 16, "fill_buffer - writing id(%04d) at (%03d,%03d) buf_img = %03d buf_pos = (%03d,%03d)\n",
                 int(get_le32(r.data() + RW_ID)), row, col, int(no), int(get_le32(r.data() + RW_ROW)),
                 int(get_le32(r.data() + RW_COL)));
        if (!rm_add_wdgt(buf, r.data())) {
          alog_log(log, 16, "!!!write failed!!!\n");
          rm_free_wdgt_refs(r.data());
        }
      }
      // The staged records now belong to the buffer.
      if (!fm_del_all(w.widgets)) checkstat(w.widgets->arb_stat, "fill_buffer - widget file empty", kModule, __LINE__);
      dbg_log_wdgts(buf->wdgt_arb, "fill_buffer: after translation");
    }
  }
  // 4. The region.
  if (region != nullptr) {
    std::memcpy(buf->region, region, RW_SIZE);
    put_le32(buf->region + RW_ROW, b);
    put_le32(buf->region + RW_COL, uint32_t(w.col0 + 1));
    put_le32(buf->region + RWDGT_DEF + RWD_ROWS, rows);
    put_le32(buf->region + RWDGT_DEF + RWD_COLS, cols);
    put_le32(buf->region + RW_ID, nxt_wdgt_id());
  } else {
    put_le32(buf->region + RW_KIND, 0xFFFFFFFFu);
  }
  return b + rows;
}

uint32_t add_msg(ImgWrite& w, uint32_t list, uint32_t base) {
  const uint32_t width = cols_of(w.img) != 0 ? cols_of(w.img) : w.buf->buf_width;
  std::string text;
  while (msg_text(list, 0, &text)) {
    size_t at = 0;
    do {
      const std::string piece = text.substr(at, width);
      const uint32_t line = ++base;
      if (held_line(w.buf, line)) {
        w.buf->work[RM_LINE_PRINTED] = 0;
        w.buf->work[RM_LINE_KEEP] = 1;
        put_text(w.buf, w.col0, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        rewrite_line(w.buf, "add_msg() - buffer rewrite failed", __LINE__);
      } else {
        blank_line(w.buf, line, 0, 1);
        put_text(w.buf, w.col0, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        rm_add_line(w.buf, w.buf->work);
      }
      w.first = 0;
      at += width;
    } while (at < text.size());
    if (!la_del_rec(list, 0)) {
      os_fault(kModule, __LINE__, "add_msg() - message delete failed");
      break;
    }
  }
  return base;
}

uint32_t add_separator(ImgWrite& w, uint32_t base) {
  const uint32_t line = base + 1;
  const std::string sep(cols_of(w.img), char(w.img[IMG_SEP]));
  if (held_line(w.buf, line)) {
    w.buf->work[RM_LINE_PRINTED] = 0;
    if (w.buf->work[RM_LINE_KEEP] == 1) w.buf->work[RM_LINE_KEEP] = w.first;
    put_text(w.buf, w.col0, reinterpret_cast<const uint8_t*>(sep.data()), sep.size());
    rewrite_line(w.buf, "add_separator() - buffer rewrite failed", __LINE__);
  } else {
    blank_line(w.buf, line, 0, w.first);
    put_text(w.buf, w.col0, reinterpret_cast<const uint8_t*>(sep.data()), sep.size());
    rm_add_line(w.buf, w.buf->work);
  }
  w.first = 0;
  return line;
}

// Chooses the window cell for the next image; `sub` is a kind-1 window's
// temporary buffer.
void scroll_pos(const uint8_t* img, RmBuf* buf, RmWnd* wnd, uint32_t msg_list, RmBuf* sub) {
  switch (wnd->kind) {
    case RM_WND_DOWNWARDS:
      ++wnd->used;
      if (sub != nullptr) sub->buf_id = wnd->used;
      if (wnd->used > wnd->count) os_fault(kModule, __LINE__, "scroll_pos - matrix down scrolling didn't flush");
      return;
    case RM_WND_MATRIX:
      for (;;) {
        ++wnd->used;
        if (wnd->used > wnd->count) {
          wnd->used = 0;
          wnd->cur_line = wnd->cur_col = 0;
          return;
        }
        int32_t p = wnd->across != 0 ? wnd->used % wnd->across : 0;
        if (p == 0) p = wnd->across;
        const int32_t col = wnd->start_col + (p - 1) * wnd->cell_cols;
        if (p == 1) {
          wnd->cur_line = int32_t(highest_extent(buf, col, col + wnd->cell_cols - 1)) + 1;
          wnd->cur_col = col;
          return;
        }
        if (int32_t(highest_extent(buf, col, col + wnd->cell_cols - 1)) < wnd->cur_line) {
          wnd->cur_col = col;
          return;
        }
      }
    case RM_WND_WRAP: {
      const uint32_t msgs = msg_line_cnt(msg_list, cols_of(img));
      for (;;) {
        wnd->cur_line = int32_t(highest_extent(buf, wnd->cur_col, wnd->cur_col + wnd->cell_cols - 1)) + 1;
        const int64_t needed = int64_t(wnd->cur_line) + wnd->cell_rows + msgs + img[IMG_BLANK_AFTER] +
                               (img[IMG_SEP] != ' ' ? 1 : 0);
        if (int64_t(wnd->start_line) + wnd->rows >= needed) return;
        ++wnd->used;
        if (wnd->used > wnd->across) {
          wnd->used = 0;
          wnd->cur_line = wnd->cur_col = 0;
          return;
        }
        wnd->cur_col += wnd->cell_cols;
        wnd->cur_line = wnd->start_line;
      }
    }
    default:
      os_fault(kModule, __LINE__, "scroll_pos() - unexpected case switch");
      return;
  }
}

// The image's widgets of `widgets` (at image rows) and their covered rows.
struct RowWidget {
  std::vector<uint8_t> rec;
  int32_t row, height, kind;
};

std::vector<RowWidget> image_widgets(ARB* widgets, uint16_t no) {
  std::vector<RowWidget> out;
  if (widgets == nullptr) return out;
  for (auto& r : rm_all_records(widgets, RW_SIZE)) {
    if (get_le16(r.data() + RW_IMG) != no) continue;
    const int32_t kind = int32_t(get_le32(r.data() + RW_KIND));
    const int32_t row = int32_t(get_le32(r.data() + RW_ROW)), height = int32_t(get_le32(r.data() + RWDGT_DEF + RWD_ROWS));
    out.push_back(RowWidget{r, row, height, kind});
  }
  return out;
}

// compute_object_counts: per row (1-based), the image's widgets of kinds 1
// to 254 covering it, plus 1 for a flagged or non-blank row.
std::vector<int32_t> object_counts(const uint8_t* img, const RmExpImg* e, const std::vector<RowWidget>& ws) {
  const uint32_t rows = rows_of(img);
  std::vector<int32_t> n(rows + 1, 0);
  for (const RowWidget& w : ws) {
    if (w.kind < 1 || w.kind > 254) continue;
    int32_t h = w.height;
    if (h == 32767 && w.kind != 5) continue;
    if (w.kind == 5) h = h > 0 ? h - 1 : h < 0 ? h + 1 : 0;
    const int32_t a = std::min(w.row, w.row + h), z = std::max(w.row, w.row + h);
    for (int32_t r = std::max(a, 1); r <= z && r <= int32_t(rows); ++r) ++n[size_t(r)];
  }
  for (uint32_t r = 1; r <= rows; ++r)
    if (e->row_flags[r] != 0 || !ut_is_blank(e->text + size_t(r - 1) * e->cols, e->cols)) ++n[r];
  return n;
}

void drop_trailing(uint8_t* img, const std::vector<int32_t>& n) {
  uint32_t rows = rows_of(img);
  while (rows > 0 && n[rows] == 0) --rows;
  put_le32(img + IMG_ROWS, rows);
}

// Moves row `from` to row `to`: text, row flag and cells, the source
// blanked; this image's widgets on the source row with it.
void move_rows(RmExpImg* e, ARB* widgets, uint16_t no, uint32_t from, uint32_t to, std::vector<int32_t>* n) {
  const size_t cols = e->cols;
  std::memcpy(e->text + (to - 1) * cols, e->text + (from - 1) * cols, cols);
  std::memset(e->text + (from - 1) * cols, ' ', cols);
  std::memcpy(e->cells + (to - 1) * cols * kImgCellSize, e->cells + (from - 1) * cols * kImgCellSize, cols * kImgCellSize);
  std::memset(e->cells + (from - 1) * cols * kImgCellSize, 0, cols * kImgCellSize);
  e->row_flags[to] = e->row_flags[from];
  e->row_flags[from] = 0;
  (*n)[to] = (*n)[from];
  (*n)[from] = 0;
  if (widgets == nullptr) return;
  for (auto& r : rm_all_records(widgets, RW_SIZE)) {
    if (get_le16(r.data() + RW_IMG) != no || get_le32(r.data() + RW_ROW) != from) continue;
    if (int32_t(get_le32(r.data() + RW_KIND)) == 5 && get_le32(r.data() + RWDGT_DEF + RWD_ROWS) == 32767 &&
        get_le32(r.data() + RW_ITEM) == 0) {
      os_fault(kModule, __LINE__, "Found item-associated widget but no item");
      continue;
    }
    // The row is part of the widget file's key: the record goes and comes
    // back at its new row.
    if (!rm_rec_get(widgets, r.data(), RW_SIZE, true)) continue;
    widgets->arb_mod = 0;
    if (!fm_del(widgets)) checkstat(widgets->arb_stat, "move_rows - widget delete", kModule, __LINE__);
    put_le32(r.data() + RW_ROW, to);
    if (!rm_rec_put(widgets, r.data(), RW_SIZE, false)) checkstat(widgets->arb_stat, "move_rows - widget write", kModule, __LINE__);
    alog_log(rm_log(), 1, "  moved id(%04d) from row %d to %d\n", int(get_le32(r.data() + RW_ID)), int(from), int(to));
  }
}

}  // namespace

uint32_t rm_cell_bits(const uint8_t* cells, size_t n) {
  // The attribute words' bytes or-ed as they lie (an or of bytes keeps
  // their order), read once as a number.
  uint32_t raw = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t w;
    std::memcpy(&w, cells + i * kImgCellSize + CELL_ATTR, sizeof w);
    raw |= w;
  }
  uint8_t bytes[4];
  std::memcpy(bytes, &raw, sizeof bytes);
  return get_le32(bytes);
}

void invis_chr(RmExpImg* img) {
  if (img == nullptr || img->cells == nullptr) return;
  // Without a cell of bit 0x10 no character is hidden.
  if ((rm_cell_bits(img->cells, size_t(img->rows) * img->cols) & 0x10) == 0) return;
  for (size_t i = 0; i < size_t(img->rows) * img->cols; ++i) {
    const uint32_t attr = get_le32(img->cells + i * kImgCellSize + CELL_ATTR);
    if ((attr & 0x10) != 0 && (attr & 0x20) == 0) img->text[i] = ' ';
  }
}

uint32_t msg_line_cnt(uint32_t msg_list, uint32_t width) {
  uint32_t lines = 0;
  std::string text;
  for (size_t i = 0; msg_list != 0 && msg_text(msg_list, i, &text); ++i)
    lines += width == 0 || text.size() <= width ? 1 : uint32_t(text.size() / width) + (text.size() % width != 0 ? 1 : 0);
  return lines;
}

void cmprs_img(uint8_t* img, ARB* widgets, rpt_blk* rpt) {
  (void)rpt;
  RmExpImg* e = rm_img_exp(img);
  if (e == nullptr || e->text == nullptr) return;
  AlogChannel* log = rm_log();
  const uint16_t no = get_le16(img + IMG_NO);
  const uint8_t type = img[IMG_COMPRESS];
  const int shown = int(std::min<uint32_t>(40, e->cols));
  alog_log(log, 1, "cmprs_img - compressing image %d, cmprs_type = %d (%*.*s)\n", int(no), int(type), shown, shown,
           reinterpret_cast<const char*>(e->text));
  std::vector<int32_t> n = object_counts(img, e, image_widgets(widgets, no));
  for (uint32_t r = 1; r <= rows_of(img); ++r) alog_log(log, 1, "  %02d: %d\n", int(r), int(n[r]));
  alog_log(log, 1, "cmprs_img - starting size = %d rows, %d columns\n", int(rows_of(img)), int(cols_of(img)));
  if (type == 2 || type == 3) {
    drop_trailing(img, n);
    alog_log(log, 1, "cmprs_img - after trailing compression = %d rows, %d columns\n", int(rows_of(img)), int(cols_of(img)));
  }
  if (type == 1 || type == 3) {
    const uint32_t rows = rows_of(img);
    for (uint32_t r = 1; r <= rows; ++r) {
      if (n[r] != 0) continue;
      uint32_t next = r + 1;
      while (next <= rows && n[next] == 0) ++next;
      if (next > rows) break;
      for (uint32_t from = next, to = r; from <= rows; ++from, ++to) {
        alog_log(log, 1, "cmprs_img - moving line %d to line %d (%*.*s)\n", int(from), int(to), shown, shown,
                 reinterpret_cast<const char*>(e->text + size_t(from - 1) * e->cols));
        move_rows(e, widgets, no, from, to, &n);
      }
    }
    if (type == 3) drop_trailing(img, n);
    alog_log(log, 1, "cmprs_img - after final compression = %d rows, %d columns\n", int(rows_of(img)), int(cols_of(img)));
  }
}

int rm_write_img_exx(rpt_blk* rpt, uint16_t number, uint32_t msg_list, uint32_t buf_no, ARB* widgets,
                     const uint8_t* region, RmWnd* wnd, int with_text) {
  // 1. The image block's header, read in place and copied: the write
  // takes the image's text from its expanded image, and compression
  // changes the rows of the copy only.
  uint8_t img[IMG_TEXT];
  uint16_t stored = 0;
  if (rm_img_view(rpt, number, img, &stored) == nullptr) return os_fault(kModule, __LINE__, "rm_write_img - image read failed"), 0;
  // 2. The buffer.
  RmBuf* top = rpt->cur_buf != nullptr ? rpt->cur_buf->below : nullptr;
  RmBuf* buf = top != nullptr && buf_no <= top->buf_id ? rm_find_buf(rpt, buf_no) : nullptr;
  if (buf == nullptr) return os_fault(kModule, __LINE__, "write_img - invalid buffer id"), 0;
  // 3. The widgets, for a report that draws them. An image without
  // widgets stages none: each step below treats no staged file as an empty
  // one, and a memory file made and scratched for every such image cost a
  // drawn report more than its drawing.
  const char* format = reinterpret_cast<const char*>(rpt->prt_set + kPdf1Format);
  const bool drawn = std::memcmp(format, "PDF", 3) == 0 || std::memcmp(format, "XML", 3) == 0;
  std::unique_ptr<StagedWidgets> staged;
  if (drawn && widgets != nullptr && fm_mem_empty(widgets) == 0) {
    staged = std::make_unique<StagedWidgets>(rpt);
    if (staged->arb() == nullptr) return os_fault(kModule, __LINE__, "write_img - widget file create failed"), 0;
    RmBuf stage{};
    stage.wdgt_arb = staged->arb();
    copy_wdgts(&stage, rpt, img, widgets);
  }
  ARB* wfile = staged != nullptr ? staged->arb() : nullptr;
  // 4. Invisible characters, floating items, compression.
  RmExpImg* exp = rm_img_exp(img);
  if (rows_of(img) != 0) {
    if (exp == nullptr || exp->text == nullptr) return os_fault(kModule, __LINE__, "write_img - No ximg provided"), 0;
    if (exp->cells != nullptr) invis_chr(exp);
    float_item(rpt, img, wfile);
    if (img[IMG_COMPRESS] != 0) cmprs_img(img, wfile, rpt);
  }
  // 5. The window's cell.
  ImgWrite w{rpt, img, exp, buf, 0, 0, 1, wfile, 0};
  RmBuf* sub = nullptr;
  int64_t offset = 0;
  uint32_t base = 0;
  if (wnd != nullptr && wnd->kind == RM_WND_DOWNWARDS) {
    sub = rm_new_buf(rpt, uint16_t(std::max<int32_t>(wnd->cell_cols, 1)));
    if (sub == nullptr) return os_fault(kModule, __LINE__, "write_img - scroll down buf"), 0;
    w.buf = sub;
  }
  const int64_t start_col = get_le16(img + IMG_START_COL);
  bool placed = false;
  if (wnd != nullptr && wnd->used != 0) {
    scroll_pos(img, buf, wnd, msg_list, sub);
    placed = wnd->used != 0;
    if (placed && sub == nullptr) {
      base = uint32_t(std::max<int32_t>(wnd->cur_line - 1, 0));
      offset = wnd->cur_col - start_col;
    }
  }
  // A cell of a downwards window holds the image from its first column.
  if (sub != nullptr) offset = 1 - start_col;
  w.col0 = start_col + offset;
  // 6., 7. The columns, and where the image goes below what they hold.
  w.last_col = std::min<int64_t>(w.col0 + cols_of(img) - 1, w.buf->buf_width);
  if (!placed) base = highest_extent(w.buf, w.col0, w.last_col);
  // 8. A window placed now.
  if (wnd != nullptr && !placed) {
    if (wnd->rows < int64_t(base) + 1) {
      if (sub != nullptr) rm_destroy_buf(sub);
      return 1;
    }
    wnd->used = 1;
    wnd->start_line = wnd->cur_line = int32_t(base + 1);
    wnd->start_col = wnd->cur_col = int32_t(start_col);
    if (sub != nullptr) sub->buf_id = 1;
  }
  // 9. The blank lines before.
  RmBuf* b = w.buf;
  for (uint32_t i = 0; i < img[IMG_BLANK_BEFORE]; ++i) {
    const uint32_t line = ++base;
    if (held_line(b, line)) {
      b->work[RM_LINE_PRINTED] = 0;
      b->work[RM_LINE_KEEP] = i == 0 ? 1 : 0;
      const std::string blanks(size_t(std::max<int64_t>(w.last_col - w.col0 + 1, 0)), ' ');
      put_text(b, w.col0, reinterpret_cast<const uint8_t*>(blanks.data()), blanks.size());
      rewrite_line(b, "write_img() - buffer rewrite failed", __LINE__);
    } else {
      blank_line(b, line, 0, i == 0 ? 1 : 0);
      rm_add_line(b, b->work);
    }
    w.first = 0;
  }
  // 10., 11. The rows, the messages, the separator.
  uint32_t last = base;
  if (rows_of(img) != 0 && with_text) {
    last = fill_buffer(w, base, region);
    w.first = 0;
  }
  if (msg_list != 0) last = add_msg(w, msg_list, last);
  if (img[IMG_SEP] != ' ') last = add_separator(w, last);
  // 12. The columns' extents.
  const uint32_t end = last + img[IMG_BLANK_AFTER];
  for (int64_t c = std::max<int64_t>(w.col0, 1); c <= w.last_col; ++c) b->extents[c] = end;
  // 13. The cells' attributes are used.
  if (exp != nullptr && exp->cells != nullptr) std::memset(exp->cells, 0, size_t(exp->rows) * exp->cols * kImgCellSize);
  // 14. The trailing reserve.
  const uint32_t reserve = img[IMG_TRAIL];
  if (reserve == 0) {
    b->buf_last_line = std::max(b->buf_last_line, end);
  } else {
    for (uint32_t line = last + 1; line <= end; ++line) {
      if (held_line(b, line)) {
        b->work[RM_LINE_PRINTED] = 0;
        b->work[RM_LINE_KEEP] = 0;
        rewrite_line(b, "write_img() - buffer rewrite failed", __LINE__);
      } else {
        blank_line(b, line, 0, 0);
        rm_add_line(b, b->work);
      }
    }
    for (uint32_t line = end + 1; line <= end + reserve; ++line) {
      if (held_line(b, line)) {
        b->work[RM_LINE_PRINTED] = line > b->buf_last_line ? 1 : 0;
        b->work[RM_LINE_KEEP] = 0;
        rewrite_line(b, "write_img() - buffer rewrite failed", __LINE__);
      } else {
        blank_line(b, line, 1, 0);
        rm_add_line(b, b->work);
      }
    }
    b->buf_last_line = std::max(b->buf_last_line, end + reserve);
  }
  // 15. A downwards window's cell into its sub-buffer file; the window
  // flushed when its cells are all used.
  if (wnd != nullptr) {
    if (sub != nullptr) rm_put_sub_buf(*wnd, sub->buf_id, sub);
    uint8_t rec[RM_WND_SIZE] = {};
    put_le16(rec + RM_WND_ID, wnd->id);
    if (rm_rec_get(buf->wnd_arb, rec, RM_WND_SIZE, true)) {
      rm_put_wnd(rec, *wnd);
      if (!rm_rec_put(buf->wnd_arb, rec, RM_WND_SIZE, true)) checkstat(buf->wnd_arb->arb_stat, "write_img()", kModule, __LINE__);
    }
    if (sub != nullptr && wnd->used == wnd->count) rm_flush_reg(rpt, buf, wnd, buf->work);
  }
  // 16.
  if (alog_logging(rm_log(), 4)) {
    alog_log(rm_log(), 4, "rm_write_img_ex() - img_id = %03d\n", int(number));
    rm_dump_buf(buf, "buffer contents");
  }
  return 1;
}

int rm_write_img(rpt_blk* rpt, uint16_t number, uint32_t msg_list, uint32_t buf_no, RmWnd* wnd) {
  return rm_write_img_exx(rpt, number, msg_list, buf_no, nullptr, nullptr, wnd, 1);
}

int rm_write_img_ex(void* report, uint16_t number, uint32_t msg_file, int buf_no, const void* wdgt_file, int, int) {
  if (report == nullptr) return 0;
  return rm_write_img_exx(static_cast<rpt_blk*>(report), number, msg_file, uint32_t(buf_no),
                          static_cast<ARB*>(const_cast<void*>(wdgt_file)), nullptr, nullptr, 1);
}
