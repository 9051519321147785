// Numeric edit masks of the conversion layer.
#pragma once

#include <cstdint>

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

// Fits the display mask to the element into the numeric area. 1, or 0 with
// status 102160 or 102110.
int set_cnv_num(uint8_t* cnv, const cv_elem* elem);
int num_itoe(uint8_t* cnv);
int num_etoi(uint8_t* cnv);
