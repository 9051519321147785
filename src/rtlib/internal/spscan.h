// The SP_ scan services: the second interface to the scan, in which the
// scan process's ILF code gets each list (files, access paths, fields) as
// records of a work file of its own, makes the choices itself and runs the
// scan through a scan block (`sp_scan_blk`) it keeps. The lists, the scan
// kinds, SCANCTL and the track records are the RT routines' (rtscan.h);
// docs/formats/scan.md describes the records.
//
// Invariants: the block's handle words (4 to 20) name entries of this
// module's own tables, never addresses; a word that names no live entry
// is no file (the routine answers 0). Records shorter than their layout
// get nothing written and the routine answers 0.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSpBlkLen = 500;
enum SpBlkOff : int {
  SPB_STATUS = 0,     // u32 1 end of file; 278 the hand-back was refused
  SPB_FILE = 4,       // u32 handle of the scanned file
  SPB_STRM = 8,       // u32 handle of the stream on it
  SPB_CFI = 12,       // u32 handle of its compiled file record (0: a token scan)
  SPB_CTL = 16,       // u32 handle of SCANCTL
  SPB_TAGS = 20,      // u32 handle of the tag file
  SPB_FLD_COUNT = 24, // u32 field records SP_GET_SCAN_FLDS wrote
  SPB_FLD_WIDTH = 28, // u32 total width of the displayed ones
  SPB_LINES = 32,     // u32 line counter
  SPB_AP = 36,        // 3 the scanned file's application
  SPB_VER = 39,       // 2
  SPB_FILE_NAME = 41, // 8
  SPB_HEAD1 = 49,     // 132
  SPB_HEAD2 = 181,    // 132
  SPB_UNDERLINE = 313,// 132
  SPB_KEY = 445,      // u8 key number of the chosen path
  SPB_KIND = 446,     // u8 scan kind
  SPB_PHASE = 447,    // u8 INTERACTIVE PHASE of the scanned process
  SPB_PROC_AP = 448,  // 3 the scanned process: application
  SPB_PROC_VER = 451, // 2 version
  SPB_PROC_TYPE = 453,// u8 type
  SPB_PROC_NAME = 454,// 30 name
  SPB_ITEM = 484,     // u8 low byte of the scanned item's index
  SPB_EM_WORDS = 488, // 2 x u32 the module header's words after its compile stamp, as they are
  SPB_PATH_SEQ = 496, // u32 element sequence of the chosen path
};
inline constexpr size_t kSpLineLen = 132;
inline constexpr uint32_t kSpRefused = 278;

// Scan choice record (52 bytes).
inline constexpr size_t kSpChoiceLen = 52;
enum SpChoiceOff : int { SPC_SEQ = 0, SPC_KIND = 4, SPC_INDEX = 5, SPC_TITLE = 6, SPC_AP = 36, SPC_VER = 39, SPC_DB = 41, SPC_NAME = 44 };
// Scan path record (40 bytes).
inline constexpr size_t kSpPathLen = 40;
enum SpPathOff : int { SPP_SEQ = 0, SPP_KEY = 4, SPP_CURRENT = 5, SPP_NAME = 6, SPP_ELEM_SEQ = 36 };
// Scan field record (70 bytes).
inline constexpr size_t kSpFldLen = 70;
enum SpFldOff : int {
  SPF_SEQ = 0, SPF_DSPL_NO = 4, SPF_DSPL_W = 6, SPF_HEAD_W = 8, SPF_OFF = 10, SPF_AP = 12, SPF_VER = 15,
  SPF_ELEM = 17, SPF_PATH = 39, SPF_KEY = 69,
};
// The display line (135 bytes) and the tag record {u32 tag, record id,
// three bytes 0}.
inline constexpr size_t kSpDsplLen = 135;
enum SpDsplOff : int { SPD_TAG = 0, SPD_FLAG = 2, SPD_TEXT = 3 };
inline constexpr size_t kSpTagHead = 4;
inline constexpr size_t kSpTagTail = 3;
// The start values: ten 32-byte slots at 556 of an ENTRY-shaped record;
// nine are converted.
inline constexpr size_t kSpStartLen = 876;
inline constexpr size_t kSpStartSlots = 556;
inline constexpr size_t kSpStartMax = 9;
inline constexpr size_t kSpInfoLen = 20;

int SP_GET_SCAN_FIS(void* const* args, int count);
int SP_SET_SCAN_FI(void* const* args, int count);
int SP_GET_SCAN_PATHS(void* const* args, int count);
int SP_SET_SCAN_PATH(void* const* args, int count);
int SP_GET_SCAN_FLDS(void* const* args, int count);
int SP_SET_SCAN_FLDS(void* const* args, int count);
int SP_GET_START_VALS(void* const* args, int count);
int SP_SCAN_START(void* const* args, int count);
int SP_POPULATE_SCAN(void* const* args, int count);
int SP_SCAN_CLEANUP(void* const* args, int count);
int SP_GET_INFO(void* const* args, int count);
int SP_SET_INFO(void* const* args, int count);

// Ends the scans whose files live at scope level `level` or deeper: their
// streams detached, SCANCTL and tag files scratched, their handles gone
// (run by rt_scan_clr_scope at a level's end, however the level ended).
void sp_scan_clr_scope(uint32_t level);
// The live entries of the block words' tables.
size_t sp_scan_live();
