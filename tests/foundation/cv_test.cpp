// Conversion blocks: layout, compile, the dispatch by type and the text
// editing of multi-row fields.
#include "foundation/internal/cv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"

namespace {

// A cnv with its internal value and display buffer.
struct Field {
  // Must be compiled with cv_cmpl before bind is called: bind reads the row count and the stride
  // from this block to size the display.
  uint8_t cnv[kCnvSize];
  std::vector<uint8_t> value;
  std::vector<uint8_t> ext;
  // Handles of the two buffers, kept so that a test can put hv into a slot of its own or release
  // it while the memory itself stays valid.
  uint32_t hv = 0, he = 0;

  // Binds the value and a display buffer of rows x stride.
  void bind(const std::string& v) {
    value.assign(v.begin(), v.end());
    uint32_t rows = get_le32(cnv + cnv_off::rows), stride = get_le32(cnv + cnv_off::row_stride);
    // The dots stand for bytes that no conversion has written. The size is rows times stride, not
    // rows times width, so the gap between two rows is there to be checked as well.
    ext.assign(size_t(rows) * stride, '.');
    hv = cv_addr_put(value.data());
    he = cv_addr_put(ext.data());
    put_le32(cnv + cnv_off::int_addr, hv);
    // cv_cmpl leaves this indicator at 1, which means the address names a slot holding the value's
    // handle. Here the address names the value itself, so it has to be cleared.
    cnv[cnv_off::int_addr_ind] = 0;
    put_le32(cnv + cnv_off::ext_buf, he);
  }
  std::string shown() const { return std::string(ext.begin(), ext.end()); }
  std::string held() const { return std::string(value.begin(), value.end()); }
};

// The default width of 32767 exceeds the lengths used here, so the compiled width comes from the
// length and the row count. A tok_kind of 255 gives a field without a token list; the token name
// is filled all the same, so that a test can find it in the compiled block.
cv_elem alpha(uint16_t len, int32_t rows = 1, int32_t width = 32767) {
  cv_elem e{};
  e.type = kElemAlpha;
  e.int_len = len;
  e.rows = rows;
  e.width = width;
  e.tok_kind = 255;
  e.fill = ' ';
  e.blank_ok = 1;
  e.tok_valid = 1;
  std::memset(e.st_mask, ' ', 60);
  std::memset(e.ds_mask, ' ', 60);
  std::memset(e.tok_name, ' ', 22);
  std::memcpy(e.tok_name, "CUSTOMER", 8);
  std::memcpy(e.ap, "ABC", 3);
  return e;
}

class CvTest : public ::testing::Test {
 protected:
  // com is filled first because the paragraph test compares stored text with com->com_end_parag.
  void SetUp() override {
    com_fill();
    cv_reset_for_tests();
  }
};

TEST_F(CvTest, LayoutFieldsFitTheBlockWithoutOverlap) {
  using namespace cnv_off;
  // The entries must stand in ascending order of offset, since the loop compares each one only
  // with the end of the entry before it. Gaps pass, overlaps fail. A new field of the block
  // belongs here at its place in that order.
  struct F {
    size_t off, size;
  } common[] = {{int_addr, 4}, {int_ref, 4},     {null_addr, 4}, {int_addr_ind, 1}, {int_ref_ind, 1},
                {addr_mode, 1}, {int_len, 2},    {type, 1},      {ext_buf, 4},      {rows, 4},
                {width, 4},    {ext_len, 2},     {area, area_size}, {status, 4},    {tok_by_text, 1},
                {row_stride, 4}, {blank_ok, 1},  {zero_supp, 1}, {cmp_mode, 4},     {skip_next, 1}};
  size_t end = 0;
  for (const F& f : common) {
    EXPECT_GE(f.off, end);
    // Fields of 4 bytes must lie on a multiple of 4 and fields of 2 bytes on a multiple of 2;
    // single bytes and the type area may start anywhere. The one 4-byte field inside the area,
    // alp_tok_grp, is therefore checked separately below.
    EXPECT_EQ(f.off % (f.size >= 4 && f.size <= 4 ? 4 : f.size == 2 ? 2 : 1), 0u) << f.off;
    end = f.off + f.size;
  }
  EXPECT_LE(end, kCnvSize);
  // Each type area stays inside the 136 bytes.
  EXPECT_LE(alp_xl_mode + 1, area + area_size);
  EXPECT_LE(dat_item + 1, area + area_size);
  EXPECT_LE(num_zero_supp + 1, area + area_size);
  EXPECT_EQ(alp_tok_grp % 4, 0u);
}

TEST_F(CvTest, CompileFillsTheAlphanumericBlock) {
  cv_elem e = alpha(20);
  e.align = 3;
  e.wrap = 1;
  e.text_mode = 1;
  uint8_t cnv[kCnvSize];
  // Filled with a value that is neither 0 nor a blank, so that the zeros and blanks expected below
  // can only come from cv_cmpl.
  std::memset(cnv, 0xEE, sizeof cnv);
  ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
  using namespace cnv_off;
  EXPECT_EQ(cv_status(cnv), kCvOk);
  EXPECT_EQ(cnv[type], kElemAlpha);
  EXPECT_EQ(get_le16(cnv + int_len), 20);
  EXPECT_EQ(get_le32(cnv + rows), 1u);
  EXPECT_EQ(get_le32(cnv + width), 20u);
  EXPECT_EQ(get_le16(cnv + ext_len), 20);
  EXPECT_EQ(get_le32(cnv + row_stride), 20u);
  EXPECT_EQ(cnv[int_addr_ind], 1);
  EXPECT_EQ(cnv[alp_align], kAlignRight | kAlignWrap);
  EXPECT_EQ(cnv[alp_text_mode], 1);
  EXPECT_EQ(cnv[alp_one], 1);
  EXPECT_EQ(get_le32(cnv + alp_tok_grp), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cnv + alp_xl_name), 8), "CUSTOMER");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cnv + alp_xl_id), 6), "      ");
  for (size_t i = 193; i < kCnvSize; ++i) EXPECT_EQ(cnv[i], 0) << i;

  // With a token list the display follows the token text: the width becomes tok_disp_len, 12,
  // although the value is still 20 bytes long.
  e.tok_kind = 0;
  e.tok_disp_len = 12;
  ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
  EXPECT_EQ(get_le32(cnv + alp_tok_grp), 1u);  // to be loaded
  EXPECT_EQ(get_le32(cnv + width), 12u);       // the token text's width
}

TEST_F(CvTest, RowsAndWidthOfAlphanumericFields) {
  struct Case {
    uint16_t len;
    int32_t rows, width, col;
    uint32_t area;  // 0 = none
    int32_t exp_rows;
    // The third case that matters most is {25, 3, 0, 5, 10}: a width of 0 takes what the area
    // leaves from column 5, 10 - 5 + 1 = 6, and the rows stay 10 apart. Without an area, 25 bytes
    // on 3 rows need a width of 9, rounded up, and the stride equals the width. Rows of 0 or 32767
    // come out as one row.
    uint32_t exp_width, exp_stride;
  } cases[] = {
      {25, 3, 32767, 1, 0, 3, 9, 9},   {25, 3, 0, 5, 10, 3, 6, 10},   {25, 32767, 32767, 1, 0, 1, 25, 25},
      {25, 0, 0, 20, 30, 1, 11, 30},   {25, 0, 7, 1, 0, 1, 7, 7},     {25, 2, 5, 1, 40, 2, 5, 40},
  };
  for (const Case& c : cases) {
    cv_elem e = alpha(c.len, c.rows, c.width);
    e.col = c.col;
    uint32_t area[2] = {0, c.area};
    uint8_t cnv[kCnvSize];
    ASSERT_EQ(cv_cmpl(cnv, &e, c.area ? area : nullptr), 1);
    EXPECT_EQ(get_le32s(cnv + cnv_off::rows), c.exp_rows) << c.len << "/" << c.rows << "/" << c.width;
    EXPECT_EQ(get_le32(cnv + cnv_off::width), c.exp_width) << c.len << "/" << c.rows << "/" << c.width;
    EXPECT_EQ(get_le32(cnv + cnv_off::row_stride), c.exp_stride);
    // The external length counts only the shown cells, without the gaps between rows: 3 rows of
    // width 6 give 18, even with a stride of 10.
    EXPECT_EQ(get_le16(cnv + cnv_off::ext_len), uint32_t(c.exp_rows) * c.exp_width);
  }
}

TEST_F(CvTest, TypesWithoutConversionAreRefused) {
  uint8_t cnv[kCnvSize];
  for (uint8_t t : {uint8_t(kElemBad), uint8_t(kElemSubstr), uint8_t(16), uint8_t(200)}) {
    cv_elem e = alpha(4);
    e.type = t;
    EXPECT_EQ(cv_cmpl(cnv, &e, nullptr), 0) << int(t);
    EXPECT_EQ(cv_status(cnv), kCvBadType) << int(t);
  }
  Field f;
  cv_elem e = alpha(4);
  ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
  f.bind("ABCD");
  // The type is changed after a good compile, because cv_cmpl would refuse it. This reaches the
  // dispatch of both directions, which answers with a status of its own, kCvNoConversion instead
  // of kCvBadType.
  f.cnv[cnv_off::type] = kElemSubstr;
  EXPECT_EQ(cv_itoe(f.cnv), 0);
  EXPECT_EQ(cv_status(f.cnv), kCvNoConversion);
  EXPECT_EQ(cv_etoi(f.cnv), 0);
  EXPECT_EQ(cv_status(f.cnv), kCvNoConversion);
}

TEST_F(CvTest, CompressConvertsAsAlpha) {
  Field a, c;
  cv_elem e = alpha(6);
  ASSERT_EQ(cv_cmpl(a.cnv, &e, nullptr), 1);
  e.type = kElemCompress;
  ASSERT_EQ(cv_cmpl(c.cnv, &e, nullptr), 1);
  a.bind("KIVO  ");
  c.bind("KIVO  ");
  EXPECT_EQ(cv_itoe(a.cnv), 1);
  EXPECT_EQ(cv_itoe(c.cnv), 1);
  EXPECT_EQ(c.shown(), a.shown());
  // Equal texts alone could hide a different setup, so the compiled type areas are compared byte
  // for byte too.
  EXPECT_EQ(std::memcmp(c.cnv + cnv_off::area, a.cnv + cnv_off::area, cnv_off::area_size), 0);
}

TEST_F(CvTest, NoAddressShowsQuestionMarks) {
  cv_elem e = alpha(6, 2, 3);
  // An area 5 wide with rows of 3 leaves two bytes after each row. They keep the dots from bind,
  // which shows that the question marks cover the width and not the stride.
  uint32_t area[2] = {0, 5};
  for (int variant = 0; variant < 3; ++variant) {
    Field f;
    ASSERT_EQ(cv_cmpl(f.cnv, &e, area), 1);
    f.bind("ABCDEF");
    if (variant == 0) f.cnv[cnv_off::addr_mode] = kCnvUnknown;
    if (variant == 1) put_le32(f.cnv + cnv_off::int_addr, 0);
    if (variant == 2) f.cnv[cnv_off::addr_mode] = kCnvNull;  // no null value bound
    EXPECT_EQ(cv_itoe(f.cnv), 0) << variant;
    EXPECT_EQ(cv_status(f.cnv), kCvNoAddr) << variant;
    EXPECT_EQ(f.shown(), "???..???..") << variant;  // rows at the area's stride
  }
}

TEST_F(CvTest, IndirectAddressAndCompareMode) {
  Field f;
  cv_elem e = alpha(4);
  ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
  f.bind("ABCD");
  // The internal address names a 4-byte slot holding the value's handle.
  uint8_t slot[4];
  put_le32(slot, f.hv);
  put_le32(f.cnv + cnv_off::int_addr, cv_addr_put(slot));
  f.cnv[cnv_off::int_addr_ind] = 1;

  // A 1 asks the conversion to compare the new text with what the display held. The answer
  // replaces the request, 2 for the same text and 3 for a changed one, so the 1 has to be set
  // again before each call.
  put_le32(f.cnv + cnv_off::cmp_mode, 1);
  EXPECT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), "ABCD");
  EXPECT_EQ(get_le32s(f.cnv + cnv_off::cmp_mode), 3);  // "...." became "ABCD"
  put_le32(f.cnv + cnv_off::cmp_mode, 1);
  EXPECT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(get_le32s(f.cnv + cnv_off::cmp_mode), 2);
  f.value[0] = 'Z';
  put_le32(f.cnv + cnv_off::cmp_mode, 1);
  EXPECT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(get_le32s(f.cnv + cnv_off::cmp_mode), 3);
}

TEST_F(CvTest, StaleHandleReadsAsNoAddress) {
  Field f;
  cv_elem e = alpha(4);
  ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
  f.bind("ABCD");
  // Only the handle is given up; the vector still holds ABCD. The question marks show that the
  // conversion goes by the handle.
  cv_addr_release(f.hv);
  EXPECT_EQ(cv_itoe(f.cnv), 0);
  EXPECT_EQ(f.shown(), "????");
}

TEST_F(CvTest, SkipNextSucceedsOnceWithoutConverting) {
  Field f;
  cv_elem e = alpha(4);
  ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
  f.bind("ABCD");
  // The display now differs from the value, so the skipped call and the real one can be told apart
  // by what the value holds afterwards.
  std::memcpy(f.ext.data(), "WXYZ", 4);
  f.cnv[cnv_off::skip_next] = 1;
  EXPECT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "ABCD");
  EXPECT_EQ(f.cnv[cnv_off::skip_next], 0);
  EXPECT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "WXYZ");
}

TEST_F(CvTest, SetXlateOnlyForAlpha) {
  Field f;
  cv_elem e = alpha(4);
  ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
  EXPECT_EQ(cv_set_xlate(f.cnv, "FRA", "XYZ", "01", "TABLE                 ", 2), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.cnv + cnv_off::alp_xl_id), 3), "FRA");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.cnv + cnv_off::alp_xl_ap), 3), "XYZ");
  EXPECT_EQ(f.cnv[cnv_off::alp_xl_mode], 2);
  e.type = kElemAlphaNc;
  ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
  uint8_t before[kCnvSize];
  std::memcpy(before, f.cnv, kCnvSize);
  // The call still answers 1 for this type, so a caller can't tell from the result that nothing
  // was set; the block is unchanged byte for byte.
  EXPECT_EQ(cv_set_xlate(f.cnv, "FRA", "XYZ", "01", "TABLE                 ", 2), 1);
  EXPECT_EQ(std::memcmp(before, f.cnv, kCnvSize), 0);
}

// A field of 3 rows of 4: cursor positions are {row, column}.
class TextEditTest : public CvTest {
 protected:
  Field f;
  // Converts to the display at once, because the editing calls work on the shown text and then
  // store it back in the value. It may be called again within a test: the block is compiled afresh
  // and new buffers are bound.
  void make(const std::string& text) {
    cv_elem e = alpha(12, 3, 4);
    ASSERT_EQ(cv_cmpl(f.cnv, &e, nullptr), 1);
    f.bind(text);
    ASSERT_EQ(cv_itoe(f.cnv), 1);
  }
};

TEST_F(TextEditTest, JoinPullsTheNextWordUp) {
  make("AB  CD  EF  ");
  // Row 1, column 2 is the B. The two blanks after it go, CD moves up against it, and the rest of
  // the text follows two places to the left across the row borders.
  uint32_t cursor[2] = {1, 2};
  EXPECT_EQ(cv_join(f.cnv, cursor), 1);
  EXPECT_EQ(f.shown(), "ABCD  EF    ");
  EXPECT_EQ(f.held(), "ABCD  EF    ");
}

TEST_F(TextEditTest, JoinRefusesANonBlankNextOrOnlyBlanks) {
  make("ABC D       ");
  uint32_t cursor[2] = {1, 2};
  EXPECT_EQ(cv_join(f.cnv, cursor), 0);
  EXPECT_EQ(f.shown(), "ABC D       ");
  // Row 2, column 1 is the D, with nothing but blanks behind it, and {3, 4} is the last cell of
  // the field. Neither has a word to pull up.
  uint32_t tail[2] = {2, 1};
  EXPECT_EQ(cv_join(f.cnv, tail), 0);
  uint32_t last[2] = {3, 4};
  EXPECT_EQ(cv_join(f.cnv, last), 0);
}

TEST_F(TextEditTest, SplitOpensAPlaceAtTheCursor) {
  make("ABCDEF      ");
  // The cursor stands on the C, offset 2. A blank opens there and the rest moves right by one,
  // which needs a blank at the end of the field; the full text of 12 letters has none.
  uint32_t cursor[2] = {1, 3};
  EXPECT_EQ(cv_split(f.cnv, cursor), 1);
  EXPECT_EQ(f.held(), "AB CDEF     ");
  make("ABCDEFGHIJKL");
  EXPECT_EQ(cv_split(f.cnv, cursor), 0);  // no room
  make("AB          ");
  uint32_t after[2] = {2, 1};
  EXPECT_EQ(cv_split(f.cnv, after), 1);  // before the cursor: converted back only
  EXPECT_EQ(f.held(), "AB          ");
}

TEST_F(TextEditTest, EndOfParagraphMovesToTheNextRow) {
  make("ABCD        ");
  uint32_t cursor[2] = {1, 3};
  EXPECT_EQ(cv_end_parag(f.cnv, cursor), 1);
  EXPECT_EQ(f.held()[2], char(com->com_end_parag));
  EXPECT_EQ(cursor[0], 2u);
  EXPECT_EQ(cursor[1], 1u);
  // On the last row there is no next row to go to, so the cursor moves one column on instead, from
  // 2 to 3.
  uint32_t last[2] = {3, 2};
  EXPECT_EQ(cv_end_parag(f.cnv, last), 1);
  EXPECT_EQ(last[0], 3u);
  EXPECT_EQ(last[1], 3u);
}

TEST_F(TextEditTest, EditingNeedsAnAlphanumericField) {
  make("AB  CD  EF  ");
  // A compressed field converts like an alphanumeric one, yet the editing calls refuse it: they
  // accept a narrower set of types than the conversion does.
  f.cnv[cnv_off::type] = kElemCompress;
  uint32_t cursor[2] = {1, 2};
  EXPECT_EQ(cv_join(f.cnv, cursor), 0);
  EXPECT_EQ(cv_status(f.cnv), kCvNotAlpha);
  EXPECT_EQ(cv_split(f.cnv, cursor), 0);
  EXPECT_EQ(cv_end_parag(f.cnv, cursor), 0);
  EXPECT_EQ(cv_status(f.cnv), kCvNotAlpha);
}

TEST_F(CvTest, OtherTypesCompileThroughTheirModules) {
  uint8_t cnv[kCnvSize];
  cv_elem e = alpha(8);
  e.type = kElemPacked;
  e.hi = 5;
  e.lo = 2;
  std::memcpy(e.ds_mask, "99999.99", 8);
  ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
  EXPECT_EQ(get_le32(cnv + cnv_off::width), 8u);
  e.type = kElemBinary;
  // A binary number of 3 bytes is refused, and by the number types' own status, not by kCvBadType.
  // The same element is reused from here on, so each step sets only what its type needs.
  e.int_len = 3;
  EXPECT_EQ(cv_cmpl(cnv, &e, nullptr), 0);
  EXPECT_EQ(cv_status(cnv), kCvBadNumType);
  e.type = kElemLogic;
  e.int_len = 1;
  ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
  EXPECT_EQ(get_le32(cnv + cnv_off::width), 1u);
  EXPECT_EQ(cnv[cnv_off::log_yes_up], 'Y');
  e.type = kElemDateAg;
  e.hi = 8;
  e.lo = 5;
  std::memcpy(e.ds_mask, "06/05/8877", 10);
  ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
  EXPECT_EQ(get_le32(cnv + cnv_off::width), 10u);
}

}  // namespace
