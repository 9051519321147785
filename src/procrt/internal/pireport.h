// The report writer as the runtime calls it: the OUTPUT and INQUIRY
// processes' steps and the report manager's calls, one table the report
// folder hands over at start-up (report_install). What each slot does:
// report/report.h and, for the report images, report/internal/rmimg.h,
// under the same names.
#pragma once

#include <cstdint>

struct PCB;
struct RmChrUpd;

struct PiReport {
  // Executors: the process result.
  uint32_t (*op_exec)(PCB* pcb);
  uint32_t (*op_auto)(PCB* pcb);
  uint32_t (*op_inquire)(PCB* pcb);
  // Ends the report of an OUTPUT or INQ process; 4 or 37 when the process
  // must end with that result, else 0.
  uint32_t (*op_cleanup)(PCB* pcb);
  void (*op_bld_sum)(PCB* pcb);
  void (*op_sum_roll)(PCB* pcb);
  void (*op_finish_pg)(PCB* pcb, int flag);
  int (*op_prt_buf)(PCB* pcb, int a, int b);
  void (*op_sof)(PCB* pcb, const uint8_t* frame);
  void (*op_eof)(PCB* pcb, const uint8_t* frame);
  uint32_t (*op_img_exec)(PCB* pcb);
  void (*rm_empty)(void* report, uint32_t line, int a, int b, int c);
  int (*rm_exec_img)(void* report, uint16_t number);
  // The PRINT instruction's print image as a report image: its number.
  uint16_t (*rm_prt_img)(void* report, const uint8_t* prt_img);
  int (*rm_write_img_ex)(void* report, uint16_t number, uint32_t msg_file, int a, const void* wdgt_file, int b,
                         int c);
  int (*rm_upd_chr)(void* report, const RmChrUpd& upd, int32_t value, int32_t mask);
  int (*rm_upd_itm)(void* report, uint8_t* item, int32_t value, int32_t mask);
  void (*rm_put_browse)(void* report, uint32_t image, int32_t row, int32_t col, const char* ap, const char* file8,
                        const uint8_t* values, uint32_t len);
};

// Sets the table (report_install). A slot left null, and every slot while
// no table is set, does nothing: executors end their process normally,
// the clean-up asks for nothing, a report call succeeds.
void pi_on_report(const PiReport& report);
// The table the runtime calls.
const PiReport& pi_report();
