// Layout of the compiled ELEMENT record of the dictionary (592 bytes,
// docs/formats/element-record.md) and the bytes of the design ITEM record
// (204 bytes) that the conversion layer reads: the one definition of their
// offsets for the element fillers of the file manager (INIT_ALP_DELEM,
// INIT_NUM_DELEM) and cv_bld_sitm. Numbers are little-endian
// (foundation/coding.h); texts are blank-padded.
//
// Every ELEMENT offset here is the dictionary compile's. The ITEM record's
// position, size and element fields are the image editor's; its edit mask
// and two flag characters sit in bytes the editor copies unchanged (133 to
// 194), chosen here. The item's display kind, mask-as-given flag, alignment
// request and extra integer positions have no place yet: cv_bld_sitm takes
// them as not asked.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kDelemSize = 592;

namespace delem_off {
inline constexpr size_t area = 0;          // u32 area code
inline constexpr size_t name = 5;          // 22 characters (key 0)
inline constexpr size_t kind = 27;         // u8: 1 plain field, 2 group, 3 end of group, 4 substring, 5 synonym
inline constexpr size_t tok_name = 28;     // 22: a group's last member, or the source of the coded values
inline constexpr size_t offset = 50;       // u16 offset in the record
inline constexpr size_t length = 52;       // u16 stored length
inline constexpr size_t occurs = 54;       // u16 occurrences
inline constexpr size_t file = 56;         // 8 characters
inline constexpr size_t number = 64;       // u32 element number within its file (key 2)
inline constexpr size_t path_flag = 92;    // "1": a key listed as an access path
inline constexpr size_t label = 95;        // 30: the element's label text (its description in lists)
inline constexpr size_t head1 = 125;       // 30: first column heading
inline constexpr size_t head2 = 155;       // 30: second column heading
inline constexpr size_t key_pos = 189;     // u8: 255 not a key field
inline constexpr size_t key_no = 190;      // u8 the key number of a key's first element
inline constexpr size_t secr = 292;        // 4: security level, blank none
inline constexpr size_t field_no = 300;    // u16
inline constexpr size_t type = 302;        // u8 element type (cv.h ElemType)
inline constexpr size_t init_val = 303;    // 60: initial value text
inline constexpr size_t null_val = 363;    // 33: null value text
inline constexpr size_t st_mask = 396;     // 60: storage mask
inline constexpr size_t ds_mask = 456;     // 60: display mask
inline constexpr size_t rng_kind = 516;    // u8 x 2: kinds of the two range values
inline constexpr size_t rng_lo = 518;      // 30: first (lower) range value
inline constexpr size_t rng_hi = 548;      // 30: second range value
inline constexpr size_t tok_len = 578;     // u16: display length of the coded values' texts, 0 = none
inline constexpr size_t dspl = 580;        // u8 display byte
inline constexpr size_t subtype = 581;     // u8 alpha subtype
inline constexpr size_t align = 582;       // u8 justification: 0 as is, 1 left, 2 justified, 3 right, 4 centred
inline constexpr size_t lower = 583;       // "1": lower case allowed (the element's input code)
inline constexpr size_t pad = 584;         // padding character
inline constexpr size_t wrap = 585;        // "1": word wrap
inline constexpr size_t sign = 586;        // "1": signed
inline constexpr size_t hi = 587;          // u8 integer digits, or the high date part
inline constexpr size_t lo = 588;          // u8 decimals, or the low date part
inline constexpr size_t validate = 589;    // "0": the coded values do not check the text
inline constexpr size_t xlate = 591;       // "1": the text is translated
inline constexpr size_t kTextLen = 60;     // initial value and both masks
inline constexpr size_t kNullLen = 33;
inline constexpr size_t kNameLen = 22;
inline constexpr size_t kLabelLen = 30;
inline constexpr size_t kRngLen = 30;
}  // namespace delem_off

static_assert(delem_off::init_val + delem_off::kTextLen == delem_off::null_val);
static_assert(delem_off::null_val + delem_off::kNullLen == delem_off::st_mask);
static_assert(delem_off::st_mask + delem_off::kTextLen == delem_off::ds_mask);
static_assert(delem_off::ds_mask + delem_off::kTextLen == delem_off::rng_kind);
static_assert(delem_off::rng_lo + delem_off::kRngLen == delem_off::rng_hi);
static_assert(delem_off::rng_hi + delem_off::kRngLen == delem_off::tok_len);
static_assert(delem_off::xlate < kDelemSize);

inline constexpr size_t kDitmSize = 204;

namespace ditm_off {
inline constexpr size_t row = 40;       // u32
inline constexpr size_t col = 44;       // u32
inline constexpr size_t rows = 48;      // u32 designed rows, 0 or 32767 = not given
inline constexpr size_t width = 52;     // u32 designed columns, 0 or 32767 = not given
inline constexpr size_t ap = 61;        // 3: application of the element
inline constexpr size_t elem = 64;      // 22: element name
inline constexpr size_t occur = 86;     // u16
inline constexpr size_t mask = 133;     // 60: the item's own edit mask, blank = the element's
inline constexpr size_t bwz = 193;      // "1" blank when zero
inline constexpr size_t blank_ok = 194; // "1" blank input allowed
}  // namespace ditm_off

static_assert(ditm_off::mask + delem_off::kTextLen == ditm_off::bwz);
static_assert(ditm_off::blank_ok < 195);  // 195 is the scan-key switch
