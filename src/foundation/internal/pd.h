// Packed values to and from the other number forms: doubles, numeric text
// and the variable packed form (8 digit bytes and a scale byte).
#pragma once

#include <cstdint>

// A packed value with its scale, the argument of the double and text
// conversions. An in-memory control block: it is neither stored nor sent.
struct pd_ref {
  uint8_t* addr;  // the packed field
  uint8_t len;    // its length in bytes
  uint8_t dec;    // decimals among its 2*len-1 digits
  uint8_t neg;    // set by the conversions: 1 when the value stored is negative
};

// The variable packed form: 8 bytes of packed digits, then the scale.
inline constexpr int kPdVarDigitLen = 8;
inline constexpr int kPdVarLen = 9;

// The value as a double (digits, decimals and sign of the reference); 0
// for a length the arithmetic refuses (0), with nothing read.
double pd_to_float(const pd_ref* r);

// Stores v rounded to the reference's decimals (as printf rounds); 1 when
// stored, 0 when the value does not fit or is not finite (field unchanged).
// A negative value that rounds to zero is stored as a negative zero.
int pd_from_float(pd_ref* r, double v);

// A variable packed value as a 32-bit integer: decimals rounded off (half
// up), clamped to the 32-bit range.
int32_t pd_var_bin(const uint8_t* var);

// Numeric text to packed: blanks around the number, one sign before or
// after it, a decimal point (dp, the session's decimal separator or ".").
// 1 with the decimals and sign flag set in r; 0 when the text is not a
// number or has more digits than the field holds (r's decimals and flag
// unchanged, the field may hold some digits). Blank or empty text is zero.
// A field length the arithmetic refuses (0) gives 0 with nothing written.
int pd_cva(const char* text, uint16_t len, char dp, pd_ref* r);
