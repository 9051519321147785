// Report images: compiled into the report (image-line, item and
// characteristic files) and loaded into their expanded images.
#include "report/internal/rmimg.h"

#include <algorithm>
#include <cstring>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/alog.h"
#include "foundation/cnv.h"
#include "foundation/cv.h"
#include "foundation/coding.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg_state.h"
#include "report/rm.h"

namespace rmimg_state {

HandleTable<RmExpImg> g_imgs("report expanded images");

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
  put_le32(block + IMG_EXP, g_imgs.put(exp));
  block[IMG_LOADED] = 0;
  // 3. The block into the image-line file, and back.
  const size_t len = rm_img_rec_len(rows, cols);
  std::memset(block + IMG_TEXT + size_t(rows) * cols, 0, len - IMG_TEXT - size_t(rows) * cols);
  if (!rm_rec_put(rpt->img_arb, block, uint16_t(len), false)) checkstat(rpt->img_arb->arb_stat, "cmpl_img - write", kModule, __LINE__);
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
  out->assign(rm_img_rec_len(kImgMaxRows, kImgMaxCols), 0);
  put_le16(out->data() + IMG_NO, number);
  if (!rm_rec_get(rpt->img_arb, out->data(), uint16_t(out->size()), hold)) return 0;
  out->resize(rm_img_rec_len(get_le32(out->data() + IMG_ROWS), get_le32(out->data() + IMG_COLS)));
  return 1;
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
  // 1. The block; an image of no rows is ready as it is.
  std::vector<uint8_t> block;
  if (rpt->img_arb == nullptr) return os_fault(kModule, __LINE__, "Image read failed"), 0;
  if (!rm_img_block(rpt, number, &block, true)) checkstat(rpt->img_arb->arb_stat, "Image read failed", kModule, __LINE__);
  const uint32_t rows = get_le32(block.data() + IMG_ROWS), cols = get_le32(block.data() + IMG_COLS);
  RmExpImg* exp = rm_img_exp(block.data());
  if (rows == 0 || cols == 0 || exp == nullptr) return 1;
  // 2. The text, the row flags cleared.
  std::memcpy(exp->text, block.data() + IMG_TEXT, size_t(rows) * cols);
  std::memset(exp->row_flags, 0, sizeof exp->row_flags);
  // 3. Each characteristic over its length, on into the next rows.
  uint8_t chr[kCchrSize] = {};
  put_le32(chr + CCHR_IMG_SEQ, number);
  if (!rm_rec_start(rpt->chr_arb, chr, kCchrSize)) checkstat(rpt->chr_arb->arb_stat, "can't start rpt_chr_arb", kModule, __LINE__);
  while (rm_rec_next(rpt->chr_arb, chr, kCchrSize) && get_le32(chr + CCHR_IMG_SEQ) == number) {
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
  // 4. Each item's external text at its place in the text.
  for (std::vector<uint8_t>& itm : rm_img_items(rpt, number, "can't start rpt_itm_arb")) {
    const uint32_t row = get_le32(itm.data() + CITM_ROW), col = get_le32(itm.data() + CITM_COL);
    // An item that does not fit on the image is never pointed into it.
    const uint32_t i_rows = get_le32(itm.data() + CITM_CNV + cnv_off::rows);
    const uint32_t i_cols = get_le32(itm.data() + CITM_CNV + cnv_off::width);
    if (row < 1 || row > rows || col < 1 || col > cols || i_rows > rows - row + 1 || i_cols > cols - col + 1) continue;
    if (!rm_get_itm(rpt, number, int32_t(row), int32_t(col), itm.data(), true)) continue;
    uint8_t* cnv = itm.data() + CITM_CNV;
    uint8_t* place = exp->text + size_t(row - 1) * cols + col - 1;
    const uint32_t old = get_le32(cnv + cnv_off::ext_buf);
    if (old == 0 || cv_addr_get(old) != place) {
      if (old != 0) cv_addr_release(old);
      put_le32(cnv + cnv_off::ext_buf, cv_addr_put(place));
    }
    put_le32(cnv + cnv_off::row_stride, cols);
    if (!rm_rec_put(rpt->itm_arb, itm.data(), kCitmSize, true)) checkstat(rpt->itm_arb->arb_stat, "Item rewrite failed", kModule, __LINE__);
    AlogChannel* log = rm_log();
    if (alog_logging(log, 16)) {
      alog_log(log, 16, "rm_exec_img(%d) - cwdgt_nam = %-.30s, img->img_id(%d), itm_group(%d)\n", int(number),
               reinterpret_cast<const char*>(itm.data() + CITM_FLD_NAME), int(number), int(get_le32(itm.data())));
      const size_t len = std::min<size_t>(get_le16(cnv + cnv_off::ext_len), size_t(rows) * cols - size_t(place - exp->text));
      alog_log(log, 16, "%.*s\n", int(len), reinterpret_cast<const char*>(place));
    }
  }
  // 5. Loaded.
  block[IMG_LOADED] = 1;
  if (!rm_rec_put(rpt->img_arb, block.data(), uint16_t(block.size()), true)) checkstat(rpt->img_arb->arb_stat, "Image rewrite failed", kModule, __LINE__);
  return 1;
}

void rm_img_release(rpt_blk* rpt) {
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

std::vector<std::vector<uint8_t>> rm_img_items(rpt_blk* rpt, uint16_t number, const char* what) {
  std::vector<std::vector<uint8_t>> out;
  uint8_t itm[kCitmSize] = {};
  put_le32(itm + CITM_IMG_SEQ, number);
  if (!rm_rec_start(rpt->itm_arb, itm, kCitmSize)) checkstat(rpt->itm_arb->arb_stat, what, kModule, __LINE__);
  while (rm_rec_next(rpt->itm_arb, itm, kCitmSize) && get_le32(itm + CITM_IMG_SEQ) == number)
    out.emplace_back(itm, itm + kCitmSize);
  return out;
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
  if (!rm_rec_put(rpt->img_arb, block.data(), uint16_t(block.size()), true)) checkstat(rpt->img_arb->arb_stat, "Image rewrite failed", kModule, __LINE__);
  return rpt->prt_img_no;
}
