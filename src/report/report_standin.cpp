// Stand-in for the report manager: nothing to start, the executors end
// their process as the test seam scripts (normally; an inquiry runs its
// frames first), and every operation is logged (report_testseam.h). Keeps
// the log and the script; both reset.
#include <string>
#include <utility>
#include <vector>

#include "formats/emfmt.h"
#include "foundation/coding.h"
#include "foundation/scope.h"
#include "procrt/fp.h"
#include "procrt/procrt.h"
#include "report/report.h"
#include "report/report_testseam.h"

namespace {
std::vector<ReportCall> g_calls;
ReportScript g_script;

void log(const char* op, PCB* pcb, const void* ref = nullptr, std::vector<uintptr_t> args = {}) {
  g_calls.push_back(ReportCall{op, pcb, ref, std::move(args)});
}

uint32_t scripted(const char* op, PCB* pcb, uint32_t dflt) {
  log(op, pcb);
  return g_script ? g_script(op, pcb) : dflt;
}
}  // namespace

const std::vector<ReportCall>& report_calls() { return g_calls; }
void report_reset() {
  g_calls.clear();
  g_script = nullptr;
}
void report_set_script(ReportScript script) { g_script = std::move(script); }

int rm_init() { return 1; }

uint32_t op_exec(PCB* pcb) { return scripted("op_exec", pcb, INVOC_END); }
uint32_t op_auto(PCB* pcb) { return scripted("op_auto", pcb, INVOC_END); }
// The least inquiry executor: unless scripted, a process whose module has
// frames runs them from the first (its interactive frame of type 14 shows
// and edits its image), then ends.
uint32_t op_inquire(PCB* pcb) {
  if (g_script || pcb == nullptr || pcb->frm_cnt == 0) return scripted("op_inquire", pcb, INVOC_END);
  log("op_inquire", pcb);
  fp_exec(pcb, 1);
  return INVOC_END;
}
uint32_t op_cleanup(PCB* pcb) { return scripted("op_cleanup", pcb, 0); }
void op_bld_sum(PCB* pcb) { log("op_bld_sum", pcb); }
void op_sum_roll(PCB* pcb) { log("op_sum_roll", pcb); }
void op_finish_pg(PCB* pcb, int flag) { log("op_finish_pg", pcb, nullptr, {uintptr_t(flag)}); }
void op_prt_buf(PCB* pcb, int a, int b) { log("op_prt_buf", pcb, nullptr, {uintptr_t(a), uintptr_t(b)}); }
void op_sof(PCB* pcb, const uint8_t* frame) { log("op_sof", pcb, frame); }
void op_eof(PCB* pcb, const uint8_t* frame) { log("op_eof", pcb, frame); }
uint32_t op_img_exec(PCB* pcb) {
  log("op_img_exec", pcb);
  return 0;
}
void rm_empty(void* report, uint32_t line, int a, int b, int c) {
  log("rm_empty", nullptr, report, {line, uintptr_t(a), uintptr_t(b), uintptr_t(c)});
}
int rm_exec_img(void* report, const uint8_t* image) {
  log("rm_exec_img", nullptr, report, {reinterpret_cast<uintptr_t>(image)});
  return 1;
}
int rm_write_img_ex(void* report, const uint8_t* image, uint32_t msg_file, int a, const void* wdgt_file, int b, int c) {
  log("rm_write_img_ex", nullptr, report,
      {reinterpret_cast<uintptr_t>(image), msg_file, uintptr_t(a), reinterpret_cast<uintptr_t>(wdgt_file), uintptr_t(b),
       uintptr_t(c)});
  // The script hears of the write too (its answer is not used), while the
  // widget file still holds what the image is written with.
  if (g_script) g_script("rm_write_img_ex", nullptr);
  return 1;
}
void rm_upd_chr(void* report, const uint8_t* chr, uint32_t bits, uint32_t set) {
  log("rm_upd_chr", nullptr, report, {reinterpret_cast<uintptr_t>(chr), bits, set});
}
// Logged: the report image number, the item's row and column, the bits,
// the mask and the blank flag.
void rm_upd_itm(void* report, const uint8_t* item, uint32_t bits, uint32_t mask) {
  log("rm_upd_itm", nullptr, report,
      {get_le32(item), get_le32(item + CITM_ROW), get_le32(item + CITM_COL), bits, mask, item[kCitmSize]});
}
// Logged: image number, row, column, then the application, file name and
// values as bytes.
void rm_put_browse(void* report, uint32_t image, int32_t row, int32_t col, const char* ap, const char* file8,
                   const uint8_t* values, uint32_t len) {
  std::vector<uintptr_t> args{image, uintptr_t(row), uintptr_t(col)};
  for (int i = 0; i < 3; ++i) args.push_back(uint8_t(ap[i]));
  for (int i = 0; i < 8; ++i) args.push_back(uint8_t(file8[i]));
  for (uint32_t i = 0; i < len; ++i) args.push_back(values[i]);
  log("rm_put_browse", nullptr, report, std::move(args));
}
