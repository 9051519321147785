// Builders of the miscellaneous instructions the COPY, TRAP, PRINT and
// VERIFY statements emit (layouts: formats/internal/inst.h, "miscellaneous
// instructions"). Each takes room from the context's allocator. TRAP,
// END COPY, NOP and GHOST are the header alone (bld_bare, sccmpl.h).
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

// INST_COPY: its end address is left 0 for the caller, who gives it the
// address after the END COPY: the instruction.
uint8_t* bld_copy(ScBlk* sc);
// INST_PRINT carrying the length of the printed field. 1.
int bld_print(ScBlk* sc, uint32_t len);

// What a VFY instruction carries besides the statement's T/F level.
struct VfyDesc {
  uint16_t len;            // field length
  uint8_t coded;           // 1: a binary field whose values are tokens
  uint8_t type;            // element type
  const uint8_t* tok_ap;   // application (3) and field name (22) of the token list, coded fields only
  const uint8_t* tok_name;
  uint8_t action;          // failure action 0-3
  uint8_t digits;          // digits, or a date's first part
  uint8_t dec;             // decimals, or a date's last part
  uint8_t range;           // 1: range comparisons precede
  uint8_t ordinal;         // date mask: day of the year
  uint8_t h24;             // date mask: no AM/PM
  const uint8_t* name;     // the field's name (30 characters at most, blank-padded)
  uint32_t name_len;
  const uint8_t* mask;     // the compiled date mask, or null
  uint32_t mask_len;
};
// Writes a VFY instruction at `at` (kInstVfyLen bytes, zero-filled): 1, or
// 0 when the date mask does not fit the instruction.
int vfy_inst_put(uint8_t* at, uint32_t level, const VfyDesc& v);
// INST_VFY at the statement's T/F level: 1, or 0 when the date mask does
// not fit.
int bld_vfy(ScBlk* sc, const VfyDesc& v);
