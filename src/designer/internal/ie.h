// The image editor's module state (designer/ie1.cpp): the open editors
// of the session, each behind a handle of the live-editor registry that
// its control block holds, the row-text table of the nesting levels and
// the editor that ran last.
//
// What holds: a control block's handle is followed only when it names a
// live editor; recurs_lvl counts the live editors, at most 9; an editor
// frees only the row texts of its own level; last_ie is cleared when its
// editor ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editors/ierec.h"
#include "formats/formats.h"
#include "screen/tmnet.h"
#include <deque>

struct ARB;
struct PCB;
struct TmnetResRef;

inline constexpr int kIePrompts = 7;
inline constexpr int kIePromptWidth = 48;  // the widest prompt window

// One open editor (ie_blk). The work files and windows join it as the
// session grows.
struct IeBlk {
  PCB* pcb = nullptr;
  uint32_t handle = 0;       // its handle in the live-editor registry
  int level = 0;             // its nesting level, 1 to 9
  uint32_t scope = 0;        // the scope level it was opened in
  uint8_t img[kDimgSize] = {};
  ARB* cres = nullptr;       // the resolved resources (none until a widget names one)
  uint32_t cres_count = 0;
  char ap[4] = {}, ver[3] = {};  // the application being designed
  ARB* lwdgt = nullptr;      // IE_LWDGT: the image window's widgets
  uint8_t bg_wdgt[kWdgtSize] = {};  // the background widget (byte 520: 200)
  // One byte per image row: the row item's modified state as the window
  // manager keeps it (2: typed over).
  std::vector<uint8_t> row_state;
  // The address handles the row items name (texts and state bytes),
  // released with the level's texts.
  std::vector<uint32_t> addr;
  // The session (ie_edit.cpp): the caller's files, the design files it
  // opened, its own work files, message lists and windows.
  ARB* img_fi = nullptr;     // the caller's IMAGE file (re-read with hold on a mode switch)
  ARB* itm_fi = nullptr;     // the caller's work files
  ARB* row_fi = nullptr;
  ARB* xcept_fi = nullptr;
  ARB* wdgt_fi = nullptr;
  ARB* row_disk = nullptr;   // the application's ROW, ITEM, CHR and ELEMENT files
  ARB* itm_disk = nullptr;
  ARB* chr_disk = nullptr;
  ARB* delem = nullptr;
  ARB* chr_copy = nullptr;   // the image's DCHR records
  ARB* litm = nullptr;       // IE_LITM, IE_LCHR, IE_CURS
  ARB* lchr = nullptr;
  ARB* curs = nullptr;
  uint32_t msg1 = 0, msg2 = 0;
  uint32_t srf = 0, wnd_bg = 0, wnd_img = 0, wnd_stat = 0;
  // The seven prompt windows (1: Row/Col), their items and characteristics
  // under their window numbers (IE_PITM, IE_PCHR), the texts the items
  // name and the two numbers of the Row/Col window.
  uint32_t wnd_prompt[kIePrompts] = {};
  ARB* pitm = nullptr;
  ARB* pchr = nullptr;
  ARB* pshow_itm = nullptr;  // the shown window's records (show_prompt)
  ARB* pshow_chr = nullptr;
  char prompt_txt[kIePrompts][3][kIePromptWidth] = {};
  char rc_num[2][4] = {};
  std::vector<uint32_t> prompt_addr;
  // The item CHANGE MODE took out for its dialog, put back when the
  // dialog's item is refused (none: empty).
  std::vector<uint8_t> itm_taken;
  // The caller's control block of the latest IE_INIT or IE_EDIT (the
  // designer's edits read its mode and changed flag) and item record
  // buffer (a paste of a new element names it there for reply 101), and
  // the designer's deferred edits in arrival order.
  uint8_t* ctl = nullptr;
  uint8_t* itm_buf = nullptr;  // the caller's item record buffer of the latest IE_EDIT
  std::deque<TmnetIeEdit> deferred;
  // The queued edit the editor works on (taken by the replies 76 to 81):
  // while its edit code is set, its target and size are the rectangle a
  // definition marks, without asking the operator.
  TmnetIeEdit deferred_edit{};
  bool design_ok = false;
  bool xview = false;        // the exception view
  bool rc_shown = false;     // the Row/Col window is up until the next key
  bool bell = false;
  uint8_t ie_row = 0, ie_col = 0;
};

// The editor a control block names: null when its handle names no live
// editor (a forged or stale handle is refused, never followed).
IeBlk* ie_blk_of(const uint8_t* ctl);
// The live editor a registry handle names, or null (stale or forged).
IeBlk* ie_blk_by_handle(uint32_t handle);
// Registers a new editor one level deeper: null when nine are open.
IeBlk* ie_open_blk();
// Ends an editor: frees its row texts, lowers recurs_lvl, releases its
// handle and clears last_ie when it named it.
void ie_close_blk(IeBlk* ie);
// The live editor of a level (1 to 9), or null.
IeBlk* ie_blk_at(int level);
// The end of a scope level: every editor opened in it or deeper ends as
// CANCEL would end it, without a show (the clean-up of rank
// SCOPE_CLEAR_EDITORS).
void ie_clr_scope(uint32_t level);
// The row text of a row (1 to 50) of a level (1 to 9): null when none.
char*& ie_line(int level, int row);
int ie_recurs_lvl();
// The editor that ran last (its handle; 0 none), and making one that.
uint32_t ie_last();
void ie_set_last(uint32_t handle);

// The window manager's look-up of the last editor's resolved resources
// (ie_get_res_info and ie_get_res of editors.h, through ie_on_res).
int ie_res_info(const TmnetResRef& id, uint8_t* out);
int ie_res_get(const TmnetResRef& id, uint8_t* buffer, uint32_t capacity);

// ---------------------------------------------------------------- opening the image
// The copies IE_INIT makes from the design files into the caller's work
// files, each over the records of the image key `img` (IMAGE layout):
// every ROW record blank-filled to its 296 bytes; every ITEM record as an
// ie_itm whose display size is not computed (0). 1, or an internal error
// ("Bad memory row file write ", "Bad row file read ", "Bad memory itm
// file write ", "Bad itm file read ").
int ie_copy_rows(ARB* rows, ARB* work, const uint8_t* img, uint32_t scope);
int ie_copy_items(ARB* items, ARB* work, const uint8_t* img, uint32_t scope);
// The cursor-position records of the IMAGE record's ten positions, from
// the caller's item work file: a position that names no item becomes
// 32767, 32767 in `img`; the item of a set one gets its record (element,
// occurrence, ordinal among the image's items in key order) with the flag
// of that position '1'. 1, or an internal error ("Bad start ", "Bad curs
// del ", "Bad curs write ").
int ie_load_curs(ARB* items, ARB* curs, uint8_t* img, uint32_t scope);

// ---------------------------------------------------------------- the row items
// The window item of an image row (232 bytes): an alphanumeric item of
// one row at (row, 1), `cols` wide, whose value is the text the handle
// text_h names (converted into the region at the next show) and whose
// modified state is the byte state_h names.
void ie_row_item(uint8_t* item, int32_t row, uint32_t cols, uint32_t text_h, uint32_t state_h);
// The row texts of the editor's level from the row work file (populate_itm):
// every row 1 to the image's rows gets its buffer of the image's width
// (made on first use), holding at most that many columns of its stored
// text, blank-filled, or blanks without a record; records past the last
// row are not shown. The row states are cleared, and `items` receives one
// row item per row, naming its buffer and its state byte.
void ie_populate_rows(IeBlk* ie, ARB* rows, uint32_t scope, std::vector<std::vector<uint8_t>>* items);
// The row work file rewritten from the row texts (upd_row): every record
// deleted ("Bad row del all "), then one DROW a row of the image, its
// first min(columns, 250) characters blank-padded ("Bad row write ").
void ie_upd_rows(IeBlk* ie, ARB* rows);
// True when a row was typed over (a row state of 2): the caller then
// marks the image changed.
bool ie_rows_typed(const IeBlk* ie);

// ---------------------------------------------------------------- widgets and resources (ie_wdgt.cpp)
// The master widget (kMwdgtSize bytes) of kind 5 of the widget work file
// at an item's position of the image: false, master left alone, when the
// item has none or there is no widget file.
bool ie_itm_master(const IeBlk* ie, const uint8_t* itm, uint8_t* master);
// True when the client draws the item itself (populate_chr leaves its
// cells): the client draws widgets (feature 0x200) and the item has a
// master widget of a type other than 20.
bool ie_itm_drawn_by_client(bool client_widgets, const uint8_t* master);
// IE_LWDGT from the widget work file and the item work file
// (populate_wdgt): the free widgets (kind 6), one widget per item (its
// own of kind 5 or a plain field of type 20), then the background widget
// (the frame's of kind 2 under the image's of kind 3), which the editor
// keeps with 200 at its byte 520. The resolved resources are made again
// for them. False when the image has no background widget (the editor
// then keeps a default one).
bool ie_populate_wdgt(IeBlk* ie);
// The resources a widget's master names (get_resources): every RESOURCE
// record of its name (master's resource application, or the edited one),
// slots 0 to 10, into the editor's resolved-resource file (one number
// for equal records), each numbered in the widget's slot as a type-2
// reference whose handle is the editor's. Nothing for a 'Z' widget, a blank name, an application
// APPL lacks or a RESOURCE file that cannot be opened.
void ie_get_resources(IeBlk* ie, uint8_t* wdgt, const uint8_t* master);
// The same over an open RESOURCE file `dres` of (ap, ver): a record whose
// slot is past the widget's eleven or whose stated data length passes the
// record read is skipped with a log line.
void ie_res_from_dres(IeBlk* ie, ARB* dres, uint8_t* wdgt, const uint8_t* name, const char* ap, const char* ver);
// The resolved-resource file's record `no` into rec (kResMaxSize bytes):
// its length, or 0 when there is none.
uint16_t ie_cres_read(IeBlk* ie, uint16_t no, uint8_t* rec);
// The ELEMENT record (kDelemSize bytes) of an item's data element
// (get_delem): from the editor's ELEMENT file for the edited application,
// else from that of the item's application when APPL holds it (version
// "00" for a system application). False when it cannot be read.
bool ie_get_delem(IeBlk* ie, const uint8_t* itm, uint8_t* delem);
// An application id of three digits or capitals and a two-digit version
// that APPL holds.
bool ie_known_ap(const char* ap, const char* ver);
// Every record of a stream from its start (each_rec of the editor's work
// files), record area put back after.
void ie_each_rec(ARB* a, uint16_t rlen, const std::function<void(const uint8_t*, uint16_t)>& fn);
// Closes the editor's widget and resolved-resource files.
void ie_close_wdgt(IeBlk* ie);

// ---------------------------------------------------------------- characteristics and boxes (ie3.cpp)
// Stores a DCHR record into the editor's DCHR copy (add_chr, or with
// toggle_bit toggle_chr): a box whole, replacing the record at its
// position; any other record merged into each row it covers
// (ie_merge_row). False, nothing changed, when its rectangle does not lie
// in the image or a run would start on the first cell of a box.
bool ie_store_chr(IeBlk* ie, const uint8_t* rec, uint32_t toggle_bit);
// Reads with hold the record whose key 0 rec holds into rec (the
// handle's record area left at rec, for a rewrite or delete): false when
// there is none.
bool ie_read_hold(ARB* a, uint8_t* rec, uint16_t len);
// Deletes the record that starts exactly at (row, col) (del_box): true
// when there was one.
bool ie_del_box(IeBlk* ie, uint32_t row, uint32_t col);


// ---------------------------------------------------------------- the display rebuilt (ie_edit.cpp)
// The row items, the widgets and the characteristics (editable or not)
// built again, then the image window refreshed.
void ie_rebuild(IeBlk* ie, bool editable);
// The display rows and columns of an item from its data element
// (get_itm_dspl_size), set into the ie_itm; a conversion message goes on
// the first message list.
void ie_itm_dspl(IeBlk* ie, uint8_t* itm);

// ---------------------------------------------------------------- rows and columns (ie4.cpp)
// What a rewrite does with one record.
inline constexpr int kIeRecKept = 0, kIeRecChanged = 1, kIeRecDropped = 2;
// Every record of a work file through fn (a copy of `rlen` bytes, which
// fn may change): when fn changed or dropped any, every record leaves the
// file and the kept and changed ones are written again (bad_del,
// bad_write: the internal errors). True when the file changed.
bool ie_rewrite_recs(ARB* file, uint16_t rlen, const std::function<int(uint8_t*)>& fn, const char* bad_del,
                     const char* bad_write);
// True when the image's last row holds no text, item, characteristic,
// translation exception or widget.
bool ie_last_row_empty(IeBlk* ie);
// The operations on the control block's cursor row (and column), each
// flushing the row texts, marking the image changed and rebuilding the
// display editable: a blank row inserted (refused with the bell while the
// last row is not empty), the row deleted, a column inserted (mode 1) or
// deleted (mode 2) on the row (refused, nothing changed, when an item of
// the row covers the column or, inserting, reaches the last column), the
// row's contents centred. False when refused.
bool scr_insert_line(IeBlk* ie, uint8_t* ctl);
bool scr_delete_line(IeBlk* ie, uint8_t* ctl);
bool scr_mv_char(IeBlk* ie, uint8_t* ctl, int mode);
bool scr_center(IeBlk* ie, uint8_t* ctl);

// ---------------------------------------------------------------- items, widgets and cursor positions (ie_itm.cpp)
// The replies that prepare an item dialog (scr_def_itm).
inline constexpr int kIeReplyPaste = 101, kIeReplyAdd = 265, kIeReplyChange = 268;
// An item's key: the image key, 3 blanks, the row and column when given.
void prep_ditm_key(uint8_t* itm, const uint8_t* img, const uint32_t* row, const uint32_t* col);
// The first item in key order on `row` whose display columns cover `col`
// (find_mitm), copied into out (kIeItmSize bytes) when given.
bool ie_find_mitm(IeBlk* ie, uint32_t row, uint32_t col, uint8_t* out);
// The master widget of `kind` starting exactly at (row, col) (find_wdgt),
// copied into out when given; false without a widget work file.
bool ie_find_wdgt(IeBlk* ie, uint32_t row, uint32_t col, uint32_t kind, uint8_t* out);
// True when the rectangle overlaps an item of the image other than `itm`
// (by key; null: none left out), items starting on earlier rows included
// (itm_overlaps).
bool ie_itm_overlaps(IeBlk* ie, const uint8_t* itm, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols);
// add_itm: refused (false, nothing changed) for a blank element name, a
// display size past the image, an overlap or a free widget at its start;
// else the row text under it blanked, the item written and the display
// rebuilt. `itm` gets its display size.
bool ie_add_itm(IeBlk* ie, uint8_t* itm);
// del_itm: the item covering (row, col) copied out (when asked) and
// deleted, the image marked changed, the display rebuilt.
bool ie_del_itm(IeBlk* ie, uint8_t* ctl, uint8_t* copy, uint32_t row, uint32_t col);
// add_wdgt: refused when an item covers its position (check_items) or a
// free widget starts there; else written and the display rebuilt.
bool ie_add_wdgt(IeBlk* ie, const uint8_t* master, bool check_items);
// del_wdgt: the master of `kind` at (row, col) copied out (772 bytes,
// when asked) and deleted, the display rebuilt.
bool ie_del_wdgt(IeBlk* ie, uint8_t* copy, uint32_t kind, uint32_t row, uint32_t col);
// The item dialog's buffer prepared at the cursor for ADD MODE, CHANGE
// MODE or the designer's paste (101); 1 with the action code 1 or 7, 0
// when there is nothing to do there.
int scr_def_itm(IeBlk* ie, uint8_t* ctl, uint8_t* buf, int reply);
// The free widget at the cursor into buf with the action code of its
// widget type (scr_mod_wdgt); 0 when there is none.
int scr_mod_wdgt(IeBlk* ie, uint8_t* ctl, uint8_t* buf);
// The widget dialog of a widget type: 1, 2, 3, 4, 5, 90 give 12, 13, 14,
// 10, 18, 20; another 0.
uint8_t ie_wdgt_dialog(uint8_t wtype);
// A widget dialog's buffer over a marked rectangle: the free widget that
// starts at `start`, or a new one there of `wtype` with pi_init_mwdgt's
// defaults, sized end - start + 1 as marked (signed_size) or by the
// absolute differences plus 1.
void ie_new_wdgt(IeBlk* ie, uint8_t* buf, const uint32_t* start, const uint32_t* end, uint8_t wtype, bool signed_size);
// The cursor-position record of the item starting exactly at the cursor
// into curs_buf, written first with ten blank flags when new
// (scr_img_rc); 0 when no item starts there.
int scr_img_rc(IeBlk* ie, uint8_t* ctl, uint8_t* curs_buf);

// ---------------------------------------------------------------- a block of rows moved (ie4.cpp)
// The rows a block move sets aside: their texts and every record of the
// image on them.
struct IeRowBlock {
  uint32_t first = 0;
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> items, chrs, xcepts, wdgts5, wdgts6;
};
// Rows first to last (first <= last, in the image) taken out into the
// block, the rows below them moved up to close the gap, the display
// rebuilt read-only; the image marked changed.
void ie_block_take(IeBlk* ie, uint8_t* ctl, uint32_t first, uint32_t last, IeRowBlock* b);
// The block put back from row `dest` (its rows then end in the image):
// a gap of blank rows opened there by scr_insert_line, the texts and
// records written at their rows moved by dest - first, the display
// rebuilt editable.
void ie_block_put(IeBlk* ie, uint8_t* ctl, IeRowBlock* b, uint32_t dest);

// ---------------------------------------------------------------- saving (ie5.cpp)
// The image's records of a design file replaced by `recs` (each `rlen`
// bytes, key 0 their first key_len; trim: stored without trailing
// blanks): the old ones read first, the new ones rewritten over them by
// key or written, the leftovers deleted last. False with the failing
// status in *stat, the file given its old records back.
bool ie_replace_image(ARB* disk, uint16_t rlen, uint16_t key_len, bool trim, const uint8_t* img,
                      const std::vector<std::vector<uint8_t>>& recs, uint32_t scope, uint32_t* stat);
// The ten cursor positions of the IMAGE record from the cursor-position
// records: each flag '1' gives the position of the item of the record's
// ordinal (by ordinal only); 32767, 32767 where none. Into the editor's
// record and into img when given.
void ie_save_curs(IeBlk* ie, uint8_t* img);
// The image saved (scr_save): the row texts flushed, the rows holding
// text written to ROW, the items cut to 204 bytes to ITEM, the
// characteristics to CHR, the cursor positions into img. False with the
// first failing status in *stat: the files saved before it hold the new
// image, it and those after it the old one. The changed flag is left.
bool scr_save(IeBlk* ie, uint8_t* img, uint32_t* stat);

// ---------------------------------------------------------------- the designer's edits (ie_gui.cpp)
// The design check of a change (ie_check_mode): true in change mode, or
// when the operator switched to it.
bool ie_check_mode(IeBlk* ie, uint8_t* ctl);
// A designer error (report_err): the text becomes the system error text
// and message 200650 goes on the second message list, shown at the next
// display.
void ie_report_err(IeBlk* ie, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The queued edits applied under a command reply (60 to 64, 70, 71, 73,
// 103): 0 with none queued, else 1; the queue is emptied.
int apply_deferred_edits(IeBlk* ie, int command);
