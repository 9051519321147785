// The runtime subroutines of the portable export and import (rtmu.h).
#include "rtlib/internal/rtmu.h"

#include "dictionary/transfer.h"
#include "filemgr/filemgr.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtstream.h"

namespace rtmu {

// The driver keeps nothing between calls that needs preparing: every
// buffer and work area belongs to the call that uses it.
int MU_INIT(void* const*, int) { return 1; }

int MU_XLATE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < kMuRequestLen) return 0;
  MuCounts counts;
  uint8_t* req = a.data(0);
  FILE* csv = req[mureq_off::form] == 2 ? rt_get_stream_file(get_le32(req + mureq_off::stream)) : nullptr;
  return mu_xlate(req, a.size(0), a.file_arb(1), a.file_arb(2), csv, &counts);
}

}  // namespace rtmu
