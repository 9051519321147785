// Token items for test token sources (cv_set_token_source).
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/conversions.h"

// A token of a list: its value and its text, blank-filled.
inline CvTokenItem token_item(uint32_t value, const char* text) {
  CvTokenItem t{};
  t.value = value;
  std::memset(t.text, ' ', sizeof t.text);
  std::memcpy(t.text, text, std::min(std::strlen(text), sizeof t.text));
  return t;
}

// A token source (cv_set_token_source) whose every list holds token 2, its
// text naming the version it was read for: "Green 01", "Green 02".
inline int versioned_token_source(const uint8_t*, const uint8_t* ver2, uint8_t, const uint8_t*,
                                  std::vector<CvTokenItem>* tokens, uint8_t*) {
  tokens->push_back(token_item(2, ("Green " + std::string(reinterpret_cast<const char*>(ver2), 2)).c_str()));
  return 1;
}
