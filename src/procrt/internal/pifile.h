// Opening a process's files (pi_open_fi, procrt.h): the switches that
// decide how, the option word of each open and the compiled record's flag
// that makes an open required; the QSORT records and sort entries of a
// saved query (bld_rng); the region-widget file of a process.
#pragma once

#include <cstdint>
#include <vector>

#include "procrt/procrt.h"

#include "filemgr/descriptors.h"
#include "formats/formats.h"

struct ARB;
struct PCB;
struct PlModule;

// The area an area-code field of a compiled file record (CFI_REC_AREA,
// CFI_HDL_AREA) names, of data-layout kind `kind`, or null.
uint8_t* area_of(PCB* pcb, const uint8_t* cfi, int code_off, uint8_t kind);
// True when the compiled file record is the module header's principal file.
bool is_pcf(const uint8_t* em, const uint8_t* cfi);

// Options added to a file's own for its open at process start.
inline constexpr uint32_t kPiOptOpen = 0x200;    // opened now (reopen into the FDB's handle)
inline constexpr uint32_t kPiOptDefer = 0x600;   // opened on first use
inline constexpr uint32_t kPiAccessAll = 15;     // KIVO_ACCESS_ALL_FILES: every access

// The switches KIVO_DEFER_OPEN_FILES (ordinary files are not opened at
// start) and KIVO_ACCESS_ALL_FILES (full access to every file), read at
// their first use; the reset makes the next use read them again.
bool pi_defer_open_files();
bool pi_access_all_files();
void pi_file_switches_reset();

// The option word an ordinary file (FDB kind, option word and application
// of its compiled record) is opened with at process start: its own options
// and the process option, plus kPiOptOpen when files are opened at start
// and it is neither a work nor a memory file nor a file of "0DN" or "0DO",
// else kPiOptDefer.
uint32_t pi_open_opt(uint8_t fdb_kind, uint32_t fdb_opt, const char* ap, bool preopen);

// A file of application "0DO" is the file the OLDPATH record names (its
// record area `oldpath`, 28 bytes, a PATH): the record's path becomes the
// FDB's, which keeps its structure dates. False, the FDB untouched, without
// a record or with one that names no file yet.
bool pi_old_path(FDB* f, const uint8_t* oldpath);

// After an OPEN statement opened the file of area `fa`: when it is the
// principal file and the process start left it without its browse stream
// (a file of "0DO" whose path OLDPATH did not give yet), the stream is
// attached and started now as it is at the start.
struct PiFileArea;
void pi_pcf_opened(PCB* pcb, const PiFileArea* fa);

// A sort entry of a saved query (PCB::sort_entries), the range table:
// formats/internal/opfmt.h.

// A QUERY process's PCF (the FDB of its compiled record, at the open of
// pi_open_fi) opened a second time, kept in PCB::query_pcf.
struct FDB;
void open_query_pcf(FDB* fdb, PCB* pcb);

// A bit of a compiled file record's CFI_FLAGS byte: the open at process
// start must succeed, else the process is cancelled.
inline constexpr uint8_t kCfiRequired = 0x01;

