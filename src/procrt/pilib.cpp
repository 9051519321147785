// The runtime library's table (pilib.h).
#include "procrt/pilib.h"

#include "procrt/piexec.h"
#include "procrt/procrt.h"

namespace {

bool no_trace_file() { return false; }
int no_trace(uint32_t, uint32_t, uint32_t, PCB*, const void*) { return 0; }
int keeps_print_block(PCB*, const uint8_t*) { return 1; }
void no_errors(const std::function<void(const uint8_t*)>&) {}
const uint8_t* no_browse_pos(uint16_t* len) {
  *len = 0;
  return nullptr;
}
void no_clr_browse_pos() {}
void no_clr_scope(uint32_t) {}

constexpr PiLibrary kNone{no_trace_file, no_trace, keeps_print_block, no_errors, no_browse_pos, no_clr_browse_pos, no_clr_scope};
PiLibrary g_library = kNone;  // pi_on_library

}  // namespace

void pi_on_library(const PiLibrary& l) {
  g_library = kNone;
  if (l.trace_is_open != nullptr) g_library.trace_is_open = l.trace_is_open;
  if (l.trace != nullptr) g_library.trace = l.trace;
  if (l.dflt_disp != nullptr) g_library.dflt_disp = l.dflt_disp;
  if (l.cmpl_err_each != nullptr) g_library.cmpl_err_each = l.cmpl_err_each;
  if (l.browse_pos != nullptr) g_library.browse_pos = l.browse_pos;
  if (l.clr_browse_pos != nullptr) g_library.clr_browse_pos = l.clr_browse_pos;
  if (l.clr_scope != nullptr) g_library.clr_scope = l.clr_scope;
}

const PiLibrary& pi_library() { return g_library; }

void pi_clr_scope(uint32_t level) {
  pi_queries().clr_scope(level);
  g_library.clr_scope(level);
}
