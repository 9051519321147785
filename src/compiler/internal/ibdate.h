// The builders of the date instructions (layouts: formats/internal/inst.h, "date
// instructions"). Each writes the instruction's own length (fixed part
// plus its masks) into its length word. The date_inst_* writers fill an
// instruction at `at` (zero-filled, at least the returned length rounded
// up to 4) and return that length; the bld_* builders take the room from
// the compiler's allocator and write through them.
#pragma once

#include <cstdint>

#include "formats/formats.h"

struct ScBlk;
struct date_desc;

// A date operand: its description block and its compiled mask
// (f.msk_len bytes).
struct DateOpnd {
  InstDateDescFields f;
  const uint8_t* msk;
};
// The operand of a date description the conversion layer filled (its
// mask stays the description's).
DateOpnd date_opnd(const date_desc& d);
// DATE ADD's amount.
struct DateAmount {
  uint8_t type;  // element type: 8 packed, 12 packed with its scale, else binary
  uint8_t len;
  uint8_t sgn;   // 1: a signed binary
  uint8_t dec;   // decimals of a packed amount
};

uint32_t date_inst_set_date(uint8_t* at, const DateOpnd& d);
uint32_t date_inst_add(uint8_t* at, uint16_t op, uint32_t factor, const DateAmount& amt, const DateOpnd& d);
uint32_t date_inst_btw(uint8_t* at, uint16_t op, uint32_t divisor, const DateOpnd& first, const DateOpnd& second);
uint32_t date_inst_set_name(uint8_t* at, uint16_t op, uint16_t text_len, bool short_name, const DateOpnd& d);
// DATE_TO_ALP, DATE_TO_PD, DATE_TO_LOG and LOG_TO_DATE.
uint32_t date_inst_cnv(uint8_t* at, uint16_t op, const DateOpnd& d);
uint32_t date_inst_num_to_date(uint8_t* at, uint8_t type, uint8_t sgn, uint8_t len, const DateOpnd& d);
uint32_t date_inst_alp_to_date(uint8_t* at, uint16_t text_len, const DateOpnd& d);
uint32_t date_inst_date_to_date(uint8_t* at, const DateOpnd& target, const DateOpnd& source);

// The lengths the writers give.
inline uint32_t date_inst_len(uint16_t op, uint16_t l1, uint16_t l2 = 0) {
  switch (op) {
    case INST_SET_DATE: return uint32_t(kInstSetDateFixed) + l1;
    case INST_DATE_ADD_MM:
    case INST_DATE_ADD_DD:
    case INST_DATE_ADD_TH: return uint32_t(kInstDateAddFixed) + l1;
    case INST_DATE_BTW_MM:
    case INST_DATE_BTW_DD:
    case INST_DATE_BTW_TH: return uint32_t(kInstDateBtwFixed) + l1 + l2;
    case INST_SET_DAY:
    case INST_SET_MNTH: return uint32_t(kInstSetDayFixed) + l1;
    case INST_NUM_TO_DATE: return uint32_t(kInstNumToDateFixed) + l1;
    case INST_ALP_TO_DATE: return uint32_t(kInstAlpToDateFixed) + l1;
    case INST_DATE_TO_DATE: return uint32_t(kInstDateToDateFixed) + l1 + l2;
    default: return uint32_t(kInstCnvDateFixed) + l1;
  }
}

int bld_set_date(ScBlk* sc, const DateOpnd& d);
int bld_date_add(ScBlk* sc, uint16_t op, uint32_t factor, const DateAmount& amt, const DateOpnd& d);
int bld_date_btw(ScBlk* sc, uint16_t op, uint32_t divisor, const DateOpnd& first, const DateOpnd& second);
int bld_set_day(ScBlk* sc, uint16_t text_len, bool short_name, const DateOpnd& d);
int bld_set_mnth(ScBlk* sc, uint16_t text_len, bool short_name, const DateOpnd& d);
int bld_cnv_date(ScBlk* sc, uint16_t op, const DateOpnd& d);
int bld_num_to_date(ScBlk* sc, uint8_t type, uint8_t sgn, uint8_t len, const DateOpnd& d);
int bld_alp_to_date(ScBlk* sc, uint16_t text_len, const DateOpnd& d);
int bld_date_to_date(ScBlk* sc, const DateOpnd& target, const DateOpnd& source);
