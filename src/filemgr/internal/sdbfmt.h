// Wire form of the key segment definition (8 bytes, host byte order).
// docs/formats/fdb.md describes the fields; fdbwire.cpp writes and reads them.
#pragma once

#include <cstddef>

namespace sdbfmt {
inline constexpr size_t kSize = 8;
inline constexpr size_t kFld = 0;   // u16 field number
inline constexpr size_t kOff = 2;   // u16 offset
inline constexpr size_t kLen = 4;   // u16 length
inline constexpr size_t kType = 6;  // u8 segment type
inline constexpr size_t kOrd = 7;   // u8 order character
}  // namespace sdbfmt
