// What tests reach of report/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

// Forgets the read-ahead buffer and the old-style switch (tests).
void pmunix_reset_for_tests();
// Forgets the report manager's log channel, pool and report handles; the
// pools and files themselves go with their own modules' resets (tests).
void rm_reset_for_tests();
// Forgets the report buffers' handles of sub-buffers and snapshot texts and
// the dump count (tests).
void rmbuf_reset_for_tests();
// Forgets the handles of the reports' expanded images (tests).
void rmimg_reset_for_tests();
// Starts the widget ids from 1 again (tests).
void rmwdgt_reset_for_tests();
