// Executors of the process types whose own executors are not built
// (action, table source): each ends with the result scripted
// for the process (pi_standin_end), else 2; their set-ups and clean-ups do
// nothing.
#include "procrt/piexec.h"
#include "foundation/scope.h"
#include "procrt/pisys.h"

namespace {
uint32_t ends(PCB* pcb) { return pi_standin_end(pcb->invoc, INVOC_END); }
}  // namespace

uint32_t fp_tbl_exec(PCB* pcb) { return ends(pcb); }
