// Services of the process runtime that the foundation and the file manager
// call. Served by procrt_standin.cpp until the process runtime is built; the
// stand-in's controls for tests are procrt_testseam.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/handle.h"
#include "procrt/invoc.h"
#include "procrt/pidict.h"  // the dictionary readers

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
// The memory report of the session's module cache: a line per cached
// module and one per sub-file.
void pl_dump(std::FILE* stream);
// Starts the browse driver of query streams; 0 stops the file manager's start-up.
int pb_init();
int pi_hook_proc(void* pcb, int kind, const uint8_t* db);

// Process control block, as far as the file manager builds one for a
// file's event module: its invocation, the compiled module that pl_get
// attaches, its shared-data handle and its message file.
struct PlModule;
struct ARB;
struct STRM;
struct DbgBlk;
struct FAD;
struct PCB {
  uint8_t invoc[kInvocSize];
  PlModule* module;
  uint32_t shr;
  ARB* msg_arb;  // the process's message file, or null
  uint8_t db[3];       // predefined data: database, source application and version
  uint8_t src_ap[3];
  uint8_t src_ver[2];
  uint8_t lang[3];     // language of the process
  uint32_t result;     // result word of the last event point run
  // The compiled records of the frame and image now shown (null: none);
  // their entry tables hold the code addresses of their event points.
  const uint8_t* cur_frm;
  const uint8_t* cur_img;
  uint32_t error;      // error word of the last event point run (non-zero = error)
  // What a file's event module shares with the file manager: the
  // principal-file record area of its data and the record as read (null
  // when the module keeps none), and the event data block.
  uint8_t* pf_rec;
  uint8_t* orig_rec;
  uint8_t ev_op;       // 3 read, 4 read with hold or rewrite, 1 write, 2 delete
  uint8_t ev_op2;      // mapped: 1 -> 1, 4 -> 7, 2 -> 2, else 3
  char ev_marker[4];   // blanks for the outermost file event, "FILE" inside another
  // What the interpreter reads and sets: the record of predefined area 7
  // (u32 errors at 0, u32 warnings at 4, u16 OPTION status at 36; null
  // while the areas are not placed), the process's current message list
  // (la_create_fi handle, 0 = none), the show block's flags (4: messages
  // to show), its debugger block (null while the debugger is not started)
  // and its IRA slot values (slot count + 1 native addresses, null: none).
  uint8_t* pdf7;
  uint32_t msg_list;
  uint8_t show_flags;
  DbgBlk* dbg;
  uint8_t** ira_slots;
  uint32_t ira_slot_count;
};
inline constexpr uint8_t kShowHasMsgs = 4;  // PCB::show_flags: the message list has lines

// A compiled module as the file manager sees it: the entry of each event
// point (65535 = no code), the process now using it and its IRA table of
// count + 1 native addresses (the running process's slot values,
// fm_overlay_em_ira).
struct PlModule {
  uint16_t ep_entry[8];
  PCB* cur_user;
  uint32_t ira_count;
  uint8_t** ira;
  // Its code (II_EXEC_*, filemgr/rtmacros.h): the code address of each
  // process event point 1 to 11 (u16 block, then u16 offset, as stored;
  // block 0xFFFF = no code), its instruction table ("IN") and constant
  // table ("CN"), both memory files, and its two message files.
  uint8_t ep_code[12][4];
  ARB* inst_arb;
  ARB* cnst_arb;
  ARB* msgs[2];
  // The report process it names (blank: none).
  char rpt_ap[3];
  char rpt_name[30];
  // The relocation table of its relocated operands (filemgr/rtmacros.h:
  // made on first use, ended by fm_rloc_free) and the event point now
  // running its code.
  HandleTable<uint8_t>* rloc;
  int16_t cur_ep;
  // Its header (em_blk, compiler/emfmt.h) when it was compiled or loaded,
  // else null.
  uint8_t* em;
};

// The cached value buffer (cache kind 1 initial values, 2 null values) of
// the module's compiled file whose CFI key is `cfi_key`, or null when it
// cannot be had.
uint8_t* pl_cache_rloc(PCB* pcb, uint16_t cfi_key, int kind);
// The same for a module without a header (one the stand-in loader made):
// the stand-in's answer (procrt_testseam.h, pl_standin_set_cache).
uint8_t* pl_standin_cache(PCB* pcb, uint16_t cfi_key, int kind);
// Restores the formal arguments and shared values of a restore list
// {first, last} and empties it.
struct PiRestore;
void pi_process_restores(PCB* pcb, PiRestore** list);

// Hands the PCB the module its invocation names, relocated, with one
// reference: from the session's EM cache (result 202), else from its EM
// file, else from a fresh compile saved by the policy. 1, or 0 with the
// reason in the PCB's result (200140 no process record, else the file
// manager's or the compile's status). `mode` 1 reports a missing process
// record and a failed compile.
int pl_get(PCB* pcb, int mode);
uint32_t pi_shr_data(PCB* pcb, uint32_t family_scope, uint32_t level);
int pi_open_fi(PCB* pcb);
void pi_free_data(PCB* pcb, int own);
// Attaches a stream whose constraint is a browse request.
int pb_attach(ARB* arb, STRM* strm, FAD* fad);

// The image sub-file handle of the PCB's module, or null.
ARB* pl_em_images(const PCB* pcb);

// The record area of a file (application id, 8-character file name) in
// the process's data, or null.
uint8_t* pi_find_rec(PCB* pcb, const char* ap, const char* name);
