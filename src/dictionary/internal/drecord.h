// Layout of the RECORD design record (212 bytes, docs/formats/record-record.md):
// the designer's part of a file's definition, the first 212 bytes of the
// FILE record the layout compile starts from. Key 0: the file name.
#pragma once

#include <cstddef>

inline constexpr size_t kDrecordSize = 212;

namespace drecord_off {
inline constexpr size_t name = 0;  // 8: file name
inline constexpr size_t rlen = 98;  // u16 record length as the designer gave it
inline constexpr size_t kMirrored = 140;  // the bytes a compile copies from the FILE record
}  // namespace drecord_off

// The FILE design record's bytes the compiler driver reads (304 bytes).
inline constexpr size_t kDfileSize = 304;
namespace dfile_off {
inline constexpr size_t name = 0;       // 8
inline constexpr size_t number = 100;   // u32 file number (key 1)
inline constexpr size_t number2 = 104;  // u32 second file number (key 2)
inline constexpr size_t compiled = 124; // u32 x 2: compile stamp, all ones when not compiled
}  // namespace dfile_off
