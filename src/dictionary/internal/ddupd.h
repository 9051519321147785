// The write-back of a compiled file: its ELEMENT records from the
// compile's MELEM work file, its INITIAL records cut from the two value
// images, its FILE record and the compiled part of its RECORD record.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct DdCtx;

// INITIAL record: file name, image kind, piece number, then up to 1000
// bytes of the image; the record is 13 bytes longer than its piece.
inline constexpr size_t kDinitHead = 13;
inline constexpr size_t kDinitPiece = 1000;
inline constexpr size_t kDinitSize = kDinitHead + kDinitPiece;
namespace dinit_off {
inline constexpr size_t name = 0;   // 8
inline constexpr size_t image = 8;  // u8: 1 the initial-value record, 2 the null-value record
inline constexpr size_t piece = 9;  // u32 piece number from 1, not aligned
inline constexpr size_t data = 13;
}  // namespace dinit_off
enum : uint8_t { DD_IMAGE_INIT = 1, DD_IMAGE_NULL = 2 };

// Replaces the file's compiled records by those of this compile: `fi` is
// the compiled FILE record (304 bytes), `melem` the compile's elements,
// the images those of the context. 1, or 0 after message 100150 when
// there is no INITIAL file.
int upd_src_fi(DdCtx* ctx, const uint8_t* fi, ARB* melem);
