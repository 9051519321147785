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

// Decides the result of each process run. The
// default reads KIVO_STANDIN_RESULTS ("NAME=code,NAME=code", names with "_"
// for blanks) and appends one line per run to the file KIVO_STANDIN_LOG.
// Fatal signals: the code "fault" makes the process fault
// inside a level of its own (result 37); "fault2" faults once more after
// that without re-arming, which must abort the session. "SHOW CASSERT"
// without a script prints the error block on standard error; its code 278
// is written into the block as the operator's cancel.
using PiExecScript = std::function<uint32_t(const uint8_t* invoc)>;
void pi_exec_set_script(PiExecScript script);

// Which processes exist for pi_exec (pi_exec of a process that does not
// exist ends with INVOC_NOT_FOUND and runs nothing): KIVO_STANDIN_PROCS
// ("NAME,NAME", "_" for blanks); the names KIVO_STANDIN_RESULTS scripts and
// "SHOW CASSERT" exist too; with neither variable set every process exists.

// Decides what pi_find_rec returns (default:
// no record area).
using PiRecScript = std::function<uint8_t*(PCB* pcb, const char* ap, const char* name)>;
void pi_standin_set_rec_areas(PiRecScript script);

// What pl_cache_rloc returns for a PCB, CFI key and cache kind (default:
// null, no cached buffer).
using PlCacheScript = std::function<uint8_t*(PCB* pcb, uint16_t cfi_key, int kind)>;
void pl_standin_set_cache(PlCacheScript script);
