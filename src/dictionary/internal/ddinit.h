// The initial-value and null-value images of a compiled file: each plain
// element's null value and initial value in its stored form at its offset,
// every occurrence a copy of the first.
#pragma once

#include <cstdint>

struct DdCtx;

// The element's null value into the context's null image: blanks for
// alpha, logic and alpha dates; all ones for binary dates and coded
// values; zero for a binary element without null text. 1, or 0 after the
// message of a null text that does not convert.
int null_etoi(DdCtx* ctx, const uint8_t* element);
// The element's initial value into the initial image; a blank initial
// value, or one that does not convert, leaves the null bytes there. The
// messages of a bad value do not fail the file: 1, except for a variable
// packed value that does not convert (0).
int init_etoi(DdCtx* ctx, const uint8_t* element);
