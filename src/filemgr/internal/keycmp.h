// The one comparison of key segments: the file manager, the memory files'
// key indexes and the native B-tree all order keys through seg_cmp, so a
// key reads in one order whatever driver serves the file. This header is
// the part of the record layer that a driver may include.
//
// A segment compares by its compare kind, which fm_cmp_kind derives from
// the segment's SDB type, length and effective order. Binary segments are
// 1, 2 or 4 bytes (fm_key_seg_ok refuses any other length where keys are
// described) and compare as signed numbers unless the SDB type carries
// SDB_UNSIGNED; a 1-byte binary segment is a signed byte too. Packed
// segments compare as numbers, a negative zero below a positive zero; text
// compares as unsigned bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/coding.h"

// Compare kinds.
enum : uint8_t {
  CMP_S8 = 1,     // signed 1-byte binary
  CMP_S16 = 2,    // signed 2-byte binary, host order
  CMP_S32 = 3,    // signed 4-byte binary, host order
  CMP_PD = 4,     // packed decimal
  CMP_U8 = 5,     // unsigned 1-byte binary
  CMP_U16 = 6,    // unsigned 2-byte binary
  CMP_U32 = 7,    // unsigned 4-byte binary
  CMP_BYTES = 8,  // unsigned bytes, left to right
};

// One compare segment of a key.
struct CMP_SEG {
  uint16_t off;   // offset in the record
  uint16_t len;   // length in bytes
  uint8_t type;   // compare kind
  uint8_t ord;    // '+' ascending, anything else descending
  uint8_t unused[2];
};

// The compare kind of a binary segment of len bytes, signed or unsigned;
// 0 (no kind) for a length other than 1, 2 or 4.
constexpr uint8_t cmp_bin_kind(bool uns, uint16_t len) {
  switch (len) {
    case 1: return uns ? CMP_U8 : CMP_S8;
    case 2: return uns ? CMP_U16 : CMP_S16;
    case 4: return uns ? CMP_U32 : CMP_S32;
    default: return 0;
  }
}

// The effective order of a segment ('+' or '-'): a blank segment order is
// its key's order; a descending key reverses an explicit segment order.
uint8_t fm_seg_ord(uint8_t key_ord, uint8_t seg_ord);
// The compare kind of an SDB segment type, length and (effective) order;
// 0 for a binary segment of a length fm_key_seg_ok refuses.
uint8_t fm_cmp_kind(uint8_t sdb_type, uint16_t len, uint8_t ord);
// Whether a segment of this SDB type and length can be part of a key: a
// binary segment is 1, 2 or 4 bytes long.
bool fm_key_seg_ok(uint8_t sdb_type, uint16_t len);

// Packed-decimal comparison of two fields of len bytes: -1, 0 or 1.
int fm_pd_cmp(const uint8_t* a, const uint8_t* b, uint16_t len);
// Reports a compare kind outside 1 to 8 (internal fault) and returns 0.
int seg_cmp_bad_kind();

// Compares two values of one segment: -1, 0 or 1, negated unless ord is '+'.
// The one segment comparison of every driver (inline: every key search
// runs through it).
inline int seg_cmp(uint8_t type, const uint8_t* a, const uint8_t* b, uint16_t len, uint8_t ord) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  int r;
  switch (type) {
    case CMP_S8: r = three_way(int8_t(a[0]), int8_t(b[0])); break;
    case CMP_S16: r = three_way(int16_t(get_le16(a)), int16_t(get_le16(b))); break;
    case CMP_S32: r = three_way(int32_t(get_le32(a)), int32_t(get_le32(b))); break;
    case CMP_PD: r = fm_pd_cmp(a, b, len); break;
    case CMP_U8: r = three_way(a[0], b[0]); break;
    case CMP_U16: r = three_way(get_le16(a), get_le16(b)); break;
    case CMP_U32: r = three_way(get_le32(a), get_le32(b)); break;
    case CMP_BYTES: {
      int c = std::memcmp(a, b, len);
      r = c < 0 ? -1 : c > 0 ? 1 : 0;
      break;
    }
    default: return seg_cmp_bad_kind();
  }
  return ord == '+' ? r : -r;
}
