// The image loop: exec_img runs one image of the current frame of an
// interactive process. It attaches (or reattaches) the image's window,
// prepares and shows its items, runs the image and frame event points
// around the display, verifies what the operator entered and acts on the
// option the operator's key produced: option children, the system
// processes (SCAN, SELECT ACCESS PATH, SET ENTRY ATTRIBUTES, HELP, HELP
// OPTION, the directory process), mode requests, or the end of the image
// with a frame result for fp_exec (frames/fp.h).
//
// Invariants: the process's message lists are those of the start of the
// call whenever exec_img returns; the frame's entry (PiFrmEnt::cur_img)
// remembers the image whose window is attached, so showing the same image
// again reattaches that window instead of building a new one.
#pragma once

#include <cstdint>

#include "formats/formats.h"
#include "frames/internal/fp.h"
#include "frames/internal/fpone.h"  // the one record of a ONE RECORD file

// Option codes (the values of the token group "OPT").
enum : uint16_t {
  kOptNone = 65535,
  kOptChildLast = 255,    // 0 to 255: option children
  kOptChild262 = 262,     // an option child too
  kOptScan = 257,
  kOptAccessPath = 259,
  kOptBack = 260,
  kOptNextRec = 261,
  kOptModeAdd = 265, kOptModeDelete = 266, kOptModeInquire = 267, kOptModeChange = 268,
  kOptRestartMode = 270,
  kOptEntryAttr = 271,
  kOptDirectory = 272,
  kOptHelp = 273,
  kOptEnd = 274,
  kOptItemHelp = 276,
  kOptCancel = 278,
  kOptOptionHelp = 280,
  kOptEnter = 304,
  kOptDelete = 305,
  kOptScrollFirst = 320, kOptScrollLast = 325,
  kOptRestart326 = 326,
  kOptIntercept = 331,
  kOptLookups332 = 332,
  kOptStay333 = 333,
  kOptLookups336 = 336,
  kOptLookups337 = 337,
  kOptEndSession = 356,
};
// 1 for an option-child code (0 to 255, and 262).
inline bool fp_is_child_opt(uint16_t option) { return option <= kOptChildLast || option == kOptChild262; }

// exec_img(PCB) runs the current frame's image and returns a frame result
// (FR_*, frames/fp.h, where fp_exec finds it), or the process ends through
// the scope stack (INVOC_END, INVOC_CANCEL, INVOC_END_SESSION).

// Image switches the loop reads from the CIMG record (the bytes after the
// zero at CIMG_SW_67): bypass in live operations (non-zero), the shared
// surface ('1': the process's physical surface) and the window's
// disposition after the image (2 and 3 remove the window).
inline constexpr int kCimgBypass = CIMG_SW_67 + 1;
inline constexpr int kCimgShared = CIMG_SW_67 + 2;
inline constexpr int kCimgDisposition = CIMG_SW_67 + 3;
// The module's own help process in its header: application and name
// (EM_PROC_179; blank application = none). The header carries no type for
// it: the byte before it (the third at EM_PROC_177) is the process's commit
// mode, which area 13 takes, so the help process is found as an INPUT
// process, the type every help process has.
inline constexpr uint8_t kEmHelpType = PT_INPUT;
inline constexpr int kEmHelpAp = EM_PROC_179;
inline constexpr int kEmHelpName = EM_PROC_179 + 3;

// Builds the HELP record (kHelpRecLen bytes, frames/fp.h) of an item
// (item-table index) for option 276.
void bld_help_itm(PCB* pcb, uint16_t item, uint8_t* rec);
// The same from a compiled item record with its character attributes and
// the version of its application (null: the module's).
void bld_help_rec(PCB* pcb, const uint8_t* citm, uint32_t attrs, const char* own_ver, uint8_t* rec);

// The system processes the image loop invokes, as the registry's
// stand-ins (procrt/pisys.h) until the dictionary holds them: each reads
// and writes the session file the real process works on, as an operator
// who changes nothing would, and ends with INVOC_END.
uint32_t fp_sys_entry_attributes(uint8_t* inv);
uint32_t fp_sys_help(uint8_t* inv);
uint32_t fp_sys_help_option(uint8_t* inv);
uint32_t fp_sys_keaterm(uint8_t* inv);
