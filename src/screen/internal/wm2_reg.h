// What regions hold: writing a region with its text, items, attribute runs
// and widgets; updating the current region's items, runs and widgets in
// place; inserting, removing and refreshing single items; changing the
// attributes of a range (the run merge, wm2_runs.cpp); the window's widget.
//
// A window's selected region number (counted from 1) chooses the region an
// update works on; the operation makes it the current region (SET_CUR_REG,
// wm2_wnd.h), and a number that does not exist is an internal error that
// leaves status 200780. Failures the
// caller's data can cause leave a message number in the window's status
// (the first failure of an operation is kept) and the operation answers 0;
// handle errors and file-manager failures on work files are internal
// errors. Every change flags the rows it touches: 0x04 characters, 0x08
// attributes.
//
// Caller's files are open handles read from their first record in key 0
// order through a handle of the window manager's own; the caller's handle
// block is restored, so its position in the file is unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/codes.h"
#include "screen/internal/wm1.h"

struct ARB;

namespace wm {

// Window status values.
enum : uint32_t {
  kStChrEnd = 100000,      // the characteristic file did not end normally
  kStChrItem = 100010,     // a characteristic names an item the window does not hold
  kStChrBegin = 100020,    // a characteristic begins outside the region
  kStChrEndOut = 100030,   // a characteristic ends outside the region
  kStItmEnd = 101870,      // the item file did not end normally
  kStItmBegin = 101880,    // an item or widget begins outside the region
  kStItmEndOut = 101900,   // an item ends outside the region
  kStNoItem = kWmNoItem,   // the item to update or remove is not in the current region
  kStNoRegion = kWmNoRegion,  // the selected region does not exist
};

// The caller's characteristic record (40 bytes, the compiled CCHR layout):
// a word not used, begin row and column, rows and columns, mask, colour
// (u8), the item key (begin row and column of its item, 0 none).
inline constexpr size_t kCallerChrSize = 40;
namespace cchr_off {
inline constexpr size_t row = 4;
inline constexpr size_t col = 8;
inline constexpr size_t rows = 12;
inline constexpr size_t cols = 16;
inline constexpr size_t mask = 20;
inline constexpr size_t colour = 24;
inline constexpr size_t item_row = 28;
inline constexpr size_t item_col = 32;
}  // namespace cchr_off
struct CallerChr {
  int32_t row = 0, col = 0, rows = 0, cols = 0;
  uint32_t mask = 0;
  uint8_t colour = 0;
  int32_t item_row = 0, item_col = 0;
};
void caller_chr_put(uint8_t* r, const CallerChr& v);
CallerChr caller_chr_get(const uint8_t* r);

// A window's widget definition: 724 bytes.
inline constexpr size_t kWndWdgtSize = 724;

// Appends a region holding `text` (rows x columns of the window's text
// size, row-major; a shorter text ends at its first zero byte and the rest
// is blank; null for blanks) and copies the files' records into it;
// any file may be null. A window of scroll type 0 is emptied first. The
// new region is logged ("region 0x%08x of window 0x%08x written as N":
// the handles and the region's number; the window manager's log bit). 1 when the window's status is 0,
// else 0 (the region exists in both cases).
int wm_write_reg(Twnd* w, const char* text, ARB* items, ARB* chrs);
int wm_write_reg_ex(Twnd* w, const char* text, ARB* items, ARB* chrs, ARB* wdgts);

// Updates the selected region from the files (any may be null): its items
// refreshed, its widgets replaced, the window's box runs deleted and the
// runs merged. 1 when the status is 0; 0 when the region does not exist or
// the status is set.
int wm_upd_reg(Twnd* w, ARB* items, ARB* chrs);
int wm_upd_reg_ex(Twnd* w, ARB* items, ARB* chrs, ARB* wdgts);

// Gives the window a private copy of a 724-byte widget definition, or none
// (null); 1.
int wm_upd_reg_wdgt(Twnd* w, const uint8_t* def);
// The widget copy a box names by handle (a window's, wm_upd_reg_wdgt), or
// null when the handle names none.
const uint8_t* wm_wdgt_copy(uint32_t handle);

// Gives the window the client's menus of its next show (WmMenuEntry,
// screen.h); 1.
int wm_set_menus(Twnd* w, const std::vector<WmMenuEntry> (&menus)[kWmMenus]);

// Adds one item (a 232-byte item record) to the selected region with a run
// over it; 1, or 0 when the region does not exist or the item does not fit.
int wm_insert_itm(Twnd* w, const uint8_t* item, uint32_t bits, uint32_t change, uint8_t colour);
// Removes the item at `pos` of the selected region with the runs it owns,
// or only clears `bits` of them; 1, or 0 with status 200730 when there is
// no such item.
int wm_remove_itm(Twnd* w, Pos pos, uint32_t bits, uint8_t colour);
// Refreshes one item of the selected region from the caller's record
// (converting its value when its pending-conversion flag is set) and, with a
// change mask or a colour, changes its attributes; 1, or 0 when the region
// or the item does not exist.
int wm_upd_itm(Twnd* w, uint8_t* item, uint32_t bits, uint32_t change, uint8_t colour);
// Changes the attributes of a range of the selected region; 1 when the
// status is 0, and 1 with status 100010 (nothing changed) when the record
// names a missing item.
int wm_upd_chr(Twnd* w, const uint8_t* chr, uint32_t change);

// The item at the caller's record's begin in the current region, refreshed
// from the record; its handle, 0 with status 200730 when missing.
uint32_t upd_titm(Twnd* w, uint8_t* item);

// Writes the TITM record of `item` (the 232 bytes, its end and room for a
// snapshot of `disp_len` bytes, zero beyond) into the window's item file;
// the item's handle.
uint32_t add_titm(Twnd* w, Treg* reg, const uint8_t* item, int32_t end_row, int32_t end_col, uint16_t disp_len);
// The internal value a conversion block addresses (address modes 0 and 1,
// through a handle of its handle when the block says so); null for the
// other modes or an empty address.
uint8_t* item_value(const uint8_t* cnv);
// Refreshes a TITM record's snapshot from the text its display mode
// selects; `shown` is the item's text in the region (display mode 2 and 3).
void update_titm_snap(std::vector<uint8_t>* titm, const char* shown);

// Merges a run over the current region with the change mask (wm2_runs.cpp).
void upd_tchr(Twnd* w, const Chr& run, uint32_t change);

// The TWDGT records of a region's widgets (region 0: every widget).
std::vector<std::vector<uint8_t>> wm_region_wdgts(Twnd* w, uint32_t region);

// Creates a window's widget work file in `scope`.
ARB* make_twdgt_arb(uint32_t scope);

// Sets the window's status unless an earlier failure of the operation is kept.
void set_wnd_status(Twnd* w, uint32_t status);
// The window's run file and its second stream, created when missing.
ARB* wnd_chr_file(Twnd* w, const char* fail);
// Detaches the window's second run stream and forgets its widget copy; a
// window that goes calls it before its work files are closed.
void release_wnd_content(Twnd* w);

}  // namespace wm
