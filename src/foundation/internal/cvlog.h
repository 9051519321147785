// Logic conversion, and the free-form number text of numeric fields whose
// internal value is held as text.
#pragma once

#include <cstdint>

// Fills the logic area from the session's language; 1.
int set_cnv_log(uint8_t* cnv);
int log_itoe(uint8_t* cnv);
int log_etoi(uint8_t* cnv);

// Replaces the free-form text of `len` characters in buf by the number of
// the subtype (NumSubtype) with the given decimals. Never fails: a text
// that is not a number gives zero. buf must hold at least 17 bytes for a
// packed subtype when len is shorter.
void dyn_aton(uint8_t* buf, uint16_t len, uint8_t subtype, uint8_t dec);
// Replaces the number of the subtype (len bytes) in buf by its free-form
// text over text_len characters; a number without a free-form text gives
// "0" characters.
void dyn_ntoa(uint8_t* buf, uint16_t len, uint16_t text_len, uint8_t subtype, uint8_t dec);
