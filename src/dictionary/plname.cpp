// Names from stamps (plname.h). Two characters carry the day modulo 31^2,
// six carry the rest of the day (in whole days of hundredths) plus the
// hundredths, base 31 over an alphabet without vowels; the last character
// takes what is left over without reduction.
#include "dictionary/plname.h"

#include "foundation/coding.h"

namespace {
constexpr char kAlphabet[] = "BCDFGHJKLMNPQRSTVWXYZ0123456789";
constexpr uint64_t kBase = 31;
constexpr uint64_t kDayHundredths = 8640000;
constexpr uint32_t kDays = 36500;
}  // namespace

int pl_gen_nam(const void*, const uint8_t* stamp8, char* name8) {
  uint64_t d = get_le32(stamp8) % kDays;
  uint64_t t = get_le32(stamp8 + 4);
  name8[0] = kAlphabet[d % kBase];
  name8[1] = kAlphabet[(d / kBase) % kBase];
  uint64_t v = (d / (kBase * kBase)) * kDayHundredths + t;
  for (int i = 2; i < 7; ++i) {
    name8[i] = kAlphabet[v % kBase];
    v /= kBase;
  }
  // What is left indexes the alphabet reduced like the others: a valid
  // stamp leaves less than 31, a damaged one would read past the end.
  name8[7] = kAlphabet[v % kBase];
  return 1;
}
