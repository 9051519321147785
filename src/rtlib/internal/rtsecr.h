// Security bit strings edited as text: a window of up to 100 bits of a
// caller's bit string, from a given bit number on, turned into characters
// "0" and "1" and back.
//
// What holds:
// - Bit k lives in byte k / 8 at position k mod 8, least significant first.
// - The bit string and the window are bounded by their PASS sizes: a bit
//   beyond the string reads "0" and is never written; a window shorter than
//   100 characters converts only its own characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtsecr {
// RT_SECR_BITS (caller's PCB; PASS entries: first bit number (u16),
// window, bit string, an unused fourth, direction): 1, or 0 without a
// window or a bit string.
int RT_SECR_BITS(void* const* args, int count);
}  // namespace rtsecr

// The bits of the window's width, from first on: bits to characters
// (to_bits false) or characters to bits, where anything but "1" clears.
inline constexpr size_t kSecrWindow = 100;
void rt_secr_bits(uint16_t first, char* window, size_t window_len, uint8_t* bits, size_t bits_len, bool to_bits);
