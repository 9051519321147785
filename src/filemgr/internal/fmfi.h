// File manager: start-up, the blocks of open files and streams, driver
// choice, open, create, close and scratch, commit and lock lists, and the
// end of a scope level's files.
//
// The open-file blocks below (PFB, LFB, LFN, PKB, MARB, SARB, ARB, STRM,
// FAD, FSCB) are in-memory control blocks: nothing stores them or addresses
// them by offset, so they are plain structs. A handle that a 32-bit field
// must name goes through fm_arb_handles.
//
// Modules: fmfi.cpp (start-up, logical and physical file blocks, scope
// clean-up), fmslct.cpp (driver choice), fmstrm.cpp (streams, handles,
// constraints), fmopen.cpp (open, create, close, scratch, copy), em.cpp
// (the file event module), fmsave.cpp (saved and serialised files),
// fmdbg.cpp (dumps and break-point hooks). With the blocks come the
// descriptors (fdb.h), the convenience calls FM_OPEN and its kin
// (macros.h) and the fatal report checkstat (checkstat.h).
#pragma once

#include <cstdint>
#include <string>

#include "filemgr/internal/checkstat.h"
#include "filemgr/internal/fdb.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/macros.h"
#include "foundation/memory.h"

struct MmPool;
struct FmName;

struct fms_fn;
struct LFB;
struct SARB;
struct MARB;
struct STRM;

// Physical key block: per key its compare segments.
struct PKB_KEY {
  CMP_SEG* seg;
  uint32_t nseg;
};
struct PKB {
  PKB_KEY* key;  // one per key, in KDB order
  uint32_t nkey;
};

struct CleanBlk;
struct AuditStream;

// Physical file block: one per physical file of the session. The block is
// also the record of the table of physical files (stored without copying):
// its key is pfb_id_len and the bytes of pfb_id.
struct PFB {
  uint16_t pfb_id_len;     // key part 1: size of the driver's block
  void* pfb_id;            // key part 2: the driver's per-physical-file block
  const fms_fn* pfb_fms;   // the bound driver table
  uint16_t pfb_fms_type;   // the driver type it was bound as (fms_slct)
  KDB* pfb_kdb;            // own copy of the keys (SDB copies follow)
  PKB* pfb_pkb;
  void* pfb_pcb;           // loaded file event module (a PCB), or null
  uint16_t pfb_nkey;
  uint16_t pfb_rlen;
  uint16_t pfb_kext;       // highest end offset of a key segment, at least 1
  uint8_t pfb_var;
  uint8_t* pfb_proto;      // null-values prototype (variable length, key of null values), or null
  uint8_t pfb_attr;
  uint8_t pfb_kind;
  uint8_t pfb_org;
  uint32_t pfb_date[2];
  uint16_t pfb_kmap_len;   // highest key number + 1
  uint8_t* pfb_kmap;       // key number -> KDB index, 0xFF = none
  uint32_t pfb_scope;      // owning scope: temporary-file number, else 0
  uint8_t pfb_open;        // physically open (set by the driver)
  uint16_t pfb_opens;      // counted opens
  uint16_t pfb_low_scope;  // lowest scope among counted opens
  uint16_t pfb_ep_depth;   // event recursion depth
  uint32_t pfb_shr;        // shared-data handle of the event module
  uint8_t pfb_em_state;    // 1 while the start event runs and after the module was unloaded
  uint8_t pfb_in_tbl;      // written to the table of physical files
  LFB* pfb_lfb[2];         // its logical files (first, last)
  PFB* pfb_res_link[2];    // in the resource group's list
  PFB* pfb_clean_link[2];  // in its owning scope's clean block
  CleanBlk* pfb_clean;
  SCRAM_MAP* pfb_scram;    // scramble map, or null
  void* pfb_fldmap;        // field-translation map, or null
  AuditStream* pfb_audit;  // audit channel, or null
  ARB* pfb_cache_arb;      // record cache: a handle on a memory copy, or null
  uint8_t pfb_cache_state; // 0 not loaded, 1 complete, 2 partly loaded
};

// Logical file name record, stored without copying in the table of
// logical file names: key 0 the identity and kind, key 1 the PFB pointer.
struct LFN {
  PFB* lfn_pfb;
  PATH lfn_path;
  uint8_t lfn_kind;
};

// Logical file block: one per open of a file at a scope level.
struct LFB {
  PFB* lfb_pfb;
  LFN* lfb_lfn;
  uint16_t lfb_fid_len;  // driver identity copy made by alloc_fi
  void* lfb_fid;
  uint32_t lfb_scope;
  uint8_t lfb_acc;
  uint8_t lfb_shr;
  uint8_t lfb_counted;
  uint32_t lfb_opt;
  uint32_t lfb_size;
  ARB* lfb_arb;
  uint32_t lfb_stat;
  uint32_t lfb_err2;
  STRM* lfb_strm[2];  // its streams (first, last)
  LFB* lfb_marb_link[2];   // in its master's list
  LFB* lfb_pfb_link[2];    // in the physical file's list (prev, next)
  LFB* lfb_clean_link[2];  // in its scope's clean block
  CleanBlk* lfb_clean;
  MARB* lfb_marb;
};

// The handle of a caller.
struct ARB {
  SARB* arb_sarb;
  uint32_t arb_rid_len;
  uint8_t* arb_rec_id_area;
  uint16_t arb_rlen;
  uint8_t* arb_rec;
  uint16_t arb_cur_len;
  uint32_t arb_rel_no;
  uint16_t arb_key_len;
  uint8_t* arb_key;
  uint8_t arb_key_no;
  uint8_t* arb_partial;  // partial-key limit: an address inside the record buffer
  uint32_t arb_mod;
  uint32_t arb_wait;
  uint32_t arb_stat;
  uint32_t arb_lvl;
  uint32_t arb_err2;
  uint8_t arb_scram[20];
  char arb_base_lang[3];
  char arb_lang[3];
  void* arb_owner;
  // The field-group map a record operation of the file instructions names
  // (u32 size, then u16 offset / u16 length pairs ending in (0, 0)), or
  // null. Handed over for the drivers; none reads it yet.
  const uint8_t* arb_map;
};

// arb_mod bits.
enum : uint32_t {
  ARB_REC_ID = 0x01,
  ARB_KEY_AREA = 0x02,
  ARB_FIRST = 0x04,
  ARB_EXACT = 0x08,
  ARB_AFTER = 0x10,
  ARB_STRICT = 0x20,
  ARB_HOLD = 0x40,
  ARB_FIRM = 0x80,
  ARB_NO_COPY = 0x100,
  ARB_CLOSE_SCRATCH = 0x200,
  ARB_CLOSE_FULL = 0x400,
  ARB_CLOSE_HOLDS = 0x800,
  ARB_OWN_HOLDS = 0x1000,
  ARB_NO_REREAD = 0x2000,
  ARB_USED_NDX = 0x4000,
  ARB_REREAD = 0x8000,       // a re-read of the current position (the native driver's)
  ARB_KEY_RID = 0x400,       // record operations: read on to the record id among equal keys
  ARB_LAST = 0x100000,       // start (or positioning) at the last record of the key
  ARB_DRV_40000 = 0x40000,   // driver qualifiers passed through unchanged
  ARB_DRV_80000 = 0x80000,
  ARB_DRV_200000 = 0x200000,
  ARB_DRV_400000 = 0x400000,
  ARB_ATTACH_REREAD = 0x80000000,  // a handle attached to this one starts with ARB_REREAD
};
// arb_mod masks: the groups of bits an operation keeps or hands on together.
// The hold and copy bits a constrained positioning keeps when it rewrites the
// option word (0x1C0), plus the driver qualifier 0x80000 in a read (0x801C0)
// and the hold type 4 bit 0x400000 in a start (0x4001C0).
inline constexpr uint32_t ARB_KEEP_HOLD = ARB_HOLD | ARB_FIRM | ARB_NO_COPY;
inline constexpr uint32_t ARB_KEEP_READ = ARB_KEEP_HOLD | ARB_DRV_80000;
inline constexpr uint32_t ARB_KEEP_START = ARB_KEEP_HOLD | ARB_DRV_400000;
// A start at a key value: the value in the key area, the first record at or
// after it (0x22).
inline constexpr uint32_t ARB_AT_KEY = ARB_KEY_AREA | ARB_STRICT;
// The bits that say where a keyed read lands: key area, first record, exact,
// after (0x1E).
inline constexpr uint32_t ARB_KEY_REQUEST = ARB_KEY_AREA | ARB_FIRST | ARB_EXACT | ARB_AFTER;
// A request repeated on the record cache: a start keeps the key request and
// the strict and hold bits (0xDE), an end the same without first record and
// with last record (0x1000DA).
inline constexpr uint32_t ARB_CACHE_START = ARB_KEY_REQUEST | ARB_HOLD | ARB_FIRM;
inline constexpr uint32_t ARB_CACHE_END = (ARB_CACHE_START & ~uint32_t(ARB_FIRST)) | ARB_LAST;
// The hold bits a read through a pointer file hands on to the record's own
// read, beside the no-copy bit (0x10C0).
inline constexpr uint32_t ARB_HOLDS_ALL = ARB_HOLD | ARB_FIRM | ARB_OWN_HOLDS;
// The hold-wait word after arb_mod: wait for a record held by another
// session, or return FI_OTHER_USR_HOLD at once.
inline constexpr uint32_t ARB_WAIT_ALL = 0xFFFFFFFFu;
inline constexpr uint32_t ARB_WAIT_NONE = 0;

struct MARB {
  uint32_t marb_scope;
  LFB* marb_lfb[2];
  SARB* marb_sarb[2];
  MARB* marb_res_link[2];  // in the resource group's list
};

struct FSCB;

struct SARB {
  ARB* sarb_arb;
  MARB* sarb_marb;
  STRM* sarb_cur_strm;
  FSCB* sarb_fscb;     // constraint chain
  uint32_t sarb_scope;
  STRM* sarb_strm[2];
  SARB* sarb_link[2];  // in its master's list (prev, next)
  SARB* sarb_clean_link[2];
  CleanBlk* sarb_clean;
  ARB arb;
};

struct STRM {
  SARB* strm_sarb;
  LFB* strm_lfb;
  uint32_t strm_word;
  void* strm_fms_path;  // the driver's per-stream block
  const fms_fn* strm_fms;
  void* strm_work;
  uint8_t strm_pos;     // position state (STRM_POS_*)
  uint8_t strm_key_no;  // key number of the last constrained positioning
  uint16_t strm_held_cap;  // held-record copy (audited files): capacity,
  uint16_t strm_held_len;  //   length (0 = none)
  uint8_t* strm_held;      //   and buffer
  uint8_t* strm_ev_save;   // the file event module's data saved after a read with hold
                           // (the physical file's pfb_shr bytes), or null
  STRM* strm_lfb_link[2];   // in its logical file's list (prev, next)
  STRM* strm_sarb_link[2];  // in its handle's list (prev, next)
};

// Position states of a stream.
enum : uint8_t {
  STRM_POS_INACTIVE = 0,  // the driver's open has not been called (deferred open)
  STRM_POS_NONE = 1,      // read next or previous fails with FI_NO_POSITION
  STRM_POS_PENDING = 2,   // the next read positions at the start (end) of the constraint first
  STRM_POS_SET = 3,       // read next and previous go on from the current record
  STRM_POS_PENDING_END = 4,  // the next read previous positions at the end of the constraint first
};

// A constraint request of the process runtime (SCB): type 1 explicit key
// values, 2 key values taken from records, 3 browse request, 4 field values.
struct SCB_FLD {
  uint16_t fld;
  uint16_t off;
  uint16_t len;
  uint16_t unused;
};
struct SCB {
  uint8_t scb_type;
  SCB* scb_next;
  uint8_t scb_key_no;
  uint8_t scb_flg;       // 0x08 no upper value (the lower value is also the upper bound); 0x10 bound outside
  uint8_t scb_flg2;      // upper bound: 0x10 outside
  uint16_t scb_lo_len;   // type 1: lengths and values; type 2: key positions (0 = full key)
  const uint8_t* scb_lo; // type 1: lower value; type 2: lower record
  uint16_t scb_hi_len;
  const uint8_t* scb_hi;
  const uint8_t* scb_lo_pos;  // type 2: address of the last key byte in the lower record, or null
  const uint8_t* scb_hi_pos;
  uint32_t scb_word;          // type 3: browse request
  char scb_proc[35];          //   application 3, version 2, name 30
  uint8_t scb_pflg[3];
  const SCB_FLD* scb_fld;     // type 4: field entries and their values
  uint16_t scb_nfld;
  const uint8_t* scb_vals;    //   the concatenated values
};

// One link of a handle's constraint chain.
struct FSCB {
  uint8_t fscb_type;  // 1 key range, 2 browse request, 3 field values
  FSCB* fscb_next;
  // type 1
  uint8_t key_no;
  uint8_t lo_opt;     // 0x08, 0x10
  uint8_t hi_opt;     // 0x10
  uint16_t lo_len;
  uint8_t* lo;
  uint16_t hi_len;
  uint8_t* hi;
  // type 2
  uint32_t word;
  char proc[35];
  uint8_t pflg[3];
  // type 3
  const KDB* cache_kdb;
  uint16_t cache_len;
  uint8_t* prefix;
  SCB_FLD* fld;
  CMP_SEG* seg;
  uint16_t nfld;
  uint16_t vals_len;
  uint8_t* vals;
};

// File-attach descriptor.
struct FAD {
  SCB* fad_scb;
  ARB* fad_arb;
};
extern FAD fm_fad;

// The stream a handle is on now, or null.
inline STRM* arb_strm(const ARB* arb) {
  return arb != nullptr && arb->arb_sarb != nullptr ? arb->arb_sarb->sarb_cur_strm : nullptr;
}
inline PFB* strm_pfb(const STRM* s) { return s->strm_lfb->lfb_pfb; }

// Per resource group: physical files, clean blocks, masters.
struct FmGroupLists {
  PFB* pfb[2];
  CleanBlk* clean[2];
  MARB* marb[2];
};

// Per scope level that holds file-manager blocks.
struct CleanBlk {
  uint32_t scope;
  LFB* lfb[2];
  PFB* pfb[2];
  SARB* sarb[2];
  CleanBlk* link[2];  // in the resource group's list
};

// Start-up (docs/formats/system-files.md): 1 when the file manager is ready.
int fm_init();
// The text after the first '=' of token when token begins with name, else null.
const char* get_token_val(const char* name, const char* token);

// The file manager's state.
extern MmPool* fm_pool_id;
// How many times the file manager started (fm_init) or was reset in this
// process: a handle a reader kept from an earlier start is gone with that
// start's files.
extern uint32_t fm_starts;
extern uint32_t fm_recursion_lvl;
extern uint32_t fm_unique_id;
extern const char* break_fi_nam;
extern const char* break_src_ap;
extern const char* break_fi_ap;
extern ARB* fm_pfb_arb;
extern ARB* fm_pfb_seq_arb;
extern ARB* fm_lfn_arb;
extern ARB* fm_lfn_seq_arb;
extern ARB* fm_cache_arb;
extern ARB* fm_proto_arb;
extern ARB* fm_dsysdir_arb;
extern ARB* fm_dsysdflt_arb;
extern ARB* fm_dap_arb;
extern ARB* fm_ddb_arb;
extern ARB* fm_dinit_arb;
extern uint8_t* override_dsysdir;   // 1048-byte directory record (KIVO_DATA_SERVER), or null
extern uint8_t* db_override_dflt;   // 1300-byte default record (KIVO_DB_GROUP), or null
extern HandleTable<ARB> fm_arb_handles;  // handles that 32-bit fields name (com_dap_arb)

// Descriptors of the file manager's own memory files.
void INIT_PFB_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_LFN_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_STRUCT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);

// Logical and physical file blocks.
LFB* alloc_lfb(FDB* fdb, uint32_t scope);
int free_lfb(LFB* lfb, int release);
PFB* create_pfb(FDB* fdb);
void create_pkb(PFB* pfb);
int verify_pfb(FDB* fdb, const PFB* pfb);
void free_pfb(PFB* pfb);
// Frees a physical file block built by create_pfb (its copies, PKB, maps).
void free_pfb_blocks(PFB* pfb);
CleanBlk* get_clean(uint32_t scope);
void audit_setup(PFB* pfb, const uint8_t* dir, const uint8_t* dflt);
// Builds the file's scramble map once and stores the handle's key.
int fm_arb_scram(ARB* arb, const uint8_t* key20);

// Driver choice (fmslct.cpp): binds the driver of a new physical file and
// points dflt and dir at the default and directory records found in the
// caller's buffers (1300 and 1048 bytes), or null.
int slct_fms(LFB* lfb, uint8_t** dflt, uint8_t** dir);
int get_dsysdir(uint8_t* buf, const char* ap, const char* ver, const char* db, const char* name);
int get_dsysdflt(uint8_t* buf, uint16_t type, const uint8_t* name30);
// The APPL record (324 bytes) of an application and version into buf; 1 when found.
int fm_get_dap(uint8_t* buf, const char* ap, const char* ver);
// The DATABASE record (428 bytes) of a database id into buf; 1 when found.
int fm_get_ddb(uint8_t* buf, const char* db);
// The operating-system directory of an application's design files of a
// path type (PATH_TYPE_*): where the files of "0AD" with that source
// application and version lie, without a closing "/"; empty when the path
// cannot be built.
std::string fm_src_path(const char* ap, const char* ver, uint8_t type);
bool is_ap(const char* a, const char* b);

// Streams and handles (fmstrm.cpp).
int create_strm(LFB* lfb, FAD* fad, uint32_t scope);
int fm_attach(ARB* arb, FAD* fad, uint32_t scope);
// Ends an attached handle (200420 for a first handle).
int fm_detach(ARB* arb);
FSCB* create_fscb(const SCB* chain, const PFB* pfb);
void free_fscb(FSCB* chain);
int fm_constrain(ARB* arb, const SCB* chain);
int fm_get_cur_strm(FDB* fdb, ARB* arb);
const PATH* fm_path(ARB* arb);
int fm_nam(ARB* arb, FmName* name);
uint8_t* fm_get_rec_ptr(ARB* arb);
uint16_t fm_get_rec_len(ARB* arb);
void fm_set_rec_len(ARB* arb, uint16_t len);
int fm_rewind(ARB* arb);
int fm_ctl_arb(ARB* arb, int code);
void* fm_get_cache(ARB* arb);
int fm_set_cache(ARB* arb, void* desc);
// Tells the driver of the handle's stream that the record of a record id
// (rid_len bytes) is read soon, so that it may fetch it from memory ahead
// of the read. A hint: it reads, checks and changes nothing, and does
// nothing for a driver without one or a handle without an open stream.
void fm_read_ahead(ARB* arb, const uint8_t* rid, uint32_t rid_len);
// Frees a stream (driver detach done by the caller) and its links.
void free_strm(STRM* s);
// Frees a handle block: its constraint chain, its links, the block.
void free_sarb(SARB* sarb);

// Open, create, close, scratch (fmopen.cpp). 1, or 0 with the status in
// the FDB or handle.
int fm_open(FDB* fdb, uint32_t scope);
// A file that exists already is never written over: the create succeeds
// on it as it stands (open when asked for) with FI_FILE_EXISTS in the FDB.
int fm_create(FDB* fdb, uint32_t scope);
// fm_create for a caller that fills the file and scratches it on failure:
// a file that exists already is left as it stands (closed again) and
// refused with FI_FILE_EXISTS.
int fm_create_new(FDB* fdb, uint32_t scope);
int fm_close(ARB* arb);
int fm_scratch(FDB* fdb);
int fm_locate(FDB* fdb);
// The source's records into a new file (fm_create_new: one that is there
// already is refused with FI_FILE_EXISTS), both closed after.
int fm_copy(FDB* target, FDB* source);
int fm_del_all(ARB* arb);
int fm_actv(ARB* arb, STRM* strm);
int chk_struct(const FDB* fdb, const LFB* lfb);
// Structure date of an FDB whose date is unknown: from the STRUCT cache
// for the system's own applications, else from the FILE design record.
int get_struct_date(FDB* fdb);
// Opens a system file at the global scope level (FM_OPEN with the options).
int fm_open_sys(FDB* fdb, uint32_t opt, uint8_t acc, uint8_t shr);

void fm_clr_scope(uint32_t level);

// Sets every hook the file manager serves for the foundation (the
// resource groups' lists, a level's files). Start-up calls it, with the
// other folders' install functions, before anything runs.
void filemgr_install();

// What the layers above do for the file manager, set by their install
// functions so that the file manager never names them; either may be null.
// `log_profile` reads the LOGPROF record of a name into buf (1 found) for a
// file's audit stream; `browse_attach` attaches a browse (query) stream.
// Unset, no profile is found and a browse stream does not attach.
void fm_on_log_profile(int (*log_profile)(uint8_t* buf, const uint8_t* name));
void fm_on_browse_attach(int (*browse_attach)(ARB* arb, STRM* strm, FAD* fad));

// Commit and lock lists across the drivers.
int fm_transact(void* unused, int type);
int fm_commit(int op, uint8_t mode, intptr_t arg);
int fm_get_locks(ARB* lock_list);
extern uint8_t commit_mode;

struct resgroup;
// The file manager's lists of a resource group: a new group gets three
// empty list heads; fm_get_resgroup gives the current group's.
void fm_new_resgroup(resgroup* group);
void fm_set_resgroup(resgroup* group);
FmGroupLists* fm_get_resgroup();

// A zeroed block of the file manager's pool with a debugging label.
void* fm_zalloc(size_t size, const char* label);
template <class T>
T* fm_new(const char* label) {
  return static_cast<T*>(fm_zalloc(sizeof(T), label));
}
void fm_release(void* block);

// One trace line through the driver's slot 29 of a handle's stream.
void fm_trace(ARB* arb, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Reports a system error of the caller's module and line (returns to the
// caller).
void fm_sys_err(const char* module, int line, const char* text);

// The file event module that runs a file's start and end events and the
// events around its record operations (procrt/internal/pievent.h), set by the
// process runtime at start-up (procrt_install). Unset, no module loads: the start
// event does nothing, so the physical file holds no module and the record
// operations skip their events.
struct FmEventModule {
  void (*start)(void* arb);
  void (*end)(void* arb);
  void (*free)(PFB* pfb);
  int (*post_read)(ARB* arb);
  int (*pre_upd)(ARB* arb, uint8_t op);
  void (*post_upd)(ARB* arb, uint8_t op);
  int (*orig_rec)(ARB* arb, uint16_t* len, uint8_t** rec);  // fm_get_orig_rec
};
void fm_on_events(const FmEventModule& module);
