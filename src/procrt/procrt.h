// Services of the process runtime that the foundation and the file manager
// call. Served by procrt_standin.cpp until the process runtime is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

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
