// Report buffers: the stacks into which a report's images are written
// before printing, their lines, characteristics, widgets and windows
// (module "RMBUF.C"). A report has two stacks, each on a base buffer
// numbered 0: the body and the page buffer (rpt_blk). A frame pushes a
// buffer (rm_start); rm_empty lays the buffers above a number into it,
// each below what the lower one already holds in the columns both use.
//
// What holds:
// - Records kept in work files name files and buffers by 32-bit handles
//   (fm_arb_handles, rm_buf_handles), never by address.
// - No stack holds two buffers of one number: a push reuses the buffer
//   allocated above the top earlier (its spare), with its number.
// - A buffer's column extents (1 to width) give the last line written in
//   each column; its last line is the highest line in use (0: empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory.h"
#include "report/pm.h"

struct ARB;
struct KDB;
struct rpt_blk;

// A report buffer's line record (work file "BL"): the line's number, its
// span count, its printed and keep flags, one byte, then its text.
enum RmLineOffset : size_t {
  RM_LINE_NO = 0,       // u32 line within the buffer, from 1
  RM_LINE_SPANS = 4,    // u32 spans of the line in the characteristics file
  RM_LINE_PRINTED = 8,  // 1 once printed
  RM_LINE_KEEP = 9,     // 1: the first line of a block kept on one page
  RM_LINE_BYTE = 10,
  RM_LINE_TEXT = 11,    // the buffer's width of characters
};
// A characteristic record (work file "BC"): the line and one attribute
// span as a print line carries it.
enum RmChrOffset : size_t {
  RM_CHR_LINE = 0,  // u32
  RM_CHR_SPAN = 4,  // the 12-byte span: u32 attribute, u16 start, u16 length, colour, 3 filler
  RM_CHR_SIZE = 16,
};
inline constexpr size_t rm_line_size(uint16_t width) { return RM_LINE_TEXT + width; }

// The 12 bytes of a span, and back.
void rm_put_span(uint8_t* at, const PlbSpan& span);
PlbSpan rm_get_span(const uint8_t* at);

// The report widget record's fields the buffers move and key (716 bytes;
// the widget's own 652 bytes first). The snapshot text is named by a
// handle (rm_snap_handles), its bytes in the report's pool.
enum RmWdgtOffset : size_t {
  RW_GROUP = 0,       // u16 widget group (key)
  RW_KIND = 108,      // i32 kind: 5 bound to an item, 6 text; -1 in a region block that holds none
  RW_NAME = 652,      // 30 characters
  RW_IMG = 682,       // u16 image number (key)
  RW_ROW = 684,       // i32 row in the buffer (key)
  RW_COL = 688,       // i32 column in the buffer (key)
  RW_ZERO = 692,
  RW_ID = 696,        // u32 widget id
  RW_ITEM = 700,      // u32 the report item the widget is bound to, 0 none
  RW_SNAP_LEN = 704,  // u32 snapshot text length
  RW_SNAP = 708,      // u32 handle of the snapshot text, 0 none
  RW_ULINE = 712,     // '1' or blank
  RW_SIZE = 716,
};

// A window of a buffer (work file "SC", 56 bytes, key the window id).
enum RmWndOffset : size_t {
  RM_WND_ID = 0,          // u16 from the buffer's window counter; 0 invalid
  RM_WND_KIND = 2,        // u8 RmWndKind
  RM_WND_ROWS = 4,        // i32 window rows
  RM_WND_COLS = 8,        // i32 window columns
  RM_WND_CELL_ROWS = 12,  // i32 rows of a cell
  RM_WND_CELL_COLS = 16,  // i32 columns of a cell
  RM_WND_ACROSS = 20,     // i32 cells across
  RM_WND_DOWN = 24,       // i32 cells down
  RM_WND_COUNT = 28,      // i32 cells
  RM_WND_USED = 32,       // u16 cells used; 0: not placed yet
  RM_WND_START_LINE = 36, // i32 four placement words
  RM_WND_START_COL = 40,
  RM_WND_CUR_LINE = 44,
  RM_WND_CUR_COL = 48,
  RM_WND_SUB = 52,        // u32 handle of the sub-buffer file (kind 1), 0 none
  RM_WND_SIZE = 56,
};
enum RmWndKind : uint8_t {
  RM_WND_DOWNWARDS = 1,  // matrix filled downwards in sub-buffers
  RM_WND_MATRIX = 2,     // matrix placed directly
  RM_WND_WRAP = 3,       // one cell that wraps to the next column band
};
// A sub-buffer record (work file "SR" of a kind-1 window): the sub-buffer's
// number and the handle of its block.
enum RmSubOffset : size_t { RM_SUB_ID = 0, RM_SUB_BUF = 4, RM_SUB_SIZE = 8 };

struct RmWnd {
  uint16_t id = 0;
  uint8_t kind = 0;
  int32_t rows = 0, cols = 0, cell_rows = 0, cell_cols = 0;
  int32_t across = 0, down = 0, count = 0;
  uint16_t used = 0;
  int32_t start_line = 0, start_col = 0, cur_line = 0, cur_col = 0;
  uint32_t sub = 0;  // handle of the sub-buffer file (fm_arb_handles), 0 none
};
// The record's bytes.
void rm_put_wnd(uint8_t* rec, const RmWnd& w);
RmWnd rm_get_wnd(const uint8_t* rec);

// The files of a buffer that may hold records since it was last emptied:
// each record added sets its file's bit (rm_add_line, rm_add_chr,
// rm_add_wdgt, wnd_fill), an emptying clears them and leaves alone the
// files whose bit is clear. A record goes into these files only through
// those functions.
enum RmHeld : uint8_t { RM_HELD_LINES = 1, RM_HELD_CHRS = 2, RM_HELD_WDGTS = 4, RM_HELD_WNDS = 8 };

// A report buffer, allocated from the report's pool with its column
// extents and line work area.
struct RmBuf {
  uint16_t buf_id;          // number in its stack, 0 for a base
  ARB* lines_arb;           // "BL" line records
  ARB* chr_arb;             // "BC" characteristic records
  ARB* wnd_arb;             // "SC" window records
  ARB* wdgt_arb;            // "SC" report widget records
  int32_t wnd_cnt;          // id of the next window attached, from 1
  uint8_t held;             // RmHeld bits
  uint16_t buf_width;       // columns
  uint32_t buf_last_line;   // highest line in use, 0 empty
  uint8_t buf_line_b4;      // blank lines to advance before the first line
  uint8_t region[RW_SIZE];  // region block; kind -1 when none
  uint8_t* work;            // line work area, width + 11 bytes
  RmBuf* below;             // base: the top of its stack; else the buffer under it
  RmBuf* next;              // ring: the next one up, the top back to the base
  RmBuf* spare;             // the buffer allocated above this one, kept for reuse
  uint32_t* extents;        // [1..width]: last line written in the column
};

// The handles of sub-buffers in "SR" records and of the snapshot texts
// and item copies in widget records.
HandleTable<RmBuf>& rm_buf_handles();
HandleTable<uint8_t>& rm_snap_handles();

// A memory work file of owner "RM" at `scope`: size hint 100, option word
// 2187, access and share 15, its own unique identity. Null when it cannot
// be made.
ARB* rm_work_file(uint32_t scope, const char* code, uint16_t rlen, uint8_t var, KDB* kdb, uint8_t nkey);

// Pushes a buffer above the top of the current base's stack: the top's
// spare when it has one, else a new one numbered top + 1; without a current
// buffer a new base numbered 0 becomes the current buffer. 1, or 0 with
// status 300580 when a work file cannot be made. `null` is always null.
int rm_start(rpt_blk* rpt, void* null);
// A buffer of `width` columns with its files, outside any stack (a window's
// sub-buffer); null when a work file cannot be made.
RmBuf* rm_new_buf(rpt_blk* rpt, uint16_t width);
// Empties a buffer: with lines its lines, characteristics and widgets
// (region kind -1); with windows also its windows (counter back to 1).
// Always last line, line before and extents 0.
void rm_reset_buf(RmBuf* buf, int lines, int windows);
// Writes a new line record (rm_line_size of the buffer's width).
void rm_add_line(RmBuf* buf, uint8_t* line);
// Write a new characteristic record (RM_CHR_SIZE bytes), a new report
// widget record (RW_SIZE bytes). The file manager's result.
int rm_add_chr(RmBuf* buf, uint8_t* chr);
int rm_add_wdgt(RmBuf* buf, uint8_t* wdgt);
// Empties every buffer above `number` of the current base's stack into it
// (a caller's spare pushed as number + 1 first); kind-1 windows flushed
// (flush) or detached (detach), the emptied buffers left off the stack
// when detaching. 1, or 0 with status 200800 when number is above the top;
// 0 without a report.
int rm_empty(rpt_blk* rpt, uint32_t number, RmBuf* spare, int flush, int detach);
// Lays `src` into `dst` from column c0 and line l0, then empties src.
void merge_buf(rpt_blk* rpt, RmBuf* src, RmBuf* dst, uint16_t c0, uint32_t l0, uint8_t* work, int with_windows);
// Places the cells of a kind-1 window into its buffer; 1 when no
// sub-buffer remains. The window record is rewritten.
int rm_flush_reg(rpt_blk* rpt, RmBuf* buf, RmWnd* wnd, uint8_t* work);
// Completes and stores a window record (w's id, kind and sizes given);
// 1 with *w as stored, 0 after an internal error.
int wnd_fill(rpt_blk* rpt, RmBuf* buf, RmWnd* w);
// Attaches a window to the buffer of that number: its id from the
// buffer's counter. 1, or 0 when there is no such buffer or wnd_fill fails.
int rm_attach(rpt_blk* rpt, uint32_t number, RmWnd* w);
// Flushes a window of the numbered buffer and removes it.
void rm_detach(rpt_blk* rpt, uint32_t number, uint16_t wnd_id);
// Adds a sub-buffer to a kind-1 window under number `no`.
void rm_put_sub_buf(const RmWnd& w, uint16_t no, RmBuf* sub);
// Closes a buffer's files (with its windows' sub-buffers) and frees its
// block.
void rm_destroy_buf(RmBuf* buf);
// Destroys a base buffer's stack with every buffer ever pushed on it.
void rm_destroy_stack(RmBuf* base);
// The buffer of that number in the current base's stack; null when none.
RmBuf* rm_find_buf(const rpt_blk* rpt, uint32_t number);
// Every record of a file in key order.
std::vector<std::vector<uint8_t>> rm_all_records(ARB* a, uint16_t len);
// A copy of the bytes a handle of rm_snap_handles names (len of them) in
// the report's pool, under a new handle; 0 for none.
uint32_t rm_snap_copy(rpt_blk* rpt, uint32_t handle, uint32_t len);
// A widget record's snapshot text and item copy released.
void rm_free_wdgt_refs(uint8_t* wdgt);
// Logs a buffer at mask 2 of the report manager's log.
void rm_dump_buf(RmBuf* buf, const char* title);
// A new, empty widget file at `scope`; null when it cannot be made.
ARB* rm_create_owdgt_arb(uint32_t scope);
// Record access through a handle with the caller's buffer, key 0 taken
// from the record: the exact record (held for a rewrite or delete); a
// position before the first record at or after it; the next record; a
// write or rewrite. The file manager's result.
int rm_rec_get(ARB* a, uint8_t* rec, uint16_t len, bool hold);
int rm_rec_start(ARB* a, uint8_t* rec, uint16_t len);
// The exact record read in place (no copy into `rec`, which gives only
// the key, nor a fill of its tail): its address in the file's buffer,
// valid until the handle's next operation, and its stored length; null
// when the read fails. The handle's record area stays `rec`.
const uint8_t* rm_rec_view(ARB* a, uint8_t* rec, uint16_t len, bool hold, uint16_t* stored);
int rm_rec_next(ARB* a, uint8_t* rec, uint16_t len);
int rm_rec_put(ARB* a, uint8_t* rec, uint16_t len, bool rewrite);
