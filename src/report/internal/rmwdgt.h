// Report widgets (module "RMWDGT"): an image's widgets copied into a
// report buffer's widget file (the 716-byte record, formats/rptwdgt.h),
// bound to their items, coloured and flagged from the image's cells, sized
// through the print manager; items that float moved left over blank
// columns with their widgets.
//
// What holds:
// - An image is named by its image block (report/internal/rmimg.h), header
//   and text, its cells in its expanded image.
// - A widget's item and snapshot words are handles of copies in the
//   report's pool (rm_snap_handles), never addresses.
// - Two widgets at one place of one image (a box and its label) are both
//   kept: the widget file's key allows duplicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct ARB;
struct RmBuf;
struct rpt_blk;

// The next widget id: a process-wide counter, one for every widget copied
// and every region.
uint32_t nxt_wdgt_id();

// Float modes and grab kinds the report tells apart.
enum : uint8_t {
  kFloatWithItems = 1,   // floats with its item
  kFloatCompress = 2,    // moves with compression
  kFloatBoth = 3,
  kFloatFixed = 4,
  kGrabInternal = 3,     // grab kinds 3 and ';' take the item's internal value
  kGrabFixed = 4,        // grab kinds 4 and 5 never move
  kGrabKept = 5,         // grab kind 5 is always kept
};

// Copies the widgets of `widgets` (724-byte compiled widget records: the
// 652-byte definition, then the name) of image `block` into the buffer's
// widget file.
void copy_wdgts(RmBuf* buf, rpt_blk* rpt, uint8_t* block, ARB* widgets);
// The widget's fields by role. A text without what follows its first NUL
// and without trailing blanks; the widget's own 256-character text so
// trimmed; its data text (the snapshot, data length long; empty without
// one); whether it is bound to an item; the conversion block of its item
// (null without one); whether that item is a number keeping a trailing
// sign.
std::string_view rwdgt_trimmed(std::string_view t);
std::string_view rwdgt_label_text(const uint8_t* w);
std::string_view rwdgt_data_text(const uint8_t* w);
bool rwdgt_has_item(const uint8_t* w);
const uint8_t* rwdgt_item_cnv(const uint8_t* w);
bool rwdgt_trailing_sign(const uint8_t* w);
// The text a print manager shows for a widget, before its characters are
// translated: without an item `data` (when not empty), else its data text,
// else its own text; an item widget without an external form is the
// internal error (named for `module`) and shows its own text; a picture
// shows none (false); else the item's external form without trailing
// blanks, with a code 1 for the sign column of a trailing-sign number that
// does not end in "-".
// Hands `fn` a copy of each record of a buffer's widget file, read from its
// first by the fast sequential read, whose widget type is not null (255)
// and whose row is `row`; an unreadable file ends the walk.
void rwdgt_each_of_row(ARB* a, int64_t row, const std::function<void(uint8_t*)>& fn);
bool rwdgt_raw_text(const uint8_t* w, std::string_view data, const char* module, std::string* text);
// Sizes a report widget record through the print manager's wdgt_size
// slot; 1 when it is kept.
int size_wdgt(rpt_blk* rpt, uint8_t* w);
// The widget's text (its snapshot, or its own 256 characters) into `out`;
// its length without trailing blanks.
size_t get_wdgt_text(std::string* out, const uint8_t* w);
// The text of the widget's item in the image (grab kind 3 or ';': the
// item's internal value) becomes its snapshot; the item's rows are blanked.
void take_snapshot(uint8_t* w, rpt_blk* rpt, uint8_t* block);
// The bold, underline and invisible flags and the unset colours of a
// widget of kind 5 or 6 from the image cell at its place.
void apply_characteristics(uint8_t* w, const uint8_t* block);
// The justification of an item widget from its item's alignment: 2 left or
// justified, 3 right, 1 centred, else 255.
uint8_t default_wdgt_justification(const uint8_t* w);
// 1 when an item of the image floats.
int float_items_present(rpt_blk* rpt, const uint8_t* block);
// Floats the image's items left over blank columns, with their widgets in
// `widgets` (report widget records).
void float_item(rpt_blk* rpt, uint8_t* block, ARB* widgets);
// The image text with the widgets of the image marked by letters "a", "b"
// ... cyclically: rows of the image's width.
std::string mark_wdgt_locations(const uint8_t* block, ARB* widgets);
// Moves the widget bound to the item at (row, column) of the image left by
// `m` columns and right by the printed width of `d` blanks, when its float
// mode lets it float with its item.
void float_itm_wdgt(rpt_blk* rpt, ARB* widgets, uint16_t img, int32_t row, int32_t col, int32_t m, int32_t d);
// Blanks the image text under the item's rows (the columns of the item).
void obscure_txt(uint8_t* block, const uint8_t* itm);
// The report item at the widget's image, row and column into `itm`
// (kCitmSize bytes); 0 when there is none.
int rm_get_owdgt_itm(rpt_blk* rpt, const uint8_t* w, uint8_t* itm);
// Moves every widget of the file up by `rows` rows.
void offset_wdgts(ARB* widgets, int32_t rows);
// Logs every widget of the file at mask 16 under a title.
void dbg_log_wdgts(ARB* widgets, const char* title);
// Logs the cell attributes of the image at mask 256.
void log_chr(const uint8_t* block);
// The float distance of a report item (CITM): -1 when it does not float.
int32_t rm_itm_float(const uint8_t* itm);
