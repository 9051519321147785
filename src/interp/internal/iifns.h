// The runtime subroutines callable by name, as the interpreter keeps them:
// the IFNS file it writes at start-up (ii_init) from the routine tables the
// runtime library hands it (ii_on_routines, set by rtlib_install), and the
// function of an IFNS row's slot.
//
// IFNS record (32 bytes, key: the name): name 22 (blank-padded), 2 zero
// bytes, u32 function slot, u32 restriction word (0: anyone may call it;
// non-zero: only while the maintainer switch is on). A function slot is
// never a pointer: it names a row (rt_fn_slot), and rt_fn_of_slot gives
// the function back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/services.h"

// A runtime subroutine: one native argument per word of the call (the
// caller's PCB first for names with a "," prefix); non-zero for success.
using RtFn = int (*)(void* const* args, int count);

struct RtFnsRow {
  const char* name;   // at most 22 characters, upper case
  RtFn fn;
  uint32_t restriction;  // 0: callable by anyone
  CallPcb pcb = kCallPcbEither;  // how it takes the caller's PCB
};

struct KivoCall {
  const char* name;  // null ends the list
  RtFn fn;
};

enum IfnsOffset : int {
  IFNS_OFF_NAME = 0,       // 22, blank-padded
  IFNS_OFF_ZERO = 22,      // 2 zero bytes
  IFNS_OFF_FN = 24,        // u32 function slot
  IFNS_OFF_RESTRICT = 28,  // u32 restriction word
};
inline constexpr size_t kIfnsNameLen = 22;
inline constexpr size_t kIfnsRecLen = 32;

// Function slots: the table in the high half, the 1-based row in the low.
inline constexpr uint32_t kRtFnsTable = 0;
inline constexpr uint32_t kRtCallsTable = 1;
constexpr uint32_t rt_fn_slot(uint32_t table, uint32_t row) { return (table << 16) | (row + 1); }

// The routine tables: the library's routines in table order (kRtFnsTable)
// and the system library's own calls, a list that ends at a null name
// (kRtCallsTable). Unset, both are empty.
struct IiRoutines {
  std::span<const RtFnsRow> rows;
  const KivoCall* calls;
};
void ii_on_routines(const IiRoutines& routines);
// The tables handed over (empty ones while none were).
const IiRoutines& ii_routines();

// The function of a slot of the tables handed over, or null for a slot of
// no row.
RtFn rt_fn_of_slot(uint32_t slot);
// How the routine of a slot takes the caller's PCB (the system library's
// calls take the words as given).
CallPcb rt_pcb_of_slot(uint32_t slot);
// The same for a routine named by its IFNS name (n characters, any case);
// -1 when no row has that name.
int rt_pcb_of_name(const char* name, size_t n);

// Fills one IFNS record.
void ifns_rec(uint8_t* rec, const char* name, uint32_t slot, uint32_t restriction);
