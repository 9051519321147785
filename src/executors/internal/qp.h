// The QUERY process executor and the session's pending queries.
//
// A QUERY process keeps its query in the query files of application 0LA
// (QPARM, QSLCT, QSORT, QTAG: formats/internal/pbfmt.h), numbered by the scope level
// of the owner of its query data (qp_scope). When it ends it leaves a
// SUSPEND file (docs/formats/suspend.md) that records the finished query;
// every SUSPEND file of a scope level is a pending query, listed in the
// pending-query file under that level (its temporary-file number), and
// restored by the query builder (load_suspend) when a later process of the
// family reads its principal file through the query.
//
// Owns: the pending-query file (main and sequence handles) and the
// open-dictionary file, both memory files of the session made by qp_init
// (or on first use).
//
// Invariants: a pending record is the 28-byte stored PATH of a SUSPEND file
// (filemgr/fdbwire.h path_put), keyed by temporary-file number, application
// and file name; its temporary-file number is the scope level that owns the
// file, and qp_clr_scope forgets every record of a level when it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/formats.h"

struct ARB;
struct FDB;
struct PATH;
struct PCB;
struct PbQuery;
struct PiScb;
struct SCB;

// The open-dictionary file's record (12 bytes; key: PCB, application).
inline constexpr int kQpOpenSize = 12;
enum QpOpenOff : int {
  QPOPEN_PCB = 0,   // u32 the PCB's handle (pi_pcb_handle)
  QPOPEN_AP = 4,    // 3 application of the dictionary
  QPOPEN_ELEM = 8,  // u32 handle of its open ELEMENT file
};

// The SUSPEND file's header (120 bytes), written by qp_cleanup, read by
// load_suspend.
inline constexpr int kSuspHdrSize = 120;
enum SuspHdrOff : int {
  SUSP_AP = 0,         // 3 application of the QUERY process
  SUSP_NAME = 3,       // 30 its name
  SUSP_MOD_TYPE = 33,  // u8 module (process) type
  SUSP_STAMP1 = 36,    // u32 the two words of the module header after its
  SUSP_STAMP2 = 40,    // u32   naming stamp (the modification stamp)
  SUSP_SQ_AP = 44,     // 3 saved query named by the invocation: application
  SUSP_SQ_NAME = 47,   // 30   and name (blank: none)
  SUSP_SQ_FLAG1 = 77,  // u8 the invocation's two saved-query flags
  SUSP_SQ_FLAG2 = 78,  // u8
  SUSP_KEY_COUNT = 80, // u32 key values passed by the invocation
  SUSP_KEY_LEN = 84,   // u32 their total length
  SUSP_SCAN = 88,      // u8 the module's scan-query flag (1: a tag query)
  SUSP_PROFILE = 89,   // 30 the first 30 characters of the user's profile
};
static_assert(SUSP_PROFILE + 30 <= kSuspHdrSize);
// A file area's record in the SUSPEND file: the first 28 bytes of its
// compiled file record (the stored PATH), whose first word (the temporary
// number) is the process's own when the file's option word has one of
// these bits (FI_OPT_TMP, FI_OPT_LEAVE_OPEN).
inline constexpr int kSuspFileHead = 28;
inline constexpr uint32_t kSuspCurWordOpt = 0x3;
// The longest record of a SUSPEND file.
inline constexpr uint16_t kSuspMaxRec = 32767;

// Frame types of a QUERY process's compiled frames (formats/internal/emfmt.h).
inline constexpr uint8_t kQpFrameSort = kCfrmQrySort;
inline constexpr uint8_t kQpFrameSlct = kCfrmQrySlct;
inline constexpr uint8_t kQpFrameFirst = kCfrmQryFirst;

// Session start (and first use): the pending-query file with its sequence
// handle and the open-dictionary file. 1.
int qp_init();

// The executor of QUERY processes (pi_on_executor): its set-up, executor
// and clean-up.
uint32_t qp_setup(PCB* pcb);
uint32_t qp_exec(PCB* pcb);
uint32_t qp_cleanup(PCB* pcb);

// The edit step's dictionaries: the ELEMENT files of 0LA and of
// each application the process's QSLCT records name, opened once per PCB
// and listed in the open-dictionary file (open_dds); closed and forgotten
// by close_dds. The number of files listed.
void qp_open_dds(PCB* pcb);
void qp_close_dds(PCB* pcb);
uint32_t qp_open_count();
// Writes the process's SUSPEND file and registers it as pending.
void qp_suspend(PCB* pcb);

// "QSLCT EDIT" and "QSORT EDIT" until the dictionary holds them (the
// registry of procrt/pisys.h): the operator leaves the query files as they
// are; each ends with the result scripted for it, else INVOC_END.
uint32_t qp_sys_qslct_edit(uint8_t* inv);
uint32_t qp_sys_qsort_edit(uint8_t* inv);

// Writes the pending files of `level` into the open output handle: per
// file its PATH record, then the file (fm_save_fi); then one one-byte
// record. The result of that last write.
int qp_save_pend(ARB* out, uint32_t level);
// Reads files back from that form up to its end (or a one-byte record),
// each created at `level` under the temporary number `level` and registered
// as pending there. 1, or 0 when a file does not load.
int qp_load_pend(ARB* in, uint32_t level);
// Copies the pending files of `old_level` to `new_level` (new temporary
// numbers), with the first one also the query files of the old number.
void qp_copy_pend(uint32_t new_level, uint32_t old_level);
// Forgets the pending records of a level (nothing before the file exists).
void qp_clr_scope(uint32_t level);

// The pending record of a SUSPEND file: true when there is one.
bool qp_pend_find(const PATH& p);
// Registers one: 1 new, 2 already there; other failures are fatal.
int qp_pend_add(const PATH& p);
// Deletes one (none there: nothing).
void qp_pend_del(const PATH& p);
// The number of pending records of a level.
uint32_t qp_pend_count(uint32_t level);

// The SUSPEND file of a process: its path (the application's design data,
// the name made from the module's naming stamp, path type 7, temporary
// number `scope`) and its descriptor (memory file of variable records, a
// temporary file of its level: FI_OPT_TMP in its option word, which the
// FM_OPEN family must be given again as their option).
void qp_suspend_path(PATH* p, const char* ap, const char* ver, const uint8_t* stamp8, uint32_t scope);
void qp_suspend_fdb(FDB* f, const PATH& p);

// The scope level that numbers a process's query files: qp_scope
// (procrt/pidata.h).
// The QTAG file of a QUERY process's query (numbered by qp_scope), opened,
// or created at that level when missing: a scan query's clean-up writes its
// tags there. The caller closes the handle; the file stays.
ARB* qp_open_qtag(const PCB* pcb);

// Restores the QUERY process of a query being built (the SCB's
// application, version and process name, at the SCB's scope) from its
// SUSPEND file: runs the process first (a SUB invocation, automatic, mode
// character 'k') when the file is missing, deletes the pending record,
// reads the header, loads the module and reads its areas back, then
// scratches the file. The query's source PCB and module are the restored
// ones; data_cns and key_cns the constraints the process puts on the
// query's PCF (null: none): the field values of the key values it was
// handed (kind 4), the saved query named in its invocation (kind 3, at
// the query's scope, with the query's version), both held until
// free_suspend. 1, or 0 when the query cannot be built: no QUERY process
// definition, no SUSPEND file even after the run, or a stale or damaged
// file (a record whose length is not its area's, key values that do not
// match their segments: a log line).
int load_suspend(PbQuery* q, SCB* scb, SCB** data_cns, SCB** key_cns);
// Releases what load_suspend restored for a query.
void free_suspend(PbQuery* q);
// The key values and segment table (8 bytes per value) restored for a
// query: the values, or null when none were passed.
const uint8_t* qp_restored_keys(const PbQuery* q, size_t* vals_len, const uint8_t** segs, size_t* segs_len);
// When a process opens its files: for each saved-query block of its
// constraint chain, up to the first whose query is active (unless its
// update mode is 2), makes sure a pending query exists, running the QUERY
// process automatically when it does not; stops at a process without
// definition or a run that leaves none.
void pb_auto_setup(PCB* pcb, const PiScb* chain);

// The pending-query file's handle (made on first use).
ARB* qp_pend_arb();
