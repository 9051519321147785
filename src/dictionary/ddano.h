// Dictionary numbers of compiled elements: the least form until the
// BITMAP file keeps them. A number already given is kept; else the group
// takes its next free one.
#pragma once

#include <cstdint>

struct DdCtx;

// Kind 4: a work field. `row` and `col` place it in the group's map (kept
// for the BITMAP file); `name` is its 22-character name. The number in
// *number stays when not 0, else it gets one above every element's and
// every number this compile gave. 1, or 0 when no number is left.
int proc_ano(DdCtx* ctx, int kind, uint8_t row, uint8_t col, const uint8_t* name, uint32_t* number);
