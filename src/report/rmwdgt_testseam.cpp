// The test seams of rmwdgt.cpp that report_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "report/internal/rmwdgt_state.h"
#include "report/report_testseam.h"

using namespace rmwdgt_state;

void rmwdgt_reset_for_tests() { g_next_id = 0; }
