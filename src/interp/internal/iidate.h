// What the date instructions share with their builders and tests: the
// neutral and limited parts of a date and the binary form of its parts.
#pragma once

#include <cstdint>

#include "foundation/conversions.h"

// Parts outside the date's range take their neutral values (century,
// year and the time 0; month and day 1); a null date is left as it is.
void clear_parts(date_desc* d);
// Parts inside the range are brought into their limits (month 1..12, day
// 1..LAST_DAY, hour 23, minute and second 59, hundredths 99, century and
// year 99); parts outside take their neutral values.
void limit_parts(date_desc* d);
// Days of the month of a year with its century (2024); 31 for a month
// outside 1..12.
int LAST_DAY(int32_t year, int month);
// The parts of d (whole range) as an 8-byte binary calendar date
// (day word, time word) at `result`; 1, or 0 when they cannot be stored.
int STD_TO_GREG_BIN(const date_desc* d, uint8_t* result);
