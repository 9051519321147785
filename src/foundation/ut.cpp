// Utilities: resource groups, scope reset lists, the end of a scope level.
//
// Minimal form: the resource group is a named token, the reset list is not
// kept yet, and ut_clr_scope runs the four clean-ups of a level in order.
#include "foundation/ut.h"

#include <string>

#include "filemgr/fmfi.h"
#include "foundation/com.h"
#include "foundation/mm.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

struct resgroup {
  std::string name;
};

namespace {
resgroup* cur_resgroup = nullptr;
}

void ut_init() {}

resgroup* ut_new_resgroup(const char* name) { return new resgroup{name ? name : ""}; }

resgroup* ut_set_resgroup(resgroup* group) {
  resgroup* prev = cur_resgroup;
  cur_resgroup = group;
  return prev;
}

resgroup* ut_get_resgroup() { return cur_resgroup; }

void ut_add_reset(uint32_t, void*, const void*, uint8_t) {}

void ut_clr_scope(ScopeFrame* frame, uint32_t level) {
  if (frame == nullptr) return;
  wm_clr_scope(level);
  pb_clr_scope(level);
  fm_clr_scope(level);
  mm_clr_scope(level);
}

