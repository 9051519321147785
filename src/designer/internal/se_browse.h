// The statement editor's browse (se_browse.cpp) and XCopy (se_xcopy.cpp):
// following what a statement refers to, in the list or through the
// dialog processes "ILF EDITOR (BROWSE)" and "ILF EDITOR (XCOPY)" of
// "0AD", which take their request from the one-record work file
// ILFEPASS; and copying a range of another statement set into the one
// being edited.
//
// Invariants: the browse stack holds line ids (SeLine::id), never
// addresses, so a line freed since a jump is simply not found. A request
// that comes back in ILFEPASS opens nothing until se_chosen_ok passed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "designer/se.h"
#include "editors/editors.h"

// ---------------------------------------------------------------- ILFEPASS
// The ILFEPASS record's bytes the browse writes beside the request's.
namespace ilfepass_off {
inline constexpr size_t kind = 37;      // "WRK", "FLD" or "FIL" (3) with type 255
inline constexpr size_t field_no = 56;  // u32 the field's number, with "FLD"
}  // namespace ilfepass_off
inline constexpr uint8_t kIlfepassName = 255;  // byte 35: a name, not a process type; cancelled (browse)
inline constexpr char kIlfepassCancel = 'E';   // byte 55: the XCopy choice cancelled

// ILFEPASS of "0AD" "00" whose source application and version are the
// edited set's, open at the global scope (made at its first use); null
// when it cannot be opened.
ARB* ilfepass_open(const SeEditReq& edited);
// Reads its record with hold (false when there is none); writes it over
// the one read (`had`) or as the first; reads it without hold. False on
// any failure.
bool ilfepass_read(ARB* a, uint8_t* rec64, bool hold);
bool ilfepass_put(ARB* a, const uint8_t* rec64, bool had);
// Closes the file (it stays in memory for the session); false on failure.
bool ilfepass_close(ARB* a);
// A request that came back from a dialog, checked before anything of it
// is opened: an application APPL holds (digits and capitals), a version of
// two digits, an owner type 1 to 18 and an event point below 100.
bool se_chosen_ok(const SeEditReq& req);

// Runs a dialog process of "0AD" "00" (type SUBR or INPUT) for the editor:
// a SUB invocation with chain byte 1, origin "k", the caller as invoker
// and its window surfaces, one scope level deeper. True when it ended
// normally (its result INVOC_OK).
bool se_run_0ad(PCB* caller, const char* name, uint8_t type);

// The session globals a nested process or editor may overwrite: the
// calling process, the dictionary handles with the current application
// and version, the latest request and the empty-set flag. save_globals
// also clears the four handles, so that a nested editor opens its own.
struct SeGlobals {
  PCB* the_pcb = nullptr;
  SeDicts dicts;
  bool own_lang_delem = false, own_lang_dtoken = false;
  SeEditReq context{};
  bool clean_slate = true;
};
void save_globals(SeGlobals* g);
void restore_globals(const SeGlobals& g);

// ---------------------------------------------------------------- browse
// Browse option 91 to 95 at the cursor: 1, or the nested editor's result
// for a chosen statement set (0 when the choice was cancelled, refused or
// the work file failed).
int browse_ilf(SeEditBlk* blk, PCB* caller, SeEditReq* req, int option);
// PREV IMAGE: back to the newest browse entry; 1 when its line is still
// in the list (it is shown), else 0.
int browse_pop(SeEditBlk* blk);
// Pushes the starting line and shows the target.
void se_browse_stack(SeEditBlk* blk, SeLine* target, SeLine* from);
// The line with the id, null when it is gone.
SeLine* se_line_by_id(const SeEditBlk& blk, uint32_t id);
// The first LABEL naming the 30 characters, with its 1-based position.
SeLine* se_find_label(SeEditBlk* blk, const uint8_t* name30, size_t* index);
// The first GOTO or GOSUB naming the label: from the list head when the
// cursor line is a LABEL, else from the cursor line, or from the line
// after it for option 95.
SeLine* se_find_goto_gosub(SeEditBlk* blk, const uint8_t* name30, size_t* index, int option);
// The first line of the opcode from start (included) forwards or
// backwards whose first operand bytes equal the key (4 for the loops, 29
// for the reads, none otherwise).
SeLine* se_find_loop(SeEditBlk* blk, int opcode, const uint8_t* key, SeLine* start, bool forward);
// The operand kind under the cursor on the line, with the application (3)
// and name (22, blank-filled) it names; 25 for no operand.
int get_fld_info(SeEditBlk* blk, SeLine* line, char* ap3, char* name22);

// ---------------------------------------------------------------- XCopy
// The XCopy state of the session: 0 none, 1 the XCOPY session waits for
// the start, 2 for the end, 3 the range is copied.
int se_xcopy_opt();
// Option 6: the whole XCopy; 1 when the nested session completed, else 0.
int external_copy(SeEditBlk* blk, PCB* caller, SeEditReq* req);
// The XCOPY session's context line: a window of its own on row 1 of the
// session's surface naming the chosen set (attribute 192), in place of the
// session's own.
void se_xcopy_context(SeEditBlk* blk, const SeEditReq& chosen);
// One step of the XCOPY session (ENTER): 1.
int xcopy(SeEditBlk* blk);
// At the end of an XCOPY session in state 3: the paste stream and the
// count go to the outer editor.
void se_xcopy_hand_back(ARB* paste, int count);
