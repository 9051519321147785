// Stand-in for the report manager: nothing to start.
#include "report/report.h"

int rm_init() { return 1; }

// The executors of output and inquiry processes end them normally until
// the report manager is built.
uint32_t op_exec(PCB*) { return 2; }
uint32_t op_auto(PCB*) { return 2; }
uint32_t op_inquire(PCB*) { return 2; }
uint32_t op_cleanup(PCB*) { return 0; }
