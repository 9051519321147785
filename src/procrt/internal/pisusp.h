// Background submission: a process submitted with the background switch
// set is written to a SESSION file and handed to the submit script
// (pi_suspend); the background session that the script starts with
// "-session=NAME" reads the file back into its first process (pi_resume).
// docs/formats/session-file.md gives the file's records.
#pragma once

#include <cstdint>

#include "procrt/procrt.h"

struct FDB;
struct PCB;
struct PATH;

// The SESSION file's first record.
enum SessHdrOffset : int {
  SESS_INVOC = 0,     // the invocation (148): DET, no submit flag, handle slots 0
  SESS_DB = 148,      // current database (3, predefined area 9)
  SESS_SPARE = 151,   // 1 byte 0
  SESS_VAL_LEN = 152, // total length of the passed key values (u32)
  SESS_QRY_ID = 156,  // the browse stream's next query id (u32)
  kSessHdrSize = 160,
};
// A storage record as the file keeps it: a 16-byte head, then 16 bytes per
// entry. Where memory holds a pointer the file holds 1 (set) or 0 (null):
// no address is ever stored.
enum SessSaaOffset : int {
  SESS_SAA_OWNER = 0,  // u32 0
  SESS_SAA_LAST = 4,   // u32 last entry index
  SESS_SAA_AP = 8,     // application (3)
  SESS_SAA_VER = 11,   // version (2)
  SESS_SAA_FLAGS = 13, // union of the entries' share flags; 2 bytes 0
  kSessSaaHead = 16,
};
enum SessAdbOffset : int {
  SESS_ADB_DATA = 0,   // u32 1: the area's contents follow from its data
  SESS_ADB_ANC = 4,    // u32 1: an ancestor (its contents follow when there is no data)
  SESS_ADB_KIND = 8,
  SESS_ADB_RCVD = 9,
  SESS_ADB_SHARE = 10,
  SESS_ADB_STATE = 11,
  SESS_ADB_LEN = 12,   // u16; 2 bytes 0
  kSessAdbSize = 16,
};
// A storage record's first record: its head and entry 0.
inline constexpr int kSessSaaFirst = int(kSessSaaHead) + int(kSessAdbSize);
inline constexpr uint16_t kSessRecMax = 32767;  // longest record of a SESSION file

// The descriptor of SESSION file `name` (8 characters): a disk file of
// variable-length records, path type 7, named as "0LA" 00 whatever process
// it holds. Its path is the data directory's Sess/NAME, which no
// application's directory or default record moves, so the background
// session, which knows only the name, opens the file pi_suspend wrote.
// pi_suspend, pi_resume and pi_read_session_start all name it so.
void pi_sess_fdb(FDB* fdb, const char* name);

// 1 when P is a submission whose background switch is set.
int pi_runs_in_background(const PCB* pcb);
// Writes P's SESSION file and submits it (os_submit): the submit's result.
// File failures are fatal.
int pi_suspend(PCB* pcb);
// Restores the process saved as `session` (8 characters) into P: its query
// id, pending queries, work files (created in P's pool scope) and the
// storage records of every category, owned by P, whose areas keep their
// contents (received mark 2). File failures are fatal; a category out of
// order stops the resume.
void pi_resume(PCB* pcb, const char* session);

// The name of the n-th suspension of process `pid` (8 characters).
void pi_sess_name(uint32_t pid, uint32_t n, char* name8);

// The work files pi_resume loaded (and closed, as the file they were saved
// from is) for the process it resumed: one that P's file area would create
// is one of them when this is true for its path, and then opens instead of
// being created again (a resumed file takes nothing else's place: the
// entry is consumed, and the next resume forgets those not taken).
bool pi_take_resumed_file(const PATH& p);
