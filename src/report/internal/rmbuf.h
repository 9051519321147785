// Report buffers: the stacks into which a report's images are written
// before printing. The least form a report needs to exist: its two base
// buffers, numbered and chained, made from the report's pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/pm.h"

struct rpt_blk;

// A report buffer's line record (work file "BL"): the line's number, its
// span count, its printed and keep flags, one byte, then its text.
enum RmLineOffset : size_t {
  RM_LINE_NO = 0,      // u32 line within the buffer, from 1
  RM_LINE_SPANS = 4,   // u32 spans of the line in the characteristics file
  RM_LINE_PRINTED = 8, // 1 once printed
  RM_LINE_KEEP = 9,    // keep-together flag
  RM_LINE_BYTE = 10,
  RM_LINE_TEXT = 11,   // the buffer's width of characters
};
// A characteristic record (work file "BC"): the line and one attribute
// span as a print line carries it.
enum RmChrOffset : size_t {
  RM_CHR_LINE = 0,   // u32
  RM_CHR_SPAN = 4,   // the 12-byte span: u32 attribute, u16 start, u16 length, colour, 3 filler
  RM_CHR_SIZE = 16,
};
inline constexpr size_t rm_line_size(uint16_t width) { return RM_LINE_TEXT + width; }

// The 12 bytes of a span, and back.
void rm_put_span(uint8_t* at, const PlbSpan& span);
PlbSpan rm_get_span(const uint8_t* at);

struct RmBuf {
  uint16_t buf_id;     // number in its stack, 0 for a base
  uint16_t buf_width;  // columns
  uint32_t buf_last_line;
  RmBuf* below;        // the buffer under this one (null for a base)
  RmBuf* next;         // spare successors kept for reuse
};

// A new buffer on top of `on` (null: a new base) of the report's width;
// null with the report's status RPT_CREATE_FAILED when none can be made.
RmBuf* rm_start(rpt_blk* rpt, RmBuf* on);
// Frees a buffer with its spare successors.
void rm_destroy_buf(rpt_blk* rpt, RmBuf* buf);
