// The display text of internal values through compiled conversion blocks,
// for the writers of logs and audit events, and a typed text back into a
// value for the window manager's editing (implemented in cvsitm.cpp and
// cv.cpp).
#pragma once

#include <cstdint>
#include <string>

// cv_get_cnv (foundation/internal/cv.h) compiled for a display area: two u32, the
// second the area's width.
int cv_get_cnv_area(uint8_t* cnv, const uint8_t* delem, const char* ap3, const char* ver2, const uint32_t* area);

// The text of the value at `value` through the compiled cnv (its display
// width, at least 1): 1, or 0 when the value does not convert (a number cut
// to the width converts); the cnv's status tells which.
int cv_itoe_text(uint8_t* cnv, uint8_t* value, std::string* text);
// The other way: a text as typed (blank padded or cut to the cnv's display
// length) into the value at `value`: 1, or 0 with the cnv's status when the
// text does not convert (the value may then hold part of it).
int cv_etoi_text(uint8_t* cnv, const std::string& text, uint8_t* value);
