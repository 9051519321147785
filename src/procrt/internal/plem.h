// The EM file and the .DBG file of a compiled module: writing a module to
// disk (pl_put), reading it back (load_em) and checking a read module
// against the dictionary (verify_em). Layouts: formats/internal/emfmt.h; the files:
// docs/formats/em-module.md ("EM file", ".DBG file").
//
// A module in memory is its 1808-byte header (em_blk) whose handle slots
// name memory files (fm_arb_handles), its data-layout array (pc_dla) and,
// for each image with text, the image's text (emrec_img_text).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/formats.h"

struct PCB;
struct FDB;
struct ARB;
struct PcBlk;


// Verdicts of verify_em.
inline constexpr int kEmValid = 12;   // valid as it stands
inline constexpr int kEmResave = 1;   // valid once written back with refreshed stamps
inline constexpr int kEmStale = 6;    // purged: rebuild it

// The three-character language slot of a module: the language when it is
// not blank and differs from the application's default language (PARAM
// bytes 35-37), else three blanks.
void pl_lang_slot(const char* ap, const char* ver, const uint8_t* lang, uint8_t out[3]);

// The identity of a module's EM file (path type Em, the language slot in
// the database slot) or .DBG file (path type Dbg, blank database slot):
// a sequential file of variable-length records, named from the header's
// naming stamp. `temp` names the file a write goes to before it is renamed
// into place (letters in lower case, digits as "aeiou_-+=@": never a
// module's name, and one module's only).
void pl_em_fdb(FDB* fdb, const uint8_t* em, bool dbg, bool temp = false);

// Writes the module's EM file (and, unless its status word is 1, its .DBG
// file first; the TOC and TRAP sub-files are then scratched). Each file is
// written under a temporary name in its own directory and renamed into
// place only after it was written and closed, so no reader ever sees a
// half-written file. 1 when written, and also when the file could not be
// replaced (the module is then used from memory); 0 only when the close
// failed (its status in the header's status word).
int pl_put(uint8_t* em);

// Writes the module's .DBG file alone, as pl_put does (the TOC and TRAP
// sub-files are then scratched): for a module compiled without being
// saved, at its first stop in the debugger.
void pl_put_dbg(uint8_t* em);

// Reads the module the PCB names (the process record `dproc`, 440 bytes)
// from its EM file: 1 with the header in *em_out, or 0 with the reason in
// pcb->result (200340 no file; a file that cannot be read, of another
// format byte or cut short is removed and gives its status). A file locked
// by another session is waited for (pl_set_lock_wait).
int load_em(const uint8_t* dproc, PCB* pcb, uint8_t** em_out);

// Checks a module read from disk against the process record and the
// dictionary: kEmValid, kEmResave (status word 1 set) or kEmStale.
int verify_em(uint8_t* em, const uint8_t* dproc, const uint8_t lang[3]);

// Milliseconds load_em sleeps between tries on a locked EM file (2000),
// and a function called before each of those sleeps (tests; null: none).
void pl_set_lock_wait(unsigned ms, void (*on_wait)() = nullptr);

// The image text of a CIMG record: emrec_img_text, emrec_set_img_text
// (formats/internal/emrec.h).

// The pool of a module read by load_em (its header, data-layout array and
// image texts come from it), or null.
struct MmPool;
MmPool* pl_em_pool(const uint8_t* em);

// Closes a loaded module's sub-files with scratch and frees its pool and
// header.
void pl_free_em(uint8_t* em);

// Writes a line to the KIVO_DBG_VFY trace (nothing when it is not set).
__attribute__((format(printf, 1, 2))) void pl_vfy_trace(const char* fmt, ...);

// Compiles the module the PCB names (the process record `dproc`) into the
// PCB's module (pcb->module, which must be set): a zeroed compile block
// with the process record, the PCB, its application, version and language
// goes through pc_cmpl. On success the module (its header from a pool of
// its own at the session scope) is written by pl_put when the save policy
// (dflt_save_em) says so, relocated (pl_rloc) and named by the PCB's
// module; 1. On a failed compile the header's error word goes to
// pcb->result, the module is freed and the PCB's module names none: 0.
// Without the application's APPL record (except "0DN" RESTRUCTURE): 0,
// result unchanged. With `show`, a failed compile lists its errors
// ("EM BUILD ERRORS" through pi_exec). `before_save(arg)`, when given, is
// called once the compile succeeded and just before the module is saved.
int build_em(const uint8_t* dproc, PCB* pcb, int show, void (*before_save)(void*) = nullptr, void* arg = nullptr);

// Points a compile block at the process it compiles: its PCB, and the
// PCB's invocation record and language, which the compiler reads through
// the block.
void pl_bind_pc(PcBlk* pc, PCB* pcb);
