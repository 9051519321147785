// Services of report output: the executors of output and inquiry
// processes that the process runtime calls, and the report steps the frame
// processor and the interpreter call (through the table report_install
// hands the process runtime, procrt/pireport.h); rm_put_browse is the
// BROWSE file's (rptbrowse.cpp). Report images
// (rm_exec_img, rm_upd_itm, rm_upd_chr): report/internal/rmimg.h. Start-up and the
// report's creation and end: report/rm.h; the report block and the print
// image: formats/internal/rptblk.h. The report buffers (rm_empty and its kin):
// report/internal/rmbuf.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/formats.h"
#include "report/rm.h"

struct PCB;

// The start of a report by its starting process: the FORM and PRINTER of
// its print settings, its width and page length, its name, the report
// block with its print manager, the job fields, the images compiled, the
// work files, the standard record, the report heading and the page
// frames. Ends the process's level with 300580 when the print manager
// cannot be built.
void rpt_start(PCB* pcb);
// Every image of the process's module (but those of interactive frames)
// compiled into its report, each number into the process's image table.
void cmpl_img(PCB* pcb);
// The end of the report of its starting process: what is left printed,
// the last page ended, the report footing, the final form feed. 2; in
// single-record mode (automatic flag 3: the viewer, rm_cleanup and the
// work files closed here) the viewer's 4 or 37, else rm_cleanup's result.
uint32_t rpt_end(PCB* pcb, int single_record = 0);
// The hand-over of a finished report by its starting process: the viewer
// (rpt_view_end), rm_cleanup, the work files closed (option word 1536)
// and the process's report fields cleared. The viewer's 4 or 37, else
// rm_cleanup's result; 0 without a report.
uint32_t rpt_hand_over(PCB* pcb);
// The viewer at a report's end: "PRINT ON SCREEN" when the print settings
// ask for the screen and the print manager reads its file back; its 4
// sets the print setting to '0'. The report's copy of the print setting
// is refreshed from the predefined field. 4 or 37, else 0.
uint32_t rpt_view_end(PCB* pcb);

// Executors: the process result. op_exec ends the process's level with
// its result (scope_jump): the result of rpt_end when the process started
// the report, else 2; 2 at once (no report, nothing read) for a module
// without frames.
uint32_t op_exec(PCB* pcb);
// An automatic OUTPUT process: it joins its invoker's report (nesting
// depth one below) and, run with the automatic flag 1, registers its total
// items and column headings with the starting process (oitm_rec); nothing
// for a process already among its invokers. 2; 37 without an invoker.
uint32_t op_auto(PCB* pcb);
// An INQUIRY process: its inquiry frame (type 14) shown again and again;
// the frame's 22 (or 36) prints the record shown through op_exec in
// single-record mode, 23 reads the next one. Returns only for a module
// without an inquiry frame (2); otherwise the frame processor ends the
// level.
uint32_t op_inquire(PCB* pcb);
// Ends the report of an OUTPUT or INQ process; 4 or 37 when the process
// must end with that result, else 0.
uint32_t op_cleanup(PCB* pcb);
// The automatic-total buckets of a process; the roll of its totals at the
// end of a range (batch loop).
void op_bld_sum(PCB* pcb);
void op_sum_roll(PCB* pcb);
// Prints the report's current buffer (rm_print) with the page heading and
// footing frames of the process that started the report; on success the
// lines free on the page go into the caller's line-number field (page
// record, formats/internal/pdf.h). 1, or 0 with the report's status; 0 for a
// process without a report. A block that
// fits on no page adds message 103320 to the process's messages and ends
// its level with INVOC_CANCEL.
int op_prt_buf(PCB* pcb, int detach, int position);
// Ends the current page when one is open: the page footing frame into the
// page buffer, printed; the next output starts a page.
void prt_pg_end(PCB* pcb);
// Prints the current buffer, then ends the page, or for a report heading
// or footing frame (types 5, 6) starts a new one. Nothing for a process
// without a report.
void op_finish_pg(PCB* pcb, int frame_type);
// The start-of-frame and end-of-frame steps of OUTPUT and INQUIRY
// processes for a frame entry, and their image step, which returns a frame
// result.
void op_sof(PCB* pcb, const uint8_t* frame);
void op_eof(PCB* pcb, const uint8_t* frame);
uint32_t op_img_exec(PCB* pcb);
// Writes report image `number` with its items into buffer `buf_no` of the
// report's current stack, with the messages of `msg_file` and the
// compiled widget records of `wdgt_file` (null: none); the last two words
// (region, window) are those the PRINT instruction never names, 0
// (rm_write_img_exx, report/internal/rmimg.h). 0 on failure.
int rm_write_img_ex(void* report, uint16_t number, uint32_t msg_file, int buf_no, const void* wdgt_file, int region,
                    int window);
// Writes a browse record into the report's browse file: the report image
// number (0: the report's current image), the item's row and column
// (placed from the report's current line), the file's application and
// name, and the key values.
void rm_put_browse(void* report, uint32_t image, int32_t row, int32_t col, const char* ap, const char* file8,
                   const uint8_t* values, uint32_t len);

// The runtime subroutine "OP_UPD_CHR": the caller's PCB, then one area of
// five 32-bit words (attribute bits, row, column, rows, columns) set on
// that rectangle of the caller's current report image. 1, or 0 without a
// report or current image or for a rectangle off the image.
int OP_UPD_CHR(void* const* args, int count);

// Hands the process runtime the report steps above (program_install, in
// layer order).
void report_install();
