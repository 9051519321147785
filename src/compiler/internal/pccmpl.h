// The process compile driver: turns the design records of one process
// into its executable module (header and sub-files), collecting compile
// errors on the way. Part compilers: pcparts.h; errors: pcerr.h.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "compiler/internal/pcblk.h"
#include "foundation/codes.h"

// The design files of an application, by their handle slot in its CAP
// record (slot 11 is not used).
enum PcDsgn : int {
  PCD_PROCESS, PCD_ROW, PCD_CHILD, PCD_SELECT, PCD_SORT, PCD_ELEMENT, PCD_FILE, PCD_ITEM, PCD_WIDGET, PCD_STMT,
  PCD_CHR, PCD_UNUSED, PCD_IMAGE, PCD_FRAME, PCD_RESOURCE,
};
static_assert(PCD_RESOURCE + 1 == kCapDesignFiles);

// Messages of the driver.
inline constexpr uint32_t kPcMsgNoAppl = 101910;     // application not defined
inline constexpr uint32_t kPcMsgNoDsgn = 102100;     // design file cannot be opened
inline constexpr uint32_t kPcMsgStartKey = 102140;   // starting key field invalid
inline constexpr uint32_t kPcCmplFailed = kMsgCmplFailed;  // the compile's scope ends with this on failure

// The driver's steps in order; unwinds its level with 200140 on failure,
// after the error list was shown (show-errors flag) and the module
// finished.
void pc_bld(PcBlk* pc);

// Opens the design file of a CAP record's slot (read-only, at the
// compile's level; memory-resident for "0DN"), keeps its handle in the
// slot and gives it the compile's languages. Null on failure, with 102100
// in the error word; a status other than file-not-found and not-in-
// dictionary also adds a kind-1 compile error naming the file.
ARB* pc_open_src(PcBlk* pc, uint8_t* cap, int slot);
// The handle in a CAP record's slot, or null.
ARB* pc_dsgn_arb(const uint8_t* cap, int slot);
// The stream of the process's own records the driver attached on a
// design file (FRAME, IMAGE, CHR, ROW, ITEM, CHILD, SELECT, SORT), or null.
ARB* pc_dsgn_strm(const PcBlk* pc, int slot);

// Replaces the compile block's PROCESS record by its re-read through the
// application's PROCESS handle (which carries the compile's languages); a
// failed read ends the compile.
void reread_dproc(PcBlk* pc);

// Closes with scratch and clears the sub-file a header slot names when it
// holds no record; a failed close ends the compile.
void SCRATCH_IF_EMPTY(PcBlk* pc, int header_off);

// Ends a compile: the data-layout array, the DLF and TDLU files closed and
// scratched, and the build log when KIVO_EM_BLD_LOG names a file.
void pc_cmpl_finish(PcBlk* pc);

// Compiles the statements of one owner of the process (a frame, image or
// child): those of the STMT file (when open) whose 44-byte owner key is
// key44 (process type and name, frame type, frame number, image, slot,
// two blanks, child number) and whose event point lies in ep_lo..ep_hi,
// with owner_seq as the TOC owner value. -1 when there is none (nothing
// compiled), else the result of sc_cmpl: the entries of the event points
// are in pc->sc.ep and the statement compiler's flags in pc->sc.flags.
// A stream that cannot be attached ends the compile ("bad dstmt attach").
int pc_owner_stmts(PcBlk* pc, const uint8_t* key44, uint8_t ep_lo, uint8_t ep_hi, uint16_t owner_seq);

// A stream on an open design file over the records whose key 0 agrees
// with the record `rec` (in record form, numbers as stored) in its key
// bytes before offset len, at the compile's level (fm_detach ends it);
// null when it cannot be attached. Its first record, then each next one,
// into buf: 1, or 0 at the end.
ARB* pc_attach(PcBlk* pc, ARB* arb, const uint8_t* rec, uint16_t len);
int pc_first_rec(ARB* strm, uint8_t* buf, uint16_t len);
int pc_next_rec(ARB* strm, uint8_t* buf, uint16_t len);
