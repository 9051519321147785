// ODBC adaptor: the columns of a file's table from the server's catalog,
// by a prepared query that returns no row or by SQLColumns. The array
// comes from the drivers' global pool; the caller frees it (mm_free).
//
// Invariants: a catalog entry keeps a whole column name of up to
// kRsColNam characters; a longer one is marked (nam_too_long), never cut
// silently. The table name was checked against the identifier rule when
// the file's block was made.
#include <cstdlib>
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

// The array of n entries (at least one) in the drivers' global pool.
RsCatalog* new_catalog(const sbid* id, size_t n) {
  auto* cat = static_cast<RsCatalog*>(sb_zalloc(sb_gbl_pool(), sizeof(RsCatalog) * (n == 0 ? 1 : n)));
  mm_label(cat, "catalog for %s", id->tbl_nam);
  return cat;
}

void set_name(RsCatalog* e, const char* name, size_t len) {
  if (len > size_t(kRsColNam)) {
    e->nam_too_long = 1;
    len = kRsColNam;
  }
  std::memcpy(e->col_nam, name, len);
  e->col_nam[len] = 0;
}

RsCatalog* by_prepared_query(sbid* id, RsConnect* c, int* count, uint32_t* status) {
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "rs_query_catalog", "select * from %s where 1 = 0", id->tbl_nam);
  if (!rsodbc::rs_exec(c, od_mod.cmd_buf)) {
    rsodbc::rs_xlate_stat(status, 0, c);
    return nullptr;
  }
  SQLSMALLINT n = 0;
  if (!RS_OK(rsod.dm.SQLNumResultCols(c->stmt, &n)) || n < 0) {
    rsodbc::rs_xlate_stat(status, 0, c);
    rs_cancel(c);
    return nullptr;
  }
  *count = n;
  RsCatalog* cat = new_catalog(id, size_t(n));
  for (int i = 1; i <= n; ++i) {
    char name[256] = {};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, null_ok = 0;
    SQLULEN size = 0;
    if (!RS_OK(rsod.dm.SQLDescribeCol(c->stmt, SQLUSMALLINT(i), reinterpret_cast<SQLCHAR*>(name), sizeof name - 1,
                                      &name_len, &type, &size, &digits, &null_ok)))
      break;
    RsCatalog* e = &cat[i - 1];
    set_name(e, name, strnlen(name, sizeof name - 1));
    e->col_type = type;
    e->col_size = int32_t(size);
    e->nullable = null_ok == SQL_NULLABLE ? 1 : 0;
    alog_log(log_ch(), SB_LOG_MAP, "  %-32.*s - type = %s, len = %- 5d, digits_r = %d, null_ok = %d\n", kRsColNam,
             e->col_nam, get_dtype_desc(type), int(size), int(digits), int(null_ok));
  }
  rs_cancel(c);
  rsodbc::rs_drop_cursor(c);
  return cat;
}

RsCatalog* by_sqlcolumns(sbid* id, RsConnect* c, int* count, uint32_t* status) {
  // catalog.schema.table: the last three parts.
  std::vector<std::string> parts;
  std::string name = id->tbl_nam;
  size_t at = 0;
  for (;;) {
    size_t dot = name.find('.', at);
    parts.push_back(name.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  while (parts.size() > 3) parts.erase(parts.begin());
  const std::string* catalog = parts.size() == 3 ? &parts[0] : nullptr;
  const std::string* schema = parts.size() >= 2 ? &parts[parts.size() - 2] : nullptr;
  const std::string& table = parts.back();
  std::vector<RsCatalog> got;
  if (*count > 0) got.reserve(size_t(*count));
  if (std::getenv("KIVO_REQUEST_METADATA") != nullptr &&
      !RS_OK(rsod.dm.SQLSetStmtAttr(c->stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0))) {
    alog_log(log_ch(), SB_LOG_CONNECT, "SetStmtAttr failed setting SQL_ATTR_METADATA_ID\n");
    rsodbc::rs_xlate_stat(nullptr, 0, c);
  }
  alog_log(log_ch(), SB_LOG_CONNECT, "calling SQLColumns( catalog=%s, schema=%s, table=%s )\n",
           catalog ? catalog->c_str() : "<null>", schema ? schema->c_str() : "<null>", table.c_str());
  auto text = [](const std::string* s) {
    return s != nullptr ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(s->c_str())) : nullptr;
  };
  SQLRETURN rc = rsod.dm.SQLColumns(c->stmt, text(catalog), catalog ? SQL_NTS : 0, text(schema),
                                    schema ? SQL_NTS : 0, text(&table), SQL_NTS, nullptr, 0);
  if (!RS_OK(rc)) {
    alog_log(log_ch(), SB_LOG_CONNECT, "SQLColumns failed\n");
    rsodbc::rs_xlate_stat(status, 0, c);
    return nullptr;
  }
  char col_name[256] = {};
  SQLSMALLINT type = 0, nullable = 0;
  SQLINTEGER buf_len = 0, col_size = 0;
  SQLLEN ind[5] = {};
  rsod.dm.SQLBindCol(c->stmt, 4, SQL_C_CHAR, col_name, sizeof col_name, &ind[0]);
  rsod.dm.SQLBindCol(c->stmt, 5, SQL_C_SSHORT, &type, sizeof type, &ind[1]);
  rsod.dm.SQLBindCol(c->stmt, 7, SQL_C_SLONG, &col_size, sizeof col_size, &ind[4]);
  rsod.dm.SQLBindCol(c->stmt, 8, SQL_C_SLONG, &buf_len, sizeof buf_len, &ind[2]);
  rsod.dm.SQLBindCol(c->stmt, 11, SQL_C_SSHORT, &nullable, sizeof nullable, &ind[3]);
  for (;;) {
    std::memset(col_name, 0, sizeof col_name);
    if (!RS_OK(rsod.dm.SQLFetch(c->stmt))) break;
    RsCatalog e{};
    set_name(&e, col_name, strnlen(col_name, sizeof col_name - 1));
    e.col_type = type;
    // A character column's size in characters: its buffer length counts
    // bytes of the server's character set (four per character in UTF-8 on
    // PostgreSQL), which no field length would ever match.
    const bool text = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
                      type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
    e.col_size = text && ind[4] != SQL_NULL_DATA ? col_size : buf_len;
    e.nullable = nullable == SQL_NULLABLE ? 1 : 0;
    alog_log(log_ch(), SB_LOG_MAP, "  %-32.32s - type = %s, len = %- 5d, digits_r = ?, null_ok = %d\n", e.col_nam,
             get_dtype_desc(type), int(buf_len), int(nullable));
    got.push_back(e);
  }
  rsodbc::rs_drop_cursor(c);
  *count = int(got.size());
  if (got.empty()) return nullptr;
  RsCatalog* cat = new_catalog(id, got.size());
  std::copy(got.begin(), got.end(), cat);
  return cat;
}

}  // namespace

RsCatalog* rsodbc::rs_query_catalog(sbid* id, int* count, uint32_t* status) {
  RsConnect* c = id->cat_connect;
  if (c == nullptr) return nullptr;
  if (id->srvr_type == 0) {
    os_fault("ODIO.C", __LINE__, "Invalid server type for %s\n", id->tbl_nam);
    return nullptr;
  }
  alog_log(log_ch(), SB_LOG_MAP, "\nRetrieving layout for %s\n", id->tbl_nam);
  const bool columns = rsod.use_sqlcolumns || id->srvr_type == SRVR_TYPE_POSTGRESQL || id->srvr_type == SRVR_TYPE_MYSQL;
  RsCatalog* cat = columns ? by_sqlcolumns(id, c, count, status) : by_prepared_query(id, c, count, status);
  if (cat != nullptr) alog_log(log_ch(), SB_LOG_MAP, "column map retrieval complete, %d columns\n\n", *count);
  return cat;
}
