// The item services of the image loop (frames/fpimg.h): which items of an
// image may be entered in the current mode and phase and with which
// character attributes (prep_itm and its protection tests), writing and
// updating the image's region in the window manager (upd_scr,
// upd_itm_chrs), showing items (dspl_itm, auto_dspl), checking entered
// values (strong_edit, edit_alp), showing the screen until an acceptable
// option comes (show_scr), the client's menus, the cursor position and the
// two message lists of a screen (new_msg, chk_msg).
//
// The item's words live in its entry of the PCB's item table (PiItmEnt,
// procrt/pidata.h); its compiled record is the CITM record
// (formats/internal/emfmt.h), whose conversion block gives the element type, the
// length and the alphanumeric edit mask. The value before entry is the
// value as the item was last shown (PiItmEnt::before).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frames/internal/fp.h"  // upd_itm_chrs, auto_dspl, set_curs_pos, dsgn_err
#include "screen/screen.h"

struct PiImgEnt;

// The character-attribute word of an item not yet computed.
inline constexpr uint32_t kFpChrUnset = 0xFFFFFFFFu;
// Attribute bits the item services set.
inline constexpr uint32_t kFpAttrHidden = 16;        // the item is not shown
inline constexpr uint32_t kFpAttrError = 512;        // a failing item is highlighted
inline constexpr uint32_t kFpAttrEnter = 0x80001;    // enterable
inline constexpr uint32_t kFpAttrRemove = 0x81011;   // removed from a run before it is set again
inline constexpr uint32_t kFpAttrCursor = 12;        // bits 8 and 4: the run takes the cursor

// The blank rules and character rules of an alphanumeric item (CITM
// switches at CITM_SW_57: the blank rule, then the character rule).
enum : uint8_t { kFpBlankNone = 0, kFpBlankTrail = 1, kFpBlankAny = 2 };
inline constexpr int kFpItmBlankRule = 0;  // offset in CITM_SW_57
inline constexpr int kFpItmCharRule = 1;
// CITM_SW_60 set: the item refuses to be left unchanged (300070).

// Cursor requests (PCB::curs_req) and the position word set_curs_pos
// takes: the row in the high half, the column in the low half (signed).
enum : uint8_t { kCursNone = 0, kCursRowCol = 1, kCursSaved = 2, kCursDefault = 4, kCursField = 7 };
inline uint32_t fp_curs_pos(int32_t row, int32_t col) { return uint32_t(uint16_t(row)) << 16 | uint16_t(col); }
inline int32_t fp_curs_row(uint32_t pos) { return int16_t(pos >> 16); }
inline int32_t fp_curs_col(uint32_t pos) { return int16_t(pos & 0xFFFF); }

// The image's items: the item-table indices first..last of the image's
// CIMG record (first 0: none).
struct FpItmRange {
  uint16_t first = 0, last = 0;
  bool empty() const { return first == 0; }
};
FpItmRange fp_img_items(const uint8_t* cimg);
// Whether the user may not read an item: it has a security class for
// reading (or access control is on) and the right "itemRead" is denied.
bool fp_itm_unreadable(PCB* pcb, const uint8_t* citm);

// The characteristic runs (CCHR records) the process sees: its own copy
// once it changed a run, else its module's, which every process running
// the module shares (null without a module). fp_own_chr_file is the
// process's copy, made from the module's runs at the first call; every
// change of a run goes through it. A copy of another module than the
// process's is dropped first.
ARB* fp_chr_file(PCB* pcb);
ARB* fp_own_chr_file(PCB* pcb);
// Closes the process's copy of the runs (when the PCB is freed).
void fp_chr_forget(PCB* pcb);
// The compiled item of item-table index i, and the address and length of
// its value in the process's data (null when it has no place).
uint8_t* fp_itm_value(PCB* pcb, const uint8_t* citm);
uint16_t fp_itm_len(const uint8_t* citm);
uint8_t fp_itm_type(const uint8_t* citm);
// The window manager's 232-byte item record of a compiled item (screen.h
// wm_insert_itm), shown or, for a BLANK, empty; its address words name the
// item's value and, when given, the caller's update state through handles
// the process holds until fp_release_itm_handles (its tables go).
using FpItemRecord = std::array<uint8_t, wm::kItemSize>;
FpItemRecord fp_item_record(PCB* pcb, const uint8_t* citm, bool shown = true, uint8_t* upd_state = nullptr);
// The same, shown, for entry k of the item table (1 to the item count,
// its record set), its value's layout entry found once (pi_itm_value).
FpItemRecord fp_item_record_at(PCB* pcb, uint16_t k);
void fp_release_itm_handles(const PCB* pcb);
// The report image number of the current image (0 when it has none), which
// a report item copy carries in its first word.
uint32_t fp_rpt_img_no(const PCB* pcb);

// Item preparation: the menu, add, key-entry or generic variant by
// process type and INTERACTIVE PHASE.
void prep_itm(PCB* pcb, const uint8_t* cimg);
// The protection tests: 1 when the item is protected.
int protect_in_live_opns(PCB* pcb, const uint8_t* citm);
int protect_key(PCB* pcb, const uint8_t* citm);
int protect_against_user(PCB* pcb, const uint8_t* citm);
int protect_constrained_segment(PCB* pcb, const uint8_t* citm);
// Writes the image's region (or updates it when reattached) with its items
// and their runs, and sets the cursor request when none is pending: to the
// image's start position of the level the phase names (the ten row and
// column pairs at CIMG_I104, kFpNoStart = none), else to the first item
// that takes the cursor.
inline constexpr int32_t kFpNoStart = 32767;
void upd_scr(PCB* pcb, PiImgEnt* img, int reattached);
// Every item of the image gets its character-attribute word unset.
void reset_itm_sig(PCB* pcb, const uint8_t* cimg);
// Shows the items whose edit-needed flag is set.
void dspl_itm(PCB* pcb, const uint8_t* cimg);
// Checks the entered values of the image's items: 1 when every item passed.
int strong_edit(PCB* pcb);
// Highlights an item (iitm index) as in error (on 1) or clears the
// highlight (on 0); an item highlighted is shown again.
void fp_itm_error(PCB* pcb, uint16_t item, int on);
// Checks one alphanumeric item against its blank rule, character rule and
// edit mask: 1 when it passes, else 0 with the message added to the
// process's message list (and '*' positions restored from the value
// before entry).
int edit_alp(PCB* pcb, uint16_t item);
// Shows the screen and returns when an acceptable option came (stored in
// OPTION). `input` 0 paints without waiting (OPTION becomes 261); `msgs`
// the caller's messages; `first` the first pass; `flag` in/out the
// keep-display request (show block bit 0x80). 1; kShowNoReply when no
// operator's reply comes (the front end has told why: the show is
// cancelled); 0 when the show failed.
inline constexpr int kShowNoReply = -1;
int show_scr(PCB* pcb, PiImgEnt* img, int input, uint32_t msgs, int first, int* flag);
// The client's menus, handed to the window manager for the next show: the
// current image's option children (in phase 1 of an INPUT or TBLSRC
// process those above ENTRY LEVEL disabled, in phase 6 those with any
// level), and the option children of the first image of the associated
// menu module.
void bld_menus(PCB* pcb);
// One menu: the option children of a module's first image; of the PCB's
// current image, disabled by phase.
struct PlModule;
struct WmMenuEntry;
void bld_img_menu(const PlModule* m, std::vector<WmMenuEntry>* out);
void rebuild_cimg_cmenu(PCB* pcb, std::vector<WmMenuEntry>* out);
// Resolves the PCB's cursor row and column to an item, first among the
// image's items, then among the run-time items DEFINE added: 1 when found.
int curs_to_itm_pos(PCB* pcb, PiImgEnt* img);
// Forgets the cursor item and blanks its name in the option record.
void fp_clear_curs_itm(PCB* pcb);
// The run-time item the cursor stands on (null: none, or the cursor item
// is one of the image's).
struct IiDynItm;
const IiDynItm* fp_curs_rt_itm(const PCB* pcb);
void save_curs_pos(PCB* pcb);
void restore_curs_pos(PCB* pcb);
// The message lists of a screen: chk_msg answers 1 when the current list
// holds something new against the previous one (the last severity seen
// goes to *severity); new_msg does the same, empties the previous list
// and swaps the two.
int chk_msg(uint32_t current, uint32_t previous, uint16_t* severity);
int new_msg(uint32_t* current, uint32_t* previous, uint16_t* severity);
// The PCB's previous message list (the second of its lists until swapped).
uint32_t fp_msg_prev(PCB* pcb);
// Closes the process's scan handles.
void clear_scan_arbs(PCB* pcb);
// Predefined fields the item services read (0 while the areas are not
// placed): ENTRY LEVEL, INTERACTIVE PHASE, MODE, OPERATIONAL PHASE, and the
// OPTION word.
uint8_t fp_entry_level(const PCB* pcb);
void fp_set_entry_level(PCB* pcb, uint8_t level);
uint8_t fp_phase(const PCB* pcb);
uint8_t fp_mode(const PCB* pcb);
uint8_t fp_op_phase(const PCB* pcb);
uint16_t fp_option(const PCB* pcb);
void fp_set_option(PCB* pcb, uint16_t option);
// The window of the image now shown (0: none).
uint32_t fp_img_window(PCB* pcb);

// The name of an option code from the token group "OPT" (its number when
// the group has none) into out (31 bytes); returns out.
const char* fp_opt_name(uint16_t option, char* out);
// Writes to the widget trace (KIVO_WDGT_LOG) when its mask
// (KIVO_WDGT_LOG_BITS) has one of the bits, and flushes it.
inline constexpr uint32_t kFpLogShow = 0x01;  // the options the operator pressed
void fp_dbg_log(uint32_t bits, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
