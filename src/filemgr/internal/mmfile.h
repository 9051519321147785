// Memory-resident files (driver type 2) and their key indexes.
//
// A memory file lives in the session's memory and is reached through the
// file manager's driver table like a disk file. Records sit in buffers of
// the file's record pool, each in a slot of a slot block; every key has a
// sorted index of slot pointers cut into index blocks; every access stream
// has a cursor whose position stays valid while other streams insert,
// delete and rewrite. A memory file can be saved to and loaded from any file
// as a counted sequence of records (docs/formats/memfile.md).
//
// Memory comes from the memory manager's pools (through mmf_pool_*,
// mmf_alloc and mmf_free in mmfile.cpp): the record pool is named after the
// file at its owning scope, and a memory file is found again by the name
// and scope of its record pool, whose owner is the file's block. The name
// is the application's and the file's only: a file of another identity
// with the same name (a design file beside a data file of that name, a
// file of another version or path type; not another database, which
// reaches the same file) is another definition, with an unnamed record
// pool of its own, and is found through the list of definitions of the
// first.
#pragma once

#include <cstdint>

#include "filemgr/internal/fdb.h"
#include "filemgr/internal/fmrec.h"

struct ARB;
struct STRM;
struct LFB;
struct PFB;
struct FDB;
struct fms_fn;
struct MmPool;
struct MFB;
struct MPB;

// The place of one record.
struct MmSlot {
  uint32_t serial;  // 0 = free
  uint32_t no;      // 1-based number of the slot in the file (record ids)
  uint16_t len;     // stored length (variable-length files)
  uint16_t cap;     // capacity of the record buffer (variable-length files)
  uint8_t adopted;  // the record buffer is the writer's (written without copy)
  union {
    uint8_t* rec;      // the record
    MmSlot* next_free; // a free slot: the next free slot
  };
};

// A block of n slots; the slots follow the header.
struct MmSlotBlk {
  MmSlotBlk* next;
  uint64_t unused;
  MmSlot* slots() { return reinterpret_cast<MmSlot*>(this + 1); }
};

// Index block: up to n slot pointers in key order.
struct MIB {
  MIB* prev;
  MIB* next;
  uint32_t blkno;  // 1 for the first block, in list order
  uint32_t cnt;    // entries in use
  MmSlot** ent() { return reinterpret_cast<MmSlot**>(this + 1); }
};

// Position: an index block (or a slot block) and an entry number. A null
// block is past the end.
struct MmPos {
  void* blk;
  uint32_t ent;
  MIB* mib() const { return static_cast<MIB*>(blk); }
  bool operator==(const MmPos&) const = default;
};

// Key descriptor of a memory file.
struct MmKey {
  uint32_t cnt;        // entries in the index
  MIB* first;
  MIB* last;
  MPB* curs_first;     // cursors positioned through this key
  MPB* curs_last;
  uint8_t no;
  uint8_t len;         // sum of the segment lengths
  uint8_t flg;         // KDB_DUP, KDB_MAINT, KDB_REBUILD
  uint16_t nseg;
  CMP_SEG* seg;
  MIB** dir;           // the index blocks in order, for the block search
  uint8_t* dirkey;     // per block the key of its last entry, concatenated
  uint32_t ndir;
  uint32_t capdir;
  MIB* spare;          // the last block emptied, kept for the next one linked
};

// Memory file block.
struct MFB {
  MmPool* recpool;
  MmPool* slotpool;
  uint8_t* cvt;           // record-conversion buffer, or null
  const uint8_t* fill;    // default record that trims variable-length records
  uint32_t per_blk;       // slots per block n
  uint32_t nrec;
  uint16_t rlen;
  uint16_t minlen;        // minimum stored length of a variable-length record
  uint8_t nkey;
  uint16_t opens;
  uint8_t created;
  uint8_t fixed;
  uint16_t kmap_len;
  uint8_t* kmap;          // key number -> index of its MmKey, 0xFF = none
  MmSlotBlk* sb_first;
  MmSlotBlk* sb_last;
  MmSlotBlk** sbdir;      // the slot blocks in order, for record ids
  uint32_t nsb;
  uint32_t capsb;
  MmSlot* free;           // head of the free-slot list
  uint32_t next_serial;
  uint32_t handed;        // slots handed out so far
  MPB* hold_first;        // cursors that hold a record
  MPB* hold_last;
  MmKey* key;
  char name[11];          // name of the record pool
  uint32_t scope;         // owning scope of the record pool
  PATH ident;             // the identity the file was defined by
  MFB* next_def;          // another definition of the same name and scope
  uint8_t named;          // the record pool carries the name (else unnamed)
  MmPool* anchor;         // a named pool that only finds this file, or null
};

// Cursor, one per access stream.
struct MPB {
  MFB* mfb;
  ARB* arb;
  uint8_t hold;     // 0 none, 1 held, 2 held firmly, 3 taken over by another cursor
  uint8_t linked;   // on a key's cursor list
  uint8_t key_no;
  uint8_t state;    // MPB_* position state
  MmPos pos;
  MmKey* on_key;    // the key whose list it is on
  MmSlot* held;
  uint16_t copy_len;
  uint8_t* copy;    // copy of the held record (hold 3)
  uint16_t key_len;
  uint8_t* key_area;  // saved key value (states 4, 5, 6)
  MPB* hold_link[2];
  MPB* cur_link[2];
};

// Position states of a cursor.
enum : uint8_t {
  MPB_NONE = 0,     // no position
  MPB_BEFORE = 1,   // before the first record
  MPB_FOUND = 2,    // on a record found by start, not yet read
  MPB_READ = 3,     // on the record last read
  MPB_REMOVED = 4,  // the record was removed; the position names its successor
  MPB_AFTER = 5,    // key saved; after the last record with that key
  MPB_AT = 6,       // key saved; at the first record with that key or greater
  MPB_NO_HOLD = 7,  // the last read could not take its hold
  MPB_BY_NUM = 8,   // on a record reached by record number
};

// The record id of the last record read or written: u32 serial and u32
// slot number, little-endian. A record id stays valid while its slot keeps
// the serial.
inline constexpr uint32_t kMmRidLen = 8;
extern uint8_t mm_rid[kMmRidLen];

// Installs the memory-file driver table.
void mm_fms_install(const fms_fn** table);

// Driver operations.
int mm_alloc_fi(LFB* lfb, void* dir, void* dflt);
int mm_alloc_id(LFB* lfb, const char* aux_path, const char* data_path, void* dir, void* dflt);
int mm_attach(ARB* arb, STRM* strm);
int mm_create(ARB* arb, STRM* strm);
int mm_close(ARB* arb, STRM* strm);
int mm_del(ARB* arb, STRM* strm);
int mm_detach(ARB* arb, STRM* strm);
int mm_free_fi(LFB* lfb);
int mm_free_id(PFB* pfb);
int mm_locate(ARB* arb, STRM* strm);
int mm_open(ARB* arb, STRM* strm);
int mm_rdnxt(ARB* arb, STRM* strm);
int mm_read(ARB* arb, STRM* strm);
int mm_release(ARB* arb, STRM* strm);
int mm_rewrite(ARB* arb, STRM* strm);
int mm_scratch(ARB* arb, STRM* strm);
int mm_start(ARB* arb, STRM* strm);
int mm_write(ARB* arb, STRM* strm);

// Writes n records of the record length into an empty memory file of
// fixed-length records and at most one key, in one batch: `recs` holds them
// in the order of their record ids (n times the record length, as n writes
// would number them), `key_order` the same records (pointers into recs) in
// the order of the key, or null when recs is in that order already. The
// key's index is built from that order bottom up. The order is checked
// before anything is stored: records out of order are a fault (FI_SYS_ERR),
// equal keys where the key allows no duplicates FI_DUP_KEY; either way the
// file stays empty.
int mm_write_sorted(ARB* arb, const uint8_t* recs, uint32_t n, const uint8_t* const* key_order);

int mm_save_fi(ARB* target, ARB* source);
int mm_load_fi(FDB* fdb, ARB* source, uint32_t scope);
uint8_t* mm_save_rid();
void mm_restore_rid(uint8_t** saved);
uint32_t mm_fi_size(ARB* arb);

// Key index (mmndx.cpp).
struct MmVal {
  const uint8_t* p;  // the value
  uint8_t cat;       // 1 = concatenated key, 0 = record layout
  uint8_t lim;       // compare only this many leading bytes (0 = all)
};
// The slot at a position of a key index; the slot under a cursor.
MmSlot* MLB_FIX_PTR(MFB* mfb, MmPos pos);
MmSlot* MPB_FIX_PTR(MFB* mfb, MPB* mpb);
MmPos NDX_NXT(MFB* mfb, MmPos pos);
MmPos NDX_PREV(MFB* mfb, MmPos pos);
// First entry not smaller than v (after: greater than v); a null block when
// none. *eq says whether that entry equals v.
MmPos ndx_find(MFB* mfb, MmKey* k, const MmVal& v, bool after, bool* eq);
MmPos ndx_first(MmKey* k);
void ndx_add(MFB* mfb, MmKey* k, MmSlot* slot);
void ndx_insert(MFB* mfb, MmKey* k, MmPos pos, MmSlot* slot);
void ndx_del(MFB* mfb, MmKey* k, MmPos pos);
// Moves the entry at oldpos to where the value v belongs (after: behind its
// equals), adjusting the cursors as a removal and an insertion.
void ndx_rotate(MFB* mfb, MmKey* k, MmPos oldpos, const MmVal& v, bool after);
void ndx_mpb_adjust(MFB* mfb, MmKey* k, MPB* mpb);
void ndx_bld(MFB* mfb, MmKey* k);
// Appends n slots, already in key order, at the end of a key's index:
// blocks filled whole one after the other, as n appends would leave them.
void ndx_fill(MFB* mfb, MmKey* k, MmSlot* const* order, uint32_t n);
void ndx_clear(MFB* mfb, MmKey* k);
// Compares v with the record of a slot over the key: <0, 0, >0.
int ndx_cmp(const MmKey* k, const MmVal& v, const MmSlot* slot);
// Checks the index lists of a key; 1 when sound, else 0 after a fault report.
int ndx_check(MFB* mfb, MmKey* k);
// Saves the key of a slot's record in the cursor's key area.
void mpb_save_key(MPB* mpb, MmKey* k, const MmSlot* slot);
// Links a cursor into (or out of) a key's cursor list.
void mpb_link(MPB* mpb, MmKey* k);
void mpb_unlink(MPB* mpb);

// Memory of memory files.
MmPool* mmf_pool_create(const char* name11, uint32_t scope);
MmPool* mmf_pool_find(const char* name11, uint32_t scope);
void mmf_pool_destroy(MmPool* pool);
void* mmf_alloc(MmPool* pool, uint32_t size, bool zero);
void mmf_free(void* p);
uint32_t mmf_pool_bytes(const MmPool* pool);
void mmf_pool_set_owner(MmPool* pool, void* owner);
void* mmf_pool_owner(const MmPool* pool);
