// Stand-in for the report manager: nothing to start, the executors end
// their process as the test seam scripts (normally), and every operation
// is logged (report_testseam.h). Keeps the log and the script; both reset.
#include <string>
#include <utility>
#include <vector>

#include "foundation/scope.h"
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
uint32_t op_inquire(PCB* pcb) { return scripted("op_inquire", pcb, INVOC_END); }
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
  return 1;
}
void rm_upd_chr(void* report, const uint8_t* chr, uint32_t bits, uint32_t set) {
  log("rm_upd_chr", nullptr, report, {reinterpret_cast<uintptr_t>(chr), bits, set});
}
