// Dictionary numbers of compiled files and work fields and the BITMAP
// design file that keeps the numbers in use. A number is its group times
// 1,000,000 plus a number within the group; the group comes from two
// class bytes of the file or field.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct DdCtx;

// BITMAP record (212 bytes, key 0 = group and record number): number n of
// a group is bit (n - 1) mod 8 of byte ((n - 1) mod 400) / 8 of the bit
// area of record (n - 1) / 400 + 1.
inline constexpr size_t kDbitmapSize = 212;
namespace dbitmap_off {
inline constexpr size_t group = 0;    // u32
inline constexpr size_t recno = 4;    // u32 record number within the group, from 1
inline constexpr size_t highest = 8;  // u32 highest number given in the group (record 1 only)
inline constexpr size_t bits = 12;    // 50 bytes, one bit a number
inline constexpr size_t kBitBytes = 50;
inline constexpr uint32_t kPerRecord = 400;
}  // namespace dbitmap_off

inline constexpr uint32_t kDdGroupSpan = 1000000;

// A class byte of a design record (a sharing or numbering code): a digit
// "0" to "3" or its value 0 to 3; anything else is 0.
inline uint8_t share_code(uint8_t c) {
  if (c >= '0' && c <= '3') return uint8_t(c - '0');
  return c <= 3 ? c : 0;
}

// The group of two class bytes (the first picks the row).
uint32_t dd_number_group(uint8_t row, uint8_t col);

// Kinds of number.
enum : int { DD_ANO_SECOND = 1, DD_ANO_SECOND_RAW = 2, DD_ANO_FILE = 3, DD_ANO_WORK = 4 };

// The compiler's allocation in `group` through the context's BITMAP: a
// number from 1 to the group's highest given in *number is kept, else the
// lowest free one is taken and stored there (within the group). 1, or 0
// after an internal error report.
int bit_find(DdCtx* ctx, uint32_t* number, uint32_t group);
// The same allocation in group 0 through `bitmap`, never keeping the
// number given: the temporary numbers of a restructure's copies.
int bit_search(ARB* bitmap, uint32_t* number);
// Gives *number a number of the group of the class bytes `row` and `col`
// for a file (kinds 1 to 3, `name` null) or a work field (kind 4, `name`
// its 22-character name): a number of another group is freed; a kept or
// new number that another file or element uses is replaced. 1, or 0 when
// the allocation failed.
int proc_ano(DdCtx* ctx, uint32_t* number, uint8_t row, uint8_t col, int kind, const uint8_t* name);
