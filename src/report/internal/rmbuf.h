// Report buffers: the stacks into which a report's images are written
// before printing. The least form a report needs to exist: its two base
// buffers, numbered and chained, made from the report's pool.
#pragma once

#include <cstdint>

struct rpt_blk;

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
