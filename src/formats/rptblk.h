// The report block of a process (PCB::rpt_blk) as far as the PRINT
// instruction uses it, and the print image it grows: the interpreter fills
// them, the report writer reads them. In memory only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PmBlk;

// The print image it grows (header, rows x columns characters of text,
// then 8 attribute bytes per character), the image the report writes now,
// the report buffer's current line and page length, and what the print
// viewer reads: the print-manager block (report/pmunix.h), the line width
// and the BROWSE work file.
struct RptBlk {
  uint8_t* prt_img;         // the print image, null before the first PRINT
  uint32_t prt_img_chars;   // characters its text holds
  const uint8_t* cur_img;   // the report's current image
  uint32_t cur_line;        // current line of the report buffer
  uint32_t page_len;        // lines per page
  PmBlk* pm;                // the print manager, null while the report has none
  uint16_t line_width;      // columns of a report line
  ARB* browse;              // the BROWSE work file, null when none
};
// The print image's header.
enum RptPrtImg : int {
  PRT_IMG_VALUE = 0,  // u16 the header value PRINT is given
  PRT_IMG_COLS = 2,   // u16 columns
  PRT_IMG_ROWS = 4,   // u16 rows
  PRT_IMG_CHAR1 = 6,  // two characters of the process's option record
  PRT_IMG_CHAR2 = 7,
  PRT_IMG_TEXT = 8,   // rows x columns characters, then the attributes
};
inline constexpr size_t kPrtAttrBytes = 8;  // attribute bytes per character
inline constexpr size_t rpt_prt_img_size(uint32_t chars) { return PRT_IMG_TEXT + size_t(chars) * (1 + kPrtAttrBytes); }
