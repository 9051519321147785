// The restore list of a process or subroutine call: what a RECEIVE took
// from the invoker and gives back at the end (pi_process_restores,
// procrt.h). The interpreter adds the entries; the process runtime owns
// their layout and empties the list.
#pragma once

#include <cstdint>

#include "interp/interp.h"

struct ARB;

// One entry, in its fields' order of use. Everything it points to but the
// two fields and the extra target is its own (allocated with new[]) and
// goes with the entry.
struct PiRestore {
  uint8_t* field;          // the receiving field
  uint8_t* snapshot;       // its value at the end (made by pi_process_restores)
  uint8_t* passing;        // the passing field in the invoker; null: nothing goes back
  uint32_t cnv[2];         // conversion parameters of the back-conversion
  uint8_t* saved;          // the receiving field's value before RECEIVE
  uint8_t* extra_target;   // an extra target and its saved copy (extra_len 0: none)
  uint8_t* extra_saved;
  uint32_t extra_len;
  uint16_t len;            // the receiving field's length
  PiRestore* link[2];      // previous, next
  // The passing side: its PCB first, and the compiled back-conversion
  // (blk at or above kPiNoBackCnv: none). The conversion is a SET as the
  // compiler builds it: it writes the passing field at address register 1
  // (length register 1) from the snapshot at address register 2 (length
  // register 2).
  IiExecBlock back;
  ARB* close_arb;          // a handle to close at the end, or null
};
inline constexpr uint16_t kPiNoBackCnv = 65535;

// Appends an entry to a restore list {first, last}.
void pi_restore_append(PiRestore** list, PiRestore* entry);
