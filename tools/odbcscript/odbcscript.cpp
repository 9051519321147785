// A scripted ODBC driver manager for the tests of the ODBC adaptor.
//
// KIVO_ODBC_SCRIPT names the script, read at the first call; every call
// the adaptor makes is appended as one line to the file KIVO_ODBC_RECORD
// (when set). Script lines:
//   info N TEXT          SQLGetInfo of type N answers TEXT (a string)
//   infon N VALUE        SQLGetInfo of type N answers the number VALUE
//   fail CALL ARG STATE NATIVE MESSAGE
//                        CALL (SQLDriverConnect, SQLSetStmtAttr,
//                        SQLSetConnectAttr, SQLPrepare, SQLExecute,
//                        SQLExecDirect, SQLFetch, SQLAllocHandle,
//                        SQLGetInfo, SQLColumns, SQLDescribeCol, SQLEndTran) with ARG ("*" any, else the attribute,
//                        info type or a text the SQL begins with; for
//                        SQLEndTran "0:DSN" a commit, "1:DSN" a rollback on a
//                        connection of that source) fails with that diagnostic
//   rows N               a fetch after an execute gives N rows, then no data
//   type NAME|DATA_TYPE|SIZE|CREATE_PARAMS|UNSIGNED|AUTO_UNIQUE|MIN_SCALE|
//        MAX_SCALE|SQL_DATA_TYPE|DATETIME_SUB|INTERVAL_PREC
//                        one row of SQLGetTypeInfo ("-" a null value)
//   column NAME TYPE SIZE NULLABLE
//                        one column of the table SQLDescribeCol and
//                        SQLColumns describe (SQLNumResultCols counts them)
// Unknown info types fail with "HY096". Handles are small heap blocks.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers ODBC calls from a parsed script instead of a data source, and logs many of them to a
// record file. The script lives in one global, g, which load fills once and which allocating an
// environment resets, so the next load parses the script afresh. Handles are heap objects in a
// process-wide list, and each carries its own diagnostic, bindings and fetch position. Calls that
// can be made to fail ask fails first, which leaves the diagnostic that SQLGetDiagRec later reads.
// Execute calls arm a plain row counter, while SQLGetTypeInfo and SQLColumns build a real result
// set; SQLFetch serves whichever the handle's in_result selects.
struct Diag {
  std::string state, msg;
  int native = 0;
  bool set = false;
};
// Holds the caller's own addresses from SQLBindCol, so the buffer and indicator must stay valid
// until the last fetch that writes to them.
struct Bind {
  SQLSMALLINT type;
  SQLPOINTER buf;
  SQLLEN len;
  SQLLEN* ind;
};
// A result set the script answers: rows of values by column number, "-"
// a null value.
using Row = std::map<int, std::string>;
// One struct serves every handle type. in_result decides which pair of fields a fetch uses: result
// and next_row when true, the rows_left countdown when false.
struct Handle {
  int type;
  Diag diag;
  int rows_left = 0;
  std::map<int, Bind> binds;
  std::vector<Row> result;
  size_t next_row = 0;
  bool in_result = false;
  std::string dsn;  // a connection's data source (SQLDriverConnect's first value)
};
// One "fail" line. Rules are not used up when they match, so a rule applies to each matching call
// until the script is reset.
struct Fail {
  std::string call, arg, state, msg;
  int native;
};
struct Script {
  bool loaded = false;
  std::map<int, std::string> text;
  std::map<int, unsigned long> num;
  std::vector<Fail> fails;
  int rows = 0;
  std::vector<Row> types;
  struct Col {
    std::string name;
    int type, size, nullable;
  };
  std::vector<Col> cols;
};
Script g;

// Sets loaded before looking for the path, so a run without a script does not try again and works
// with the defaults: no rules, no rows, no columns. Lines whose first word is not a known keyword
// are skipped.
void load() {
  if (g.loaded) return;
  g.loaded = true;
  const char* path = std::getenv("KIVO_ODBC_SCRIPT");
  if (path == nullptr) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kw;
    ls >> kw;
    if (kw == "info") {
      int n;
      ls >> n;
      std::string rest;
      std::getline(ls, rest);
      // The >> before this stops at the separating blank, so that one blank is removed; further
      // leading blanks belong to the text.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      g.text[n] = rest;
    } else if (kw == "infon") {
      int n;
      unsigned long v;
      ls >> n >> v;
      g.num[n] = v;
    } else if (kw == "fail") {
      Fail f;
      // ARG is read up to the next blank, so a rule can name just the first word of a statement,
      // such as SELECT. The message is the rest of the line and may contain blanks.
      ls >> f.call >> f.arg >> f.state >> f.native;
      std::getline(ls, f.msg);
      if (!f.msg.empty() && f.msg[0] == ' ') f.msg.erase(0, 1);
      g.fails.push_back(f);
    } else if (kw == "rows") {
      ls >> g.rows;
    } else if (kw == "type") {
      std::string rest;
      std::getline(ls, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      // Result set column numbers that ODBC gives SQLGetTypeInfo, in the order of the script's
      // fields. The gaps are columns the script cannot set; a fetch reports them as null.
      static const int kCols[] = {1, 2, 3, 6, 10, 12, 14, 15, 16, 17, 19};
      Row row;
      size_t at = 0;
      for (int c : kCols) {
        size_t bar = rest.find('|', at);
        row[c] = rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        // After the last field the position stays at the end of the text, where substr gives ""
        // rather than throwing. "INTEGER|4|10" thus fills columns 1, 2 and 3, and the other eight
        // become empty strings, which are not nulls.
        at = bar == std::string::npos ? rest.size() : bar + 1;
      }
      g.types.push_back(row);
    } else if (kw == "column") {
      Script::Col c;
      ls >> c.name >> c.type >> c.size >> c.nullable;
      g.cols.push_back(c);
    }
  }
}

// Opens, appends and closes for each line, so a line is in the file before the call returns and a
// test can read it while the process still runs.
void record(const char* fmt, ...) {
  const char* path = std::getenv("KIVO_ODBC_RECORD");
  if (path == nullptr) return;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fputc('\n', f);
  std::fclose(f);
}

// A plain cast without a check: the handle must come from make and must not have been dropped.
Handle* h_of(SQLHANDLE h) { return static_cast<Handle*>(h); }

// The scripted failure of a call, set as the handle's diagnostic.
bool fails(SQLHANDLE h, const char* call, const std::string& arg) {
  // Takes the first rule in script order whose call name is equal and whose ARG is "*" or a prefix
  // of arg. The prefix test applies to numbers too: ARG 10 matches attribute 10 and also 102.
  // Callers that pass "" are matched by "*". With a null handle the call still fails, but no
  // diagnostic is kept.
  load();
  for (const Fail& f : g.fails) {
    if (f.call != call) continue;
    if (f.arg != "*" && arg.rfind(f.arg, 0) != 0) continue;
    if (h != nullptr) h_of(h)->diag = Diag{f.state, f.msg, f.native, true};
    return true;
  }
  return false;
}

// Every handle stays listed until it is dropped: the driver manager's
// environment and connections live until the process ends.
std::vector<std::unique_ptr<Handle>>& handles() {
  static std::vector<std::unique_ptr<Handle>> all;
  return all;
}
// The list owns the object and the caller gets its bare address, which stays the same when the
// vector grows because the elements are pointers.
SQLHANDLE make(int type) {
  auto h = std::make_unique<Handle>();
  h->type = type;
  handles().push_back(std::move(h));
  return handles().back().get();
}
// Compares addresses without reading through h, so it can be asked about a handle that another
// driver manager made.
bool ours(SQLHANDLE h) {
  for (const auto& p : handles())
    if (p.get() == h) return true;
  return false;
}
// Destroys the handle with its bindings and results, so the caller's copy of the pointer is dead
// afterwards. A handle that is not in the list is ignored.
void drop(SQLHANDLE h) {
  auto& all = handles();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->get() == h) {
      all.erase(it);
      return;
    }
  }
}

}  // namespace

// C linkage keeps the plain ODBC names, and default visibility exports them even when the library
// is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) {
  if (type == SQL_HANDLE_ENV) g = Script{};  // a new environment reads the script again
  load();
  record("SQLAllocHandle %d", int(type));
  // A null handle is passed because the new one does not exist yet, so this failure leaves no
  // diagnostic to fetch.
  if (fails(nullptr, "SQLAllocHandle", std::to_string(type))) return SQL_ERROR;
  *out = make(type);
  return SQL_SUCCESS;
}
// Going through SQLAllocHandle means this also resets the script and is recorded under that name.
EXPORT SQLRETURN SQLAllocEnv(SQLHENV* out) { return SQLAllocHandle(SQL_HANDLE_ENV, nullptr, out); }
EXPORT SQLRETURN SQLAllocConnect(SQLHENV, SQLHDBC* out) {
  *out = make(SQL_HANDLE_DBC);
  record("SQLAllocConnect");
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLAllocStmt(SQLHDBC, SQLHSTMT* out) {
  *out = make(SQL_HANDLE_STMT);
  record("SQLAllocStmt");
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER attr, SQLPOINTER v, SQLINTEGER) {
  // ODBC passes integer attributes in the pointer argument itself, so the pointer's value is
  // logged and not what it points to.
  record("SQLSetEnvAttr %d %ld", int(attr), long(reinterpret_cast<intptr_t>(v)));
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER v, SQLINTEGER) {
  record("SQLSetConnectAttr %d %ld", int(attr), long(reinterpret_cast<intptr_t>(v)));
  return fails(h, "SQLSetConnectAttr", std::to_string(attr)) ? SQL_ERROR : SQL_SUCCESS;
}
EXPORT SQLRETURN SQLSetConnectOption(SQLHDBC h, SQLUSMALLINT attr, SQLULEN v) {
  // The old call is recorded as SQLSetConnectAttr, and rules for that name apply to it.
  return SQLSetConnectAttr(h, attr, reinterpret_cast<SQLPOINTER>(v), 0);
}
EXPORT SQLRETURN SQLDriverConnect(SQLHDBC h, SQLHWND, SQLCHAR* in, SQLSMALLINT, SQLCHAR* out, SQLSMALLINT out_max,
                                  SQLSMALLINT* out_len, SQLUSMALLINT) {
  std::string text(reinterpret_cast<const char*>(in));
  record("SQLDriverConnect %s", text.c_str());
  // The rule sees everything after the first "=". For "DSN=SALES;UID=u" that is "SALES;UID=u",
  // which ARG SALES matches as a prefix, and the stored dsn is cut at the ";" to "SALES". Without
  // an "=", find gives npos, adding 1 wraps to 0, and the whole text is used.
  if (fails(h, "SQLDriverConnect", text.substr(text.find('=') + 1))) return SQL_ERROR;
  if (h != nullptr) {
    const std::string value = text.substr(text.find('=') + 1);
    h_of(h)->dsn = value.substr(0, value.find(';'));
  }
  if (out != nullptr && out_max > 0) {
    std::snprintf(reinterpret_cast<char*>(out), size_t(out_max), "%s", text.c_str());
    // Reports the length actually stored, after any truncation to out_max.
    if (out_len) *out_len = SQLSMALLINT(std::strlen(reinterpret_cast<char*>(out)));
  }
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER v, SQLSMALLINT len, SQLSMALLINT* out_len) {
  // A real driver manager of the same process calls SQLGetInfo on its own
  // handles; those go on to it.
  if (!ours(h)) {
    using Fn = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
    // RTLD_NEXT searches the libraries after this one, so the lookup does not find this same
    // function and recurse.
    auto next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SQLGetInfo"));
    return next != nullptr ? next(h, type, v, len, out_len) : SQL_ERROR;
  }
  load();
  record("SQLGetInfo %d", int(type));
  if (fails(h, "SQLGetInfo", std::to_string(type))) return SQL_ERROR;
  // Text answers are looked up before numbers, so a type scripted with both "info" and "infon"
  // answers the text. The length returned is that of the full text, even when the buffer cut it
  // short.
  if (auto it = g.text.find(type); it != g.text.end()) {
    std::snprintf(static_cast<char*>(v), size_t(len), "%s", it->second.c_str());
    if (out_len) *out_len = SQLSMALLINT(it->second.size());
    return SQL_SUCCESS;
  }
  if (auto it = g.num.find(type); it != g.num.end()) {
    // The caller's buffer length picks the width: 2 stores 16 bits, anything else stores 32. A
    // scripted 70000 read with length 2 comes back as 4464.
    if (len == 2) {
      SQLUSMALLINT s = SQLUSMALLINT(it->second);
      std::memcpy(v, &s, 2);
    } else {
      SQLUINTEGER u = SQLUINTEGER(it->second);
      std::memcpy(v, &u, 4);
    }
    return SQL_SUCCESS;
  }
  h_of(h)->diag = Diag{"HY096", "[scripted][dm]Information type out of range", 0, true};
  return SQL_ERROR;
}
EXPORT SQLRETURN SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER v, SQLINTEGER) {
  record("SQLSetStmtAttr %d %ld", int(attr), long(reinterpret_cast<intptr_t>(v)));
  return fails(h, "SQLSetStmtAttr", std::to_string(attr)) ? SQL_ERROR : SQL_SUCCESS;
}
EXPORT SQLRETURN SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER v, SQLINTEGER, SQLINTEGER*) {
  record("SQLGetStmtAttr %d", int(attr));
  if (fails(h, "SQLGetStmtAttr", std::to_string(attr))) return SQL_ERROR;
  // Every attribute reads as zero, written at the full width of SQLULEN, so the caller's variable
  // must have room for that.
  SQLULEN zero = 0;
  std::memcpy(v, &zero, sizeof zero);
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER) {
  record("SQLPrepare %s", reinterpret_cast<const char*>(text));
  return fails(h, "SQLPrepare", reinterpret_cast<const char*>(text)) ? SQL_ERROR : SQL_SUCCESS;
}
EXPORT SQLRETURN SQLExecute(SQLHSTMT h) {
  record("SQLExecute");
  // Leaves any catalog result set first, so the fetches that follow count down the scripted rows.
  h_of(h)->in_result = false;
  if (fails(h, "SQLExecute", "")) return SQL_ERROR;
  h_of(h)->rows_left = g.rows;
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER) {
  record("SQLExecDirect %s", reinterpret_cast<const char*>(text));
  if (fails(h, "SQLExecDirect", reinterpret_cast<const char*>(text))) return SQL_ERROR;
  h_of(h)->rows_left = g.rows;
  return SQL_SUCCESS;
}
// Fills the bound columns from the next row of the handle's result set.
SQLRETURN fetch_result(Handle* s) {
  // Walks the bindings rather than the row, so values of unbound columns are dropped. A missing
  // column or "-" sets the indicator to SQL_NULL_DATA and leaves the buffer as it was.
  if (s->next_row >= s->result.size()) return SQL_NO_DATA;
  const Row& row = s->result[s->next_row++];
  for (auto& [col, b] : s->binds) {
    auto it = row.find(col);
    if (it == row.end() || it->second == "-") {
      if (b.ind) *b.ind = SQL_NULL_DATA;
      continue;
    }
    const std::string& v = it->second;
    if (b.type == SQL_C_CHAR) {
      std::snprintf(static_cast<char*>(b.buf), size_t(b.len), "%s", v.c_str());
      // The indicator gets the full length, so a caller can detect truncation by comparing it with
      // its buffer size.
      if (b.ind) *b.ind = SQLLEN(v.size());
    } else if (b.type == SQL_C_SSHORT || b.type == SQL_C_USHORT || b.type == SQL_C_SHORT) {
      int16_t n = int16_t(std::strtol(v.c_str(), nullptr, 10));
      std::memcpy(b.buf, &n, 2);
      if (b.ind) *b.ind = 2;
    } else {
      // Every other C type is stored as a 32-bit integer, so a column bound here needs at least
      // four bytes. An empty text becomes 0.
      int32_t n = int32_t(std::strtol(v.c_str(), nullptr, 10));
      std::memcpy(b.buf, &n, 4);
      if (b.ind) *b.ind = 4;
    }
  }
  return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLFetch(SQLHSTMT h) {
  record("SQLFetch");
  // A scripted fetch failure is reported as success with information and uses up no row. On the
  // other path the old diagnostic is cleared.
  if (fails(h, "SQLFetch", "")) return SQL_SUCCESS_WITH_INFO;
  Handle* s = h_of(h);
  s->diag = Diag{};
  if (s->in_result) return fetch_result(s);
  if (s->rows_left <= 0) return SQL_NO_DATA;
  // Counted rows carry no values: bound buffers are not touched. With "rows 2" an execute is
  // followed by two successful fetches and then SQL_NO_DATA.
  --s->rows_left;
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT what) {
  record("SQLFreeStmt %d", int(what));
  // Closing keeps the bindings and unbinding keeps the result set, so each can be done without the
  // other. Dropping must come last, since it destroys the handle the other two use.
  if (what == SQL_CLOSE) h_of(h)->in_result = false;
  if (what == SQL_UNBIND) h_of(h)->binds.clear();
  if (what == SQL_DROP) drop(h);
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLCloseCursor(SQLHSTMT) {
  record("SQLCloseCursor");
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLCancel(SQLHSTMT) {
  record("SQLCancel");
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLEndTran(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT what) {
  const std::string dsn = h != nullptr ? h_of(h)->dsn : "";
  record("SQLEndTran %d %s", int(what), dsn.c_str());
  // The text matched is the completion code, a colon and the source, for example "1:SALES". ARG
  // "1:" therefore matches a rollback on any connection.
  return fails(h, "SQLEndTran", std::to_string(what) + ":" + dsn) ? SQL_ERROR : SQL_SUCCESS;
}
EXPORT SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                               SQLCHAR* msg, SQLSMALLINT max, SQLSMALLINT* len) {
  // A handle holds at most one diagnostic, so record 2 and above give SQL_NO_DATA. Reading does
  // not clear it; it stays until another failure replaces it or a fetch resets it.
  if (h == nullptr || rec != 1 || !h_of(h)->diag.set) return SQL_NO_DATA;
  const Diag& d = h_of(h)->diag;
  // Six bytes hold the five-character SQLSTATE and its terminator.
  std::snprintf(reinterpret_cast<char*>(state), 6, "%s", d.state.c_str());
  *native = d.native;
  std::snprintf(reinterpret_cast<char*>(msg), size_t(max), "%s", d.msg.c_str());
  if (len) *len = SQLSMALLINT(d.msg.size());
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLError(SQLHENV, SQLHDBC, SQLHSTMT h, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* msg,
                          SQLSMALLINT max, SQLSMALLINT* len) {
  return SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, native, msg, max, len);
}

// The requested type is recorded but does not filter: all scripted type rows are returned. They
// are copied into the handle, so resetting the script does not disturb an open result set.
EXPORT SQLRETURN SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT t) {
  load();
  record("SQLGetTypeInfo %d", int(t));
  Handle* s = h_of(h);
  s->rows_left = 0;
  s->result = g.types;
  s->next_row = 0;
  s->in_result = true;
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLBindCol(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER buf, SQLLEN len,
                            SQLLEN* ind) {
  // Binding a column again replaces its earlier entry.
  h_of(h)->binds[col] = Bind{type, buf, len, ind};
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLColumns(SQLHSTMT h, SQLCHAR* cat, SQLSMALLINT, SQLCHAR* schema, SQLSMALLINT, SQLCHAR* table,
                            SQLSMALLINT, SQLCHAR* column, SQLSMALLINT) {
  load();
  auto text = [](SQLCHAR* p) { return p != nullptr ? std::string(reinterpret_cast<const char*>(p)) : "<none>"; };
  record("SQLColumns %s %s %s %s", text(cat).c_str(), text(schema).c_str(), text(table).c_str(), text(column).c_str());
  // The table name serves to select a failure rule; the scripted columns are returned for whatever
  // table is asked for. The row keys below are ODBC's SQLColumns column numbers, and the scripted
  // size fills both 7 and 8.
  if (fails(h, "SQLColumns", text(table))) return SQL_ERROR;
  Handle* s = h_of(h);
  s->result.clear();
  for (const Script::Col& c : g.cols)
    s->result.push_back(Row{{4, c.name}, {5, std::to_string(c.type)}, {7, std::to_string(c.size)}, {8, std::to_string(c.size)},
                            {11, std::to_string(c.nullable)}});
  s->next_row = 0;
  s->in_result = true;
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT, SQLSMALLINT* n) {
  load();
  *n = SQLSMALLINT(g.cols.size());
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLDescribeCol(SQLHSTMT, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT max, SQLSMALLINT* name_len,
                                SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  load();
  // Columns count from 1, so column 1 is cols[0]. Both error returns here leave no diagnostic on
  // the statement.
  if (col < 1 || col > g.cols.size()) return SQL_ERROR;
  if (fails(nullptr, "SQLDescribeCol", std::to_string(col))) return SQL_ERROR;
  const Script::Col& c = g.cols[col - 1];
  std::snprintf(reinterpret_cast<char*>(name), size_t(max), "%s", c.name.c_str());
  if (name_len) *name_len = SQLSMALLINT(c.name.size());
  *type = SQLSMALLINT(c.type);
  *size = SQLULEN(c.size);
  *digits = 0;
  *nullable = SQLSMALLINT(c.nullable);
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLSpecialColumns(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                   SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  return SQL_SUCCESS;
}
// Parameters are accepted and forgotten; executing does not depend on them.
EXPORT SQLRETURN SQLBindParameter(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                  SQLPOINTER, SQLLEN, SQLLEN*) {
  return SQL_SUCCESS;
}
EXPORT SQLRETURN SQLColAttribute(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                 SQLLEN*) {
  return SQL_ERROR;
}
EXPORT SQLRETURN SQLGetDescField(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
  return SQL_ERROR;
}
EXPORT SQLRETURN SQLProcedures(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return SQL_SUCCESS;
}
#ifndef KIVO_ODBCSCRIPT_NO_ROWCOUNT
// Reports 0 whatever was executed. Defining KIVO_ODBCSCRIPT_NO_ROWCOUNT leaves the function out of
// the library.
EXPORT SQLRETURN SQLRowCount(SQLHSTMT, SQLLEN* n) {
  *n = 0;
  return SQL_SUCCESS;
}
#endif
