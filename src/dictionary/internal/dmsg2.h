// Layout of the MESSAGE2 record (556 bytes, docs/formats/message2-record.md):
// one message of a dictionary compile or restructure. Numbers
// little-endian. Key 0: bytes 0-15 and the sequence (u32 binary).
#pragma once

#include <cstddef>

inline constexpr size_t kDmsg2Size = 556;

namespace dmsg2_off {
inline constexpr size_t ap = 0;         // 3
inline constexpr size_t ver = 3;        // 2
inline constexpr size_t file = 5;       // 8
inline constexpr size_t blank3 = 13;    // 3 blanks
inline constexpr size_t seq = 16;       // u32: the header's count after this message
inline constexpr size_t db = 20;        // 3: database id (restructure), blanks (compiler)
inline constexpr size_t kind = 23;      // u8 kind of object: 1 file, 2 domain, 3 field or element
inline constexpr size_t name = 24;      // 22: object name
inline constexpr size_t unused = 46;    // 2
inline constexpr size_t number = 48;    // u32 message number (0 from the restructure)
inline constexpr size_t severity = 52;  // u16
inline constexpr size_t length = 54;    // u16 text length, at most kTextLen
inline constexpr size_t text = 56;      // kTextLen, blank-filled
inline constexpr size_t kTextLen = 500;
}  // namespace dmsg2_off
