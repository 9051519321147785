// Layout of the FIELD design record (604 bytes, docs/formats/field-record.md):
// what a designer enters for a field of a file or a work field. Numbers
// are little-endian (foundation/coding.h); texts are blank-padded. Keys:
// 0 name; 1 work flag and name; 2 number; 3 file name and sequence; 4 kind
// and domain name.
#pragma once

#include <cstddef>

inline constexpr size_t kDfieldSize = 604;

namespace dfield_off {
inline constexpr size_t number = 0;      // u32 element number
inline constexpr size_t work = 4;        // "1": a work field
inline constexpr size_t name = 5;        // 22
inline constexpr size_t kind = 27;       // u8: 1 plain field (element kinds, foundation/internal/delem.h)
inline constexpr size_t domain = 28;     // 22: domain name
inline constexpr size_t occurs = 54;     // u16 occurrences, 0 read as 1
inline constexpr size_t file = 56;       // 8: file name (blank for a work field)
inline constexpr size_t seq = 64;        // u32 sequence in the file
inline constexpr size_t id = 68;         // u32 x 2: identity stamp
inline constexpr size_t compiled = 84;   // u32 x 2: compile stamp, all ones when not compiled
inline constexpr size_t elem_92 = 92;    // the element's byte 92, blank: the domain's
inline constexpr size_t label = 95;      // 30
inline constexpr size_t head1 = 125;     // 30
inline constexpr size_t head2 = 155;     // 30
inline constexpr size_t col = 186;       // u8 column of the number's place
inline constexpr size_t row = 187;       // u8 row
inline constexpr size_t usage = 188;     // u8 usage code
inline constexpr size_t key_type = 189;  // u8: 255 not a key, 0 the primary key, else an alternate key
inline constexpr size_t key_no = 190;    // u8 the designer's key number, 255 none
inline constexpr size_t order = 191;     // key order character
inline constexpr size_t dups = 192;      // duplicates character
inline constexpr size_t rng_kind = 193;  // u8 x 2: kinds of the field's two range values, 255 none
inline constexpr size_t rng1 = 195;      // 30
inline constexpr size_t rng2 = 225;      // 30
inline constexpr size_t ref_ap = 255;    // 3: reference application
inline constexpr size_t ref_file = 258;  // 8
inline constexpr size_t ref_fld = 266;   // 22
inline constexpr size_t codes = 288;     // 3 x 4 characters
inline constexpr size_t init_val = 423;  // 60: initial value
inline constexpr size_t elem_590 = 525;  // the element's byte 590
inline constexpr size_t validate = 529;  // the element's byte 589
inline constexpr size_t cls = 530;       // domain class
inline constexpr size_t xlate = 531;     // the element's byte 591
inline constexpr size_t kNameLen = 22;
inline constexpr size_t kFirst = 300;    // the bytes the element starts from
}  // namespace dfield_off
