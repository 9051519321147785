// Executors of the process types whose own executors are not built
// (action, query, table source): each ends with the result scripted
// for the process (pi_standin_end), else 2; their set-ups and clean-ups do
// nothing.
#include "procrt/piexec.h"
#include "foundation/scope.h"
#include "procrt/pisys.h"

namespace {
uint32_t ends(PCB* pcb) { return pi_standin_end(pcb->invoc, INVOC_END); }
}  // namespace

uint32_t ap_exec(PCB* pcb) { return ends(pcb); }
uint32_t qp_setup(PCB*) { return INVOC_OK; }
uint32_t qp_exec(PCB* pcb) { return ends(pcb); }
uint32_t qp_cleanup(PCB*) { return INVOC_OK; }
