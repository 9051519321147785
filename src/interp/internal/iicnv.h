// A conversion block of an instruction at work (interp/iicnv.cpp): the
// handlers of the conversion and property instructions convert through a
// copy of the block the instruction holds, so that the instruction stays
// as relocated.
#pragma once

#include <cstdint>

#include "foundation/codes.h"

// A copy of `block` between an internal value and an external buffer of n
// bytes in one row; the address handles it takes are given back when it
// ends.
class IiCnvCopy {
 public:
  IiCnvCopy(const uint8_t* block, uint8_t* internal, uint8_t* external, uint32_t n);
  ~IiCnvCopy();
  IiCnvCopy(const IiCnvCopy&) = delete;
  IiCnvCopy& operator=(const IiCnvCopy&) = delete;
  // The conversion's status (a message number after a failure).
  uint32_t status() const;

  uint8_t cnv[kCnvSize];

 private:
  uint32_t int_h_ = 0, ext_h_ = 0;
};
