// The loader's decisions about a compiled module: whether a freshly
// compiled module is written to its EM file (the save policy).
#pragma once

#include <cstdint>
#include <cstdio>

#include "procrt/procrt.h"

struct PCB;

// The save flag of a PROCESS record (440 bytes): '1' keep the compiled
// module on disk, '0' never load or save it, anything else: dflt_save_em.
inline constexpr int kDprocSaveFlag = 70;

// Whether a freshly compiled module of the process record `dproc` is saved:
// 1 save, 0 not. The process record's flag decides when it is '1' or '0';
// else the APPL record of the PCB's application, then the SYSPARM record,
// each by process type, give the first '1' or '0'. Without a SYSPARM
// record: save; with one that has no answer, the system applications "0SA",
// "0LA" and "0AD" follow their own SYSPARM byte ('0' not), others save.
int dflt_save_em(const uint8_t* dproc, const PCB* pcb);

// The session's EM cache: loaded modules (their PlModule with its header)
// keyed by process type, application, version, process name and language,
// each with the number of PCBs that use it (header EM_REFS) and its
// retention value (header EM_RETAIN; 101 and above: never discarded).
// The cache keeps the module objects it was given.
struct PlModule;

// Looks the PCB's module up: 1 with a new reference in pcb->module, 0 when
// not cached. With `verify`, an idle module is first checked against the
// process record (verify_em with the PCB's language): a module valid after
// a refresh of its stamps just clears its status word, a stale one gives 0.
int cache_get(PCB* pcb, const uint8_t* dproc, int verify);
// Enters the PCB's module (pcb->module, allocated with new; its header
// relocated) in the cache under the PCB's identity and language. First it
// gets its compiled files' initial and null records (200130 in the result
// and 0 when one cannot be had; `failed`, when given, gets that file's FDB
// with the file manager's status), then discards idle modules in ascending
// order of retention value, stopping at the first one met while fewer than
// the limit are cached and whose retention reaches the threshold (USER
// record bytes 235 and 201 taken as signed, 255 meaning 15; without a
// record 15 and 1). A module whose key is already cached is not entered
// again: 1, the cache keeps its own and the caller its module. 1 when
// entered.
struct FDB;
int cache_put(PCB* pcb, FDB* failed = nullptr);
// Removes an idle module from the cache and purges it: 1, also when it is
// not cached. Referenced: status word 7 and 0; retention 101 or more:
// status word 8 and 0.
int pl_discard(uint8_t* em);
// Purges a module nobody references (sub-files scratched, relocation
// freed, pool and with it the header destroyed; its cache entry dropped):
// 1. Referenced: status word 7 and 0.
int pl_free(uint8_t* em, int free_header);
// Ends a module: the prototype records and relocation given back, the EM
// file handle closed (with scratch when `scratch`), the sub-files
// scratched, the data-layout array and pool freed, the cache entry
// dropped.
struct ARB;
void purge_em(PlModule* m, int scratch, ARB* em_file);
// Gives back one reference of the PCB's module, or of a module.
void pl_unref(PCB* pcb);
void pl_unref_module(PlModule* m);
// The number of cached modules.
uint32_t pl_cache_count();

// Compiles or refreshes a module without running it: a module another
// PCB uses gives 7 and stays cached; an idle cached one is discarded
// first. A valid EM file is kept (written back once when its stamps were
// refreshed), else the module is compiled and saved by the policy; the
// module does not stay in memory. 1 on success; 0 with the reason in the
// caller's result (200140 no process record, else the compile's error).
// pl_bld uses the session language. `force` "1" asks a missing process to
// be reported.
int pl_bld_lang(PCB* pcb, const char* ap, const char* ver, uint8_t type, const uint8_t* name, const uint8_t* lang,
                const char* force);
int pl_bld(PCB* pcb, const char* ap, const char* ver, uint8_t type, const uint8_t* name, const char* force);
// Removes the EM file of a module in the session language: 1; 0 when the
// process record is missing or (with the file manager's status in
// *status) the file could not be removed.
int pl_scratch(PCB* pcb, const char* ap, const char* ver, uint8_t type, const uint8_t* name, uint32_t* status);

