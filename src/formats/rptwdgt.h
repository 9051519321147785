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
enum RptWdgtDefOffset : size_t {
  RWD_GROUP = 0,        // u16 widget group (the image number once bound)
  RWD_ROW = 4,          // i32 row in the image (32767 unset)
  RWD_COL = 8,          // i32 column in the image
  RWD_ROWS = 12,        // i32 height (32767: the bound item's)
  RWD_COLS = 16,        // i32 width
  RWD_KIND = 108,       // i32 5 bound to an item, 6 text
  RWD_TEXT = 117,       // 256 its own text
  RWD_COLOUR1 = 435,    // red, green, blue, set flag
  RWD_COLOUR2 = 439,
  RWD_BOLD = 464,       // '1' bold
  RWD_JUSTIFY = 481,    // u8 0 or 255 unset; 1 centred, 2 left, 3 right
  RWD_GRAB = 488,       // u8 grab kind, 1 to 254 valid
  RWD_FLOAT = 489,      // u8 float mode: 255, blank or 0 unset; 1 to 4
  RWD_FRAC_ROW = 490,   // u8 hundredths of the row
  RWD_FRAC_COL = 491,   // u8 hundredths of the column
  RWD_FRAC_ROWS = 492,  // u8 hundredths of the height
  RWD_FRAC_COLS = 493,  // u8 hundredths of the width
  RWD_HIDDEN = 497,     // '1' invisible
};
inline constexpr size_t kRwdTextLen = 256;
static_assert(RWD_FRAC_COLS < 496);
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
