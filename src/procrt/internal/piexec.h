// The invocation core: resolving which process an invocation means,
// families, the in-memory PCB file, the right to invoke, and the run loop
// of a process (invoc_proc) with its type table.
#pragma once

#include <cstdint>

#include "procrt/procrt.h"

// The number the next new family takes (starts at 1).
uint32_t pi_next_family();
// The key buffers of the running pi_exec: the identity after defaults and
// hooks, and before the hook lookup.
extern PCB pcb_rec;
extern PCB pcb_rec_prehook;

// Fills the key's identity and language from the invocation and its
// invoker; 1, or 0 when no process can be named.
int dflt_proc(PCB* key, PCB* prehook, const uint8_t* invoc, PCB* invoker);
// Sets the key's language and the session's current language.
void dflt_lang(PCB* key, PCB* invoker, const char* db);
// 1 when the user may invoke the PCB's process.
int chk_exec_secr(PCB* pcb, PCB* invoker);
// 0 for the system applications and "0DN", else 1.
int db_required(const char* ap);


// The in-memory PCB file: one record per live PCB under its seven-part
// key (family, application, version, type, name, instance, alternate),
// holding the PCB's handle.
void pi_pcb_file_create();
// The PCB of the key's family and identity, or null.
PCB* pi_pcb_file_read(const PCB* key);
// Enters the PCB: 1, or 0 when its key is already there.
int pi_pcb_file_write(PCB* pcb);
// The PCBs of a family, removed from the file one by one: the first left,
// or null.
PCB* pi_pcb_file_take_family(uint32_t family);
// A new PCB from the pool "PIPOOL" with its handle, or frees one.
PCB* pi_pcb_new();
void pi_pcb_free(PCB* pcb);
// Gives the family counter back when `family` is the newest family.
void pi_family_given_back(uint32_t family);

// The label a run asked to unwind to (RT_SET_UNWIND_LABEL's request), set
// or (null) cleared; the label now requested, or null.
void pi_set_unwind_request(const char* label);
const char* pi_unwind_request();

// The activity log's lines of a process's start and end (bits 1 for a
// family head, else 8).
void pi_log_begin(const PCB* p);
void pi_log_end(const PCB* p);

// The run loop of a process and its chained successors, the body of the
// scope level pi_exec opens (arg: the PCB).
void invoc_proc(void* pcb);

// Set-up, executor (automatic flag 0 and 1) and clean-up of a process type.
using PiTypeFn = uint32_t (*)(PCB*);
struct ProcType {
  char name[7];
  PiTypeFn setup;
  PiTypeFn exec;
  PiTypeFn exec_auto;
  PiTypeFn cleanup;
};
// The row of a process type that runs, or null for a type that is not run.
const ProcType* proc_type(uint8_t type);

// The executor of a process type, set by the folder that runs it: the
// menu, input, action (ACTION, UPDATE, JOB, STATUS) and query executors
// (executors_install), the table source executor (frames_install). A type
// whose executor is not set is not run (proc_type gives null); a null
// set-up or clean-up does nothing, a null automatic executor keeps the
// runtime's own (QUERY's, which ends the process at once).
void pi_on_executor(uint8_t type, PiTypeFn setup, PiTypeFn exec, PiTypeFn exec_auto, PiTypeFn cleanup);
// How a process type redraws its status line items when its mode or phase
// changes (pi_upd_stat): the menu's and the input processor's, set by
// executors_install. Unset: nothing is redrawn.
void pi_on_upd_stat(uint8_t type, void (*upd_stat)(PCB* pcb));

// The query streams and pending queries of the PCF browse and the query
// process executor as the invocation core calls them: one table the
// executors hand over at start-up (executors_install). Unset, a level has
// no streams to release, a process no query to set up, and the pending
// queries save and load nothing.
struct PiScb;
struct ARB;
struct PiQueries {
  // A scope level ends: its query streams and pending queries go (pb_clr_scope).
  void (*clr_scope)(uint32_t level);
  // The browse stream of a process with a PCF query (pb_auto_setup).
  void (*auto_setup)(PCB* pcb, const PiScb* chain);
  // The pending queries of one level copied to another (qp_copy_pend).
  void (*copy_pend)(uint32_t new_level, uint32_t old_level);
  // The pending queries of a level written to and read from a SUSPEND
  // file (qp_save_pend, qp_load_pend): 1 done, 0 failed.
  int (*save_pend)(ARB* out, uint32_t level);
  int (*load_pend)(ARB* in, uint32_t level);
  // The number of the next query (pb_qry_id, pb_set_qry_id).
  uint32_t (*qry_id)();
  void (*set_qry_id)(uint32_t id);
};
void pi_on_queries(const PiQueries& queries);
const PiQueries& pi_queries();
// A level's end in the process runtime, the scope's hook of rank
// SCOPE_CLEAR_QUERIES (procrt_install): its query streams (pb_clr_scope),
// then what the library keeps for it, before the level's files close.
void pi_clr_scope(uint32_t level);

// A new session: the PCB file is created at its first use.
void piexec_session_start();
