// The report manager: its start-up, the creation of a report with its
// control block, work files, base buffers and print manager, and the end
// of a report. The blocks: formats/internal/rptblk.h (rpt_blk), report/pm.h
// (pm_blk, the slot table, the print line).
#pragma once

#include <cstddef>
#include <cstdint>

struct AlogChannel;
struct PCB;
struct rpt_blk;


// Start-up: the log channel (KIVO_RM_LOG, KIVO_RM_LOG_CODE), the pool
// " RM        ", the session's report file (com_rpt_arb) and com_rpt_no 0.
// 1, or 0 after an internal error when the report file cannot be made.
int rm_init();
// The report manager's log channel; null when not asked for.
AlogChannel* rm_log();

// A new report: name (30 characters), print file name (8), width, the
// 255-character area that receives the print file's path, the format (its
// first 3 characters choose the print manager) and the FORM record (null:
// 80 columns, 60 lines; formats/internal/formrec.h). Its status is RPT_OK, or RPT_CREATE_FAILED when
// the print manager cannot be built. A work file or base buffer that
// cannot be made ends the current scope level.
rpt_blk* rm_create(const char* name, const char* prt_fi_name, uint16_t width, char* path, const char* format,
                   const uint8_t* form);
// Ends a report: the job settings into its print manager, the cleanup
// slot, then the record, buffers, pool, work files and block go. The
// cleanup slot's result.
int rm_cleanup(PCB* pcb, rpt_blk* rpt);
// Prints the report's current buffer, with the buffers above it and its
// windows, page by page: position -1 starts a new page, n > 0 first moves
// to line n of the page, 0 goes on where the page is; detach is
// rm_empty's. 1, or 0 with the report's status: RPT_NEED_HEADING while a
// page must be started first, RPT_PAGE_FULL when the page must be ended
// first, RPT_BLOCK_TOO_LONG when a block kept together is longer than a
// page (a form feed is written and the buffer dropped); other failures are
// internal errors.
int rm_print(rpt_blk* rpt, int detach, int position);
// Advances the report's output by `lines` lines through its print
// manager's write slot: as many pure carriage controls of at most 255 lines
// as the count needs (a carriage control's count is one byte). 1, or 0
// when a write fails.
int rm_advance(rpt_blk* rpt, uint32_t lines);
// The report a report-file record's handle names; null when none.
rpt_blk* rm_find_report(uint32_t handle);
