// The file statement compilers: open, create, scratch, close and the
// existence test, the record statements, key ranges and read loops, USE CC,
// SELECT, record attributes, SCAN and the transaction statements. Each
// declares its file to the module (pc_ap, pc_fi, pc_fi_defer), marks in the
// file's compiled record how the statements use it, checks its option
// bytes and emits one file instruction (compiler/ibfi.h). An application
// the module does not know compiles into ABORT 102260 and never fails the
// compile.
//
// The newer READ, READNEXT, READPREV, WRITE, REWRITE, BEG READ and END READ
// name their file by a field operand at 88 (a file field names its file
// and gives the instruction the field's group map); their older lower-case
// forms are rewritten into that layout first (sc_fi_new_form).
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

int cmpl_if_exist(ScBlk* sc, uint8_t* stmt);
int cmpl_create(ScBlk* sc, uint8_t* stmt);
int cmpl_scratch(ScBlk* sc, uint8_t* stmt);
int cmpl_open(ScBlk* sc, uint8_t* stmt);
int cmpl_close(ScBlk* sc, uint8_t* stmt);
int cmpl_write(ScBlk* sc, uint8_t* stmt);
int cmpl_rewrite(ScBlk* sc, uint8_t* stmt);
int cmpl_delete(ScBlk* sc, uint8_t* stmt);
int cmpl_read(ScBlk* sc, uint8_t* stmt);
int cmpl_readnext(ScBlk* sc, uint8_t* stmt);
int cmpl_readprev(ScBlk* sc, uint8_t* stmt);
int cmpl_beg_at(ScBlk* sc, uint8_t* stmt);
int cmpl_end_at(ScBlk* sc, uint8_t* stmt);
int cmpl_beg_read(ScBlk* sc, uint8_t* stmt);
int cmpl_end_read(ScBlk* sc, uint8_t* stmt);
int cmpl_use_cc(ScBlk* sc, uint8_t* stmt);
int cmpl_select(ScBlk* sc, uint8_t* stmt);
int cmpl_getprop(ScBlk* sc, uint8_t* stmt);
int cmpl_putprop(ScBlk* sc, uint8_t* stmt);
int cmpl_moveprop(ScBlk* sc, uint8_t* stmt);
int cmpl_delprop(ScBlk* sc, uint8_t* stmt);
int cmpl_getprec(ScBlk* sc, uint8_t* stmt);
int cmpl_putprec(ScBlk* sc, uint8_t* stmt);
int cmpl_delprec(ScBlk* sc, uint8_t* stmt);
int cmpl_scan(ScBlk* sc, uint8_t* stmt);
int cmpl_commit(ScBlk* sc, uint8_t* stmt);
int cmpl_rollback(ScBlk* sc, uint8_t* stmt);
int cmpl_savepoint(ScBlk* sc, uint8_t* stmt);

// The query engine's BEG AT and END AT: the start value (the statement's
// operand at 100) always prepared as a 4-byte binary of 10 digits, the key
// length and segment count the caller's.
int cmpl_beg_at_internal(ScBlk* sc, uint8_t* stmt, uint8_t segs, uint16_t key_len);
int cmpl_end_at_internal(ScBlk* sc, uint8_t* stmt, uint8_t segs, uint16_t key_len);

// A compiled element as a 4-byte signed binary of 10 digits: the form a
// constant count or start value is prepared in.
void binary_form(uint8_t* celem);

// Rewrites an older lower-case form ("read", "readnext", "write",
// "rewrite", "beg read", "end read") into the newer layout in place: the
// field operand (occurrence 0 of kind "none", application, file name
// padded to 22) and the hold, fail and key bytes at the newer places.
// Other opcodes are left alone. 1 when the statement was rewritten.
int sc_fi_new_form(uint8_t* stmt);

// Hold type (0 to 4, a blank 0) into its read options: 1, or 0 with 102670.
int validate_hold_type(ScBlk* sc, uint8_t hold, uint32_t* opts);
// Fail type (0 to 3, a blank 0): 1, or 0 with 102630.
int validate_fail_type(ScBlk* sc, uint8_t fail, uint8_t* out);
// Whether the module may write files of application ap: 1, or 0 with
// 200180 (a system application other than "0LA" and "0CD", outside
// maintainer mode and for an application whose PARAM type is not "UTL").
int chk_ap(ScBlk* sc, const char* ap);

// The primary key field of a file (8-character name) of application ap as
// a field operand (30 bytes, occurrence kind "none"): 1; 0 for a file
// without keys, an unknown application (101910 in the module's error
// word) or a missing design record.
int sc_get_primary_key(ScBlk* sc, uint8_t* opnd, const char* ap, const uint8_t* file8);

// The end of an event point: the BEG READs still open are forgotten
// without a report.
void sc_fi_close_ep(ScBlk* sc);
