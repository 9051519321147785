// Driver registry and driver table.
//
// Every physical file is bound to one driver; every operation on it goes
// through the driver's fms_fn table, and the type it was bound as is the
// physical file block's (pfb_fms_type). Each driver fills one constant table
// with designated initializers, a line per slot; slots 1 to 32 are
// operations, null when the driver lacks one (slots 6 and 9 are always
// null). Operations return 1 for success and 0 for failure with the status
// left in the handle or block, unless noted. The registry holds one table
// per driver type; the fan-out calls (transactions, commit, lock lists,
// release of all holds) reach the SB, Oracle, ODBC, DB2, native 32-bit and
// native 64-bit drivers in that order and never stop at a failing driver.
#pragma once

#include <cstdint>

struct ARB;
struct STRM;
struct LFB;
struct PFB;
struct FDB;
struct AlogChannel;

// Text of an operating-system file name as a driver hands it out.
struct FmName {
  uint16_t len;
  const char* text;
};

struct fms_fn {
  int (*alloc_fi)(LFB* lfb, void* dir, void* dflt);           // 1  per-logical-file state
  int (*alloc_id)(LFB* lfb, const char* aux_path, const char* data_path, void* dir,
                  void* dflt);                                // 2  physical identity (size, block) into the PFB
  int (*attach)(ARB* arb, STRM* strm);                        // 3  one more access path for the handle
  int (*create)(ARB* arb, STRM* strm);                        // 4  create the physical file
  int (*close)(ARB* arb, STRM* strm);                         // 5  close the stream (0x400 full, 0x200 scratch)
  void* reserved6;                                            // 6  reserved, never filled
  int (*del)(ARB* arb, STRM* strm);                           // 7  delete the held record
  int (*detach)(ARB* arb, STRM* strm);                        // 8  end one stream
  void* reserved9;                                            // 9  reserved, never filled
  int (*free_fi)(LFB* lfb);                                   // 10 release per-logical-file state
  int (*free_id)(PFB* pfb);                                   // 11 release the per-physical-file block
  int (*locate)(ARB* arb, STRM* strm);                        // 12 does the physical file exist
  int (*nam)(ARB* arb, STRM* strm, FmName* name);             // 13 operating-system name of the file
  int (*open)(ARB* arb, STRM* strm);                          // 14 open for the stream (activation)
  int (*rdnxt)(ARB* arb, STRM* strm);                         // 15 read next
  int (*rdprv)(ARB* arb, STRM* strm);                         // 16 read previous
  int (*read)(ARB* arb, STRM* strm);                          // 17 read by key or record id
  int (*release)(ARB* arb, STRM* strm);                       // 18 release a hold; (null, null) all holds
  int (*relocate)(LFB* lfb, void* dir);                       // 19 write the new location into dir
  int (*rename)(LFB* target, LFB* source, int zero);          // 20 put source's file in place of target's
  int (*rewrite)(ARB* arb, STRM* strm);                       // 21 replace the held record
  int (*scratch)(ARB* arb, STRM* strm);                       // 22 delete the physical file
  int (*start)(ARB* arb, STRM* strm);                         // 23 position
  int (*end)(ARB* arb, STRM* strm);                           // 24 position at the end
  int (*write)(ARB* arb, STRM* strm);                         // 25 add a record
  int (*restruct)(LFB* lfb, ARB* arb, FDB* dict, FDB* stored);  // 26 convert stored records
  int (*transact)(int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel* log, int one);  // 27 transaction step
  int (*ctl_arb)(ARB* arb, STRM* strm, int code);             // 28 driver control on a handle
  int (*dbg_fms_log)(ARB* arb, STRM* strm, const char* fmt, ...);  // 29 one trace line; may do nothing
  int (*get_locks)(ARB* lock_list);                           // 30 write lock records, return their count
  void* (*get_result_cache)(ARB* arb, STRM* strm, int one);   // 31 copy of the result-set cache descriptor
  int (*set_result_cache)(ARB* arb, STRM* strm, void* desc);  // 32 install a result-set cache descriptor
};

// Codes of a driver's ctl_arb. KEEP_HOLD: the handle's hold survives the
// release of all holds. BULK_BEGIN: the records the handle writes next go
// to its file in bulk (a file only this session changes and that holds no
// record yet); 0 when the driver takes them one by one. BULK_END: the bulk
// load is whole in the file, or 0 with the status in the handle and the
// file as it was before the load. READ_AHEAD: the record of the record id
// in the handle's area is read soon, so the driver may fetch it from
// memory ahead of the read; a hint that reads, checks and changes nothing
// (0 when the driver takes no hint).
enum : int { FMS_CTL_KEEP_HOLD = 0, FMS_CTL_BULK_BEGIN = 1, FMS_CTL_BULK_END = 2, FMS_CTL_READ_AHEAD = 3 };

// Driver types (pfb_fms_type, and the driver type of a directory record).
enum : uint16_t {
  FMS_TYPE_UNIX = 1,
  FMS_TYPE_MM = 2,
  FMS_TYPE_CISAM = 3,
  FMS_TYPE_SB = 4,
  FMS_TYPE_ORACLE = 5,
  FMS_TYPE_ODBC = 6,
  FMS_TYPE_NET = 7,
  FMS_TYPE_DB2 = 8,
  FMS_TYPE_UNIX64 = 9,
  FMS_TYPE_COUNT = 10,  // one past the highest type
};

extern AlogChannel* fms_log;  // the registry's log channel (KIVO_FMS_LOG)

// The registry's table of a driver type: null when the driver is absent or
// the type is none of the above.
const fms_fn* fms_table(uint16_t type);
// Installs (or with null removes) the table of a driver type; the native
// driver registers its types 1 and 9 this way.
void fms_register(uint16_t type, const fms_fn* table);

// What the layers above start with the registry, so that it never names
// them; each returns 0 to stop the file manager's start-up. `drivers` has
// every driver register its table (drivers/drvstart.h, set by
// drivers_install); `browse` starts the browse driver of query streams (the
// process runtime); `cisam_present` tells whether the C-ISAM engine is
// there (set by drivers_install too). Unset, no driver but the memory
// files is registered, no browse driver starts and the engine counts as
// present.
void fms_on_drivers(int (*drivers)());
void fms_on_browse_start(int (*browse)());
void fms_on_cisam_present(int (*cisam_present)());

// Starts the registry: the memory files' table, then `drivers` and
// `browse` above; 0 when one of them fails.
int fms_init();
int fms_slct(LFB* lfb, uint16_t type);
int fms_transact(int op, int phase, uint8_t mode, intptr_t arg);
int fms_commit(int phase);
int fms_get_locks(ARB* lock_list);
int fms_release_all();
