// Layout of the DOMAIN design record (584 bytes, docs/formats/domain-record.md):
// the data type a field takes. Numbers little-endian, texts blank-padded.
// Keys: 0 class and name; 1 name.
#pragma once

#include <cstddef>

inline constexpr size_t kDdomainSize = 584;

namespace ddomain_off {
inline constexpr size_t cls = 0;          // one character (FIELD byte 530)
inline constexpr size_t name = 1;         // 22
inline constexpr size_t label = 23;       // 30
inline constexpr size_t kept = 56;        // 16 bytes a refresh keeps
inline constexpr size_t compiled = 72;    // u32 x 2: compile stamp, all ones when not compiled
inline constexpr size_t length = 80;      // u16 default length
inline constexpr size_t type = 82;        // designer's type: 0 by reference, 1 numeric, 2 date, 3 logic, 4 alpha
inline constexpr size_t eff_type = 83;    // effective type (same codes)
inline constexpr size_t no_rng = 84;      // "1": alpha fields of the domain take no ranges
inline constexpr size_t storage = 85;     // storage code
inline constexpr size_t st_mask = 86;     // 60: storage mask
inline constexpr size_t ds_mask = 146;    // 60: display mask
inline constexpr size_t elem_92 = 206;    // the element's byte 92 by default
inline constexpr size_t head1 = 207;      // 30
inline constexpr size_t head2 = 237;      // 30
inline constexpr size_t codes = 267;      // 3 x 4 characters
inline constexpr size_t base_ap = 279;    // 3: application of the base domain
inline constexpr size_t base_name = 282;  // 22
inline constexpr size_t rng_kind = 304;   // u8 x 2: 255 none
inline constexpr size_t rng1 = 306;       // 30
inline constexpr size_t rng2 = 336;       // 30
inline constexpr size_t ref_ap = 366;     // 3: default reference of the element
inline constexpr size_t ref_file = 369;   // 8
inline constexpr size_t ref_fld = 377;    // 22
inline constexpr size_t init_val = 399;   // 60
inline constexpr size_t null_val = 459;   // 33
inline constexpr size_t dspl = 492;       // the element's byte 580
inline constexpr size_t subtype = 493;    // alpha subtype
inline constexpr size_t align = 494;      // justification
inline constexpr size_t lower = 495;      // lower-case flag
inline constexpr size_t pad = 496;        // padding character
inline constexpr size_t wrap = 497;       // the element's byte 585
inline constexpr size_t sign = 498;       // sign character of coded numbers
inline constexpr size_t num_xlate = 505;  // the element's byte 591 for a token-coded number
inline constexpr size_t kNameLen = 22;
}  // namespace ddomain_off
