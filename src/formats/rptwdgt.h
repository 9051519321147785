// The report widget record: one record of a report buffer's widget file,
// which the report manager writes when an image's widgets are copied into
// a buffer and the print managers read with each printed line. The first
// 652 bytes are the screen model's widget definition (screen/internal/wm1_fmt.h),
// kept as they stand; after it the widget's place in the report. The item
// and snapshot words hold handles, never addresses;
// docs/formats/report-widget.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/coding.h"
#include "screen/screen.h"
#include "screen/widgets.h"

enum RptWdgtOffset : size_t {
  RWDGT_DEF = 0,         // the screen model's widget definition
  RWDGT_NAME = 652,      // 30 characters
  RWDGT_IMG = 682,       // u16 report image number
  RWDGT_ROW = 684,       // u32 row in the buffer
  RWDGT_COL = 688,       // u32 column in the buffer
  RWDGT_ZERO = 692,      // u32 always 0
  RWDGT_ID = 696,        // u32 widget id
  RWDGT_ITEM = 700,      // u32 handle of the bound report item, 0 none
  RWDGT_SNAP_LEN = 704,  // u32 snapshot text length
  RWDGT_SNAP = 708,      // u32 handle of the snapshot text, 0 none
  RWDGT_ULINE = 712,     // '1' underlined, else blank
  RWDGT_SIZE = 716,      // three bytes after the flag, zero
};
static_assert(RWDGT_NAME == RWDGT_DEF + wm::kWdgtDefSize);

// The fields of the widget definition the report reads and sets (the
// definition's own layout: docs/formats/widget-record.md; grab kind, float
// mode and the four fractions sit in bytes the definition leaves free).
//
// The print managers read the rest by role: the PDF widget's box, border,
// fills, fonts and contents. Colours are red, green, blue and a set flag
// (0: the null colour); "1" flags are set, anything else is not.
enum RptWdgtDefOffset : size_t {
  RWD_GROUP = 0,        // u16 widget group (the image number once bound)
  RWD_ROW = 4,          // i32 row in the image (32767 unset)
  RWD_COL = 8,          // i32 column in the image
  RWD_ROWS = 12,        // i32 height (32767: the bound item's)
  RWD_COLS = 16,        // i32 width
  RWD_RES = 20,         // 11 x 8 resource references, resource n at 8 x n
  RWD_KIND = 108,       // i32 5 bound to an item, 6 text
  RWD_BORDER = 116,     // u8 border type: 5 none, 10 to 90 a style
  RWD_TEXT = 117,       // 256 its own text (the label)
  RWD_TAG = 375,        // 60 tag field
  RWD_COLOUR1 = 435,    // foreground: red, green, blue, set flag
  RWD_COLOUR2 = 439,    // background
  RWD_COLOUR_BORDER = 443,
  RWD_COLOUR_ALT = 447,     // alternate colour
  RWD_COLOUR_REGION = 459,  // region background
  RWD_FONT = 463,       // u8 font number, 255 null
  RWD_BOLD = 464,       // '1' bold
  RWD_ITALIC = 465,     // '1' italic
  RWD_FONT_SCALE = 466, // u8 font scale code 1 to 28, 255 null
  RWD_IMG_SCALE = 467,  // u8 image scale code, 255 null
  RWD_HTEXT_POS = 479,  // u8 horizontal text position, 255 null
  RWD_VTEXT_POS = 480,  // u8 vertical text position, 255 null
  RWD_JUSTIFY = 481,    // u8 horizontal alignment: 0 or 255 unset; 1 centred, 2 left, 3 right
  RWD_VALIGN = 482,     // u8 vertical alignment: 1 centred, 2 top, 3 bottom, 255 null
  RWD_LINE_CAP = 485,   // i8 line cap
  RWD_GRAB = 488,       // u8 grab kind, 1 to 254 valid
  RWD_FLOAT = 489,      // u8 float mode: 255, blank or 0 unset; 1 to 4
  RWD_FRAC_ROW = 490,   // u8 hundredths of the row
  RWD_FRAC_COL = 491,   // u8 hundredths of the column
  RWD_FRAC_ROWS = 492,  // u8 hundredths of the height
  RWD_FRAC_COLS = 493,  // u8 hundredths of the width
  RWD_HIDDEN = 497,     // '1' invisible
  RWD_MARGINS = 508,    // 4 x u8 top, bottom, left, right: percent of a line or a column
  RWD_OFFSETS = 516,    // 4 x i8 top, left, height, width: percent of a line or a column
  RWD_WTYPE = 520,      // u8 widget type, 255 null
  RWD_SEP_LEFT = 521,   // '1' a separator left of the widget
  RWD_SEP_RIGHT = 522,  // '1' right of it
  RWD_BG_FLAG = 523,    // '1' its background is filled
  RWD_FIT_SIZE = 524,   // u8 size-to-content code 1 to 6 (4 fits neither)
  RWD_IMG_FIT = 563,    // u8 image fit mode: 1 fit, 2 stretch; a region's alignment 2 to 11
  RWD_MIN = 568,        // i32 minimum
  RWD_MAX = 572,        // i32 maximum
  RWD_LINE_WIDTH = 591, // u8 line width
};
// The widget type (RWD_WTYPE) of a picture.
inline constexpr uint8_t kRwdPicture = 3;
inline constexpr size_t kRwdTextLen = 256;
inline constexpr size_t kRwdTagLen = 60;
static_assert(RWD_FRAC_COLS < 496);
// The definition's own names of the same bytes.
static_assert(RWD_RES == wdef::res && RWD_BORDER == wdef::border && RWD_TAG == wdef::tooltip &&
              RWD_COLOUR1 == wdef::colours && RWD_COLOUR_REGION == wdef::colours + 24 &&
              RWD_FONT == wdef::font_family && RWD_FONT_SCALE == wdef::font_size && RWD_IMG_SCALE == wdef::sis &&
              RWD_HTEXT_POS == wdef::htext_pos && RWD_VALIGN == wdef::valign && RWD_LINE_CAP == wdef::sct &&
              RWD_HIDDEN == wdef::hidden && RWD_MARGINS == wdef::margins && RWD_OFFSETS == wdef::offsets &&
              RWD_WTYPE == wdef::wtype && RWD_SEP_LEFT == wdef::ssu && RWD_BG_FLAG == wdef::sdb &&
              RWD_FIT_SIZE == wdef::stg && RWD_IMG_FIT == wdef::stm && RWD_MIN == wdef::min &&
              RWD_MAX == wdef::max && RWD_LINE_WIDTH == wdef::line_width);
inline constexpr size_t kRptWdgtNameLen = 30;
static_assert(RWDGT_IMG == RWDGT_NAME + kRptWdgtNameLen && RWDGT_ULINE + 4 == RWDGT_SIZE);

struct RptWdgt {
  uint8_t def[wm::kWdgtDefSize] = {};
  char name[kRptWdgtNameLen] = {};
  uint16_t img = 0;
  uint32_t row = 0, col = 0;
  uint32_t id = 0;
  uint32_t item = 0;  // handle
  uint32_t snap_len = 0;
  uint32_t snap = 0;  // handle
  char uline = ' ';
  bool operator==(const RptWdgt&) const = default;
};

inline void rwdgt_put(uint8_t* r, const RptWdgt& w) {
  std::memset(r, 0, RWDGT_SIZE);
  std::memcpy(r + RWDGT_DEF, w.def, wm::kWdgtDefSize);
  std::memcpy(r + RWDGT_NAME, w.name, kRptWdgtNameLen);
  put_le16(r + RWDGT_IMG, w.img);
  put_le32(r + RWDGT_ROW, w.row);
  put_le32(r + RWDGT_COL, w.col);
  put_le32(r + RWDGT_ID, w.id);
  put_le32(r + RWDGT_ITEM, w.item);
  put_le32(r + RWDGT_SNAP_LEN, w.snap_len);
  put_le32(r + RWDGT_SNAP, w.snap);
  r[RWDGT_ULINE] = uint8_t(w.uline);
}

inline RptWdgt rwdgt_get(const uint8_t* r) {
  RptWdgt w;
  std::memcpy(w.def, r + RWDGT_DEF, wm::kWdgtDefSize);
  std::memcpy(w.name, r + RWDGT_NAME, kRptWdgtNameLen);
  w.img = get_le16(r + RWDGT_IMG);
  w.row = get_le32(r + RWDGT_ROW);
  w.col = get_le32(r + RWDGT_COL);
  w.id = get_le32(r + RWDGT_ID);
  w.item = get_le32(r + RWDGT_ITEM);
  w.snap_len = get_le32(r + RWDGT_SNAP_LEN);
  w.snap = get_le32(r + RWDGT_SNAP);
  w.uline = char(r[RWDGT_ULINE]);
  return w;
}

// The 16 colour tokens of a cell's colour byte (first colour in the high
// half, second in the low): red, green, blue and a set flag, 0 for token 0
// (no colour). The report's widgets and the PDF print manager share it.
struct RptRgb {
  uint8_t red, green, blue, set;
  bool operator==(const RptRgb&) const = default;
};
inline constexpr RptRgb kRptColourTokens[16] = {
    {0, 0, 0, 0},       {0, 0, 0, 1},      {0, 0, 255, 1},    {0, 255, 255, 1},
    {0, 255, 0, 1},     {255, 0, 255, 1},  {255, 0, 0, 1},    {255, 255, 0, 1},
    {255, 255, 255, 1}, {107, 35, 142, 1}, {95, 159, 159, 1}, {47, 79, 47, 1},
    {142, 35, 107, 1},  {130, 35, 35, 1},  {102, 102, 102, 1}, {153, 153, 153, 1},
};

// The colour of a token into out (red, green, blue, set flag): 1 for a
// token of 1 to 15; 0, with out all zero, for token 0 or one out of range.
inline int rm_color_token_to_rgb(uint8_t* out, unsigned token) {
  const RptRgb c = token < 16 ? kRptColourTokens[token] : kRptColourTokens[0];
  out[0] = c.red;
  out[1] = c.green;
  out[2] = c.blue;
  out[3] = c.set;
  return c.set;
}
