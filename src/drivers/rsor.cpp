// Oracle adaptor: the Oracle Call Interface loaded at run time, the
// session's one logon and its settings, connect blocks, statements, the
// catalog describe, status translation and transactions.
//
// Invariants: every OCI call goes through rsor_st.oci, bound by name; the
// first rs_prepare that logs on makes the session's environment, error
// handle and service context, and every later one uses them whatever its
// file's login texts; the password lives in the server entry only while
// OCILogon runs (wiped after) and is never logged (a mask stands in its
// place); connect blocks are marked free and reused, never freed.
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "drivers/internal/orio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/codes.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"

namespace rsor {

// State shared by the functions below: load_oci fills oci and bound, rs_prepare fills the handles
// and srvr_list, and rs_logged_get_connect grows connect_list. None of it is locked here.
RsorState rsor_st;
SbModule or_mod;

namespace {

// Expanding the entry-point list with a stringizing macro gives the symbol names in list order,
// the order load_oci relies on when it fills the slots.
constexpr const char* kEntryNames[] = {
#define RSOR_NAME(name, params) #name,
    RSOR_ENTRY_POINTS(RSOR_NAME)
#undef RSOR_NAME
};
// load_oci indexes this array up to kOciEntryPoints, so a differing count has to stop the build.
static_assert(std::size(kEntryNames) == kOciEntryPoints);

constexpr const char* kDefaultLibs = "libclntsh.so:libociei.so:libnnz10.so";
constexpr const char* kDefaultLib = "libclntsh.so";
constexpr const char* kPwdMask = "********";

AlogChannel* log_ch() { return or_mod.log; }

uint32_t xlate(uint32_t* status, bool with_connect, OrConnect* c);

// The log channel is made on the first call and kept afterwards; the labels are simply set again.
// load_oci calls this before anything else so that its callers can log through log_ch().
void open_module() {
  if (or_mod.log == nullptr) or_mod.log = alog_init("KIVO_SQL_CMD", "KIVO_DBG_CODE", SB_LOG_DEFAULT);
  or_mod.cmd_label = "ORIO";
  or_mod.module = "ORIO.C";
  sb_cmd_alloc(or_mod);
}

// Reads at most n bytes and stops at a NUL, so a field filled to its full width needs no
// terminator. Trailing blanks go, inner and leading ones stay: "ORCL   " with n = 30 becomes
// "ORCL", and an all-blank field becomes an empty string.
std::string trimmed(const char* s, size_t n) {
  size_t len = strnlen(s, n);
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == 0)) --len;
  return std::string(s, len);
}

// Writing through a volatile pointer keeps the compiler from dropping stores to memory that is not
// read again. The bytes are zeroed before clear(), because clear() resets the length and leaves
// the old characters in the buffer.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// The name cut at 30 characters less its trailing blanks.
std::string savepoint_name(const char* name) { return trimmed(name, 30); }

// The text in logged is a format that takes one int, the OCI result. The return value is 0 so that
// rs_prepare can return this call directly.
int fail_prepare(uint32_t* status, const char* logged, OciWord r, const char* msg) {
  alog_log(log_ch(), OR_LOG_ERRORS, logged, int(r));
  la_sys_err(msg);
  *status = FI_SYS_ERR;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- loading

int load_oci(uint32_t* status) {
  open_module();
  if (rsor_st.bound) return 1;
  const char* dir = std::getenv("KIVO_OCI_DIR");
  // An empty directory setting counts as unset, so ss_load_lib gets null for both.
  if (dir != nullptr && *dir == 0) dir = nullptr;
  // load_aux_libs: every failure ignored; set but empty loads none.
  const char* libs = std::getenv("KIVO_OCI_LIBS");
  std::string list = libs != nullptr ? libs : kDefaultLibs;
  // Splits the list at colons and skips empty names. For "a.so::b.so" the pieces are 0 to 4, then
  // an empty one at 5, then 6 to the end, so two libraries are loaded. They go first so that they
  // are already in the process when the client library is opened.
  for (size_t b = 0; b < list.size();) {
    size_t e = list.find(':', b);
    if (e == std::string::npos) e = list.size();
    std::string name = list.substr(b, e - b);
    if (!name.empty()) (void)ss_load_lib(dir, name.c_str());
    b = e + 1;
  }
  const char* lib = std::getenv("KIVO_OCI_LIB");
  // Unlike the auxiliary list, this setting falls back to the default when it is set but empty,
  // since the client library cannot be left out.
  rsor_st.lib = ss_load_lib(dir, lib != nullptr && *lib != 0 ? lib : kDefaultLib);
  if (rsor_st.lib == nullptr) {
    *status = FI_SYS_ERR;
    la_sys_err("Can't load Oracle Call Interface (libclntsh)");
    return 0;
  }
  // The table is filled as a plain array of pointers, so OciFns must hold nothing but entry
  // pointers, in the order of kEntryNames. A field out of place would send calls to the wrong OCI
  // function.
  void** slots = reinterpret_cast<void**>(&rsor_st.oci);
  for (int i = 0; i < kOciEntryPoints; ++i) {
    slots[i] = ss_load_fn(rsor_st.lib, kEntryNames[i]);
    if (slots[i] == nullptr) {
      char msg[128];
      std::snprintf(msg, sizeof msg, "Unable to find address of %s function", kEntryNames[i]);
      // Clears the slots already filled, so a half-bound table is not left behind.
      rsor_st.oci = OciFns{};
      *status = FI_SYS_ERR;
      la_sys_err(msg);
      return 0;
    }
  }
  rsor_st.bound = true;
  return 1;
}

// ---------------------------------------------------------------- logon

int rs_init_db() { return 1; }

// Runs in a fixed order: load the library, read the settings, create the environment and error
// handle, log on, then set up the session through a connect block. Returns 1 on success and 0 with
// *status set on failure; *status is not written on success.
int rs_prepare(uint32_t* status, sbid* id) {
  if (rsor_st.svc_hdl != nullptr) return 1;  // one logon serves the session
  if (!load_oci(status)) return 0;
  OciFns& oci = rsor_st.oci;
  // The widths match those rs_set_ctl pads to: 80 for the login, 30 for the password and the
  // service. Without trimming, the padding blanks would be passed to OCILogon as part of the
  // names.
  std::string login = trimmed(id->login, 80);
  std::string pwd = trimmed(id->pwd, 30);
  std::string service = trimmed(id->srvr_nam, 30);
  // Without this setting first_rows keeps its value, which later decides whether the optimizer
  // mode is changed for the session.
  if (std::getenv("KIVO_ORACLE_ALL_ROWS") != nullptr) rsor_st.first_rows = 0;
  rsor_st.alpha_keys_are_varchar = std::getenv("KIVO_ALPHA_KEYS_ARE_VARCHAR") != nullptr ? 1 : 0;
  rsor_st.has_null_date = false;
  rsor_st.alternate_null_date.clear();
  if (const char* ndk = std::getenv("KIVO_RDBMS_NDK")) {
    alog_log(log_ch(), SB_LOG_SQL, "KIVO_RDBMS_NDK=%s\n", ndk);
    const size_t n = std::strlen(ndk);
    // The alternate null date goes into statement texts as a literal: only
    // a date of digits is taken.
    const bool digits = n > 0 && n <= 14 && std::strspn(ndk, "0123456789") == n;
    // Both words leave has_null_date false, so empty dates are then written as NULL by
    // rs_date_2_sb.
    if (std::strcmp(ndk, "NULL") != 0 && std::strcmp(ndk, "MANDATORY") != 0) {
      if (digits) {
        rsor_st.has_null_date = true;
        rsor_st.alternate_null_date = ndk;
      } else {
        alog_log(log_ch(), SB_LOG_SQL, "KIVO_RDBMS_NDK ignored: not NULL, MANDATORY or a date of up to 14 digits\n");
      }
    }
  }
  rsor_st.use_rowid = std::getenv("KIVO_ORACLE_USE_ROWID") != nullptr;
  if (!rsor_st.use_rowid)
    alog_log(log_ch(), SB_LOG_SQL,
             "KIVO_ORACLE_USE_ROWID is not set, using primary keys to identify unique rows\n");
  os_dump_ok = 0;
  if (std::getenv("KIVO_LOG_ORACLE_PWD") != nullptr) {
    // The password's line keeps its place; a mask stands in for it.
    alog_log(log_ch(), SB_LOG_CONNECT, "  login name    = \"%s\"\n", login.c_str());
    alog_log(log_ch(), SB_LOG_CONNECT, "  login pwd     = \"%s\"\n", kPwdMask);
    alog_log(log_ch(), SB_LOG_CONNECT, "  login service = \"%s\"\n", service.c_str());
  } else {
    alog_log(log_ch(), SB_LOG_CONNECT, "login to \"%s\" as %s\n", service.c_str(), login.c_str());
  }
  OciWord r;
  // The environment and error handle outlive a failed logon, so a later attempt with other login
  // texts starts from here without creating them again.
  if (rsor_st.env_hdl == nullptr) {
    if ((r = oci.OCIInitialize(0, nullptr, nullptr, nullptr, nullptr)) != OCI_SUCCESS) {
      wipe(pwd);
      return fail_prepare(status, "rs_prepare - OCIDefault failed (%d)\n", r, "Oracle initialization failed");
    }
    if ((r = oci.OCIEnvInit(&rsor_st.env_hdl, 0, 0, nullptr)) != OCI_SUCCESS) {
      // Reset so that the test above sees no environment on the next attempt, whatever the failed
      // call left in the pointer. The error handle below is treated the same way.
      rsor_st.env_hdl = nullptr;
      wipe(pwd);
      return fail_prepare(status, "rs_prepare - OCIEnvInit failed (%d)\n", r,
                          "Oracle environment initialization failed");
    }
  }
  if (rsor_st.err_hdl == nullptr &&
      (r = oci.OCIHandleAlloc(rsor_st.env_hdl, &rsor_st.err_hdl, OCI_HTYPE_ERROR, 0, nullptr)) != OCI_SUCCESS) {
    rsor_st.err_hdl = nullptr;
    wipe(pwd);
    return fail_prepare(status, "rs_prepare - OCIHandleAlloc failed (%d)\n", r, "Oracle handle allocation failed");
  }
  // The entry holds its own copies of the texts because OCILogon reads them by address and length.
  // The local password can therefore be wiped at once, leaving the entry's copy for the call.
  auto* entry = new OrSrvr{service, login, pwd, nullptr, nullptr};
  wipe(pwd);
  void* svc = nullptr;
  r = oci.OCILogon(rsor_st.env_hdl, rsor_st.err_hdl, &svc, reinterpret_cast<const unsigned char*>(entry->login.data()),
                   uint32_t(entry->login.size()), reinterpret_cast<const unsigned char*>(entry->pwd.data()),
                   uint32_t(entry->pwd.size()), reinterpret_cast<const unsigned char*>(entry->service.data()),
                   uint32_t(entry->service.size()));
  // Done before the result is examined, so the success and failure paths are both covered.
  wipe(entry->pwd);
  if (!RS_OK(r)) {
    delete entry;
    // With no connect block the translation skips the error map: a cancellation reported under 604
    // gives kOrCancelled and other errors give FI_SYS_ERR.
    rs_xlate_stat(status, 0, nullptr);
    return 0;
  }
  // Set only after a successful logon, since a non-null svc_hdl is what makes later calls return
  // at the top.
  rsor_st.svc_hdl = svc;
  entry->svc = svc;
  rsor_st.srvr_list = entry;
  // Needs the environment handle made above, from which the statement handle is allocated.
  OrConnect* c = rsor::rs_logged_get_connect(id, __LINE__);
  if (c == nullptr) {
    la_sys_err("Can't connect to server (or driver error)");
    *status = FI_SYS_ERR;
    return 0;
  }
  // The command buffer is borrowed to receive the server's version text for the log; a failure
  // here just leaves that line out.
  sb_cmd_reset(or_mod);
  if (oci.OCIServerVersion(svc, rsor_st.err_hdl, reinterpret_cast<unsigned char*>(or_mod.cmd_buf),
                           or_mod.cmd_buf_size, OCI_HTYPE_SVCCTX) == OCI_SUCCESS)
    alog_log(log_ch(), SB_LOG_SQL, "%s\n", or_mod.cmd_buf);
  (void)rs_exec_ex(c, "alter session set nls_date_format = 'YYYYMMDDHH24MISS'", 1);
  (void)rs_exec_ex(c, "alter session set nls_numeric_characters = '.,'", 1);
  // As with the two settings before it, the result is ignored and the logon still counts as good.
  // The count is 1 because these statements are not queries and must be executed once.
  if (rsor_st.first_rows) (void)rs_exec_ex(c, "alter session set optimizer_mode = first_rows", 1);
  if (alog_logging(log_ch(), OR_LOG_SQL_TRACE)) (void)rs_exec_ex(c, "alter session set sql_trace = true", 1);
  // Puts the block back on the list, where the next rs_logged_get_connect will find it with its
  // statement handle still allocated.
  rs_logged_free_connect(c, __LINE__);
  return 1;
}

// Stores one login text blank-padded to its field width and ended by a NUL, so each field needs
// width + 1 bytes. Keyword 5 with "ab" and len 2 gives "ab", 78 blanks and a NUL at index 80.
// Longer values are cut, and a negative len gives all blanks. An unknown keyword returns 0 and
// changes nothing.
int rs_set_ctl(sbid* id, int keyword, const char* value, int len) {
  char* to = nullptr;
  int width = 0;
  switch (keyword) {
    case 2: to = id->srvr_nam, width = 30; break;
    case 5: to = id->login, width = 80; break;
    case 6: to = id->pwd, width = 30; break;
    default: return 0;
  }
  int n = len < width ? len : width;
  if (n < 0) n = 0;
  std::memset(to, ' ', size_t(width));
  std::memcpy(to, value, size_t(n));
  to[width] = 0;
  return 1;
}

// Hands out the first free block, or appends a new one with its own statement handle. Each block
// taken must go back through rs_logged_free_connect, or the list grows by one for every request
// that finds none free. The line is the caller's and serves the log. Returns null when there is no
// environment or the handle cannot be allocated.
OrConnect* rs_logged_get_connect(sbid*, int line) {
  OrConnect** tail = &rsor_st.connect_list;
  for (OrConnect* c = rsor_st.connect_list; c != nullptr; c = c->next) {
    if (!c->in_use) {
      c->in_use = 1;
      c->bound_buf = nullptr;
      alog_log(log_ch(), SB_LOG_CONNECT, "reuse at line %d - %p\n", line, static_cast<void*>(c));
      return c;
    }
    // Remembers the link to write, so that a new block can be appended without a second walk; for
    // an empty list it is still the list head.
    tail = &c->next;
  }
  auto* c = new OrConnect{1, nullptr, nullptr, nullptr};
  if (rsor_st.env_hdl == nullptr ||
      rsor_st.oci.OCIHandleAlloc(rsor_st.env_hdl, &c->stmt, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS) {
    alog_log(log_ch(), SB_LOG_CONNECT, "alloc failed at line %d - %p\n", line, static_cast<void*>(c));
    // The block has not been linked yet, so it can be deleted without repairing the list.
    delete c;
    return nullptr;
  }
  *tail = c;
  alog_log(log_ch(), SB_LOG_CONNECT, "alloc at line %d - %p\n", line, static_cast<void*>(c));
  return c;
}

// Only marks the block. Its statement handle keeps the last text, so a new holder must parse
// before executing. Null is accepted and ignored.
void rs_logged_free_connect(OrConnect* c, int line) {
  if (c == nullptr) return;
  c->in_use = 0;
  c->bound_buf = nullptr;
  alog_log(log_ch(), SB_LOG_CONNECT, "freed at line %d - %p\n", line, static_cast<void*>(c));
}

// Walks the server list: null asks for the first entry, and a null result ends the walk.
OrSrvr* rs_nxt_srvr(OrSrvr* entry) { return entry == nullptr ? rsor_st.srvr_list : entry->next; }

// ---------------------------------------------------------------- statements

int rs_parse(OrConnect* c, const char* text) {
  alog_log(log_ch(), SB_LOG_SQL, "%p - parse %s\n", static_cast<void*>(c), text);
  c->bound_buf = nullptr;
  return rsor_st.oci.OCIStmtPrepare(c->stmt, rsor_st.err_hdl, reinterpret_cast<const unsigned char*>(text),
                                    uint32_t(std::strlen(text)), OCI_NTV_SYNTAX, 0) == OCI_SUCCESS
             ? 1
             : 0;
}

// Executes a text, or with a null text the statement already prepared on the block, which allows
// repeated runs with new bound values. The count is OCI's iteration count: 0 opens a query without
// fetching rows, while other statements need at least 1.
int rs_exec_ex(OrConnect* c, const char* text, int count) {
  alog_log(log_ch(), SB_LOG_SQL, "%p - %s\n", static_cast<void*>(c), text != nullptr ? text : "<null>");
  if (text != nullptr && !rs_parse(c, text)) return 0;
  OciFns& oci = rsor_st.oci;
  if (oci.OCIStmtExecute(rsor_st.svc_hdl, c->stmt, rsor_st.err_hdl, uint32_t(count), 0, nullptr, nullptr, 0) !=
      OCI_SUCCESS)
    return 0;
  // The row count is looked up just for the log, so the extra attribute calls are skipped when
  // that level is off. Zero affected rows is still a success.
  if (alog_logging(log_ch(), OR_LOG_ERRORS)) {
    uint16_t type = 0;
    // Starts at 1 so that a failed attribute read does not log a false zero.
    uint32_t rows = 1;
    oci.OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, rsor_st.err_hdl);
    if (type == 2 || type == 3) {
      oci.OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, rsor_st.err_hdl);
      if (rows == 0) alog_log(log_ch(), OR_LOG_ERRORS, "** update or delete affected ZERO rows\n");
    }
  }
  return 1;
}

// Both forms execute with a count of 0, the value for queries; statements that change data go
// through rs_exec_ex with 1.
int rs_exec(OrConnect* c, const char* text) { return rs_exec_ex(c, text, 0); }
int rs_exec_direct(OrConnect* c, const char* text) { return rs_exec_ex(c, text, 0); }

// Advances by one row into the buffers given to rs_bind. End of data and errors both return 0;
// translating with the connect block tells them apart, as 1403 becomes FI_NOF.
int rs_fetch(OrConnect* c) {
  return RS_OK(rsor_st.oci.OCIStmtFetch(c->stmt, rsor_st.err_hdl, 1, OCI_FETCH_NEXT, 0)) ? 1 : 0;
}

// Keeps the statement handle, which belongs to the block and is reused by the next parse.
int rs_drop_cursor(OrConnect* c) {
  c->bound_buf = nullptr;
  return 1;
}

int rs_set_prefetch(OrConnect* c, int rows) {
  uint32_t n = uint32_t(rows);
  // The 4 is the size in bytes of n, which OCI reads through the pointer.
  if (rsor_st.oci.OCIAttrSet(c->stmt, OCI_HTYPE_STMT, &n, 4, OCI_ATTR_PREFETCH_ROWS, rsor_st.err_hdl) ==
      OCI_SUCCESS)
    return 1;
  rs_xlate_stat(nullptr, 0, c);
  return 0;
}

// ---------------------------------------------------------------- catalog

RsCatalog* rs_query_catalog(sbid* id, int* count, uint32_t* status) {
  OciFns& oci = rsor_st.oci;
  alog_log(log_ch(), SB_LOG_MAP, "\nRetrieving layout for %s\n", id->tbl_nam);
  id->srvr_lock = 1;
  id->srvr_type = 0;
  void* desc = nullptr;
  if (oci.OCIHandleAlloc(rsor_st.env_hdl, &desc, OCI_HTYPE_DESCRIBE, 0, nullptr) != OCI_SUCCESS) {
    rs_xlate_stat(status, 0, nullptr);
    *count = 0;
    return nullptr;
  }
  uint32_t nlen = uint32_t(std::strlen(id->tbl_nam));
  if (oci.OCIDescribeAny(rsor_st.svc_hdl, rsor_st.err_hdl, id->tbl_nam, nlen, OCI_OTYPE_NAME, 0, OCI_PTYPE_TABLE,
                         desc) != OCI_SUCCESS) {
    if (oci.OCIDescribeAny(rsor_st.svc_hdl, rsor_st.err_hdl, id->tbl_nam, nlen, OCI_OTYPE_NAME, 0, OCI_PTYPE_VIEW,
                           desc) != OCI_SUCCESS) {
      // Asks for the map although there is no connect block. rs_xlate_stat with a null block would
      // turn 942 into FI_SYS_ERR; this way a missing table is reported as FI_FILE_NOT_FOUND.
      xlate(status, true, nullptr);
      oci.OCIHandleFree(desc, OCI_HTYPE_DESCRIBE);
      *count = 0;
      return nullptr;
    }
    alog_log(log_ch(), SB_LOG_MAP, "  This table seems to be a VIEW\n");
  }
  void* param = nullptr;
  void* list = nullptr;
  uint16_t ncols = 0;
  // The attributes are reached in steps: the describe handle gives the table's parameter, which
  // gives the column count and the column list, and the list gives each column.
  oci.OCIAttrGet(desc, OCI_HTYPE_DESCRIBE, &param, nullptr, OCI_ATTR_PARAM, rsor_st.err_hdl);
  if (oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &ncols, nullptr, OCI_ATTR_NUM_COLS, rsor_st.err_hdl) != OCI_SUCCESS) {
    rs_xlate_stat(nullptr, 0, nullptr);
    // An unreadable count is treated as zero columns, so the loop below does not run.
    ncols = 0;
  }
  oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, rsor_st.err_hdl);
  *count = ncols;
  // At least one element is requested, so a result with no columns is still an array, distinct
  // from the null of a failed describe.
  auto* cat = static_cast<RsCatalog*>(sb_zalloc(sb_gbl_pool(), sizeof(RsCatalog) * (ncols == 0 ? 1 : ncols)));
  for (int i = 0; i < ncols; ++i) {
    void* col = nullptr;
    // OCI numbers columns from 1, the array from 0.
    if (oci.OCIParamGet(list, OCI_DTYPE_PARAM, rsor_st.err_hdl, &col, uint32_t(i + 1)) != OCI_SUCCESS) {
      alog_log(log_ch(), SB_LOG_MAP, "  OCIParamGet() failed to return column descriptor\n");
      rs_xlate_stat(nullptr, 0, nullptr);
      // The skipped column keeps its zeroed entry and stays in *count, so the other entries keep
      // their positions.
      continue;
    }
    // The widths of these variables follow OCI's attribute types, since OCIAttrGet writes through
    // the pointers without knowing their size.
    uint16_t type = 0, size = 0;
    uint8_t null_ok = 0;
    const char* name = nullptr;
    uint32_t name_len = 0;
    oci.OCIAttrGet(col, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, rsor_st.err_hdl);
    oci.OCIAttrGet(col, OCI_DTYPE_PARAM, &name, &name_len, OCI_ATTR_NAME, rsor_st.err_hdl);
    oci.OCIAttrGet(col, OCI_DTYPE_PARAM, &null_ok, nullptr, OCI_ATTR_IS_NULL, rsor_st.err_hdl);
    oci.OCIAttrGet(col, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, rsor_st.err_hdl);
    RsCatalog& e = cat[i];
    // The name comes with a length and no promised NUL, so it is cut to kRsColNam and terminated
    // by hand; nam_too_long records the cut.
    uint32_t n = name_len < uint32_t(kRsColNam) ? name_len : uint32_t(kRsColNam);
    if (name != nullptr) std::memcpy(e.col_nam, name, n);
    e.col_nam[n] = 0;
    e.nam_too_long = name_len > uint32_t(kRsColNam) ? 1 : 0;
    e.col_type = type;
    e.col_size = size;
    e.nullable = null_ok != 0 ? 1 : 0;
    alog_log(log_ch(), SB_LOG_MAP, "  %-40s - type = %- 3d, max_size = %- 5d, null_ok = %d\n", e.col_nam, int(type),
             int(size), int(e.nullable));
  }
  // Freed after the loop because the name pointers refer to memory owned by the descriptor.
  oci.OCIHandleFree(desc, OCI_HTYPE_DESCRIBE);
  alog_log(log_ch(), SB_LOG_MAP, "column map retrieval complete, %d columns\n\n", int(ncols));
  return cat;
}

// ---------------------------------------------------------------- status translation

uint32_t or_map_error(int32_t code, const char* text) {
  switch (code) {
    case 1: return FI_DUP_KEY;
    case 54: return FI_OTHER_USR_HOLD;
    case 233: return 100460;
    // 604 wraps an error raised in recursive SQL, so the message is searched for the cancel number
    // 1013. Other causes stay unmapped.
    case 604: return std::strstr(text, "1013") != nullptr ? kOrCancelled : 0;
    case 911: return FI_NO_DATABASE_REC;  // 200190, as the map gives it
    case 942: return FI_FILE_NOT_FOUND;
    case 955: return FI_FILE_EXISTS;
    case 1013: return kOrCancelled;
    case 1105: return FI_WRITE_FAILED;
    case 1403: return FI_NOF;
    default: return 0;
  }
}

namespace {
// The translation by the map of a connect block (with_connect; the catalog's
// describe has one in the generic driver) or without it.
uint32_t xlate(uint32_t* status, bool with_connect, OrConnect* c) {
  int32_t code = 0;
  char msg[512] = {};
  if (rsor_st.err_hdl != nullptr)
    rsor_st.oci.OCIErrorGet(rsor_st.err_hdl, 1, nullptr, &code, reinterpret_cast<unsigned char*>(msg), sizeof msg,
                            OCI_HTYPE_ERROR);
  msg[sizeof msg - 1] = 0;
  alog_log(log_ch(), OR_LOG_ERRORS, "rs_xlate_stat - got an error %d '%s'\n", int(code), msg);
  uint32_t st = 0;
  if (with_connect) {
    alog_log(log_ch(), SB_LOG_RETRY, "%p received status of %d\n", static_cast<void*>(c), int(code));
    st = or_map_error(code, msg);
    // Unmapped errors are passed on with the server's message and become FI_SYS_ERR, whereas
    // mapped ones set no system error text.
    if (st == 0) {
      la_sys_err(msg, int(code));
      alog_log(log_ch(), SB_LOG_RETRY, "%p - UNRECOGNIZED status %d - %s\n", static_cast<void*>(c), int(code), msg);
      st = FI_SYS_ERR;
    }
  } else if (code == 604 && std::strstr(msg, "1013") != nullptr) {
    st = kOrCancelled;
  } else {
    la_sys_err(msg, int(code));
    st = FI_SYS_ERR;
  }
  // Callers that want just the logging and the message pass null.
  if (status != nullptr) *status = st;
  return st;
}
}  // namespace

uint32_t rs_xlate_stat(uint32_t* status, long, OrConnect* c) { return xlate(status, c != nullptr, c); }

// ---------------------------------------------------------------- transactions

int rs_tran_commit(OrSrvr* entry) {
  if (rsor_st.oci.OCITransCommit(entry->svc, rsor_st.err_hdl, 0) == OCI_SUCCESS) return 1;
  return int(rs_xlate_stat(nullptr, 0, nullptr));
}

namespace {
// Runs "<verb> <name>" for a savepoint on a connect block of its own: 1,
// or the translated status of the failure (a name that is no identifier:
// 200650 with its message, nothing executed).
uint32_t savepoint_stmt(const char* verb, const char* name) {
  std::string nm = savepoint_name(name);
  // The name becomes part of the SQL text, where it cannot be bound as a parameter, so it has to
  // be a plain identifier. The check comes after the cut at 30, on the text that will be sent.
  if (!sb_ident_ok(nm.c_str())) {
    std::string msg = "Invalid savepoint name \"" + nm + "\"";
    la_sys_err(msg.c_str());
    return FI_SYS_ERR;
  }
  OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
  if (c == nullptr) return 0;
  sb_cmd_reset(or_mod);
  sb_cmd(or_mod, "rs_tran_savepoint", "%s %*.*s", verb, int(nm.size()), int(nm.size()), nm.c_str());
  uint32_t st = 1;
  // A command that does not fit is not executed. The error is translated with the block, which
  // selects the map.
  if (sb_cmd_fits(or_mod, &st) && !rs_exec_ex(c, or_mod.cmd_buf, 1)) st = rs_xlate_stat(nullptr, 0, c);
  rs_logged_free_connect(c, __LINE__);
  return st;
}
}  // namespace

// With a savepoint name it undoes the work since that savepoint by an SQL statement; with null it
// ends the whole transaction through OCI.
int rs_tran_rollback(OrSrvr* entry, const char* savepoint) {
  if (savepoint != nullptr) return int(savepoint_stmt("ROLLBACK TO SAVEPOINT", savepoint));
  if (rsor_st.oci.OCITransRollback(entry->svc, rsor_st.err_hdl, 0) == OCI_SUCCESS) return 1;
  return int(rs_xlate_stat(nullptr, 0, nullptr));
}

// Reduces the result to 1 or 0, so the translated status is not passed on to the caller.
int rs_tran_savepoint(OrSrvr*, const char* name) { return savepoint_stmt("SAVEPOINT", name) == 1 ? 1 : 0; }

}  // namespace rsor
