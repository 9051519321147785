// Report buffers (internal/rmbuf.h).
#include "report/internal/rmbuf.h"

#include "formats/rptblk.h"
#include "foundation/mm.h"
#include "foundation/ut.h"

RmBuf* rm_start(rpt_blk* rpt, RmBuf* on) {
  if (rpt == nullptr || rpt->pool == nullptr) {
    if (rpt != nullptr) rpt->status = RPT_CREATE_FAILED;
    return nullptr;
  }
  auto* b = static_cast<RmBuf*>(mm_alloc(rpt->pool, sizeof(RmBuf)));
  *b = RmBuf{};
  b->buf_id = on != nullptr ? uint16_t(on->buf_id + 1) : 0;
  b->buf_width = rpt->line_width;
  b->below = on;
  rpt->status = RPT_OK;
  return b;
}

void rm_destroy_buf(rpt_blk*, RmBuf* buf) {
  while (buf != nullptr) {
    RmBuf* next = buf->next;
    mm_free(buf);
    buf = next;
  }
}
