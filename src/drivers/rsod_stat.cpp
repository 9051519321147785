// ODBC status translation: the last diagnostic of a statement, a failed
// connection or the environment becomes a file-manager status through two
// SQLSTATE tables; what no row maps becomes FI_SYS_ERR with the driver's
// message (less its bracketed prefixes) as the text of that status.
#include <cstring>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "foundation/services.h"
#include "foundation/codes.h"

// Every server. The ODBC 3 states follow the ODBC 2 ones (the environment
// asks for ODBC 3); the PostgreSQL states are those psqlODBC passes on
// from the server as they stand.
const RsErrMap err_map[] = {
    {"S0001", 0, FI_FILE_EXISTS},
    {"S0002", 0, FI_FILE_NOT_FOUND},
    {"23000", 0, FI_DUP_KEY},
    {"--EOF", 0, FI_EOF},
    {"01004", 0, FI_REC_TOO_BIG},
    {"42S02", 0, FI_FILE_NOT_FOUND},
    {"42S01", 0, FI_FILE_EXISTS},     // base table exists (ODBC 3)
    {"23505", 0, FI_DUP_KEY},         // PostgreSQL: unique violation
    {"42P07", 0, FI_FILE_EXISTS},     // PostgreSQL: duplicate table
    {"42P01", 0, FI_FILE_NOT_FOUND},  // PostgreSQL: undefined table
    {"", 0, 0},
};

// SQL Server, searched before err_map.
const RsErrMap sqlserver_err_map[] = {
    {"42000", 229, FI_NOT_INDEXED},
    {"42000", 262, FI_NOT_INDEXED},
    {"42000", 1222, FI_OTHER_USR_HOLD},
    {"", 0, 0},
};

const RsErrMap* match_error_map(const char* sqlstate, int32_t native, const RsErrMap* table) {
  for (const RsErrMap* r = table; r->status != 0; ++r) {
    if (std::strcmp(r->sqlstate, sqlstate) != 0) continue;
    if (r->native == native || native == 0 || r->native == 0) return r;
  }
  return nullptr;
}

const RsErrMap* match_error(const char* sqlstate, int32_t native, uint32_t srvr_type) {
  if (srvr_type == SRVR_TYPE_SQL_SERVER)
    if (const RsErrMap* r = match_error_map(sqlstate, native, sqlserver_err_map)) return r;
  return match_error_map(sqlstate, native, err_map);
}

const char* stripDiagnosticPrefix(const char* text) {
  const char* last = std::strrchr(text, ']');
  if (last == nullptr) return text;
  ++last;
  while (*last == ' ' || *last == ']') ++last;
  return last;
}

uint32_t rsodbc::rs_xlate_stat(uint32_t* status, long, RsConnect* c) {
  SQLSMALLINT type;
  SQLHANDLE h;
  if (c != nullptr) {
    type = SQL_HANDLE_STMT;
    h = c->stmt;
  } else if (rsod.bad_connect != nullptr) {
    type = SQL_HANDLE_DBC;
    h = rsod.bad_connect;
  } else {
    type = SQL_HANDLE_ENV;
    h = rsod.odbc_env;
  }
  char state[6] = {};
  SQLINTEGER native = 0;
  char msg[512] = {};
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQL_NO_DATA;
  if (rsod.dm.SQLGetDiagRec != nullptr && h != nullptr)
    rc = rsod.dm.SQLGetDiagRec(type, h, 1, reinterpret_cast<SQLCHAR*>(state), &native,
                               reinterpret_cast<SQLCHAR*>(msg), sizeof msg, &len);
  char sqlstate[8];
  if (!RS_OK(rc)) {
    std::strcpy(sqlstate, "--EOF");
    std::strcpy(msg, "NODATA");
    native = 0;
  } else {
    std::memcpy(sqlstate, state, 5);
    sqlstate[5] = 0;
    msg[sizeof msg - 1] = 0;
  }
  uint32_t st;
  if (const RsErrMap* r = match_error(sqlstate, native, getServerType(c))) {
    st = r->status;
  } else if (std::strcmp(sqlstate, "HY000") == 0 && native == 19 &&
             std::strstr(msg, "UNIQUE constraint failed") != nullptr) {
    // SQLite ODBC reports every constraint as HY000 with SQLite's code 19;
    // only its message tells a duplicate key.
    st = FI_DUP_KEY;
  } else {
    la_sys_err(stripDiagnosticPrefix(msg));
    st = FI_SYS_ERR;
  }
  alog_log(od_mod.log, SB_LOG_RETRY, "%p received status of %s, mapped to %d\n", static_cast<void*>(c),
           rs_mask_pwd(msg).c_str(), int(st));
  if (status != nullptr) *status = st;
  return st;
}
