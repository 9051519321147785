// Elements and domains of the dictionary compile: finding and compiling a
// field's domain (also one defined by reference to another application's
// domain), building the ELEMENT record of a plain or work field, the data
// type, stored length and digits from the domain's masks, and the range
// checks. Element buffers are kDdMelemSize bytes: the ELEMENT record and
// the working bytes below.
#pragma once

#include <cstddef>
#include <cstdint>

struct DdCtx;

namespace ddwork_off {
inline constexpr size_t null_neg = 592;    // u8: the null value is negative
inline constexpr size_t mask_sign = 593;   // u8: the storage mask has a sign position
inline constexpr size_t null_int = 594;    // u8: digits of the null value before its point
inline constexpr size_t mask_int = 595;    // u8: digit positions of the storage mask before its point
inline constexpr size_t segments = 596;    // u16 segment count of the layout compile
}  // namespace ddwork_off

// The field's domain (class FIELD 530, name FIELD 28) into `domain`
// (584 bytes), compiled when it is not; 1, or 0 after its message.
int get_ddom(DdCtx* ctx, const uint8_t* field, uint8_t* domain);
// Compiles the domain held in `domain` (read with hold) and rewrites it.
int cmpl_dom(DdCtx* ctx, uint8_t* domain);
// Every domain of the application version (the eight-blank mode).
int vfy_dom(DdCtx* ctx);
// The element of a plain or work field from its FIELD record and its
// domain; built in full even when a check fails. 1, or 0.
int bld_elem(DdCtx* ctx, const uint8_t* domain, const uint8_t* field, uint8_t* element);
// Type, stored length and digits of the element by the domain's effective
// type. 1, or 0 after its message.
int parse_msk(DdCtx* ctx, uint8_t* element, const uint8_t* domain);
// Numeric text (len characters) to a binary integer of `size` bytes (1, 2,
// 4; 0 means 4) scaled to `decimals` decimals, stored little-endian in
// result. 1, or 0 with a message number in *status (100350 not a number,
// 100790 too many decimals, 100550 negative for an unsigned result,
// 100680 outside the result's size).
int bin_etoi(const uint8_t* text, uint8_t* result, int decimals, size_t len, int size, bool is_signed,
             uint32_t* status);
// A domain range of a binary element narrows or sets [*lo, *hi].
int vfy_dom_rng(DdCtx* ctx, const uint8_t* value, uint8_t kind, const uint8_t* element, int64_t* lo, int64_t* hi);
// The field's own ranges by the domain's type.
int vfy_fld_rng(DdCtx* ctx, const uint8_t* field, const uint8_t* domain, const uint8_t* element);
// One numeric range value (30 characters): every check runs.
int vfy_no_rng(DdCtx* ctx, const uint8_t* value, const uint8_t* element);
