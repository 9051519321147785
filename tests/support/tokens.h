// Token items for test token sources (cv_set_token_source).
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "foundation/cvalp.h"

// A token of a list: its value and its text, blank-filled.
inline CvTokenItem token_item(uint32_t value, const char* text) {
  CvTokenItem t{};
  t.value = value;
  std::memset(t.text, ' ', sizeof t.text);
  std::memcpy(t.text, text, std::min(std::strlen(text), sizeof t.text));
  return t;
}
