// Services of the process runtime that the foundation and the file manager
// call. Served by procrt_standin.cpp until the process runtime is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "procrt/invoc.h"

extern uint8_t pi_invoc[kInvocSize];  // the session's template invocation

int pi_init();
// Runs the process an invocation names; stores its result at INVOC_RESULT.
// Results 19, 24, 25 (and an unmatched 41) leave by a jump to the
// enclosing level.
void pi_exec(uint8_t* invoc);
int pl_init();
int fp_init();
int mp_init();
int ip_init();
int ap_init();
int qp_init();
void pb_clr_scope(uint32_t level);
// Lists the executable modules of the session's module cache, one line each.
void pl_dump(std::FILE* stream);
// Starts the browse driver of query streams; 0 stops the file manager's start-up.
int pb_init();
int pi_hook_proc(void* pcb, int kind, const uint8_t* db);
// The DATABASE record (428 bytes) of a database id (3 characters), or null.
const uint8_t* pi_get_ddb(const char* db);
// The APPL record (324 bytes) of an application id and version, or null.
const uint8_t* pi_get_dap(const char* ap, const char* ver);
// Test seam of the stand-in: the records pi_get_dap and pi_get_dsysparm
// return (null: none). The records are copied.
void pi_standin_set_records(const uint8_t* dap, size_t dap_len, const uint8_t* sysparm, size_t sysparm_len);

// Dictionary records of the system administration: the system parameter
// record (null while there is none), a log profile by its 30-character name
// into a 348-byte buffer (1 when found), and the event switches of a log
// profile set into an audit stream (1).
struct AuditStream;
const uint8_t* pi_get_dsysparm();
int pi_get_dlogprof(uint8_t* buf, const uint8_t* name);
int pi_get_dlogevents(AuditStream* stream, const uint8_t* logprof);

// Test seam of the stand-in: decides the result of each process run. The
// default reads KIVO_STANDIN_RESULTS ("NAME=code,NAME=code", names with "_"
// for blanks) and appends one line per run to the file KIVO_STANDIN_LOG.
// Test seam for fatal signals: the code "fault" makes the process fault
// inside a level of its own (result 37); "fault2" faults once more after
// that without re-arming, which must abort the session. "SHOW CASSERT"
// without a script prints the error block on standard error; its code 278
// is written into the block as the operator's cancel.
using PiExecScript = std::function<uint32_t(const uint8_t* invoc)>;
void pi_exec_set_script(PiExecScript script);

// The process control block (912 bytes). The stand-in fixes only the
// fields start-up fills and reads: the invocation record leads the block.
inline constexpr int kPcbSize = 912;
enum PcbOffset : int {
  PCB_INVOC = 0,     // invocation record (148)
  PCB_LANG = 148,    // language (3)
  PCB_RESULT = 152,  // result word of the last event point run (u32)
  PCB_EM = 156,      // handle of the attached compiled module (u32), 0 = none
};

// Attaches a runnable compiled module for the process the PCB's invocation
// names: non-zero when a module is attached, 0 when the process does not
// exist.
int pl_get(uint8_t* pcb, int mode);
// Builds the data areas of a process at its start; the shared-data handle.
uint32_t pi_shr_data(uint8_t* pcb, uint32_t family_scope, uint32_t level);
// Opens the files a process uses.
int pi_open_fi(uint8_t* pcb);
// The image sub-file handle of the PCB's module, or null.
struct ARB;
ARB* pl_em_images(const uint8_t* pcb);

// Test seam of the stand-in: which processes exist, for pl_get and pi_exec
// (pi_exec of a process that does not exist ends with INVOC_NOT_FOUND and
// runs nothing). The default reads KIVO_STANDIN_PROCS ("NAME,NAME", "_"
// for blanks); the names KIVO_STANDIN_RESULTS scripts and "SHOW CASSERT"
// exist too; with neither variable set every process exists. A set given
// here replaces that rule; null restores it. pl_get appends "load " and
// the process to KIVO_STANDIN_LOG for each module it attaches.
void pl_standin_set_procs(const std::vector<std::string>* names);
