// The print viewer: a report printed to the screen shown page by page by
// the process "PRINT ON SCREEN", which calls these routines with its viewer
// record. The report is the invoker's (the OUTPUT process), read back
// through its print manager (report/pmunix.h).
//
// What holds:
// - The viewer record's cell word (offset 4) is a handle naming the
//   report's print-manager block; a word that names no block, or a block
//   that is no longer the invoker's report's, reads as no report: an empty
//   display file and 0, never a fault.
// - A display record holds at most 255 columns of a line; wider lines are
//   cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtprint {
#define KIVO_RTPRINT_ROUTINES(X) X(RT_PRINT_SETUP) X(RT_POPULATE_PRINT) X(RT_SCAN_PRINT)
#define KIVO_RTPRINT_DECLARE(name) int name(void* const* args, int count);
KIVO_RTPRINT_ROUTINES(KIVO_RTPRINT_DECLARE)
#undef KIVO_RTPRINT_DECLARE
}  // namespace rtprint

// The viewer record.
enum RtViewerOffset : size_t {
  VIEWER_PAGE = 0,         // u32 page to show; the found page after a search
  VIEWER_CELL = 4,         // u32 handle of the print-manager block
  VIEWER_LINES = 8,        // u16 display lines of the page last populated
  VIEWER_PM_COPY = 10,     // the first 8 bytes of the print-manager block
  VIEWER_SEARCH = 18,      // 50 characters, trailing blanks not searched
  VIEWER_MATCH_LINE = 68,  // u16, 0 for none
  VIEWER_MATCH_COL = 70,   // u16, from 1
  VIEWER_START_LINE = 72,  // u16 line a search starts from, 0 the top
  VIEWER_COL_OFF = 74,     // u16 column offset each line is searched from
  VIEWER_NO_SEARCH = 76,   // "1": searching is off
  VIEWER_SIZE = 77,
};
inline constexpr size_t kViewerSearchLen = 50;

// The display record.
enum RtPrtDisplayOffset : size_t {
  PRT_DSP_LINE = 0,    // u16 line within the page, from 1
  PRT_DSP_TEXT = 2,    // 255 characters, blank-filled
  PRT_DSP_ATTR = 260,  // 255 u32 attribute words
  PRT_DSP_SIZE = 1280,
};
inline constexpr size_t kPrtDspCols = 255;

// Attribute bits a display record turns: 0x8000 becomes 0x3000.
inline constexpr uint32_t kPrtDspMarked = 0x8000;
inline constexpr uint32_t kPrtDspFill = 0x3000;

namespace rtprint {
// RT_PRT_BROWSE (caller's PCB; PASS entries: page (u32), line and column
// (u16), binary fields by reference): runs the record process of the file
// behind that report position, with the record's key as the browse
// position (rtlib.h rt_browse_buf); 1, or 0 when the invoker has no report
// with a BROWSE file or the FILE design file cannot be opened.
int RT_PRT_BROWSE(void* const* args, int count);
}  // namespace rtprint
