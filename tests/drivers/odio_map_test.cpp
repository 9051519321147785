// The column map's conversions without a server: how a column is bound
// (rs_bld_map), money and date texts into fields, fetched NULLs, and the
// values written for the server (append_fld, set_null_ind, rs_date_2_sb).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "sqlfile_fixture.h"
#include "faults_logged.h"

namespace {

using sqlfile::Field;

// An entry built the way the map builder builds it, for one field against
// one column.
struct Entry {
  // The map's descriptors live in id's pool, so m is usable only as long as its Entry.
  sbid id{};
  RsColMap m{};
  int result = 0;
  // Puts the field and a made-up catalog row through rs_bld_map and keeps its return value in
  // result: 1 for a usable pairing, 0 for a refused one.
  Entry(const Field& f, int col_type, int col_size, bool nullable = true) {
    auto rec = sqlfile::elem_record(f, "T", 0, 1);
    RsCatalog c{};
    std::snprintf(c.col_nam, sizeof c.col_nam, "%s", f.name);
    c.col_type = col_type;
    c.col_size = col_size;
    c.nullable = nullable ? 1 : 0;
    std::memcpy(m.col_nam, c.col_nam, sizeof m.col_nam);
    // -1 means no place in the bind buffer. Left at the zero of the initialiser, a column bound
    // straight onto the record would look like one buffered at offset 0.
    m.bind_off = -1;
    result = rs_bld_map(nullptr, 0, &id, &m, rec.data(), &c);
    // With '0' a numeric value equal to its default may go to the server as NULL; the packed
    // default case below switches this to '1'.
    id.num_nulls = '0';
  }
  ~Entry() { sb_drop_pool(&id); }  // the descriptors with it
};

// Gives two digits per byte in memory order, so a failed comparison shows the bytes themselves.
std::string map_hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// The sign is the low half of the last byte of an 8-byte packed constant. Taking it from com keeps
// the expected bytes right for whichever sign codes the session uses, but com must be filled
// first.
uint8_t neg() { return com->com_pd_minus_one[7] & 0x0F; }
uint8_t pos() { return com->com_pd_one[7] & 0x0F; }

// Seven digits before the point and two after make nine, which with the sign half-byte fill the 5
// bytes.
const Field kPacked72{"amt", kElemPacked, 5, 1, 7, 2};
const Field kBinary4{"cnt", kElemBinary, 4, 1, 0, 0, '1'};
const Field kAlpha10{"name", kElemAlpha, 10};
const Field kDateAg{"odate", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605"};
const Field kStamp{"ts", kElemDateBg, 8, 1, PART_CC, PART_TH, ' ', "0807060504030201"};

// Each case gets its own Entry. An accepted column is bound either directly onto the record or
// through a conversion buffer, and the buffered flag must agree with both bind_off and bind_len.
TEST(ColumnMap, HowEachFieldMeetsItsColumn) {
  struct Case {
    const char* what;
    Field f;
    int col_type, col_size;
    int result, bind_type;
    bool buffered;
  } cases[] = {
      {"alpha 10 against CHAR(12)", kAlpha10, SQL_CHAR, 12, 0, 0, false},
      {"alpha 10 against VARCHAR(12)", kAlpha10, SQL_VARCHAR, 12, 0, 0, false},
      {"alpha 10 against a long text", kAlpha10, SQL_LONGVARCHAR, 65535, 1, SQL_C_CHAR, true},
      {"alpha 10 against VARCHAR(10)", kAlpha10, SQL_VARCHAR, 10, 1, SQL_C_CHAR, true},
      {"signed binary 2 against INTEGER", {"q", kElemBinary, 2, 1, 0, 0, '1'}, SQL_INTEGER, 10, 1, SQL_C_SSHORT, false},
      {"unsigned binary 4 against BIGINT", {"u", kElemBinary, 4, 1, 0, 0, '0'}, SQL_BIGINT, 19, 1, SQL_C_ULONG, false},
      {"unsigned binary 1 against a character column", {"u", kElemBinary, 1, 1, 0, 0, '0'}, SQL_VARCHAR, 3, 1,
       SQL_C_UTINYINT, false},
      {"packed against NUMERIC", kPacked72, SQL_NUMERIC, 9, 1, SQL_C_CHAR, true},
      {"packed against INTEGER", kPacked72, SQL_INTEGER, 10, 1, SQL_C_CHAR, true},
      {"logic against BIT", {"f", kElemLogic, 1}, SQL_BIT, 1, 1, SQL_C_UTINYINT, true},
      {"alpha date against DATE", kDateAg, SQL_TYPE_DATE, 10, 1, SQL_C_DATE, true},
      {"binary date against TIMESTAMP", kStamp, SQL_TYPE_TIMESTAMP, 26, 1, SQL_C_TIMESTAMP, true},
      {"alpha against a DATE", kAlpha10, SQL_TYPE_DATE, 10, 0, SQL_C_DATE, true},
      {"logic against INTEGER", {"f", kElemLogic, 1}, SQL_INTEGER, 10, 0, 0, false},
  };
  for (const Case& k : cases) {
    Entry e(k.f, k.col_type, k.col_size);
    EXPECT_EQ(e.result, k.result) << k.what;
    // A refused column has no binding to rely on, so the bind type listed for such a case is not
    // compared.
    if (k.result == 0) continue;
    EXPECT_EQ(e.m.bind_type, k.bind_type) << k.what;
    EXPECT_EQ(e.m.col_no, 1) << k.what;
    EXPECT_EQ(e.m.bind_off >= 0, k.buffered) << k.what;
    EXPECT_EQ(e.m.bind_len != 0, k.buffered) << k.what;
  }
}

TEST(ColumnMap, ConversionEdgeCases) {
  // Fills in the packed signs that neg and pos read, so it has to run before any expected bytes
  // are built.
  com_fill();
  // Money text: "  -12.50" into packed 7.2 is -12.50, into binary it fails.
  {
    Entry e(kPacked72, SQL_NUMERIC, 9);
    uint8_t fld[5];
    // A filler that is no expected result, so a byte the conversion fails to write shows up in the
    // comparison.
    std::memset(fld, 0xEE, sizeof fld);
    ASSERT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("  -12.50"), &e.m, 5), 1);
    // -12.50 is stored as the digits 000001250 and the sign, two to a byte: 00 00 01 25, then 0
    // with the minus sign.
    const uint8_t want[5] = {0x00, 0x00, 0x01, 0x25, uint8_t(0x00 | neg())};
    EXPECT_EQ(map_hex(fld, 5), map_hex(want, 5));
    // Fewer decimals from the server are shifted in.
    ASSERT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("12.5"), &e.m, 5), 1);
    // "12.5" has one decimal and the field two, so it is scaled to 1250: the same digits as
    // before, now with the plus sign.
    const uint8_t want2[5] = {0x00, 0x00, 0x01, 0x25, uint8_t(0x00 | pos())};
    EXPECT_EQ(map_hex(fld, 5), map_hex(want2, 5));
    // Ten digits before the point do not fit the seven the field has.
    EXPECT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("1234567890"), &e.m, 5), 0);
  }
  {
    Entry e(kBinary4, SQL_INTEGER, 10);
    uint8_t fld[4] = {};
    // The binary field has no decimals, so a value with a fraction is refused rather than cut to
    // -12.
    EXPECT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("  -12.50"), &e.m, 4), 0);
    // The lowest 4-byte value has no positive counterpart in 32 bits, so it is the one a
    // convert-then-negate approach can lose. It is stored low byte first.
    ASSERT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("-2147483648"), &e.m, 4), 1);
    EXPECT_EQ(map_hex(fld, 4), "00000080");
  }
  // A value the binary field cannot hold fails instead of wrapping.
  {
    Entry e({"q", kElemBinary, 2, 1, 0, 0, '1'}, SQL_INTEGER, 10);
    uint8_t fld[2] = {};
    // The signed 2-byte range ends at 32767; wrapped, 70000 would have been stored as 4464.
    EXPECT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("70000"), &e.m, 2), 0);
    EXPECT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("-32768"), &e.m, 2), 1);
    Entry u({"u", kElemBinary, 1, 1, 0, 0, '0'}, SQL_INTEGER, 10);
    // Wrapped into one unsigned byte, -1 would look like the valid 255 that is tried next.
    EXPECT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("-1"), &u.m, 1), 0);
    EXPECT_EQ(sb_mny_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("255"), &u.m, 1), 1);
    EXPECT_EQ(fld[0], 255);
  }
  // A fetched NULL into a file without a null record leaves the bytes; with
  // one it gives its bytes; an indicator of 0 reads as NULL.
  {
    Entry e(kAlpha10, SQL_VARCHAR, 10);
    uint8_t rec[10];
    std::memcpy(rec, "KEEPTHESE!", 10);
    uint8_t buf[11] = {};
    // This column's slot starts at the beginning of the buffer, so the fetched text is written at
    // buf[0].
    e.id.bind_buf = buf;
    e.m.ind.len = SQL_NULL_DATA;
    uint32_t st = 0;
    // A NULL is not a failed conversion, so the call returns 1 even though it leaves the record
    // alone.
    EXPECT_EQ(convert_server_to_dd(&e.id, rec, &e.m, &st), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 10), "KEEPTHESE!");
    uint8_t null_rec[10];
    std::memcpy(null_rec, "default   ", 10);
    e.id.null_rec = null_rec;
    e.m.ind.len = 0;
    EXPECT_EQ(rs_is_null(nullptr, &e.m.ind), 1);
    EXPECT_EQ(convert_server_to_dd(&e.id, rec, &e.m, &st), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 10), "default   ");
    // A shorter text keeps the null record's bytes behind it.
    std::memcpy(buf, "ab", 3);
    // The indicator gives the text's length, so only "ab" is copied and the terminating zero
    // behind it stays out of the record.
    e.m.ind.len = 2;
    EXPECT_EQ(convert_server_to_dd(&e.id, rec, &e.m, &st), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 10), "abfault   ");
    // buf and null_rec go out of scope before e does, so the pointers to them are cleared before
    // e's destructor passes id to sb_drop_pool.
    e.id.bind_buf = nullptr;
    e.id.null_rec = nullptr;
  }
  // A failed conversion says so with 200650.
  {
    Entry e(kBinary4, SQL_DECIMAL, 10);
    uint8_t rec[4] = {}, buf[16] = {};
    std::memcpy(buf, "1.5", 4);
    e.id.bind_buf = buf;
    e.m.ind.len = 3;
    uint32_t st = 0;
    // Clears earlier error text, so the message found below must come from this conversion.
    la_sys_err_reset();
    EXPECT_EQ(convert_server_to_dd(&e.id, rec, &e.m, &st), 0);
    EXPECT_EQ(st, 200650u);
    EXPECT_NE(std::string(la_sys_err_text()).find("Data conversion failed"), std::string::npos);
    e.id.bind_buf = nullptr;
  }
  // A blank alpha goes as NULL to a nullable column, as one blank to a
  // mandatory one.
  {
    const uint8_t rec[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    char text[32] = {};
    Entry nullable(kAlpha10, SQL_VARCHAR, 10, true);
    // The capacity is one less than the array, leaving room for the terminating zero. The last
    // member is the fill position, so the later calls rebuild out to write from the start again.
    SbOut out{text, sizeof text - 1, 0};
    // The result serves as the value's indicator: in these cases SQL_NULL_DATA, a text length, or
    // SQL_NTS for number text. In marker mode the text gets only the "?", even for a NULL.
    EXPECT_EQ(append_fld(&nullable.id, &out, nullptr, &nullable.m, rec, 0, nullptr, 1, RS_VAL_MARKER, 0, 0),
              SQL_NULL_DATA);
    EXPECT_STREQ(text, "?");
    Entry mandatory(kAlpha10, SQL_VARCHAR, 10, false);
    out = SbOut{text, sizeof text - 1, 0};
    EXPECT_EQ(append_fld(&mandatory.id, &out, nullptr, &mandatory.m, rec, 0, nullptr, 1, RS_VAL_BOUND, 0, 0), 1);
    EXPECT_EQ(out.len, 1u);
    EXPECT_EQ(text[0], ' ');
    long ind = 0;
    // set_null_ind has to reach the same verdict as append_fld for the same record: length 1 for
    // the mandatory column, NULL for the nullable one.
    EXPECT_EQ(set_null_ind(&mandatory.id, &mandatory.m, rec, nullptr, &ind), 1);
    EXPECT_EQ(set_null_ind(&nullable.id, &nullable.m, rec, nullptr, &ind), SQL_NULL_DATA);
    // Literal mode doubles a quote.
    const uint8_t q[10] = {'O', '\'', 'N', 'e', 'i', 'l', ' ', ' ', ' ', ' '};
    out = SbOut{text, sizeof text - 1, 0};
    // The result counts the value itself, 6 characters once the trailing blanks are dropped; the
    // enclosing quotes and the doubled one add three more to the text.
    EXPECT_EQ(append_fld(&mandatory.id, &out, nullptr, &mandatory.m, q, 0, nullptr, 1, RS_VAL_LITERAL, 0, 0), 6);
    EXPECT_STREQ(text, "'O''Neil'");
  }
  // With no_num_nulls a zero packed default goes as 0, never NULL.
  {
    Entry e(kPacked72, SQL_NUMERIC, 9);
    uint8_t zero[5] = {0, 0, 0, 0, pos()};
    char text[32] = {};
    SbOut out{text, sizeof text - 1, 0};
    // zero is passed both as the value and as the default, and a value equal to its default goes
    // as NULL to this nullable column.
    EXPECT_EQ(append_fld(&e.id, &out, nullptr, &e.m, zero, 0, zero, 1, RS_VAL_BOUND, 0, 0), SQL_NULL_DATA);
    e.id.num_nulls = '1';
    out = SbOut{text, sizeof text - 1, 0};
    EXPECT_EQ(append_fld(&e.id, &out, nullptr, &e.m, zero, 0, zero, 1, RS_VAL_BOUND, 0, 0), SQL_NTS);
    EXPECT_STREQ(text, "0");
    const uint8_t v[5] = {0x00, 0x00, 0x01, 0x25, uint8_t(neg())};
    out = SbOut{text, sizeof text - 1, 0};
    append_fld(&e.id, &out, nullptr, &e.m, v, 0, zero, 1, RS_VAL_BOUND, 0, 0);
    EXPECT_STREQ(text, "-12.50");
    // The only nonzero digit is the last of nine; with two decimals that is five hundredths, and
    // the text must supply the zeros around the point.
    const uint8_t cents[5] = {0x00, 0x00, 0x00, 0x00, uint8_t(0x50 | pos())};
    out = SbOut{text, sizeof text - 1, 0};
    append_fld(&e.id, &out, nullptr, &e.m, cents, 0, zero, 1, RS_VAL_LITERAL, 0, 0);
    EXPECT_STREQ(text, "0.05");
  }
  // An unsigned binary field of 2^31 and above stays positive.
  {
    Entry e({"u", kElemBinary, 4, 1, 0, 0, '0'}, SQL_BIGINT, 19);
    const uint8_t v[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    char text[32] = {};
    SbOut out{text, sizeof text - 1, 0};
    append_fld(&e.id, &out, nullptr, &e.m, v, 0, nullptr, 0, RS_VAL_LITERAL, 0, 0);
    // Read as signed, four FF bytes would come out as -1. The literal is expected with a leading
    // blank.
    EXPECT_STREQ(text, " 4294967295");
  }
  // A date text whose century pair begins with a blank is a null date; a
  // longer text than the field's parts fails.
  {
    Entry e(kDateAg, SQL_VARCHAR, 8);
    uint8_t fld[8];
    // Starts from a valid date, so the blanks expected next prove that the field was overwritten.
    std::memcpy(fld, "20240105", 8);
    EXPECT_EQ(rs_date_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("  240105"), &e.m, 8), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fld), 8), "        ");
    // Six digits are matched from the right, day first, which leaves the century without digits:
    // it becomes 00.
    EXPECT_EQ(rs_date_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("240105"), &e.m, 8), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fld), 8), "00240105");
    // Ten digits make five pairs, one more than the century, year, month and day of the field.
    EXPECT_EQ(rs_date_2_dd(nullptr, fld, reinterpret_cast<const uint8_t*>("2024010512"), &e.m, 8), 0);
  }
  // 37 hundredths go as 370,000,000 ns; a century of 0 is written as 19 in
  // text.
  {
    Entry e(kStamp, SQL_TYPE_TIMESTAMP, 26);
    // Works on a copy of the descriptor, so pointing val at a local array does not change the one
    // in the map.
    date_desc d = e.m.date_desc->d;
    uint8_t fld[8] = {};
    d.val = fld;
    d.len = 8;
    const int8_t parts[8] = {20, 24, 1, 5, 13, 14, 15, 37};
    std::memcpy(d.part, parts, 8);
    // cv_ston_date packs the parts, century to hundredths, into fld; cv_ntos_date at the end of
    // this block does the reverse.
    ASSERT_EQ(cv_ston_date(&d), 1);
    char out[64] = {};
    EXPECT_EQ(rs_date_2_sb(nullptr, out, fld, &e.m, RS_VAL_BOUND), int(sizeof(SQL_TIMESTAMP_STRUCT)));
    SQL_TIMESTAMP_STRUCT ts;
    // out is a plain char array without the structure's alignment, so the bytes are copied instead
    // of read through a cast pointer.
    std::memcpy(&ts, out, sizeof ts);
    EXPECT_EQ(ts.year, 2024);
    EXPECT_EQ(ts.hour, 13);
    EXPECT_EQ(ts.fraction, 370000000u);
    rs_date_2_sb(nullptr, out, fld, &e.m, RS_VAL_TEXT);
    EXPECT_STREQ(out, "'2024-01-05 13:14:15.37'");
    Entry a(kDateAg, SQL_TYPE_DATE, 10);
    rs_date_2_sb(nullptr, out, reinterpret_cast<const uint8_t*>("00991231"), &a.m, RS_VAL_TEXT);
    EXPECT_STREQ(out, "'1999-12-31'");
    Entry c(kDateAg, SQL_VARCHAR, 8);
    // Against a character column the bound form is the bare digits, without quotes and not a date
    // structure.
    rs_date_2_sb(nullptr, out, reinterpret_cast<const uint8_t*>("20991231"), &c.m, RS_VAL_BOUND);
    EXPECT_STREQ(out, "20991231");
    // A fetched timestamp structure back into the field.
    uint8_t back[8] = {};
    ts.fraction = 370000000u;
    // The way back divides the nanoseconds again: 370,000,000 / 10,000,000 gives the 37 hundredths
    // checked below.
    EXPECT_EQ(rs_date_2_dd(nullptr, back, reinterpret_cast<const uint8_t*>(&ts), &e.m, 8), 1);
    date_desc r = e.m.date_desc->d;
    r.val = back;
    r.len = 8;
    ASSERT_EQ(cv_ntos_date(&r), 1);
    EXPECT_EQ(r.part[7], 37);
  }
  // A signed 2-byte binary against INTEGER is bound onto the record.
  {
    Entry e({"q", kElemBinary, 2, 1, 0, 0, '1'}, SQL_INTEGER, 10);
    EXPECT_EQ(e.m.bind_type, SQL_C_SSHORT);
    // Still the -1 that Entry set: with no buffer slot, no length and no to_rec conversion, the
    // fetch delivers straight into the record.
    EXPECT_EQ(e.m.bind_off, -1);
    EXPECT_EQ(e.m.bind_len, 0u);
    EXPECT_EQ(e.m.to_rec, nullptr);
  }
}

TEST(ColumnMap, IndicatorsAndTheirNullFlag) {
  RsInd ind{};
  // With the flag set the length 7 is ignored and the NULL mark stored; with it clear the length
  // itself is stored.
  rs_set_null_ind(&ind, 1, 7);
  EXPECT_EQ(ind.len, SQL_NULL_DATA);
  rs_set_null_ind(&ind, 0, 7);
  EXPECT_EQ(ind.len, 7);
  EXPECT_EQ(rs_is_null(nullptr, &ind), 0);
  // The flag is a separate member: len still holds 7 here, and rs_fix_ind must turn it into
  // SQL_NULL_DATA before len alone can tell.
  ind.null_flag = 1;
  rs_fix_ind(&ind);
  EXPECT_EQ(ind.len, SQL_NULL_DATA);
  EXPECT_EQ(rs_is_null(nullptr, &ind), 1);
  // The word is the driver manager's length type.
  static_assert(sizeof(RsInd::len) == sizeof(SQLLEN));
  RsColMap m{};
  m.col_type = SQL_CHAR;
  EXPECT_EQ(rs_is_var_len(nullptr, &m), 0);
  m.col_type = SQL_VARCHAR;
  EXPECT_EQ(rs_is_var_len(nullptr, &m), 1);
  EXPECT_EQ(rs_align_chk(SQL_INTEGER, 4, nullptr, nullptr), 1);
  EXPECT_EQ(rs_align_chk(SQL_SMALLINT, 2, nullptr, nullptr), 1);
  EXPECT_EQ(rs_align_chk(SQL_BIGINT, 8, nullptr, nullptr), 0);
}

TEST(ColumnMap, BadTypesAreInternalFaults) {
  Entry e({"d", kElemDateUni, 16}, SQL_VARCHAR, 16);
  // Declared before the calls that are meant to fail, since their messages are looked up in its
  // text.
  FaultsLogged logged;
  RsInd ind{};
  EXPECT_EQ(rs_bind_input(nullptr, 1, &e.m, &ind, nullptr, 0), 0);
  EXPECT_NE(logged.text().find("Invalid element type(15) for d"), std::string::npos);
  long n = 0;
  uint8_t fld[16] = {};
  set_null_ind(&e.id, &e.m, fld, nullptr, &n);
  EXPECT_NE(logged.text().find("set_null_ind called for bad type (15) d"), std::string::npos);
  Entry logic({"f", kElemLogic, 1}, SQL_BIT, 1);
  // A bit is 0 or 1, so 2 must be refused; a valid 1 is stored as the character '1', not as a byte
  // of value 1.
  uint8_t bit = 2, out = 0;
  EXPECT_EQ(rs_bit_2_dd(nullptr, &out, &bit, &logic.m, 1), 0);
  bit = 1;
  EXPECT_EQ(rs_bit_2_dd(nullptr, &out, &bit, &logic.m, 1), 1);
  EXPECT_EQ(out, '1');
  // out is a single byte, so a claimed length of 2 has to be refused before anything is written.
  EXPECT_EQ(rs_bit_2_dd(nullptr, &out, &bit, &logic.m, 2), 0);
  EXPECT_NE(logged.text().find("rs_bit_2_dd - expected a 1 byte field, got 2\n"), std::string::npos);
}

}  // namespace
