// ODBC adaptor: the driver manager loaded at run time, data sources,
// connections and server entries, the server type, statement attributes
// and the statement operations.
//
// Invariants: every entry point is called through rsod.dm, bound by name;
// bad_connect names a live connection handle or is null (it is cleared
// whenever the handle it names is freed); a password never reaches the SQL
// log or a server entry (rs_mask_pwd).
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "foundation/services.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

// Binds the driver manager's functions into one table and runs SQL through it, with the shared
// state kept in rsod. rs_prepare has to come first, since it fills rsod.dm and the environment
// handle. rs_prep_sbid then composes the connect text, and rs_logged_get_connect turns that text
// into a data source, a connection and a statement block, opening or reusing each as needed. The
// statement operations take that block and compare a new text with its `prepared` to spare a
// prepare. Transactions go by server entry, one for each data source, and reach the connections
// listed there. rsod_reset gives the handles back and empties the state.
RsodState rsod;

namespace {

// The names come from the RSOD_ENTRY_POINTS list, and rs_prepare stores the address of name i in
// slot i of rsod.dm. The order of this array must therefore be the order of the members of RsOdbc.
constexpr const char* kEntryNames[] = {
#define RSOD_NAME(name, params) #name,
    RSOD_ENTRY_POINTS(RSOD_NAME)
#undef RSOD_NAME
};
// Both counts are checked because rs_prepare writes the table as a plain array of pointers: a name
// without a member would be stored past its end, and a member without a name would stay null.
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == 32);
static_assert(sizeof(RsOdbc) == 32 * sizeof(void*));

AlogChannel* log_ch() { return od_mod.log; }

// Lets go of a connection handle. The driver manager's free of a
// connection is not among the entry points: the handle stays with the
// environment until the process ends. bad_connect never names it again.
void free_dbc(SQLHDBC dbc) {
  if (dbc != nullptr && rsod.bad_connect == dbc) rsod.bad_connect = nullptr;
}

// ---------------------------------------------------------------- capability report

struct BitName {
  // A mask for log_bits, but a whole value to compare for log_word.
  uint32_t bit;
  const char* name;
};

// Asks for a 32-bit mask and writes 1 or 0 for each named bit. When the driver can't answer, only
// the title is logged and the connection goes on, as the report decides nothing.
void log_bits(SQLHDBC dbc, SQLUSMALLINT info, const char* title, const BitName* names, size_t n) {
  alog_log(log_ch(), SB_LOG_CONNECT, "%s", title);
  SQLUINTEGER v = 0;
  if (!RS_OK(rsod.dm.SQLGetInfo(dbc, info, &v, sizeof v, nullptr))) return;
  for (size_t i = 0; i < n; ++i)
    alog_log(log_ch(), SB_LOG_CONNECT, "  %-38s = %d\n", names[i].name, (v & names[i].bit) ? 1 : 0);
}

// The counterpart for items the driver answers with one 16-bit code out of a list. The code is
// compared whole, because a value such as SQL_TC_NONE is 0 and no mask test could find it.
void log_word(SQLHDBC dbc, SQLUSMALLINT info, const char* title, const BitName* names, size_t n) {
  alog_log(log_ch(), SB_LOG_CONNECT, "%s", title);
  SQLUSMALLINT v = 0;
  if (!RS_OK(rsod.dm.SQLGetInfo(dbc, info, &v, sizeof v, nullptr))) return;
  for (size_t i = 0; i < n; ++i)
    alog_log(log_ch(), SB_LOG_CONNECT, "  %-38s = %d\n", names[i].name, v == names[i].bit ? 1 : 0);
}

// Returns an empty string when the driver refuses the item, so a caller can't tell that from an
// empty answer. The buffer is zeroed and its last byte kept out of the driver's reach, so the text
// ends with a NUL.
std::string info_text(SQLHDBC dbc, SQLUSMALLINT info) {
  char buf[256] = {};
  SQLSMALLINT len = 0;
  if (!RS_OK(rsod.dm.SQLGetInfo(dbc, info, buf, sizeof buf - 1, &len))) return "";
  buf[sizeof buf - 1] = 0;
  return buf;
}

// Pairs a constant with its own spelling, so that the log shows the ODBC name.
#define BN(x) {x, #x}
const BitName kAlterTable[] = {
    BN(SQL_AT_ADD_COLUMN_COLLATION), BN(SQL_AT_ADD_COLUMN_DEFAULT), BN(SQL_AT_ADD_COLUMN_SINGLE),
    BN(SQL_AT_ADD_CONSTRAINT), BN(SQL_AT_ADD_TABLE_CONSTRAINT), BN(SQL_AT_CONSTRAINT_NAME_DEFINITION),
    BN(SQL_AT_DROP_COLUMN_CASCADE), BN(SQL_AT_DROP_COLUMN_DEFAULT), BN(SQL_AT_DROP_COLUMN_RESTRICT),
    BN(SQL_AT_DROP_TABLE_CONSTRAINT_CASCADE), BN(SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT),
    BN(SQL_AT_SET_COLUMN_DEFAULT), BN(SQL_AT_CONSTRAINT_INITIALLY_DEFERRED),
    BN(SQL_AT_CONSTRAINT_INITIALLY_IMMEDIATE), BN(SQL_AT_CONSTRAINT_DEFERRABLE),
    BN(SQL_AT_CONSTRAINT_NON_DEFERRABLE)};
const BitName kCreateTable[] = {
    BN(SQL_CT_CREATE_TABLE), BN(SQL_CT_TABLE_CONSTRAINT), BN(SQL_CT_CONSTRAINT_NAME_DEFINITION),
    BN(SQL_CT_COMMIT_PRESERVE), BN(SQL_CT_COMMIT_DELETE), BN(SQL_CT_GLOBAL_TEMPORARY), BN(SQL_CT_LOCAL_TEMPORARY),
    BN(SQL_CT_COLUMN_CONSTRAINT), BN(SQL_CT_COLUMN_DEFAULT), BN(SQL_CT_COLUMN_COLLATION),
    BN(SQL_CT_CONSTRAINT_INITIALLY_DEFERRED), BN(SQL_CT_CONSTRAINT_INITIALLY_IMMEDIATE),
    BN(SQL_CT_CONSTRAINT_DEFERRABLE), BN(SQL_CT_CONSTRAINT_NON_DEFERRABLE)};
const BitName kTrx[] = {BN(SQL_TC_NONE), BN(SQL_TC_DML), BN(SQL_TC_DDL_COMMIT), BN(SQL_TC_DDL_IGNORE),
                        BN(SQL_TC_ALL)};
const BitName kIso[] = {BN(SQL_TXN_READ_UNCOMMITTED), BN(SQL_TXN_READ_COMMITTED), BN(SQL_TXN_REPEATABLE_READ),
                        BN(SQL_TXN_SERIALIZABLE)};
const BitName kBookmark[] = {BN(SQL_BP_CLOSE),  BN(SQL_BP_DELETE), BN(SQL_BP_DROP),         BN(SQL_BP_TRANSACTION),
                             BN(SQL_BP_UPDATE), BN(SQL_BP_OTHER_HSTMT), BN(SQL_BP_SCROLL)};
const BitName kCursorBeh[] = {BN(SQL_CB_DELETE), BN(SQL_CB_CLOSE), BN(SQL_CB_PRESERVE)};
#undef BN

// The MySQL connector's version gate: 3.51.22 is the first that passes.
bool mysql_version_ok(const std::string& ver) {
  // Examples: 3.51.21 is refused, while 3.51.22, 3.52.0 and 5.1.0 pass. A text with fewer than
  // three numbers, such as "5.1" or an empty one, can't be judged and passes with a warning.
  unsigned a = 0, b = 0, c = 0;
  int parts = std::sscanf(ver.c_str(), "%u.%u.%u", &a, &b, &c);
  if (parts < 3) {
    alog_log(log_ch(), SB_LOG_CONNECT, "Warning - can't verify MySQL driver version, proceeding anyway\n");
    return true;
  }
  if (a > 3 || (a == 3 && (b > 51 || (b == 51 && c > 21)))) return true;
  alog_log(log_ch(), SB_LOG_CONNECT, "ERROR - MySQL Driver Version 3.51.22 or later required\n");
  return false;
}

// Prepares a connection; 0 when the driver version check refuses it.
int prepare_conn(RsDsn* dsn, RsConn* conn, int line) {
  alog_log(log_ch(), SB_LOG_CONNECT, "%s:%d - %s\n", "rsod.cpp", line, __DATE__);
  // With autocommit off the work stays open until end_tran commits or rolls it back on this
  // connection.
  rsod.dm.SQLSetConnectAttr(conn->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (!RS_OK(rsod.dm.SQLSetConnectAttr(conn->dbc, SQL_ATTR_TXN_ISOLATION,
                                       reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0))) {
    // rs_xlate_stat gets no connect block here, so bad_connect names the handle for the length of
    // the call. The earlier value is put back because this connection stays in use: a refused
    // isolation level is only reported.
    SQLHDBC keep = rsod.bad_connect;
    rsod.bad_connect = conn->dbc;
    rsodbc::rs_xlate_stat(nullptr, 0, nullptr);
    rsod.bad_connect = keep;
  }
  // The report, the DBMS name and version and the version gate belong to the first connection of a
  // data source. get_conn prepares that one before it is listed, so `conns` is still null then. A
  // later connection is listed first and finds another one ahead of it, so it returns here.
  if (dsn->conns != nullptr && dsn->conns->next != nullptr) return 1;
  if (dsn->conns != nullptr && dsn->conns != conn) return 1;
  SQLHDBC dbc = conn->dbc;
  log_bits(dbc, SQL_ALTER_TABLE, "ALTER TABLE CLAUSES supported\n", kAlterTable, std::size(kAlterTable));
  log_bits(dbc, SQL_CREATE_TABLE, "CREATE TABLE CLAUSES supported\n", kCreateTable, std::size(kCreateTable));
  alog_log(log_ch(), SB_LOG_CONNECT, "DATABASE NAME = %s\n", info_text(dbc, SQL_DATABASE_NAME).c_str());
  dsn->dbms_name = info_text(dbc, SQL_DBMS_NAME);
  alog_log(log_ch(), SB_LOG_CONNECT, "DBMS NAME = %s\n", dsn->dbms_name.c_str());
  std::string ver = info_text(dbc, SQL_DBMS_VER);
  // Only the leading number is kept: "10.50.1600" gives 10 and "08.00" gives 8, as base 10 is
  // fixed and a leading zero doesn't mean octal.
  dsn->dbms_ver = uint32_t(std::strtoul(ver.c_str(), nullptr, 10));
  alog_log(log_ch(), SB_LOG_CONNECT, "DBMS_VER = %s\n", ver.c_str());
  alog_log(log_ch(), SB_LOG_CONNECT, "DM_VER = %s\n", info_text(dbc, SQL_DM_VER).c_str());
  std::string drv_name = info_text(dbc, SQL_DRIVER_NAME);
  alog_log(log_ch(), SB_LOG_CONNECT, "DRIVER_NAME = %s\n", drv_name.c_str());
  alog_log(log_ch(), SB_LOG_CONNECT, "DRIVER_ODBC_VER = %s\n", info_text(dbc, SQL_DRIVER_ODBC_VER).c_str());
  std::string drv_ver = info_text(dbc, SQL_DRIVER_VER);
  alog_log(log_ch(), SB_LOG_CONNECT, "DRIVER_VER = %s\n", drv_ver.c_str());
  // The gate is MySQL's own connector's: MariaDB's connector reports a
  // version of its own numbering (3.1 ...) that would read as too old.
  bool own_connector = drv_name.rfind("myodbc", 0) == 0 || drv_name.rfind("libmyodbc", 0) == 0;
  bool gate_ok = true;
  // A MySQL server whose driver gives no name is put through the gate too.
  if (dsn->dbms_name.rfind("MySQL", 0) == 0 && (own_connector || drv_name.empty()))
    gate_ok = mysql_version_ok(drv_ver);
  alog_log(log_ch(), SB_LOG_CONNECT, "SERVER_NAME = %s\n", info_text(dbc, SQL_SERVER_NAME).c_str());
  log_word(dbc, SQL_TXN_CAPABLE, "TRX Capabilities\n", kTrx, std::size(kTrx));
  log_bits(dbc, SQL_TXN_ISOLATION_OPTION, "TRX Isolation Levels\n", kIso, std::size(kIso));
  log_bits(dbc, SQL_BOOKMARK_PERSISTENCE, "BOOKMARK PERSISTENCE\n", kBookmark, std::size(kBookmark));
  log_word(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, "COMMIT BEHAVIORS\n", kCursorBeh, std::size(kCursorBeh));
  log_word(dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, "ROLLBACK BEHAVIORS\n", kCursorBeh, std::size(kCursorBeh));
  return gate_ok ? 1 : 0;
}

// Opens a connection of the data source; null on failure (bad_connect then
// names the handle until it is freed).
RsConn* open_conn(RsDsn* dsn, bool new_dsn) {
  SQLHDBC dbc = nullptr;
  if (!RS_OK(rsod.dm.SQLAllocConnect(rsod.odbc_env, &dbc))) return nullptr;
  // With SQL_ATTR_METADATA_ID on, catalog functions take their name arguments as identifiers and
  // not as search patterns, so an underscore in a table name matches only itself. A driver that
  // refuses this is not used.
  if (!RS_OK(rsod.dm.SQLSetConnectAttr(dbc, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0))) {
    rsod.bad_connect = dbc;
    return nullptr;
  }
  rsod.dm.SQLSetConnectAttr(dbc, 1204, reinterpret_cast<SQLPOINTER>(1), 0);  // SQL Server: preserve cursors
  std::string text = "DSN=" + dsn->name;
  // The 4 is the length of "DSN=", which leaves 152 bytes for the name.
  if (text.size() > 152 + 4) {
    la_sys_err("data source text too long");
    return nullptr;
  }
  SQLCHAR out[128];
  SQLSMALLINT out_len = 0;
  // SQL_DRIVER_NOPROMPT makes an incomplete text fail where a driver might otherwise open a
  // dialog. The completed text that comes back in `out` is not used.
  SQLRETURN rc = rsod.dm.SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out,
                                          sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  if (!RS_OK(rc)) {
    rsod.bad_connect = dbc;
    // For a new data source the error is translated at once, while bad_connect still names the
    // handle, and only then is the handle let go. For a further connection of a known data source
    // bad_connect keeps naming it after the return.
    if (new_dsn) {
      alog_log(log_ch(), SB_LOG_CONNECT, "connection to %s failed\n", rs_mask_pwd(text).c_str());
      rsodbc::rs_xlate_stat(nullptr, 0, nullptr);
      free_dbc(dbc);
    }
    return nullptr;
  }
  rsod.bad_connect = nullptr;
  auto* conn = new RsConn{};
  conn->dbc = dbc;
  conn->in_use = 1;
  conn->dsn = dsn;
  return conn;
}

// Adds at the end, so the first connection stays at the head of the list, which is the one
// get_conn hands out for sharing.
void append_conn(RsDsn* dsn, RsConn* conn) {
  RsConn** p = &dsn->conns;
  while (*p != nullptr) p = &(*p)->next;
  *p = conn;
}

RsConn* get_conn(const std::string& name, int line, RsDsn** out_dsn) {
  for (RsDsn* d = rsod.dsn_list; d != nullptr; d = d->next) {
    if (d->name != name) continue;
    *out_dsn = d;
    // Where a connection can carry several active statements, its callers share the first one.
    // Otherwise a free connection is taken, and a new one is opened when each is in use.
    if (!d->one_stmt) return d->conns;
    for (RsConn* c = d->conns; c != nullptr; c = c->next) {
      if (!c->in_use) {
        c->in_use = 1;
        return c;
      }
    }
    RsConn* c = open_conn(d, false);
    if (c == nullptr) return nullptr;
    // Listed before it is prepared, which is how prepare_conn knows it is not the first.
    append_conn(d, c);
    prepare_conn(d, c, line);
    return c;
  }
  auto* d = new RsDsn{};
  d->name = name;
  RsConn* c = open_conn(d, true);
  if (c == nullptr) {
    delete d;
    return nullptr;
  }
  // The data source is not linked into any list yet, so a refusal has only these two objects to
  // delete.
  if (!prepare_conn(d, c, line)) {
    free_dbc(c->dbc);
    delete c;
    delete d;
    return nullptr;
  }
  RsDsn** p = &rsod.dsn_list;
  while (*p != nullptr) p = &(*p)->next;
  *p = d;
  SQLUSMALLINT max_stmts = 0;
  // A limit of 1 sets the flag, and so does a driver that can't answer. A limit of 0 means none or
  // unknown in ODBC and leaves the connection shared.
  d->one_stmt = !RS_OK(rsod.dm.SQLGetInfo(c->dbc, SQL_MAX_CONCURRENT_ACTIVITIES, &max_stmts, sizeof max_stmts,
                                          nullptr)) || max_stmts == 1;
  SQLUSMALLINT nn = 0;
  // If the call fails, the field keeps its initial value, as does iso_opts below.
  if (RS_OK(rsod.dm.SQLGetInfo(c->dbc, SQL_NON_NULLABLE_COLUMNS, &nn, sizeof nn, nullptr))) d->not_null = nn == 1;
  SQLUINTEGER iso = 0;
  if (RS_OK(rsod.dm.SQLGetInfo(c->dbc, SQL_TXN_ISOLATION_OPTION, &iso, sizeof iso, nullptr))) d->iso_opts = iso;
  append_conn(d, c);
  auto* s = new RsSrvr{};
  // The entry keeps the masked text, while the data source's own `name` holds the full one, which
  // open_conn needs again for a further connection.
  s->text = rs_mask_pwd("DSN=" + name);
  s->dsn = d;
  RsSrvr** sp = &rsod.srvr_list;
  while (*sp != nullptr) sp = &(*sp)->next;
  *sp = s;
  *out_dsn = d;
  return c;
}

// Compares the whole name, and answers false for a block without a connection.
bool is_sql_server(const RsConnect* c) {
  return c != nullptr && c->conn != nullptr && c->conn->dsn->dbms_name == "Microsoft SQL Server";
}

// A refusal is logged and translated but ends nothing by itself. The callers here ignore the
// result, so the statement then runs with the attribute value the driver gave it.
int set_attr(RsConnect* c, SQLINTEGER attr, SQLULEN value, const char* what) {
  SQLRETURN rc = rsod.dm.SQLSetStmtAttr(c->stmt, attr, reinterpret_cast<SQLPOINTER>(value), 0);
  if (RS_OK(rc)) return 1;
  alog_log(log_ch(), SB_LOG_CONNECT, "%s\n", what);
  rsodbc::rs_xlate_stat(nullptr, 0, c);
  return 0;
}

void log_sql(const char* fmt, const RsConnect* c, const char* text) {
  alog_log(log_ch(), SB_LOG_SQL, fmt, static_cast<const void*>(c), text);
}

}  // namespace

// ---------------------------------------------------------------- connect-text helpers

std::string rs_quote_value(const std::string& v, bool always) {
  // These characters would end or split a value in a connect text, and blanks at either end could
  // be lost. The value goes in braces, with a closing brace inside it doubled: a}b becomes {a}}b}.
  // An empty value stays bare unless `always` is set.
  bool special = always || v.find_first_of(";{}=") != std::string::npos ||
                 (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!special) return v;
  std::string out = "{";
  for (char ch : v) {
    out += ch;
    if (ch == '}') out += '}';
  }
  return out + "}";
}

// Copies a connect text and puts eight stars in place of a password of whatever length. For
// example, "DSN=x;UID=u;PWD={a;b}}c};" becomes "DSN=x;UID=u;PWD=********;". It has to follow the
// quoting of rs_quote_value, or a semicolon inside a quoted password would end the value early and
// the rest would be copied out.
std::string rs_mask_pwd(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t at = i;
    // Attribute name up to "=".
    size_t eq = text.find('=', i);
    // A remainder without "=" has no value to hide and is copied as it is.
    if (eq == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    std::string key = text.substr(i, eq - i);
    size_t j = eq + 1;
    size_t end;
    if (j < text.size() && text[j] == '{') {
      end = j + 1;
      while (end < text.size()) {
        // A doubled brace is part of the value and is stepped over as a pair. A single one closes
        // it.
        if (text[end] == '}') {
          if (end + 1 < text.size() && text[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      size_t semi = text.find(';', end);
      end = semi == std::string::npos ? text.size() : semi;
    } else {
      size_t semi = text.find(';', j);
      end = semi == std::string::npos ? text.size() : semi;
    }
    std::string k = key;
    // The name is compared in upper case and without leading blanks, but written as it was given:
    // "pwd=x" gives "pwd=********".
    for (char& ch : k) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    while (!k.empty() && k.front() == ' ') k.erase(0, 1);
    if (k == "PWD" || k == "PASSWORD") out += key + "=********";
    else out.append(text, at, end - at);
    if (end < text.size()) out += ';';
    // Steps over the semicolon. At the end of the text this goes one past the size, which ends the
    // loop.
    i = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------- session and connections

int rs_init_db() { return 1; }

// Loads the driver manager once, binds its functions and creates the environment. The status
// starts as FI_SYS_ERR, so the early returns for a library that can't be loaded or a function that
// isn't found already carry an error. A later call with the library still loaded goes straight to
// the binding.
int rsodbc::rs_prepare(uint32_t* status, sbid*) {
  *status = FI_SYS_ERR;
  // Only the presence of the variable counts; its value is not read.
  if (std::getenv("KIVO_USE_SQLCOLUMNS") != nullptr) rsod.use_sqlcolumns = true;
  if (rsod.lib == nullptr) {
    const char* env = std::getenv("KIVO_ODBC_LIB");
    if (env != nullptr) {
      // A library named in the environment replaces the list below: if it can't be loaded, the
      // usual names are not tried.
      rsod.lib = ss_load_lib(nullptr, env);
    } else {
      // The run-time name first: the unversioned ones come only with the
      // development packages.
      for (const char* name : {"libodbc.so.2", "libodbc.so", "libiodbc.so"}) {
        if ((rsod.lib = ss_load_lib(nullptr, name)) != nullptr) break;
      }
    }
    if (rsod.lib == nullptr) {
      la_sys_err("Can't load ODBC driver manager");
      return 0;
    }
    // A driver manager is never unloaded: its drivers keep their state
    // (and may keep threads) until the process ends.
    (void)dlopen(rsod.lib->path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  void** slots = reinterpret_cast<void**>(&rsod.dm);
  for (size_t i = 0; i < std::size(kEntryNames); ++i) {
    slots[i] = ss_load_fn(rsod.lib, kEntryNames[i]);
    if (slots[i] == nullptr) {
      char text[96];
      std::snprintf(text, sizeof text, "Unable to find address of %s function", kEntryNames[i]);
      la_sys_err(text);
      // Clears the slots already filled, so that no half-bound table remains.
      rsod.dm = RsOdbc{};
      return 0;
    }
  }
  *status = 0;
  if (!RS_OK(rsod.dm.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &rsod.odbc_env))) {
    rsod.odbc_env = nullptr;
    *status = rsodbc::rs_xlate_stat(nullptr, 0, nullptr);
    return 0;
  }
  // ODBC wants the version declared before a connection is allocated in the environment, so this
  // stands here and not in open_conn.
  return RS_OK(rsod.dm.SQLSetEnvAttr(rsod.odbc_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                                     0))
             ? 1
             : 0;
}

// Composes the text only when db_nam is entirely zero, so a text already there wins. Data source
// "sales", login "bob" and password "a;b" give "sales;UID=bob;PWD={a;b};". The leading "DSN=" is
// missing on purpose, as open_conn adds it.
int rsodbc::rs_prep_sbid(sbid* id) {
  bool empty = true;
  for (char ch : id->db_nam) empty = empty && ch == 0;
  if (!empty) return 1;
  std::string text = rs_quote_value(ut_trimmed(id->dsn_nam, 30), false) + ";UID=" +
                     rs_quote_value(ut_trimmed(id->login, 80), false) + ";PWD=" +
                     rs_quote_value(ut_trimmed(id->pwd, 30), false) + ";";
  if (text.size() > 128) {
    os_fault("ODIO.C", __LINE__, "rs_prep_sbid() - concatenated db_nam len too big");
    return 1;
  }
  // A text of exactly 128 bytes is copied without a NUL after it. That is why
  // rs_logged_get_connect reads the field with strnlen and a limit of 128.
  std::memcpy(id->db_nam, text.data(), text.size());
  return 1;
}

int rs_set_ctl(sbid*, int, const char*, int) { return 1; }

// Gets a connection, settles the server type from the DBMS name and returns a statement block,
// reused or new. The type is worked out on each call and written both to `id` and to the data
// source, where getServerType reads it. Null means that the connection or the statement handle
// could not be had.
RsConnect* rsodbc::rs_logged_get_connect(sbid* id, int line) {
  RsDsn* dsn = nullptr;
  RsConn* conn = get_conn(std::string(id->db_nam, strnlen(id->db_nam, 128)), line, &dsn);
  if (conn == nullptr) return nullptr;
  const std::string& n = dsn->dbms_name;
  uint32_t type;
  if (n == "Microsoft SQL Server") {
    SQLUINTEGER row = 0;
    // A failed query counts as a row size of 0, so it ends in SRVR_TYPE_UNKNOWN like any size
    // below 8000, and srvr_lock is then 0 as well.
    if (!RS_OK(rsod.dm.SQLGetInfo(conn->dbc, SQL_MAX_ROW_SIZE, &row, sizeof row, nullptr))) row = 0;
    if (row < 8000) {
      type = SRVR_TYPE_UNKNOWN;
      alog_log(log_ch(), SB_LOG_CONNECT, "(proxy requested)sbid_srvr_type = SRVR_TYPE_UNKNOWN(%d)\n", int(type));
    } else {
      type = SRVR_TYPE_SQL_SERVER;
      alog_log(log_ch(), SB_LOG_CONNECT, "sbid_srvr_type = SRVR_TYPE_SQL_SERVER(%d)\n", int(type));
    }
  } else if (n.rfind("DB2", 0) == 0) {
    type = SRVR_TYPE_DB2;
    alog_log(log_ch(), SB_LOG_CONNECT, "sbid_srvr_type = SRVR_TYPE_DB2(%d)\n", int(type));
  } else if (n.rfind("MySQL", 0) == 0) {
    type = SRVR_TYPE_MYSQL;
    alog_log(log_ch(), SB_LOG_CONNECT, "sbid_srvr_type = SRVR_TYPE_MYSQL(%d)\n", int(type));
  } else if (n.rfind("PostgreSQL", 0) == 0) {
    type = SRVR_TYPE_POSTGRESQL;
    alog_log(log_ch(), SB_LOG_CONNECT, "sbid_srvr_type = SRVR_TYPE_POSTGRESQL(%d)\n", int(type));
  } else {
    type = SRVR_TYPE_UNKNOWN;
    alog_log(log_ch(), SB_LOG_CONNECT, "sbid_srvr_type = SRVR_TYPE_UNKNOWN(%d)\n", int(type));
  }
  id->srvr_type = type;
  dsn->srvr_type = type;
  id->srvr_lock = type == SRVR_TYPE_SQL_SERVER ? 1 : 0;
  for (RsConnect* c = dsn->connects; c != nullptr; c = c->next) {
    if (!c->in_use) {
      c->in_use = 1;
      // The former user's buffer may be gone, so the block must not claim that its columns are
      // still bound to it.
      c->bound_buf = nullptr;
      alog_log(log_ch(), SB_LOG_CONNECT, "reuse at line %d - %p\n", line, static_cast<void*>(c));
      // The type list is read on the first statement block at hand, and tried again with the next
      // one for as long as it is empty.
      if (dsn->ntypes == 0) get_data_types(dsn, conn, c);
      return c;
    }
  }
  auto* c = new RsConnect{};
  c->dbc = conn->dbc;
  c->conn = conn;
  c->in_use = 1;
  // The block is linked into the list only after this succeeds, so a failure has nothing to
  // unlink.
  if (!RS_OK(rsod.dm.SQLAllocStmt(conn->dbc, &c->stmt))) {
    alog_log(log_ch(), SB_LOG_CONNECT, "alloc failed at line %d - %p\n", line, static_cast<void*>(c));
    delete c;
    return nullptr;
  }
  // From here on get_conn returns the first connection of this data source to each caller and
  // opens no more for it.
  if (dsn->one_stmt && n == "Microsoft SQL Server") dsn->one_stmt = 0;
  set_attr(c, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, "SetStmtAttr failed setting cursor to dynamic");
  if (n == "Microsoft SQL Server") set_attr(c, 1230, 1, "SetStmtAttr failed setting fast-forward-only");
  set_attr(c, SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, "SetStmtAttr failed setting cursor to read-only");
  RsConnect** p = &dsn->connects;
  while (*p != nullptr) p = &(*p)->next;
  *p = c;
  if (dsn->ntypes == 0) get_data_types(dsn, conn, c);
  return c;
}

void rsodbc::rs_logged_free_connect(RsConnect* c, int line) {
  if (c != nullptr) {
    if (c->conn != nullptr) {
      // Unlinked before it is deleted, so that neither the reuse loop nor rsod_reset can meet a
      // freed block. Walking by the address of the link makes the head of the list no special
      // case.
      for (RsConnect** p = &c->conn->dsn->connects; *p != nullptr; p = &(*p)->next) {
        if (*p == c) {
          *p = c->next;
          break;
        }
      }
    }
    c->bound_buf = nullptr;
    // SQL_DROP frees the statement handle together with its cursor and bindings. The block is
    // deleted only afterwards, since a failure is translated through it.
    if (!RS_OK(rsod.dm.SQLFreeStmt(c->stmt, SQL_DROP))) rsodbc::rs_xlate_stat(nullptr, 0, c);
    delete c;
  }
  alog_log(log_ch(), SB_LOG_CONNECT, "freeing connect %p at line %d\n", static_cast<void*>(c), line);
}

// Null asks for the first entry, and null comes back after the last.
RsSrvr* rs_nxt_srvr(RsSrvr* entry) { return entry == nullptr ? rsod.srvr_list : entry->next; }

// The Oracle connect blocks made in rsif.cpp are given no `conn`, so they come out as
// SRVR_TYPE_UNKNOWN here and as version 0 below.
uint32_t getServerType(const RsConnect* c) {
  return c == nullptr || c->conn == nullptr ? SRVR_TYPE_UNKNOWN : c->conn->dsn->srvr_type;
}
uint32_t getServerVersion(const RsConnect* c) {
  return c == nullptr || c->conn == nullptr ? 0 : c->conn->dsn->dbms_ver;
}
int use_db(RsConnect*, const char*) { return 1; }

// ---------------------------------------------------------------- statements

// A text of the command buffer that did not fit is never sent.
namespace {
// Compares the address, not the content: only a caller passing od_mod.cmd_buf itself is covered,
// and a copy of a cut-off text would not be noticed.
bool overflowed(const char* text) { return text == od_mod.cmd_buf && !sb_cmd_fits(od_mod, nullptr); }
}  // namespace

int rsodbc::rs_parse(RsConnect* c, const char* text) {
  if (overflowed(text)) return 0;
  // Cleared first, so that after a failed prepare no text matches and rs_exec prepares again.
  c->prepared.clear();
  log_sql("%p - %s\n", c, text);
  if (RS_OK(rsod.dm.SQLPrepare(c->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS))) {
    c->prepared = text;
    return 1;
  }
  rsodbc::rs_xlate_stat(nullptr, 0, c);
  return 0;
}

int rsodbc::rs_exec(RsConnect* c, const char* text) {
  if (overflowed(text)) return 0;
  // The text last prepared on this statement runs again without a new
  // prepare, its columns still bound where they were; a new text starts
  // with none bound.
  if (text != nullptr && *text != 0 && c->prepared != text) {
    c->prepared.clear();
    // An open cursor would make SQLPrepare fail. rs_drop_cursor closes it and unbinds the columns
    // but leaves the parameters, so values bound before this call still serve the new text.
    rsodbc::rs_drop_cursor(c);
    log_sql("%p - %s\n", c, text);
    if (!RS_OK(rsod.dm.SQLPrepare(c->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS))) return 0;
    c->prepared = text;
  } else if (text == nullptr || *text == 0) {
    // Without a text the statement runs as last prepared, and bound_buf is forgotten, so the
    // caller can't take the columns as bound to a known buffer.
    c->bound_buf = nullptr;
  }
  return RS_OK(rsod.dm.SQLExecute(c->stmt)) ? 1 : 0;
}

// The count is ignored: the statement is executed once.
int rsodbc::rs_exec_ex(RsConnect* c, const char* text, int) { return rsodbc::rs_exec(c, text); }

int rsodbc::rs_exec_direct(RsConnect* c, const char* text) {
  if (overflowed(text)) return 0;
  // Direct execution replaces what was prepared on the handle, so the kept text would no longer be
  // true.
  c->prepared.clear();
  log_sql("%p - %s\n", c, text);
  return RS_OK(rsod.dm.SQLExecDirect(c->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS)) ? 1 : 0;
}

// Returns 0 both at the end of the rows and on an error. A row with a value cut to its buffer
// (FI_REC_TOO_BIG) is refused only when `strict` is set; the cursor has moved to that row in
// either case. Other warnings count as success.
int rsodbc::rs_fetch(RsConnect* c, int strict) {
  SQLRETURN rc = rsod.dm.SQLFetch(c->stmt);
  if (rc == SQL_SUCCESS_WITH_INFO) {
    if (rsodbc::rs_xlate_stat(nullptr, 0, c) == FI_REC_TOO_BIG) return strict ? 0 : 1;
    return 1;
  }
  return rc == SQL_SUCCESS ? 1 : 0;
}

// Closes the result, then releases the column bindings. If the close fails, the columns stay bound
// in the driver although bound_buf is already cleared.
int rsodbc::rs_drop_cursor(RsConnect* c) {
  c->bound_buf = nullptr;
  if (!RS_OK(rsod.dm.SQLFreeStmt(c->stmt, SQL_CLOSE))) return 0;
  return RS_OK(rsod.dm.SQLFreeStmt(c->stmt, SQL_UNBIND)) ? 1 : 0;
}
// The result is closed, the columns stay bound (SQL_CLOSE: no error
// when no result is open).
int rsodbc::rs_close_cursor(RsConnect* c) { return RS_OK(rsod.dm.SQLFreeStmt(c->stmt, SQL_CLOSE)) ? 1 : 0; }
// Gives -1 on failure; a driver that doesn't know the count reports -1 as well.
long rsodbc::rs_row_count(RsConnect* c) {
  SQLLEN n = -1;
  return RS_OK(rsod.dm.SQLRowCount(c->stmt, &n)) ? long(n) : -1;
}
int rs_cancel(RsConnect* c) { return RS_OK(rsod.dm.SQLCancel(c->stmt)) ? 1 : 0; }
int rs_set_prefetch(RsConnect*, int) { return 1; }

int requestDefaultCursor(RsConnect* c) {
  if (is_sql_server(c)) set_attr(c, 1230, 0, "SetStmtAttr failed setting fast-forward-only");
  set_attr(c, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, "SetStmtAttr failed setting cursor to forward-only");
  set_attr(c, SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, "SetStmtAttr failed setting cursor to read-only");
  // One row for each fetch, which is what rs_fetch and the single-row buffers rely on. Only this
  // attribute decides the result; the ones above may be refused.
  SQLRETURN rc = rsod.dm.SQLSetStmtAttr(c->stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  if (RS_OK(rc)) return 1;
  alog_log(log_ch(), SB_LOG_CONNECT, "SetStmtAttr failed setting cursor to read-only\n");
  return int(rsodbc::rs_xlate_stat(nullptr, 0, c));
}

// Returns 1 on each path, as the cursor type is only a preference here. The type is read first,
// and set only when it isn't already forward-only.
int rs_pre_hold(RsConnect* c) {
  if (!is_sql_server(c)) return 1;
  SQLULEN type = 0;
  if (!RS_OK(rsod.dm.SQLGetStmtAttr(c->stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr))) {
    alog_log(log_ch(), SB_LOG_CONNECT, "Can't retrieve cursorType, non-fatal error - ");
    rsodbc::rs_xlate_stat(nullptr, 0, c);
    return 1;
  }
  if (type != SQL_CURSOR_FORWARD_ONLY &&
      !RS_OK(rsod.dm.SQLSetStmtAttr(c->stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY),
                                    0))) {
    alog_log(log_ch(), SB_LOG_CONNECT, "SetStmtAttr failed setting cursor to dynamic (not an error)- ");
    rsodbc::rs_xlate_stat(nullptr, 0, c);
  }
  return 1;
}

// ---------------------------------------------------------------- fixed results of the ODBC build

int rs_append_pkey() { return 0; }
int rs_drop_extra() { return 1; }
int rs_pre_write(sbid*, RsConnect*) { return 0; }
int rs_log_err_col(sbid*, void*, void*) { return 1; }

// Commits the server entries in list order and stops at the first failure, leaving the later ones
// uncommitted.
int rs_create_extra() {
  for (RsSrvr* s = rs_nxt_srvr(nullptr); s != nullptr; s = rs_nxt_srvr(s))
    if (rs_tran_commit(s) != 1) return 0;
  return 1;
}

// ---------------------------------------------------------------- transactions

namespace {
int end_tran(RsSrvr* entry, SQLSMALLINT what) {
  // A failure is remembered, but the loop goes on, so one broken connection doesn't keep the
  // others in their transactions. With no connections the result is 1.
  int result = 1;
  for (RsConn* c = entry->dsn->conns; c != nullptr; c = c->next)
    if (!RS_OK(rsod.dm.SQLEndTran(SQL_HANDLE_DBC, c->dbc, what))) result = 0;  // every one is ended
  return result;
}
}  // namespace

int rs_tran_commit(RsSrvr* entry) { return end_tran(entry, SQL_COMMIT); }
int rs_tran_rollback(RsSrvr* entry, const char* savepoint) {
  // This build sets no savepoints. Asking for one fails before anything is touched, instead of
  // rolling back the whole transaction.
  if (savepoint != nullptr) return 0;
  return end_tran(entry, SQL_ROLLBACK);
}
int rs_tran_savepoint(RsSrvr*, const char*) { return 0; }

// ---------------------------------------------------------------- state

void rsod_reset() {
  // The connections and the environment are given back to the driver
  // manager, so that its drivers let go of what they hold (the session
  // itself keeps them to its end).
  using Disconnect = SQLRETURN (*)(SQLHDBC);
  using FreeHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
  // Looked up by name because the bound table lacks these functions. With no library loaded the
  // pointers stay null and only the memory is released.
  auto disconnect = rsod.lib ? reinterpret_cast<Disconnect>(ss_load_fn(rsod.lib, "SQLDisconnect")) : nullptr;
  auto free_handle = rsod.lib ? reinterpret_cast<FreeHandle>(ss_load_fn(rsod.lib, "SQLFreeHandle")) : nullptr;
  using EndTran = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
  auto rollback = rsod.lib ? reinterpret_cast<EndTran>(ss_load_fn(rsod.lib, "SQLEndTran")) : nullptr;
  for (RsDsn* d = rsod.dsn_list; d != nullptr;) {
    RsDsn* next = d->next;
    for (RsConnect* c = d->connects; c != nullptr;) {
      RsConnect* n = c->next;
      // Handles go from the inside out: the statements, then their connections, and the
      // environment last, since ODBC refuses to free an environment that still has connections.
      if (free_handle != nullptr) free_handle(SQL_HANDLE_STMT, c->stmt);
      delete c;
      c = n;
    }
    for (RsConn* c = d->conns; c != nullptr;) {
      RsConn* n = c->next;
      // A transaction still open refuses the disconnect (25000) and would
      // leave the connection, and its locks, behind: it is rolled back.
      if (rollback != nullptr) rollback(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
      if (disconnect != nullptr) disconnect(c->dbc);
      if (free_handle != nullptr) free_handle(SQL_HANDLE_DBC, c->dbc);
      delete c;
      c = n;
    }
    if (d->types != nullptr) mm_free(d->types);
    delete d;
    d = next;
  }
  for (RsSrvr* s = rsod.srvr_list; s != nullptr;) {
    RsSrvr* n = s->next;
    delete s;
    s = n;
  }
  // A handle left by a failed open belongs to no RsConn, so the walk above has not freed it.
  if (free_handle != nullptr && rsod.bad_connect != nullptr) free_handle(SQL_HANDLE_DBC, rsod.bad_connect);
  if (free_handle != nullptr && rsod.odbc_env != nullptr) free_handle(SQL_HANDLE_ENV, rsod.odbc_env);
  // The library stays loaded: the next rs_prepare binds it again.
  rsod = RsodState{};
}
