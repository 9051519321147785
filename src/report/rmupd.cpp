// Updates of a loaded report image: attribute rectangles, and the runtime
// subroutine OP_UPD_CHR that sets them from ILF code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/report.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = "RMUPD.C";

// Every cell of the rectangle of the image whose header is `head`; the
// rectangle off the image is the internal error.
int upd_rect(const uint8_t* head, const RmChrUpd& upd, int32_t value, int32_t mask) {
  const int64_t rows = get_le32(head + IMG_ROWS), cols = get_le32(head + IMG_COLS);
  // The rectangle comes from ILF code: its lower bounds are checked as
  // its upper ones.
  if (upd.row < 1 || upd.col < 1 || upd.rows < 0 || upd.cols < 0 || int64_t(upd.row) + upd.rows - 1 > rows ||
      int64_t(upd.col) + upd.cols - 1 > cols) {
    os_fault(kModule, __LINE__, "upd_chr - characteristic doesn't fit on image");
    return 0;
  }
  RmExpImg* exp = rm_img_exp(head);
  if (exp == nullptr || exp->cells == nullptr) return 1;
  const uint32_t keep = ~uint32_t(mask), set = uint32_t(value) & uint32_t(mask);
  for (int32_t r = upd.row; r < upd.row + upd.rows; ++r) {
    uint8_t* cell = exp->cells + (size_t(r - 1) * exp->cols + size_t(upd.col - 1)) * kImgCellSize;
    for (int32_t c = 0; c < upd.cols; ++c, cell += kImgCellSize) put_le32(cell + CELL_ATTR, (get_le32(cell + CELL_ATTR) & keep) | set);
  }
  return 1;
}

// The header of image `no` into `head` (IMG_TEXT bytes); false when the
// report has no such image. An image the report keeps gives the fields its
// updates read without a read of its block.
bool img_head(rpt_blk* rpt, uint32_t no, uint8_t* head) {
  if (const RmExpImg* kept = rm_kept_img(rpt, no)) {
    rm_kept_head(kept, head);
    return true;
  }
  uint16_t stored = 0;
  return no <= UINT16_MAX && rm_img_view(rpt, uint16_t(no), head, &stored) != nullptr;
}

}  // namespace

int rm_upd_chr(rpt_blk* rpt, const RmChrUpd& upd, int32_t value, int32_t mask) {
  uint8_t head[IMG_TEXT];
  if (!img_head(rpt, upd.img, head)) {
    os_fault(kModule, __LINE__, "upd_chr - can't find image block");
    return 0;
  }
  return upd_rect(head, upd, value, mask);
}

int rm_upd_itm(rpt_blk* rpt, uint8_t* item, int32_t value, int32_t mask) {
  static_assert(CITM_ROW == wm::item_off::row && CITM_COL == wm::item_off::col && CITM_CNV == wm::item_off::cnv);
  // 1. The image, read once: its header serves the rectangle and the place
  // too; the report's item from the image's kept items.
  const uint32_t no = get_le32(item + CITM_IMG_SEQ);
  const int32_t row = int32_t(get_le32(item + CITM_ROW)), col = int32_t(get_le32(item + CITM_COL));
  uint8_t head[IMG_TEXT];
  RmItemList items;
  const uint8_t* own = nullptr;
  if (rpt->itm_arb != nullptr && no != 0 && img_head(rpt, no, head)) {
    items = rm_img_items(rpt, head, "upd_itm - can't start item file");
    own = items.find(row, col);
  }
  if (own == nullptr) {
    rpt->status = RPT_NO_ITEM;
    return 0;
  }
  // 2. Its text, type and length into the caller's copy.
  uint8_t* cnv = item + CITM_CNV;
  const uint8_t* mine = own + CITM_CNV;
  std::memcpy(cnv + cnv_off::ext_buf, mine + cnv_off::ext_buf, 4);
  cnv[cnv_off::type] = mine[cnv_off::type];
  std::memcpy(cnv + cnv_off::ext_len, mine + cnv_off::ext_len, 2);
  // 3. Only a loaded image has its texts.
  if (head[IMG_LOADED] == 0) {
    rpt->status = RPT_IMG_EMPTY;
    return 0;
  }
  // 4. The item's rectangle.
  const int32_t rows = std::max<int32_t>(int32_t(get_le32(mine + cnv_off::rows)), 1);
  const int32_t cols = int32_t(get_le32(mine + cnv_off::width));
  if (mask != 0 && !upd_rect(head, RmChrUpd{no, row, col, rows, cols}, value, mask)) return 0;
  // 5. The value edited into the image text, the rows at the image's width.
  if (item[wm::item_off::cnv_flag] != 0 && get_le32(cnv + cnv_off::ext_buf) != 0) {
    put_le32(cnv + cnv_off::row_stride, get_le32(head + IMG_COLS));
    put_le32(cnv + cnv_off::rows, uint32_t(rows));
    put_le32(cnv + cnv_off::width, uint32_t(cols));
    cv_itoe(cnv);
    // The report's item keeps the way to the value, for the widgets that
    // take the item's internal value; rewritten only when that way changed
    // (a detail line's items name the same value line after line).
    constexpr size_t kWords[] = {cnv_off::int_addr, cnv_off::int_ref, cnv_off::null_addr};
    constexpr size_t kBytes[] = {cnv_off::int_addr_ind, cnv_off::int_ref_ind, cnv_off::addr_mode};
    bool same = true;
    for (size_t at : kWords) same = same && std::memcmp(mine + at, cnv + at, 4) == 0;
    for (size_t at : kBytes) same = same && mine[at] == cnv[at];
    if (!same) {
      uint8_t kept[kCitmSize];
      std::memcpy(kept, own, kCitmSize);
      for (size_t at : kWords) std::memcpy(kept + CITM_CNV + at, cnv + at, 4);
      for (size_t at : kBytes) kept[CITM_CNV + at] = cnv[at];
      rm_put_itm(rpt, items, kept);
    }
  }
  return 1;
}

int op_upd_chr(PCB* pcb, const uint8_t* area) {
  if (pcb == nullptr || area == nullptr || pcb->rpt_blk == nullptr || pcb->cur_img == nullptr) return 0;
  uint32_t img = 0;
  for (uint32_t i = 1; pcb->img_tbl != nullptr && i <= pcb->img_cnt; ++i)
    if (pcb->img_tbl[i].cimg == pcb->cur_img) img = pcb->img_tbl[i].rpt_img;
  if (img == 0) return 0;
  const int32_t bits = int32_t(get_le32(area));
  const RmChrUpd upd{img, int32_t(get_le32(area + 4)), int32_t(get_le32(area + 8)), int32_t(get_le32(area + 12)),
                     int32_t(get_le32(area + 16))};
  return rm_upd_chr(static_cast<rpt_blk*>(pcb->rpt_blk), upd, bits, bits);
}

int OP_UPD_CHR(void* const* args, int count) {
  if (count < 2 || args[0] == nullptr || args[1] == nullptr) return 0;
  return op_upd_chr(static_cast<PCB*>(args[0]), static_cast<const uint8_t*>(args[1]));
}
