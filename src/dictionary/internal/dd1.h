// The dictionary compiler's driver: DD_CMPL and its three modes (one
// file, every domain, every work field), the compile context and the
// design files it opens once per compile, and the messages it leaves in
// MESSAGE1 and MESSAGE2 (dictionary/internal/dmsg1.h, dmsg2.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct FDB;
struct KDB;
struct SDB;
struct MmPool;
struct PATH;
struct PCB;

// One compile (one call of DD_CMPL). The handles of the design files are
// those recorded in the OPEN work file; TOKEN stays null when the file
// cannot be opened.
struct DdCtx {
  char ap[3];
  char ver[2];
  char file[8];  // eight blanks in the domain and work-field modes
  ARB* elem = nullptr;
  ARB* fi = nullptr;
  ARB* dom = nullptr;
  ARB* fld = nullptr;
  ARB* rec = nullptr;
  ARB* init = nullptr;
  ARB* bitmap = nullptr;
  ARB* token = nullptr;
  ARB* msg1 = nullptr;
  ARB* msg2 = nullptr;
  // The initial-value and null-value images of the file compiled, each
  // rec_len bytes.
  uint8_t* init_img = nullptr;
  uint8_t* null_img = nullptr;
  uint32_t rec_len = 0;
  MmPool* pool = nullptr;
  // The work files of the compile: OPEN, MELEM and GROUP.
  ARB* open_fi = nullptr;
  ARB* melem = nullptr;
  ARB* group = nullptr;
  bool progress = false;  // no calling process: every step prints a line
};

// Work records of the compile.
inline constexpr size_t kDdOpenSize = 20;    // ap 3, version 2, file name 8 at 5, u32 handle at 16
inline constexpr size_t kDdOpenHandle = 16;
inline constexpr size_t kDdMelemSize = 600;  // an ELEMENT record and 8 working bytes
inline constexpr size_t kDdGroupSize = 68;   // u16 group level at 0

// Creates a memory work file at the current scope level: `keys` in the
// file manager's key notation (fm_parse_keys), `db` the database id of its
// path, unique to its creator.
ARB* dd_create_work(const char* name, const char* db, uint16_t rlen, const char* keys);

// Message kinds: what the name of a message names.
enum : uint8_t { DD_KIND_FILE = 1, DD_KIND_DOMAIN = 2, DD_KIND_FIELD = 3 };

// DD_CMPL: `name` is 13 bytes (application id, version, file name): "*"
// and seven blanks compile every work field, eight blanks every domain,
// anything else that file. A null PCB runs in progress mode. Always 1;
// the outcome is in MESSAGE1 and MESSAGE2.
int dd_cmpl(PCB* pcb, const uint8_t* name, ARB* msg1, ARB* msg2);
// The runtime subroutine ",DD_CMPL": the caller's PCB, the 13-byte name,
// the MESSAGE1 and MESSAGE2 handles (32-bit handle words).
int DD_CMPL(void* const* args, int count);

// The open handle of a design file through the OPEN work file: the FDB
// (described by the caller) is opened at the current scope level and
// recorded; null with the status in the FDB.
ARB* open_dsgn_fi(DdCtx* ctx, FDB* fdb);
// The same for a design file of application `ap` and version `ver`
// described by `init` (sysfdb.h initialisers); *stat gets the status of a
// failed open.
ARB* open_dsgn(DdCtx* ctx, void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ap,
               const char* ver, uint32_t* stat);

// Records one compiler message: kind 1 names a file (8 characters, null
// for none), kinds 2 and 3 a domain or a field (22 characters).
void dd_err(DdCtx* ctx, uint32_t msg_no, uint8_t kind, const uint8_t* name);
// Record one message for the file `path` (28 bytes) names, into the result
// files given by their handles: db_err a message number, db_info a text
// (at most 500 characters kept) of severity 0. Without both result files
// nothing is recorded.
void db_err(uint32_t msg_no, const PATH* path, ARB* msg1, ARB* msg2);
// The MESSAGE1 key of a file (13 bytes: application, version, file name); a
// design file of "0AD" files its messages under its source application and
// version.
void db_msg_key(const PATH* path, uint8_t* key13);
void db_info(uint32_t unused, const PATH* path, ARB* msg1, ARB* msg2, const char* text);

// An internal error of the compiler that does not end the level: the
// text and the status's message through os_fault.
void dd_report(uint32_t stat, const char* text, int line);

// Prints a progress line "%.*s" with the given prefix and suffix in
// progress mode.
void dd_progress(const DdCtx* ctx, const char* prefix, const uint8_t* name, size_t len, const char* what);

// Work-field compile (the "*" mode).
int vfy_wrk_fld(DdCtx* ctx);
