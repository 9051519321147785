// Services of the process runtime that the interpreter beside it and the
// layers above it call (the runtime library, the report writer, start-up);
// the layers below reach it only through the hooks procrt_install.cpp sets.
#pragma once

#include <functional>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/codes.h"
#include "dictionary/dictionary.h"  // the dictionary readers
#include "filemgr/descriptors.h"    // FDB, KDB, SDB

extern uint8_t pi_invoc[kInvocSize];  // the session's template invocation

int pi_init();
// Runs the process an invocation names; stores its result at INVOC_RESULT.
// Results 19, 24, 25 (and an unmatched 41) leave by a jump to the
// enclosing level.
void pi_exec(uint8_t* invoc);
int pl_init();
// The memory report of the session's module cache: a line per cached
// module and one per sub-file.
void pl_dump(std::FILE* stream);
int pi_hook_proc(void* pcb, int kind, const uint8_t* db);

// Sets every hook the process runtime serves for the layers below it: the
// end of a level's query streams (scope_on_clear), the memory dumps
// (mm_on_dump), the fault shown by "SHOW CASSERT" (os_on_fault_show), the
// file event module (fm_on_events), record translation (fm_on_xlate_proc),
// widgets' resources (wm_on_resources) and a show's further messages and
// process stack (wm_on_more_msgs, wm_on_proc_stack).
void procrt_install();

// Process control block, as far as the file manager builds one for a
// file's event module: its invocation, the compiled module that pl_get
// attaches, its shared-data handle and its message file.
struct PlModule;
struct ARB;
struct STRM;
struct DbgBlk;
struct FAD;
struct MmPool;
struct PiRestore;
struct IiStackList;
struct IiDynItm;
struct PiFrmEnt;
struct PiImgEnt;
struct PiItmEnt;
struct PiChldEnt;
struct FpDlu;
struct PCB {
  // The key of the in-memory PCB file, at fixed offsets: family, the
  // identity inside the invocation copy (application, version, type,
  // name), instance and alternate. The invocation copy's result word is
  // the process's running result.
  uint32_t family;
  uint8_t invoc[kInvocSize];
  uint16_t instance;
  uint8_t alt;          // 0 or 1: a chained successor of the same process
  uint8_t family_head;  // 1: this PCB started its family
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
  // The screen of the image loop: the position of the cursor request
  // (curs_req, below), the position and region row saved around a child,
  // the previous message list (0: the second of msg_files) and the
  // first-frame exit flag.
  int32_t curs_row, curs_col;
  int32_t curs_saved_row, curs_saved_col;
  uint16_t curs_saved_reg;
  uint32_t msg_prev;
  uint8_t first_exit;
  // The run-time state of the module's data look-ups (frames/fp.h FpDlu),
  // one per look-up number from 1, made in the process's pool on first use.
  FpDlu* dlu_tbl;
  uint16_t dlu_cnt;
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
  // The run of a process: the output layer's report block (null: no
  // report), the modification-log owner and its files, the menu module, the
  // private and shared-data pools, the owners of each share category and
  // the invoker's owners it replaced, the chained successor, the current
  // child, the PCF's file area, stream and two record buffers, the saved
  // record id, the constraint chain and key file, the two window surfaces
  // it draws on, the sort entries of a saved query, the scroll control and
  // dynamic key blocks, the security profile, the restore list
  // {first, last}, the cached mode rights ('1' granted: invoke, add, delete,
  // change) with the key they hold for, and the unwind label.
  void* rpt_blk;
  PCB* mlog_owner;
  ARB* mlog_arb;
  ARB* elem_arb;
  PlModule* menu_module;
  MmPool* pool;
  MmPool* data_pool;
  uint32_t data_pool_no;     // the number in the data pool's name
  uint16_t data_pool_scope;  // the data pool's scope level
  PCB* cat_owner[13];
  PCB* came_from[13];
  PCB* successor;
  const uint8_t* cur_chld;
  uint8_t* pcf_fa;
  ARB* pcf_strm;
  uint8_t* before_img;
  uint8_t* after_img;
  uint16_t rid_len;
  uint8_t* rid;
  void* cnst_chain;
  ARB* cnst_key_arb;
  // The tables init_pcb gives the process (procrt/pidata.h): its five
  // message lists (msg_list starts as the first), and the frame, image,
  // item and child tables with their entry counts.
  uint32_t msg_files[5];
  PiFrmEnt* frm_tbl;
  PiImgEnt* img_tbl;
  PiItmEnt* itm_tbl;
  PiChldEnt* chld_tbl;
  uint16_t frm_cnt, img_cnt, itm_cnt, chld_cnt;
  uint32_t show_srf[2];
  uint8_t* sort_entries;
  uint32_t sort_count;
  void* scroll;
  void* dyna_key;
  // The items DEFINE added to the current image (interp/internal/iidef.h), in
  // the order they were defined; null: none.
  IiDynItm* dyn_itms;
  uint8_t* profile;
  PiRestore* restores[2];
  char rights[4];
  char rights_key[3];
  char* unwind_label;
  // Files and data of the process's run (procrt/pidata.h, pifile.h): a
  // QUERY process's PCF opened a second time.
  ARB* query_pcf;
  // The query state byte: PB_PROCESS_REC sets its two low bits when the
  // current query record is selected for processing.
  uint8_t query_state;
  // What the register loads of the interpreter read: the summary table
  // (28-byte entries), the bucket index of the summary entry now used, the
  // record area of the active scan (null: none), and the process's own
  // named PUSH/POP stacks (interp/iireg.cpp; null: none yet).
  uint8_t* sum_tbl;
  uint16_t sum_bucket;
  uint8_t* scan_rec;
  IiStackList* push_stacks;
  // The scan files of the process (SCAN, interp/iiread.cpp): its SCAN STMT
  // file and the files of the stored addresses of its scans' setup and
  // cancel routines; null until its first SCAN.
  ARB* scan_stmt;
  ARB* scan_setup;
  ARB* scan_cancel;
  // The invocation core's block: its handle and the next invocation's
  // database, application and language (PcbInvocWords).
  uint32_t handle;
  uint8_t next_db[3];
  uint8_t next_ap[3];
  uint8_t next_lang[3];
  // The frame processor's cursor request (0 none, 1 row and column, 2 a
  // saved position, 4 the default, 7 a field) and the cursor item (iitm
  // index, 0 = none), or the run-time item (DEFINE) it stands on, by that
  // item's number (0 = none).
  uint8_t curs_req;
  uint16_t curs_itm;
  uint32_t curs_rt;
  // The option the image statements leave pending for the image loop (0:
  // none) with the cursor row and column it came at.
  uint32_t pend_opt;
  int32_t pend_row, pend_col;
  // 1: an image statement changed an item while its window was not active;
  // the next show of the image loop redisplays the image's items first.
  uint8_t redisplay;
  // 1: the process runs under its mode lock (the mode options keep MODE).
  uint8_t mode_lock;
  // The process's own copy of its module's characteristic runs (a memory
  // file, closed with the PCB), made at its first change of a run so that
  // processes sharing the module never see it, and the module it was
  // copied from (frames/fpitm.h fp_chr_file); null: none.
  ARB* own_cchr;
  const PlModule* own_cchr_module;
  // The process's own input time-out for its next shows (seconds, 0:
  // none) and the key its expiry gives (272 or 330), set by ILF code.
  uint32_t timeout_secs;
  uint16_t timeout_key;
  // The report's paging, as report start records it: the number of the
  // buffer this process's images go to (0 the base), the process that
  // started the report (null: this process shares none), and that
  // process's page heading, page footing, standard page heading and
  // standard column heading frames (frame numbers, 0 none). Printing reads
  // them with cur_frm, the current frame record.
  uint16_t cur_buf_no;
  PCB* rpt_start;
  uint16_t pg_hdg_frm;
  uint16_t pg_ftg_frm;
  uint16_t std_pgh_frm;
  uint16_t std_colh_frm;
  // The report's work files this process made at report start (null:
  // none): the standard record's file, the column heading entries of the
  // detail items and the automatic-total references.
  ARB* std_arb;
  ARB* hitm_arb;
  ARB* atot_arb;
  // The output executor's state of the process (report/op.cpp): the
  // number of the report it writes into (to notice another report on
  // resumption), the copy of its range table (sort_entries) taken when the
  // report was set up with its level count, the per-level buffer numbers and
  // range heading and footing frames (the process's pool; null: none
  // yet), the frames generated for it, the level whose frame runs now, its
  // nesting depth below the starting process, the own and inherited
  // entries of its summary table (sum_tbl, with its handle) and the
  // subheading and subtotal work files (STDHSUB, STDTSUM).
  uint16_t rpt_no;
  uint8_t* rng_saved;
  uint16_t rng_saved_cnt;
  uint16_t* lvl_buf;
  uint32_t* rng_hdg_frm;
  uint32_t* rng_ftg_frm;
  uint16_t lvl_alloc;
  uint16_t gen_frm_cnt;
  // The frame and child tables as the module gave them (procrt/pigen.h;
  // null: not kept), and the room the tables have for generated entries.
  PiFrmEnt* frm_saved;
  PiChldEnt* chld_saved;
  uint16_t gen_room;
  uint16_t cur_level;
  uint16_t nest;
  uint16_t sum_own, sum_inh;
  uint32_t sum_handle;
  ARB* hsub_arb;
  ARB* tsum_arb;
};
inline constexpr size_t kPcbKeyFamily = 0;       // u32
inline constexpr size_t kPcbKeyInvoc = 4;        // application, version, type, name: 36 bytes
inline constexpr size_t kPcbKeyInstance = 4 + kInvocSize;
inline constexpr size_t kPcbKeyAlt = kPcbKeyInstance + 2;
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
  // Its code (II_EXEC_*, filemgr/internal/rtmacros.h): the code address of each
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
  // The relocation table of its relocated operands (filemgr/internal/rtmacros.h:
  // made on first use, ended by pl_rloc_table_free) and the event point now
  // running its code.
  HandleTable<uint8_t>* rloc;
  int16_t cur_ep;
  // Its header (em_blk, formats/internal/emfmt.h) when it was compiled or loaded,
  // else null.
  uint8_t* em;
  // Its sharing class 0-2 (procrt/pishr.h): how much of its invoker's data
  // a process of it shares; 0 shares the most.
  uint8_t shr_class;
  // The file of the stored addresses of its scans' bud routines (SCAN),
  // null until its first SCAN.
  ARB* scan_bud;
};

// The records of a memory sub-file in record-id order, read without copy,
// each with its length (a variable record's current length) (plsub.cpp).
struct PlRec {
  uint8_t* p;
  uint16_t len;
};
std::vector<PlRec> pl_sub_records(ARB* arb);

// The cached value buffer (cache kind 1 initial values, 2 null values) of
// the module's compiled file whose CFI key is `cfi_key`, or null when it
// cannot be had.
uint8_t* pl_cache_rloc(PCB* pcb, uint16_t cfi_key, int kind);
// Restores the formal arguments and shared values of a restore list
// {first, last} (procrt/pirestore.h) and empties it. With the running
// instruction's request and context, a run-time error of a back-conversion
// goes to err_handler; without them it stops the share-back.
struct IiExecBlock;
struct IiCtx;
void pi_process_restores(PCB* pcb, PiRestore** list, IiExecBlock* blk = nullptr, IiCtx* ctx = nullptr);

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
// Frees the process's summary table and buckets, their handles released
// (the end of its run or of the PCB, while its pool lives).
void pi_free_sums(PCB* pcb);

// The image sub-file handle of the PCB's module, or null.
ARB* pl_em_images(const PCB* pcb);

// The record area of a file (application id, 8-character file name) in
// the process's data, or null.
uint8_t* pi_find_rec(PCB* pcb, const char* ap, const char* name);
// The address of an area of the process's data: the module's data-layout
// entry of application `ap`, area code `code` (type x 1,000,000 + number)
// and kind that lies in no other area, plus `offset`; its data-layout
// number goes to *area_no (when not null). Null when there is none.
uint8_t* pi_find_addr(PCB* pcb, const char* ap, uint32_t code, uint8_t kind, uint32_t offset, uint32_t* area_no);
// The address of the value of entry k of the process's item table, as
// pi_find_addr gives it for the compiled item's application, area and
// offset; the layout entry is looked up on the entry's first use only.
// Null when the entry or its area is missing.
uint8_t* pi_itm_value(PCB* pcb, uint16_t k);

// The PCB of an invocation's invoker (the handle at INVOC_PCB), or null.
PCB* pi_invoker(const PCB* pcb);
// The handle a PCB is known by in invocation records (0 for null).
uint32_t pi_pcb_handle(PCB* pcb);
// The PCB a handle names, or null.
PCB* pi_pcb_of(uint32_t handle);
// Fills an invocation of the system process `name` of "0LA" version "00"
// from the session's template: process type, invocation type, origin "k",
// no automatic executor, the two window surfaces offered and the PCB of the
// process it works for (null: none).
void pi_sys_invoc(uint8_t* inv, uint8_t type, const char* name, uint8_t kind, uint32_t srf, uint32_t wnd, PCB* pcb);
// Frees the data of every PCB of a family and removes the PCBs.
void discard_family(uint32_t family, int flag);

// Reports a file error of a process (ERROR DISPLAY through the invoker)
// and ends the process's level with 4. fdb may be null.
struct FDB;
[[noreturn]] void pi_fi_err(PCB* pcb, FDB* fdb, uint32_t msg, uint32_t status);
// How many processes without an invoker (the session's start and its
// fall-back) pi_fi_err has cancelled so far: a start that ends with 4
// after one more was refused by an error, not cancelled by its user.
uint32_t pi_first_level_errors();
// Builds the sort entries of the saved query the invocation names.
void bld_rng(PCB* pcb);
// The invoker's region-widget records, saved around a subprocess.
struct RwdgtSave {
  uint16_t count;
  uint8_t* recs;  // count records of 604 bytes
};
void save_rwdgt_records(PCB* invoker, RwdgtSave* save);
void restore_rwdgt_records(PCB* invoker, RwdgtSave* save);
// 1 when the invocation's surface code is "$*$*".
int pi_shr_srf(const uint8_t* invoc);
// Refreshes the session's status words and the type's status line: the
// menu executor's for a MENU process, the input executor's for an INPUT or
// TBLSRC process.
void pi_upd_stat(PCB* pcb);

// The rest of what other folders use of the process runtime. procrt.h is
// the folder's door: its other headers lie in procrt/internal/, which only
// procrt/ and its tests include (the interpreter beside it includes
// procrt/runtime.h, which adds the restore list and the frame processor).
// The door brings the module families the layers above use widely; of the
// others it declares, below, only what those layers call.
#include "procrt/internal/picns.h"    // the invoker's constraint (FIND ... CNS)
#include "procrt/internal/pidata.h"   // a process's data: file areas, predefined records
#include "procrt/internal/piexec.h"   // the invocation core and the executors' hooks
#include "procrt/internal/pilib.h"    // what the runtime asks of the runtime library
#include "procrt/internal/pipcf.h"    // the principal file's record operations
#include "procrt/internal/pipriv.h"   // access rights
#include "procrt/internal/pireport.h" // the report writer's steps and calls
#include "procrt/internal/plem.h"     // a module's EM and .DBG files
#include "procrt/internal/rtexec.h"   // running compiled code, tracing

// What the layers above call of the module families whose headers are
// procrt's own (procrt/internal/): the rest of each family's declarations
// stays there.

// Opening a process's files (procrt/internal/pifile.h).
// The descriptor of a compiled file record with its keys: the stored FDB,
// and, in a relocated module, its key and segment descriptors.
struct CfiFdb {
  FDB fdb{};
  std::vector<KDB> kdb;
  std::vector<SDB> sdb;
};
void cfi_fdb(PlModule* m, const uint8_t* cfi, CfiFdb* out);
// Opens again the files of a process restored from a SUSPEND file (its
// areas read back, its module's compiled file records walked as pi_open_fi
// does): each file opens at its area's scope, a work file is created
// again; the principal file does not open: its file area is the PCB's
// pcf_fa, whose handle the caller gives (the query's PCF stream).
void pi_reopen_fi(PCB* pcb);
// A file a module keeps open beyond one call, with its handle in
// fm_arb_handles: live() gives it only while the file manager still knows
// it (a file of an ended file-manager session is never used).
struct PiKeptFile {
  ARB* arb = nullptr;
  uint32_t hd = 0;
  ARB* live() const;
};
PiKeptFile pi_keep_file(ARB* arb);
// The region-widget file of a process ("--- WIDGET" of 0LA, whose handle
// area the module names), open, or null: none declared or not opened, and
// in a detached session for every process but an OUTPUT one.
ARB* fp_find_rwdgt_arb(PCB* pcb);

// The compiled hooks of a process (procrt/internal/pihook.h).
// RT_GET_HOOKS: the caller's file gets the session's table (its records
// are deleted first, the table's written in key order). 1 when done.
int pi_get_hooks(ARB* file);
// RT_PUT_HOOKS: the session's table becomes the records of the caller's
// file. 1 when done.
int pi_put_hooks(ARB* file);

// Resources resolved for a show (procrt/internal/pires.h).
// Bytes of the record copied to callers of pi_get_res_info.
inline constexpr int kResInfoSize = 68;
// Resolves a record of `len` bytes: 1 when resolved. Kinds 1-3: the
// resolved length becomes the stored length (u32 RES_DLEN) and, with a
// buffer, the data are copied into it; a stored length beyond the record
// gives 0. Kinds 4 and 5: through ss_resolve_url with the record's state
// words (from RES_W4). Kind 6: the resource directory of the record's
// application and version ("00" for a system application) joined with the
// name, resolved as kind 5. Other kinds: 0.
// With a buffer, nothing is written past `capacity` bytes: data longer
// than that read nothing and give 0. A URL or file is measured again
// first; when its length is no longer the record's resolved length (it
// grew or shrank since it was resolved), nothing is read, 0 results and
// the record holds the new length, which a new info call tells.
int pi_resolve_res(uint8_t* record, uint32_t len, uint8_t* buffer, uint32_t capacity);

// Data shared with the invoker (procrt/internal/pishr.h).
// The version (2 characters) under which P sees application `ap`: "00" for
// a system application; else the NEXT VERSION override of P's option
// record; else, for a process of a system application, its invoker's
// answer; else P's own version.
const char* pi_get_ver(const PCB* pcb, const char* ap);

// Loads the token list a conversion block names as one to be loaded, for
// the version P sees of the list's application; other blocks stay as they are.
void pi_load_group(const PCB* pcb, uint8_t* cnv);

// SUSPEND files (procrt/internal/pisusp.h).
// The start of a background session: the invocation (148 bytes) and
// database (3) of the first record of SESSION file `session`. 1 when read;
// 0 when the file holds no record; -1 when it does not open, with the file
// manager's status in `stat` when given.
int pi_read_session_start(const char* session, uint8_t* invoc, uint8_t* db, uint32_t* stat = nullptr);

// The registry of system processes (procrt/internal/pisys.h).
// The stand-in of one system process: gets the invocation being run (its
// invoker's PCB handle at INVOC_PCB) and returns the process's result.
using PiSysFn = std::function<uint32_t(uint8_t* invoc)>;
// Registers (or replaces) the stand-in of application `ap` (3 characters)
// and process `name` (up to 30, blank padded when shorter); a null
// function removes it.
void pi_sys_register(const char* ap, const char* name, PiSysFn fn);
// Back to the built-in registrations only (and no executor replaced).
void pi_sys_reset();
// Registers a built-in stand-in, set by an install function: the image
// loop's (frames_install), the debugger's and the error display's
// (interp_install), the executors' (executors_install), "SHOW MORE
// MESSAGES" (procrt_install). pi_sys_reset keeps it.
void pi_on_sys_builtin(const char* ap, const char* name, PiSysFn fn);
// Reports the lines of a system process's stand-in: in a message box
// (la_show_msg) while the local terminal owns the screen, where nothing
// may write to descriptors 1 and 2; otherwise one line each on the
// standard error.
void pi_sys_tell(const std::vector<std::string>& lines);

// The loaded modules' cache (procrt/internal/plcache.h).
// Discards every unreferenced module; 0 as soon as one discard is refused.
int pl_clr_cache();
// The runtime subroutines (one pointer an argument): PL_BLD(application 3,
// version 2, type byte, name 30, force 1), PL_BLD_LANG(... language 3
// before force), PL_SCRATCH(application, version, type, name, u32 status),
// PL_GEN_NAM(stamp 8, name 8).
int PL_BLD(void* const* args, int count);
int PL_BLD_LANG(void* const* args, int count);
int PL_SCRATCH(void* const* args, int count);
int PL_GEN_NAM(void* const* args, int count);

// A module's resources (procrt/internal/plres.h).
// A widget made at run time: its 11 slots cleared; when it names a
// resource, from the cache or else from the RESOURCE file. A blank
// application is "trying to find resource in a NULL app". 1 when the
// widget names no resource or has it now.
int pl_get_wdgt_resources(uint8_t* em, uint8_t* widget, const char* ap, const char* ver);

// Operand relocation (procrt/internal/plrloc.h).
// The child table of a relocated CIMG record (8 bytes an entry: u32 handle
// of the child's widget address, the child's slot byte, 0), or null.
const uint8_t* pl_chld_table(const PlModule* m, const uint8_t* cimg);
