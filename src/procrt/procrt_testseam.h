// Test seams of the process runtime's stand-in (procrt_standin.cpp): what
// tests script and what the stand-in answers in place of the real runtime.
// Included only by tests and the stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "procrt/procrt.h"

// System processes and executor stand-ins (procrt/pisys.h): tests
// register stand-ins with pi_sys_register. A child kivo cannot be scripted
// in-process: the one variable KIVO_STANDIN_RESULTS ("NAME=code,NAME=code",
// names with "_" for blanks) gives the result a named stand-in ends with,
// read only by the registered stand-ins and the executor stand-ins
// (pi_standin_end). The code "fault" makes the process fault inside a
// level of its own (result 37); "fault2" faults once more after that
// without re-arming, which must abort the session. For "SHOW CASSERT" the
// code is written into the error block as the operator's answer. A name
// listed more than once is a sequence for a stand-in that runs many times
// ("DEBUG" takes one entry per show, the last repeating).

// Decides what pi_find_rec returns (default:
// no record area).
using PiRecScript = std::function<uint8_t*(PCB* pcb, const char* ap, const char* name)>;
void pi_standin_set_rec_areas(PiRecScript script);

// What pl_cache_rloc returns for a PCB, CFI key and cache kind (default:
// null, no cached buffer).
using PlCacheScript = std::function<uint8_t*(PCB* pcb, uint16_t cfi_key, int kind)>;
void pl_standin_set_cache(PlCacheScript script);

// What pi_chk_priv answers for a PCB and a right ("read", "readNext",
// "invokeProcess", ...): 1 granted, 0 denied (default: no script, the
// profile and access control decide).
using PiPrivScript = std::function<int(PCB* pcb, const char* right)>;
void pi_standin_set_priv(PiPrivScript script);

// What an input process's pass runs in place of its frames (fp_exec of
// frame 1): the script's status (default: no script, the frames run).
using IpFramesScript = std::function<uint32_t(PCB* pcb)>;
void ip_standin_set_frames(IpFramesScript script);
