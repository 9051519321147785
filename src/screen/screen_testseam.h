// What tests reach of screen/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/tmunix.h"
#include "screen/internal/wmfe_script.h"

namespace wm {

void tminput_reset_for_tests();

// Forgets every keymap.
void tmkeys_reset_for_tests();

}  // namespace wm

void tmnet_conn_reset_for_tests();

void tmnet_img_reset_for_tests();

void tmnet_log_reset_for_tests();

void tmnet_msg_reset_for_tests();

void tmnet_pipes_reset_for_tests();

// Forgets the language the session's shows sent last.
void tmnet_show_reset_for_tests();

void tmnet_ssl_reset_for_tests();

namespace wm {

// Test seams: the sleep of PAUSE (seconds), and forgetting all state.
void tmscript_set_sleep_for_tests(void (*sleep_fn)(unsigned seconds));
void tmscript_reset_for_tests();

// Test seam: the same show.
uint8_t tm_show_with_edits_for_tests(ShowRequest& req, TmGetEd get_ed, TmSetChanged set_changed);

// Test seams: the model's cells.
const TmCell* tm_cell_for_tests(int row, int col);  // 0-based; null off the screen or in a missing row

// Forgets the terminal record and the module state (never touches curses);
// tm_reset_for_tests also the keymaps, the input state and the key script.
void tm_own_reset_for_tests();
inline void tm_reset_for_tests() {
  tm_own_reset_for_tests();
  tmkeys_reset_for_tests();
  tminput_reset_for_tests();
  tmscript_reset_for_tests();
}

void wm_trace_reset_for_tests();

void items_reset_for_tests();

// Forgets the mask read from KIVO_WM_LOG_BITS.
void wm_dbg_log_reset_for_tests();

// Fixes the choice without a connection for the rest of the process:
// the local terminal, or the scripted front end.
void fe_choose_for_tests(bool terminal);

// Forgets the windows' widget copies.
void wm2_reg_reset_for_tests();

// Frees every surface and window and closes the work files: a fresh model
// (xwm_reset_for_tests: with its items and the windows' widget copies).
void xwm_own_reset_for_tests();
inline void xwm_reset_for_tests() {
  xwm_own_reset_for_tests();
  items_reset_for_tests();
  wm2_reg_reset_for_tests();
}

void status_area_reset_for_tests();

// The show state (wm3_show_reset_for_tests: with the status area).
void wm3_show_own_reset_for_tests();
inline void wm3_show_reset_for_tests() {
  wm3_show_own_reset_for_tests();
  status_area_reset_for_tests();
}

}  // namespace wm

// Closes the log file; the next line opens the file KIVO_WM_LOG names then.
void wm_log_reset_for_tests();

// Closes the reply script and forgets how far it was read; the next reply
// opens the file KIVO_WM_SCRIPT names then.
void wm_script_reset_for_tests();

namespace wm {

// Test seams: the screen's size for the next attach, its rows as text, its
// cells, and a fresh front end.
void scr_set_size_for_tests(int32_t rows, int32_t cols);
std::vector<std::string> scr_rows_for_tests();
const std::vector<std::vector<Cell>>& scr_cells_for_tests();
bool scr_finished_for_tests();
void scr_reset_for_tests();

}  // namespace wm
