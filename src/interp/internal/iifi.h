// What the file and record instructions share (interp/iifi.cpp, and the
// key-range and read-loop handlers beside it): the file control area an
// instruction names, the physical file chosen for the running process
// (prep_path and its one-shot overrides), the report of a failed file
// operation, the TIMEOUT rule for held records and locked files, the
// session monitor's state around a file-manager call, and the record checks
// after a read (a query's saved record id, the "recordRead" right).
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/internal/ii.h"
#include "interp/interp.h"

struct ARB;
struct FDB;
struct PATH;
struct PCB;
struct PiFileArea;

// The family's one message buffer: blank-filled before each text is
// looked up into it.
inline constexpr size_t kIiFiMsgLen = 79;
extern char ii_fi_msg[kIiFiMsgLen + 1];

// The relocating entry of a file instruction: its operands are IRA slots,
// which stay as compiled; the instruction is marked and runs.
template <IiHandler Exec>
void rloc_fi(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  Exec(blk, ctx);
}

// The file control area of IRA slot `slot` of the running module (null
// for slot 0 or an area not placed).
PiFileArea* ii_fi_area(IiExecBlock* blk, uint32_t slot);
// ii_fi_area of an instruction that works on the file: an area missing or
// without its compiled file record is the internal fault that ends the
// event point.
PiFileArea* ii_fi_need_area(IiExecBlock* blk, uint32_t slot);
// 1 when the compiled file record names the process's principal file.
int is_pcf(const uint8_t* cfi, const PCB* pcb);

// Completes the identity of the physical file in an FDB copied from a
// compiled file record: source application and version of "0AD" files,
// the database, and the next path consumed. The overrides NEXT DATABASE,
// NEXT APPLICATION and NEXT VERSION are reset to blanks once used.
void prep_path(PCB* pcb, FDB* fdb);
// The file-status field of the process (u32 in predefined area 7).
void ii_fi_set_status(PCB* pcb, uint32_t status);
uint32_t ii_fi_status(const PCB* pcb);

// The options OPEN hands the file manager for a file of application `ap`
// (before a temporary file's bit): files of "0DO" and "0DN" open without
// their event module, all others with it; the system's own applications
// need no directory record.
uint32_t ii_fi_open_opts(const char* ap);

// The report of a failed file operation: T/F level false, the status into
// the file-status field, its message text into ii_fi_msg, then by fail
// type: 1 a WARNING line, 2 an ERROR line, 3 the error screen (status, the
// file's identity, the compiled record's text), OPTION 278 and the process
// leaves with result 3 (does not return). `path` may be null.
void ii_fi_report(IiExecBlock* blk, IiCtx* ctx, uint32_t level, uint32_t status, uint8_t fail_type,
                  const PATH* path);
// The cancel of fail type 3: error screen with `msg`, OPTION 278, the
// event point ends and the process leaves with result 3.
[[noreturn]] void ii_fi_cancel(IiExecBlock* blk, IiCtx* ctx, uint32_t msg, const PATH* path);
// A held record (200520, 200530) or a locked file (200660).
bool ii_fi_held(uint32_t status);
// The TIMEOUT rule: with a held status and a TIMEOUT target, the program
// counter goes to the target; true when it did.
bool ii_fi_timeout(IiCtx* ctx, uint32_t status);
// The wait time a handle takes from the context: the TIMEOUT seconds (the
// native driver waits that long at most for a held record), or no wait
// (ARB_WAIT_NONE: a held record is reported at once) when no TIMEOUT is in
// force.
uint32_t ii_fi_wait(const IiCtx* ctx);

// The session monitor's state 4 with the file's path while it lives; the
// state before comes back after (nothing when the monitor is off).
class IiFiMonitor {
 public:
  explicit IiFiMonitor(const ARB* arb);
  ~IiFiMonitor();
  IiFiMonitor(const IiFiMonitor&) = delete;
  IiFiMonitor& operator=(const IiFiMonitor&) = delete;

 private:
  int before_;
};

// After a successful read through `arb` of the area's file: a QUERY
// process reading its principal file in event point 2 keeps the record id;
// then whether the user may see the record ("recordRead").
bool ii_fi_read_ok(IiExecBlock* blk, const uint8_t* cfi, ARB* arb);

// The field-group map operand of a file instruction whose map-size word is
// at `off`: the address of that word, or null when the instruction names
// no group.
const uint8_t* ii_fi_map(const uint8_t* pc, int off);

// The record area the compiled file record names, or null.
uint8_t* ii_fi_rec_area(PCB* pcb, const uint8_t* cfi);
