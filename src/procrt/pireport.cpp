// The report writer's table (pireport.h).
#include "procrt/internal/pireport.h"

#include "foundation/memory.h"
#include "foundation/foundation.h"

namespace {

// INVOC_END is among the results for which invoc_proc still runs the End of Process event point; a
// 0 here would come out of step() as INVOC_OK and skip it.
uint32_t ends_normally(PCB*) { return INVOC_END; }
uint32_t asks_nothing(PCB*) { return 0; }
void pcb_step(PCB*) {}
void page_step(PCB*, int) {}
int buffer_step(PCB*, int, int) { return 1; }
void frame_step(PCB*, const uint8_t*) {}
void empty_lines(void*, uint32_t, int, int, int) {}
int load_image(void*, uint16_t) { return 1; }
uint16_t print_image(void*, const uint8_t*) { return 0; }
int write_image(void*, uint16_t, uint32_t, int, const void*, int, int) { return 1; }
int update_bits(void*, const RmChrUpd&, int32_t, int32_t) { return 1; }
int update_item(void*, uint8_t*, int32_t, int32_t) { return 1; }
void put_browse(void*, uint32_t, int32_t, int32_t, const char*, const char*, const uint8_t*, uint32_t) {}

// The entries are matched to PiReport's fields by position; several share a signature, so two
// swapped ones could still compile.
constexpr PiReport kNone{ends_normally, ends_normally, ends_normally, asks_nothing, pcb_step,    pcb_step,
                         page_step,     buffer_step,   frame_step,    frame_step,   asks_nothing, empty_lines,
                         load_image,    print_image,   write_image,   update_bits,  update_item,  put_browse};

PiReport g_report = kNone;  // pi_on_report

}  // namespace

// Starting again from kNone keeps handlers of an earlier registration from surviving where r
// leaves a field null. r must not be the table pi_report() returns, as the reset would overwrite
// it before it is read.
void pi_on_report(const PiReport& r) {
  g_report = kNone;
  ut_keep_set(&g_report.op_exec, r.op_exec);
  ut_keep_set(&g_report.op_auto, r.op_auto);
  ut_keep_set(&g_report.op_inquire, r.op_inquire);
  ut_keep_set(&g_report.op_cleanup, r.op_cleanup);
  ut_keep_set(&g_report.op_bld_sum, r.op_bld_sum);
  ut_keep_set(&g_report.op_sum_roll, r.op_sum_roll);
  ut_keep_set(&g_report.op_finish_pg, r.op_finish_pg);
  ut_keep_set(&g_report.op_prt_buf, r.op_prt_buf);
  ut_keep_set(&g_report.op_sof, r.op_sof);
  ut_keep_set(&g_report.op_eof, r.op_eof);
  ut_keep_set(&g_report.op_img_exec, r.op_img_exec);
  ut_keep_set(&g_report.rm_empty, r.rm_empty);
  ut_keep_set(&g_report.rm_exec_img, r.rm_exec_img);
  ut_keep_set(&g_report.rm_prt_img, r.rm_prt_img);
  ut_keep_set(&g_report.rm_write_img_ex, r.rm_write_img_ex);
  ut_keep_set(&g_report.rm_upd_chr, r.rm_upd_chr);
  ut_keep_set(&g_report.rm_upd_itm, r.rm_upd_itm);
  ut_keep_set(&g_report.rm_put_browse, r.rm_put_browse);
}

// The reference is to the live table, so a caller holding it sees later registrations too.
const PiReport& pi_report() { return g_report; }
