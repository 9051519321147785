// File manager: start-up and the end of a scope level's files.
#pragma once

#include <cstdint>

int fm_init();
void fm_clr_scope(uint32_t level);
