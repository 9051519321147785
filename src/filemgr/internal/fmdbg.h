// Debugging aids of the file manager: printing dumps of its tables and of
// one handle's blocks, checks of its lists, and break-point hooks that a
// debugger stops in (selected by KIVO_BREAK_FILE, KIVO_BREAK_FI_AP and
// KIVO_BREAK_SRC_AP, read at start-up).
//
// Nothing here changes the file manager's state. Dumps go to standard
// output unless a function says otherwise; the files they create
// ("pfb.out", "lfn.out", "lfb.out", "sarb.out", the file named to
// dump_arb) are private to the user (mode 0600).
#pragma once

#include <cstdint>
#include <cstdio>

struct ARB;
struct SARB;
struct LFB;
struct LFN;
struct MARB;
struct STRM;
struct PATH;

// ---------------------------------------------------------------- break-point hooks

// Called by every entry point that takes an FDB; does nothing.
void dbg_break_fdb();
// Returns its argument; the place to stop for a chosen file.
LFN* dbg_break_lfn(LFN* lfn);
// Called by every entry point that takes a handle: with KIVO_BREAK_FILE set
// and a handle on a logical file with a name, calls dbg_break_lfn.
void dbg_break_arb(ARB* arb);
// 1 when KIVO_BREAK_FILE is set, the file name begins with it and the
// application and source application equal KIVO_BREAK_FI_AP and
// KIVO_BREAK_SRC_AP (each when set).
int dbg_break_chk(const PATH* path);

// ---------------------------------------------------------------- one handle's blocks

// The handle, its master, the master's logical files and the handle's
// streams, to the file `path` (written anew) or, with null, standard error.
void dump_arb(const char* path, ARB* arb);
void dump_sarb(FILE* out, SARB* sarb);
void dump_lfb(FILE* out, LFB* lfb);
void dump_strm(FILE* out, STRM* strm);

// ---------------------------------------------------------------- tables

// Physical files of the current resource group with their logical files.
void dbg_fm();
// One line per logical file name.
void dbg_fm_short();
// Checks the lists of the current resource group (runtime subroutine
// DBG_FM_LST): 1 when every list is sound, else 0 after fault reports.
int dbg_fm_lst();
int dbg_marb_lst(MARB* marb);
int dbg_sarb_lst(SARB* sarb);
int dbg_lfb_lst(LFB* lfb);
// Every physical file with the names it is open under.
void dbg_pfb_lst();
// The physical file of a handle, and with `records` every record in hex.
void dbg_dump_fi(ARB* arb, int records);
// To "pfb.out", "lfn.out", "lfb.out", "sarb.out" when to_file, else to
// standard error.
void dbg_dump_pfb(int to_file);
void dbg_dump_lfn(int to_file);
void dbg_dump_lfb(int to_file);
void dbg_dump_sarb(int to_file);
void dbg_dump_all(int to_file);
