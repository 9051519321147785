// Eight-character names the loader, the compiler and the suspend files
// make from a stamp (u32 day, u32 hundredths of a second).
#pragma once

#include <cstdint>

// Writes the eight characters made from the stamp's day (mod 36500) and
// hundredths into name8 (no terminator). The first argument is not used.
// Returns 1.
int pl_gen_nam(const void* unused, const uint8_t* stamp8, char* name8);
