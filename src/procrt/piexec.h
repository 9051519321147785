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

// The menu executor (mp.cpp), the input processor (ip.cpp) and the query
// process executor (qp.cpp, qp_setup, qp_exec, qp_cleanup), the action
// executor (ap.cpp) and the table source executor (fpimg.cpp).
uint32_t mp_setup(PCB* pcb);
uint32_t mp_exec(PCB* pcb);
uint32_t mp_cleanup(PCB* pcb);
uint32_t ip_setup(PCB* pcb);
uint32_t ip_exec(PCB* pcb);
uint32_t ip_auto(PCB* pcb);
uint32_t ip_cleanup(PCB* pcb);
uint32_t ap_exec(PCB* pcb);
uint32_t qp_setup(PCB* pcb);
uint32_t qp_exec(PCB* pcb);
uint32_t qp_cleanup(PCB* pcb);
uint32_t fp_tbl_exec(PCB* pcb);

// A new session: the PCB file is created at its first use.
void piexec_session_start();
