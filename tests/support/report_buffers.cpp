// Report buffers written as the image writer writes them
// (report_buffers.h).
#include "support/report_buffers.h"

#include <algorithm>
#include <cstring>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "report/internal/rmbuf.h"
#include "report/rm.h"

// Builds report buffers line by line and makes or ends the report around them. rb_write fetches
// the line's record or starts a blank one, overlays the text, then stores it and adds a record for
// each span. Columns count from 1, and extents and the last line only ever grow.
int rb_write(RmBuf* b, uint32_t line, uint16_t col, const std::string& text, uint8_t keep,
             const std::vector<PlbSpan>& spans) {
  const uint16_t len = uint16_t(rm_line_size(b->buf_width));
  std::vector<uint8_t> rec(len, 0);
  put_le32(rec.data() + RM_LINE_NO, line);
  const bool had = rm_rec_get(b->lines_arb, rec.data(), len, true) != 0;
  if (!had) {
    std::memset(rec.data(), 0, len);
    put_le32(rec.data() + RM_LINE_NO, line);
    std::memset(rec.data() + RM_LINE_TEXT, ' ', b->buf_width);
    rec[RM_LINE_KEEP] = keep;
  }
  // Text past the width is dropped: at width 80, "abc" from column 79 stores a and b.
  for (size_t i = 0; i < text.size() && col + i <= b->buf_width; ++i) {
    rec[RM_LINE_TEXT + col - 1 + i] = uint8_t(text[i]);
    b->extents[col + i] = std::max(b->extents[col + i], line);
  }
  // Added to the stored count, since an existing line may already have spans.
  put_le32(rec.data() + RM_LINE_SPANS, get_le32(rec.data() + RM_LINE_SPANS) + uint32_t(spans.size()));
  if (had) {
    if (!rm_rec_put(b->lines_arb, rec.data(), len, true)) return 0;
  } else {
    rm_add_line(b, rec.data());
  }
  for (const PlbSpan& s : spans) {
    uint8_t c[RM_CHR_SIZE];
    put_le32(c + RM_CHR_LINE, line);
    rm_put_span(c + RM_CHR_SPAN, s);
    if (!rm_add_chr(b, c)) return 0;
  }
  b->buf_last_line = std::max(b->buf_last_line, line);
  return 1;
}

rpt_blk* rb_report(const char* name, uint16_t width, char* path) {
  if (rm_init() != 1) return nullptr;
  char rname[30];
  std::memset(rname, ' ', sizeof rname);
  std::memcpy(rname, name, std::min(std::strlen(name), sizeof rname));
  char fmt[10];
  std::memset(fmt, ' ', sizeof fmt);
  return rm_create(rname, "        ", width, path, fmt, nullptr);
}

void rb_drop(rpt_blk* rpt) {
  if (rpt == nullptr) return;
  // Must come before rm_cleanup, which would otherwise act on the report's earlier print setting.
  rpt->prt_set[kPdf1Print] = '0';
  rm_cleanup(nullptr, rpt);
}
