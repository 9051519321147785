// Wire form of the key definition block (12 bytes, host byte order).
// docs/formats/fdb.md describes the fields; fdbwire.cpp writes and reads them.
#pragma once

#include <cstddef>

namespace kdbfmt {
inline constexpr size_t kSize = 12;
inline constexpr size_t kNo = 0;    // u8 key number
inline constexpr size_t kOrd = 1;   // u8 order character
inline constexpr size_t kLen = 2;   // u8 key length
inline constexpr size_t kFlg = 3;   // u8 key flags
inline constexpr size_t kNseg = 4;  // u8 segment count, then 3 zero bytes
inline constexpr size_t kSdb = 8;   // handle of the SDB array
}  // namespace kdbfmt
