// Numeric edit masks of the conversion layer: analysis and fitting of a
// mask, number to display text and back, and the language form of masks.
#pragma once

#include <cstdint>
#include <string>

struct cv_elem;

// Numeric subtypes of the numeric area.
enum NumSubtype : uint8_t {
  kNumS8 = 1,
  kNumU8 = 2,
  kNumS16 = 3,
  kNumU16 = 4,
  kNumS32 = 5,
  kNumU32 = 6,
  kNumPacked = 7,
  kNumPackedV = 8,
};

// The session's decimal and thousands separators; until the language has
// set them, the point and the comma.
uint8_t cv_dec_sep();
uint8_t cv_thou_sep();

// Analyses the mask of the numeric area (mask and its length, keep-positions
// flag) and fills its counts and flags. 1 for a valid mask, else 0.
int cv_num_msk(uint8_t* cnv);

// Fits the display mask to the element into the numeric area. 1, or 0 with
// status 102160 or 102110.
int set_cnv_num(uint8_t* cnv, const cv_elem* elem);
int num_itoe(uint8_t* cnv);
int num_etoi(uint8_t* cnv);

// Translates a 60-character mask in place between the session's language
// and the internal form ("." "," "cr" "dr" "$"); the u32 after the mask is
// set to 1. Both return 1.
int cv_xlate_num_msk(void* pcb, uint8_t* mask);
int cv_unxlate_num_msk(void* pcb, uint8_t* mask);

// Packed values built from and read as digit strings: w (len bytes) :=
// the digits d (most significant first, at most 2*len-1) with the sign,
// 1, or 0 with nothing written for a length the arithmetic refuses
// (outside 1..kPdMaxLen); and the digits of w without leading zeros (""
// for zero).
int cv_pd_of_digits(uint8_t* w, int len, const std::string& d, bool neg);
std::string cv_pd_digits(const uint8_t* w, int len);
// The value of w is negative (the session's negative sign nibble); false
// for a length the arithmetic refuses.
bool cv_pd_neg(const uint8_t* w, int len);
