// File manager: start-up, the blocks of open files and streams, commit and
// lock lists, and the end of a scope level's files.
//
// The open-file blocks below (PFB, LFB, LFN, PKB, MARB, SARB, ARB, STRM, FAD)
// are in-memory control blocks: nothing stores them or addresses them by
// offset. This is a minimal form: it holds what the driver table, the
// record routines and the memory-file driver use, and one plain way to
// create, open, attach and close a file with no tables of open files, no
// sharing between opens and no dictionary. The full open-file layer
// replaces it.
#pragma once

#include <cstdint>

#include "filemgr/fmrec.h"
#include "filemgr/macros.h"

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

// Physical file block: one per physical file of the session.
struct PFB {
  uint16_t pfb_id_len;     // key part 1: size of the driver's block
  void* pfb_id;            // key part 2: the driver's per-physical-file block
  fms_fn* pfb_fms;         // the bound driver table
  KDB* pfb_kdb;            // own copy of the keys (SDB copies follow)
  PKB* pfb_pkb;
  void* pfb_pcb;           // loaded file event module
  uint16_t pfb_nkey;
  uint16_t pfb_rlen;
  uint16_t pfb_kext;       // highest end offset of a key segment, at least 1
  uint8_t pfb_var;
  uint8_t* pfb_proto;      // initial-values record, or null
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
  LFB* pfb_lfb[2];         // its logical files (first, last)
  SCRAM_MAP* pfb_scram;    // scramble map, or null
};

// Logical file name record.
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
  LFB* lfb_pfb_link[2];  // link in the physical file's list (prev, next)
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
};

struct MARB {
  uint32_t marb_scope;
  LFB* marb_lfb[2];
  SARB* marb_sarb[2];
};

struct SARB {
  ARB* sarb_arb;
  MARB* sarb_marb;
  STRM* sarb_cur_strm;
  void* sarb_fscb;
  uint32_t sarb_scope;
  STRM* sarb_strm[2];
  SARB* sarb_link[2];  // in its master's list (prev, next)
  ARB arb;
};

struct STRM {
  SARB* strm_sarb;
  LFB* strm_lfb;
  uint32_t strm_word;
  void* strm_fms_path;  // the driver's per-stream block
  fms_fn* strm_fms;
  void* strm_work;
  uint8_t strm_pos;     // position state
  uint8_t strm_key_no;
  STRM* strm_lfb_link[2];   // in its logical file's list (prev, next)
  STRM* strm_sarb_link[2];  // in its handle's list (prev, next)
};

// File-attach descriptor.
struct FAD {
  void* fad_scb;
  ARB* fad_arb;
};
extern FAD fm_fad;

// The stream a handle is on now, or null.
inline STRM* arb_strm(const ARB* arb) {
  return arb != nullptr && arb->arb_sarb != nullptr ? arb->arb_sarb->sarb_cur_strm : nullptr;
}
inline PFB* strm_pfb(const STRM* s) { return s->strm_lfb->lfb_pfb; }

int fm_init();
void fm_clr_scope(uint32_t level);

// Builds a physical file block from an FDB, with its key copies, key map and
// compare segments; null with the status in the FDB when a key's declared
// length is not the sum of its segments.
PFB* create_pfb(FDB* fdb);
void create_pkb(PFB* pfb);
// Frees a physical file block built by create_pfb.
void free_pfb_blocks(PFB* pfb);
// Builds the file's scramble map once and stores the handle's key.
int fm_arb_scram(ARB* arb, const uint8_t* key20);

// Minimal open layer (memory files and tests): creates the file the FDB
// describes at a scope level and, with FI_OPT_LEAVE_OPEN, leaves the handle
// open in fdb_arb. 1, or 0 with the status in the FDB.
int fm__create(FDB* fdb, uint32_t scope);
// Opens an existing file; 1 with the handle in fdb_arb, or 0.
int fm__open(FDB* fdb, uint32_t scope);
// Attaches one more handle to the files of a handle; the new handle in fad.
int fm__attach(ARB* arb, FAD* fad, uint32_t scope);
// Ends an attached handle (200420 for a first handle).
int fm_detach(ARB* arb);
// Closes the file of a first handle with its arb_mod close bits and frees
// every block of the open.
int fm_close(ARB* arb);

// Commit and lock lists across the drivers.
int fm_transact(void* unused, int type);
int fm_commit(int op, uint8_t mode, intptr_t arg);
int fm_get_locks(ARB* lock_list);
extern uint8_t commit_mode;

void fmfi_reset_for_tests();
struct resgroup;
// The file manager's lists of a new resource group, and the switch of the
// current group (nothing to do while the file manager keeps no lists).
void fm_new_resgroup(resgroup* group);
void fm_set_resgroup(resgroup* group);
