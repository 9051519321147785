// What tests reach of foundation/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdint>

#include "foundation/internal/mm.h"

// Closes every channel and forgets them (tests).
void alog_reset_for_tests();

// Forgets every stream and process record (tests).
void audit_reset_for_tests();

void call_reset_for_tests();

// Clears the module state (tests).
void cv_reset_for_tests();

// Tests: forget the switches, pivots and today's date; a non-null `today`
// (CC, YY, MM, DD) replaces the clock.
void cvdat_reset_for_tests(const int8_t* today = nullptr);

void mm_set_heap_for_tests(MmHeapAlloc alloc);

// Releases every pool of every group the manager knows, clears the control
// block and reads the switches again.
void mm_reset_for_tests();

// Clears the module's state (tests).
void os_reset_for_tests();

// Tests: false makes pd_mul keep to its portable code; true lets it use the
// processor's vector instructions again where it has them (the default).
void pd_mul_vector_for_tests(bool on);

void ss_time_reset_for_tests();

void ss_reset_for_tests();

// Forgets the module's buffers.
void uc_reset_for_tests();

// Forgets the module's state (reset entries, current group, buffers).
void ut_reset_for_tests();

// Forgets the settings, the session phrase, the reader and the buffers.
void ut_crypt_reset_for_tests();
