// The image display's placing rules (designer/ie2.cpp): rectangles in an
// image, the display size an item's element gives it, and the window
// widget of an item. Image coordinates count from 1; 32767 is unset.
#pragma once

#include <cstdint>
#include <vector>

// True when the rectangle (row, col, rows, cols) lies in an area of
// area_rows by area_cols.
bool ie_check_bounds(uint32_t area_rows, uint32_t area_cols, uint32_t row, uint32_t col, uint32_t rows,
                     uint32_t cols);
// True when an object at column pos_col over cols columns covers `col`.
bool ie_object_covers_column(uint32_t col, uint32_t pos_col, uint32_t cols);

// The display rows and columns of an item from its conversion's display
// length `len`: an alphanumeric element keeps its designed rows and
// columns (0 or 32767 unset) and fills the other from len, or without
// either takes one row of len columns when it fits the image's `img_cols`
// from its column `col`, else the columns left of it and the rows to hold
// len; another element one row of len columns; len 0 gives 1 by 1.
void ie_size_from_len(bool alpha, uint32_t len, uint32_t designed_rows, uint32_t designed_cols, uint32_t col,
                      uint32_t img_cols, uint32_t* rows, uint32_t* cols);

// The window widget (724 bytes) of an item's widget: filled from the
// master (kind 5, or a default of type 20), the item's display size where
// the master's is unset, the label "(row,col) AP  - NAME (occ)" at 375,
// the text flag at 587 ('1' when the element holds text: elem_type of
// ALPHA, ALPHA-NC and SUBSTR, or BINARY with `bin_text`) and, for a label
// widget (type 2), 'Z' at 116 and the element name from 117. elem_type 0:
// the element could not be read.
void ie_fill_itm_wdgt(uint8_t* wdgt, const uint8_t* master, const uint8_t* itm, uint8_t elem_type, bool bin_text);
inline constexpr int kIeWdgtTextFlag = 587;  // '1': the item's element holds text
inline constexpr int kIeWdgtLabelLen = 60;

// ---------------------------------------------------------------- characteristic runs
// What the image window's characteristic file holds (populate_chr): the
// cells of an image of rows x cols start as input and display (3, or 2
// when not editable); each characteristic record in key order (DCHR
// layout) gives its rectangle its attribute mask and colour (a box only
// marks its top-left cell 0x8000000), with 0x0C added in the exception
// view; each item (ie_itm with its display size, in key order; those
// with `skip` set are drawn by the client as widgets) takes the input bit
// off its cells and adds 0x3000 and its own attributes, 0x0C on its first
// cell, and an item reaching into the next one's start column on that
// row blinks (0x2C0) up to it. The runs of equal mask and colour of each
// row follow (the row and column 1 as their item key), box corners left
// out, then one record per box over its rectangle (0x88000000 with its
// flags). False when a record or an item lies outside the image.
struct IeChrItem {
  const uint8_t* itm;
  bool skip;
};
struct IeChrRun {
  int32_t row, col, rows, cols;
  uint32_t mask;
  uint8_t colour;
  int32_t item_row, item_col;
};
bool ie_chr_runs(uint32_t rows, uint32_t cols, bool editable, bool xview, const std::vector<const uint8_t*>& chrs,
                 const std::vector<IeChrItem>& items, std::vector<IeChrRun>* out);

// The text of an image row of `cols` columns from a ROW record of `len`
// bytes, or blanks without one: at most the image's columns of the
// stored text, blank-filled past its end.
void ie_row_text(char* line, uint32_t cols, const uint8_t* drow, uint32_t len);

// The exception highlight of a DXCEPT record (populate_echr): a DCHR of
// the image key over the exception's row, column and length, underlined
// and bright, the fourth and inverse flags '0', colour 0, box flag '0'.
// False, leaving dchr alone, for an exception on anything but row text.
bool ie_xcept_highlight(uint8_t* dchr, const uint8_t* img_key, const uint8_t* dxcept);

// The display size of an item from its data element's ELEMENT record
// (get_itm_dspl_size once the record is read; null: it could not be):
// the conversion compiled over the image's columns gives the display
// length, ie_size_from_len the rows and columns, set into the ie_itm.
// Returns the element type, or 0 (and 1 by 1) when the element is
// missing, does not compile (its message number in *msg) or shows
// nothing.
uint8_t ie_itm_dspl_size(uint8_t* itm, const uint8_t* delem, const char* ap, const char* ver, uint32_t img_cols,
                         uint32_t* msg);

// ---------------------------------------------------------------- merged characteristics (ie3.cpp)
// The attribute runs of image row `row` (`cols` columns) after the DCHR
// record `rec` is merged into its records `row_recs` (add_chr) or, with
// toggle_bit (0x100, 0x40 or 0x80), that attribute switched over the
// record's columns (toggle_chr): every record spread over its columns (a
// '1' flag its attribute bit, a '0' flag an "off" bit), then the new
// one's '1' flags set and '0' flags cleared with its colour on every
// column it covers (0 included), or the toggled bit switched with the
// colours kept; each run of equal flags and colour becomes one record of
// one row (flags '1', '0' or blank), one with no flag on and colour 0
// left out. Boxes among row_recs are not touched. False, out empty, when
// the record's columns do not lie in the row.
bool ie_merge_row(const std::vector<const uint8_t*>& row_recs, const uint8_t* rec, uint32_t row, uint32_t cols,
                  uint32_t toggle_bit, std::vector<std::vector<uint8_t>>* out);

