// The statements that work with saved copies of data: STORE, RESTORE,
// PUSH and POP (cmpl_xxstore), UNPACK (cmpl_unpack) and IF DIFF
// (cmpl_compare). Each takes (context, statement record) and returns 1, or
// 0 after reporting its error through sc_err.
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

// STORE (75), RESTORE (62), PUSH (120), POP (121): the operand at 88 and
// its kind at 118 (1, 7, 8 a field; 3, 6, 9 a file's record; 1 and 3 the
// save area, 6 and 7 the data-layout kind-2 copy, 8 and 9 the principal
// file's before-image).
int cmpl_xxstore(ScBlk* sc, uint8_t* stmt);
// UNPACK (122): every field occurrence of the operand (a field, a group,
// a file, or blank for the principal file) as text into the "CONTENT"
// work file of "0LA".
int cmpl_unpack(ScBlk* sc, uint8_t* stmt);
// IF DIFF (117): every field occurrence of the operand compared with the
// copy the kind at 118 names (0 the save area, 1 the data-layout kind-2
// copy, 2 the before-image); the differences go to the "COMPARE" work
// file of "0LA" and set the statement's level true.
int cmpl_compare(ScBlk* sc, uint8_t* stmt);
