// The runtime library's table (pilib.h).
#include "procrt/internal/pilib.h"

#include "foundation/foundation.h"
#include "procrt/procrt.h"

namespace {

bool no_trace_file() { return false; }
int no_trace(uint32_t, uint32_t, uint32_t, PCB*, const void*) { return 0; }
int keeps_print_block(PCB*, const uint8_t*) { return 1; }
void no_errors(const std::function<void(const uint8_t*)>&) {}
// Sets the length to 0 along with the null result, so a caller that goes by either one sees no
// position.
const uint8_t* no_browse_pos(uint16_t* len) {
  *len = 0;
  return nullptr;
}
void no_clr_browse_pos() {}
void no_clr_scope(uint32_t) {}

// Entries are matched by position, so their order must follow the members of PiLibrary.
constexpr PiLibrary kNone{no_trace_file, no_trace, keeps_print_block, no_errors, no_browse_pos, no_clr_browse_pos, no_clr_scope};
PiLibrary g_library = kNone;  // pi_on_library

}  // namespace

void pi_on_library(const PiLibrary& l) {
  // Starting again from the defaults means an entry that ut_keep_set leaves alone does nothing,
  // rather than keeping a function from an earlier call.
  g_library = kNone;
  ut_keep_set(&g_library.trace_is_open, l.trace_is_open);
  ut_keep_set(&g_library.trace, l.trace);
  ut_keep_set(&g_library.dflt_disp, l.dflt_disp);
  ut_keep_set(&g_library.cmpl_err_each, l.cmpl_err_each);
  ut_keep_set(&g_library.browse_pos, l.browse_pos);
  ut_keep_set(&g_library.clr_browse_pos, l.clr_browse_pos);
  ut_keep_set(&g_library.clr_scope, l.clr_scope);
}

const PiLibrary& pi_library() { return g_library; }
