// Updates of a loaded report image: attribute rectangles, and the runtime
// subroutine OP_UPD_CHR that sets them from ILF code.
#include <cstring>
#include <vector>

#include "formats/emfmt.h"
#include "formats/rptblk.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "procrt/procrt.h"
#include "report/internal/rmimg.h"
#include "report/report.h"

namespace {

constexpr const char* kModule = "RMUPD.C";

}  // namespace

int rm_upd_chr(rpt_blk* rpt, const RmChrUpd& upd, int32_t value, int32_t mask) {
  std::vector<uint8_t> block;
  if (upd.img > UINT16_MAX || !rm_img_block(rpt, uint16_t(upd.img), &block)) {
    os_fault(kModule, __LINE__, "upd_chr - can't find image block");
    return 0;
  }
  const int64_t rows = get_le32(block.data() + IMG_ROWS), cols = get_le32(block.data() + IMG_COLS);
  // The rectangle comes from ILF code: its lower bounds are checked as
  // its upper ones.
  if (upd.row < 1 || upd.col < 1 || upd.rows < 0 || upd.cols < 0 || int64_t(upd.row) + upd.rows - 1 > rows ||
      int64_t(upd.col) + upd.cols - 1 > cols) {
    os_fault(kModule, __LINE__, "upd_chr - characteristic doesn't fit on image");
    return 0;
  }
  RmExpImg* exp = rm_img_exp(block.data());
  if (exp == nullptr || exp->cells == nullptr) return 1;
  for (int32_t r = upd.row; r < upd.row + upd.rows; ++r) {
    for (int32_t c = upd.col; c < upd.col + upd.cols; ++c) {
      uint8_t* cell = exp->cells + (size_t(r - 1) * exp->cols + size_t(c - 1)) * kImgCellSize;
      const uint32_t attr = (get_le32(cell + CELL_ATTR) & ~uint32_t(mask)) | (uint32_t(value) & uint32_t(mask));
      put_le32(cell + CELL_ATTR, attr);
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
