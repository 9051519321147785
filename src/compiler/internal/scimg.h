// The image statement compilers: the attribute and display statements
// (cmpl_chr), AT FIELD and POSITION (cmpl_pos), MESSAGE, WARNING, ERROR,
// CANCEL and REFRESH (cmpl_msg), ENABLE and DISABLE (cmpl_enable), DEFINE
// and UNDEFINE (cmpl_def) and BROWSE (cmpl_browse). The builders:
// compiler/ibimg.h.
//
// Statement bytes: the item operand at 88 (u16 occurrence and u16 kind,
// application at 92, field name at 95), a second index at 118 (u16 value,
// u16 kind at 120). An index is absent when its kind is 2, or 0 with the
// value 0; kind 1 names a loop-index field of "0LA" by two characters.
// The attribute, DEFINE, UNDEFINE, POSITION and AT FIELD statements
// compile only in the event points where an image is current; elsewhere
// they are a NOP and succeed.
#pragma once

#include <cstdint>

struct ScBlk;

int cmpl_chr(ScBlk* sc, uint8_t* stmt);
int cmpl_pos(ScBlk* sc, uint8_t* stmt);
int cmpl_msg(ScBlk* sc, uint8_t* stmt);
int cmpl_enable(ScBlk* sc, uint8_t* stmt);
int cmpl_def(ScBlk* sc, uint8_t* stmt);
int cmpl_browse(ScBlk* sc, uint8_t* stmt);
