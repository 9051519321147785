// File manager: start-up and the end of a scope level's files.
#pragma once

#include <cstdint>

int fm_init();
void fm_clr_scope(uint32_t level);

struct resgroup;
// The file manager's lists of a new resource group, and the switch of the
// current group (nothing to do while the file manager keeps no lists).
void fm_new_resgroup(resgroup* group);
void fm_set_resgroup(resgroup* group);
