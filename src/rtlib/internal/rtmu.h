// The runtime subroutines of the portable export and import, ".MU_INIT"
// and ",MU_XLATE" (dictionary/internal/muxlate.h).
#pragma once

namespace rtmu {
// Prepares the converter for the session: 1.
int MU_INIT(void* const* args, int count);
// (request, MESSAGE1, MESSAGE2): 1 when the run completed, 0 when it
// failed.
int MU_XLATE(void* const* args, int count);
}  // namespace rtmu
