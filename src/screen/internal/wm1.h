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
// (foundation/internal/handle.h): a RECT's owner and obscured-by word is the
// window's handle. Callers reach this model through the calls of wm1.h and
// wm2_reg.h on the window their handle names, items and characteristics as
// the records they fill.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1_fmt.h"

struct ARB;
struct MmPool;

namespace wm {

// The keymap a screen falls back to when its own is unknown.
inline constexpr const char* kDefaultKeymap = "DATA ENTRY";

struct Twnd;

// A region: one text image written into a window.
struct Treg {
  Twnd* wnd = nullptr;
  Pos begin, end;             // on the surface, set by the layout
  Pos prev_begin, prev_end;   // when last shown
  Pos size;                   // rows, columns of the text image
  uint16_t prev_across = 0;   // 0: not shown yet, drawn in full
  uint16_t across = 0;        // cell column, 0 when it has no cell
  uint16_t row = 0;           // first line of its cell column
  uint16_t vis = 0;           // rows the window shows
  uint16_t box_no = 0;
  UtLink link{};
  std::vector<uint8_t> flags;  // per row: 0x04 characters, 0x08 attributes changed
  std::string text;            // rows x columns, row-major
  uint32_t handle = 0;
};
enum : uint8_t { kLineText = 0x04, kLineAttr = 0x08, kLineNew = 0x0C };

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
  // Region bookkeeping (numbers count from 1, 0 is none).
  uint16_t sel_no = 0;      // selected region: written by callers before a region operation
  Pos text_size;            // size of the next text image; 0 means the region size
  uint16_t scroll_req = 0;  // line of a region a cursor placement asked to see
  uint16_t placed = 0;      // regions that have a cell
  uint16_t first_rows = 0;  // rows still shown of a first region partly scrolled off
  uint16_t last_rows = 0;   // rows shown of the last region when the bottom cuts it
  uint16_t free_lines = 0;  // lines still free after the last placed region
  uint8_t last_status = 0;  // 0 room left, 1 exactly full, 2 one more waits, 3 more wait
  uint32_t status = 0;      // message number of the last failed region operation (its
                            // first failure), 0 after one that succeeded
  Pos limit;                // all cells together: down x region rows, across x region columns
  uint16_t cur_no = 0;      // current region number
  Treg* last_placed = nullptr;
  MmPool* pool = nullptr;   // the window's own pool, where its regions live
  ARB* wdgts = nullptr;     // the window's TWDGT work file, made when first needed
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
  Pos reg_size;             // one region cell; 0 means the window's size
  uint16_t across_count = 1, down_count = 1;
  UtList regions{};
  uint16_t reg_count = 0;
  Treg* cur_reg = nullptr;  // the current region, null when none
  uint32_t widget = 0;      // handle of the window's widget copy, 0 none
  // The client's menus the window was last given (wm_set_menus): 0 the
  // process's own, 1 its menu module's, 2 the directory process's.
  std::vector<WmMenuEntry> menus[kWmMenus];
  ARB* chr = nullptr;       // the window's TCHR work file, made when first needed
  ARB* items = nullptr;     // the window's TITM work file, made when first needed
  std::vector<uint32_t> item_handles;  // handles of its items
  std::vector<Pos> marks_old, marks_new;  // first free position per cell column
  ARB* chr2 = nullptr;      // a second stream on the run file (wm2_reg.h)
  std::vector<uint8_t> wdgt_copy;  // the private copy `widget` names
};

// The show block a caller hands to a show.
struct ShowInfo {
  uint8_t mode = 0;
  std::string keymap;       // 10 characters
  Tsrf* phys = nullptr;
  Tsrf* log = nullptr;
  Pos view[4];              // first visible, base of last visible, landing up/left, landing down/right
  uint8_t cursor_type = 0;  // 1 to 7
  Pos phys_cursor, log_cursor, stat_cursor;
  Twnd* cursor_wnd = nullptr;
  Pos wnd_pos, reg_pos2, reg_pos1;
  int32_t key = 0, result_type = 0;
  int32_t timeout = 0, timeout_key = 0;
  uint32_t result_block = 0;
  Pos injected_cursor;
  int32_t injected_key = 0, deferred_key = 0;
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
  // Every keymap handed to the front end (name of 10 characters, rows),
  // handed again to a client that came back.
  std::vector<std::pair<std::string, std::vector<KeymapRow>>> compiled_keymaps;
  uint16_t wdgt_filled = 0;
  std::vector<uint8_t> run_list;  // com_scr_max_cols runs of kRunSize
};

Xwm& xwm();
HandleTable<Tsrf>& srf_handles();
HandleTable<Twnd>& wnd_handles();
HandleTable<Treg>& reg_handles();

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

// The window manager's pool " WM        " of the session scope: surfaces and
// windows are allocated from it.
MmPool* wm_pool();
// A region of `size` (text blank, every line flagged new) allocated from its
// window's pool and given a handle; not yet linked into the window.
Treg* new_treg(Twnd* w, Pos size);
// A window of `across` cell columns allocated from the window manager's pool,
// every column mark (1, 1), with its own pool in `scope`, listed in xwm by
// scope; wm_attach fills it.
Twnd* new_twnd(uint32_t scope, uint16_t across);
// Ends a region's handle and returns it to its window's pool (its items,
// runs and widgets are the caller's: clear_reg).
void free_treg(Treg* g);

// Surfaces: a size of 0 rows means the work area (com_scr_rows - 3), 0
// columns com_scr_cols. The surface holds one rectangle over the plane.
Tsrf* wm_create_srf(int32_t rows, int32_t cols, uint32_t scope);
// Frees the windows still attached, then the surface; com_cur_srf, else
// com_cur_wnd, is cleared when it names the surface.
void wm_destroy_srf(Tsrf* srf);

// Windows: a new one (wm_attach without a surface, region size the
// window's size) is listed in xwm and attached to nothing.
Twnd* wm_new_wnd(Pos begin, Pos size, uint32_t scope, uint8_t scroll_type = 0);
// Puts a window on top of a surface (cuts it into the surface's
// rectangles); one already attached is detached first. A row or column
// below 1 is placed: 0 centres on the smaller of the surface and the
// terminal's work area (com_act_rows - 3, com_act_cols), a negative one
// counts from the surface's far edge, one too big for the surface or the
// terminal is 1. 1 done; 0 with status 103300, the window left detached,
// when the position stays below 1.
int wm_reattach(Twnd* w, Tsrf* srf, Pos begin);
// Takes a window off its surface (uncovers what it hid); with `free` it
// also leaves xwm's list, its work files are scratched and its pool with
// its regions destroyed. 1 done.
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

// ---------------------------------------------------------------- front-end start (wm1_start.cpp)
// The window manager's traces, opened by the start: the HTML5 trace (null
// when not asked for) with its dump counter and selection, and whether the
// clock is left out (test runs).
struct WmTrace {
  std::FILE* html5 = nullptr;
  uint32_t html5_count = 0;
  uint32_t html5_mask = 0;
  bool suppress_time = false;
};
WmTrace& wm_trace();
// Starts the front end, after opening the traces: its init (flag 1 asks for output without
// optimisation), the terminal attached (the screen's sizes in the common
// area) and the run list of the largest screen's width. 1, or 0 when the
// front end's init failed (a client's handshake: the start goes on).
int wm_start_front(uint8_t unoptimised, uint32_t arg);
// Closes the HTML5 trace and ends the front end: nothing is drawn afterwards.
void wm_finish_front();
// Hands a compiled keymap to the front end and keeps its handle in the
// keymap index; 0 (and nothing kept) when the front end made none.
uint32_t wm_add_keymap(const std::string& name, const std::vector<KeymapRow>& rows);
// The handle kept for a keymap name, 0 for none.
uint32_t wm_keymap_handle(const std::string& name);
// Hands every keymap compiled this session to the front end again, rows
// and all (a client that came back), and keeps the handles it returns in
// the keymap index and as the current and default keymap.
void wm_resend_keymaps();

// ---------------------------------------------------------------- box array (wm1_boxes.cpp)
// Fills the show request's box array for the show's surfaces, in the
// order the front ends read it: the logical surface's windows (each box,
// its region cells, its boxes drawn by attributes), the physical
// surface's (box and region cells), the status area, the status surface's
// windows, the line above the status area and the bottom line; windows in
// attach order, positions on the screen. Counts the boxes and notes each
// placed region's box number. Fills the widget entries the request's
// widget array has room for, in the same order, counting them in xwm.
void wm_build_boxes(const ShowInfo& si, ShowRequest* req);
// The widgets of a window a show lists: those of its shown regions (placed,
// visible rows not 0) whose parent type is not 5, in region order.
struct ShownWdgt {
  const Treg* reg;
  std::vector<uint8_t> rec;  // the TWDGT record
};
std::vector<ShownWdgt> wm_shown_wdgts(Twnd* w);

// ---------------------------------------------------------------- screen update (wm1_upd.cpp)
// The runs of a region row in column order (the window's run file).
std::vector<Chr> wm_row_runs(Twnd* w, Treg* reg, int32_t row);
// Every run of a window, in key order.
std::vector<Chr> wm_all_runs(Twnd* w);
// Where a placed region shows on its surface: one piece, or for a snaking
// window one piece per cell column the region runs into. `at` is where the
// region's first row and column lie for that piece.
struct RegPiece {
  Rect area;
  Pos at;
};
std::vector<RegPiece> reg_pieces(const Twnd* w, const Treg* g);
// ---------------------------------------------------------------- items (wm1_items.cpp)
// Writes an item (the 232-byte item record, its region filled in here) with
// its end and display snapshot into the window's item file; returns the
// handle by which attribute runs name it (their item and flag words), 0 on
// failure. The handle finds the item by its key wherever the file keeps it.
uint32_t wm_write_itm(Twnd* w, Treg* reg, const uint8_t* item, int32_t end_row, int32_t end_col,
                      const std::string& snap);
// The TITM record an item handle names (with hold when asked); empty for
// handle 0. A stale handle is an internal fault.
std::vector<uint8_t> wm_read_itm(uint32_t h, bool hold = false);
// Deletes a region's items and widgets and ends the items' handles; region
// 0: every item and widget of the window, and its item and widget files
// are closed.
void release_items(Twnd* w, uint32_t region);
// True when h is 0 or names an item not yet deleted.
bool wm_itm_live(uint32_t h);
// The handle of the item at (row, column) of a region of w, 0 for none.
uint32_t wm_find_itm(Twnd* w, uint32_t region, int32_t row, int32_t col);
// Writes the record of the item h names anew (its key unchanged); `held`
// when it was read with hold and nothing else read its file since.
void wm_rewrite_itm(uint32_t h, std::vector<uint8_t>& rec, bool held = false);
// Deletes the item h names and ends the handle.
void wm_delete_itm(uint32_t h);

// Frees a window's regions with their runs and closes its run file.
void release_regions(Twnd* w);
// An attribute run on a row of a region (columns within the region).
void wm_put_run(Twnd* w, Treg* reg, const Chr& run);
// The surface of a status-surface handle (com_stat_srf), or null.
Tsrf* stat_srf();
// Rebuilds the screen picture (TRECT) from the show's surfaces when one of
// them changed, another is shown or the logical origin moved.
void reset_srf(const ShowInfo& si);
// Every TRECT in key order.
std::vector<Trect> trect_all();
// The layout of a window's regions on its surface.
void reset_wnd(Twnd* w);
// Sends the front end what changed since the last update.
void upd_scr(const ShowInfo& si);
// Clears and draws every visible rectangle anew, whatever changed.
void wm_redraw(const ShowInfo& si);

}  // namespace wm
