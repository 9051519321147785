// The error screen of the runtime library: shows one ERROR DISPLAY record
// (interp/internal/iierr.h) through the system process that displays it.
#pragma once

#include <cstdint>

struct PCB;

// Writes the record into the "ERROR" file of 0LA and runs "ERROR MESSAGE"
// of 0LA for the PCB; 1 when the operator cancelled (the process ended
// with INVOC_CANCEL), else 0. A fatal end (37) unwinds the current level
// with 37 and does not return.
int rt_err(PCB* pcb, const uint8_t* rec);
