// Module names from a naming stamp (u32 day, u32 hundredths of a second):
// eight characters of the 31-character alphabet.
#include <cstdint>

#include "foundation/coding.h"

void pl_gen_nam(const uint8_t stamp[8], char out[8]) {
  static const char kAlpha[] = "BCDFGHJKLMNPQRSTVWXYZ0123456789";
  uint64_t d = get_le32(stamp) % 36500u;
  uint64_t t = get_le32(stamp + 4);
  out[0] = kAlpha[d % 31];
  out[1] = kAlpha[(d / 31) % 31];
  uint64_t v = (d / 961) * 8640000u + t;
  for (int i = 2; i < 7; ++i) {
    out[i] = kAlpha[v % 31];
    v /= 31;
  }
  // A damaged stamp's hundredths word may take v past 31^6: reduced, the
  // last character stays inside the alphabet.
  out[7] = kAlpha[v % 31];
}
