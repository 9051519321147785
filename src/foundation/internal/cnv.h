// Layout of the conversion block `cnv` (docs/formats/cnv.md): 200 bytes,
// also the record of a compiled module's "CV" work table. Every module that
// reads or writes a cnv uses these offsets and the coding.h encoders; numbers
// are little-endian, pointers are 32-bit handles of the conversion address
// table (cv.h: cv_addr_put / cv_addr_get).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kCnvSize = 200;

namespace cnv_off {
// Common part.
inline constexpr size_t int_addr = 0;       // u32 handle: the internal value (or a handle of it)
inline constexpr size_t int_ref = 4;        // u32 handle: second way to the value (address mode 1)
inline constexpr size_t null_addr = 8;      // u32 handle: the null value; in address mode 2 the value shown
inline constexpr size_t int_addr_ind = 12;  // u8: int_addr holds the handle of the value
inline constexpr size_t int_ref_ind = 13;   // u8: int_ref holds the handle of the value
inline constexpr size_t addr_mode = 14;     // u8: 0 int_addr, 1 int_ref, 2 null value, 3 unknown
inline constexpr size_t int_len = 16;       // u16: internal length
inline constexpr size_t type = 18;          // u8: element type code
inline constexpr size_t ext_buf = 20;       // u32 handle: display text, rows at the row stride
inline constexpr size_t rows = 24;          // i32
inline constexpr size_t width = 28;         // u32: characters per row
inline constexpr size_t ext_len = 32;       // u16: rows x width
inline constexpr size_t area = 36;          // type area, 136 bytes
inline constexpr size_t area_size = 136;
inline constexpr size_t status = 172;       // u32: 1, or a message number
inline constexpr size_t tok_by_text = 176;  // u8: a coded value is its token's text
inline constexpr size_t row_stride = 180;   // u32
inline constexpr size_t blank_ok = 184;     // u8: blank input allowed
inline constexpr size_t zero_supp = 185;    // u8: zero-suppress request of the free-form path
inline constexpr size_t cmp_mode = 188;     // i32: 1 before cv_itoe asks; 2 unchanged, 3 changed
inline constexpr size_t skip_next = 192;    // u8: the next cv_etoi succeeds without converting
// Bytes 193 to 199 are reserved (zero).

// Alphanumeric area (types 1, 2, 13, 14).
inline constexpr size_t alp_mask_off = area + 0;     // u8
inline constexpr size_t alp_text_mode = area + 1;    // u8
inline constexpr size_t alp_align = area + 2;        // u8: kAlign* bits
inline constexpr size_t alp_fill = area + 3;         // u8
inline constexpr size_t alp_mask = area + 4;         // 60 characters
inline constexpr size_t alp_one = area + 64;         // u8, set to 1
inline constexpr size_t alp_tok_grp = area + 68;     // u32: 0 none, 1 to be loaded, else the group id
inline constexpr size_t alp_tok_kind = area + 72;    // u8: 1 element, 0 domain, 255 none
inline constexpr size_t alp_tok_ap = area + 73;      // 3 characters
inline constexpr size_t alp_tok_name = area + 76;    // 22 characters
inline constexpr size_t alp_input = area + 98;       // u8: input code
inline constexpr size_t alp_tok_text = area + 99;    // u8: the field stores the token text
inline constexpr size_t alp_tok_valid = area + 100;  // u8
inline constexpr size_t alp_xl_ap = area + 101;      // 3 characters: translation table application
inline constexpr size_t alp_xl_ver = area + 104;     // 2 characters
inline constexpr size_t alp_xl_name = area + 106;    // 22 characters
inline constexpr size_t alp_xl_id = area + 128;      // 3 characters (cv_set_xlate)
inline constexpr size_t alp_xl_id2 = area + 131;     // 3 characters, left blank
inline constexpr size_t alp_xl_mode = area + 134;    // u8: 0 none

// Date area (types 3, 4, 6, 7, 9, 10, 15).
inline constexpr size_t dat_st_mask = area + 0;  // 60 characters, compiled
inline constexpr size_t dat_st_len = area + 60;
inline constexpr size_t dat_st_ord = area + 61;
inline constexpr size_t dat_st_24h = area + 62;
inline constexpr size_t dat_ds_mask = area + 63;  // 60 characters, compiled
inline constexpr size_t dat_ds_len = area + 123;
inline constexpr size_t dat_ds_ord = area + 124;
inline constexpr size_t dat_ds_24h = area + 125;
inline constexpr size_t dat_hi = area + 126;
inline constexpr size_t dat_lo = area + 127;
inline constexpr size_t dat_item = area + 128;

// Numeric area (types 5, 8, 12).
inline constexpr size_t num_subtype = area + 0;  // 1..8, kNum* below
inline constexpr size_t num_total = area + 1;
inline constexpr size_t num_int_dig = area + 2;
inline constexpr size_t num_dec = area + 3;
inline constexpr size_t num_null = area + 4;
inline constexpr size_t num_signed = area + 5;
inline constexpr size_t num_mask = area + 6;  // 60 characters
inline constexpr size_t num_mask_len = area + 66;
inline constexpr size_t num_dig_pos = area + 67;
inline constexpr size_t num_int_pos = area + 68;
inline constexpr size_t num_dec_pos = area + 69;
inline constexpr size_t num_keep = area + 70;
inline constexpr size_t num_sign_state = area + 71;
inline constexpr size_t num_cur_count = area + 72;
inline constexpr size_t num_dp = area + 73;
inline constexpr size_t num_thou = area + 74;
inline constexpr size_t num_regions = area + 75;  // 4 x u8
inline constexpr size_t num_dyn = area + 79;
inline constexpr size_t num_bwz = area + 80;
inline constexpr size_t num_trail_sign = area + 81;
inline constexpr size_t num_zero_supp = area + 82;

// Logic area (type 11).
inline constexpr size_t log_lang = area + 0;  // 3 characters
inline constexpr size_t log_yes_up = area + 3;
inline constexpr size_t log_yes_lo = area + 4;
inline constexpr size_t log_no_up = area + 5;
inline constexpr size_t log_no_lo = area + 6;
}  // namespace cnv_off

inline constexpr size_t kCnvMaskLen = 60;

// Alignment bits of the alphanumeric area.
inline constexpr uint8_t kAlignAsIs = 0x01;
inline constexpr uint8_t kAlignLeft = 0x02;
inline constexpr uint8_t kAlignRight = 0x04;
inline constexpr uint8_t kAlignJustify = 0x08;
inline constexpr uint8_t kAlignCentre = 0x10;
inline constexpr uint8_t kAlignWrap = 0x80;

// Address modes.
inline constexpr uint8_t kCnvViaAddr = 0;
inline constexpr uint8_t kCnvViaRef = 1;
inline constexpr uint8_t kCnvNull = 2;
inline constexpr uint8_t kCnvUnknown = 3;
