// libkivo_oci: the project's Oracle Call Interface stand-in over SQLite.
//
// A service name names the database "<KIVO_OCI_DATA>/<service>.db" (the
// current directory without the setting); a logon checks the name and
// password against the database's user table (kivo_oci_users: the name,
// a salt and the SHA-256 of salt and password). The SQL texts the Oracle
// adaptor writes are mapped onto SQLite's dialect at prepare: ":aN" and
// ":N" markers stand as they are (SQLite names parameters so), TO_DATE is
// a function of the connection giving the 14-digit text, "alter session"
// is accepted (the date format recorded), tablespace and storage clauses
// are dropped, "ALTER INDEX a RENAME TO b" is carried out by re-creating
// the index, "returning ... into :x" answers through the bind's output
// callback, and "for update [nowait | wait n]" takes row locks.
//
// Row locks are OFD locks on one byte each of the lock file beside the
// database ("<db>.locks"), at an offset made of the table name's hash and
// the row number: held by the session's descriptor until commit or
// rollback, gone with the process. SQLite takes one writer at a time: a
// session's first change starts an immediate transaction, waiting through
// a bounded busy handler (KIVO_OCI_BUSY_MS, default 5000) and giving
// ORA-54 when the other writer does not commit in time. A table
// definition commits before and after. Errors read "ORA-%05d: text".
//
// KIVO_OCI_FAIL ("PREFIX|NUMBER[|TEXT]") makes the statement whose text
// begins with PREFIX (or "COMMIT", "ROLLBACK" for the calls) fail with that
// Oracle error: the faults a database will not make on demand.
#include "kivo_oci.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the entry points under their plain OCI names, so a caller can link against them
// or look them up by name; the visibility attribute exports them even in a build that hides
// symbols by default.
#define KIVO_OCI_EXPORT extern "C" __attribute__((visibility("default")))

struct OciEnv {
  uint32_t type = OCI_HTYPE_ENV;
};

struct OciError {
  uint32_t type = OCI_HTYPE_ERROR;
  // 0 means no error recorded. Successful calls leave code and text alone, so they describe the
  // last failure (or "no data found") until another one overwrites them.
  int32_t code = 0;
  std::string text;
};

// One logged-on session. It owns the SQLite connection and the descriptor of the lock file;
// OCIHandleFree ends the transaction, closes both and deletes it.
struct OciSvcCtx {
  uint32_t type = OCI_HTYPE_SVCCTX;
  sqlite3* db = nullptr;
  std::string path;
  int lock_fd = -1;
  std::set<uint64_t> locks;  // offsets held in the lock file
  // Set by begin_txn and cleared by end_txn. It must mirror SQLite's own state, since begin_txn
  // skips its "begin immediate" when it is true.
  bool in_txn = false;
  // Only recorded, from "alter session set nls_date_format"; to_date_fn works from the digits of
  // its text and does not consult it.
  std::string date_fmt = "DD-MON-RR";
};

// A node of a described table: a kTable node owns one kList node, which owns its kColumn nodes.
// Deleting the table node frees the whole tree, so the pointers OCIAttrGet and OCIParamGet hand
// out are borrowed ones.
struct OciParam {
  uint32_t type = OCI_DTYPE_PARAM;
  enum Kind { kTable, kList, kColumn } kind = kColumn;
  std::string name;
  uint16_t data_type = 0;
  uint16_t size = 0;
  uint8_t nullable = 1;
  std::vector<OciParam*> cols;  // kList: the columns (owned by the table's list)
  OciParam* list = nullptr;     // kTable
  ~OciParam() {
    for (OciParam* c : cols) delete c;
    delete list;
  }
};

struct OciDescribe {
  uint32_t type = OCI_HTYPE_DESCRIBE;
  OciParam* param = nullptr;
  ~OciDescribe() { delete param; }
};

// One bound variable. The value, indicator and length pointers belong to the caller and are read
// at each execute, so they have to stay valid until then. The struct itself belongs to the
// statement and goes at the next prepare.
struct OciBind {
  uint32_t type = 0;
  uint32_t pos = 0;  // 0: by name
  std::string name;
  void* value = nullptr;
  int32_t size = 0;
  uint16_t dty = 0;
  int16_t* ind = nullptr;
  uint16_t* alen = nullptr;
  // Set for OCI_DATA_AT_EXEC: such a bind supplies no input and bind_all skips it; after the
  // statement has run, out_fn is asked for a buffer to receive the row id.
  bool at_exec = false;
  void* out_ctx = nullptr;
  OciOutBind out_fn = nullptr;
};

// One output column. OCIStmtFetch writes through these caller-owned pointers on every row; rlen
// and rcode receive the length and the column's own error code.
struct OciDefine {
  uint32_t type = 0;
  uint32_t pos = 0;
  void* value = nullptr;
  int32_t size = 0;
  uint16_t dty = 0;
  int16_t* ind = nullptr;
  uint16_t* rlen = nullptr;
  uint16_t* rcode = nullptr;
};

struct OciStmt {
  uint32_t type = OCI_HTYPE_STMT;
  std::string orig;     // the text as prepared
  std::string sql;      // SQLite's form
  uint16_t stmt_type = OCI_STMT_OTHER;
  // Decides what OCIStmtExecute does: only kRun goes through the prepared statement st with its
  // binds; the other actions work directly on the session and leave st unprepared.
  enum Action { kRun, kNoop, kDdl, kRenameIndex, kCommit, kRollback, kSavepoint } action = kRun;
  // The two names of an index rename. For "alter session", ren_to carries the date format to
  // OCIStmtExecute instead.
  std::string ren_from, ren_to;
  bool for_update = false;
  int wait_ms = 0;      // -1: no wait
  std::string lock_table;
  bool returning = false;
  sqlite3_stmt* st = nullptr;
  // The connection st was prepared on. An execute with a service context of another connection
  // prepares the text again there, since a SQLite statement belongs to one connection.
  sqlite3* st_db = nullptr;
  std::vector<OciBind*> binds;
  std::vector<OciDefine*> defines;
  uint32_t row_count = 0;
  uint32_t prefetch = 1;
  ~OciStmt() {
    if (st != nullptr) sqlite3_finalize(st);
    for (OciBind* b : binds) delete b;
    for (OciDefine* d : defines) delete d;
  }
};

namespace {

// Maps byte for byte and keeps the length, so a position found in the lowered text is also valid
// in the original. translate relies on this.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A null handle is allowed and drops the error; OCIHandleFree uses that when it rolls back a
// session it is about to delete.
void set_err(OciError* e, int32_t code, const std::string& text) {
  if (e == nullptr) return;
  e->code = code;
  e->text = text;
}

OciWord fail(OciError* e, int32_t code, const std::string& text) {
  set_err(e, code, text);
  return OCI_ERROR;
}

constexpr const char* kMsg54 = "resource busy and acquire with NOWAIT specified or timeout expired";

// The fault KIVO_OCI_FAIL asks for at this text, or 0.
int32_t injected(const std::string& text, std::string* msg) {
  // Read at every call, so a test can change the setting between two statements of one process.
  // With "insert into t|1400|no null", any text starting with "insert into t", in either case,
  // fails with ORA-01400: no null.
  const char* v = std::getenv("KIVO_OCI_FAIL");
  if (v == nullptr) return 0;
  std::string s = v;
  size_t bar = s.find('|');
  if (bar == std::string::npos) return 0;
  std::string prefix = lower(s.substr(0, bar));
  if (lower(text).compare(0, prefix.size(), prefix) != 0) return 0;
  std::string rest = s.substr(bar + 1);
  // Without a second bar the number runs to the end and the text is "injected failure". A number
  // that reads as 0 injects nothing, since 0 is the answer for no fault.
  size_t bar2 = rest.find('|');
  *msg = bar2 == std::string::npos ? "injected failure" : rest.substr(bar2 + 1);
  // strtol stops at the second bar, so the number needs no cutting out of the rest.
  return int32_t(std::strtol(rest.c_str(), nullptr, 10));
}

// The Oracle error of a SQLite failure.
OciWord sqlite_fail(OciError* e, sqlite3* db, int rc) {
  // The message is copied at once because the next call on the connection may replace it; callers
  // therefore call this before they roll back or reset.
  const char* m = sqlite3_errmsg(db);
  std::string msg = m != nullptr ? m : "";
  // The extended code tells the kinds of constraint apart; the plain result code would only say
  // SQLITE_CONSTRAINT.
  int ext = sqlite3_extended_errcode(db);
  if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
    return fail(e, 1, "unique constraint violated");
  if (ext == SQLITE_CONSTRAINT_NOTNULL) return fail(e, 1400, "cannot insert NULL (" + msg + ")");
  // The low byte is the primary result code, so extended forms such as SQLITE_BUSY_SNAPSHOT also
  // count as busy.
  if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return fail(e, 54, kMsg54);
  // SQLite reports a missing or duplicate object with the general SQLITE_ERROR, which leaves only
  // the message text to tell these cases from a syntax error.
  if (msg.find("no such table") != std::string::npos || msg.find("no such index") != std::string::npos)
    return fail(e, 942, "table or view does not exist");
  if (msg.find("already exists") != std::string::npos)
    return fail(e, 955, "name is already used by an existing object");
  return fail(e, 900, "invalid SQL statement (" + msg + ")");
}

// Accepts letters, digits and underscores, 1 to 30 of them. The name becomes part of a file path,
// so a slash or a dot must not get through.
bool name_ok(const std::string& s) {
  if (s.empty() || s.size() > 30) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string data_dir() {
  const char* d = std::getenv("KIVO_OCI_DATA");
  return d != nullptr && *d != 0 ? d : ".";
}

// Gives the digest as 64 lower-case hex digits. KivoOciSetUser stores this form and OCILogon
// compares with it, so the order (salt first) and the spelling have to stay the same for stored
// users to log on.
std::string hex_hash(const std::string& salt, const std::string& pwd) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  std::string in = salt + pwd;
  EVP_Digest(in.data(), in.size(), md, &n, EVP_sha256(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", md[i]);
    out += b;
  }
  // Wipes the joined copy of the password before its memory is released; unlike a plain memset,
  // this call is not optimised away.
  OPENSSL_cleanse(in.data(), in.size());
  return out;
}

constexpr const char* kUserTable =
    "create table if not exists kivo_oci_users(name text primary key, salt text not null, hash text not null)";

// TO_DATE(text, format): the digits of the text as the 14-digit form of a
// DATE column (missing parts 0; the day and month of a missing day 1).
void to_date_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string digits;
  const unsigned char* t = sqlite3_value_text(argv[0]);
  // Separators are skipped and the format argument is not consulted, so the parts must come in the
  // order year, month, day, hour, minute, second.
  for (; t != nullptr && *t != 0; ++t)
    if (std::isdigit(*t)) digits += char(*t);
  if (digits.empty()) {
    sqlite3_result_null(ctx);
    return;
  }
  // Short input is filled with zeros and longer input cut at 14: "2024-03-05" gives
  // 20240305000000. Text without a digit has already become NULL.
  if (digits.size() < 14) digits.append(14 - digits.size(), '0');
  digits.resize(14);
  sqlite3_result_text(ctx, digits.c_str(), -1, SQLITE_TRANSIENT);
}

// The position of the parenthesis closing the one at `open`, or npos.
size_t close_paren(const std::string& s, size_t open) {
  int depth = 0;
  // Inside quotes, parentheses do not count. A doubled quote closes and reopens the quoted part at
  // once, so 'it''s (' is still skipped whole.
  char quote = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    else if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// The first word of the text.
std::string first_word(const std::string& low, size_t from = 0) {
  size_t b = low.find_first_not_of(" \t\r\n", from);
  if (b == std::string::npos) return "";
  size_t e = b;
  while (e < low.size() && (std::isalnum(static_cast<unsigned char>(low[e])) || low[e] == '_')) ++e;
  return low.substr(b, e - b);
}

// A name at `from` (quoted or bare, dots allowed), and where it ends.
std::string name_at(const std::string& s, size_t from, size_t* end) {
  size_t b = s.find_first_not_of(" \t\r\n", from);
  if (b == std::string::npos) {
    *end = s.size();
    return "";
  }
  size_t e = b;
  // A quoted name keeps its quotes, so it can go back into SQL text as it is. An unclosed quote
  // takes the rest of the text.
  if (s[b] == '"') {
    e = s.find('"', b + 1);
    e = e == std::string::npos ? s.size() : e + 1;
  } else {
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_' || s[e] == '$' ||
                            s[e] == '@' || s[e] == '.'))
      ++e;
  }
  *end = e;
  return s.substr(b, e - b);
}

// The offset holds 20 bits of the table's hash above 40 bits of row number: row 5 of a table whose
// hash bits are 3 gets byte 3 * 2^40 + 5. The result stays below 2^60 and so fits a signed 64-bit
// off_t. The name is lowered first so that every spelling of a table gives the same byte.
uint64_t lock_offset(const std::string& table, int64_t row) {
  uint32_t h = 2166136261u;
  for (char c : lower(table)) h = (h ^ uint8_t(c)) * 16777619u;
  return (uint64_t(h & 0xFFFFF) << 40) | (uint64_t(row) & ((uint64_t(1) << 40) - 1));
}

// Takes the lock on one row: 1, or 0 when another session holds it past
// the wait.
bool lock_row(OciSvcCtx* s, uint64_t off, int wait_ms) {
  // A row the session already holds is granted without a system call, so selecting it for update
  // twice does not wait on itself.
  if (s->locks.count(off) != 0) return true;
  // Both no wait (-1) and "wait 0" give a deadline of now: the loop tries once and gives up.
  // Steady time keeps a clock change from stretching the wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms);
  for (;;) {
    // Zeroed because F_OFD_SETLK requires l_pid to be 0. OFD locks belong to the open descriptor
    // rather than to the process, so two sessions in one process exclude each other too.
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(off);
    l.l_len = 1;
    if (fcntl(s->lock_fd, F_OFD_SETLK, &l) == 0) {
      s->locks.insert(off);
      return true;
    }
    // EAGAIN and EACCES mean that another session holds the byte, EINTR that a signal came in
    // between; these are worth another try until the deadline. Other errors end the wait at once.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Releases exactly the bytes listed in s->locks and then empties the list, so lock_row asks the
// system again in the next transaction.
void unlock_all(OciSvcCtx* s) {
  for (uint64_t off : s->locks) {
    struct flock l {};
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(off);
    l.l_len = 1;
    (void)fcntl(s->lock_fd, F_OFD_SETLK, &l);
  }
  s->locks.clear();
}

int exec_plain(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

OciWord end_txn(OciSvcCtx* s, OciError* e, bool commit) {
  if (s->in_txn) {
    int rc = exec_plain(s->db, commit ? "commit" : "rollback");
    // When the commit fails, as on a busy database, in_txn and the row locks stay as they are, so
    // the caller can try the commit again or roll back.
    if (rc != SQLITE_OK) return sqlite_fail(e, s->db, rc);
    s->in_txn = false;
  }
  // Runs even without an open transaction, because SELECT ... FOR UPDATE takes row locks without
  // starting one.
  unlock_all(s);
  return OCI_SUCCESS;
}

// Does nothing inside a transaction, so each changing statement may call it first. The transaction
// stays open when the statement after it fails; ending it is left to the caller's commit or
// rollback.
OciWord begin_txn(OciSvcCtx* s, OciError* e) {
  if (s->in_txn) return OCI_SUCCESS;
  // "immediate" takes the write lock at once, so a competing writer is met here, under the busy
  // timeout. A deferred transaction that has already read can fail later, when it tries to become
  // a writer.
  int rc = exec_plain(s->db, "begin immediate");
  if (rc != SQLITE_OK) return sqlite_fail(e, s->db, rc);
  s->in_txn = true;
  return OCI_SUCCESS;
}

// Maps the prepared text onto SQLite's dialect.
void translate(OciStmt* st) {
  std::string s = st->orig;
  while (!s.empty() && (s.back() == ' ' || s.back() == ';' || s.back() == '\n')) s.pop_back();
  std::string low = lower(s);
  std::string w = first_word(low);
  st->action = OciStmt::kRun;
  st->for_update = false;
  st->returning = false;
  st->stmt_type = w == "select" || w == "with" ? OCI_STMT_SELECT
                  : w == "update"             ? OCI_STMT_UPDATE
                  : w == "delete"             ? OCI_STMT_DELETE
                  : w == "insert"             ? OCI_STMT_INSERT
                  : w == "create"             ? OCI_STMT_CREATE
                  : w == "drop"               ? OCI_STMT_DROP
                  : w == "alter"              ? OCI_STMT_ALTER
                                              : OCI_STMT_OTHER;
  // "alter session" is settled before the other "alter" forms, since SQLite knows no such
  // statement. Only the quoted text after nls_date_format is kept.
  if (w == "alter" && first_word(low, low.find("alter") + 5) == "session") {
    st->action = OciStmt::kNoop;
    size_t f = low.find("nls_date_format");
    if (f != std::string::npos) {
      size_t q = s.find('\'', f);
      size_t q2 = q == std::string::npos ? q : s.find('\'', q + 1);
      if (q2 != std::string::npos) st->ren_to = s.substr(q + 1, q2 - q - 1);
    }
    st->sql.clear();
    return;
  }
  if (w == "commit") {
    st->action = OciStmt::kCommit;
    return;
  }
  // A "rollback to" a savepoint is not the end of the transaction, so it falls through to
  // kSavepoint on the next line.
  if (w == "rollback" && low.find(" to ") == std::string::npos) {
    st->action = OciStmt::kRollback;
    return;
  }
  if (w == "savepoint" || w == "rollback") st->action = OciStmt::kSavepoint;
  if (w == "alter" && first_word(low, low.find("alter") + 5) == "index") {
    size_t e = 0;
    size_t at = low.find("index") + 5;
    st->ren_from = name_at(s, at, &e);
    // Searching from the end of the first name keeps the two names apart. An "alter index" without
    // "rename to" goes on as an ordinary definition.
    size_t r = low.find(" rename to ", e);
    if (r != std::string::npos) {
      st->ren_to = name_at(s, r + 11, &e);
      st->action = OciStmt::kRenameIndex;
      return;
    }
  }
  // Definitions leave here with sql set, before the FOR UPDATE and RETURNING handling, which is
  // meant for queries and changes only.
  if (w == "create" || w == "drop" || w == "alter" || w == "truncate") {
    st->action = OciStmt::kDdl;
    // Storage and tablespace clauses follow the closing parenthesis.
    if (w == "create") {
      size_t open = s.find('(');
      size_t close = open == std::string::npos ? open : close_paren(s, open);
      // "create table t(a char(2)) tablespace x" becomes "create table t(a char(2))"; the nested
      // parenthesis is matched by close_paren and not taken for the end.
      if (close != std::string::npos) s.resize(close + 1);
    }
    // "alter table t add( a ..., b ... )": SQLite adds one column a statement.
    size_t add = low.find(" add");
    if (w == "alter" && first_word(low, low.find("alter") + 5) == "table" && add != std::string::npos) {
      size_t open = s.find_first_not_of(" ", add + 4);
      // Only the list form with a parenthesis is rewritten.
      size_t close = open != std::string::npos && s[open] == '(' ? close_paren(s, open) : std::string::npos;
      if (close != std::string::npos) {
        std::string head = s.substr(0, add) + " add column ";
        std::string all;
        int depth = 0;
        size_t from = open + 1;
        // Cuts the list at commas outside inner parentheses. "alter table t add( a number(5,2), b
        // date )" becomes one "alter table t add column" statement for a and one for b; the comma
        // in (5,2) sits at depth 1 and does not cut.
        for (size_t i = open + 1; i <= close; ++i) {
          if (s[i] == '(') ++depth;
          // Skips only parentheses closing an inner level. At the outer one the depth is 0, the
          // test fails, and the next condition emits the last column.
          if (s[i] == ')' && depth-- > 0) continue;
          if ((s[i] == ',' && depth == 0) || i == close) {
            all += head + s.substr(from, i - from) + ";";
            from = i + 1;
          }
        }
        s = all;
      }
    }
    // SQLite has no TRUNCATE. The delete stays a kDdl action, so it commits before and after like
    // any definition.
    if (w == "truncate") {
      size_t e = 0;
      std::string t = name_at(s, low.find("table") + 5, &e);
      s = "delete from " + t;
    }
    st->sql = s;
    return;
  }
  if (st->stmt_type == OCI_STMT_SELECT) {
    // The last occurrence is taken, since the clause ends the statement. The 11 characters of "
    // for update" are then skipped to read the wait option.
    size_t fu = low.rfind(" for update");
    if (fu != std::string::npos) {
      st->for_update = true;
      std::string tail = low.substr(fu + 11);
      // Without an option the server would wait without limit; here the wait ends after 60 seconds
      // with ORA-54.
      st->wait_ms = 60000;
      size_t nw = tail.find("nowait");
      size_t wt = tail.find("wait");
      // "nowait" has to be tested first because it contains "wait". "wait 5" gives 5000
      // milliseconds.
      if (nw != std::string::npos) st->wait_ms = -1;
      else if (wt != std::string::npos) st->wait_ms = int(std::strtol(tail.c_str() + wt + 4, nullptr, 10)) * 1000;
      // Both texts are cut together, so positions found in low below still fit s.
      s.resize(fu);
      low.resize(fu);
      size_t from = low.find(" from ");
      size_t e = 0;
      // The first name after FROM is the table whose rows are locked; lock_offset hashes it.
      if (from != std::string::npos) st->lock_table = name_at(s, from + 6, &e);
      // The row number first, for the locks.
      size_t at = low.find("select") + 6;
      // An optimizer hint must directly follow SELECT, so the extra column goes behind it.
      size_t hint = low.find_first_not_of(" ", at);
      if (hint != std::string::npos && low.compare(hint, 3, "/*+") == 0) {
        size_t end = low.find("*/", hint);
        if (end != std::string::npos) at = end + 2;
      }
      // "select a from t for update" becomes "select rowid, a from t". OCIStmtExecute reads the
      // lock's row number from this column 0, and OCIStmtFetch shifts the defines by one to hide
      // it.
      s.insert(at, " rowid,");
    }
  }
  size_t ret = low.rfind(" returning ");
  // The "returning ... into :x" tail is cut off; OCIStmtExecute answers its marker itself through
  // the output callback.
  if (ret != std::string::npos && low.find(" into ", ret) != std::string::npos) {
    st->returning = true;
    s.resize(ret);
  }
  st->sql = s;
}

// Gives the row id as text of fixed width, 18 characters like an Oracle ROWID: row 42 reads
// 000000000000000042. Compared with SQLite's integer rowid, such text is converted back to the
// number.
std::string rowid_text(int64_t row) {
  char b[32];
  std::snprintf(b, sizeof b, "%018lld", static_cast<long long>(row));
  return b;
}

// Binds one value into the SQLite statement.
bool bind_one(sqlite3_stmt* q, int idx, const OciBind* b) {
  // An indicator of -1 means NULL whatever the buffer holds, so it is tested before the value is
  // touched.
  if (b->ind != nullptr && *b->ind == -1) return sqlite3_bind_null(q, idx) == SQLITE_OK;
  const char* v = static_cast<const char*>(b->value);
  switch (b->dty) {
    case SQLT_INT:
    case SQLT_UIN: {
      // A size other than 1, 2, 4 or 8 leaves the value at 0. memcpy is used because the caller's
      // buffer need not be aligned for the wider types.
      int64_t n = 0;
      if (b->size == 1) n = b->dty == SQLT_INT ? *reinterpret_cast<const int8_t*>(v) : *reinterpret_cast<const uint8_t*>(v);
      else if (b->size == 2) { int16_t x; std::memcpy(&x, v, 2); n = b->dty == SQLT_INT ? x : uint16_t(x); }
      else if (b->size == 4) { int32_t x; std::memcpy(&x, v, 4); n = b->dty == SQLT_INT ? x : uint32_t(x); }
      else if (b->size == 8) std::memcpy(&n, v, 8);
      return sqlite3_bind_int64(q, idx, n) == SQLITE_OK;
    }
    case SQLT_STR: {
      // The text ends at its zero byte or at the stated size, whichever comes first.
      // SQLITE_TRANSIENT makes SQLite copy it, so the caller may reuse the buffer after the
      // execute.
      size_t n = v != nullptr ? strnlen(v, size_t(b->size > 0 ? b->size : 0)) : 0;
      return sqlite3_bind_text(q, idx, v != nullptr ? v : "", int(n), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
      // These types carry no terminator: the length comes from alen when the caller gave one,
      // otherwise the full buffer size counts, trailing blanks included.
      int n = b->alen != nullptr ? *b->alen : b->size;
      if (n < 0) n = 0;
      return sqlite3_bind_text(q, idx, v != nullptr ? v : "", n, SQLITE_TRANSIENT) == SQLITE_OK;
    }
  }
}

OciWord bind_all(OciStmt* st, OciError* e) {
  // A statement must be reset before it can take new values. Clearing the bindings also keeps a
  // marker without a bind from using the value of an earlier execute.
  sqlite3_reset(st->st);
  sqlite3_clear_bindings(st->st);
  for (const OciBind* b : st->binds) {
    if (b->at_exec) continue;
    int idx = b->pos != 0 ? int(b->pos) : sqlite3_bind_parameter_index(st->st, (":" + b->name).c_str());
    if (idx <= 0 || idx > sqlite3_bind_parameter_count(st->st)) {
      // translate has cut the RETURNING clause, so the position of its marker lies past the
      // parameters SQLite counts. With ":1, :2" in the values and ":3" after INTO, a bind at
      // position 3 is passed over here.
      if (b->pos != 0 && st->returning) continue;  // the returning marker's position
      return fail(e, 1036, "illegal variable name/number");
    }
    if (!bind_one(st->st, idx, b)) return fail(e, 1036, "illegal variable name/number");
  }
  return OCI_SUCCESS;
}

// Copies column `col` of the current row into the define.
bool fill_define(OciStmt* st, const OciDefine* d, int col) {
  sqlite3_stmt* q = st->st;
  if (d->rcode != nullptr) *d->rcode = 0;
  // A position beyond the columns of the result reads as NULL too.
  if (col >= sqlite3_column_count(q) || sqlite3_column_type(q, col) == SQLITE_NULL) {
    if (d->ind != nullptr) *d->ind = -1;
    if (d->rlen != nullptr) *d->rlen = 0;
    if (d->rcode != nullptr) *d->rcode = 1405;
    return true;
  }
  if (d->ind != nullptr) *d->ind = 0;
  char* out = static_cast<char*>(d->value);
  if (d->dty == SQLT_INT || d->dty == SQLT_UIN) {
    int64_t n = sqlite3_column_int64(q, col);
    if (d->size == 1) *reinterpret_cast<int8_t*>(out) = int8_t(n);
    else if (d->size == 2) { int16_t x = int16_t(n); std::memcpy(out, &x, 2); }
    else if (d->size == 4) { int32_t x = int32_t(n); std::memcpy(out, &x, 4); }
    else if (d->size == 8) std::memcpy(out, &n, 8);
    if (d->rlen != nullptr) *d->rlen = uint16_t(d->size);
    return true;
  }
  std::string v;
  const char* cn = sqlite3_column_name(q, col);
  // The server's row id (SQLite declares it INTEGER): no table of the
  // build has a column of that name.
  if (cn != nullptr && lower(cn) == "rowid" && sqlite3_column_type(q, col) == SQLITE_INTEGER)
    v = rowid_text(sqlite3_column_int64(q, col));
  else
    v.assign(reinterpret_cast<const char*>(sqlite3_column_text(q, col)), size_t(sqlite3_column_bytes(q, col)));
  size_t cap = size_t(d->size > 0 ? d->size : 0);
  // Keeps one byte back for the terminating zero: a 10-byte SQLT_STR buffer holds 9 characters,
  // and a tenth one counts as a cut.
  if (d->dty == SQLT_STR && cap > 0) --cap;
  bool cut = v.size() > cap;
  size_t n = cut ? cap : v.size();
  std::memcpy(out, v.data(), n);
  if (d->dty == SQLT_STR) out[n] = 0;
  // SQLT_AFC is fixed-length: a short value is filled with blanks and its length reported as the
  // full buffer, so "AB" in 5 bytes gives "AB   " and 5.
  if (d->dty == SQLT_AFC && n < cap) {
    std::memset(out + n, ' ', cap - n);
    n = cap;
  }
  // The length reported is the number of bytes placed in the buffer, not the uncut length of the
  // value.
  if (d->rlen != nullptr) *d->rlen = uint16_t(n);
  if (cut && d->rcode != nullptr) *d->rcode = 1406;
  return !cut;
}

// Runs SQLite statements (";" between them) whole or not at all: one
// definition may be several of them ("add( ... )", a rename).
OciWord exec_whole(OciSvcCtx* s, OciError* e, const std::string& sql) {
  // Outside a transaction, as after the commit in OCIStmtExecute, a savepoint opens one of its own
  // and its release commits it; that is the commit after a definition.
  exec_plain(s->db, "savepoint kivo_oci_whole");
  int rc = exec_plain(s->db, sql.c_str());
  if (rc != SQLITE_OK) {
    // The error is taken first, because the two statements that undo the work replace the
    // connection's message.
    OciWord r = sqlite_fail(e, s->db, rc);
    exec_plain(s->db, "rollback to kivo_oci_whole");
    // "rollback to" undoes the changes but leaves the savepoint open; without the release the
    // connection would remain in a transaction that in_txn knows nothing of.
    exec_plain(s->db, "release kivo_oci_whole");
    return r;
  }
  exec_plain(s->db, "release kivo_oci_whole");
  return OCI_SUCCESS;
}

// SQLite cannot rename an index, so the stored CREATE text is read back, given the new name and
// run after a drop. Both go through exec_whole, so when the new name is taken the old index is
// still there.
OciWord rename_index(OciSvcCtx* s, OciStmt* st, OciError* e) {
  std::string from = lower(st->ren_from), to = st->ren_to;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(s->db, "select sql from sqlite_master where type = 'index' and lower(name) = ?", -1, &q,
                     nullptr);
  sqlite3_bind_text(q, 1, from.c_str(), -1, SQLITE_TRANSIENT);
  std::string sql;
  if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_text(q, 0) != nullptr)
    sql = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  // Finalized before the drop, as a query still open on the schema would stand in its way.
  sqlite3_finalize(q);
  // The text is also empty for the indexes SQLite makes itself for UNIQUE and PRIMARY KEY, whose
  // sql column is NULL; these cannot be renamed either.
  if (sql.empty()) return fail(e, 1418, "specified index does not exist");
  std::string low = lower(sql);
  size_t at = low.find(" index ");
  size_t end = 0;
  std::string old = name_at(sql, at + 7, &end);
  // Keeps everything around the name: "CREATE UNIQUE INDEX a ON t(c)" renamed to b gives "CREATE
  // UNIQUE INDEX b ON t(c)", so uniqueness and columns survive.
  std::string made = sql.substr(0, at + 7) + to + sql.substr(end);
  return exec_whole(s, e, "drop index " + old + ";" + made);
}

// Turns a declared column type into the Oracle type code and byte size a describe reports:
// "varchar2(30)" gives SQLT_CHR and 30, "number(10,2)" SQLT_NUM and 22. An unknown or empty
// declaration, as an expression column of a view has, counts as text of 4000.
uint16_t type_of(const std::string& decl, uint16_t* size) {
  std::string d = lower(decl);
  size_t p = d.find('(');
  std::string base = d.substr(0, p);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // strtol stops at the comma or blank, so "(30 char)" reads as 30. 0 stands for no length and
  // selects the default of the type.
  int n = p != std::string::npos ? int(std::strtol(d.c_str() + p + 1, nullptr, 10)) : 0;
  if (base == "char" || base == "character" || base == "nchar") {
    *size = uint16_t(n > 0 ? n : 1);
    return SQLT_AFC;
  }
  if (base == "varchar" || base == "varchar2" || base == "nvarchar2") {
    *size = uint16_t(n > 0 ? n : 4000);
    return SQLT_CHR;
  }
  if (base == "number" || base == "numeric" || base == "decimal" || base == "integer" || base == "int" ||
      base == "smallint") {
    *size = 22;
    return SQLT_NUM;
  }
  if (base == "float") {
    *size = 22;
    return SQLT_FLT;
  }
  if (base == "date") {
    *size = 7;
    return SQLT_DAT;
  }
  if (base == "clob") {
    *size = 4000;
    return SQLT_CLOB;
  }
  *size = 4000;
  return SQLT_CHR;
}

}  // namespace

KIVO_OCI_EXPORT OciWord OCIInitialize(uint32_t, void*, void*, void*, void*) {
  return sqlite3_initialize() == SQLITE_OK ? OCI_SUCCESS : OCI_ERROR;
}

KIVO_OCI_EXPORT OciWord OCIEnvInit(OciEnv** env, uint32_t, size_t, void**) {
  if (env == nullptr) return OCI_INVALID_HANDLE;
  *env = new OciEnv;
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIHandleAlloc(const void* parent, void** handle, uint32_t type, size_t, void**) {
  // The parent is only checked for presence. A service context is not made here but by OCILogon.
  if (parent == nullptr || handle == nullptr) return OCI_INVALID_HANDLE;
  switch (type) {
    case OCI_HTYPE_ERROR: *handle = new OciError; return OCI_SUCCESS;
    case OCI_HTYPE_STMT: *handle = new OciStmt; return OCI_SUCCESS;
    case OCI_HTYPE_DESCRIBE: *handle = new OciDescribe; return OCI_SUCCESS;
    default: return OCI_INVALID_HANDLE;
  }
}

// The type given by the caller picks the destructor, so it has to be the one the handle was made
// with.
KIVO_OCI_EXPORT OciWord OCIHandleFree(void* handle, uint32_t type) {
  if (handle == nullptr) return OCI_INVALID_HANDLE;
  switch (type) {
    case OCI_HTYPE_ENV: delete static_cast<OciEnv*>(handle); return OCI_SUCCESS;
    case OCI_HTYPE_ERROR: delete static_cast<OciError*>(handle); return OCI_SUCCESS;
    case OCI_HTYPE_STMT: delete static_cast<OciStmt*>(handle); return OCI_SUCCESS;
    case OCI_HTYPE_DESCRIBE: delete static_cast<OciDescribe*>(handle); return OCI_SUCCESS;
    case OCI_HTYPE_SVCCTX: {
      auto* s = static_cast<OciSvcCtx*>(handle);
      // A session freed without a commit loses its open changes. This must come before the close
      // below, since it needs both the connection and the lock descriptor.
      end_txn(s, nullptr, false);
      if (s->lock_fd >= 0) close(s->lock_fd);
      // The v2 form keeps the connection alive until its last statement is finalized, so statement
      // handles may be freed after the session.
      sqlite3_close_v2(s->db);
      delete s;
      return OCI_SUCCESS;
    }
    default: return OCI_INVALID_HANDLE;
  }
}

KIVO_OCI_EXPORT OciWord OCIDescriptorAlloc(const void* parent, void** desc, uint32_t type, size_t, void**) {
  if (parent == nullptr || desc == nullptr || type != OCI_DTYPE_PARAM) return OCI_INVALID_HANDLE;
  *desc = new OciParam;
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCILogon(OciEnv* env, OciError* err, OciSvcCtx** svc, const unsigned char* user,
                                 uint32_t user_len, const unsigned char* pwd, uint32_t pwd_len,
                                 const unsigned char* service, uint32_t service_len) {
  if (env == nullptr || err == nullptr || svc == nullptr) return OCI_INVALID_HANDLE;
  std::string srv(reinterpret_cast<const char*>(service), service_len);
  std::string name(reinterpret_cast<const char*>(user), user_len);
  std::string pw(reinterpret_cast<const char*>(pwd), pwd_len);
  constexpr const char* kNoService = "TNS:could not resolve the connect identifier specified";
  constexpr const char* kDenied = "invalid username/password; logon denied";
  if (!name_ok(srv)) return fail(err, 12154, kNoService);
  std::string path = data_dir() + "/" + srv + ".db";
  sqlite3* db = nullptr;
  // Opened without SQLITE_OPEN_CREATE: a logon to an unknown service fails instead of leaving an
  // empty database behind. SQLite hands back a connection even when the open fails, hence the
  // close.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return fail(err, 12154, kNoService);
  }
  sqlite3_stmt* q = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(db, "select salt, hash from kivo_oci_users where lower(name) = lower(?)", -1, &q,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(q, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW) {
      std::string salt = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
      std::string want = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
      std::string got = hex_hash(salt, pw);
      // The comparison takes the same time wherever the first difference lies. CRYPTO_memcmp needs
      // equal lengths, so those are checked first.
      ok = got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0;
    }
  }
  sqlite3_finalize(q);
  OPENSSL_cleanse(pw.data(), pw.size());
  // An unknown user, a wrong password and a database without the user table all get this one
  // answer.
  if (!ok) {
    sqlite3_close_v2(db);
    return fail(err, 1017, kDenied);
  }
  const char* busy = std::getenv("KIVO_OCI_BUSY_MS");
  sqlite3_busy_timeout(db, busy != nullptr ? std::atoi(busy) : 5000);
  // -1 accepts any number of arguments, so TO_DATE works with and without a format. The function
  // belongs to this connection, so each logon registers it again.
  sqlite3_create_function(db, "to_date", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, to_date_fn, nullptr,
                          nullptr);
  // With write-ahead logging, readers go on while another session holds an open write transaction.
  exec_plain(db, "pragma journal_mode = wal");
  // Gives "select ... from dual" its one row. Being temporary, the view belongs to the connection
  // and leaves the database file unchanged.
  exec_plain(db, "create temp view if not exists dual as select 'X' as dummy");
  // The row locks live in a file beside the database: without it no lock
  // could be taken, and every FOR UPDATE would read as "resource busy".
  const int lock_fd = open((path + ".locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    sqlite3_close_v2(db);
    return fail(err, 1034, "ORACLE not available: the row lock file cannot be opened");
  }
  auto* s = new OciSvcCtx;
  s->db = db;
  s->path = path;
  s->lock_fd = lock_fd;
  *svc = s;
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIErrorGet(void* handle, uint32_t record, unsigned char* sqlstate, int32_t* code,
                                    unsigned char* buf, uint32_t size, uint32_t type) {
  if (handle == nullptr || type != OCI_HTYPE_ERROR) return OCI_INVALID_HANDLE;
  auto* e = static_cast<OciError*>(handle);
  // There is one error record per handle, so a caller looping over records stops at the second
  // with OCI_NO_DATA.
  if (record != 1 || e->code == 0) return OCI_NO_DATA;
  if (sqlstate != nullptr) sqlstate[0] = 0;
  if (code != nullptr) *code = e->code;
  // snprintf cuts a long text to the buffer and always terminates it; the number is filled to five
  // digits, as in ORA-00054.
  if (buf != nullptr && size > 0) std::snprintf(reinterpret_cast<char*>(buf), size, "ORA-%05d: %s", e->code, e->text.c_str());
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIServerVersion(void* handle, OciError*, unsigned char* buf, uint32_t size, uint8_t type) {
  if (handle == nullptr || type != OCI_HTYPE_SVCCTX || buf == nullptr || size == 0) return OCI_INVALID_HANDLE;
  std::snprintf(reinterpret_cast<char*>(buf), size, "Kivo OCI stand-in over SQLite %s", sqlite3_libversion());
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIStmtPrepare(OciStmt* st, OciError* err, const unsigned char* text, uint32_t len,
                                       uint32_t, uint32_t) {
  if (st == nullptr || err == nullptr || text == nullptr) return OCI_INVALID_HANDLE;
  if (st->st != nullptr) sqlite3_finalize(st->st);
  st->st = nullptr;
  st->st_db = nullptr;
  // Binds and defines belong to the old text. Their handles are deleted here, so a caller must
  // bind and define again after each prepare.
  for (OciBind* b : st->binds) delete b;
  for (OciDefine* d : st->defines) delete d;
  st->binds.clear();
  st->defines.clear();
  st->row_count = 0;
  st->orig.assign(reinterpret_cast<const char*>(text), len);
  translate(st);
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIStmtExecute(OciSvcCtx* s, OciStmt* st, OciError* err, uint32_t, uint32_t,
                                       const void*, void*, uint32_t) {
  if (s == nullptr || st == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  st->row_count = 0;
  std::string inj;
  // Tested against the text as prepared, before anything is run, so an injected fault leaves the
  // database, the transaction and the locks as they were.
  if (int32_t code = injected(st->orig, &inj)) return fail(err, code, inj);
  switch (st->action) {
    case OciStmt::kNoop:
      if (!st->ren_to.empty()) s->date_fmt = st->ren_to;
      return OCI_SUCCESS;
    case OciStmt::kCommit: return end_txn(s, err, true);
    case OciStmt::kRollback: return end_txn(s, err, false);
    case OciStmt::kRenameIndex:
    case OciStmt::kDdl: {
      // A definition ends the session's open queries, as the server's
      // does (SQLite refuses to drop a table a query still reads).
      for (sqlite3_stmt* p = sqlite3_next_stmt(s->db, nullptr); p != nullptr; p = sqlite3_next_stmt(s->db, p))
        if (sqlite3_stmt_busy(p)) sqlite3_reset(p);
      // The session's earlier work is committed even when the definition itself then fails. If
      // this commit fails, the definition is not tried.
      OciWord r = end_txn(s, err, true);  // a definition commits before
      if (r != OCI_SUCCESS) return r;
      if (st->action == OciStmt::kRenameIndex) return rename_index(s, st, err);
      return exec_whole(s, err, st->sql);
    }
    case OciStmt::kSavepoint: {
      // The transaction must be open first: a savepoint set outside one would start its own in
      // SQLite, without in_txn being set.
      OciWord r = begin_txn(s, err);
      if (r != OCI_SUCCESS) return r;
      int rc = exec_plain(s->db, st->sql.c_str());
      return rc == SQLITE_OK ? OCI_SUCCESS : sqlite_fail(err, s->db, rc);
    }
    case OciStmt::kRun: break;
  }
  // The prepared statement is kept between executes, so running it again with new values only
  // costs the binding.
  if (st->st == nullptr || st->st_db != s->db) {
    if (st->st != nullptr) sqlite3_finalize(st->st);
    st->st = nullptr;
    int rc = sqlite3_prepare_v2(s->db, st->sql.c_str(), -1, &st->st, nullptr);
    if (rc != SQLITE_OK) return sqlite_fail(err, s->db, rc);
    st->st_db = s->db;
  }
  bool select = st->stmt_type == OCI_STMT_SELECT;
  if (!select) {
    OciWord r = begin_txn(s, err);
    if (r != OCI_SUCCESS) return r;
  }
  OciWord r = bind_all(st, err);
  if (r != OCI_SUCCESS) return r;
  if (select) {
    if (st->for_update) {
      // Every row of the result locked at once, as the server does.
      int rc;
      // A first pass over the whole result takes the locks, reading the row number from the column
      // translate put in front. Nothing is handed to the caller yet.
      while ((rc = sqlite3_step(st->st)) == SQLITE_ROW)
        if (!lock_row(s, lock_offset(st->lock_table, sqlite3_column_int64(st->st, 0)), st->wait_ms)) {
          sqlite3_reset(st->st);
          return fail(err, 54, kMsg54);
        }
      if (rc != SQLITE_DONE) return sqlite_fail(err, s->db, rc);
      // The first pass has used up the result; binding again also resets the statement, so the
      // first fetch starts at the first row.
      r = bind_all(st, err);
      if (r != OCI_SUCCESS) return r;
    }
    // A query is only made ready here. Rows, and errors met while reading them, come with
    // OCIStmtFetch.
    return OCI_SUCCESS;
  }
  int rc = sqlite3_step(st->st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    OciWord f = sqlite_fail(err, s->db, rc);
    sqlite3_reset(st->st);
    return f;
  }
  st->row_count = uint32_t(sqlite3_changes(s->db));
  // Ends the statement before the caller can commit, as SQLite refuses a commit while a writing
  // statement is still in progress.
  sqlite3_reset(st->st);
  if (st->returning) {
    // Whatever column the RETURNING clause named, the answer is the row id of the connection's
    // last insert.
    std::string rid = rowid_text(sqlite3_last_insert_rowid(s->db));
    for (OciBind* b : st->binds) {
      if (!b->at_exec || b->out_fn == nullptr) continue;
      void* buf = nullptr;
      uint32_t* len = nullptr;
      uint8_t piece = OCI_ONE_PIECE;
      void* ind = nullptr;
      uint16_t* rcode = nullptr;
      // The callback hands over a buffer, with *len holding its capacity on the way in and the
      // bytes written on the way out. Any answer other than OCI_CONTINUE leaves that bind
      // unfilled.
      if (b->out_fn(b->out_ctx, b, 0, 0, &buf, &len, &piece, &ind, &rcode) != OCI_CONTINUE) continue;
      if (buf == nullptr || len == nullptr) continue;
      size_t n = std::min<size_t>(rid.size(), *len);
      std::memcpy(buf, rid.data(), n);
      *len = uint32_t(n);
      if (ind != nullptr) *static_cast<int16_t*>(ind) = 0;
      if (rcode != nullptr) *rcode = 0;
    }
  }
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIStmtFetch(OciStmt* st, OciError* err, uint32_t, uint16_t, uint32_t) {
  if (st == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  // st is null until a statement of the kRun kind has been executed, so a fetch after a prepare
  // alone ends here.
  if (st->st == nullptr) return fail(err, 1002, "fetch out of sequence");
  int rc = sqlite3_step(st->st);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(st->st);
    set_err(err, 1403, "no data found");
    return OCI_NO_DATA;
  }
  if (rc != SQLITE_ROW) return sqlite_fail(err, st->st_db, rc);
  // For a query the row count is the number of rows fetched so far; for a change it was set at
  // execute.
  ++st->row_count;
  // Skips the row id column that translate added: the define at position 1 then reads column 1
  // instead of column 0.
  int off = st->for_update ? 1 : 0;
  bool whole = true;
  // fill_define stands before the "&& whole" so that the remaining columns are still filled after
  // one was cut.
  for (const OciDefine* d : st->defines) whole = fill_define(st, d, int(d->pos) - 1 + off) && whole;
  if (!whole) {
    set_err(err, 24345, "A Truncation or null fetch error occurred");
    return OCI_SUCCESS_WITH_INFO;
  }
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCIDefineByPos(OciStmt* st, OciDefine** def, OciError* err, uint32_t pos, void* value,
                                       int32_t size, uint16_t type, void* ind, uint16_t* rlen, uint16_t* rcode,
                                       uint32_t) {
  if (st == nullptr || err == nullptr || pos == 0) return OCI_INVALID_HANDLE;
  OciDefine* d = nullptr;
  // Defining a position a second time overwrites the same object, so a handle the caller already
  // holds stays valid and a column is written only once per fetch.
  for (OciDefine* x : st->defines)
    if (x->pos == pos) d = x;
  if (d == nullptr) {
    d = new OciDefine;
    st->defines.push_back(d);
  }
  *d = OciDefine{0, pos, value, size, type, static_cast<int16_t*>(ind), rlen, rcode};
  if (def != nullptr) *def = d;
  return OCI_SUCCESS;
}

namespace {
OciWord add_bind(OciStmt* st, OciBind** bind, uint32_t pos, std::string name, void* value, int32_t size,
                 uint16_t type, void* ind, uint16_t* alen, uint32_t mode) {
  OciBind* b = nullptr;
  // Binds by position have an empty name and binds by name have position 0, so both together
  // identify one bind; binding it again changes it in place.
  for (OciBind* x : st->binds)
    if (x->pos == pos && x->name == name) b = x;
  if (b == nullptr) {
    b = new OciBind;
    st->binds.push_back(b);
  }
  b->pos = pos;
  b->name = std::move(name);
  b->value = value;
  b->size = size;
  b->dty = type;
  b->ind = static_cast<int16_t*>(ind);
  b->alen = alen;
  b->at_exec = mode == OCI_DATA_AT_EXEC;
  if (bind != nullptr) *bind = b;
  return OCI_SUCCESS;
}
}  // namespace

KIVO_OCI_EXPORT OciWord OCIBindByPos(OciStmt* st, OciBind** bind, OciError* err, uint32_t pos, void* value,
                                     int32_t size, uint16_t type, void* ind, uint16_t* alen, uint16_t*, uint32_t,
                                     uint32_t*, uint32_t mode) {
  if (st == nullptr || err == nullptr || pos == 0) return OCI_INVALID_HANDLE;
  return add_bind(st, bind, pos, "", value, size, type, ind, alen, mode);
}

KIVO_OCI_EXPORT OciWord OCIBindByName(OciStmt* st, OciBind** bind, OciError* err, const unsigned char* name,
                                      int32_t name_len, void* value, int32_t size, uint16_t type, void* ind,
                                      uint16_t* alen, uint16_t*, uint32_t, uint32_t*, uint32_t mode) {
  if (st == nullptr || err == nullptr || name == nullptr || name_len <= 0) return OCI_INVALID_HANDLE;
  std::string n(reinterpret_cast<const char*>(name), size_t(name_len));
  // The name may come with or without its colon; bind_all puts one in front again when it looks up
  // the marker.
  if (!n.empty() && n[0] == ':') n.erase(0, 1);
  return add_bind(st, bind, 0, lower(n), value, size, type, ind, alen, mode);
}

#ifndef KIVO_OCI_NO_BIND_DYNAMIC
// Registers only the output side: the input callback is ignored. The callback comes into play when
// the bind was made with OCI_DATA_AT_EXEC and the statement has a RETURNING clause.
KIVO_OCI_EXPORT OciWord OCIBindDynamic(OciBind* bind, OciError* err, void*, OciInBind, void* out_ctx,
                                       OciOutBind out_fn) {
  if (bind == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  bind->out_ctx = out_ctx;
  bind->out_fn = out_fn;
  return OCI_SUCCESS;
}
#endif

KIVO_OCI_EXPORT OciWord OCIAttrGet(const void* handle, uint32_t type, void* value, uint32_t* size, uint32_t attr,
                                   OciError* err) {
  if (handle == nullptr || value == nullptr) return OCI_INVALID_HANDLE;
  // memcpy writes exactly the width of the attribute, so the caller's variable must be 2 bytes for
  // types, sizes and column counts and 4 for row counts.
  auto put16 = [&](uint16_t v) { std::memcpy(value, &v, 2); };
  auto put32 = [&](uint32_t v) { std::memcpy(value, &v, 4); };
  if (type == OCI_HTYPE_STMT) {
    auto* st = static_cast<const OciStmt*>(handle);
    if (attr == OCI_ATTR_STMT_TYPE) return put16(st->stmt_type), OCI_SUCCESS;
    if (attr == OCI_ATTR_ROW_COUNT) return put32(st->row_count), OCI_SUCCESS;
    if (attr == OCI_ATTR_PREFETCH_ROWS) return put32(st->prefetch), OCI_SUCCESS;
  } else if (type == OCI_HTYPE_DESCRIBE) {
    auto* d = static_cast<const OciDescribe*>(handle);
    // The pointer handed out belongs to the describe handle. It goes stale with the next
    // OCIDescribeAny on that handle or when the handle is freed.
    if (attr == OCI_ATTR_PARAM && d->param != nullptr) {
      *static_cast<void**>(value) = d->param;
      return OCI_SUCCESS;
    }
  } else if (type == OCI_DTYPE_PARAM) {
    auto* p = static_cast<const OciParam*>(handle);
    if (p->kind == OciParam::kTable && attr == OCI_ATTR_NUM_COLS)
      return put16(uint16_t(p->list->cols.size())), OCI_SUCCESS;
    if (p->kind == OciParam::kTable && attr == OCI_ATTR_LIST_COLUMNS) {
      *static_cast<void**>(value) = p->list;
      return OCI_SUCCESS;
    }
    if (p->kind == OciParam::kColumn) {
      switch (attr) {
        case OCI_ATTR_DATA_TYPE: return put16(p->data_type), OCI_SUCCESS;
        case OCI_ATTR_DATA_SIZE: return put16(p->size), OCI_SUCCESS;
        case OCI_ATTR_IS_NULL: *static_cast<uint8_t*>(value) = p->nullable; return OCI_SUCCESS;
        // The name is not copied: the pointer leads into the column node and lives as long as the
        // description does.
        case OCI_ATTR_NAME:
          *static_cast<const char**>(value) = p->name.c_str();
          if (size != nullptr) *size = uint32_t(p->name.size());
          return OCI_SUCCESS;
        default: break;
      }
    }
  }
  return fail(err, 24315, "illegal attribute type");
}

KIVO_OCI_EXPORT OciWord OCIAttrSet(void* handle, uint32_t type, void* value, uint32_t, uint32_t attr,
                                   OciError* err) {
  if (handle == nullptr) return OCI_INVALID_HANDLE;
  if (type == OCI_HTYPE_STMT && attr == OCI_ATTR_PREFETCH_ROWS && value != nullptr) {
    // The value is only kept for OCIAttrGet to read back; fetches go row by row whatever it says.
    std::memcpy(&static_cast<OciStmt*>(handle)->prefetch, value, 4);
    return OCI_SUCCESS;
  }
  return fail(err, 24315, "illegal attribute type");
}

KIVO_OCI_EXPORT OciWord OCIParamGet(const void* handle, uint32_t type, OciError* err, void** param, uint32_t pos) {
  if (handle == nullptr || param == nullptr) return OCI_INVALID_HANDLE;
  if (type == OCI_DTYPE_PARAM) {
    auto* p = static_cast<const OciParam*>(handle);
    // Positions count from 1, so 0 and anything past the last column get ORA-24334.
    if (p->kind == OciParam::kList && pos >= 1 && pos <= p->cols.size()) {
      *param = p->cols[pos - 1];
      return OCI_SUCCESS;
    }
  }
  return fail(err, 24334, "no descriptor for this position");
}

KIVO_OCI_EXPORT OciWord OCIDescribeAny(OciSvcCtx* s, OciError* err, void* object, uint32_t object_len, uint8_t,
                                       uint8_t, uint8_t param_type, OciDescribe* desc) {
  if (s == nullptr || err == nullptr || object == nullptr || desc == nullptr) return OCI_INVALID_HANDLE;
  std::string name(static_cast<const char*>(object), object_len);
  // Quotes around the name are dropped, since it is compared as a value and not as an identifier;
  // case is ignored either way.
  if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  const char* kind = param_type == OCI_PTYPE_VIEW ? "view" : "table";
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(s->db, "select name from sqlite_master where type = ? and lower(name) = lower(?)", -1, &q,
                     nullptr);
  sqlite3_bind_text(q, 1, kind, -1, SQLITE_STATIC);
  sqlite3_bind_text(q, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  // The name as the database spells it. It is used from here on, and stays empty when no table or
  // view of the wanted kind exists.
  std::string found;
  if (sqlite3_step(q) == SQLITE_ROW) found = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  sqlite3_finalize(q);
  if (found.empty()) return fail(err, 942, "table or view does not exist");
  auto* table = new OciParam;
  table->kind = OciParam::kTable;
  table->name = found;
  table->list = new OciParam;
  table->list->kind = OciParam::kList;
  std::string quoted = "\"";
  for (char c : found) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  sqlite3_prepare_v2(s->db, ("pragma table_info(" + quoted + ")").c_str(), -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) {
    auto* c = new OciParam;
    c->name = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
    const unsigned char* decl = sqlite3_column_text(q, 2);
    c->data_type = type_of(decl != nullptr ? reinterpret_cast<const char*>(decl) : "", &c->size);
    // Columns 3 and 5 of table_info are the NOT NULL flag and the place in the primary key. The
    // key is looked at as well because SQLite does not set the flag for a key column declared
    // without NOT NULL.
    c->nullable = sqlite3_column_int(q, 3) != 0 || sqlite3_column_int(q, 5) != 0 ? 0 : 1;
    table->list->cols.push_back(c);
  }
  sqlite3_finalize(q);
  // The old description is replaced only once the new one is complete, so a failed describe leaves
  // the earlier one in place.
  delete desc->param;
  desc->param = table;
  return OCI_SUCCESS;
}

KIVO_OCI_EXPORT OciWord OCITransCommit(OciSvcCtx* s, OciError* err, uint32_t) {
  if (s == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  std::string inj;
  // An injected failure returns before end_txn: the transaction stays open and the row locks stay
  // held, and the caller can still roll back.
  if (int32_t code = injected("commit", &inj)) return fail(err, code, inj);
  return end_txn(s, err, true);
}

KIVO_OCI_EXPORT OciWord OCITransRollback(OciSvcCtx* s, OciError* err, uint32_t) {
  if (s == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  std::string inj;
  if (int32_t code = injected("rollback", &inj)) return fail(err, code, inj);
  return end_txn(s, err, false);
}

// Creates a user or replaces the password of one, making the database file when it is missing.
// Returns 0, or -1 with the reason in *why.
KIVO_OCI_EXPORT int KivoOciSetUser(const char* service, const char* user, const char* pwd, const char** why) {
  // Static so that *why outlives the call; the text is valid until the next refusal overwrites it.
  static std::string reason;
  auto refuse = [&](const std::string& r) {
    reason = r;
    if (why != nullptr) *why = reason.c_str();
    return -1;
  };
  if (service == nullptr || user == nullptr || pwd == nullptr || !name_ok(service))
    return refuse("service name must be 1 to 30 letters, digits or underscores");
  std::string path = data_dir() + "/" + service + ".db";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string m = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return refuse("cannot open " + path + ": " + m);
  }
  sqlite3_busy_timeout(db, 5000);
  exec_plain(db, "pragma journal_mode = wal");
  // 16 salt bytes, written as 32 hex digits. A new salt at each call gives equal passwords
  // different hashes.
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  std::string salt;
  char b[3];
  for (unsigned char c : raw) {
    std::snprintf(b, sizeof b, "%02x", c);
    salt += b;
  }
  std::string hash = hex_hash(salt, pwd);
  sqlite3_stmt* q = nullptr;
  int rc = exec_plain(db, kUserTable);
  // name is the primary key, so "or replace" turns a second call for the same name into a password
  // change.
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "insert or replace into kivo_oci_users values (?, ?, ?)", -1, &q, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(q, 1, user, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, salt.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 3, hash.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(q) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  // Read before the finalize and the close, after which the message would be gone.
  std::string m = sqlite3_errmsg(db);
  sqlite3_finalize(q);
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) return refuse("cannot store the user: " + m);
  return 0;
}
