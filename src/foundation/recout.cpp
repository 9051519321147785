// Record output of runtime subroutines: the slots before the file manager
// attaches (see recout.h).
#include "foundation/internal/recout.h"

namespace {
// Without the file manager no handle has a stream (FI_NOT_ACTIVE).
int no_write(uint32_t, const uint8_t*, uint32_t, uint32_t* status) {
  *status = FI_NOT_ACTIVE;
  return 0;
}
int no_clear(uint32_t) { return 0; }
}  // namespace

RecordOutput rec_output = {no_write, no_clear};

void rec_output_reset() { rec_output = {no_write, no_clear}; }
