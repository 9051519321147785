// The conversion block of a test field for the conversion and property
// instructions: an alphanumeric field of n characters, or a signed 4-byte
// binary of 10 digits.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"

inline void ii_test_cnv_block(uint8_t* cnv, bool number, uint16_t n = 4) {
  uint8_t e[kDelemSize];
  if (number) {
    INIT_NUM_DELEM(e, 4, 10);
    std::memcpy(e + delem_off::st_mask, "-9999999999", 11);
    e[delem_off::hi] = 10;
    e[delem_off::lo] = 0;
    e[delem_off::sign] = '1';
  } else {
    INIT_ALP_DELEM(e, n);
  }
  ASSERT_EQ(cv_get_cnv(cnv, e, "TST", "01"), 1);
}
