// Layout of the TOKEN design record (60 bytes, docs/formats/token-record.md):
// one coded value of an alpha domain. Key 0: kind byte (0 for a domain's
// tokens, binary), domain name, byte 23, number (u32 binary); key 1: kind,
// domain name, text.
#pragma once

#include <cstddef>

#include "filemgr/layouts.h"  // kDtokenSize, the record's size

namespace dtoken_off {
inline constexpr size_t kind = 0;     // u8: 0 a domain's token
inline constexpr size_t name = 1;     // 22: domain name
inline constexpr size_t number = 24;  // u32 the token's number
inline constexpr size_t text = 28;    // 30
}  // namespace dtoken_off
