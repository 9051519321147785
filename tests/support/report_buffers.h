// Report buffers written as the image writer writes them: text into a
// line from a column, with its keep flag and spans, the column extents and
// last line kept (report/internal/rmbuf.h). The buffer and paging tests
// build their buffers with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/pm.h"

struct RmBuf;
struct rpt_blk;

// A text report named `name`, `width` columns, from rm_create after
// rm_init; its print file's path into `path` (kPmPathLen). The report's
// status tells whether it was made.
rpt_blk* rb_report(const char* name, uint16_t width, char* path);
// Ends such a report without printing it (null: nothing).
void rb_drop(rpt_blk* rpt);

// Writes `text` into line `line` from column `col` (a new line takes
// `keep`); 1, or 0 when a record is refused.
int rb_write(RmBuf* b, uint32_t line, uint16_t col, const std::string& text, uint8_t keep = 0,
             const std::vector<PlbSpan>& spans = {});
