// What tests reach of rtlib/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

void rtaddr_reset_for_tests();

void rtcgi_reset_for_tests();

void rtinit_reset_for_tests();

void rtbrowse_reset_for_tests();

void scan_track_reset_for_tests();

// Forgets the saved id (tests).
void rtsess_reset_for_tests();

void rtstream_reset_for_tests();

void rttrace_reset_for_tests();

// Frees every reader and puts libxml2's error handler back (tests).
void rtxml_reset_for_tests();

void spscan_reset_for_tests();
