// The display text of internal values through compiled conversion blocks,
// for the writers of logs and audit events (implemented in cvsitm.cpp and
// cv.cpp).
#pragma once

#include <cstdint>
#include <string>

// cv_get_cnv (foundation/cv.h) compiled for a display area: two u32, the
// second the area's width.
int cv_get_cnv_area(uint8_t* cnv, const uint8_t* delem, const char* ap3, const char* ver2, const uint32_t* area);

// The text of the value at `value` through the compiled cnv (its display
// width, at least 1): 1, or 0 when the value does not convert (a number cut
// to the width converts); the cnv's status tells which.
int cv_itoe_text(uint8_t* cnv, uint8_t* value, std::string* text);
