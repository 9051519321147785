// Whether a memory file holds no record, for callers that would otherwise
// walk an empty work file to find nothing (mmfile.cpp).
#pragma once

struct ARB;

// 1 when the handle is on an active stream of a memory file of this
// session that holds no record, so that no walk or read of it finds one;
// 0 for any other file, or none.
int fm_mem_empty(const ARB* arb);
