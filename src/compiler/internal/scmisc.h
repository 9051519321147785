// The COPY statement and the miscellaneous statement compilers TRAP,
// PRINT and VERIFY (the comments are scctl.cpp's).
//
// COPY includes the statements of a statement library (a process of type
// 6 of an application, its statements under owner kind 6 and its name) at
// its own place: they are compiled in library mode between a COPY and an
// END COPY instruction, under the T/F columns of the COPY. The module's
// RECURSE sub-file holds the libraries being expanded, so that a library
// that includes itself, directly or through another, fails at the inner
// COPY; no more than 50 libraries are expanded one inside the other. Each
// library gets a CLIB record with a number from a counter of the session.
//
// Statement bytes: COPY's application at 88 and library name at 91;
// PRINT's and VERIFY's field at 88, PRINT's three index operands at 118,
// 122 and 126, VERIFY's area kind at 118 (3: a record) and failure action
// at 119.
#pragma once

#include <cstdint>

struct ScBlk;

// COPY (101180): 0 silently when the error number was kScSilent on entry.
int cmpl_copy(ScBlk* sc, uint8_t* stmt);
// The expansion of a COPY's library (after its RECURSE record is held).
int cmpl_copy_guts(ScBlk* sc, uint8_t* stmt);
// TRAP (101800): a debugger stop point.
int cmpl_trap(ScBlk* sc, uint8_t* stmt);
// PRINT (101570): only in event point 21, elsewhere a NOP.
int cmpl_print(ScBlk* sc, uint8_t* stmt);
// VERIFY (101570): the range comparisons of the field's element, then VFY;
// a record: a VERIFY of each plain field of its file. A failure action of
// 4 or more fails with 102630.
int cmpl_vfy(ScBlk* sc, uint8_t* stmt);
