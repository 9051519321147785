// Compile errors: the records a compile leaves in the session's compile
// error file CMPLERR (layout formats/internal/cmplerr.h) and the display of the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/compiler.h"

struct ARB;

struct PcBlk;

// Error kinds: the design record copied into the error record.
enum : int {
  PCE_PROCESS = 1, PCE_FRAME = 2, PCE_IMAGE = 3, PCE_CHILD = 4, PCE_ITEM = 5, PCE_CHR = 6, PCE_STMT = 7,
  PCE_SELECT = 8, PCE_SORT = 9, PCE_STMT_LABEL = 11, PCE_APREF = 12,
};

// Appends one compile error record of `kind` for the design record `stmt`
// (a statement for kinds 7 and 11, else the kind's design record) with
// message number msg, the next sequence of the compile and a blank name.
// The last two arguments are not used: the statement compiler's errors
// carry the statement's text instead of a name. Returns 1.
int pc_add_cmpl_err(PcBlk* pc, int kind, const uint8_t* stmt, uint32_t msg, uint32_t a, uint32_t b);
// The same with the name of the field, file or field in error (at most 22
// characters kept, blank-filled). A kind outside 1-9, 11, 12 is an
// internal fault that ends the compile; a failed write is ignored.
int pc_add_cmpl_err_named(PcBlk* pc, int kind, const uint8_t* rec, uint32_t msg, const char* name, size_t len);

// Deletes the compile error records of the process the invocation record
// names (application, version, type, name), so that a new compile of it
// numbers its errors from 1 again and the list shows only the last
// compile's. A file that cannot be read or written keeps them.
void pc_clear_cmpl_err(const uint8_t* invoc);

// Length of the design record copied for a kind (0 for a kind not taken).
uint16_t pc_cmpl_err_len(int kind);

// Shows the compile errors: the prepared invocation of "EM BUILD ERRORS"
// with two new surfaces of default size and no invoker, run by the
// runtime. Failing to create a surface ends the compile.
void pc_show_cmpl_err(PcBlk* pc);

