// Frame widgets: the process's "--- WIDGET" records are filled from the
// compiled widgets of the current image (fp_fill_rwdgt), ILF code may change
// them, and they come back as run-time widgets in the process's widget work
// file (fp_fill_cwdgt), which the window manager is given (fp_use_rwdgt).
// The keys the client reports as selected go into "--- SLCTKEYS".
//
// Run-time widget (CWDGT): the WDGT record's layout (formats/internal/emfmt.h:
// position, resource slots, kind, the 484-byte property block, the nine
// property words, the resource kind, name and application) with the
// run-time fields in the bytes a compiled widget leaves free (CWDGT_*).
//
// What holds: table widgets carry their table text (a handle), -1 while not
// loaded, 0 when no table; a client's key list is never read past its
// received length. A table text is a block of the showing process's pool,
// owned by its widget: released when that widget's table is loaded again,
// and at the latest when the pool's level ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/descriptors.h"
#include "formats/design.h"
#include "screen/screen.h"
#include "screen/widgets.h"

struct ARB;
struct PCB;

// ---------------------------------------------------------------- "--- WIDGET" record

// One record of the process's "--- WIDGET" file (the runtime application's
// WIDGET file): 736 bytes, of which the fields below fill the first 604;
// the rest is left zero. The frame widgets write it (make_rwdgt) and read
// it back (make_cwdgt), ENABLE and DISABLE find a widget by its name (the
// label source) and set its enabled character, and a subprocess's start
// saves and restores whole records; all of them use these offsets.
inline constexpr int kRwdgtSize = 736;
enum RwdgtOff : int {
  RWDGT_KIND = 0,       // u32 widget kind
  RWDGT_ROW = 4,        // i32
  RWDGT_COL = 8,        // i32
  RWDGT_LABEL_SRC = 12, // 30 label source (the widget's name)
  RWDGT_RES_NAME = 42,  // 30 tooltip source: the resource name
  RWDGT_RES_AP = 72,    // 3 resource application (blank: the module's)
  RWDGT_RES_FLAG = 75,  // u8 resource kind, "Z" none
  RWDGT_PROPS = 76,     // 484 property block (master widget bytes 136-619)
  RWDGT_WORDS = 560,    // 36 nine property words (master bytes 736-771)
  RWDGT_ROWS = 596,     // i32 height
  RWDGT_COLS = 600,     // i32 width
  RWDGT_USED = 604,     // the bytes from here to the record's end stay zero
};
inline constexpr int kRwdgtNameLen = 30;
static_assert(RWDGT_PROPS + 484 == RWDGT_WORDS && RWDGT_WORDS + 36 == RWDGT_ROWS);
static_assert(RWDGT_COLS + 4 == RWDGT_USED && RWDGT_USED <= kRwdgtSize);

// ---------------------------------------------------------------- run-time widget

enum CwdgtOff : int {
  CWDGT_TABLE = 112,     // u32 table text handle (0 no table, 0xFFFFFFFF not loaded)
  CWDGT_PCB = 636,       // u32 handle of the invoking PCB
  CWDGT_FNO = 640,       // u32 frame number
  CWDGT_IMG = 644,       // u32 image number
  CWDGT_HASH = 648,      // u32 table-source hash
  CWDGT_LABEL_SRC = 652, // 30 label source
};
static_assert(CWDGT_TABLE == WDGT_KIND + 4 && CWDGT_TABLE + 4 == WDGT_ATTR);
static_assert(+CWDGT_PCB == WDGT_DRAG + 36 && +CWDGT_LABEL_SRC == +WDGT_NAME);
inline constexpr uint32_t kTableNotLoaded = 0xFFFFFFFFu;

// Fields of the property block and the nine words, as offsets in the
// property block (WDGT_ATTR / RWDGT_PROPS) and in the words (WDGT_DRAG /
// RWDGT_WORDS).
enum WdgtPropOff : int {
  WPROP_LABEL = 1,     // 256 label (the widget's text)
  WPROP_TOOLTIP = 259, // 60 tooltip
  WPROP_INTERCEPT = 360,  // '1': the item's widget is intercepted at once (option 331 on reaching it)
  WPROP_ENABLED = 370, // '0' disabled, '1' enabled, blank decide
  WPROP_TYPE = 404,    // u8 widget type ("Z" table: master byte 540, the drop target)
  WPROP_GROUP = 414,   // 30 group name
  WPROP_LOAD = 463,    // table-load flag: '1' always, blank on the first display
};
// The enabled character as ENABLE and DISABLE find it in a "--- WIDGET" record.
inline constexpr int RWDGT_ENABLED = +RWDGT_PROPS + WPROP_ENABLED;
static_assert(RWDGT_ENABLED == 446);
static_assert(+WDGT_ATTR + WPROP_ENABLED == 486 && +WDGT_ATTR + WPROP_TYPE == 520);
static_assert(mwdgt::border + WPROP_TYPE == mwdgt::wtype && mwdgt::border + WPROP_INTERCEPT == 496);
// The same bytes as the widget definition names them for the window
// manager and the client's tokens (screen/internal/wdgtdef.h).
static_assert(+WDGT_ATTR + WPROP_LABEL == wdef::label && +WDGT_ATTR + WPROP_TOOLTIP == wdef::tooltip);
static_assert(+WDGT_ATTR + WPROP_INTERCEPT == wdef::event_dflt && +WDGT_ATTR + WPROP_ENABLED == wdef::enabled);
static_assert(+WDGT_ATTR + WPROP_TYPE == wdef::wtype && +WDGT_ATTR + WPROP_GROUP == wdef::group);
static_assert(+WDGT_ATTR + WPROP_LOAD == wdef::table_load && +CWDGT_TABLE == wdef::long_text);
static_assert(+WDGT_ATTR + (mwdgt::colours - mwdgt::border) == wdef::colours && +WDGT_KIND == wdef::parent_type);
static_assert(+WDGT_RES == wdef::res && +WDGT_POS == wdef::row && +CWDGT_PCB + 16 == wdef::kSize);
enum WdgtWordOff : int {
  WWORD_TBL_AP = 0,    // 3 table-source application
  WWORD_TBL_NAME = 3,  // 30 table-source name
  WWORD_TBL_INVOC = 33,// u8 its invocation type
  WWORD_OPTION = 34,   // u16 the option code the widget stands for
};
inline constexpr uint8_t kWdgtTypeTable = 'Z';
inline constexpr int kSlctKeySize = int(kWmSlctKeyLen);  // one selected key of the client
// The widget trace's bit (KIVO_WDGT_LOG_BITS) of the fills and uses here.
inline constexpr uint32_t kFpLogWidgets = 0x02;

// ---------------------------------------------------------------- the handle's record area

// The record area, lengths, key and mode of a "--- WIDGET" (or SLCTKEYS)
// handle, put back when it ends. The handle's record area is the process's
// (ILF reads the file's records there), so whoever reads or writes the
// file with a buffer of its own keeps one of these.
using RwdgtHandleKeep = FmArbKeep;

// ---------------------------------------------------------------- entry points

// The session's standard toolbar process (its PCB as start-up loaded it;
// null: none), whose widgets join every image's for graphical clients.
void fp_set_std_toolbar(PCB* toolbar);
// Fills the process's "--- WIDGET" file for the image: its widgets, then,
// for a graphical client, the standard toolbar's.
void fp_fill_rwdgt(PCB* pcb, const uint8_t* cimg);
// Writes the image's widgets into "--- WIDGET" (a handle of it), in this
// order: kinds 6 and 4 of the image, the items' widgets, the option
// children's (numbered from *counter on), the image's, the frame's.
void fill_rwdgt_from_pcb(ARB* rwdgt, PCB* pcb, const uint8_t* cimg, uint32_t* counter);
// A compiled widget as a "--- WIDGET" record.
void make_rwdgt(PCB* pcb, uint8_t* out, const uint8_t* wdgt, uint32_t kind);
// The run-time widget of a "--- WIDGET" record; its kind.
uint32_t make_cwdgt(uint8_t* out, const uint8_t* rwdgt, PCB* pcb, const uint8_t* cimg);
// Refills the process's widget work file from "--- WIDGET": its handle.
ARB* fp_fill_cwdgt(PCB* pcb, const uint8_t* cimg, int load_tables);
// The option widgets (kind 8) of the process's widget work file as the
// last fill left it, each a 724-byte record, by the option it stands for.
const std::map<uint16_t, std::vector<uint8_t>>& fp_option_widgets(PCB* pcb);
// Refills the work file and hands it to the window manager; 1. Tables are
// loaded on the first display of an image (after fp_fill_rwdgt).
void fp_use_rwdgt(PCB* pcb, const uint8_t* cimg);
int fp_use_rwdgt_ex(PCB* pcb, int load_tables);
// Stores the client's selected keys (272-byte entries, `len` bytes received)
// in "--- SLCTKEYS": entries up to the first whose first word is all ones,
// never past the received length. The number written.
int fp_fill_slctkeys(PCB* pcb, const uint8_t* list, size_t len);
// The immediate-intercept walk before an image is shown: while the cursor
// reaches, one after another, enterable items whose widgets carry the
// intercept mark, each runs image event point 43 and frame event point 24
// with OPTION 331, as long as they leave OPTION, ERRORS and WARNINGS as
// they were; OPTION is restored afterwards. The number of items walked.
int fp_intercept_walk(PCB* pcb);
// 1 when the widget's option is not available now.
int widget_should_be_disabled(PCB* pcb, uint16_t option);
// Places a widget relative to the image: row 0 centres it, a negative row
// counts from the last row; the same for the column.
void adjust_relative_pos(uint8_t* cwdgt, const uint8_t* cimg);
// The table-source hash of a widget's table-source application and name.
uint32_t fp_tbl_hash(const uint8_t* ap3, const uint8_t* name30);

// The table text of a table widget's process: the text its table-source
// run produced, a block of `pcb`'s pool that the caller owns from then on,
// or null (frames/fptbl.cpp).
char* load_table_proc(PCB* pcb, const uint8_t* cwdgt);
// Forgets the table texts held in pools of `level` or deeper (a level's
// end, before its pools go).
void fp_tbl_clr_scope(uint32_t level);
// The text held for a table handle, or null: null too for a handle whose
// text was released (the widget's table loaded again, or the level of the
// pool it lived in ended).
const char* fp_table_text(uint32_t handle);

// Drops what the module keeps for a process that ends (its widget work
// file is scratched), so that a later process never finds it.
void fp_wdgt_forget(const PCB* pcb);

// Test seams: the text load_table_proc returns (null: none) and the
// number of its calls.
void fpwdgt_set_table_text(const char* text);
int fpwdgt_table_loads();
// The number of table texts held; of processes with widget state.
size_t fpwdgt_table_texts();
size_t fpwdgt_processes();
