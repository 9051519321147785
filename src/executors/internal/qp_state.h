// The state of qp.cpp that its test seams (executors_testseam.cpp) reset and
// set: only qp.cpp and the seams include this header.
#pragma once

#include "executors/internal/qp.h"
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "dictionary/dictionary.h"
#include "filemgr/fdbwire.h"
#include "foundation/coding.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbqry.h"
#include "procrt/procrt.h"

namespace qp_state {

struct QpState {
  FDB pend_fdb{};
  KDB pend_kdb[1]{};
  SDB pend_sdb[3]{};
  ARB* pend = nullptr;      // main handle
  ARB* pend_seq = nullptr;  // sequence handle
  // Pending records written and not yet deleted, by level: a level without
  // any ends without a look into the file, as every scope mark ends.
  std::map<uint32_t, uint32_t> pend_levels;
  FDB open_fdb{};
  KDB open_kdb[1]{};
  SDB open_sdb[2]{};
  ARB* open = nullptr;
};
// The constraints the QUERY process puts on the query's PCF.
struct RestoredCns {
  SCB key{};   // kind 3: the saved query it read through
  SCB data{};  // kind 4: the field values it was handed
  std::vector<SCB_FLD> flds;
};

// What a build restored from a SUSPEND file, by query.
struct Restored {
  PbQuery* q = nullptr;
  PCB* pcb = nullptr;  // the QUERY process with its module and areas
  std::vector<uint8_t> vals, segs;
  uint8_t hdr[kSuspHdrSize]{};
  std::unique_ptr<RestoredCns> cns = std::make_unique<RestoredCns>();
};

extern QpState g;
HandleTable<ARB>& elem_handles();
std::vector<std::pair<const PCB*, uint8_t>>& modes();
int load_module(PCB* pcb);
extern int (*g_load_module)(PCB*);
std::vector<Restored>& restored();

}  // namespace qp_state
