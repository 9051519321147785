// Stand-in for the instruction interpreter: nothing to start; the argument
// sizes of the running runtime subroutine are whatever the test seam set.
#include "interp/interp_testseam.h"

#include <vector>

namespace {
std::vector<IiArgEntry> call_args;
}

int ii_init() { return 1; }

namespace {
// The frame of the call now running, as the layers below read it
// (foundation/rtargs.h).
uint32_t standin_arg_size(int n) {
  if (n < 0 || size_t(n) >= call_args.size()) return 0;
  return call_args[size_t(n)].size;
}

IiArgEntry* standin_first_arg() { return call_args.empty() ? nullptr : call_args.data(); }

IiArgEntry* standin_next_arg(IiArgEntry* entry) {
  for (size_t i = 0; i + 1 < call_args.size(); ++i)
    if (entry == &call_args[i]) return &call_args[i + 1];
  return nullptr;
}

[[maybe_unused]] const bool args_registered =
    (rt_on_args({standin_arg_size, standin_first_arg, standin_next_arg}), true);
}  // namespace

void ii_standin_set_args(const uint32_t* sizes, size_t count) {
  call_args.clear();
  for (size_t i = 0; i < count; ++i) call_args.push_back(IiArgEntry{sizes[i]});
}

void ii_standin_clear_args() { call_args.clear(); }

namespace {
IiEventScript g_events;
uint32_t g_frames = 0;
}  // namespace

void ii_standin_set_events(IiEventScript script) { g_events = std::move(script); }

void ii_proc_exec(void* arg) {
  auto* req = static_cast<IiProcReq*>(arg);
  req->result = g_events ? g_events(reinterpret_cast<const uint8_t*>(req->pcb), req->ep) : 0;
}

uint32_t ii_push_marker(int) { return ++g_frames; }
void ii_pop_stack_frame(uint32_t marker) { g_frames = marker - 1; }
void dbg_cleanup(PCB*) {}

// Compiled code does not run yet: the test seam stands for it.
namespace {
IiExecScript g_exec;
int g_refreshes = 0;
}  // namespace

void ii_standin_set_exec(IiExecScript script) { g_exec = std::move(script); }
void ii_exec(IiExecBlock* blk) {
  if (g_exec) g_exec(blk);
}
void dbg_refresh(IiExecBlock*) { ++g_refreshes; }
int ii_standin_take_refreshes() {
  int n = g_refreshes;
  g_refreshes = 0;
  return n;
}
