// What tests reach of formats/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

void emrec_reset_for_tests();
void se_spell_reset_for_tests();
// Forgets the handles of summary tables and buckets (tests).
void sumtbl_reset_for_tests();
