// The design-time routines the system applications CALL by name (rows of
// int_fns_tbl): the environment and the command line, the application,
// database and phase of the caller, the activity-log transfer, CPU times,
// item sizes, the name of an open file, and the data files of dictionary
// files (create, scratch, path). Each has the runtime-subroutine form
// (rtlib/rtfns.h): the caller's PCB first, then its arguments, read from
// the call's PASS entries (rtlib/rtpass.h). 1 is success, 0 failure.
//
// An internal fault (a null argument the routine needs, a work file that
// fails) is reported through os_fault or checkstat with module "RT".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ARB;
struct PCB;

// Declares one routine per name.
#define KIVO_RT_DESIGN(X)                                                                                   \
  X(RT_SLCT_AP) X(RT_SLCT_DB) X(RT_CREATE) X(RT_SCRATCH) X(RT_ACT_LOG) X(RT_GETENV) X(RT_GET_ITM_SIZE)     \
  X(RT_GET_STATS) X(RT_CHANGE_PHASE) X(RT_GET_PATH) X(RT_GETPARAM) X(RT_FM_NAM)

namespace rtdsgn {
#define KIVO_RT_DECLARE(name) int name(void* const* args, int count);
KIVO_RT_DESIGN(KIVO_RT_DECLARE)
#undef KIVO_RT_DECLARE
}  // namespace rtdsgn

// --- the typed forms behind the routines (tests and the library call them)

// The module name internal faults of these routines carry.
inline constexpr const char* kRtModule = "RT";

// RT_GETENV: text[0..*len) without trailing blanks names a variable; when
// it is set (and not a secret setting), text is blank-filled to *len (at
// most cap bytes), the value copied as far as it fits, *len set to the
// value's full length, 1. Unset: 0, both left.
int rt_getenv(char* text, size_t cap, int32_t* len);
// RT_GETPARAM: the command-line argument from the second whose part
// before "=" begins the name (the text without trailing blanks, at most 22
// characters); the first match wins. No match: 0, text left. A match
// without "=": text blank-filled to *len, 1. Else the value after "="
// copied as far as fits and *len set to the copied length, 1. cap bounds
// every write.
int rt_getparam(std::string name, char* text, size_t cap, int32_t* len);
// RT_SLCT_AP: application id (3) and version (2) of APPL made current in
// the caller's current-context record.
int rt_slct_ap(PCB* pcb, const char* ap, const char* ver);
// RT_SLCT_DB: the database id (3) made current when DATABASE has it.
int rt_slct_db(PCB* pcb, const char* db);
// RT_CHANGE_PHASE: the operational phase (1 to 3) of the invoker's
// database and application.
int rt_change_phase(PCB* pcb, uint8_t phase);
// RT_ACT_LOG: the invoker's queued messages into `target` (records of 253
// bytes); flag 255 when none moved; counts[level] counted per level.
int rt_act_log(PCB* pcb, ARB* target, uint8_t* flag, uint8_t* counts);
// The target record of RT_ACT_LOG.
inline constexpr size_t kActLogText = 250;
inline constexpr size_t kActLogRec = 3 + kActLogText;
// RT_GET_ITM_SIZE: the size block holds u32 maximum rows, maximum
// columns, rows (out), columns (out), the element application's version.
int rt_get_itm_size(const uint8_t* delem, const uint8_t* ditm, uint8_t* size_block);
// The rows and columns of an item of display length `len`, element type
// alphanumeric or not, from the item's starting column `col`, rows and
// columns (32767: not given) and the limits (the sizing rule alone).
void rt_itm_size(bool alpha, int32_t len, int32_t col, int32_t rows, int32_t cols, int32_t max_rows,
                 int32_t max_cols, int32_t* out_rows, int32_t* out_cols);
// RT_CREATE, RT_SCRATCH, RT_GET_PATH on the 28-byte PATH of a dictionary
// file, recording failures in MESSAGE1/MESSAGE2 (msg1, msg2).
int rt_create(PCB* pcb, const uint8_t* path, ARB* msg1, ARB* msg2, char recreate);
int rt_scratch(PCB* pcb, const uint8_t* path, ARB* msg1, ARB* msg2);
int rt_get_path(PCB* pcb, const uint8_t* path, ARB* msg1, ARB* msg2, char* result, size_t cap);
