// What tests reach of executors/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdint>

#include "executors/executors.h"
// The executors tests drive directly, beside what executors.h brings.
#include "executors/internal/ap.h"
#include "executors/internal/ip.h"
#include "executors/internal/mp.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbsort.h"
#include "procrt/procrt_testseam.h"

struct ARB;
struct PCB;

// Tests: the loop's PCF reads and the stream's level count come from
// `read` and `levels` (null: pi_rdnxt and pb_level_count) until the reset.
void ap_set_reader_for_tests(int (*read)(PCB*, uint32_t), uint16_t (*levels)(ARB*));

// Tests: forget the files, the family counter, the runs and the readers.
void ap_reset_for_tests();

// Module state back to its start (tests).
void ip_reset_for_tests();

void pb_set_next_ptr_for_tests(PbNextPtr fn);

// Tests: forget FQRY, the hidden lists and the pool.
void pb_reset_for_tests();

PbEpRunner pb_set_ep_runner_for_tests(PbEpRunner fn);

// Tests: the queries built from now on read their PCF by the loop written
// here (true) rather than through their module's compiled loop (false,
// the default); the previous setting is returned.
bool pb_hand_loop_for_tests(bool on);

// Tests: the session's query-id counter starts again at 1.
void pbqry_reset_for_tests();

// Tests: forget the session's work-file counter and the progress state.
void pbsort_reset_for_tests();

// Tests: the loader of a restored QUERY process's module (pl_get unless
// replaced; null puts it back).
void qp_set_module_loader_for_tests(int (*load)(PCB* pcb));

// Tests: forget the files (they ended with the test's session).
void qp_reset_for_tests();
