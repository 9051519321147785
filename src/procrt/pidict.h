// Dictionary look-ups of the process runtime that the compiler needs: the
// records of an application read from its design files. Least forms; the
// process runtime's own look-ups join them here.
#pragma once

#include <cstdint>

inline constexpr int kDparmSize = 232;

// The PARAM record (232 bytes) of an application id and version, or null
// when the application has none. Read again at every call; the record
// stays valid until the next call for the same application and version.
const uint8_t* pi_get_dparm(const char* ap, const char* ver);

void pidict_reset_for_tests();
