// The tables of runtime subroutines callable by name and the IFNS record
// they become (rtfns.h). The library's routines join int_fns_tbl as they
// are built; kivo_calls are the system library's own.
#include "rtlib/rtfns.h"

#include <cstdlib>
#include <cstring>

#include "compiler/sclist.h"
#include "foundation/coding.h"
#include "procrt/plcache.h"

namespace {

// "atol": the value of a NUL-terminated decimal text.
int kivo_atol(void* const* args, int count) {
  if (count < 1 || args[0] == nullptr) return 0;
  return int(std::atol(static_cast<const char*>(args[0])));
}

// "get_addr": an address does not fit the result word of a call; refused.
int kivo_get_addr(void* const*, int) { return 0; }

}  // namespace

namespace {
const RtFnsRow kFnsRows[] = {
    {"SC_STMT_LIST", SC_STMT_LIST, 0},
    {"PL_BLD", PL_BLD, 0},
    {"PL_BLD_LANG", PL_BLD_LANG, 0},
    {"PL_SCRATCH", PL_SCRATCH, 0},
    {"PL_GEN_NAM", PL_GEN_NAM, 0},
};
}  // namespace

const std::span<const RtFnsRow> int_fns_tbl{kFnsRows};

const KivoCall kivo_calls[] = {
    {"get_addr", kivo_get_addr},
    {"atol", kivo_atol},
    {nullptr, nullptr},
};

RtFn rt_fn_of_slot(uint32_t slot) {
  uint32_t table = slot >> 16, row = slot & 0xFFFFu;
  if (row == 0) return nullptr;
  if (table == kRtFnsTable) return row <= int_fns_tbl.size() ? int_fns_tbl[row - 1].fn : nullptr;
  if (table == kRtCallsTable) {
    for (uint32_t i = 0; kivo_calls[i].name != nullptr; ++i)
      if (i + 1 == row) return kivo_calls[i].fn;
  }
  return nullptr;
}

void ifns_rec(uint8_t* rec, const char* name, uint32_t slot, uint32_t restriction) {
  put_text(rec + IFNS_OFF_NAME, kIfnsNameLen, name);
  rec[IFNS_OFF_ZERO] = rec[IFNS_OFF_ZERO + 1] = 0;
  put_le32(rec + IFNS_OFF_FN, slot);
  put_le32(rec + IFNS_OFF_RESTRICT, restriction);
}
