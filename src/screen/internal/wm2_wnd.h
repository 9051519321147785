// Surfaces, windows and regions of the window manager (namespace wm): the
// definition blocks callers fill, creating and destroying surfaces,
// creating, placing, detaching, activating and deactivating windows, and
// the regions of a window: where each one sits in the window's cells by
// the window's scroll type, how a full window drops regions or lines from
// its top, which region is current, and deleting regions.
//
// Scroll types (the cells of a window):
// - 0, 1: a grid of down x across cells of the region size, filled column
//   by column; 2: the same grid filled row by row. A full window drops
//   whole regions from its head.
// - 3: across columns of the window's height; regions of their own heights
//   stacked top to bottom, the next column when one does not fit.
// - 4: as 3, but a region that reaches the bottom goes on at the top of the
//   next column (snaking); lines scroll off the top, so the first region may
//   show only its last rows.
//
// Counters and region numbers are 16-bit: a window holds at most 65535
// regions, and linking one more is an internal error.
#pragma once

#include <cstdint>

#include "screen/internal/wm1.h"

namespace wm {

// The message left in a window's status (and a refused attach's caller
// word) when the window could not be placed on its surface.
inline constexpr int32_t kWmBadPosition = 103300;

// Surface definition: the handle (out), rows and columns (0: the work area
// of com_scr_rows - 3 rows, com_scr_cols columns).
struct SrfDef {
  uint32_t handle = 0;
  int32_t rows = 0, cols = 0;
};

// Window definition.
struct WndDef {
  uint32_t handle = 0;        // out: the window
  Pos pos;                    // on the surface; below 1: placed (wm_reattach)
  Pos size;                   // must be positive
  Pos reg_size;               // one region cell; 0 means the window's size
  uint8_t scroll_type = 0, box = 0, opt1 = 0, opt2 = 0;
  int32_t caller_word = 0;    // in: kept in the window; out: 103300 when the attach was refused
  uint32_t widget = 0;        // handle of the window's widget definition, 0 none
  uint32_t box_opt_word = 0;
};

// Fills a definition: handle 0, the position, size and box, region size
// equal to the size, scroll type 0, everything else 0.
void INIT_WND(WndDef* def, int32_t row, int32_t col, int32_t rows, int32_t cols, uint8_t box);

// Creates a surface in `scope` and stores its handle in the definition; 1.
int wm_create_srf(SrfDef* def, uint32_t scope);
Tsrf* WM_CREATE_SRF(SrfDef* def, uint32_t scope);

// Creates a window in `scope` and, given a surface, attaches it at the
// definition's position. 1; 0 when the attach was refused (the caller word
// then holds 103300 and no window exists).
int wm_attach(WndDef* def, Tsrf* srf, uint32_t scope);
// wm_attach returning the window, or null.
Twnd* WM_ATTACH(WndDef* def, Tsrf* srf, uint32_t scope);

// Activation: a deactivated window is drawn without the attribute bits
// 0x1245. A change of state redraws every row of the window's regions; an
// activated window activated again (a deactivated one deactivated) does
// not change.
void wm_actv(Twnd* w);
int wm_deactv(Twnd* w);

// Makes the selected region current; 1, or 0 (an internal error naming the
// caller's file and line, status 200780) when it does not exist.
int SET_CUR_REG_EX(Twnd* w, const char* file, int line);
#define SET_CUR_REG(w) ::wm::SET_CUR_REG_EX((w), __FILE__, __LINE__)
// The n-th region, null for 0 or beyond the count.
Treg* find_treg(Twnd* w, uint32_t n);
// Links a new region of its window (g->wnd) after the selected region, or
// at the head when none is selected, makes it current and lays the window
// out from it. 1; 0 (an internal error, nothing linked) when the window
// already holds 65535 regions.
int insert_reg(Treg* g);
// Places `next` in the cell after `prev`'s.
void get_rel_pos(const Treg* prev, Treg* next);
// Lays the window out from a region on (scrolling the window when the
// region shows fewer rows than its scroll request), then counts free lines
// and the last status.
void adjust_reg_pos(Treg* g);
// Drops regions (types 0 to 3) or lines (type 4) from the window's top until
// `g` is shown.
void scroll_reg(Treg* g);
// Deletes the regions from the selected one to `last` (0: the selected one
// alone; below the selected: from `last` to it). The whole window is emptied
// in one step; a caller that means "from here on" passes the region count.
// 1; 0 when the selected region does not exist.
int wm_del_reg(Twnd* w, uint16_t last);
// Deletes a region's items, attribute runs and widgets.
void clear_reg(Treg* g);

}  // namespace wm
