// Alphanumeric conversion and token lists of coded elements.
#pragma once

#include <cstdint>

int alp_itoe(uint8_t* cnv);
int alp_etoi(uint8_t* cnv);

// The token group id of a coded element's list (0 none).
uint16_t cv_load_token(const char* ap3, const char* ver2, uint8_t kind, const uint8_t* name22);
