// The runtime library's table (pilib.h).
#include "procrt/pilib.h"

namespace {

bool no_trace_file() { return false; }
int no_trace(uint32_t, uint32_t, uint32_t, PCB*, const void*) { return 0; }
int keeps_print_block(PCB*, const uint8_t*) { return 1; }
void no_errors(const std::function<void(const uint8_t*)>&) {}

constexpr PiLibrary kNone{no_trace_file, no_trace, keeps_print_block, no_errors};
PiLibrary g_library = kNone;  // pi_on_library

}  // namespace

void pi_on_library(const PiLibrary& l) {
  g_library = kNone;
  if (l.trace_is_open != nullptr) g_library.trace_is_open = l.trace_is_open;
  if (l.trace != nullptr) g_library.trace = l.trace;
  if (l.dflt_disp != nullptr) g_library.dflt_disp = l.dflt_disp;
  if (l.cmpl_err_each != nullptr) g_library.cmpl_err_each = l.cmpl_err_each;
}

const PiLibrary& pi_library() { return g_library; }
