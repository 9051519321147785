// FMS Controls and FMS Group settings of SQL files: the settings blocks of
// the SYSDIR and SYSDFLT records (new form and the old 158-byte form) and
// the statement language of their text areas (keywords, $-variables and
// $-functions), shared by the ODBC and the Oracle build.
//
// Invariants: each statement is parsed one scope level deeper (MARK_PLAIN)
// and a failing one leaves it by scope_jump with its parse result; a value
// a $-variable or $-function gives never carries ";", "{", "}", "=", a
// quote or a control character into a connect or SQL text; "$pwd(" gives
// only the session's own user's password and only to a login value.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"

const char* const parse_err_txt[8] = {
    "Undefined State", "Parse OK", "Missing Keyword", "Missing '='",
    "Syntax Error",    "Missing terminator", "Missing ')'", "Function requires operand",
};

namespace {

constexpr int kUserName = 3;  // the USER record's login name, 80 characters

// The kind decides where a row may be used: parse_comp expands only KW_VAR and KW_FUNC rows and
// leaves a KW_STMT name inside a value as literal text. The text of a function row includes its
// "(", so the parser stands on the operand once the name is skipped.
enum KwKind : uint8_t { KW_STMT = 0, KW_VAR = 1, KW_FUNC = 2 };
struct Keyword {
  int code;
  const char* text;
  KwKind kind;
};

// Names stop at KW_TABLESPACE because the eleven rows after it are reached by distance: apply
// stores code 24, "next", in storage[24 - 22], that is storage[2].
enum : int {
  KW_TERMINATOR = 0, KW_TABLE_NAME, KW_SERVER, KW_DATABASE, KW_PROXY_DB, KW_LOGIN_NAME, KW_LOGIN_PWD, KW_DSN,
  KW_SQL_LOG, KW_DBG_LOG, KW_DB, KW_APPL, KW_VERSION, KW_FILE, KW_PID, KW_UID, KW_UNAME, KW_UCASE, KW_LCASE,
  KW_PWD, KW_NO_NUM_NULLS, KW_SELECT_HINT, KW_TABLESPACE,
};

// The ODBC table is the first 22 rows; the Oracle table all 34.
constexpr Keyword keywords[] = {
    {0, "terminator", KW_STMT},   {1, "table_name", KW_STMT},   {2, "server", KW_STMT},
    {3, "database", KW_STMT},     {4, "proxy_db", KW_STMT},     {5, "login_name", KW_STMT},
    {6, "login_pwd", KW_STMT},    {7, "dsn", KW_STMT},          {8, "sql_log", KW_STMT},
    {9, "dbg_log", KW_STMT},      {10, "$db", KW_VAR},          {11, "$appl", KW_VAR},
    {12, "$version", KW_VAR},     {13, "$file", KW_VAR},        {14, "$pid", KW_VAR},
    {15, "$uid", KW_VAR},         {16, "$uname", KW_VAR},       {17, "$ucase(", KW_FUNC},
    {18, "$lcase(", KW_FUNC},     {19, "$pwd(", KW_FUNC},       {20, "no_num_nulls", KW_STMT},
    {21, "select_hint", KW_STMT}, {22, "tablespace", KW_STMT},  {23, "initial", KW_STMT},
    {24, "next", KW_STMT},        {25, "pctincrease", KW_STMT}, {26, "minextents", KW_STMT},
    {27, "maxextents", KW_STMT},  {28, "pctfree", KW_STMT},     {29, "pctused", KW_STMT},
    {30, "freelists", KW_STMT},   {31, "freelist_groups", KW_STMT}, {32, "initrans", KW_STMT},
    {33, "maxtrans", KW_STMT},
};
// Rows 0 to 21, so "tablespace" and the rows below it are unknown words in the ODBC build and end
// in PARSE_NO_KEYWORD.
constexpr int kOdbcRows = 22;
constexpr int kOracleRows = 34;
static_assert(std::size(keywords) == kOracleRows);

// State of one sb_parse_text call. It lives in that function and not in parse_stmt, so err_pos can
// still be read after a failing statement has been left by scope_jump, and a changed term holds
// for the statements that follow. The text needs no closing NUL, as end bounds every read.
struct Parser {
  const char* text;
  int pos;
  int end;
  char term;
  const PATH* path;
  const char* db;
  sbid* id;
  SbBuild build;
  std::string val;  // the value buffer
  int paren;        // parenthesis depth of a literal
  int keyword;      // the statement's keyword
  int err_pos;
};

// Does not return: the position is stored first because the jump itself carries only the result
// code.
[[noreturn]] void fail(Parser& p, int result, int at) {
  p.err_pos = at;
  scope_jump(uint32_t(result));
}

bool at_end(const Parser& p) { return p.pos >= p.end; }
char cur(const Parser& p) { return p.text[p.pos]; }

void eat_space(Parser& p) {
  while (!at_end(p) && std::isspace(static_cast<unsigned char>(cur(p)))) ++p.pos;
}

int rows(const Parser& p) { return p.build == SB_BUILD_ORACLE ? kOracleRows : kOdbcRows; }

// The first row whose text begins the text at the position, without
// regard to case; -1 for none.
int match_keyword(const Parser& p, int at) {
  // The first match wins, which works because no row's text is the beginning of another's. A new
  // keyword that starts with an existing one has to stand above it. Nothing checks where the word
  // ends, so "servers=x" matches "server" and parse_stmt then reports the "s" as a missing "=".
  for (int i = 0; i < rows(p); ++i) {
    size_t n = std::strlen(keywords[i].text);
    // A keyword longer than the remaining text is skipped before the compare, which would
    // otherwise read beyond end.
    if (at + int(n) > p.end) continue;
    if (strncasecmp(p.text + at, keywords[i].text, n) == 0) return i;
  }
  return -1;
}

// Appends a value with every white-space character left out.
void append_buf(Parser& p, const char* s, size_t n) {
  // The sources are mostly fixed-width fields, so this removes their padding: a db of "S1 " adds
  // "S1".
  for (size_t i = 0; i < n; ++i)
    if (!std::isspace(static_cast<unsigned char>(s[i]))) p.val += s[i];
}

// A $-value that would change a connect or SQL text is refused.
void check_value(Parser& p, size_t from, int at) {
  // Looks only at what was added since from; literal text earlier in the value may hold these
  // characters. The error position is the start of the $-name, not the offending character.
  for (size_t i = from; i < p.val.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(p.val[i]);
    if (ch < 32 || ch == 127 || std::strchr(";{}='\"`", ch) != nullptr) fail(p, PARSE_SYNTAX, at);
  }
}

void parse_expr(Parser& p);

int parse_var(Parser& p, int row, int at) {
  size_t from = p.val.size();
  char num[32];
  switch (keywords[row].code) {
    case KW_DB: append_buf(p, p.db, 3); break;
    case KW_APPL: append_buf(p, p.path->path_ap, 3); break;
    case KW_VERSION: append_buf(p, p.path->path_ver, 2); break;
    case KW_FILE: append_buf(p, p.path->path_nam, 8); break;
    case KW_PID:
      std::snprintf(num, sizeof num, "%ld", long(getpid()));
      append_buf(p, num, std::strlen(num));
      break;
    case KW_UID:
      std::snprintf(num, sizeof num, "%lu", static_cast<unsigned long>(getuid()));
      append_buf(p, num, std::strlen(num));
      break;
    case KW_UNAME:
      // Without a user record nothing is added and the variable still counts as parsed, so
      // "$ucase($uname)" then fails with PARSE_NO_OPERAND.
      if (const uint8_t* user = os_user_record()) append_buf(p, reinterpret_cast<const char*>(user + kUserName), 80);
      break;
    default: return 0;
  }
  check_value(p, from, at);
  return 1;
}

// Tests the statement being parsed, not the enclosing function, so "$pwd(" may also be nested in
// another function. In the ODBC build both accepted keywords fill db_nam; in the Oracle build
// login_pwd fills pwd.
bool login_value(const Parser& p) {
  int code = keywords[p.keyword].code;
  return p.build == SB_BUILD_ODBC ? (code == KW_DATABASE || code == KW_DSN) : code == KW_LOGIN_PWD;
}

// The operand is parsed onto the end of the shared value buffer, then cut off and replaced by the
// result. For "A$ucase(bc)D" the buffer holds "A" and from is 1; the operand makes it "Abc", arg
// becomes "bc", the buffer shrinks to "A" and grows to "ABC", and the caller adds "D".
int parse_func(Parser& p, int row, int at) {
  size_t from = p.val.size();
  parse_expr(p);
  // parse_expr also stops at the terminator and at the end of the text, so either of these inside
  // an operand is reported here as the missing ")".
  if (at_end(p) || cur(p) != ')') fail(p, PARSE_NO_PAREN, p.pos);
  ++p.pos;
  if (p.val.size() == from) fail(p, PARSE_NO_OPERAND, at);
  std::string arg = p.val.substr(from);
  p.val.resize(from);
  switch (keywords[row].code) {
    case KW_UCASE:
      for (char& ch : arg) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      p.val += arg;
      break;
    case KW_LCASE:
      for (char& ch : arg) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      p.val += arg;
      break;
    case KW_PWD: {
      // Only the session's own user, only into a login value.
      const uint8_t* user = os_user_record();
      const uint8_t* me = user != nullptr ? user + kUserName : nullptr;
      if (!login_value(p) || me == nullptr) fail(p, PARSE_SYNTAX, at);
      size_t mlen = 80;
      while (mlen > 0 && me[mlen - 1] == ' ') --mlen;
      // Both lengths must agree, so a mere beginning of the name is refused. A blank before the
      // ")" counts too: for the user SMITH "$pwd(smith)" matches, while "$pwd(smith )" has six
      // characters against five and fails. "$pwd($uname)" matches, since append_buf drops the
      // padding.
      if (arg.size() != mlen || strncasecmp(arg.c_str(), reinterpret_cast<const char*>(me), mlen) != 0)
        fail(p, PARSE_SYNTAX, at);
      char pwd[31];
      size_t n = ut_get_pwd(pwd, sizeof pwd - 1, nullptr, arg.c_str(), arg.size());
      append_buf(p, pwd, n);
      explicit_bzero(pwd, sizeof pwd);
      break;
    }
    default: break;
  }
  // Checks the whole result, including literal operand text, so a quote that is accepted in a
  // plain literal is refused inside "$ucase(".
  check_value(p, from, at);
  return 1;
}

// A function, else a variable; 0 when the text is neither (then it is a
// literal).
int parse_comp(Parser& p) {
  int at = p.pos;
  int row = match_keyword(p, at);
  if (row < 0 || keywords[row].kind == KW_STMT) return 0;
  p.pos += int(std::strlen(keywords[row].text));
  if (keywords[row].kind == KW_FUNC) return parse_func(p, row, at);
  return parse_var(p, row, at);
}

// Copies characters until the terminator, an unmatched ")" or a known $-name, and leaves that
// character for the caller. Blanks within and after the literal are copied; only leading ones are
// dropped, by parse_expr. The terminator is tested first, so parentheses do not protect it.
void parse_lit(Parser& p) {
  while (!at_end(p)) {
    char ch = cur(p);
    if (ch == p.term) return;
    if (ch == ')') {
      if (p.paren == 0) return;
      --p.paren;
    } else if (ch == '(') {
      ++p.paren;
    } else if (ch == '$') {
      int row = match_keyword(p, p.pos);
      if (row >= 0 && keywords[row].kind != KW_STMT) return;
    }
    p.val += ch;
    ++p.pos;
  }
}

void parse_expr(Parser& p) {
  int saved_paren = p.paren;
  // Each operand counts its parentheses from zero, so the ")" that closes the function is told
  // from one belonging to the literal. In "$ucase(a(b)c)" the first ")" brings the depth from 1 to
  // 0 and is copied; the second meets depth 0 and ends the operand.
  p.paren = 0;
  for (;;) {
    eat_space(p);
    if (at_end(p) || cur(p) == p.term || cur(p) == ')') break;
    if (cur(p) == '$' && parse_comp(p)) continue;
    size_t before = size_t(p.pos);
    parse_lit(p);
    if (size_t(p.pos) == before) {  // a "$" nothing begins: copied as it stands
      p.val += cur(p);
      ++p.pos;
    }
  }
  p.paren = saved_paren;
}

// Stores a text setting blank-filled (the Oracle build's control setter).
void put_blank(char* dst, size_t n, const std::string& v) {
  std::memset(dst, ' ', n);
  std::memcpy(dst, v.data(), std::min(n, v.size()));
}

// Stores the finished value of one statement. Keywords that have no setting in the current build,
// such as server under ODBC, are accepted and change nothing.
void apply(Parser& p) {
  sbid* id = p.id;
  const std::string& v = p.val;
  switch (keywords[p.keyword].code) {
    case KW_TERMINATOR:
      // Takes effect from the next statement, because parse_stmt has already consumed this one's
      // terminator. With ":" in force, "terminator=;:" switches to ";".
      if (!v.empty()) p.term = v[0];
      break;
    case KW_TABLE_NAME: {
      // Cut to 29 characters before the blanks are trimmed, which leaves the last place for the
      // NUL.
      size_t n = std::min<size_t>(v.size(), 29);
      while (n > 0 && v[n - 1] == ' ') --n;  // blanks before the terminator are no part of a name
      std::memcpy(id->tbl_nam, v.data(), n);
      id->tbl_nam[n] = 0;
      break;
    }
    case KW_DATABASE:
    case KW_DSN: {
      size_t n = std::min<size_t>(v.size(), 127);
      std::memset(id->db_nam, 0, sizeof id->db_nam);
      std::memcpy(id->db_nam, v.data(), n);
      break;
    }
    case KW_PROXY_DB:
      if (p.build == SB_BUILD_ODBC) put_blank(id->proxy_db, 3, v);
      break;
    case KW_SERVER:
      if (p.build == SB_BUILD_ORACLE) put_blank(id->srvr_nam, 30, v);
      break;
    case KW_LOGIN_NAME:
      if (p.build == SB_BUILD_ORACLE) put_blank(id->login, 80, v);
      break;
    case KW_LOGIN_PWD:
      if (p.build == SB_BUILD_ORACLE) put_blank(id->pwd, 30, v);
      break;
    case KW_NO_NUM_NULLS:
      // Only the first character counts: "yes", "True" and "1" give '1', while an empty value or
      // any other gives '0'.
      id->num_nulls = (!v.empty() && std::strchr("YyTt1", v[0]) != nullptr) ? '1' : '0';
      break;
    // The added blank separates the hint from text placed after it; an empty value leaves a single
    // blank.
    case KW_SELECT_HINT: id->select_hint = v + " "; break;
    default:
      if (keywords[p.keyword].code >= KW_TABLESPACE) {
        std::string t = v;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        id->storage[keywords[p.keyword].code - KW_TABLESPACE] = t;
      }
      break;
  }
}

void parse_stmt(void* arg) {
  Parser& p = *static_cast<Parser*>(arg);
  eat_space(p);
  int start = p.pos;
  int row = match_keyword(p, p.pos);
  if (row < 0) fail(p, PARSE_NO_KEYWORD, start);
  p.keyword = row;
  p.pos += int(std::strlen(keywords[row].text));
  eat_space(p);
  if (at_end(p) || cur(p) != '=') fail(p, PARSE_NO_EQUALS, p.pos);
  ++p.pos;
  p.val.clear();
  parse_expr(p);
  eat_space(p);
  // A value stops at the terminator, an unmatched ")" or the end of the text, and only the first
  // is valid here: "server=a)" fails at the ")".
  if (at_end(p) || cur(p) != p.term) fail(p, PARSE_NO_TERM, p.pos);
  ++p.pos;  // the terminator
  // Runs only after the terminator was found, so a statement that fails to parse leaves the
  // settings as they were.
  apply(p);
}

std::string field(const uint8_t* b, int off, int n) {
  std::string s(reinterpret_cast<const char*>(b + off), size_t(n));
  return s;
}
// Blanks and NULs both count as not filled in. The copying helpers below then keep the setting
// already in the sbid, so records can be applied one after another with later ones overriding only
// what they fill.
bool blank(const uint8_t* b, int off, int n) {
  for (int i = 0; i < n; ++i)
    if (b[off + i] != ' ' && b[off + i] != 0) return false;
  return true;
}
void copy_if(char* dst, const uint8_t* b, int off, int n) {
  if (blank(b, off, n)) return;
  std::memcpy(dst, b + off, size_t(n));
}
void flag_if(char* dst, const uint8_t* b, int off) {
  if (b[off] != ' ' && b[off] != 0) *dst = char(b[off]);
}
void storage_if(sbid* id, int idx, const uint8_t* b, int off, int n) {
  if (blank(b, off, n)) return;
  std::string t = field(b, off, n);
  while (!t.empty() && (t.back() == ' ' || t.back() == 0)) t.pop_back();
  id->storage[idx] = t;
}

// The generated "table_name=" statement for a table name field.
int table_name_stmt(sbid* id, const char* db, const PATH* path, const uint8_t* b, int off, int* err_pos,
                    SbBuild build) {
  // An empty field keeps the earlier table name. A filled one goes through the statement parser,
  // so $-variables and $-functions in it are expanded like those in a text area.
  if (blank(b, off, 30)) return PARSE_OK;
  int n = 30;
  while (n > 0 && (b[off + n - 1] == ' ' || b[off + n - 1] == 0)) --n;
  char term = build == SB_BUILD_ORACLE ? ';' : ':';
  char buf[SETT_TEXT_LEN + 1];
  std::memset(buf, ' ', SETT_TEXT_LEN);
  int len = std::snprintf(buf, sizeof buf, "table_name=%*.*s%c", n, n, reinterpret_cast<const char*>(b + off), term);
  // Replaces the NUL written by snprintf. It is not white space, so the parser would take it for
  // the start of another statement and report PARSE_NO_KEYWORD.
  buf[len] = ' ';
  return sb_parse_text(id, db, path, buf, SETT_TEXT_LEN, term, err_pos, build);
}

}  // namespace

// Statements are applied one by one, so after a failure those before it stay in effect. The error
// position is an offset into text. A text of blanks only gives PARSE_OK, because the leading
// blanks are skipped before the loop tests for the end.
int sb_parse_text(sbid* id, const char* db, const PATH* path, const char* text, int len, char term, int* err_pos,
                  SbBuild build) {
  Parser p{text, 0, len, term, path, db, id, build, {}, 0, 0, 0};
  eat_space(p);
  while (!at_end(p)) {
    uint32_t r = MARK(MARK_PLAIN, parse_stmt, &p, ut_cleanup);
    if (r != PARSE_OK) {
      if (err_pos != nullptr) *err_pos = p.err_pos;
      // The value may hold a password from "$pwd(", so its characters are overwritten on this path
      // as well as on the normal one.
      explicit_bzero(p.val.data(), p.val.size());
      return r >= PARSE_NO_KEYWORD && r <= PARSE_NO_OPERAND ? int(r) : PARSE_UNDEFINED;
    }
    eat_space(p);
  }
  explicit_bzero(p.val.data(), p.val.size());
  return PARSE_OK;
}

int new_spec_fms(sbid* id, const char* db, const PATH* path, const uint8_t* b, int* err_pos, SbBuild build) {
  copy_if(id->srvr_nam, b, 0, 30);
  if (build == SB_BUILD_ODBC) {
    copy_if(id->dsn_nam, b, 30, 30);
    flag_if(&id->num_nulls, b, 167);
    copy_if(id->conn_txt, b, 169, 60);
    flag_if(&id->dirty_read, b, 259);
    copy_if(id->proxy_db, b, 260, 3);
    if (uint16_t n = get_le16(b + 438)) id->sett_num = n;
  } else {
    // The twelve fields follow the order of the keywords from tablespace on, so a block field and
    // its statement share a storage index: index 6 is pctfree, two bytes at 147. The fields
    // adjoin, the last ending at 167 where the flags begin.
    static constexpr int kOff[12] = {90, 120, 126, 132, 137, 142, 147, 149, 151, 156, 161, 164};
    static constexpr int kLen[12] = {30, 6, 6, 5, 5, 5, 2, 2, 5, 5, 3, 3};
    for (int i = 0; i < 12; ++i) storage_if(id, i, b, kOff[i], kLen[i]);
    flag_if(&id->num_nulls, b, 167);
    flag_if(&id->varchar_flag, b, 168);
  }
  return table_name_stmt(id, db, path, b, 60, err_pos, build);
}

// Byte 0 is the control character by which parse_ctl knows this form, so the fields start at 1.
// The ODBC layout ends with the two-byte number at 156. The Oracle layout has no dsn field, which
// puts its table name at 31 instead of 61.
int spec_fms(sbid* id, const char* db, const PATH* path, const uint8_t* b, int* err_pos, SbBuild build) {
  copy_if(id->srvr_nam, b, 1, 30);
  if (build == SB_BUILD_ODBC) {
    copy_if(id->dsn_nam, b, 31, 30);
    copy_if(id->conn_txt, b, 91, 60);
    flag_if(&id->num_nulls, b, 151);
    flag_if(&id->dirty_read, b, 152);
    copy_if(id->proxy_db, b, 153, 3);
    if (uint16_t n = get_le16(b + 156)) id->sett_num = n;
    return table_name_stmt(id, db, path, b, 61, err_pos, build);
  }
  static constexpr int kOff[12] = {61, 91, 97, 103, 108, 113, 118, 120, 122, 127, 132, 135};
  static constexpr int kLen[12] = {30, 6, 6, 5, 5, 5, 2, 2, 5, 5, 3, 3};
  for (int i = 0; i < 12; ++i) storage_if(id, i, b, kOff[i], kLen[i]);
  flag_if(&id->num_nulls, b, 138);
  flag_if(&id->varchar_flag, b, 139);
  return table_name_stmt(id, db, path, b, 31, err_pos, build);
}

int parse_ctl(sbid* id, const char* db, const PATH* path, const uint8_t* text, const uint8_t* block, int* err_pos,
              SbBuild build) {
  // With ":" as the ODBC terminator, a literal in that build can contain ";".
  char term = build == SB_BUILD_ORACLE ? ';' : ':';
  if (block != nullptr) {
    // The block goes first so that statements in the text override its fields. A failure in the
    // block's table name returns at once and the text is not read.
    int r = new_spec_fms(id, db, path, block, err_pos, build);
    if (r != PARSE_OK || text == nullptr) return r;
  } else if (text != nullptr && text[0] < 32) {
    return spec_fms(id, db, path, text, err_pos, build);
  }
  if (text == nullptr) return PARSE_OK;
  return sb_parse_text(id, db, path, reinterpret_cast<const char*>(text), SETT_TEXT_LEN, term, err_pos, build);
}

// Accepts one quoted name, with no further quote inside, or up to three unquoted parts joined by
// dots. "a.b.c" passes; "a.b.c.d" fails at its third dot, and ".a", "a..b" and "a." fail for an
// empty part. Quoted and unquoted parts cannot be mixed.
bool sb_ident_ok(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0) return false;
  if (name[0] == '"') return n >= 3 && name[n - 1] == '"' && std::memchr(name + 1, '"', n - 2) == nullptr;
  int dots = 0;
  bool part_start = true;
  for (size_t i = 0; i < n; ++i) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    if (ch == '.') {
      if (part_start || ++dots > 2) return false;
      part_start = true;
      continue;
    }
    if (!std::isalnum(ch) && ch != '_' && ch != '@' && ch != '$') return false;
    part_start = false;
  }
  return !part_start;
}
