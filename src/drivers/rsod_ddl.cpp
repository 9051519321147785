// ODBC adaptor: a table's definition. The type and nullability of each
// column of a CREATE TABLE (rs_bld_col: the designer's FLDMAP type, else
// the data source's declared types), the index names, and the creation
// and dropping of the indexes of a file's keys.
//
// Invariants: a FLDMAP type text or template reaches the statement only
// when it holds letters, digits, blanks, "(", ")", ",", ".", "_" and the
// template's own "$(" keywords; nothing is written past the statement
// buffer (a text that does not fit fails the column).
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsddl.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsbind.h"
#include "filemgr/structure.h"
#include "foundation/foundation.h"

namespace rsddl {

// The three types whose hi and lo count digits left and right of the decimal point. expand and
// fldmap_clause rely on this test before they write a precision and scale, so a type added here
// gets both.
bool is_numeric(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

// Appends formatted text to o and advances len only when all of it fits. The buffer must own cap +
// 1 bytes, because room leaves out the terminator: with cap 10 and len 8, room is 2, so "ab" fits
// and "abc" fails.
bool add(SbOut* o, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const size_t room = o->cap > o->len ? o->cap - o->len : 0;
  const int n = std::vsnprintf(o->buf + o->len, room + 1, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, so a larger n means the text was cut. Putting the
  // terminator back at len hides the partial text and leaves the buffer as it was before the call.
  if (n < 0 || size_t(n) > room) {
    o->buf[o->len] = 0;
    return false;
  }
  o->len += size_t(n);
  return true;
}

// Decodes one raw element record. Length and offset are two bytes, low byte first: 0x2C, 0x01
// gives 300. The name keeps its full fixed width, without trimming.
Fld field_of(const uint8_t* e) {
  Fld f;
  f.name.assign(reinterpret_cast<const char*>(e + delem_off::name), delem_off::kNameLen);
  f.type = e[delem_off::type];
  f.len = uint16_t(e[delem_off::length] | e[delem_off::length + 1] << 8);
  f.off = uint16_t(e[delem_off::offset] | e[delem_off::offset + 1] << 8);
  f.is_signed = e[delem_off::sign] == '1';
  f.hi = e[delem_off::hi];
  f.lo = e[delem_off::lo];
  return f;
}

}  // namespace rsddl

namespace {
using namespace rsddl;

// The data source's type of an unsigned 4-byte binary field: an INTEGER
// type declared unsigned that holds ten digits (not MariaDB's MEDIUMINT),
// else BIGINT; null when it has neither.
const RsType* wide_unsigned(const RsDsn* dsn) {
  for (int i = 0; i < dsn->ntypes; ++i)
    if (dsn->types[i].data_type == SQL_INTEGER && dsn->types[i].unsigned_attr == SQL_TRUE && dsn->types[i].col_size >= 10)
      return &dsn->types[i];
  // The 0 asks for no sign and the -1 switches off the scale test, so the first BIGINT in the list
  // is taken, signed or not.
  return search_types(dsn->types, dsn->ntypes, SQL_BIGINT, 0, -1);
}
}  // namespace

namespace rsddl {

void refuse(const std::string& type, const Fld& f) {
  char text[200];
  std::snprintf(text, sizeof text, "\"%s\" is an invalid data type for %*.*s", type.c_str(), 22, 22, f.name.c_str());
  la_sys_err(text);
}

// Checks characters only. A "$" passes here whatever follows it; expand later refuses one that
// starts no known keyword.
bool type_text_ok(const std::string& t) {
  for (char ch : t)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '(' || ch == ')' || ch == ',' ||
          ch == '.' || ch == '_' || ch == '$'))
      return false;
  return t.find("--") == std::string::npos;
}

// Ignores case. A text shorter than the word ends the comparison at its terminator, which differs
// from the word's character, so nothing beyond the text is read.
bool ieq_prefix(const char* text, const char* word) {
  for (; *word != 0; ++text, ++word)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*word))) return false;
  return true;
}

// Copies the template and replaces each "$(" keyword with the field's value. With hi 7 and lo 2,
// "decimal($(precision),$(scale))" becomes "decimal(9,2)". Returns 0 after reporting an unknown
// keyword; out may then hold a partial text and must not be used.
int expand(const std::string& tpl, const Fld& f, std::string* out, bool* key, bool oracle) {
  out->clear();
  for (size_t i = 0; i < tpl.size();) {
    if (tpl[i] != '$') {
      *out += tpl[i++];
      continue;
    }
    const char* at = tpl.c_str() + i;
    char num[200];
    num[0] = 0;
    if (ieq_prefix(at, "$(length)")) {
      std::snprintf(num, sizeof num, "%d", f.len);
    } else if (ieq_prefix(at, "$(digits_left)")) {
      std::snprintf(num, sizeof num, "%d", f.hi);
    } else if (ieq_prefix(at, "$(digits_right")) {
      std::snprintf(num, sizeof num, "%d", f.lo);
    } else if (ieq_prefix(at, "$(scale)")) {
      std::snprintf(num, sizeof num, "%d", f.lo);
    } else if (ieq_prefix(at, "$(precision)")) {
      std::snprintf(num, sizeof num, "%d", f.hi + f.lo);
    } else if (!oracle && ieq_prefix(at, "$(offset)")) {
      std::snprintf(num, sizeof num, "%d", f.off);
    } else if (!oracle && ieq_prefix(at, "$(easysoft)")) {
      *key = true;
      // This keyword writes the whole column type, not a single number. The key flag set just
      // above makes rs_bld_col add "not null" when the map entry leaves nullability blank.
      if (f.type == kElemAlpha || f.type == kElemLogic)
        std::snprintf(num, sizeof num, " CHAR(%d) AS 'GROUP(V14) NAME(STRING) BASE(LENGTH=%d)'", f.len, f.len);
      else if (is_numeric(f.type))
        std::snprintf(num, sizeof num,
                      " DECIMAL(%d,%d) AS 'GROUP(V14) NAME(PACKED) BASE(LENGTH=%d) PACKED(DECIMAL_DIGITS=%d)'",
                      f.hi + f.lo, f.lo, f.len, f.lo);
      else if (rsbind::is_date_type(f.type))
        std::snprintf(num, sizeof num,
                      " DECIMAL(%d,0) AS 'GROUP(V14) NAME(PACKED) BASE(LENGTH=%d) PACKED(DECIMAL_DIGITS=0)'",
                      (f.hi - f.lo) * 2 + 2, f.len);
      else {
        la_sys_err("Unrecognized element type for $(easysoft)");
        return 0;
      }
    } else {
      char text[200];
      std::snprintf(text, sizeof text, "Unrecognized clause at %s", at);
      la_sys_err(text);
      return 0;
    }
    *out += num;
    // Copying resumes after the next closing parenthesis, counted from the "$"; without one, the
    // template ends here.
    const size_t close = tpl.find(')', i);
    i = close == std::string::npos ? tpl.size() : close + 1;
  }
  return 1;
}

// Returns 1 when the clause was added, 0 when the type was refused and reported, and 2 when it did
// not fit. Callers must tell 2 from 1, since both are nonzero. Text reaches out only in the last
// step of a branch, so a 0 leaves it unchanged.
int fldmap_clause(const std::string& type, const Fld& f, SbOut* out, bool* key, bool* numeric, bool oracle) {
  if (!type_text_ok(type)) {
    refuse(type, f);
    return 0;
  }
  // The lowercase copy serves the comparisons only; the statement keeps the designer's spelling.
  std::string lower = type;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  bool fits;
  if (lower == "char" || lower == "varchar") {
    fits = add(out, " %s(%d)", type.c_str(), f.len);
  } else if (lower == "date") {
    if (!rsbind::is_date_type(f.type)) {
      refuse(type, f);
      return 0;
    }
    fits = add(out, " date");
  } else if (lower == "number" || lower == "numeric") {
    if (!is_numeric(f.type)) {
      refuse(type, f);
      return 0;
    }
    if (numeric != nullptr) *numeric = true;
    fits = add(out, " %s(%d,%d)", type.c_str(), f.hi + f.lo, f.lo);
  } else {
    // Any other type goes through expand, which copies a plain name such as "integer" unchanged.
    std::string text;
    if (!expand(type, f, &text, key, oracle)) return 0;
    fits = add(out, " %s", text.c_str());
  }
  return fits ? 1 : 2;
}

}  // namespace rsddl

using namespace rsddl;

// Returns 1 only when a segment starts exactly at the offset. A field that a segment merely enters
// further on does not count. A null keys pointer means no keys, and a key that cannot be read is
// skipped.
int is_key_seg(sbid*, const void* keys, void*, int offset) {
  const auto* sf = static_cast<const StructFile*>(keys);
  if (sf == nullptr || sf->file.size() <= structfmt::kFileKeys) return 0;
  const int nkeys = std::min<int>(sf->file[structfmt::kFileKeys], structfmt::kMaxKeys);
  for (int k = 0; k < nkeys; ++k) {
    SDB sdb[255];
    KDB kdb{};
    if (!struct_key(*sf, k, &kdb, sdb)) continue;
    for (int s = 0; s < kdb.kdb_nseg; ++s)
      if (sdb[s].sdb_off == offset) return 1;
  }
  return 0;
}

// Appends one column's type and nullability to out. Returns 1 on success; on 0, out holds the same
// text as on entry, so the caller sees no half-written column.
int rsodbc::rs_bld_col(sbid* id, RsConnect* c, const void* keys, const uint8_t* elem, SbOut* out, const uint8_t* fldmap) {
  // The data source may be missing: a FLDMAP type still works then, without a nullability clause,
  // while a type chosen from the declared list fails.
  const RsDsn* dsn = c != nullptr && c->conn != nullptr ? c->conn->dsn : nullptr;
  const Fld f = field_of(elem);
  bool key = is_key_seg(id, keys, nullptr, f.off) != 0;
  const size_t start = out->len;
  bool fits = true;
  std::string type = fldmap != nullptr ? ut_trimmed(reinterpret_cast<const char*>(fldmap + kFmType), 60) : "";
  if (!type.empty()) {
    const int r = fldmap_clause(type, f, out, &key, nullptr, false);
    if (r == 0) return 0;
    fits = r == 1;
  } else {
    if (dsn == nullptr) return 0;
    const RsType* t = nullptr;
    switch (f.type) {
      case kElemLogic:
        // Only a logical field outside the keys may become a BIT column. A key, or a source
        // without BIT, falls through to the character type.
        if (!key && (t = get_dsn_type(dsn, SQL_BIT, 1, 0, 0)) != nullptr) {
          fits = add(out, " %s", t->type_name);
          break;
        }
        [[fallthrough]];
      case kElemAlpha:
        if ((t = get_dsn_type(dsn, SQL_CHAR, f.len, 0, 0)) == nullptr) return 0;
        // A type with no create parameters takes no length in parentheses.
        fits = t->create_params[0] == 0 ? add(out, " %s", t->type_name) : add(out, " %s(%d)", t->type_name, f.len);
        break;
      case kElemDateAj: case kElemDateAg: case kElemDateBj: case kElemDateBg: case kElemDatePj: case kElemDatePg: {
        // Two characters for each date part from hi down to lo, both ends counted: parts 3 apart
        // give 3 * 2 + 2 = 8.
        const int width = (f.hi - f.lo) * 2 + 2;
        // A key date is stored as characters. For other dates get_dsn_type itself falls back to a
        // character type when no date type matches, so the next step tests char_flag to decide
        // whether a width is due.
        t = key ? get_dsn_type(dsn, SQL_CHAR, width, 0, 0) : get_dsn_type(dsn, SQL_TYPE_DATE, f.hi, f.lo, 0);
        if (t == nullptr) return 0;
        fits = t->char_flag ? add(out, " %s(%d)", t->type_name, width) : add(out, " %s", t->type_name);
        break;
      }
      case kElemBinary: {
        // An unsigned 4-byte value may reach 2^32 - 1, past a signed
        // INTEGER: an unsigned INTEGER or a BIGINT holds it.
        if (!f.is_signed && f.len >= 4) t = wide_unsigned(dsn);
        // Reached with t still null for signed or shorter fields, and for unsigned ones when
        // wide_unsigned found nothing.
        if (t == nullptr && (t = get_dsn_type(dsn, SQL_INTEGER, f.len, 0, f.is_signed)) == nullptr) return 0;
        // Characters needed for the longest value, used when only a character type was found: one
        // byte needs 3 for 255 and 4 for -128; four bytes need 10 for 4294967295 and 11 for
        // -2147483648.
        const int width = f.len == 1 ? (f.is_signed ? 4 : 3) : f.len == 2 ? (f.is_signed ? 6 : 5) : (f.is_signed ? 11 : 10);
        fits = t->char_flag ? add(out, " %s(%d)", t->type_name, width) : add(out, " %s", t->type_name);
        break;
      }
      case kElemPacked: {
        if ((t = get_dsn_type(dsn, SQL_NUMERIC, f.hi, f.lo, f.is_signed)) == nullptr) return 0;
        // As characters, the width adds a place for the decimal point and one for the sign:
        // signed, hi 7, lo 2 gives 9 + 1 + 1 = 11. Floating types, which get_dsn_type may offer
        // when lo is 0, get no precision.
        if (t->char_flag)
          fits = add(out, " %s(%d)", t->type_name, f.hi + f.lo + (f.lo > 0 ? 1 : 0) + (f.is_signed ? 1 : 0));
        else if (t->data_type == SQL_NUMERIC || t->data_type == SQL_DECIMAL)
          fits = add(out, " %s(%d,%d)", t->type_name, f.hi + f.lo, f.lo);
        else
          fits = add(out, " %s", t->type_name);
        break;
      }
      default:
        return 0;
    }
  }
  // Nullability, where the data source takes it.
  if (fits && dsn != nullptr && dsn->not_null) {
    // An explicit map flag wins: "1" allows nulls, any other nonblank value forbids them. With a
    // blank flag, key columns are "not null" and the rest "null", except on DB2, where nothing is
    // written.
    const char flag = fldmap != nullptr ? char(fldmap[kFmNull]) : ' ';
    if (flag != ' ' && flag != 0) fits = add(out, flag == '1' ? " null" : " not null");
    else if (key) fits = add(out, " not null");
    else if (id == nullptr || id->srvr_type != SRVR_TYPE_DB2) fits = add(out, " null");
  }
  if (!fits) {
    // Drops a type already added when the nullability after it did not fit.
    out->len = start;
    out->buf[start] = 0;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- indexes

const char* rs_idx_name(const char* table, int key_no) {
  // Drops everything up to the first dot: "public.orders" gives "orders_pkey" for key 0 and
  // "orders_1" for key 1. The result points into index_name's static buffer.
  const char* name = rsddl::index_name(table, key_no, true);
  const char* dot = std::strchr(name, '.');
  return dot != nullptr ? dot + 1 : name;
}

namespace rsddl {

// Returns a static buffer that the next call overwrites, so use or copy the name first. Quotes are
// moved outside the suffix: "Orders" in quotes with key 2 becomes "Orders_2" in quotes.
const char* index_name(const char* table, int key_no, bool pkey) {
  static char name[256];
  const size_t n = std::strlen(table);
  const bool quoted = table[0] == '"' && n >= 2;
  const int inner = quoted ? int(n - 2) : int(n);
  const char* from = quoted ? table + 1 : table;
  const char* q = quoted ? "\"" : "";
  if (pkey && key_no == 0) std::snprintf(name, sizeof name, "%s%.*s_pkey%s", q, inner, from, q);
  else std::snprintf(name, sizeof name, "%s%.*s_%d%s", q, inner, from, key_no, q);
  return name;
}

// The map entry of the column that holds a key segment.
const RsColMap* seg_column(sbid* id, const SDB& s) {
  // The range is half open: a column at offset 10 with length 4 holds segments starting at 10 to
  // 13.
  for (const RsColMap* m = id->colmap; m != nullptr; m = m->next)
    if (m->col_no > 0 && m->fld_off <= s.sdb_off && s.sdb_off < m->fld_off + m->fld_len) return m;
  return nullptr;
}

// Writes the column list of an index, "( a, b )". Fails when a segment lies in no mapped column or
// the text does not fit; the caller must then discard the statement.
bool seg_list(sbid* id, const KDB& kdb, const SDB* sdb, bool with_desc, SbOut* out) {
  const RsColMap* prev = nullptr;
  bool first = true;
  for (int s = 0; s < kdb.kdb_nseg; ++s) {
    const RsColMap* m = seg_column(id, sdb[s]);
    if (m == nullptr) return false;
    // Consecutive segments inside one column name it once.
    if (m == prev) continue;
    prev = m;
    const char ord = char(sdb[s].sdb_ord == ' ' ? kdb.kdb_ord : sdb[s].sdb_ord);
    // Order is written relative to the key's own: a descending key with segments "-" and "+" gives
    // "( a, b desc )", which, read backwards, yields a descending and b ascending. A blank segment
    // order follows the key and so never adds "desc".
    const bool desc = with_desc && ((kdb.kdb_ord == '-') != (ord == '-'));
    if (!add(out, "%c %s%s", first ? '(' : ',', m->col_nam, desc ? " desc" : "")) return false;
    first = false;
  }
  return add(out, " )");
}

}  // namespace rsddl

// Creates the indexes one statement at a time, reusing out, whose earlier content is lost. Unlike
// is_key_seg, it needs a non-null keys pointer and fails on a key it cannot read.
int rsodbc::rs_bld_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c, int pkey_exists, bool keep_existing) {
  const auto* sf = static_cast<const StructFile*>(keys);
  const int nkeys = sf->file.size() > structfmt::kFileKeys ? std::min<int>(sf->file[structfmt::kFileKeys], structfmt::kMaxKeys) : 0;
  // Key 0 is passed over when the table already has its primary key.
  for (int k = pkey_exists ? 1 : 0; k < nkeys; ++k) {
    SDB sdb[255];
    KDB kdb{};
    if (!struct_key(*sf, k, &kdb, sdb)) return 0;
    out->len = 0;
    out->buf[0] = 0;
    const bool unique = !(kdb.kdb_flg & KDB_DUP);
    bool ok;
    // Only SQL Server gets a clustered index for key 0 and "desc" columns here; other servers get
    // all columns ascending.
    if (id->srvr_type == SRVR_TYPE_SQL_SERVER)
      ok = add(out, "create %s %s index %s on %s", unique ? "unique" : "", k == 0 ? "clustered" : "",
               rs_idx_name(id->tbl_nam, k), id->tbl_nam) &&
           seg_list(id, kdb, sdb, true, out);
    else
      ok = add(out, "create %s index %s on %s", unique ? "unique" : " ", rs_idx_name(id->tbl_nam, k), id->tbl_nam) &&
           seg_list(id, kdb, sdb, false, out);
    if (!ok) return 0;
    if (!rsodbc::rs_exec_ex(c, out->buf, 1)) {
      // Without keep_existing, the first failure ends the loop; indexes created before it are not
      // dropped here.
      if (!keep_existing) return 0;
      rsodbc::rs_drop_cursor(c);  // an index the table has already
    }
  }
  return 1;
}

// Builds a single index from the segments stored in the key itself. key_no only shapes the name,
// and "desc" is written for every server type.
int bld_index(sbid* id, const KDB* key, SbOut* out, RsConnect* c, int key_no) {
  out->len = 0;
  out->buf[0] = 0;
  const bool unique = !(key->kdb_flg & KDB_DUP);
  if (!add(out, "create%sindex %s on %s", unique ? " unique " : " ", rs_idx_name(id->tbl_nam, key_no), id->tbl_nam) ||
      !seg_list(id, *key, key->kdb_sdb, true, out))
    return 0;
  return rsodbc::rs_exec_ex(c, out->buf, 1);
}

// Drops the indexes by the names rs_idx_name builds, so they must have been created under the same
// table name and key numbers. The first failure stops the loop and leaves later keys untouched.
int rsodbc::rs_drop_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c) {
  const auto* sf = static_cast<const StructFile*>(keys);
  const int nkeys = sf->file.size() > structfmt::kFileKeys ? std::min<int>(sf->file[structfmt::kFileKeys], structfmt::kMaxKeys) : 0;
  for (int k = 0; k < nkeys; ++k) {
    out->len = 0;
    out->buf[0] = 0;
    // SQL Server's form names the index through its table; the other form uses the index name
    // alone.
    const bool ok = id->srvr_type == SRVR_TYPE_SQL_SERVER
                        ? add(out, "drop index %s.%s", id->tbl_nam, rs_idx_name(id->tbl_nam, k))
                        : add(out, "drop index %s", rs_idx_name(id->tbl_nam, k));
    if (!ok || !rsodbc::rs_exec(c, out->buf)) return 0;
  }
  return 1;
}
