// What tests reach of procrt/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdint>

#include "formats/formats_testseam.h"
#include "frames/frames_testseam.h"
// What tests of other folders use of the module families beyond the door:
// the registry of system processes through which they script a session,
// the HOOK record's layout, the SUSPEND file's, relocation and the cache
// of loaded modules, the resource functions a test replaces.
#include "procrt/internal/pihook.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plrloc.h"
#include "procrt/internal/pires.h"
#include "procrt/internal/pisusp.h"
#include "procrt/internal/pisys.h"

struct ARB;
struct PCB;

// Session state back to its start (tests).
void piexec_reset_for_tests();

void pishr_reset_for_tests();

void pisusp_reset_for_tests();

void plcache_reset_for_tests();

// The EM file state (plem_reset_for_tests: with the EM records' texts).
void plem_own_reset_for_tests();
inline void plem_reset_for_tests() {
  plem_own_reset_for_tests();
  emrec_reset_for_tests();
}

void plres_reset_for_tests();

// The module loader's caches: the resources' and the modules'.
inline void plget_reset_for_tests() {
  plres_reset_for_tests();
  plcache_reset_for_tests();
}

void pifile_reset_for_tests();

// The run-time macros' state (rtexec.cpp).
void rtmacros_reset_for_tests();
