// IE2.C: the image display's placing rules (internal/iedspl.h): the
// bound and overlap tests, the display size of an item and the window
// widget of an item, as the display's rebuild uses them.
#include "designer/internal/iedspl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/ierec.h"
#include "formats/formats.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "screen/widgets.h"

namespace {
// Lets a designed size of 0 and one of kIeUnset both count as not designed.
uint32_t designed(uint32_t v) { return v == 0 ? kIeUnset : v; }
}  // namespace

// Positions are 1-based and the last cell is inclusive: in 24 rows, row 20 with 5 rows ends at 24
// and fits, with 6 it ends at 25 and is refused. The sums are 64-bit so that a huge size cannot
// wrap round and pass.
bool ie_check_bounds(uint32_t area_rows, uint32_t area_cols, uint32_t row, uint32_t col, uint32_t rows,
                     uint32_t cols) {
  if (row < 1 || col < 1 || rows < 1 || cols < 1) return false;
  return row <= area_rows && col <= area_cols && uint64_t(row) + rows - 1 <= area_rows &&
         uint64_t(col) + cols - 1 <= area_cols;
}

// The end is exclusive: an object at column 5, 3 wide, covers 5, 6 and 7 but not 8.
bool ie_object_covers_column(uint32_t col, uint32_t pos_col, uint32_t cols) {
  return pos_col <= col && uint64_t(col) < uint64_t(pos_col) + cols;
}

// Other than for a length of 0, only alpha items use the designed size. With both dimensions
// designed the length is ignored; with one, the other is the length divided by it, rounded up:
// length 10 in 3 rows gives 4 columns. With neither, the text stays on one row if it fits to the
// image's right edge and otherwise wraps in the columns left.
void ie_size_from_len(bool alpha, uint32_t len, uint32_t designed_rows, uint32_t designed_cols, uint32_t col,
                      uint32_t img_cols, uint32_t* rows, uint32_t* cols) {
  const uint32_t r = designed(designed_rows), k = designed(designed_cols);
  if (len == 0) {
    *rows = *cols = 1;
  } else if (!alpha) {
    *rows = 1, *cols = len;
  } else if (r != kIeUnset && k != kIeUnset) {
    *rows = r, *cols = k;
  } else if (r != kIeUnset) {
    *rows = r, *cols = (len + r - 1) / r;
  } else if (k != kIeUnset) {
    *rows = (len + k - 1) / k, *cols = k;
  } else if (uint64_t(col) + len - 1 <= img_cols || col > img_cols) {
    *rows = 1, *cols = len;
  } else {
    // Column 61 of 80 leaves 20 columns, so a length of 100 becomes 5 rows of 20. A column beyond
    // the image took the branch above; here the subtraction would wrap.
    const uint32_t left = img_cols - col + 1;
    *rows = (len + left - 1) / left, *cols = left;
  }
}

// Builds the widget from m first and then overrides single fields, so the assignments must stay
// after pi_fill_wdgt_from_mwdgt. The item must already carry its display size from
// ie_itm_dspl_size, which fills in for rows or columns m leaves unset.
void ie_fill_itm_wdgt(uint8_t* w, const uint8_t* m, const uint8_t* itm, uint8_t elem_type, bool bin_text) {
  std::memset(w, 0, kWdgtSize);
  pi_fill_wdgt_from_mwdgt(w, m);
  put_le32(w + WDGT_KIND, 6);
  std::memcpy(w + WDGT_NAME, m + mwdgt::name, 30);
  w[0] = w[1] = 0;
  if (get_le32(m + mwdgt::rows) == kIeUnset) std::memcpy(w + wdef::rows, itm + ie_itm::dspl_rows, 4);
  if (get_le32(m + mwdgt::cols) == kIeUnset) std::memcpy(w + wdef::cols, itm + ie_itm::dspl_cols, 4);
  w[wdef::hidden] = ' ';
  w[wdef::events] = w[wdef::events + 1] = 0xFF;
  put_le16(w + 634, 0xFFFF);
  std::memset(w + wdef::events + 2, 0xFF, 6);
  // A binary element counts as text only when the caller asks for it with bin_text.
  const bool text = elem_type == kElemAlpha || elem_type == kElemAlphaNc || elem_type == kElemSubstr ||
                    (elem_type == kElemBinary && bin_text);
  w[kIeWdgtTextFlag] = text ? '1' : '0';
  // The name fields are fixed-width; the precisions in the formats below keep snprintf within 3
  // and 22 characters. The occurrence is shown only when it is not 0.
  const char* ap = std::memcmp(itm + ditm::ap, "0LA", 3) == 0 ? "---" : reinterpret_cast<const char*>(itm + ditm::ap);
  const char* name = reinterpret_cast<const char*>(itm + ditm::name);
  const uint16_t occ = get_le16(itm + ditm::occ);
  char label[160];
  int n = occ != 0 ? std::snprintf(label, sizeof label, "(%d,%d) %3.3s - %22.22s (%d)", int(get_le32s(m + mwdgt::row)),
                                   int(get_le32s(m + mwdgt::col)), ap, name, int(occ))
                   : std::snprintf(label, sizeof label, "(%d,%d) %3.3s - %22.22s", int(get_le32s(m + mwdgt::row)),
                                   int(get_le32s(m + mwdgt::col)), ap, name);
  put_text(w + WDGT_LABEL, kIeWdgtLabelLen, label, n > 0 ? size_t(n) : 0);
  if (w[wdef::wtype] == 2) {
    if (w[wdef::border] == 255 || w[wdef::border] == 5) w[wdef::border] = 'Z';
    // The blank padding is cut from the 22-byte name before the terminator is set; an all-blank
    // name gives an empty label.
    size_t len = 22;
    while (len > 0 && name[len - 1] == ' ') --len;
    std::memcpy(w + wdef::label, name, len);
    w[wdef::label + len] = 0;
  }
}

namespace {
constexpr uint32_t kCellInput = 0x1, kCellDisplay = 0x2, kCellItem = 0x3000, kCellItemHead = 0x0C;
constexpr uint32_t kBright = 0x40, kInverse = 0x80, kUnderline = 0x100, kBlinkAll = 0x2C0;
constexpr uint32_t kBoxCorner = 0x8000000, kBoxMask = 0x88000000;

// Only '1' adds a bit; '0' and blank are alike here, unlike in the row merging of ie3.cpp.
uint32_t flag_bits(const uint8_t* d) {
  uint32_t m = 0;
  for (int i = 0; i < 4; ++i)
    if (d[dchr::flags + i] == '1') m |= kDchrFlagBits[i];
  return m;
}
}  // namespace

// Paints a mask and a colour for each cell, attributes first and items over them, then cuts each
// row into runs of equal cells and appends the boxes last. Returns false with out empty as soon as
// a record or item does not fit the area; an area without cells gives true and no runs.
bool ie_chr_runs(uint32_t rows, uint32_t cols, bool editable, bool xview, const std::vector<const uint8_t*>& chrs,
                 const std::vector<IeChrItem>& items, std::vector<IeChrRun>* out) {
  out->clear();
  if (rows == 0 || cols == 0) return true;
  const uint32_t start = editable ? kCellInput | kCellDisplay : kCellDisplay;
  std::vector<uint32_t> mask(size_t(rows) * cols, start);
  std::vector<uint8_t> colour(size_t(rows) * cols, 0);
  auto at = [&](uint32_t r, uint32_t c) { return (size_t(r) - 1) * cols + (c - 1); };
  for (const uint8_t* d : chrs) {
    const uint32_t r = get_le32(d + dchr::row), c = get_le32(d + dchr::col);
    const uint32_t nr = get_le32(d + dchr::rows), nc = get_le32(d + dchr::cols);
    if (!ie_check_bounds(rows, cols, r, c, nr, nc)) return false;
    if (d[dchr::box] == '1') {
      // Only the box's first cell is marked, and the run pass leaves it out while it still holds
      // exactly this value. The box itself is added whole at the end.
      mask[at(r, c)] = kBoxCorner;
      continue;
    }
    // The mask replaces what the cell held, so where attributes overlap the later record wins.
    const uint32_t m = start | flag_bits(d) | (xview ? kCellItemHead : 0);
    for (uint32_t i = r; i < r + nr; ++i)
      for (uint32_t j = c; j < c + nc; ++j) {
        mask[at(i, j)] = m;
        colour[at(i, j)] = d[dchr::colour];
      }
  }
  const uint8_t* prev = nullptr;
  for (const IeChrItem& it : items) {
    const uint8_t* t = it.itm;
    const uint32_t r = get_le32(t + ditm::row), c = get_le32(t + ditm::col);
    const uint32_t nr = get_le32(t + ie_itm::dspl_rows), nc = get_le32(t + ie_itm::dspl_cols);
    if (!ie_check_bounds(rows, cols, r, c, nr, nc)) return false;
    // Comes after the bounds test, so even a skipped item must fit. It also never becomes prev.
    if (it.skip) continue;
    uint32_t add = kCellItem;
    if (t[ditm::bright] == '1' || t[ditm::bright2] == '1') add |= kBright;
    if (t[ditm::underline] == '1') add |= kUnderline;
    if (t[ditm::inverse] == '1') add |= kInverse;
    // Sets the first cell apart from the rest of the item. In an editable area without attributes
    // it ends as 0x300E and the others as 0x3002, so the item yields two runs.
    mask[at(r, c)] |= kCellItemHead;
    for (uint32_t i = r; i < r + nr; ++i)
      for (uint32_t j = c; j < c + nc; ++j) {
        mask[at(i, j)] = (mask[at(i, j)] & ~kCellInput) | add;
        // An item without a colour keeps the one painted by the attributes.
        if (t[ditm::colour] != 0) colour[at(i, j)] = t[ditm::colour];
      }
    if (prev != nullptr) {
      const uint32_t pr = get_le32(prev + ditm::row), pc = get_le32(prev + ditm::col);
      const uint32_t pnr = get_le32(prev + ie_itm::dspl_rows), pnc = get_le32(prev + ie_itm::dspl_cols);
      // When this item starts inside the previous one, the earlier item's cells left of the new
      // start are highlighted: one at column 5, 10 wide, followed by one at column 9, gets columns
      // 5 to 8 marked on all its rows. Only the last unskipped item is compared, so the order of
      // items matters.
      if (pr <= r && pr + pnr - 1 >= r && ie_object_covers_column(c, pc, pnc))
        for (uint32_t i = pr; i < pr + pnr; ++i)
          for (uint32_t j = pc; j < c; ++j) mask[at(i, j)] |= kBlinkAll;
    }
    prev = t;
  }
  for (uint32_t r = 1; r <= rows; ++r)
    for (uint32_t c = 1; c <= cols;) {
      // e is the last column of the run, inclusive, and never leaves the row: columns 3 to 7 give
      // a width of 5.
      uint32_t e = c;
      while (e < cols && mask[at(r, e + 1)] == mask[at(r, c)] && colour[at(r, e + 1)] == colour[at(r, c)]) ++e;
      if (mask[at(r, c)] != kBoxCorner)
        out->push_back({int32_t(r), int32_t(c), 1, int32_t(e - c + 1), mask[at(r, c)], colour[at(r, c)], int32_t(r), 1});
      c = e + 1;
    }
  for (const uint8_t* d : chrs) {
    if (d[dchr::box] != '1') continue;
    uint32_t m = kBoxMask;
    if (d[dchr::underline] == '1') m |= kUnderline;
    if (d[dchr::bright] == '1') m |= kBright;
    if (d[dchr::inverse] == '1') m |= kInverse;
    // The colour itself is not passed on, as the box's run carries colour 0; any colour shows as
    // inverse instead.
    if (d[dchr::colour] != 0) m |= kInverse;
    if (d[dchr::fourth] == '1') m |= 0x4000;
    out->push_back({int32_t(get_le32s(d + dchr::row)), int32_t(get_le32s(d + dchr::col)),
                    int32_t(get_le32s(d + dchr::rows)), int32_t(get_le32s(d + dchr::cols)), m, 0, 0, 0});
  }
  return true;
}

// Writes exactly cols bytes and no terminator. The blanks come first, so a null or too short
// record leaves a blank line, and the early return keeps len minus the text offset from wrapping.
void ie_row_text(char* line, uint32_t cols, const uint8_t* drow, uint32_t len) {
  std::memset(line, ' ', cols);
  if (drow == nullptr || len <= uint32_t(drow::text)) return;
  const uint32_t n = std::min({len - uint32_t(drow::text), uint32_t(drow::kTextLen), cols});
  std::memcpy(line, drow + drow::text, n);
}

// Turns an exception on a row's text into a one-row attribute record over the columns it names.
// Any other kind or name returns false before d is touched.
bool ie_xcept_highlight(uint8_t* d, const uint8_t* img_key, const uint8_t* x) {
  if (std::memcmp(x + dxcept::kind, "ROW     ", 8) != 0 || std::memcmp(x + dxcept::name, "ROW TXT", 7) != 0 ||
      !ut_is_blank(x + dxcept::name + 7, 22 - 7))
    return false;
  const uint32_t row = get_le32(x + dxcept::row), col = get_le16(x + dxcept::col);
  prep_dchr_key(d, img_key, &row, &col);
  put_le32(d + dchr::rows, 1);
  put_le32(d + dchr::cols, get_le16(x + dxcept::len));
  // In flag order this turns underline and bright on, and the fourth flag and inverse explicitly
  // off.
  std::memcpy(d + dchr::flags, "0110", 4);
  d[dchr::colour] = 0;
  d[dchr::box] = '0';
  return true;
}

// Returns the element type, or 0 when there is no element, the conversion does not compile or its
// external length is 0. Only a failed compile sets msg, to the conversion's status.
uint8_t ie_itm_dspl_size(uint8_t* itm, const uint8_t* delem, const char* ap, const char* ver, uint32_t img_cols,
                         uint32_t* msg) {
  *msg = 0;
  // Set before anything can fail, so each early return leaves a 1 by 1 size, which ie_check_bounds
  // can accept; a size of 0 would be refused.
  put_le32(itm + ie_itm::dspl_rows, 1);
  put_le32(itm + ie_itm::dspl_cols, 1);
  if (delem == nullptr) return 0;
  cv_elem e{};
  cv_bld_sitm(&e, delem, itm, ap, ver);
  uint8_t cnv[kCnvSize] = {};
  const uint32_t area[2] = {1, img_cols};
  if (!cv_cmpl(cnv, &e, area)) {
    *msg = get_le32(cnv + cnv_off::status);
    return 0;
  }
  const uint8_t type = cnv[cnv_off::type];
  const uint32_t len = get_le16(cnv + cnv_off::ext_len);
  uint32_t rows = 1, cols = 1;
  ie_size_from_len(is_elem_alp(type), len, get_le32(itm + ditm::rows), get_le32(itm + ditm::cols),
                   get_le32(itm + ditm::col), img_cols, &rows, &cols);
  put_le32(itm + ie_itm::dspl_rows, rows);
  put_le32(itm + ie_itm::dspl_cols, cols);
  return len != 0 ? type : 0;
}
