// RT_SECR_BITS: a window of a security bit string as characters (rtsecr.h).
#include "rtlib/internal/rtsecr.h"

#include <algorithm>

#include "foundation/coding.h"
#include "rtlib/internal/rtpass.h"

void rt_secr_bits(uint16_t first, char* window, size_t window_len, uint8_t* bits, size_t bits_len, bool to_bits) {
  const size_t n = std::min(window_len, kSecrWindow);
  for (size_t i = 0; i < n; ++i) {
    // Bits count from the low end of each byte: first 10 and i 3 give k 13, which is byte 1 with
    // mask 0x20.
    const size_t k = size_t(first) + i;
    const size_t byte = k / 8;
    const uint8_t mask = uint8_t(1u << (k % 8));
    if (!to_bits) {
      // A bit past the end of the string reads as '0', while a write to one is skipped.
      window[i] = byte < bits_len && (bits[byte] & mask) != 0 ? '1' : '0';
    } else if (byte < bits_len) {
      bits[byte] = window[i] == '1' ? uint8_t(bits[byte] | mask) : uint8_t(bits[byte] & ~mask);
    }
  }
}

namespace rtsecr {

int RT_SECR_BITS(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(1) == nullptr || a.data(2) == nullptr) return 0;
  const uint8_t* p = a.data(0);
  // A one-byte start is taken as the number itself, and an absent or empty one starts the window
  // at bit 0.
  uint16_t first = 0;
  if (p != nullptr && a.size(0) >= 2) first = get_le16(p);
  else if (p != nullptr && a.size(0) == 1) first = p[0];
  // Without a fifth argument that begins with '1', the bits are read into the window.
  const bool to_bits = a.data(4) != nullptr && a.size(4) >= 1 && a.chars(4)[0] == '1';
  rt_secr_bits(first, a.chars(1), a.size(1), a.data(2), a.size(2), to_bits);
  return 1;
}

}  // namespace rtsecr
