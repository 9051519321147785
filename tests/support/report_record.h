// The report layer's calls as tests see and script them
// (report_record.cpp): a table installed over the report writer's
// (procrt/pireport.h) logs each call the process runtime and the
// interpreter make, lets a script give the executors' results, and hands
// every call on to the table it replaced (the stand-in's).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PCB;

// One call of the report layer: the operation's name, the process (null
// for operations on a report block), the frame entry, report block or
// print image it names (null when none) and its other arguments in order
// (pointers as addresses; rm_upd_itm gives its item copy's image number).
struct ReportCall {
  std::string op;
  PCB* pcb;
  const void* ref;
  std::vector<uintptr_t> args;
};
const std::vector<ReportCall>& report_calls();
// Empties the log and forgets the script.
void report_reset();

// The result of op_exec, op_auto, op_inquire and op_cleanup (by name) for
// a process. Default: 2 (the process ended) for the executors, 0 for
// op_cleanup. The script is also called with "rm_write_img_ex" during
// that call (its answer unused), so a test can look at the widget file the
// image is written with.
using ReportScript = std::function<uint32_t(const std::string& op, PCB* pcb)>;
void report_set_script(ReportScript script);

// Installs the recording table over the one the report folder set
// (program_install sets that one: call this after it). Every test
// executable's main does.
void report_record_install();
