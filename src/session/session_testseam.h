// What tests reach of session/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

void la_reset_for_tests();

// Releases the slot and forgets the module's state (tests).
void ls_reset_for_tests();
