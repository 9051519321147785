// Report images: an image of a report process compiled into its report
// (the image block in the image-line file "IL", its items in "RI", its
// characteristics in "RC"), loaded into its expanded image for filling,
// and updated there (hidden items, attribute rectangles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/formats.h"
#include "foundation/memory.h"

struct PCB;
struct rpt_blk;

// The image block: a 29-byte header, then rows x columns characters of
// text; a record of the image-line file is rows x columns + 31 bytes.
enum RmImgOffset : size_t {
  IMG_NO = 0,            // u16 report image number (key)
  IMG_START_COL = 2,     // u16 report column of the image's first column
  IMG_ROWS = 4,          // u32, at most 255
  IMG_COLS = 8,          // u32, at most 255
  IMG_COMPRESS = 12,     // u8 0 none, 1 squeeze blank rows, 2 drop trailing blank rows, 3 both
  IMG_SEP = 13,          // separator character, blank none
  IMG_BLANK_BEFORE = 14, // u8
  IMG_BLANK_AFTER = 15,  // u8
  IMG_TRAIL = 16,        // u8 trailing reserve
  IMG_EXP = 17,          // u32 handle of the expanded image
  IMG_LOADED = 21,       // u8 1 once loaded
  IMG_TEXT = 29,         // rows x columns characters
};
inline constexpr size_t kImgMaxRows = 255;
inline constexpr size_t kImgMaxCols = 255;
inline constexpr size_t rm_img_rec_len(uint32_t rows, uint32_t cols) { return size_t(rows) * cols + 31; }

// A cell of the expanded image: attribute word, colour byte, three bytes.
inline constexpr size_t kImgCellSize = 8;
enum RmCellOffset : size_t { CELL_ATTR = 0, CELL_COLOUR = 4 };

// The expanded image, in the report's pool: no buffers for an image of no
// rows.
struct RmExpImg {
  uint32_t rows, cols;
  uint8_t* text;   // rows x columns characters
  uint8_t* cells;  // rows x columns cells
  uint8_t row_flags[256];  // 1: the row has a characteristic with 0x100 or 0x8000
  uint8_t floats;          // 1: an item of the image floats (its items are fixed when it is compiled)
  // The image's report item records (CITM) in key order, read from the
  // item file when first asked for and kept with the image: its items are
  // all written when it is compiled, and every later rewrite of one goes
  // through rm_put_itm, which keeps the copy equal to the file.
  uint8_t* items;
  uint32_t item_cnt;
  uint8_t items_kept;  // 1 once read
  // Its characteristic records (CCHR) in key order, read from the
  // characteristic file when it is first loaded and kept with it: only
  // rm_cmpl_img writes them, all before the image has its number.
  uint8_t* chrs;
  uint32_t chr_cnt;
  uint8_t chrs_kept;  // 1 once read
  // The image's number, its handle and its loaded flag as its block holds
  // them: rm_cmpl_img writes the block with the flag clear, and rm_exec_img,
  // the flag's one writer, sets it in the block and here together. The
  // number, rows, columns and handle are fixed when the image is compiled.
  uint16_t number;
  uint32_t handle;
  uint8_t loaded;
  // A copy of the image's block as the image-line file stores it (`block_len`
  // bytes, in the report's pool), taken at its first read in place and
  // dropped at every write of the block (rm_img_put): the lines of a report
  // read the same few blocks over and over.
  uint8_t* block;
  uint16_t block_len;
};
HandleTable<RmExpImg>& rm_img_handles();
// The expanded image of image `number` of the report, kept from its
// compile until the report releases its images; null when there is none.
RmExpImg* rm_kept_img(const rpt_blk* rpt, uint32_t number);
// The report's images no longer kept (its block is about to go).
void rm_kept_forget(const rpt_blk* rpt);
// The header an image's block holds of those fields (number, rows,
// columns, handle, loaded flag; the others zero) into `head`.
void rm_kept_head(const RmExpImg* img, uint8_t* head);

// The characteristic bits an image keeps (0x10, 0x20, 0x40, 0x100,
// 0x4000, 0x8000); row flags come from 0x100 and 0x8000.
inline constexpr uint32_t kImgKeptBits = 0xC170;
inline constexpr uint32_t kImgRowFlagBits = 0x8100;

// Compiles an image (a block of IMG_TEXT + rows x columns bytes whose
// number is set here) with its compiled items (CITM records) and
// characteristics (CCHR records) into the report. The image number, or 0
// after an internal error.
uint16_t rm_cmpl_img(rpt_blk* rpt, uint8_t* block, const std::vector<const uint8_t*>* items,
                     const std::vector<const uint8_t*>* chrs);
// Loads image `number` (1 = the report's standard image): its text and
// characteristics into the expanded image, each item pointed at its place.
int rm_exec_img(rpt_blk* rpt, uint16_t number);
// The image block of `number` into `out` (held for a rewrite when asked);
// 0 when there is none.
int rm_img_block(rpt_blk* rpt, uint16_t number, std::vector<uint8_t>* out, bool hold = false);
// The image block of `number` read in place: its header (IMG_TEXT bytes)
// into `head`, the record's address returned (valid until the block's next
// write) with its stored length; null when there is none. A kept image's
// block is read from the file once and then from its copy.
const uint8_t* rm_img_view(rpt_blk* rpt, uint16_t number, uint8_t* head, uint16_t* stored);
// Writes (rewrite: rewrites) the image block `block` of `len` bytes into the
// image-line file; the file manager's result. Every write of a block goes
// through here, which drops the image's kept copy of it.
int rm_img_put(rpt_blk* rpt, uint8_t* block, uint16_t len, bool rewrite);
// The expanded image of a block; null for an image of no rows.
RmExpImg* rm_img_exp(const uint8_t* block);
// The attribute word of the cell at (row, column), both words of it into
// `cell` when given; 0 when row or column is 32767 or outside.
uint32_t get_chr(uint8_t* cell, const RmExpImg* img, uint32_t row, uint32_t col);
// Releases the expanded images of the report's image-line file and the
// handles its items' texts are named by.
void rm_img_release(rpt_blk* rpt);
// The report item records (CITM) of an image, in key order (column, row),
// as its expanded image keeps them.
struct RmItemList {
  uint8_t* first = nullptr;
  uint32_t count = 0;
  uint8_t* at(uint32_t i) const { return first + size_t(i) * kCitmSize; }
  // The item at (row, column); null when there is none.
  uint8_t* find(int32_t row, int32_t col) const;
};
// The items of the image whose block (or header) is `block`, read from
// the item file on the first call for the image (a fatal error, `what`,
// when the file cannot be positioned); none for an image without its
// expanded image.
RmItemList rm_img_items(rpt_blk* rpt, const uint8_t* block, const char* what);
// Rewrites a report item in the item file (read held first) and in its
// image's kept copy. 1, or 0 after the internal error of a failed rewrite.
int rm_put_itm(rpt_blk* rpt, const RmItemList& items, const uint8_t* rec);
// The report item of image `number` at (row, column) into `out` (held for
// a rewrite when asked); 0 when there is none.
int rm_get_itm(rpt_blk* rpt, uint32_t number, int32_t row, int32_t col, uint8_t* out, bool hold = false);
// The PRINT instruction's print image (formats/internal/rptblk.h) as a report image:
// compiled once, again only when its size changes, its text written into
// the image block at each call. The image number.
uint16_t rm_prt_img(rpt_blk* rpt, const uint8_t* prt_img);

// Every cell of the rectangle: attribute = (attribute & ~mask) | (value &
// mask). 1, or 0 after the internal error of a rectangle off the image.
int rm_upd_chr(rpt_blk* rpt, const RmChrUpd& upd, int32_t value, int32_t mask);
// An item update: the caller's 232-byte item record (the window item
// record, screen/internal/wm1_fmt.h, whose row, column and conversion block sit
// where CITM has them) with the report image number in its first word.
// Its external text, type and length are taken from the report's item;
// with a mask its rectangle is updated; when its conversion flag asks for
// display its value is edited into the image at its place. 1, or 0 with
// the report's status RPT_NO_ITEM (image or item not in the report) or
// RPT_IMG_EMPTY (image never loaded).
int rm_upd_itm(rpt_blk* rpt, uint8_t* item, int32_t value, int32_t mask);
// OP_UPD_CHR: five words (bits, row, column, rows, columns) on the caller's
// current report image; 0 without a report or current image.
int op_upd_chr(PCB* pcb, const uint8_t* area);

// ---------------------------------------------------------------- writing

struct ARB;
struct RmBuf;
struct RmWnd;

// Writes image `number` (1 = the report's standard image) into buffer
// `buf_no` of the current base's stack: below what the image's columns
// already hold, or into the next cell of `wnd` (a window of that buffer,
// its record rewritten); with its blank lines, the messages of `msg_list`
// (each deleted once written), its separator and trailing reserve. The
// image's widgets (`widgets`, compiled widget records) go into the buffer
// only when the report's format begins with "PDF" or "XML"; `region`
// (a report widget record) becomes the buffer's region block. With
// `with_text` 0 only the lines around the image are written. 1, or 0 after
// an internal error.
int rm_write_img_exx(rpt_blk* rpt, uint16_t number, uint32_t msg_list, uint32_t buf_no, ARB* widgets,
                     const uint8_t* region, RmWnd* wnd, int with_text);
// The same without widgets and region.
int rm_write_img(rpt_blk* rpt, uint16_t number, uint32_t msg_list, uint32_t buf_no, RmWnd* wnd);
// Blanks every character whose cell has the invisible bit 0x10 without
// 0x20.
void invis_chr(RmExpImg* img);
// Every attribute bit some of the `n` cells from `cells` carries.
uint32_t rm_cell_bits(const uint8_t* cells, size_t n);
// Compresses the image's rows as its compression type asks (IMG_ROWS of
// `block` shrinks for types 2 and 3), moving this image's widgets of
// `widgets` (report widget records at image rows) with their rows.
void cmprs_img(uint8_t* block, ARB* widgets, rpt_blk* rpt);
// The lines the messages of a list take at `width` columns.
uint32_t msg_line_cnt(uint32_t msg_list, uint32_t width);
