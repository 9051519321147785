// The image display's placing rules: an item's display size from its
// element's display length, the bounds and column tests, and the window
// widget of an item's widget, byte for byte where the designer client
// reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "formats/formats.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "screen/widgets.h"

namespace {

// For alpha elements 0 and 32767 both mean that a size is not designed, and a missing one follows
// from the length, rounded up: 30 over 4 rows gives 8 columns, 30 over 7 columns gives 5 rows.
// With neither designed, the columns from `col` to the image's edge count: from column 11 there
// are 30, which is enough for one row, from column 21 only 20, which makes 2 rows.
TEST(IeDisplaySize, FromTheDisplayLength) {
  struct Case {
    const char* what;
    bool alpha;
    uint32_t len, rows, cols, col, img_cols;
    uint32_t want_rows, want_cols;
  };
  // The numeric case starts at column 38 and is 9 wide, so it ends past column 40: the size is not
  // cut to the image here. A length of 0 gives 1 by 1 even where 3 by 12 was designed.
  const Case cases[] = {
      {"alpha, both designed", true, 30, 3, 12, 5, 40, 3, 12},
      {"alpha, rows designed", true, 30, 4, 0, 5, 40, 4, 8},
      {"alpha, columns designed", true, 30, 32767, 7, 5, 40, 5, 7},
      {"alpha, neither, fits the row", true, 30, 0, 0, 11, 40, 1, 30},
      {"alpha, neither, just fits", true, 30, 32767, 32767, 11, 40, 1, 30},
      {"alpha, neither, does not fit", true, 30, 0, 0, 21, 40, 2, 20},
      {"alpha, neither, one column left", true, 5, 0, 0, 40, 40, 5, 1},
      {"numeric ignores the designed size", false, 9, 3, 3, 38, 40, 1, 9},
      {"display length 0", true, 0, 3, 12, 5, 40, 1, 1},
  };
  for (const Case& c : cases) {
    uint32_t rows = 0, cols = 0;
    ie_size_from_len(c.alpha, c.len, c.rows, c.cols, c.col, c.img_cols, &rows, &cols);
    EXPECT_EQ(rows, c.want_rows) << c.what;
    EXPECT_EQ(cols, c.want_cols) << c.what;
  }
}

// The arguments are the image's rows and columns, then the rectangle's row, column, rows and
// columns. Positions count from 1, so the last cell, 6,40, with a size of 1 by 1 is still inside.
TEST(IeDisplayBounds, RectanglesAndColumns) {
  // A 6 by 40 image.
  EXPECT_TRUE(ie_check_bounds(6, 40, 1, 1, 6, 40));
  EXPECT_TRUE(ie_check_bounds(6, 40, 6, 40, 1, 1));
  EXPECT_FALSE(ie_check_bounds(6, 40, 6, 40, 1, 2));  // one column past the last
  EXPECT_FALSE(ie_check_bounds(6, 40, 5, 1, 3, 1));   // one row past the last
  EXPECT_FALSE(ie_check_bounds(6, 40, 7, 1, 1, 1));
  // Row 0 is refused as well, since there is no row before 1.
  EXPECT_FALSE(ie_check_bounds(6, 40, 0, 1, 1, 1));
  // In 32 bits 1 + 0xFFFFFFFF is 0, a sum that would seem to lie inside the image.
  EXPECT_FALSE(ie_check_bounds(6, 40, 1, 1, 0xFFFFFFFFu, 1));  // no wrap-around
  EXPECT_TRUE(ie_object_covers_column(5, 5, 1));
  // An object at column 5 that is 5 wide ends at column 9, so 9 is covered and 10 is not.
  EXPECT_TRUE(ie_object_covers_column(9, 5, 5));
  EXPECT_FALSE(ie_object_covers_column(10, 5, 5));
  EXPECT_FALSE(ie_object_covers_column(4, 5, 5));
}

// Makes an item at row 3, column 9 with a display size of 1 by 12. The designed rows and columns
// are left blank-filled, so a test whose call reads them has to set them first. `ap` must have
// three characters, which are copied without an ending zero.
std::vector<uint8_t> item(const char* ap, const char* name, uint16_t occ) {
  std::vector<uint8_t> it(kIeItmSize, ' ');
  std::memset(it.data(), 0, kImgKeyLen);
  put_le32(it.data() + ditm::row, 3);
  put_le32(it.data() + ditm::col, 9);
  std::memcpy(it.data() + ditm::ap, ap, 3);
  put_text(it.data() + ditm::name, 22, name);
  put_le16(it.data() + ditm::occ, occ);
  put_le32(it.data() + ie_itm::dspl_rows, 1);
  put_le32(it.data() + ie_itm::dspl_cols, 12);
  return it;
}

// Makes the item's own widget at the same place as item(). Its size and border are left as
// pi_init_mwdgt sets them, which the checks below count as unset.
std::vector<uint8_t> master(uint8_t wtype) {
  std::vector<uint8_t> m(kMwdgtSize);
  pi_init_mwdgt(m.data());
  put_le32(m.data() + mwdgt::kind, 5);
  put_le32(m.data() + mwdgt::row, 3);
  put_le32(m.data() + mwdgt::col, 9);
  put_text(m.data() + mwdgt::name, 30, "CUSTNAME");
  m[mwdgt::wtype] = wtype;
  return m;
}

// Reads the label at its full fixed length, so the blanks that fill it are compared too.
std::string label(const std::vector<uint8_t>& w) {
  return std::string(reinterpret_cast<const char*>(w.data() + WDGT_LABEL), kIeWdgtLabelLen);
}
// The text must not be longer than kIeWdgtLabelLen, since the difference is unsigned and would
// wrap to a huge count.
std::string pad(std::string s) { return s + std::string(kIeWdgtLabelLen - s.size(), ' '); }

TEST(IeItemWidget, LabelTextFlagAndLabelWidgets) {
  struct Case {
    const char* what;
    const char* ap;
    uint16_t occ;
    uint8_t wtype, elem_type;
    bool bin_text;
    std::string want_label;
    uint8_t want_flag;
  };
  // The label shows the position, the application, the name and, when it is not 0, the occurrence;
  // the application 0LA is shown as "---". The flag is '1' for the alpha, alpha-nc and substring
  // types and for a binary that has a text, and '0' for the others, an unread element's type 0
  // among them.
  const Case cases[] = {
      {"occurrence", "TST", 2, 20, kElemAlpha, false, pad("(3,9) TST - CUSTOMER               (2)"), '1'},
      {"no occurrence", "TST", 0, 20, kElemAlphaNc, false, pad("(3,9) TST - CUSTOMER              "), '1'},
      {"system fields", "0LA", 0, 20, kElemSubstr, false, pad("(3,9) --- - CUSTOMER              "), '1'},
      {"binary with text", "TST", 0, 20, kElemBinary, true, pad("(3,9) TST - CUSTOMER              "), '1'},
      {"binary", "TST", 0, 20, kElemBinary, false, pad("(3,9) TST - CUSTOMER              "), '0'},
      {"packed", "TST", 0, 20, kElemPacked, false, pad("(3,9) TST - CUSTOMER              "), '0'},
      {"element not read", "TST", 0, 20, 0, false, pad("(3,9) TST - CUSTOMER              "), '0'},
  };
  for (const Case& c : cases) {
    // The widget starts as 0x5A bytes, so the zeros, blanks and sizes checked below must have been
    // written by the call.
    std::vector<uint8_t> it = item(c.ap, "CUSTOMER", c.occ), m = master(c.wtype), w(kWdgtSize, 0x5A);
    ie_fill_itm_wdgt(w.data(), m.data(), it.data(), c.elem_type, c.bin_text);
    EXPECT_EQ(label(w), c.want_label) << c.what;
    EXPECT_EQ(w[kIeWdgtTextFlag], c.want_flag) << c.what;
    // The master's kind 5 becomes 6 in the window widget; it is not copied over.
    EXPECT_EQ(get_le32(w.data() + WDGT_KIND), 6u) << c.what;
    EXPECT_EQ(get_le16(w.data()), 0) << c.what;
    EXPECT_EQ(get_le32(w.data() + wdef::rows), 1u) << c.what;   // the item's, the master's unset
    EXPECT_EQ(get_le32(w.data() + wdef::cols), 12u) << c.what;
    EXPECT_EQ(w[wdef::hidden], ' ') << c.what;
    EXPECT_EQ(get_le16(w.data() + 634), 0xFFFF) << c.what;
    for (int i = 468; i < 476; ++i) EXPECT_EQ(w[i], 0xFF) << c.what << " " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data() + WDGT_NAME), 8), "CUSTNAME") << c.what;
    EXPECT_EQ(w[wdef::border], 255) << c.what;  // not a label: the master's border
  }
  // A label widget: 'Z' for an unset or plain border, the element name
  // after it, ended by a zero byte.
  for (uint8_t border : {uint8_t(255), uint8_t(5), uint8_t(30)}) {
    std::vector<uint8_t> it = item("TST", "CUSTOMER", 0), m = master(2), w(kWdgtSize, 0);
    m[mwdgt::border] = border;
    ie_fill_itm_wdgt(w.data(), m.data(), it.data(), kElemAlpha, false);
    EXPECT_EQ(w[wdef::border], border == 30 ? 30 : 'Z') << int(border);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data() + wdef::label)), "CUSTOMER") << int(border);
  }
  // The master's own size wins over the item's.
  std::vector<uint8_t> it = item("TST", "CUSTOMER", 0), m = master(20), w(kWdgtSize, 0);
  put_le32(m.data() + mwdgt::rows, 2);
  put_le32(m.data() + mwdgt::cols, 20);
  // The item still says 1 by 12, and the 2 by 20 set in the master is what comes out.
  ie_fill_itm_wdgt(w.data(), m.data(), it.data(), kElemAlpha, false);
  EXPECT_EQ(get_le32(w.data() + wdef::rows), 2u);
  EXPECT_EQ(get_le32(w.data() + wdef::cols), 20u);
}

}  // namespace

namespace {

TEST(IeDisplaySize, FromTheElementRecord) {
  std::vector<uint8_t> alp(kDelemSize), num(kDelemSize);
  INIT_ALP_DELEM(alp.data(), 30);
  INIT_NUM_DELEM(num.data(), 5, 9);
  uint32_t msg = 0;
  std::vector<uint8_t> it = item("TST", "CUSTOMER", 0);
  put_le32(it.data() + ditm::col, 5);
  put_le32(it.data() + ditm::rows, 0);
  put_le32(it.data() + ditm::cols, 32767);
  // From column 5 there are 36 columns left, so the 30 characters fit in one row. The return value
  // is the element's type, and the message stays 0 when nothing went wrong.
  EXPECT_EQ(ie_itm_dspl_size(it.data(), alp.data(), "TST", "01", 40, &msg), kElemAlpha);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_rows), 1u);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_cols), 30u);
  EXPECT_EQ(msg, 0u);
  put_le32(it.data() + ditm::rows, 3);
  // Three designed rows with the columns still unset give 30 / 3 = 10 columns.
  EXPECT_EQ(ie_itm_dspl_size(it.data(), alp.data(), "TST", "01", 40, &msg), kElemAlpha);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_rows), 3u);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_cols), 10u);
  // A binary of 5 bytes does not compile: its message for the caller's
  // list, and 1 by 1.
  EXPECT_EQ(ie_itm_dspl_size(it.data(), num.data(), "TST", "01", 40, &msg), 0);
  EXPECT_NE(msg, 0u);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_cols), 1u);
  INIT_NUM_DELEM(num.data(), 4, 10);
  // The mask has 11 characters, the sign and ten digits, and that is the display length the
  // columns come from.
  put_text(num.data() + delem_off::ds_mask, delem_off::kTextLen, "-9999999999");
  const uint8_t t = ie_itm_dspl_size(it.data(), num.data(), "TST", "01", 40, &msg);
  EXPECT_EQ(t, kElemBinary) << int(t) << " " << msg;
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_rows), 1u);  // one row whatever the designed rows
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_cols), 11u);
  // An element that cannot be read is shown 1 by 1.
  EXPECT_EQ(ie_itm_dspl_size(it.data(), nullptr, "TST", "01", 40, &msg), 0);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_rows), 1u);
  EXPECT_EQ(get_le32(it.data() + ie_itm::dspl_cols), 1u);
}

}  // namespace
