// The screen model of the window manager: the context `xwm`, surfaces
// (Tsrf), windows (Twnd) and their lists, the coordinate conversions, the
// release of a scope level's windows and surfaces, and each surface's
// rectangles (wm1_rect.cpp), which say which window is visible where.
//
// Invariants:
// - xwm's surface list and window list are in ascending scope order;
//   elements of equal scope stay in creation order.
// - A surface's window list is in attach order, the last window on top.
// - The RECT records of a surface tile the plane (1, 1) to (2147483647,
//   2147483647) without overlap; a visible one (obscured by 0) belongs to
//   the topmost window there, or to the background (owner 0); each attached
//   window owns at least one; after normalisation the visible rectangles
//   that begin on one row have one height.
//
// Records that other layouts point to are named there by 32-bit handles
// (foundation/handle.h): a RECT's owner and obscured-by word is the
// window's handle. This model lives beside the headless one (wmhead.cpp)
// in a namespace of its own until the callers move to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/handle.h"
#include "foundation/ut.h"
#include "screen/wm1_fmt.h"

struct ARB;

namespace wm {

struct Pos {
  int32_t row = 0;
  int32_t col = 0;
  bool operator==(const Pos&) const = default;
};

struct Twnd;

struct Tsrf {
  int32_t rows = 0, cols = 0;
  Pos cursor;
  Pos origin;               // 0 or negative: a logical p shows at p + origin
  ARB* rects = nullptr;     // the RECT work file
  uint8_t mod = 0;          // changed since last shown
  uint32_t scope = 0;
  uint16_t wnd_count = 0;
  UtList windows{};         // attach order, last on top
  UtLink link{};            // xwm's surface list
  uint32_t handle = 0;
};

// Bits of a window's Mod byte.
enum : uint8_t { kModChanged = 0x01, kModLayout = 0x02, kModInactive = 0x10 };

struct Twnd {
  Pos begin;
  Pos size;                 // rows, columns
  Pos bottom_right;         // on the surface, set when attached
  uint8_t scroll_type = 0, box = 0, opt1 = 0, opt2 = 0;
  uint32_t box_opt_word = 0;
  int32_t caller_word = 0;
  uint8_t mod = 0;
  Tsrf* srf = nullptr;      // null when detached
  uint32_t scope = 0;
  UtLink link{};            // xwm's window list
  UtLink srf_link{};        // its surface's window list
  uint32_t handle = 0;
  std::vector<Pos> marks_old, marks_new;  // first free position per cell column
};

// The window manager's context.
struct Xwm {
  std::string pool_name = " WM        ";
  ARB* trects = nullptr;    // the TRECT work file
  ARB* keymaps = nullptr;   // the TKEYMAP work file
  UtList surfaces{};
  UtList windows{};
  Tsrf* last_phys = nullptr;
  Tsrf* last_log = nullptr;
  Pos last_origin;
  ShowRequest show;
  std::string keymap_name;  // current keymap (10 characters)
  uint32_t keymap_handle = 0;
  uint32_t default_keymap = 0;  // handle of "DATA ENTRY"
  uint16_t wdgt_filled = 0;
  std::vector<uint8_t> run_list;  // com_scr_max_cols runs of kRunSize
};

Xwm& xwm();
HandleTable<Tsrf>& srf_handles();
HandleTable<Twnd>& wnd_handles();
// Frees every surface and window and closes the work files: a fresh model.
void xwm_reset_for_tests();

// List accessors: 0 for a null head or link, nothing else read.
void* list_first(const UtList* head);
void* list_last(const UtList* head);
void* list_next(const UtLink* link);
void* list_prev(const UtLink* link);

// Coordinate conversions. `r` is a TRECT: its RECT part in the coordinates
// of its surface, its screen fields on the screen.
void SRF_TO_PHY(Pos* out, const Pos& p, const Trect& r);
void LOG_TO_PHY(Pos* out, const Pos& p, const Tsrf* srf);
void PHY_TO_LOG(Pos* out, const Pos& p, const Tsrf* srf);

// The name of a window's pool: a blank, "TW" and its handle in 8 upper-case
// hexadecimal digits.
std::string wnd_pool_name(uint32_t handle);

// Surfaces: a size of 0 rows means the work area (com_scr_rows - 3), 0
// columns com_scr_cols. The surface holds one rectangle over the plane.
Tsrf* wm_create_srf(int32_t rows, int32_t cols, uint32_t scope);
// Frees the windows still attached, then the surface.
void wm_destroy_srf(Tsrf* srf);

// Windows: a new one is listed in xwm and attached to nothing.
Twnd* wm_new_wnd(Pos begin, Pos size, uint32_t scope, uint8_t scroll_type = 0);
// Puts a window on top of a surface at its begin (cuts it into the
// surface's rectangles); one already attached is detached first. 1 done.
int wm_reattach(Twnd* w, Tsrf* srf, Pos begin);
// Takes a window off its surface (uncovers what it hid); with `free` it
// also leaves xwm's list and is freed. 1 done.
int wm_detach(Twnd* w, bool free);

// Releases the windows, then the surfaces, of scope `scope` and deeper.
void wm_clr_scope(uint32_t scope);

// ---------------------------------------------------------------- rectangles (wm1_rect.cpp)
// Opens a surface's RECT work file holding the one background rectangle.
int rect_file_open(Tsrf* srf);
void rect_file_close(Tsrf* srf);
// Every rectangle of a surface in key 0 order (owner, top, left).
std::vector<Rect> rect_all(Tsrf* srf);
// The visible rectangles in (top row, left column) order.
std::vector<Rect> rect_visible(Tsrf* srf);
// Cuts window w, just placed on its surface, into the rectangles.
void make_rect(Twnd* w);
// The uncovering of wm_detach: what w owned and hid is given back.
void uncover_rect(Twnd* w);
// The height of the band of visible rectangles beginning on `row`: 0 when
// none begins there, 1 when every one has that height, 2 otherwise.
int min_height(Tsrf* srf, int32_t row, int32_t* height);
void limit_rect(Tsrf* srf);
void merge_rect(Tsrf* srf);

}  // namespace wm
