// The report layer's calls as tests see and script them (report_record.h):
// each slot of the recording table logs its call, asks the script where
// one gives the result, and otherwise hands the call on to the table it
// replaced.
#include "support/report_record.h"

#include <utility>

#include "formats/formats.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"

namespace {

std::vector<ReportCall> g_calls;
ReportScript g_script;
PiReport g_under{};  // the table the recorder replaced

void log(const char* op, PCB* pcb, const void* ref = nullptr, std::vector<uintptr_t> args = {}) {
  g_calls.push_back(ReportCall{op, pcb, ref, std::move(args)});
}

// An executor: the script's result when a script is set, else the
// replaced table's (a slot it left null ends the process normally).
uint32_t executor(const char* op, PCB* pcb, uint32_t (*under)(PCB*), uint32_t dflt) {
  log(op, pcb);
  if (g_script) return g_script(op, pcb);
  return under != nullptr ? under(pcb) : dflt;
}

uint32_t rec_op_exec(PCB* pcb) { return executor("op_exec", pcb, g_under.op_exec, INVOC_END); }
uint32_t rec_op_auto(PCB* pcb) { return executor("op_auto", pcb, g_under.op_auto, INVOC_END); }
uint32_t rec_op_inquire(PCB* pcb) { return executor("op_inquire", pcb, g_under.op_inquire, INVOC_END); }
uint32_t rec_op_cleanup(PCB* pcb) { return executor("op_cleanup", pcb, g_under.op_cleanup, 0); }
void rec_op_bld_sum(PCB* pcb) {
  log("op_bld_sum", pcb);
  if (g_under.op_bld_sum) g_under.op_bld_sum(pcb);
}
void rec_op_sum_roll(PCB* pcb) {
  log("op_sum_roll", pcb);
  if (g_under.op_sum_roll) g_under.op_sum_roll(pcb);
}
void rec_op_finish_pg(PCB* pcb, int flag) {
  log("op_finish_pg", pcb, nullptr, {uintptr_t(flag)});
  if (g_under.op_finish_pg) g_under.op_finish_pg(pcb, flag);
}
int rec_op_prt_buf(PCB* pcb, int a, int b) {
  log("op_prt_buf", pcb, nullptr, {uintptr_t(a), uintptr_t(b)});
  return g_under.op_prt_buf ? g_under.op_prt_buf(pcb, a, b) : 1;
}
void rec_op_sof(PCB* pcb, const uint8_t* frame) {
  log("op_sof", pcb, frame);
  if (g_under.op_sof) g_under.op_sof(pcb, frame);
}
void rec_op_eof(PCB* pcb, const uint8_t* frame) {
  log("op_eof", pcb, frame);
  if (g_under.op_eof) g_under.op_eof(pcb, frame);
}
uint32_t rec_op_img_exec(PCB* pcb) {
  log("op_img_exec", pcb);
  return g_under.op_img_exec ? g_under.op_img_exec(pcb) : 0;
}
void rec_rm_empty(void* report, uint32_t line, int a, int b, int c) {
  log("rm_empty", nullptr, report, {line, uintptr_t(a), uintptr_t(b), uintptr_t(c)});
  if (g_under.rm_empty) g_under.rm_empty(report, line, a, b, c);
}
int rec_rm_exec_img(void* report, uint16_t number) {
  log("rm_exec_img", nullptr, report, {number});
  return g_under.rm_exec_img ? g_under.rm_exec_img(report, number) : 1;
}
uint16_t rec_rm_prt_img(void* report, const uint8_t* prt_img) {
  log("rm_prt_img", nullptr, report, {reinterpret_cast<uintptr_t>(prt_img)});
  return g_under.rm_prt_img ? g_under.rm_prt_img(report, prt_img) : 0;
}
int rec_rm_write_img_ex(void* report, uint16_t number, uint32_t msg_file, int a, const void* wdgt_file, int b, int c) {
  log("rm_write_img_ex", nullptr, report,
      {number, msg_file, uintptr_t(a), reinterpret_cast<uintptr_t>(wdgt_file), uintptr_t(b), uintptr_t(c)});
  const int r = g_under.rm_write_img_ex ? g_under.rm_write_img_ex(report, number, msg_file, a, wdgt_file, b, c) : 1;
  // The script hears of the write too (its answer is not used), while the
  // widget file still holds what the image is written with.
  if (g_script) g_script("rm_write_img_ex", nullptr);
  return r;
}
// Logged: image number, row, column, rows, columns, value, mask.
int rec_rm_upd_chr(void* report, const RmChrUpd& upd, int32_t value, int32_t mask) {
  log("rm_upd_chr", nullptr, report,
      {upd.img, uintptr_t(upd.row), uintptr_t(upd.col), uintptr_t(upd.rows), uintptr_t(upd.cols), uint32_t(value),
       uint32_t(mask)});
  return g_under.rm_upd_chr ? g_under.rm_upd_chr(report, upd, value, mask) : 1;
}
// Logged: the report image number, the item's row and column, the bits,
// the mask and the blank flag (2 when the item is shown empty: its value
// through the null address).
int rec_rm_upd_itm(void* report, uint8_t* item, int32_t value, int32_t mask) {
  log("rm_upd_itm", nullptr, report,
      {get_le32(item), get_le32(item + CITM_ROW), get_le32(item + CITM_COL), uint32_t(value), uint32_t(mask),
       uintptr_t(item[CITM_CNV + cnv_off::addr_mode] == kCnvNull ? 2 : 0)});
  return g_under.rm_upd_itm ? g_under.rm_upd_itm(report, item, value, mask) : 1;
}
// Logged: image number, row, column, then the application, file name and
// values as bytes.
void rec_rm_put_browse(void* report, uint32_t image, int32_t row, int32_t col, const char* ap, const char* file8,
                       const uint8_t* values, uint32_t len) {
  std::vector<uintptr_t> args{image, uintptr_t(row), uintptr_t(col)};
  for (int i = 0; i < 3; ++i) args.push_back(uint8_t(ap[i]));
  for (int i = 0; i < 8; ++i) args.push_back(uint8_t(file8[i]));
  for (uint32_t i = 0; i < len; ++i) args.push_back(values[i]);
  log("rm_put_browse", nullptr, report, std::move(args));
  if (g_under.rm_put_browse) g_under.rm_put_browse(report, image, row, col, ap, file8, values, len);
}

}  // namespace

const std::vector<ReportCall>& report_calls() { return g_calls; }
void report_reset() {
  g_calls.clear();
  g_script = nullptr;
}
void report_set_script(ReportScript script) { g_script = std::move(script); }

void report_record_install() {
  if (pi_report().op_exec == rec_op_exec) return;  // installed already
  g_under = pi_report();
  pi_on_report({rec_op_exec, rec_op_auto, rec_op_inquire, rec_op_cleanup, rec_op_bld_sum, rec_op_sum_roll,
                rec_op_finish_pg, rec_op_prt_buf, rec_op_sof, rec_op_eof, rec_op_img_exec, rec_rm_empty,
                rec_rm_exec_img, rec_rm_prt_img, rec_rm_write_img_ex, rec_rm_upd_chr, rec_rm_upd_itm, rec_rm_put_browse});
}
