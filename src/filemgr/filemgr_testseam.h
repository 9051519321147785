// What tests reach of filemgr/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include "foundation/foundation_testseam.h"

// Forgets the maps built so far (tests).
void audit_maps_reset_for_tests();

void fmproto_reset_for_tests();

// The file manager's state (fmfi_reset_for_tests: with the prototype's).
void fmfi_own_reset_for_tests();
inline void fmfi_reset_for_tests() {
  fmfi_own_reset_for_tests();
  fmproto_reset_for_tests();
}

// Clears the registry (tests).
void fms_reset_for_tests();

// Forgets the dictionaries found so far.
void fmstruct_reset_for_tests();

// Forgets the process, its log and the running mark.
void fmxlate_reset_for_tests();

// The memory files (mmfile_reset_for_tests: after the memory manager's).
void mmfile_own_reset_for_tests();
inline void mmfile_reset_for_tests() {
  mm_reset_for_tests();
  mmfile_own_reset_for_tests();
}

// Reads KIVO_PD_KEYS again (tests).
void ut_struct_reset_for_tests();
