// Utilities: resource groups, scope reset lists and the end of a scope
// level's resources.
#pragma once

#include <cstdint>

struct ScopeFrame;
struct resgroup;

void ut_init();
resgroup* ut_new_resgroup(const char* name);
resgroup* ut_set_resgroup(resgroup* group);
resgroup* ut_get_resgroup();

// Queues `length` bytes (1..255) of `value` to be written back to `target`
// when scope level `level` ends.
void ut_add_reset(uint32_t level, void* target, const void* value, uint8_t length);

// Ends the resources of a scope level: its reset list, then windows, query
// streams, files and pools, in this order. A null frame does nothing.
void ut_clr_scope(ScopeFrame* frame, uint32_t level);
