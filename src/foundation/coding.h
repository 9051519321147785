// Byte order in one place.
//
// Everything Kivo stores in a file or sends over a wire is written and read
// through these functions, at an explicit offset, never by copying a struct.
// Each function works on raw bytes, so the buffers may be unaligned.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "Kivo's in-memory layouts (the common area, work tables) assume a little-endian host");

inline void put_u8(uint8_t* p, uint8_t v) { p[0] = v; }
inline uint8_t get_u8(const uint8_t* p) { return p[0]; }

inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_le64(uint8_t* p, uint64_t v) {
  put_le32(p, uint32_t(v));
  put_le32(p + 4, uint32_t(v >> 32));
}
inline uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get_le64(const uint8_t* p) { return uint64_t(get_le32(p)) | (uint64_t(get_le32(p + 4)) << 32); }

inline void put_be16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
// The 32- and 64-bit big-endian forms load and store whole words and swap
// them (the host is little-endian): one instruction each way, which the
// packed-decimal kernel counts on.
inline void put_be32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void put_be64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
inline uint16_t get_be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t get_be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t get_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Signed forms, for fields the formats declare signed.
inline int16_t get_le16s(const uint8_t* p) { return int16_t(get_le16(p)); }
inline int32_t get_le32s(const uint8_t* p) { return int32_t(get_le32(p)); }
inline int64_t get_le64s(const uint8_t* p) { return int64_t(get_le64(p)); }

// Fixed-width, blank-padded text fields: copy at most `width` bytes of `s`
// and fill the rest with blanks.
inline void put_text(uint8_t* p, size_t width, const char* s, size_t n) {
  size_t k = n < width ? n : width;
  std::memcpy(p, s, k);
  std::memset(p + k, ' ', width - k);
}
inline void put_text(uint8_t* p, size_t width, const char* s) { put_text(p, width, s, std::strlen(s)); }
