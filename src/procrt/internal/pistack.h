// The process stack a show's memory dump prints: a process and its
// invokers, each with its invocation, scope level, current frame and image.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/screen.h"

// The stack from the PCB `pcb` names up through its invokers (empty for an
// unknown handle); the runner the dump calls (wm_on_proc_stack).
std::vector<wm::ProcStackLine> pi_proc_stack(uint32_t pcb);
