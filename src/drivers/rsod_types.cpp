// ODBC adaptor: the data source's declared types (SQLGetTypeInfo), kept
// sorted in its DSN entry, and the choice of a column type for a field.
//
// Invariants: a DSN entry's list is one array in the drivers' global pool
// ordered by sort_types, or empty (then loaded again with the next connect
// block); identity types are never in it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "foundation/services.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

namespace {

AlogChannel* log_ch() { return od_mod.log; }

constexpr const char* kSqlServer = "Microsoft SQL Server";

// The scratch indicator of a bind_col without one of its own.
SQLLEN g_scratch_ind = 0;

int16_t val16(int16_t v, SQLLEN ind) { return ind == SQL_NULL_DATA ? int16_t(-1) : v; }

// An identity type: one whose values the server generates itself. The
// auto-unique flag alone does not tell: MariaDB's driver sets it on every
// integer, decimal and float type, which plain columns are made of. A
// type is an identity type when the flag is set and its name says so, as
// the servers spell it ("int identity", "serial", "auto_increment",
// "autoincrement", "counter").
bool is_identity(const RsType& row) {
  if (row.ind[5] == SQL_NULL_DATA || row.auto_unique != 1 || row.ind[0] == SQL_NULL_DATA) return false;
  std::string name(row.type_name, strnlen(row.type_name, sizeof row.type_name));
  for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* word : {"identity", "serial", "auto_increment", "autoincrement", "counter"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

bool is_char_type(int t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

// Whether a record fits a numeric ask: an unsigned type never for a
// signed one.
bool sign_ok(const RsType& t, int is_signed) { return !(is_signed && t.unsigned_attr == 1); }

const RsType* first_sized(const RsType* list, int n, int data_type, long size, int is_signed,
                          bool takes_length = false) {
  for (int i = 0; i < n; ++i) {
    const RsType& t = list[i];
    if (takes_length && t.data_type != SQL_LONGVARCHAR && t.create_params[0] == 0) continue;
    if (t.data_type == data_type && t.col_size >= size && sign_ok(t, is_signed)) return &t;
  }
  return nullptr;
}

// The character type for a length: VARCHAR, then CHAR, then LONGVARCHAR.
// A CHAR or VARCHAR type that takes no length (MariaDB's ENUM and SET) is
// no text column: one that does, or a long text, is taken first.
const RsType* char_type(const RsType* list, int n, long len) {
  for (bool takes_length : {true, false})
    for (int t : {SQL_VARCHAR, SQL_CHAR, SQL_LONGVARCHAR})
      if (const RsType* r = first_sized(list, n, t, len, 0, takes_length)) return r;
  return nullptr;
}


}  // namespace

const char* get_dtype_desc(int data_type) {
  switch (data_type) {
    case SQL_BIT: return "SQL_BIT           ";
    case SQL_TINYINT: return "SQL_TINYINT        ";
    case SQL_BIGINT: return "SQL_BIGINT        ";
    case SQL_LONGVARBINARY: return "SQL_LONGVARBINARY ";
    case SQL_VARBINARY: return "SQL_VARBINARY     ";
    case SQL_BINARY: return "SQL_BINARY        ";
    case SQL_LONGVARCHAR: return "SQL_LONGVARCHAR   ";
    case SQL_CHAR: return "SQL_CHAR          ";
    case SQL_NUMERIC: return "SQL_NUMERIC       ";
    case SQL_DECIMAL: return "SQL_DECIMAL       ";
    case SQL_INTEGER: return "SQL_INTEGER       ";
    case SQL_SMALLINT: return "SQL_SMALLINT      ";
    case SQL_FLOAT: return "SQL_FLOAT         ";
    case SQL_REAL: return "SQL_REAL          ";
    case SQL_DOUBLE: return "SQL_DOUBLE        ";
    case SQL_DATE: return "SQL_DATE          ";
    case SQL_TIME: return "SQL_TIME          ";
    case SQL_TIMESTAMP: return "SQL_TIMESTAMP     ";
    case SQL_VARCHAR: return "SQL_VARCHAR       ";
    case SQL_TYPE_DATE: return "SQL_TYPE_DATE     ";
    case SQL_TYPE_TIME: return "SQL_TYPE_TIME     ";
    case SQL_TYPE_TIMESTAMP: return "SQL_TYPE_TIMESTAMP";
    default: break;
  }
  static char other[20];
  std::snprintf(other, sizeof other, "%d", data_type);
  return other;
}

int bind_col(RsConnect* c, int col, int value_type, void* buf, int len, SQLLEN* ind) {
  if (len == 0) {
    switch (value_type) {
      case SQL_C_UTINYINT: case SQL_C_STINYINT: case SQL_C_BIT: len = 1; break;
      case SQL_C_ULONG: case SQL_C_SLONG: case SQL_C_FLOAT: len = 4; break;
      case SQL_C_USHORT: case SQL_C_SSHORT: len = 2; break;
      case SQL_C_DOUBLE: len = 8; break;
      case SQL_C_DATE: case SQL_C_TIME: len = 6; break;
      case SQL_C_TIMESTAMP: len = 16; break;
      default:
        os_fault("ODIO.C", __LINE__, "invalid type in bind_col");
        return 0;
    }
  }
  if (!RS_OK(rsod.dm.SQLBindCol(c->stmt, SQLUSMALLINT(col), SQLSMALLINT(value_type), buf, len,
                                 ind != nullptr ? ind : &g_scratch_ind))) {
    alog_log(log_ch(), SB_LOG_CONNECT, "Can't bind column %d\n", col);
    rsodbc::rs_xlate_stat(nullptr, 0, c);
    return 0;
  }
  return 1;
}

void sort_types(RsType* list, int n) {
  std::sort(list, list + n, [](const RsType& a, const RsType& b) {
    if (a.data_type != b.data_type) return a.data_type < b.data_type;
    if (a.max_scale != b.max_scale) return a.max_scale < b.max_scale;
    // A character type that takes a length before one that does not
    // (VARCHAR before SET and ENUM).
    const bool pa = a.char_flag && a.create_params[0] != 0, pb = b.char_flag && b.create_params[0] != 0;
    if (pa != pb) return pa;
    if (a.col_size != b.col_size) return a.col_size < b.col_size;
    return std::strcmp(a.type_name, b.type_name) < 0;
  });
}

const RsType* search_types(const RsType* list, int n, int data_type, int is_signed, int min_scale) {
  for (int i = 0; i < n; ++i) {
    const RsType& t = list[i];
    if (t.data_type != data_type || !sign_ok(t, is_signed)) continue;
    if (min_scale >= 0 && t.max_scale < min_scale) continue;
    return &t;
  }
  return nullptr;
}

const RsType* search_types_by_name(const RsType* list, int n, const char* name) {
  for (int i = 0; i < n; ++i)
    if (std::strcmp(list[i].type_name, name) == 0) return &list[i];
  return nullptr;
}

const RsType* get_dsn_type(const RsDsn* dsn, int data_type, int size, int dec, int is_signed) {
  const RsType* list = dsn->types;
  const int n = dsn->ntypes;
  const bool sql_server = dsn->dbms_name == kSqlServer;
  switch (data_type) {
    case SQL_NUMERIC: {
      const int total = size + dec;
      for (int t : {SQL_NUMERIC, SQL_DECIMAL})
        for (int i = 0; i < n; ++i) {
          const RsType& r = list[i];
          if (r.data_type == t && r.col_size >= total && r.min_scale <= dec && r.max_scale >= dec &&
              sign_ok(r, is_signed))
            return &r;
        }
      if (dec == 0)
        for (int t : {SQL_REAL, SQL_FLOAT, SQL_DOUBLE})
          if (const RsType* r = first_sized(list, n, t, total, is_signed)) return r;
      return char_type(list, n, size + 2);
    }
    case SQL_INTEGER: {
      const int width = size == 1 ? (is_signed ? 4 : 3) : size == 2 ? (is_signed ? 6 : 5) : (is_signed ? 11 : 10);
      std::vector<int> tries;
      if (size == 1) tries = {SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER};
      else if (size == 2) tries = {SQL_SMALLINT, SQL_INTEGER};
      else tries = {SQL_INTEGER};
      // First a type that holds the field's digits (MariaDB declares
      // MEDIUMINT, three bytes, as an INTEGER type of 7 digits), then the
      // first of each data type.
      const int digits = size == 1 ? 3 : size == 2 ? 5 : 10;
      for (int t : tries)
        if (const RsType* r = first_sized(list, n, t, digits, is_signed)) return r;
      for (int t : tries)
        if (const RsType* r = search_types(list, n, t, is_signed, -1)) return r;
      return char_type(list, n, size == 1 ? 1 : width);
    }
    case SQL_TYPE_DATE: {
      const int hi = size, lo = dec;
      if (hi == PART_CC && lo == PART_DD)
        if (const RsType* r = search_types(list, n, SQL_TYPE_DATE, 0, -1)) return r;
      if (hi == PART_HH && lo == PART_SS)
        if (const RsType* r = search_types(list, n, SQL_TYPE_TIME, 0, -1)) return r;
      if (!sql_server) {
        if (hi == PART_CC && (lo == PART_TH || lo == PART_SS))
          if (const RsType* r = search_types(list, n, SQL_TYPE_TIMESTAMP, 0, lo == PART_TH ? 2 : 0)) return r;
      } else {
        if (hi == PART_CC && lo == PART_TH)
          if (const RsType* r = search_types_by_name(list, n, "datetime")) return r;
        if (hi == PART_CC && lo == PART_MN)
          if (const RsType* r = search_types_by_name(list, n, "smalldatetime")) return r;
      }
      return char_type(list, n, (hi - lo) * 2 + 2);
    }
    case SQL_BIT:
      return search_types(list, n, SQL_BIT, 0, -1);
    case SQL_CHAR:
      return char_type(list, n, size);
    default:
      return nullptr;
  }
}

int get_data_types(RsDsn* dsn, RsConn* conn, RsConnect* c) {
  if (c == nullptr || c->stmt == nullptr) return 0;
  alog_log(log_ch(), SB_LOG_CONNECT, "Getting data type list from data source\n");
  alog_log(log_ch(), SB_LOG_CONNECT,
           "  Name                                       SQL Data Type        Max Length  Signed? Min Max   Type Date "
           "Int\n");
  alog_log(log_ch(), SB_LOG_CONNECT, "  %s\n", std::string(108, '-').c_str());
  if (!RS_OK(rsod.dm.SQLGetTypeInfo(c->stmt, SQL_ALL_TYPES))) rsodbc::rs_xlate_stat(nullptr, 0, c);
  RsType row{};
  struct Col {
    int no, type;
    void* buf;
    int len;
  } cols[] = {
      {1, SQL_C_CHAR, row.type_name, sizeof row.type_name},
      {2, SQL_C_SSHORT, &row.data_type, 2},
      {3, SQL_C_ULONG, &row.col_size, 4},
      {6, SQL_C_CHAR, row.create_params, sizeof row.create_params},
      {10, SQL_C_USHORT, &row.unsigned_attr, 2},
      {12, SQL_C_USHORT, &row.auto_unique, 2},
      {14, SQL_C_SSHORT, &row.min_scale, 2},
      {15, SQL_C_SSHORT, &row.max_scale, 2},
      {16, SQL_C_SSHORT, &row.sql_data_type, 2},
      {17, SQL_C_SSHORT, &row.datetime_sub, 2},
      {19, SQL_C_SSHORT, &row.interval_prec, 2},
  };
  for (int i = 0; i < 11; ++i)
    rsod.dm.SQLBindCol(c->stmt, SQLUSMALLINT(cols[i].no), SQLSMALLINT(cols[i].type), cols[i].buf, cols[i].len,
                       &row.ind[i]);
  std::vector<RsType> got;
  int rows = 0;
  for (;;) {
    std::memset(&row, 0, sizeof row);
    SQLRETURN rc = rsod.dm.SQLFetch(c->stmt);
    if (!RS_OK(rc)) break;
    ++rows;
    if (is_identity(row)) continue;
    if (dsn->dbms_name == kSqlServer && row.data_type == SQL_VARCHAR &&
        (row.ind[3] == SQL_NULL_DATA || row.create_params[0] == 0))
      continue;
    RsType t = row;
    if (row.ind[0] == SQL_NULL_DATA) t.type_name[0] = 0;
    if (row.ind[3] == SQL_NULL_DATA) t.create_params[0] = 0;
    if (row.ind[2] == SQL_NULL_DATA) t.col_size = -1;
    t.unsigned_attr = val16(row.unsigned_attr, row.ind[4]);
    t.auto_unique = val16(row.auto_unique, row.ind[5]);
    t.min_scale = val16(row.min_scale, row.ind[6]);
    t.max_scale = val16(row.max_scale, row.ind[7]);
    t.sql_data_type = val16(row.sql_data_type, row.ind[8]);
    t.datetime_sub = val16(row.datetime_sub, row.ind[9]);
    t.interval_prec = val16(row.interval_prec, row.ind[10]);
    t.char_flag = is_char_type(t.data_type) ? 1 : 0;
    t.next = nullptr;
    const char* sign = t.unsigned_attr == 1 ? "unsigned" : t.unsigned_attr == 0 ? "  signed" : "        ";
    alog_log(log_ch(), SB_LOG_CONNECT, "  %-40s - %-20s %10d %s %3d %3d - %3d %3d %3d %s\n", t.type_name,
             get_dtype_desc(t.data_type), int(t.col_size), sign, t.min_scale, t.max_scale, t.sql_data_type,
             t.datetime_sub, t.interval_prec, t.create_params);
    got.push_back(t);
  }
  if (rows == 0) rsodbc::rs_xlate_stat(nullptr, 0, c);
  rsodbc::rs_drop_cursor(c);
  if (conn != nullptr && !RS_OK(rsod.dm.SQLEndTran(SQL_HANDLE_DBC, conn->dbc, SQL_COMMIT)))
    rsodbc::rs_xlate_stat(nullptr, 0, c);
  if (dsn->types != nullptr) mm_free(dsn->types);
  dsn->types = nullptr;
  dsn->ntypes = 0;
  if (!got.empty()) {
    size_t n = std::min<size_t>(got.size(), 0xFFFF);
    dsn->types = static_cast<RsType*>(sb_zalloc(sb_gbl_pool(), sizeof(RsType) * n));
    mm_label(dsn->types, "data types of %s", dsn->dbms_name.c_str());
    for (size_t i = 0; i < n; ++i) {
      dsn->types[i] = got[i];
      dsn->types[i].next = i + 1 < n ? &dsn->types[i + 1] : nullptr;
    }
    sort_types(dsn->types, int(n));
    for (size_t i = 0; i < n; ++i) dsn->types[i].next = i + 1 < n ? &dsn->types[i + 1] : nullptr;
    dsn->ntypes = uint16_t(n);
  }
  return 1;
}
