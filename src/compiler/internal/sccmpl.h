// The statement compile driver: every event point of one owner's
// statements into instruction blocks, with their T/F branches, trap and
// TOC records, labels and loop checks.
//
// sccmpl.cpp walks the statements and dispatches them through cmpl_fns,
// sctf.cpp builds the T/F branches, sclabel.cpp keeps the labels, scctl.cpp
// holds the statement compilers the driver itself needs. A statement
// compiler takes (context, statement record) and returns 1, or 0 after
// reporting its error number through sc_err (silently when the number was
// kScSilent on entry).
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "compiler/internal/scinst.h"
#include "formats/design.h"

// Compiles the owner whose first statement is the current record of the
// statement handle, every event point of it (copy_stmt null), or, with a
// COPY statement, the statements of a statement library in library mode.
// 1 when no statement failed.
int sc_cmpl(ScBlk* sc, const uint8_t* copy_stmt);
// Creates the compiler's pool " SC_POOL   " at the global scope. 1.
int sc_init();

// One event point: 1 when another group of statements follows, 0 at the
// end of the file (always 0 in library mode).
int cmpl_ep(ScBlk* sc, int library);
// Reports `msg` against the statement being compiled through the error
// callback (none installed: nothing). Returns 0.
int sc_err(ScBlk* sc, uint32_t msg);
// The same against a statement of the caller's.
int sc_err_stmt(ScBlk* sc, const uint8_t* stmt, uint32_t msg);
// A statement compiler's error number: kept in sc->err_no unless the caller
// asked for silence (kScSilent on entry).
void sc_set_err(ScBlk* sc, uint32_t msg);
// Reports the kept error number through sc_err (nothing when silent); 0.
int sc_fail(ScBlk* sc);
// sc_set_err then sc_fail.
int sc_fail(ScBlk* sc, uint32_t msg);
// The compiler's pool (created on first use when sc_init has not run).
struct MmPool;
MmPool* sc_pool();

// The statement compilers, one entry an opcode: the compiler column of
// STMT_LIST (formats/internal/scverb.h).
using ScCmplFn = int (*)(ScBlk* sc, uint8_t* stmt);
extern const ScCmplFn cmpl_fns[kScVerbCount];
// The compiler of an opcode: null for an opcode of 124 or more or an
// entry not built yet.
ScCmplFn sc_cmpl_fn(uint32_t opcode);


// The number of the CLIB record of the library a COPY statement names
// (application at 88, library name at 91): 1 when the module has one.
int sc_clib_number(ScBlk* sc, const uint8_t* copy, uint32_t* number);

// ---------------------------------------------------------------- T/F branches (sctf.cpp)

inline constexpr uint32_t kTfNone = 1023;  // the mask of a statement without conditions
// The 10-bit mask of five T/F columns: two bits a column, the first column
// highest; "T"/"1" 1, "F"/"0" 2, anything else 3. With level, the T/F level
// is set: 2 x (5 - index) at the first blank column, 0 when none is blank.
uint32_t tf_mask(const char* tf, uint8_t* level);
// Each column of a holding 3 takes b's column; the others keep a's.
uint32_t tf_combine(uint32_t a, uint32_t b);
// The branches for a change from the last T/F columns to tf; then the
// pending branches and labels are resolved. 1.
int bld_br(ScBlk* sc, const char* tf);
// The columns tf of a statement with code take effect: equal to the last
// T/F columns, the pending labels get the next address (and a blank first
// column sets the level to 10); otherwise bld_br, and tf become the last
// columns.
void sc_tf_columns(ScBlk* sc, const char* tf);
// Gives the pending branches that the columns `mask` close their target:
// `addr` (the branch just emitted, null: none) or the next address; mode 0
// nothing emitted, 1 an 82, 2 an 80. Then the pending labels. 1.
int sc_tf_resolve(ScBlk* sc, uint32_t mask, const uint8_t* addr, int mode);

// ---------------------------------------------------------------- labels (sclabel.cpp)

// The label `name` (30 characters) of the defined list; when missing and
// create is set, a new undefined record (application ap or blanks, a copy
// of the statement being compiled) appended to it; else null.
ScLabel* find_label(ScBlk* sc, const char* ap, const char* name, int create);
// A reference: `word` (an inst_addr operand) is set to 0 and waits for the
// label's address; kind 1 for GOSUB, 0 for the others. 1.
int sc_label_ref(ScBlk* sc, const char* ap, const char* name, uint8_t* word, uint8_t kind);
// LABEL: the name goes to the pending list (0 when a label of that name is
// already defined or pending); the last T/F columns become "?????".
int bld_label(ScBlk* sc, const char* name);
// Every pending label gets addr (the next address when its block is
// 65535) and moves to the defined list. 1.
int sc_resolve_labels(ScBlk* sc, const uint8_t* addr);
// End of an event point: a GOSUB target without LABEL gets a generated
// routine (END, LABEL, GHOST, COPY of the library of its name, RETURN); a
// label still undefined is reported (101350 for a GOSUB target, 100940
// otherwise); every waiting word gets its label's address and the lists
// are emptied. 1, or 0 when anything was reported.
int sc_label_cleanup(ScBlk* sc);

// ---------------------------------------------------------------- statement compilers (scctl.cpp)

int cmpl_dummy(ScBlk* sc, uint8_t* stmt);
int cmpl_comment(ScBlk* sc, uint8_t* stmt);
int cmpl_end(ScBlk* sc, uint8_t* stmt);
int cmpl_goto(ScBlk* sc, uint8_t* stmt);
int cmpl_gosub(ScBlk* sc, uint8_t* stmt);
int cmpl_label(ScBlk* sc, uint8_t* stmt);
int cmpl_beg_loop(ScBlk* sc, uint8_t* stmt);
int cmpl_end_loop(ScBlk* sc, uint8_t* stmt);
int cmpl_overflow(ScBlk* sc, uint8_t* stmt);
int cmpl_timeout(ScBlk* sc, uint8_t* stmt);
int cmpl_return(ScBlk* sc, uint8_t* stmt);
int cmpl_end_proc(ScBlk* sc, uint8_t* stmt);
int cmpl_exit(ScBlk* sc, uint8_t* stmt);
int cmpl_logout(ScBlk* sc, uint8_t* stmt);
int cmpl_proc(ScBlk* sc, uint8_t* stmt);
int cmpl_run(ScBlk* sc, uint8_t* stmt);
int cmpl_call(ScBlk* sc, uint8_t* stmt);
int cmpl_pass(ScBlk* sc, uint8_t* stmt);
int cmpl_receive(ScBlk* sc, uint8_t* stmt);
int cmpl_local(ScBlk* sc, uint8_t* stmt);
// END (INST_END_STMT) or the closing END of an event point (INST_END). 1.
int bld_end(ScBlk* sc, uint16_t op);
// A header-only instruction (GHOST...). 1.
int bld_bare(ScBlk* sc, uint16_t op);
