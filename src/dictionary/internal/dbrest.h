// The restructure and verify drivers ("DB"): DB_RESTRUCT decides what a
// data file whose definition changed needs (nothing, a new structure
// date, a change in place, or a copy of every record through the
// generated process "RESTRUCTURE") and does it; DB_VFY checks a file's
// records through a generated verify process. Both report in MESSAGE1 and
// MESSAGE2 and pass their status through the runtime's ENTRY record.
//
// The generated processes run in the process runtime, a layer above the
// dictionary: what the drivers ask of it goes through DbRuntime, which the
// runtime library sets at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct DbCtx;
struct PATH;
struct PCB;

// ENTRY record words the generated processes leave.
inline constexpr size_t kDbEntrySize = 940;
inline constexpr size_t kDbEntryStatus = 884;  // u32 the status (a message number)
inline constexpr size_t kDbEntryMsg = 888;     // u32 a message number (the failed file status)

inline constexpr uint32_t kDbOpenBitmap = 104000;
inline constexpr uint32_t kDbOpenElem = 104050;
inline constexpr uint32_t kDbOpenFile = 104070;
inline constexpr uint32_t kDbOpenInit = 104100;
inline constexpr uint32_t kDbOpenStruct = 104200;
inline constexpr uint32_t kDbOldOpen = 104210;    // the generated process could not open the old file
inline constexpr uint32_t kDbNewCreate = 104220;  // ... nor create the new one
inline constexpr uint32_t kDbCancelled = 104250;
inline constexpr uint32_t kDbDone = 104260;
inline constexpr uint32_t kDbWriteFailed = 300490;
inline constexpr uint32_t kDbLookupWarnings = 1220;

// What the drivers ask of the process runtime and the runtime library.
struct DbRuntime {
  // Runs the invocation (a copy of the session's template, filled in) one
  // scope level deeper; its result code (INVOC_END, INVOC_CANCEL...).
  uint32_t (*run)(uint8_t* invoc) = nullptr;
  // The session's template invocation.
  const uint8_t* (*invoc_template)() = nullptr;
  // The 32-bit handle of a PCB, 0 for none.
  uint32_t (*pcb_handle)(PCB* pcb) = nullptr;
  // Drops the cached modules no process uses.
  int (*clear_cache)() = nullptr;
  // RT_CREATE of the 28-byte PATH without PCB and result files, recreate
  // flag "0".
  int (*create)(const uint8_t* path) = nullptr;
  // The ENTRY record: read (with hold; false when it has none) and written
  // back (`had`: it was there).
  bool (*entry_read)(uint8_t* rec) = nullptr;
  void (*entry_put)(uint8_t* rec, bool had) = nullptr;
  // The current-context record of a PCB (predefined area 5, through its
  // version field), or null when it has none.
  uint8_t* (*context)(PCB* pcb) = nullptr;
};
void db_on_runtime(const DbRuntime& rt);

// DB_RESTRUCT: the message number of the outcome (104230, 104240, 104260,
// an open failure 1040x0/104200, 200300, 200860, or the status the
// generated process left).
uint32_t db_restruct(PCB* pcb, const PATH* path, ARB* msg1, ARB* msg2, ARB* chg);

// DB_VFY: the verify status, 0 when it is all ones.
uint32_t db_vfy(PCB* pcb, const PATH* path, char check_lookups, char check_blank_values);

// The restructure after a comparison that found changes: in place when the
// file's driver can, else through the generated process. 1.
int restruct_fi(const PATH* path, DbCtx* ctx, PCB* pcb, ARB* chg, ARB* msg1, ARB* msg2);
// Generates, compiles and runs the process "RESTRUCTURE" and puts the new
// file in place of the old one (or discards it). 1, or 0 when a memory
// design file cannot be created.
int bld_proc(const PATH* path, DbCtx* ctx, PCB* invoker);
// Registers a pseudo application in the APPL file.
int add_dap(const char* ap, const char* ver, const char* description);
// During a restructure, the PATH of the file being restructured, for a
// PATH of "0DN"; any other is an internal error and null.
const PATH* db_get_original(const PATH* path);
// Opens the log channel of the restructure on first use (KIVO_DB_LOG,
// KIVO_DB_BITS).
void db_init();
// Restructures the system-administration files (maintenance; no path of
// the system calls it). 1.
int db_restruct_0sa();
