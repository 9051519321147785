// Packed-decimal arithmetic in place on the caller's bytes.
//
// A field of n bytes holds 2n-1 digits, most significant first; the last
// byte holds the least significant digit in its high nibble and the sign in
// its low nibble (the session's sign nibbles, com_pd_pos_sign and
// com_pd_neg_sign).
#pragma once

#include <cstdint>

// a := v; 1 when every digit of v fits, else 0 (a keeps the low digits).
int pd_cvp(uint8_t* a, int len, int32_t v);
