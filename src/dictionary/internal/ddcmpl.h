// The record layout compile of one file: its FIELD records in sequence
// order become elements (plain fields through their domains, group
// headers and trailers, substrings and synonyms) with offsets, key
// segments, the keys and special usages of the FILE record, the value
// images and the file's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

struct DdCtx;

// The FILE record's bytes the layout compile computes (304 bytes).
namespace dfile_lay {
inline constexpr size_t kind = 12;       // u8 file kind: 0 not stored, FI_KIND_DISK, FI_KIND_MEM
inline constexpr size_t org = 13;        // 3: INDEXED
inline constexpr size_t second_kind = 14;  // "1": the second number is allocated with kind 2
inline constexpr size_t second_row = 15;   // limits of the second number's class bytes
inline constexpr size_t second_col = 16;
inline constexpr size_t codes = 83;      // 3 x 4 characters: the elements' default codes
inline constexpr size_t class0 = 95;     // 3 class bytes: 95, column 96, row 97
inline constexpr size_t col = 96;
inline constexpr size_t row = 97;
inline constexpr size_t rlen = 98;       // u16 record length
inline constexpr size_t changed = 116;   // u32 x 2: when a number last changed
inline constexpr size_t usage = 140;     // 10 x u32: sequences of the fields of special usages
inline constexpr size_t key_count = 180; // u8
inline constexpr size_t seg_counts = 181;  // 17 x u8
inline constexpr size_t key_sizes = 198;   // 17 x u16
inline constexpr size_t key_seqs = 232;    // 17 x u32
inline constexpr size_t all_usage1 = 300;  // "1": every field has usage 1
inline constexpr uint8_t kIndexed = 3;
inline constexpr int kMaxKeys = 17;
}  // namespace dfile_lay

// Compiles the layout of the file named by the context into `fi` (the
// FILE record, its first 212 bytes the RECORD record's), the elements
// into MELEM and the images into the context. 1 without error; 0 after
// the messages, `fi` holding what was computed.
int cmpl_fi(DdCtx* ctx, uint8_t* fi);
