// What tests reach of interp/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdio>

// The handler table (internal/ii.h) and the pieces the tests of other
// folders drive directly: the debugger's start and dialogue, the date
// parts, the register stacks.
#include "interp/internal/dbginit.h"
#include "interp/internal/dbgstmt.h"
#include "interp/internal/ii.h"
#include "interp/internal/iidate.h"
#include "interp/internal/iireg.h"

// Empties the control stack and the pause flag, zeroes the control word and
// frees every watch.
void dbg_reset_for_tests();

// Closes the log and forgets what it showed last.
void dbglog_reset_for_tests();

// Forgets the GUI files (the session's scope closes them).
void dbgstmt_reset_for_tests();

// Interpreter state for tests: the handler table filled afresh, the trace
// closed and the switches read again by the next ii_init.
void ii_reset_for_tests();

// Tests: the switches and the trace file as ii_init would set them.
void ii_set_switches_for_tests(const IiSwitches& sw);
void ii_set_trace_for_tests(std::FILE* trace);

// The PASS stack back to its bottom entry alone (tests).
void ii_pif_reset_for_tests();

// The call family's state back to its start (tests).
void ii_call_reset_for_tests();
