// The test seams of tmunix.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmunix_state.h"

namespace wm {

uint8_t tm_show_with_edits_for_tests(ShowRequest& req, TmGetEd get_ed, TmSetChanged set_changed) {
  using namespace tmunix_state;
  return tm_show_with_edits(req, get_ed, set_changed);
}

const TmCell* tm_cell_for_tests(int row, int col) {
  using namespace tmunix_state;
  if (!g.term || row < 0 || col < 0 || row >= g.term->nrows || col >= g.term->ncols) return nullptr;
  const TmCell* cells = g.term->rows ? g.term->rows[size_t(row)].get() : nullptr;
  return cells != nullptr ? &cells[col] : nullptr;
}

void tm_own_reset_for_tests() {
  using namespace tmunix_state;
  if (g.term_handle != 0) terminals().release(g.term_handle);
  const bool registered = g.exit_registered;
  g.~TmState();
  new (&g) TmState();
  g.exit_registered = registered;
  // A process forked from one that had the terminal gets a signal pipe of
  // its own: a shared pipe lets one process drain the other's wake-up.
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_msg_pending = 0;
  g_pend_int = 0;
  g_pend_term = 0;
  g_pend_tstp = 0;
  g_pend_other = 0;
  tm_signals_pending = 0;
  g_sig_armed = 0;
}

}  // namespace wm
