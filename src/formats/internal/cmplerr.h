// Layout of a compile error record (docs/formats/cmplerr.md): one record
// (1128 bytes) of the session's in-memory file CMPLERR of the runtime
// application, which rt_init creates (INIT_CMPL_ERR_FDB), the compiler
// fills and the process "EM BUILD ERRORS" lists. The one definition of its offsets for both
// sides; numbers little-endian through foundation/coding.h.
//
// The key is the first 40 bytes: application, version, process type
// (binary), process name, sequence (binary).
#pragma once

#include <cstddef>

inline constexpr size_t kCmplErrSize = 1128;

namespace cmplerr_off {
inline constexpr size_t ap = 0;         // 3: application being compiled
inline constexpr size_t ver = 3;        // 2: its version
inline constexpr size_t proc_type = 5;  // u8: process type
inline constexpr size_t proc_name = 6;  // 30: process name
inline constexpr size_t seq = 36;       // u32: 1, 2, 3... within one compile
inline constexpr size_t msg_no = 40;    // u32: message number
inline constexpr size_t rec_len = 44;   // u16: length of the design record at `rec`
inline constexpr size_t kind = 46;      // u16: error kind 1 to 12
inline constexpr size_t name = 48;      // 22: name given by the compiler (field, file...), blank-filled
inline constexpr size_t star = 70;      // "*"
inline constexpr size_t nul = 71;       // 0
inline constexpr size_t rec = 72;       // 976: copy of the design record, zero-filled past its length
inline constexpr size_t text = 1048;    // 80: statement text (kinds 7 and 11), else blanks
inline constexpr size_t kNameLen = 22;
inline constexpr size_t kRecMax = 976;
inline constexpr size_t kTextLen = 80;
inline constexpr size_t kKeyLen = 40;
}  // namespace cmplerr_off

static_assert(cmplerr_off::proc_name + 30 == cmplerr_off::seq);
static_assert(cmplerr_off::seq + 4 == cmplerr_off::msg_no && cmplerr_off::seq + 4 == cmplerr_off::kKeyLen);
static_assert(cmplerr_off::name + cmplerr_off::kNameLen == cmplerr_off::star);
static_assert(cmplerr_off::rec + cmplerr_off::kRecMax == cmplerr_off::text);
static_assert(cmplerr_off::text + cmplerr_off::kTextLen == kCmplErrSize);
