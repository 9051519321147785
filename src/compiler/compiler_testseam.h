// What tests reach of compiler/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdint>

#include "compiler/internal/sccmpl.h"
#include "compiler/internal/ibdate.h"
#include "compiler/internal/ibfld.h"

void pcem_reset_for_tests();

// Test seam: the compiler of an opcode replaced (null: the table's again);
// the previous replacement is returned.
ScCmplFn sc_cmpl_fn_for_tests(uint32_t opcode, ScCmplFn fn);

// The session's counter of library numbers starts again, for tests.
void scmisc_reset_for_tests();
