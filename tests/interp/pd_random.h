// Random packed fields for the differential tests of the arithmetic: a
// field of `len` bytes with all its digits, a few or any number of them,
// nines at the edge of the field, every sign nibble, now and then a nibble
// that is no digit or a blank field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

inline int pd_pick(std::mt19937_64& rng, int n) { return int(rng() % uint64_t(n)); }

inline std::vector<uint8_t> random_pd(std::mt19937_64& rng, int len) {
  std::vector<uint8_t> b(size_t(len), 0);
  int cap = 2 * len - 1;
  int kind = pd_pick(rng, 10);
  int nd = kind < 3 ? cap : kind < 5 ? std::min(cap, pd_pick(rng, 4)) : pd_pick(rng, cap + 1);
  for (int pos = 0; pos < nd; ++pos) {  // pos 0: the units digit
    int d = kind == 0 ? 9 : pd_pick(rng, 10);
    size_t byte = size_t(len - 1 - (pos + 1) / 2);
    b[byte] |= uint8_t((pos % 2 == 0) ? d << 4 : d);
  }
  static const uint8_t kSigns[] = {0x0C, 0x0D, 0x0F, 0x0A, 0x0B, 0x0E, 0x00, 0x09};
  b[size_t(len - 1)] |= kSigns[pd_pick(rng, 8)];
  if (pd_pick(rng, 25) == 0) b[size_t(pd_pick(rng, len))] |= 0xA0;  // a nibble that is no digit
  if (pd_pick(rng, 40) == 0) std::fill(b.begin(), b.end(), uint8_t(' '));
  return b;
}

// A field of `len` bytes whose value hides digits a fast path may lose: a
// zero (of either sign nibble), a few digits followed by zeros (a product
// of such values keeps trailing zero decimals), a 5 followed by zeros (a
// rounding tie wherever it is cut), a run of nines (a carry through every
// digit), or digits up to the 17th position and beyond (rounding at the
// 17th digit), each with a random sign nibble.
inline std::vector<uint8_t> hidden_pd(std::mt19937_64& rng, int len) {
  std::vector<uint8_t> b(size_t(len), 0);
  const int cap = 2 * len - 1;
  auto put = [&](int pos, int d) {  // pos 0: the units digit
    if (pos < cap) b[size_t(len - 1 - (pos + 1) / 2)] |= uint8_t((pos % 2 == 0) ? d << 4 : d);
  };
  const int kind = pd_pick(rng, 5);
  const int zeros = pd_pick(rng, cap + 1);
  switch (kind) {
    case 0: break;  // zero
    case 1:         // digits, then zeros
      for (int pos = zeros; pos < std::min(cap, zeros + 1 + pd_pick(rng, 4)); ++pos) put(pos, 1 + pd_pick(rng, 9));
      break;
    case 2: put(zeros, 5); break;  // a tie
    case 3:                        // nines
      for (int pos = 0; pos < std::min(cap, 1 + zeros); ++pos) put(pos, 9);
      break;
    default:  // 16 to 18 digits where the field holds them
      for (int pos = 0; pos < std::min(cap, 16 + pd_pick(rng, 3)); ++pos) put(pos, pd_pick(rng, 10));
      break;
  }
  static const uint8_t kSigns[] = {0x0C, 0x0D, 0x0F, 0x0C, 0x0D};
  b[size_t(len - 1)] |= kSigns[pd_pick(rng, 5)];
  return b;
}

// The length of a packed field of `digits` declared digits (its bytes
// hold 2 * len - 1 digit nibbles).
inline int pd_len_of_digits(int digits) { return digits / 2 + 1; }
