// A compiled alphanumeric report item for the image and widget tests.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/cv_elem_fixture.h"

// An item of rows x width at (row, col), floating with distance `dist`
// (-1 none), aligned as the element's `align` says.
inline std::vector<uint8_t> rm_test_item(int32_t row, int32_t col, int32_t rows, uint16_t width, int32_t dist = -1,
                                         uint8_t align = 0) {
  std::vector<uint8_t> c(kCitmSize, 0);
  put_le32(c.data() + CITM_ROW, uint32_t(row));
  put_le32(c.data() + CITM_COL, uint32_t(col));
  cv_elem e = test_elem(kElemAlpha, uint16_t(width * rows));
  e.width = width;
  e.rows = rows;
  e.align = align;
  EXPECT_EQ(cv_cmpl(c.data() + CITM_CNV, &e, nullptr), 1);
  c[CITM_FLOAT] = uint8_t(dist + 1);
  return c;
}
