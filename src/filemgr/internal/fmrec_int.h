// Internals of the record routines shared by their files (fmrec.cpp the
// record operations, fmrec_code.cpp the record coding layer, fmrec_cons.cpp
// the constraints). Not for other callers: they use fmrec.h.
#pragma once

#include <cstdint>

#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fms.h"

namespace fmrec_detail {

// Keys and held records (fmrec.cpp).
uint32_t key_total(const PKB_KEY* k);
bool hold_stat(uint32_t st);
AuditFileInfo audit_info(const STRM* s);

// Calls through the driver (fmrec_code.cpp).
using Slot = int (*)(ARB*, STRM*);
int driver(ARB* arb, STRM* s, Slot fms_fn::*slot);

// Constraints (fmrec_cons.cpp).
[[noreturn]] void rec_fault(const char* module, int line, const char* text);
const KDB* kdb_no(const PFB* pfb, uint8_t key_no);
// The link of the chain that positions reads along key_no: the first key
// range on that key, or field-value constraint that makes a prefix of it;
// null when none does.
FSCB* covering(ARB* arb, FSCB* chain, uint8_t key_no);
// Where a constrained positioning starts (fwd) or ends: a bound of a key
// range with its options, or the key prefix of a field-value constraint
// (options 0); false when the constraint fixes none.
struct Bound {
  uint8_t* v;
  uint16_t len;
  uint8_t opt;
};
bool constraint_bound(ARB* arb, FSCB* c, bool fwd, Bound* b);

}  // namespace fmrec_detail
