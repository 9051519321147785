// The runtime subroutines of the portable export and import (rtmu.h).
#include "rtlib/rtmu.h"

#include "dictionary/muxlate.h"
#include "filemgr/fmfi.h"
#include "rtlib/rtpass.h"

namespace {

ARB* file_arg(const RtArgs& a, int i) {
  const uint32_t h = a.file(i);
  return fm_arb_handles.valid(h) ? fm_arb_handles.get(h) : nullptr;
}

}  // namespace

namespace rtmu {

// The driver keeps nothing between calls that needs preparing: every
// buffer and work area belongs to the call that uses it.
int MU_INIT(void* const*, int) { return 1; }

int MU_XLATE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < kMuRequestLen) return 0;
  MuCounts counts;
  return mu_xlate(a.data(0), a.size(0), file_arg(a, 1), file_arg(a, 2), &counts);
}

}  // namespace rtmu
