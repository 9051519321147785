// What tests reach of frames/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdint>

#include "frames/frames.h"
#include "frames/internal/fpchld.h"  // a child's invocation, driven by tests
#include "frames/internal/fptbl.h"   // table sources, driven by tests

// Closes the widget trace, so that fp_init opens the file KIVO_WDGT_LOG
// names again.
void fp_reset_for_tests();

void fpimg_reset_for_tests();

void fpitm_reset_for_tests();

void fptbl_reset_for_tests();

// The widget state (fpwdgt_reset_for_tests: with the table sources').
void fpwdgt_own_reset_for_tests();
inline void fpwdgt_reset_for_tests() {
  fpwdgt_own_reset_for_tests();
  fptbl_reset_for_tests();
}
