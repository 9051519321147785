// Cursor, panning and look-ups of the window manager (namespace wm): where
// a region, window or surface position shows, which region, run, item or
// widget lies under a screen or surface position, placing the cursor
// before a show (pos) and reading it after a key (upd_pos), panning the
// logical surface, and the cursor fields of a process's show block.
//
// Positions count from 1. A screen position is found through the screen
// picture (the TRECT file, key 0: screen bottom row, right column), a
// surface position through the surface's visible rectangles (RECT key 2:
// obscured by 0, bottom row, right column): the first record at or after
// the position gives its band of rows, a second read at (that band's
// bottom, the column) the rectangle of the band that holds the column.
// Both rely on the bands the rectangles are normalised into (wm1.h).
//
// A snaking window (scroll type 4) lays a region that reaches its bottom on
// at the top of its next cell column, and its first region may show only
// its last rows; a region position maps to the cells where the screen
// update draws that character, for every scroll type on the surface (the
// window's begin included).
#pragma once

#include <cstdint>

#include "screen/internal/wm1.h"

namespace wm {

// ---------------------------------------------------------------- rectangles at a position (wm3_find.cpp)
// The screen picture's rectangle that holds a screen position; false when
// none does.
bool trect_at(Pos scr, Trect* out);
// The visible rectangle of a surface that holds a surface position; false
// when none does.
bool srf_rect_at(Tsrf* srf, Pos p, Rect* out);

// ---------------------------------------------------------------- regions in a window (wm3_pos.cpp)
// A region under a window position: its number (from 1), the region, and
// the position within it.
struct RegHit {
  uint16_t no = 0;
  Treg* reg = nullptr;
  Pos pos;
};
// The region under a window-relative position, searched from the current
// region (or the first) through the neighbouring cells; 0 when no region
// shows there.
int find_wreg(RegHit* out, Pos p, Twnd* w);
// Where a region position shows on the window's surface; (0, 0) and 0 when
// the region has no cell or that row is not shown (scrolled off, or past
// the bottom of the last cell column).
int reg_to_srf(Pos* out, Pos p, const Treg* g);
// reg_to_srf, scrolling the window first when the position is not shown:
// the window's scroll request becomes the position's row (counted from the
// bottom for a snaking window's first region) and its layout is adjusted.
int scroll_to_pos(Pos* out, Pos p, Treg* g);

// ---------------------------------------------------------------- cursor (wm3_pos.cpp)
// Places the cursor before a show: the show block's cursor of `type` (1 to
// 7, 0 nothing) is converted to the screen, the logical surface panned to
// bring a logical cursor into view (the view bounds), and the screen
// position stored in `cursor` (the show request's) and in the physical
// surface's cursor. The block's cursor type becomes 4 (physical), 5 only
// in passing, or 7 (status). 1; 0 after an internal error.
int pos(ShowInfo* si, Pos* cursor, uint8_t type);
// Reads the cursor after a key: `cursor` (the show request's) is limited to
// the screen, and the show block's cursor type, its physical, logical and
// status cursors, cursor window, window-, region- and item-relative
// positions follow what lies under it. 1; 0 after an internal error.
int upd_pos(ShowInfo* si, Pos* cursor);
// Fills the cursor window, window position, selected region (made the
// window's selected number) with its region position (type 2) and the
// begin of the item whose run covers the position (type 1) from a position
// on a surface; 1 when a visible rectangle holds the position, else 0.
int wm_locate(Tsrf* srf, const Pos* p, ShowInfo* curs);

// ---------------------------------------------------------------- panning (wm3_pos.cpp)
inline constexpr int32_t kPanFirst = 10000;
inline constexpr int32_t kPanLast = 10012;
// Pans the logical surface for the keys 10000 to 10012 (top, bottom, left
// edge, right edge, a row, half a screen, a column, half a screen, and no
// change), unless panning is off (com_pan_bits 0); bit 0x02 keeps the
// origin row. The origin stays at most 0. 1; another key is an internal
// error (0).
int pan_scr(ShowInfo* si, int32_t key);
// Whether the logical surface can pan in a direction (0 up, 1 down, 2 left,
// 3 right): 0 when it stands at that edge, where the edge keys would put
// it (a logical surface that fits stands at every edge); 1 without a
// physical or a logical surface and for any other direction.
int wm_can_pan(const ShowInfo* si, int direction);

// ---------------------------------------------------------------- look-ups for the front ends (wm3_find.cpp)
// The attribute run of a region row that covers a column (box runs aside);
// false when none does.
bool find_tchr(Twnd* w, const Treg* g, Pos p, Chr* out);
// The TWDGT record of the widget of a region that begins exactly at a
// region position; false when none does.
bool find_twdgt(Twnd* w, const Treg* g, Pos p, std::vector<uint8_t>* out);

// The item information (40 bytes as item_info_put lays it out).
inline constexpr size_t kItemInfoSize = 40;
namespace iinfo_off {
inline constexpr size_t row = 0;       // screen row of the item's first character
inline constexpr size_t col = 4;
inline constexpr size_t rows = 8;      // display rows and columns
inline constexpr size_t cols = 12;
inline constexpr size_t value = 16;    // u32 handle: the value (see ItemInfo::value)
inline constexpr size_t len = 20;      // u16 display length
inline constexpr size_t type = 22;     // u8 element type
inline constexpr size_t typed = 23;    // four type-dependent bytes
inline constexpr size_t widget = 28;   // u32: see ItemInfo::widget
inline constexpr size_t cnv = 32;      // u32: see ItemInfo::item
inline constexpr size_t last = 36;     // u8
}  // namespace iinfo_off
struct ItemInfo {
  Pos scr;               // screen position of the item's first character
  Pos disp;              // display rows, columns
  // Without the snapshot: the conversion address handle of the item's
  // internal value (through the handle stored there when the value is
  // reached indirectly). With it: the item's handle, whose TITM record
  // holds the snapshot (titm_off::snapshot).
  uint32_t value = 0;
  uint16_t disp_len = 0;
  uint8_t type = 0;
  // Alphanumeric types 1 and 2: [0] the alignment; date types: [1] and [2]
  // the highest and lowest date part; numeric types 5, 8, 12: [1] and [2]
  // the digits and decimals. [3] is 0.
  uint8_t typed[4] = {};
  // The handle of the region holding the widget that begins at the
  // position (wm_get_wdgt copies it), 0 for none.
  uint32_t widget = 0;
  // The item's handle (wm_read_itm): its record holds the conversion
  // descriptor at item_off::cnv.
  uint32_t item = 0;
  uint8_t last = 0;      // 0
};
void item_info_put(uint8_t* r, const ItemInfo& v);
ItemInfo item_info_get(const uint8_t* r);

// The item under a screen position: 1 with its information, 0 when no item
// lies there (a row or column of 32767 is no position).
int wm_get_itm(Pos scr, ItemInfo* out, bool use_snapshot);
// Copies the 652-byte definition of the widget that begins at a screen
// position: 1, or 0 when there is none (a missing rectangle is an internal
// error; 32767 is no position).
int wm_get_wdgt(Pos scr, uint8_t* out);

// Where the characters typed at a screen position go: the region text at
// the position, how many may be typed from there (to the end of the run or
// of the rectangle, whichever comes first), and the item's
// pending-conversion flag handle (wm_set_pending sets it).
struct EditLoc {
  char* text = nullptr;
  int32_t count = 0;
  uint32_t flag = 0;
};
// 1 when the position lies on an item, else 0; a missing rectangle is an
// internal error.
int wm_get_ed(Pos scr, EditLoc* out);
// Sets the pending-conversion flag an edit location names: the window
// manager converts the item's text at the next conversion.
void wm_set_pending(uint32_t flag);

// The item under the show block's cursor (of its cursor type: 4, 5 or 7),
// with its window; the region found becomes the window's selected one.
// The item's handle, 0 (window null) when none.
uint32_t find_titm(ShowInfo* si, Twnd** wnd);

// The row within the window's cells of the n-th region of the top window
// (the last attached) of the show block's logical surface; 0 when there is
// none, the window is of scroll type 0 or holds fewer regions.
int32_t wm_get_reg_row(const ShowInfo* si, uint16_t n);

// ---------------------------------------------------------------- a process's cursor (wm3_pos.cpp)
// Sets a cursor of the show block: type 2 the type and the type-2 region
// position, type 1 the type-1 position, type 7 the status position;
// another type is an internal error (0).
int set_curs_pos(uint8_t type, Pos p, ShowInfo* si);
// The type-2 position and a window's selected region number, kept around a
// nested process.
struct CursSave {
  Pos pos;
  uint16_t sel_no = 0;
};
void save_curs_pos(const ShowInfo* si, const Twnd* w, CursSave* out);
// Gives them back: the cursor as a type-2 cursor, the window's selected
// region number.
void restore_curs_pos(ShowInfo* si, Twnd* w, const CursSave& saved);

}  // namespace wm
