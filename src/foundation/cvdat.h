// Date conversions and date masks of the conversion layer.
#pragma once

#include <cstdint>

struct cv_elem;

// Compiles the storage and display masks into the date area; leaves the
// display width in the cnv's external length. 1, or 0 with status 102150.
int set_cnv_dat(uint8_t* cnv, const cv_elem* elem);
int dat_itoe(uint8_t* cnv);
int dat_etoi(uint8_t* cnv);
