// The record operations of a process on its principal file (PCF): reading
// with the read right, holds and the PCF event points, writing with stamps
// and the modification log, changing with the change cascade, deleting with
// the delete protection and the delete cascade, and the dynamic key (a
// temporary index over fields the file does not index).
//
// What the operations read from the PCB: the PCF's file area (pcf_fa) and
// stream (pcf_strm), whose record buffer is the PCF record area; the
// before- and after-image buffers (the length of the stream's record);
// predefined areas 7 (record-accepted flag), 9 (selector), 11 (mode) and 13
// (commit mode); the modification-log owner's STDMLOG handle. From the
// module's header (formats/internal/emfmt.h): the hold switch, the stamp and
// protection fields of the PCF header, and its CFLD, CELEM, PCF key and CCHLD records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "formats/formats.h"  // the predefined records' positions

struct ARB;
struct PCB;

// Read options (bit mask of the callers, passed to the file manager).
enum : uint32_t {
  PI_RD_RID = 0x1,           // read by record id
  PI_RD_FWD = 0x4,           // position the first read, reading forward
  PI_RD_EXACT = 0x8,         // a rejected record ends the read with "not found"
  PI_RD_HOLD = 0x40 | 0x80,  // hold the record
  PI_RD_EXISTS = 0x80000,    // existence test
  PI_RD_BACK = 0x100000,     // position the first read, reading backward
};

// Result words the operations leave in PCB::result on failure, and stream
// statuses they set.
enum : uint32_t {
  PI_RES_NOT_FOUND = 32,
  PI_RES_READ_CANCEL = 10,    // the post-read event cancelled
  PI_RES_EXT_CANCEL = 26,     // the extended-values event cancelled
  PI_RES_PRE_UPD_CANCEL = 11, // the pre-update event cancelled
  PI_RES_POST_UPD_CANCEL = 12,// the post-update event cancelled
  PI_ST_NO_REC = FI_NOF,      // no PCF, or not found after a rejection
  PI_ST_DEL_REFUSED = 300550, // the record is protected against deletion
  PI_ST_CHILD_FATAL = FI_CHILD_FATAL, // a cascaded child ended fatally
};

// Process event points the operations run.
enum : uint16_t {
  EP_POST_PCF_READ = 3,
  EP_PRE_PCF_UPDATE = 4,
  EP_POST_PCF_UPDATE = 5,
  EP_SET_EXTENDED_VALUES = 11,
  EP_PRE_INVOCATION = 61,
  EP_POST_INVOCATION = 62,
};


// The modification-log record (STDMLOG).
inline constexpr size_t kMlogSize = 115;
enum MlogOff : int {
  MLOG_KIND = 0,   // 1 add, 4 change, 2 delete; 0xFF a field record
  MLOG_AP = 1,     // 3 PCF application (blank in a field record)
  MLOG_NAME = 4,   // 30 PCF file name, or the field name
  MLOG_OCC = 34,   // u8 occurrence: 0 a single field, else 1-based
  MLOG_KEY = 35,   // 40 key in external form; the old value in a field record
  MLOG_NEW = 75,   // 40 new value
};
inline constexpr int kMlogValLen = 40;
enum : uint8_t { MLOG_ADD = 1, MLOG_DEL = 2, MLOG_CHG = 4, MLOG_FIELD = 0xFF };

int pi_read(PCB* pcb, uint32_t options);
int pi_rdnxt(PCB* pcb, uint32_t options);
int pi_rdprv(PCB* pcb, uint32_t options);
// Releases every hold of the PCF stream and of the stream the current
// record was read with a hold through; the file area holds nothing after.
void pi_release_pcf(PCB* pcb);
int pi_exists(PCB* pcb, uint32_t options);
int pi_write(PCB* pcb);
int pi_rewrite(PCB* pcb);
int pi_del(PCB* pcb);
// Keeps a copy of the stream's record id in the PCB.
void CPY_RID(PCB* pcb, ARB* strm);
// The values of the PCF record's first-key fields, one after the other as
// stored; empty without a PCF record.
std::vector<uint8_t> pi_pcf_key_values(const PCB* pcb);
// The process's commit mode, 0 to 4: the digit the process definition
// gives at byte 3 of area 13 (0 for anything else).
int pi_commit_mode(const PCB* pcb);
// Commits at a record boundary when the process's commit mode is 2.
void pi_commit_record(const PCB* pcb);
// The option word of a write, rewrite or delete: 0x10000 (in a
// transaction) when the process's commit mode (area 13) is 2, 3 or 4.
uint32_t commit_opts(const PCB* pcb);
// The value area of an automatic child run by a cascade (INVOC_VAL_AREA:
// the values its invoker passes, as the changed record gives them), or
// null.
uint8_t* pi_val_area(const uint8_t* invoc);
// Puts the record id P kept of its current record back into the PCF
// stream's record-id area (which a driver may share between its files, so
// that another file's read in between changes it), for a read by id.
void pi_restore_rid(PCB* pcb);

// ---------------------------------------------------------------- dynamic keys

// A segment of the process's dynamic key: a field of the PCF record area.
struct PiDynaSeg {
  uint8_t* addr;  // the field's value
  uint16_t len;
  uint8_t type;   // element type
  char ord;       // '+' ascending, '-' descending
  char name[60];  // blank padded
  uint8_t hidden; // 1: a no-display element, never written to the index log
};
// Adds a segment to the process's dynamic key (a built index is dropped
// first; a field already in the key reverses its order), or with null
// closes the index and drops the key.
void pi_dyna_add(PCB* pcb, const PiDynaSeg* seg);
// Adds each field as an ascending segment; 1.
int pi_dyna_bld(PCB* pcb, const PiDynaSeg* segs, size_t count);
// The runtime subroutine ",PI_DYNA_BLD": the caller's PCB, then the
// fields of the call, each added as an ascending segment; 1.
int PI_DYNA_BLD(void* const* args, int count);
// The key's description: the segment names joined by ", ", a descending
// one as "name(-)".
std::string pi_dyna_desc(const PCB* pcb);
// The system process invoked every KIVO_DYNAKEY_PROMPT records (default
// 1000) while the index is built; a result of 4 abandons the index.
inline constexpr const char* kDynaCancelAp = "0LA";
inline constexpr const char* kDynaCancelName = "CANCEL DYNAKEY";
