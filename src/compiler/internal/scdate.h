// The date statement compilers: DATE ADD, DATE BTW, SET DATE, SET DAY and
// SET MNTH. Each checks that its date holds the parts its unit needs,
// chooses the date instruction by unit and hands the date's compiled
// storage mask to the builder (compiler/internal/ibdate.h).
//
// Statement bytes: the first operand at 88, the second at 118, the unit
// digit ("1" hundredths .. "8" centuries) or SET DAY's and SET MNTH's "S"
// (short name) at 148.
#pragma once

#include <cstdint>

struct ScBlk;

int cmpl_date_add(ScBlk* sc, uint8_t* stmt);
int cmpl_date_btw(ScBlk* sc, uint8_t* stmt);
int cmpl_set_date(ScBlk* sc, uint8_t* stmt);
int cmpl_set_day(ScBlk* sc, uint8_t* stmt);
int cmpl_set_mnth(ScBlk* sc, uint8_t* stmt);

// Fill a compiled element (kCelemSize bytes): an 8-byte binary calendar
// date of all parts (8 down to 1, mask "0807060504030201"); a logic
// element of `len` bytes with blank masks, as a file's field.
void INIT_DATE_DELEM(uint8_t* celem);
void INIT_LOG_DELEM(uint8_t* celem, uint16_t len);
