// Layout of the TOKEN design record as the file manager's token lists read
// it (filemgr/layouts.h; the dictionary's view: dictionary/records.h).
#pragma once

#include <cstddef>
#include <cstdint>

// TOKEN design record (60 bytes): source kind (1 element, 0 domain), list
// name (22), a byte, the value (u32), the text (30). Key 0: kind, name, the
// byte, value; key 1: kind, name, text.
namespace dtok_off {
inline constexpr size_t kind = 0;
inline constexpr size_t name = 1;
inline constexpr size_t value = 24;
inline constexpr size_t text = 28;
}  // namespace dtok_off
inline constexpr uint16_t kDtokenSize = 60;
