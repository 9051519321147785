// Report buffers (internal/rmbuf.h).
#include "report/internal/rmbuf.h"

#include <cstring>

#include "formats/rptblk.h"
#include "foundation/coding.h"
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

void rm_put_span(uint8_t* at, const PlbSpan& span) {
  put_le32(at, span.attr);
  put_le16(at + 4, span.start);
  put_le16(at + 6, span.len);
  at[8] = span.colour;
  std::memset(at + 9, 0, 3);
}

PlbSpan rm_get_span(const uint8_t* at) { return PlbSpan{get_le32(at), get_le16(at + 4), get_le16(at + 6), at[8], {}}; }
