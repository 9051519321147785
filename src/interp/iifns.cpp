// The routine tables the interpreter is handed and the IFNS record
// (iifns.h).
#include "interp/internal/iifns.h"

#include <cctype>
#include <string>

#include "foundation/coding.h"

namespace {
// Holds only the null-name terminator, so the loops over the calls list stop at once and need no
// null check.
constexpr KivoCall kNoCalls[] = {{nullptr, nullptr}};
IiRoutines g_routines{{}, kNoCalls};  // ii_on_routines
}  // namespace

void ii_on_routines(const IiRoutines& routines) {
  g_routines = routines;
  if (g_routines.calls == nullptr) g_routines.calls = kNoCalls;
}

const IiRoutines& ii_routines() { return g_routines; }

RtFn rt_fn_of_slot(uint32_t slot) {
  // The high half picks the table and the low half a row counted from 1: 0x00020003 is table 2,
  // row 3. Row 0 means no routine.
  uint32_t table = slot >> 16, row = slot & 0xFFFFu;
  if (row == 0) return nullptr;
  if (table == kRtFnsTable) return row <= g_routines.rows.size() ? g_routines.rows[row - 1].fn : nullptr;
  if (table == kRtCallsTable) {
    // The calls list carries no length, so the row is reached by walking; one past the terminator
    // yields null.
    for (uint32_t i = 0; g_routines.calls[i].name != nullptr; ++i)
      if (i + 1 == row) return g_routines.calls[i].fn;
  }
  return nullptr;
}

CallPcb rt_pcb_of_slot(uint32_t slot) {
  const uint32_t table = slot >> 16, row = slot & 0xFFFFu;
  if (table == kRtFnsTable && row >= 1 && row <= g_routines.rows.size()) return g_routines.rows[row - 1].pcb;
  return kCallPcbEither;  // the system library's calls take the words as CALL gives them
}

// Rows are searched first, with the name upper-cased, so a row name holding lower-case letters
// never matches. Calls must match in exact case. An unknown name gives -1.
int rt_pcb_of_name(const char* name, size_t n) {
  std::string upper(name, n);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const RtFnsRow& r : g_routines.rows)
    if (upper == r.name) return r.pcb;
  for (uint32_t i = 0; g_routines.calls[i].name != nullptr; ++i)
    if (std::string(name, n) == g_routines.calls[i].name) return kCallPcbEither;
  return -1;
}

void ifns_rec(uint8_t* rec, const char* name, uint32_t slot, uint32_t restriction) {
  put_text(rec + IFNS_OFF_NAME, kIfnsNameLen, name);
  rec[IFNS_OFF_ZERO] = rec[IFNS_OFF_ZERO + 1] = 0;
  put_le32(rec + IFNS_OFF_FN, slot);
  put_le32(rec + IFNS_OFF_RESTRICT, restriction);
}
