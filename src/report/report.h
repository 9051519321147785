// Services of report output: start-up, and the executors of output and
// inquiry processes that the process runtime calls.
#pragma once

#include <cstdint>

struct PCB;

int rm_init();
// Executors: the process result.
uint32_t op_exec(PCB* pcb);
uint32_t op_auto(PCB* pcb);
uint32_t op_inquire(PCB* pcb);
// Ends the report of an OUTPUT or INQ process; 4 or 37 when the process
// must end with that result, else 0.
uint32_t op_cleanup(PCB* pcb);
