// Memory manager: named pools that belong to scope levels.
#pragma once

#include <cstdint>

int mm_init();
// Releases every pool of scope level `level` or deeper.
void mm_clr_scope(uint32_t level);
