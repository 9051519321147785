// Tests on application ids (see appid.h). Stateless.
#include "foundation/internal/appid.h"

#include <cstddef>
#include <cstring>

namespace {
// Tells whether an application id is in one of two fixed lists, comparing just its first three
// bytes in exact case, so an id needs no terminator but must have three readable bytes.
bool ap_in(const char* ap, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(ap, list[i], 3) == 0) return true;
  return false;
}
}  // namespace

uint8_t IS_ZUV_AP(const char* ap) {
  static const char* const kOwn[] = {"0AD", "0SU", "0DF", "0SA", "0DB", "SQL",
                                     "0DX", "1LT", "0RG", "0AI", "0CD", "0LA"};
  return ap_in(ap, kOwn, 12);
}

uint8_t IS_SYS_AP(const char* ap) {
  static const char* const kAdmin[] = {"0SA", "0AI", "0CD"};
  return ap_in(ap, kAdmin, 3);
}
