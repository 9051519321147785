// ODBC adaptor: how each column travels (rs_bld_map), result columns and
// input parameters, indicators, the row-identity map, and the conversions
// of character, bit and date values between the server and a field.
//
// Invariants: a buffered entry's slot lies inside the sbid's running bind
// length; a date text from the server is read only within its part range
// (a longer text is a failed conversion, never cut); indicators are the
// driver manager's SQLLEN words.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsbind.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/structure.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

namespace rsbind {

bool is_date_type(uint8_t t) {
  return t == kElemDateAj || t == kElemDateAg || t == kElemDateBj || t == kElemDateBg || t == kElemDatePj ||
         t == kElemDatePg;
}

// The bind type of a binary field by its length and signed flag.
int binary_bind_type(uint16_t len, bool is_signed) {
  // A length outside 1, 2 and 4 gives 0, which binary_on_record takes as a field that cannot be
  // bound, so an 8-byte binary field is turned down.
  switch (len) {
    case 1: return is_signed ? SQL_C_STINYINT : SQL_C_UTINYINT;
    case 2: return is_signed ? SQL_C_SSHORT : SQL_C_USHORT;
    case 4: return is_signed ? SQL_C_SLONG : SQL_C_ULONG;
    default: return 0;
  }
}

// The column takes the count after it has gone up, so with a count of 4 it becomes column 5.
// pkey_map relies on numbered columns being above zero.
void counted(sbid* id, RsColMap* m) { m->col_no = int16_t(++id->col_count); }
// Reserves n bytes at the end of the shared bind buffer: with 10 bytes already taken, a request
// for 6 gets offset 10 and leaves the length at 16. Offsets are not rounded up, so a slot may be
// unaligned, and the date conversion copies structures out with memcpy instead of casting the
// pointer.
void buffered(sbid* id, RsColMap* m, uint32_t n) {
  m->bind_off = int32_t(id->bind_len);
  m->bind_len = n;
  id->bind_len += n;
}

RsDateDesc* make_date_desc(sbid* id, const RsColMap* m, const uint8_t* elem) {
  auto* dd = static_cast<RsDateDesc*>(sb_zalloc(sb_pool(id), sizeof(RsDateDesc)));
  mm_label(dd, "date_blk for %s", id->tbl_nam);  // its date mask inside it
  std::memcpy(dd->mask, elem + delem_off::st_mask, kDateMaskLen);
  // The descriptor points at the mask held in its own block. A copy of the descriptor still shares
  // that mask, so the pool block must outlive every copy made by field_parts and rs_date_2_dd.
  dd->d.msk = dd->mask;
  dd->d.msk_len = kDateMaskLen;
  dd->d.hi = m->hi;
  dd->d.lo = m->lo;
  dd->d.type = m->elem_type;
  dd->d.len = m->fld_len;
  cv_cmpl_date_msk(&dd->d);
  // The compiled range is the mask's; the element's parts name the field.
  dd->d.hi = m->hi;
  dd->d.lo = m->lo;
  return dd;
}

RsPackDesc* make_pack_desc(sbid* id, const RsColMap* m) {
  auto* pd = static_cast<RsPackDesc*>(sb_zalloc(sb_pool(id), sizeof(RsPackDesc)));
  mm_label(pd, "pd_cnv_blk for %s", id->tbl_nam);
  *pd = RsPackDesc{0, uint8_t(m->fld_len), m->lo, 0};
  return pd;
}

// The ways a column travels: a binary field bound onto the record by its
// length and signedness; a packed field or a date as text in the bind
// buffer with a conversion.
int binary_on_record(sbid* id, RsColMap* m, bool is_signed) {
  // The type is settled before the column is counted, so a refused length uses up no column
  // number. No slot and no to_rec are set, because the value goes straight into the record.
  m->bind_type = binary_bind_type(m->fld_len, is_signed);
  if (m->bind_type == 0) return 0;
  counted(id, m);
  return 1;
}
// The caller works out len, which must cover the whole text with its terminator.
int packed_as_text(sbid* id, RsColMap* m, uint32_t len) {
  m->bind_type = SQL_C_CHAR;
  m->to_rec = sb_mny_2_dd;
  buffered(id, m, len);
  m->pd_desc = make_pack_desc(id, m);
  counted(id, m);
  return 1;
}
int date_as_text(sbid* id, RsColMap* m, const uint8_t* elem) {
  m->bind_type = SQL_C_CHAR;
  // The extra byte holds the terminating zero that ODBC adds to SQL_C_CHAR data.
  buffered(id, m, m->col_size + 1u);
  counted(id, m);
  m->to_rec = rs_date_2_dd;
  m->date_desc = make_date_desc(id, m, elem);
  return 1;
}

// Works on a copy of the map's descriptor, so the shared one keeps no pointer to this field. The
// map must already have a date_desc, and false means the field could not be split into parts.
bool field_parts(const RsColMap* m, const uint8_t* fld, date_desc* d) {
  *d = m->date_desc->d;
  d->val = const_cast<uint8_t*>(fld);
  d->len = m->fld_len;
  return cv_ntos_date(d) == 1;
}

// The parts of a date and a time structure.
void set_date_parts(date_desc* d, int year, int month, int day) {
  dpart(d, PART_CC) = int8_t(year / 100);
  dpart(d, PART_YY) = int8_t(year % 100);
  dpart(d, PART_MM) = int8_t(month);
  dpart(d, PART_DD) = int8_t(day);
}
void set_time_parts(date_desc* d, int hour, int minute, int second) {
  dpart(d, PART_HH) = int8_t(hour);
  dpart(d, PART_MN) = int8_t(minute);
  dpart(d, PART_SS) = int8_t(second);
}

// The caller's buffer must have room for 64 bytes, since that is the limit given to vsnprintf. The
// result is the text length without the terminator.
int out_text(char* out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(out, 64, fmt, ap);
  va_end(ap);
  return n;
}

}  // namespace rsbind

using namespace rsbind;

// ---------------------------------------------------------------- the map of one column

int rsodbc::rs_bld_map(RsCatalog*, int, sbid* id, RsColMap* m, const uint8_t* elem, RsCatalog* entry) {
  // Returns 1 when the server type and the field type can be paired, otherwise 0. A paired column
  // is bound straight onto the record, or goes through a slot in the bind buffer with a to_rec
  // conversion, or is left out with column number -1.
  m->col_type = uint32_t(entry->col_type);
  m->col_size = uint32_t(entry->col_size);
  m->nullable = entry->nullable;
  m->elem_type = elem[delem_off::type];
  m->fld_len = get_le16(elem + delem_off::length);
  m->hi = elem[delem_off::hi];
  m->lo = elem[delem_off::lo];
  m->sign = elem[delem_off::sign];
  const bool is_signed = m->sign == '1';
  const uint8_t t = m->elem_type;
  switch (int32_t(entry->col_type)) {
    case SQL_WLONGVARCHAR: case SQL_WVARCHAR: case SQL_WCHAR: case SQL_LONGVARBINARY: case SQL_VARBINARY:
    case SQL_BINARY: case SQL_LONGVARCHAR: case SQL_CHAR: case SQL_VARCHAR:
      if (t == kElemAlpha || t == kElemLogic) {
        // CHAR and VARCHAR columns must be exactly as long as the field: a 10-character column
        // against a 12-byte field is refused. The other types in this group skip this check.
        if ((entry->col_type == SQL_CHAR || entry->col_type == SQL_VARCHAR) && entry->col_size != m->fld_len)
          return 0;
        m->bind_type = SQL_C_CHAR;
        m->to_rec = rs_char_2_dd;
        counted(id, m);
        buffered(id, m, m->fld_len + 1u);
        return 1;
      }
      if (is_date_type(t)) {
        return date_as_text(id, m, elem);
      }
      if (t == kElemBinary) return binary_on_record(id, m, is_signed);
      if (t == kElemPacked) return packed_as_text(id, m, m->col_size + 1u);
      return 0;
    case SQL_BIT:
      m->bind_type = SQL_C_UTINYINT;
      buffered(id, m, m->col_size);
      m->to_rec = rs_bit_2_dd;
      counted(id, m);
      return 1;
    case SQL_TINYINT: case SQL_BIGINT: case SQL_INTEGER: case SQL_SMALLINT:
      if (t == kElemBinary) return binary_on_record(id, m, is_signed);
      // Leaves room for hi + lo digits plus a sign, a decimal point and the terminating zero. With
      // hi 7 and lo 2 that is 12 bytes, enough for -1234567.89.
      if (t == kElemPacked) return packed_as_text(id, m, m->hi + m->lo + 3u);
      return 0;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      // A date may be kept as a plain number in the server; it is then fetched as digits, and
      // rs_date_2_dd puts back any leading zeros the number has lost.
      if (is_date_type(t)) {
        return date_as_text(id, m, elem);
      }
      return packed_as_text(id, m, m->hi + m->lo + 3u);
    case SQL_DATE: case SQL_TYPE_DATE:
    case SQL_TIME: case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: {
      const int32_t c = entry->col_type;
      const bool date = c == SQL_DATE || c == SQL_TYPE_DATE, time = c == SQL_TIME || c == SQL_TYPE_TIME;
      m->bind_type = date ? SQL_C_DATE : time ? SQL_C_TIME : SQL_C_TIMESTAMP;
      // These are the ODBC structure sizes: three 16-bit members for a date or a time, and six
      // 16-bit members plus a 32-bit fraction for a timestamp.
      buffered(id, m, date || time ? 6u : 16u);
      m->to_rec = rs_date_2_dd;
      if (!is_date_type(t)) return 0;
      m->date_desc = make_date_desc(id, m, elem);
      counted(id, m);
      return 1;
    }
    default:
      // An unlisted type does not fail the map. Its number of -1 keeps it out of col_count and out
      // of the key search in pkey_map.
      m->bind_type = SQL_C_BINARY;
      m->col_no = -1;
      return 1;
  }
}

// ---------------------------------------------------------------- binding

int rsodbc::rs_bind(RsConnect* c, int col, RsColMap* m, RsInd* ind, void* buf, int len) {
  // SQLBindCol stores the addresses and the driver writes through them at fetch time, so buf and
  // ind must stay valid until then. A len of zero means the field's own length.
  SQLLEN n = len != 0 ? len : m->fld_len;
  if (RS_OK(rsod.dm.SQLBindCol(c->stmt, SQLUSMALLINT(col), SQLSMALLINT(m->bind_type), buf, n,
                               ind != nullptr ? &ind->len : nullptr)))
    return 1;
  rsodbc::rs_xlate_stat(nullptr, 0, c);
  return 0;
}

int rsodbc::rs_bind_input(RsConnect* c, int param, RsColMap* m, RsInd* ind, void* value, int len) {
  // Works out the size, scale and buffer length that suit the element type. The driver reads the
  // value and the indicator when the statement runs, not here, so both must stay in place until
  // then.
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLLEN buf_len = 0;
  const uint8_t t = m->elem_type;
  if (t == kElemAlpha || t == kElemLogic) {
    size = m->fld_len;
    buf_len = len != 0 ? len : m->fld_len;
  } else if (is_date_type(t) && m->col_type == SQL_TYPE_TIMESTAMP) {
    size = m->col_size;
    // A field that goes down to hundredths needs two fraction digits; otherwise the scale is zero.
    digits = m->lo == PART_TH ? 2 : 0;
    buf_len = SQLLEN(m->bind_len);
  } else if (is_date_type(t)) {
    size = m->col_size;
    buf_len = len != 0 ? len : m->fld_len;
  } else if (t == kElemBinary) {
    size = m->fld_len * 2u - 1u;
  } else if (t == kElemPacked || t == kElemPackedV) {
    // Packed decimal holds two digits a byte, less one half-byte for the sign, so a 5-byte field
    // has 9 digits.
    size = m->fld_len * 2u - 1u;
    digits = m->pd_desc != nullptr ? m->pd_desc->dec : m->lo;
  } else {
    os_fault("ODIO.C", __LINE__, "Invalid element type(%d) for %s", int(t), m->col_nam);
    return 0;
  }
  if (RS_OK(rsod.dm.SQLBindParameter(c->stmt, SQLUSMALLINT(param), SQL_PARAM_INPUT, SQLSMALLINT(m->bind_type),
                                     SQLSMALLINT(m->col_type), size, digits, value, buf_len,
                                     ind != nullptr ? &ind->len : nullptr)))
    return 1;
  rsodbc::rs_xlate_stat(nullptr, 0, c);
  return 0;
}

int rsodbc::rs_bind_returning(RsConnect* c, int col, RsColMap* m, void* buf, RsInd* ind) {
  rsodbc::rs_bind(c, col, m, ind, buf, m->fld_len);
  return 1;
}

int rs_set_null_ind(RsInd* ind, int null, int len) {
  ind->len = null != 0 ? SQL_NULL_DATA : len;
  return 1;
}
// A length of zero counts as null too, so an indicator set by rs_set_null_ind with null 0 and len
// 0 still reads as null here.
int rs_is_null(void*, const RsInd* ind) { return ind->len == SQL_NULL_DATA || ind->len == 0 ? 1 : 0; }
int rs_fix_ind(RsInd* ind) {
  // A nonzero null_flag overrides the length; with a zero flag the length stays as it was.
  if (ind->null_flag != 0) ind->len = SQL_NULL_DATA;
  return 1;
}
int rs_is_var_len(sbid*, const RsColMap* m) { return m->col_type == SQL_CHAR ? 0 : 1; }
int rsodbc::rs_align_chk(int col_type, int, const uint8_t*, void*) {
  return col_type == SQL_INTEGER || col_type == SQL_SMALLINT ? 1 : 0;
}

// ---------------------------------------------------------------- row identity

int rsodbc::rs_get_rid_len(const void* structure) {
  const auto* sf = static_cast<const StructFile*>(structure);
  // The size test comes first so that both bytes of the key length lie inside the file area. A
  // structure without keys gives 0.
  if (sf->file.size() < structfmt::kFileKeyLen + 2 || sf->file[structfmt::kFileKeys] == 0) return 0;
  return get_le16(sf->file.data() + structfmt::kFileKeyLen);
}

int rsodbc::rs_bld_rowid_map(sbid* id, const char*, RsColMap** head, const void* keys) {
  // Rows are identified by the columns of the primary key, with no server row id, so the result is
  // whatever pkey_map finds.
  id->srvr_rowid = 0;
  id->marker_style = 0;
  return pkey_map(id, keys, head);
}

int rsbind::pkey_map(sbid* id, const void* keys, RsColMap** head) {
  *head = nullptr;
  // Chains the columns that make up key 0 through rid_next, in segment order. The column map must
  // already be built and numbered, because the search looks at col_no, fld_off and fld_len.
  const auto* sf = static_cast<const StructFile*>(keys);
  if (sf == nullptr || sf->file.size() < structfmt::kFileKeys + 2 || sf->file[structfmt::kFileKeys] == 0) return 0;
  SDB sdb[255];
  KDB kdb{};
  if (!struct_key(*sf, 0, &kdb, sdb)) return 0;
  RsColMap** tail = head;
  const RsColMap* last = nullptr;
  for (int s = 0; s < kdb.kdb_nseg; ++s) {
    RsColMap* m = nullptr;
    // Takes the first numbered column whose field contains the segment's start. The end is
    // exclusive: a field at offset 8 with length 8 matches segments at 8 and 12, but not one at
    // 16.
    for (RsColMap* e = id->colmap; e != nullptr && m == nullptr; e = e->next)
      if (e->col_no > 0 && e->fld_off <= sdb[s].sdb_off && sdb[s].sdb_off < e->fld_off + e->fld_len) m = e;
    // A segment split from one 8-byte field (4 + 4) names its column once.
    if (m == nullptr || m == last) continue;
    // Clears any link left from an earlier chain, so that the list ends at this column until
    // another is added.
    m->rid_next = nullptr;
    *tail = m;
    tail = &m->rid_next;
    last = m;
  }
  return *head != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------- conversions to the field

int rs_char_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* m, int) {
  // The search for the terminator stops at the slot's end, and the copy stops at the field's end.
  // Nothing is padded: AB going into a 5-byte field writes two bytes and leaves the other three as
  // they were.
  size_t n = strnlen(reinterpret_cast<const char*>(col), m->bind_len != 0 ? m->bind_len : m->fld_len);
  std::memcpy(fld, col, std::min<size_t>(n, m->fld_len));
  return 1;
}

int rs_bit_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* m, int len) {
  if (m->elem_type != kElemLogic) return 0;
  if (len != 1) {
    os_fault("ODIO.C", __LINE__, "rs_bit_2_dd - expected a %d byte field, got %d\n", 1, len);
    return 0;
  }
  // The server value must be 0 or 1; it is stored as the character '0' or '1', not as a binary
  // number.
  if (col[0] > 1) return 0;
  fld[0] = col[0] == 1 ? '1' : '0';
  return 1;
}

int rs_date_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* m, int) {
  date_desc d = m->date_desc->d;
  d.val = fld;
  d.len = m->fld_len;
  // Parts the column does not supply stay zero, such as the time parts when the server sends just
  // a date.
  date_set_all(&d, 0);
  switch (m->bind_type) {
    case SQL_C_CHAR: {
      // Each part takes two digits, so a range with hi - lo of 3 is 8 digits wide.
      const int width = (m->hi - m->lo) * 2 + 2;
      const size_t n = strnlen(reinterpret_cast<const char*>(col), m->bind_len);
      if (width <= 0 || width > kUniDateLen || n > size_t(width)) return 0;  // never cut silently
      char digits[kUniDateLen];
      // The text is set against the right edge with zeros before it: 70124 in a width of 6 is read
      // as 070124. An empty text therefore reads as all zeros.
      std::memset(digits, '0', sizeof digits);
      std::memcpy(digits + width - n, col, n);
      int at = 0;
      for (int p = PART_CC; p >= PART_TH; --p) {
        if (p > m->hi || p < m->lo) {
          dpart(&d, p) = 0;
          continue;
        }
        const char a = digits[at], b = digits[at + 1];
        at += 2;
        // A blank or a dash at the start of a part makes the whole date null, replacing parts
        // already read. This break leaves the loop, and the null parts still go on to
        // cv_ston_date.
        if (a == ' ' || a == '-') {
          date_set_all(&d, kPartNull);
          break;
        }
        if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
        dpart(&d, p) = int8_t((a - '0') * 10 + (b - '0'));
      }
      break;
    }
    case SQL_C_DATE: {
      SQL_DATE_STRUCT v;
      std::memcpy(&v, col, sizeof v);
      set_date_parts(&d, v.year, v.month, v.day);
      break;
    }
    case SQL_C_TIME: {
      SQL_TIME_STRUCT v;
      std::memcpy(&v, col, sizeof v);
      set_time_parts(&d, v.hour, v.minute, v.second);
      break;
    }
    case SQL_C_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT v;
      std::memcpy(&v, col, sizeof v);
      set_date_parts(&d, v.year, v.month, v.day);
      set_time_parts(&d, v.hour, v.minute, v.second);
      // ODBC counts the fraction in nanoseconds and the field keeps hundredths: 250000000 becomes
      // 25.
      dpart(&d, PART_TH) = int8_t(v.fraction / 10000000u);
      break;
    }
    default:
      return 0;
  }
  return cv_ston_date(&d);
}

// ---------------------------------------------------------------- a date field for the server

int rsodbc::rs_date_2_sb(void*, char* out, const uint8_t* fld, const RsColMap* m, int mode) {
  // Writes either an ODBC structure or a text to out, and returns the structure's size or the
  // text's length.
  date_desc d;
  // A field that cannot be split into parts is sent as null.
  if (!field_parts(m, fld, &d)) date_set_all(&d, kPartNull);
  // The highest part of the field alone decides whether the date is null; part() below turns any
  // other negative part into 0.
  const bool null = m->hi >= PART_TH && m->hi <= PART_CC && dpart(&d, m->hi) == kPartNull;
  auto part = [&](int p) { return int(dpart(&d, p) < 0 ? 0 : dpart(&d, p)); };
  const int bt = m->bind_type;
  // RS_VAL_TEXT forces the text form even when the column is bound as a date structure. Nulls skip
  // this block and are written as text further down.
  if (!null && mode != RS_VAL_TEXT && (bt == SQL_C_TIMESTAMP || bt == SQL_C_DATE || bt == SQL_C_TIME)) {
    if (bt == SQL_C_TIMESTAMP) {
      SQL_TIMESTAMP_STRUCT v{};
      v.year = SQLSMALLINT(part(PART_CC) * 100 + part(PART_YY));
      v.month = SQLUSMALLINT(part(PART_MM));
      v.day = SQLUSMALLINT(part(PART_DD));
      v.hour = SQLUSMALLINT(part(PART_HH));
      v.minute = SQLUSMALLINT(part(PART_MN));
      v.second = SQLUSMALLINT(part(PART_SS));
      v.fraction = SQLUINTEGER(part(PART_TH)) * 10000000u;
      std::memcpy(out, &v, sizeof v);
      return int(sizeof v);
    }
    if (bt == SQL_C_DATE) {
      SQL_DATE_STRUCT v{SQLSMALLINT(part(PART_CC) * 100 + part(PART_YY)), SQLUSMALLINT(part(PART_MM)),
                        SQLUSMALLINT(part(PART_DD))};
      std::memcpy(out, &v, sizeof v);
      return int(sizeof v);
    }
    SQL_TIME_STRUCT v{SQLUSMALLINT(part(PART_HH)), SQLUSMALLINT(part(PART_MN)), SQLUSMALLINT(part(PART_SS))};
    std::memcpy(out, &v, sizeof v);
    return int(sizeof v);
  }
  const char* q = mode == RS_VAL_LITERAL || mode == RS_VAL_TEXT ? "'" : "";
  if (null) {
    // The word NULL goes out without quotes. A column that does not allow nulls gets two blanks
    // for each part instead, which rs_date_2_dd reads back as a null date.
    if (m->nullable) return out_text(out, "NULL");
    std::string s = q;
    for (int p = m->hi; p >= m->lo && p >= 1; --p) s += "  ";
    s += q;
    return out_text(out, "%s", s.c_str());
  }
  // In the dashed date and timestamp texts a century of zero is written as 19, so year part 85
  // gives 1985.
  const int cc = part(PART_CC) == 0 ? 19 : part(PART_CC);
  if (bt == SQL_C_DATE || bt == SQL_TYPE_DATE)
    return out_text(out, "%s%02d%02d-%02d-%02d%s", q, cc, part(PART_YY), part(PART_MM), part(PART_DD), q);
  if (bt == SQL_C_TIME || bt == SQL_TYPE_TIME)
    return out_text(out, "%s%02d:%02d:%02d%s", q, part(PART_HH), part(PART_MN), part(PART_SS), q);
  if (bt == SQL_C_TIMESTAMP || bt == SQL_TYPE_TIMESTAMP)
    return out_text(out, "%s%02d%02d-%02d-%02d %02d:%02d:%02d.%02d%s", q, cc, part(PART_YY), part(PART_MM),
                    part(PART_DD), part(PART_HH), part(PART_MN), part(PART_SS), part(PART_TH), q);
  // The remaining bind types get bare digits from the highest part to the lowest, the layout
  // rs_date_2_dd reads: 7 March 2024, held from century to day, becomes 20240307.
  std::string s = q;
  for (int p = m->hi; p >= m->lo && p >= 1; --p) {
    char two[8];
    std::snprintf(two, sizeof two, "%02d", part(p));
    s += two;
  }
  s += q;
  return out_text(out, "%s", s.c_str());
}
