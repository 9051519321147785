// Layout of the MESSAGE1 record (36 bytes, docs/formats/message1-record.md):
// the result header of one dictionary compile or restructure, one per
// application, version and file. Numbers little-endian. Key 0: bytes 0-12.
#pragma once

#include <cstddef>

inline constexpr size_t kDmsg1Size = 36;

namespace dmsg1_off {
inline constexpr size_t ap = 0;        // 3
inline constexpr size_t ver = 3;       // 2
inline constexpr size_t file = 5;      // 8, blank for a domain or work-field compile
inline constexpr size_t db = 13;       // 3: database id (the restructure's)
inline constexpr size_t count = 16;    // u32 messages recorded
inline constexpr size_t severity = 20; // u32 highest severity recorded
inline constexpr size_t unused = 24;   // 12 bytes 0 in a new header
inline constexpr size_t kKeyLen = 13;
}  // namespace dmsg1_off
