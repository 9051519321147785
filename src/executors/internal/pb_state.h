// The state of pb.cpp that its test seams (executors_testseam.cpp) reset and
// set: only pb.cpp and the seams include this header.
#pragma once

#include "executors/internal/pb.h"
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbqry.h"
#include "executors/internal/pbsort.h"
#include "procrt/procrt.h"
#include "executors/internal/qp.h"

namespace pb_state {

struct PbState {
  MmPool* pool = nullptr;  // " PBPOOL    "
  FDB fqry{};
  KDB fqry_kdb[1]{};
  SDB fqry_sdb[3]{};
  ARB* fqry_arb = nullptr;
  std::vector<PbQuery*> hidden;  // queries hidden by update mode 3
  // FQRY records written and not yet deleted, by scope: a scope without
  // any is cleared without walking FQRY, as every scope mark ends.
  std::map<uint32_t, uint32_t> fqry_scopes;
  PbNextPtr next_ptr = pb_get_nxt_ptr;
};

extern PbState g;

}  // namespace pb_state
