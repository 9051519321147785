// The input loop of the local terminal: keys are decoded with the show's
// keymap, fields are edited in place on the terminal's model and in the
// items' edit buffers, and the loop returns only with a logical key the
// application acts on (or without one when input ended).
#pragma once

#include <cstdint>
#include <functional>

#include "screen/internal/tmkeys.h"
#include "screen/internal/tmterm.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm3_pos.h"

namespace wm {

// Cell tests: a cell matches a mask when it holds every bit of it and no
// box line crosses it.
inline constexpr uint16_t kMaskEditable = 0x0003;
inline constexpr uint16_t kMaskTabStop = 0x000C;
inline constexpr uint16_t kAttrUpper = 0x0400;
bool cell_matches(const TmCell* cell, uint16_t mask);

// What the loop needs beside the terminal record.
struct InputIo {
  KeySource keys;
  std::function<void()> clear_pending;  // forgets the signal of the last wait
  // The edit location of a 1-based screen position (wm_get_ed) and the
  // marking of an item as changed (wm_set_pending).
  std::function<int(Pos, EditLoc*)> get_ed;
  std::function<void(uint32_t)> set_changed;
};

// Auto tab-out after the last position of a field (on unless
// KIVO_NO_TAB_OUT is set at the terminal's start).
void input_set_tab_out(bool on);

// Field search from (row, col) (0-based) in `forward` or backward
// direction for a position matching `mask`; `skip` passes over the
// matching positions the search starts in. 1 with row and col set, 0 when
// the search came back to its start.
int find_field(Terminal& t, bool forward, int* row, int* col, uint16_t mask, bool skip);
// The run of positions matching `mask` around (row, col) within its row:
// its first column and length (0 when the cell does not match).
void extent(Terminal& t, int row, int col, int* start, int* length, uint16_t mask);

// The loop: places the cursor from the request, then (unless
// `position_only`) reads keys until one goes back to the window manager:
// the request then holds result type 1, the key and the cursor (1-based).
// Without a key (end of input) the request's key is left as it was.
void do_input(Terminal& t, ShowRequest& req, bool position_only, const InputIo& io);

}  // namespace wm
