// SQL files made through the file manager of this process over a session's
// data directory (tests/data/sqlcreate-run.txt): the create, the scratch,
// the rename slot, and what the server's catalog then shows, read with the
// server's own SQL. Used by the SQLite ODBC tests (every run) and the tests
// of the private PostgreSQL and MariaDB servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "support/session.h"

namespace sqlcreate_fm {

// The FDB of the data file `name` of XDB "0XY" 01, dated as its dictionary
// dates it (the caller's file manager runs over the session's directory).
inline FDB data_fdb(const char* name) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, 45, 0, nullptr, 0);
  INIT_DB_PATH(&f, "XDB", "0XY", "01", name, PATH_TYPE_DATA);
  f.fdb_acc = 15;
  f.fdb_shr = 15;
  const std::pair<uint32_t, uint32_t> date = dictionary_date(name);
  f.fdb_date[0] = date.first;
  f.fdb_date[1] = date.second;
  return f;
}

// Rows of a query, the columns of each joined by "|", fetched as text.
inline std::vector<std::string> rows(RsConnect* c, const std::string& sql, int ncols) {
  std::vector<std::string> out;
  rs_drop_cursor(c);
  if (!rs_exec_direct(c, sql.c_str())) {
    out.push_back(std::string("failed: ") + la_sys_err_text());
    uint8_t mode = 0;
    sb_transact(2, 2, &mode, 0, nullptr, 0);
    return out;
  }
  char buf[8][200];
  SQLLEN ind[8];
  for (int i = 0; i < ncols && i < 8; ++i) rsod.dm.SQLBindCol(c->stmt, SQLUSMALLINT(i + 1), SQL_C_CHAR, buf[i], 200, &ind[i]);
  while (RS_OK(rsod.dm.SQLFetch(c->stmt))) {
    std::string line;
    for (int i = 0; i < ncols && i < 8; ++i) line += (i ? "|" : "") + (ind[i] < 0 ? std::string("NULL") : std::string(buf[i]));
    out.push_back(line);
  }
  rs_drop_cursor(c);
  // No lock of the query outlives it (the driver's own connections alter
  // and drop these tables).
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  return out;
}

inline std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// The catalog queries of one server: the table's columns (name, type,
// nullability) and its indexes (name, uniqueness, columns), %s the table.
struct Catalog {
  const char* columns;
  const char* indexes;
};

inline std::string show(RsConnect* c, const Catalog& cat, const char* table) {
  char sql[600];
  std::snprintf(sql, sizeof sql, cat.columns, table);
  std::string s = joined(rows(c, sql, 3));
  std::snprintf(sql, sizeof sql, cat.indexes, table);
  return s + joined(rows(c, sql, 3));
}

// A statement outside the driver's files, committed.
inline void exec(RsConnect* c, const std::string& sql) {
  rs_drop_cursor(c);
  rs_exec_direct(c, sql.c_str());
  rs_drop_cursor(c);
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
}

// A hand-made file block pair over a table of the data source: what the
// file manager hands the rename slot.
struct Blocks {
  sbid id{};
  PFB pfb{};
  LFB lfb{};
  Blocks(const std::string& db_text, const char* table, const char* file) {
    std::snprintf(id.db_nam, sizeof id.db_nam, "%s", db_text.c_str());
    std::snprintf(id.tbl_nam, sizeof id.tbl_nam, "%s", table);
    std::memcpy(id.path.path_ap, "0XY", 3);
    std::memcpy(id.path.path_ver, "01", 2);
    std::memset(id.path.path_nam, ' ', 8);
    std::memcpy(id.path.path_nam, file, std::strlen(file));
    std::memcpy(id.path.path_db, "XDB", 3);
    std::memset(id.path.path_src_ap, ' ', 5);
    std::memset(id.path.path_fill, ' ', 2);
    id.path.path_type = PATH_TYPE_DATA;
    id.num_nulls = '0';
    id.srvr_lock = 1;
    rs_prep_sbid(&id);
    pfb.pfb_id = &id;
    lfb.lfb_pfb = &pfb;
  }
  // What the block holds goes with the driver's state: a reset of the
  // driver (the file manager's end) has freed it already.
  ~Blocks() {
    if (!od_mod.ready) return;
    if (id.cat_connect != nullptr) rs_logged_free_connect(id.cat_connect, __LINE__);
    if (id.colmap != nullptr) sb_free_map(&id);
    sb_drop_pool(&id);
  }
};

// A statement of the block's data source, the driver manager prepared
// first when the driver has not been used yet.
inline RsConnect* connect(Blocks& b) {
  if (!od_mod.ready) {
    uint32_t st = 0;
    if (!rs_prepare(&st, &b.id)) return nullptr;
    od_mod.ready = true;
  }
  return rs_logged_get_connect(&b.id, __LINE__);
}

}  // namespace sqlcreate_fm
