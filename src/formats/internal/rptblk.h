// The report control block (rpt_blk) of one report: its identity, pool,
// work files, buffer stack, page model, the copy of its print settings, a
// status word and its print manager (report/pm.h). A process's report is
// PCB::rpt_blk. In memory only: the session's report file keeps a record
// of its own per report (docs/formats/report-file.md), never this block.
//
// Also the print image the PRINT instruction grows, with the block's
// fields it reads (the current image, the body's current line): the
// instruction moves onto the report buffers with the printing of buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/internal/pdf.h"
#include "foundation/codes.h"  // RptStatus, the status word's values

struct ARB;
struct MmPool;
struct pm_blk;
struct RmBuf;

inline constexpr size_t kRptNameLen = 30;
inline constexpr size_t kRptHeadingLen = 79;

struct rpt_blk {
  char name[kRptNameLen];     // report name (key part 1)
  uint16_t rpt_no;            // report number (key part 2), from com_rpt_no
  RmBuf* body_buf;            // base of the body stack
  RmBuf* page_buf;            // page headings and footings, report heading and footing
  RmBuf* cur_buf;             // the base buffer output goes to now
  ARB* img_arb;               // image lines, "IL"
  ARB* itm_arb;               // report items, "RI"
  ARB* chr_arb;               // report characteristics, "RC"
  pm_blk* pm;                 // the print manager
  uint16_t last_img;          // last image number compiled for the report
  MmPool* pool;               // the report's own pool (global scope)
  uint32_t scope;             // com_proc_scope at creation: the work files' level
  uint8_t prt_set[kPdf1Size]; // copy of the print settings (pdf.h kPdf1...)
  uint16_t page_len;          // lines per page; 0 = not paged
  uint16_t line_width;        // columns of every report line
  int32_t rpt_lines_on_pg;    // lines still free on the page (printed, when not paged)
  uint32_t pg_no;             // current page, 0 before the first
  char heading[kRptHeadingLen];
  uint8_t hdg_pending;        // 1: the next body output starts a page first
  uint16_t foot_reserve;      // lines kept free for the page footing
  uint8_t ff_before;          // 1: a form feed precedes the report heading
  uint8_t ff_after;           // 1: a form feed follows the report footing
  uint8_t* std_rec;           // the STD work file's record
  void* std_img;              // image 1: no rows, blank lines and messages
  uint8_t* scratch1;          // growable scratch of image compiles
  uint32_t scratch1_size;
  uint8_t* scratch2;          // growable scratch of image writes
  uint32_t scratch2_size;
  uint32_t status;            // RPT_OK, else an RptStatus
  ARB* browse;                // the BROWSE work file, null when none

  // The PRINT instruction's print image and the image it writes now; the
  // body buffer's current line.
  uint8_t* prt_img;           // null before the first PRINT
  uint32_t prt_img_chars;     // characters its text holds
  uint16_t prt_img_no;        // the report image it is compiled as, 0 none yet
  const uint8_t* cur_img;
  uint32_t cur_line;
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
// An attribute update of a report image: image number, row, column, rows,
// columns (report/internal/rmimg.h rm_upd_chr).
struct RmChrUpd {
  uint32_t img;
  int32_t row, col, rows, cols;
};

inline constexpr size_t rpt_prt_img_size(uint32_t chars) { return PRT_IMG_TEXT + size_t(chars) * (1 + kPrtAttrBytes); }
