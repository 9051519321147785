// An element description as cv_bld_sitm gives it without an item: blank
// masks and token name, blank fill, no token list, one row of any width,
// blank input allowed, masks as given.
#pragma once

#include <cstring>

#include "foundation/internal/cv.h"

inline cv_elem test_elem(uint8_t type, uint16_t len) {
  cv_elem e{};
  e.type = type;
  e.int_len = len;
  e.rows = 1;
  e.width = 32767;
  e.tok_kind = 255;
  e.fill = ' ';
  e.blank_ok = 1;
  e.tok_valid = 1;
  e.mask_as_given = 1;
  std::memset(e.st_mask, ' ', sizeof e.st_mask);
  std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
  std::memset(e.tok_name, ' ', sizeof e.tok_name);
  std::memcpy(e.ap, "ABC", 3);
  return e;
}

// A C string's bytes, as the conversion calls take them.
inline const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
