// Logic conversion of the conversion layer.
#pragma once

#include <cstdint>

// Fills the logic area from the session's language; 1.
int set_cnv_log(uint8_t* cnv);
int log_itoe(uint8_t* cnv);
int log_etoi(uint8_t* cnv);
