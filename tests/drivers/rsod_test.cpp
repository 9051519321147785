// The ODBC adaptor over the scripted driver manager: loading, data sources
// and connections, the server type and the MySQL gate, statement
// attributes, the capability report, and the status translation.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/odio_proxy.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "support/tempdir.h"
#include "faults_logged.h"

namespace {

// The search moves on by one character after each hit, so overlapping hits count too: "aa" is
// found twice in "aaa". A hit may also be the start of a longer word, so callers pass enough of
// the recorded line, as in "SQLEndTran 0", to tell it from its neighbours.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets its own directory for the script, the call record and the SQL log, and the
// environment points the adaptor at them. The order is SetUp(), script(), prepare(), file(), then
// a connection. Tests that run several scripts call SetUp() again by hand; the directory and its
// files live on through that, so a test that counts lines must remove the old file first.
class ScriptedDm : public testing::Test {
 protected:
  void SetUp() override {
    // The last argument 1 overwrites a value that an earlier test left in the process, such as the
    // library path of a failed load.
    setenv("KIVO_ODBC_LIB", KIVO_ODBCSCRIPT_LIB, 1);
    setenv("KIVO_ODBC_RECORD", dir_.file("record").c_str(), 1);
    setenv("KIVO_SQL_CMD", dir_.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    // The reset drops the state of the test before, then od_fm_init() starts over with the new
    // environment. When gtest runs SetUp(), a failed assertion here skips the test body; when a
    // test calls SetUp() itself, it only leaves SetUp().
    odio_reset_for_tests();
    const fms_fn* t = nullptr;
    ASSERT_EQ(od_fm_init(&t), 1);
  }
  // The adaptor is reset while the sbid blocks still exist, and only then are the blocks deleted.
  // The fixture owns them, so a test must not delete what file() returned.
  void TearDown() override {
    odio_reset_for_tests();
    for (sbid* id : ids_) delete id;
  }
  // Each call replaces the script file as a whole, one directive to a line. Tests call it before
  // prepare() and before the first connection.
  void script(const std::string& s) {
    write_file(dir_.file("script"), s);
    setenv("KIVO_ODBC_SCRIPT", dir_.file("script").c_str(), 1);
  }
  // The block starts out zeroed and a text longer than db_nam is cut to fit. The fixture keeps the
  // pointer, so the block stays valid after sql_log() has reset the adaptor.
  sbid* file(const char* db_text) {
    auto* id = new sbid{};
    std::snprintf(id->db_nam, sizeof id->db_nam, "%s", db_text);
    std::strcpy(id->tbl_nam, "cust");
    ids_.push_back(id);
    return id;
  }
  bool prepare() {
    // The status starts at 1, so success requires rs_prepare() to write the 0 itself.
    uint32_t st = 1;
    // In a test with several rounds this is still the block of the first round, and it is null
    // before the first call of file().
    int r = rs_prepare(&st, ids_.empty() ? nullptr : ids_[0]);
    return r == 1 && st == 0;
  }
  std::string record() { return read_file(dir_.file("record")); }
  // The SQL log as written so far (the channel is closed to read it whole).
  std::string sql_log() {
    // The reset ends the session as well, so tests take whatever they need from a connect block
    // first and do not touch the block afterwards.
    odio_reset_for_tests();
    return read_file(dir_.file("sql.log"));
  }
  TempDir dir_;
  std::vector<sbid*> ids_;
};

TEST_F(ScriptedDm, LoadingFailuresNameWhatIsMissing) {
  struct {
    const char* lib;
    const char* text;
  } cases[] = {
      {"/nonexistent/libodbc.so.2", "*Can't load ODBC driver manager"},
      {KIVO_ODBCSCRIPT_NOROWCOUNT_LIB, "*Unable to find address of SQLRowCount function"},
  };
  for (const auto& c : cases) {
    odio_reset_for_tests();
    // The path is set after the reset and before rs_prepare(), which is the call that has to
    // report the load failure.
    setenv("KIVO_ODBC_LIB", c.lib, 1);
    // Here the status starts at 0, the opposite of prepare(), so that the error must have been
    // written by the call.
    uint32_t st = 0;
    EXPECT_EQ(rs_prepare(&st, nullptr), 0) << c.lib;
    EXPECT_EQ(st, FI_SYS_ERR) << c.lib;
    EXPECT_STREQ(la_sys_err_text(), c.text) << c.lib;
  }
  // The environment asks for ODBC 3.
  odio_reset_for_tests();
  setenv("KIVO_ODBC_LIB", KIVO_ODBCSCRIPT_LIB, 1);
  script("");
  ASSERT_TRUE(prepare());
  EXPECT_NE(record().find("SQLSetEnvAttr 200 3"), std::string::npos) << record();
}

TEST_F(ScriptedDm, ConnectionsAreSharedOrOwnAsTheDriverAllows) {
  // Same data source, login and password: one entry, one connection.
  script("info 17 PostgreSQL\ninfon 1 0\n");
  ASSERT_TRUE(prepare());
  // Two separate sbid blocks carry the same text, so the shared connection can only be found
  // through the text and not through the block's address.
  sbid* a = file("pg;UID=u;PWD=p;");
  sbid* b = file("pg;UID=u;PWD=p;");
  RsConnect* ca = rs_logged_get_connect(a, 1);
  RsConnect* cb = rs_logged_get_connect(b, 2);
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(cb, nullptr);
  // The connect blocks differ while their connection handle is the same; the list has a single
  // entry and the driver was called once.
  EXPECT_NE(ca, cb);
  EXPECT_EQ(ca->conn, cb->conn);
  EXPECT_EQ(rsod.dsn_list->next, nullptr);
  EXPECT_EQ(count_of(record(), "SQLDriverConnect"), 1u);
  EXPECT_EQ(a->srvr_type, SRVR_TYPE_POSTGRESQL);
  // A free connect block is handed out again.
  rs_logged_free_connect(cb, 3);
  RsConnect* again = rs_logged_get_connect(b, 4);
  ASSERT_NE(again, nullptr);
  rs_logged_free_connect(again, 5);
  rs_logged_free_connect(ca, 6);

  // One active statement per connection: every connect block its own.
  odio_reset_for_tests();
  // The record still holds the SQLDriverConnect of the first half. Without removing it the count
  // of 2 below would come out as 3.
  std::remove(dir_.file("record").c_str());
  SetUp();
  // Beside the server name, the value after "infon 1" changes from 0 to 1, and with it two connect
  // blocks of even the same sbid get handles of their own.
  script("info 17 DB2/LINUXX8664\ninfon 1 1\n");
  ASSERT_TRUE(prepare());
  sbid* d = file("db2;UID=u;PWD=p;");
  RsConnect* c1 = rs_logged_get_connect(d, 1);
  RsConnect* c2 = rs_logged_get_connect(d, 2);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c2, nullptr);
  EXPECT_NE(c1->conn, c2->conn);
  EXPECT_EQ(d->srvr_type, SRVR_TYPE_DB2);
  EXPECT_EQ(d->srvr_lock, 0u);
  EXPECT_EQ(count_of(record(), "SQLDriverConnect"), 2u);
  // Every connection: autocommit off, read committed.
  EXPECT_EQ(count_of(record(), "SQLSetConnectAttr 102 0"), 2u);
  EXPECT_EQ(count_of(record(), "SQLSetConnectAttr 108 2"), 2u);
  // The capability report once per data source.
  std::string log = sql_log();
  EXPECT_EQ(count_of(log, "ALTER TABLE CLAUSES supported"), 1u) << log;
  EXPECT_EQ(count_of(log, "DBMS NAME = DB2/LINUXX8664"), 1u) << log;
}

// The two SQL Server rows sit on either side of a limit: 7999 gives the unknown type and the
// "proxy requested" line, 8000 gives the real type and server locks. The name alone therefore does
// not decide. MariaDB is not taken for MySQL and stays unknown.
TEST_F(ScriptedDm, ServerTypeFromTheDbmsName) {
  struct {
    const char* script;
    uint32_t type;
    uint32_t server_locks;
    const char* line;
  } cases[] = {
      {"info 17 Microsoft SQL Server\ninfon 104 7999\n", SRVR_TYPE_UNKNOWN, 0,
       "(proxy requested)sbid_srvr_type = SRVR_TYPE_UNKNOWN(8)"},
      {"info 17 Microsoft SQL Server\ninfon 104 8000\n", SRVR_TYPE_SQL_SERVER, 1,
       "sbid_srvr_type = SRVR_TYPE_SQL_SERVER(4)"},
      {"info 17 DB2/NT\n", SRVR_TYPE_DB2, 0, "sbid_srvr_type = SRVR_TYPE_DB2(3)"},
      {"info 17 PostgreSQL\n", SRVR_TYPE_POSTGRESQL, 0, "sbid_srvr_type = SRVR_TYPE_POSTGRESQL(6)"},
      {"info 17 MariaDB\n", SRVR_TYPE_UNKNOWN, 0, "sbid_srvr_type = SRVR_TYPE_UNKNOWN(8)"},
      {"info 17 MySQL\ninfo 6 libmyodbc8a.so\ninfo 7 08.00.0033\n", SRVR_TYPE_MYSQL, 0,
       "sbid_srvr_type = SRVR_TYPE_MYSQL(7)"},
  };
  for (const auto& c : cases) {
    odio_reset_for_tests();
    // The log is removed so that the line looked for must come from this row and not from an
    // earlier one.
    std::remove(dir_.file("sql.log").c_str());
    SetUp();
    script(c.script);
    ASSERT_TRUE(prepare());
    sbid* id = file("ds;UID=u;PWD=p;");
    RsConnect* conn = rs_logged_get_connect(id, 1);
    ASSERT_NE(conn, nullptr) << c.script;
    EXPECT_EQ(id->srvr_type, c.type) << c.script;
    // The connection has to be asked before sql_log() below resets the adaptor.
    EXPECT_EQ(getServerType(conn), c.type) << c.script;
    EXPECT_EQ(id->srvr_lock, c.server_locks) << c.script;
    EXPECT_NE(sql_log().find(c.line), std::string::npos) << c.script;
    // A server that keeps its own locks opens no proxy file and needs no
    // proxy database; every other wants one (this file names none).
    FaultsLogged faults;
    // The result is null in every row, so only the fault text tells the two reasons apart. For
    // 8000 the message must be missing, for the other rows it must be there; the comparison of two
    // truth values checks both directions.
    EXPECT_EQ(get_proxy_arb(id, 8), nullptr) << c.script;
    EXPECT_EQ(faults.text().find("You Must Provide A Proxy Database For This File") != std::string::npos,
              c.server_locks == 0)
        << c.script << faults.text();
  }
}

// 3.51.21 is refused and 3.51.22 passes, which fixes the limit. 3.52.0 passes although its last
// part is below 22, so the parts are compared from the left and not each on its own. A version in
// another form, "5.1", cannot be compared and is let through with a warning.
TEST_F(ScriptedDm, MySqlConnectorVersionGate) {
  struct {
    const char* ver;
    bool ok;
    const char* line;
  } cases[] = {
      {"03.51.0021", false, "ERROR - MySQL Driver Version 3.51.22 or later required"},
      {"03.51.0022", true, nullptr},
      {"03.52.0000", true, nullptr},
      {"5.1", true, "Warning - can't verify MySQL driver version, proceeding anyway"},
  };
  for (const auto& c : cases) {
    odio_reset_for_tests();
    std::remove(dir_.file("sql.log").c_str());
    SetUp();
    script(std::string("info 17 MySQL\ninfo 6 libmyodbc3.so\ninfo 7 ") + c.ver + "\n");
    ASSERT_TRUE(prepare());
    sbid* id = file("my;UID=u;PWD=p;");
    RsConnect* conn = rs_logged_get_connect(id, 1);
    EXPECT_EQ(conn != nullptr, c.ok) << c.ver;
    // A refused driver must leave no data source entry behind, or the list would name a source
    // without a usable connection.
    if (!c.ok) {
      EXPECT_EQ(rsod.dsn_list, nullptr) << c.ver;
    }
    std::string log = sql_log();
    // A null line means that the row checks the connection only and makes no claim about the log.
    if (c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << c.ver << "\n" << log;
    }
  }
}

TEST_F(ScriptedDm, AFailedStatementAttributeIsLoggedAndTheStatementUsed) {
  // The failure is tied to attribute 7, so the other SQLSetStmtAttr calls go through. "rows 1"
  // gives the fetch below something to return.
  script("info 17 Microsoft SQL Server\ninfon 104 9000\nfail SQLSetStmtAttr 7 HY092 0 [Vendor][Driver]Invalid attribute\n"
         "rows 1\n");
  ASSERT_TRUE(prepare());
  sbid* id = file("mss;UID=u;PWD=p;");
  RsConnect* c = rs_logged_get_connect(id, 1);
  ASSERT_NE(c, nullptr);
  // Both calls must return 1: the refused attribute costs the statement an option and not its
  // execution.
  EXPECT_EQ(rs_exec_direct(c, "select 1"), 1);
  EXPECT_EQ(rs_fetch(c, 0), 1);
  std::string rec = record();
  EXPECT_NE(rec.find("SQLSetStmtAttr 6 0"), std::string::npos) << rec;
  EXPECT_NE(rec.find("SQLSetStmtAttr 1230 1"), std::string::npos) << "fast-forward-only on SQL Server";
  EXPECT_NE(rec.find("SQLExecDirect select 1"), std::string::npos);
  std::string log = sql_log();
  EXPECT_NE(log.find("SetStmtAttr failed setting cursor to read-only"), std::string::npos) << log;
  // The log keeps the driver's text with its bracketed prefixes, whereas the pending error text in
  // StatusTranslation has them stripped.
  EXPECT_NE(log.find("received status of [Vendor][Driver]Invalid attribute, mapped to 200650"), std::string::npos) << log;
}

// Each row lets SQLExecDirect fail with a state, a native code and a text, then has the failure
// translated. State and native code do not suffice: 42000 with 1222 is a lock held by another user
// on SQL Server, but a plain system error on DB2. A failure without a matching row becomes
// FI_SYS_ERR and keeps the driver's text; no diagnostic at all reads as the end of the data.
TEST_F(ScriptedDm, StatusTranslation) {
  struct {
    const char* what;
    const char* script;
    const char* sql;
    uint32_t status;
    const char* pending;  // the text of 200650, when that is the status
  } cases[] = {
      {"SQL Server lock timeout", "info 17 Microsoft SQL Server\ninfon 104 8000\n"
       "fail SQLExecDirect * 42000 1222 [Microsoft][ODBC SQL Server Driver][SQL Server]Lock request time out\n",
       "select x", FI_OTHER_USR_HOLD, nullptr},
      {"SQL Server 208 maps to nothing", "info 17 Microsoft SQL Server\ninfon 104 8000\n"
       "fail SQLExecDirect * 42000 208 [Microsoft][ODBC SQL Server Driver][SQL Server] ]Invalid object name 'x'\n",
       "select x", FI_SYS_ERR, "*Invalid object name 'x'"},
      {"42000 1222 on another server", "info 17 DB2\n"
       "fail SQLExecDirect * 42000 1222 [IBM][CLI Driver]SQL0911N\n", "select x", FI_SYS_ERR, "*SQL0911N"},
      {"ODBC 3 table exists", "info 17 DB2\nfail SQLExecDirect * 42S01 0 exists\n", "create", FI_FILE_EXISTS,
       nullptr},
      {"ODBC 2 table missing", "info 17 DB2\nfail SQLExecDirect * S0002 0 missing\n", "select", FI_FILE_NOT_FOUND,
       nullptr},
      {"duplicate key", "info 17 DB2\nfail SQLExecDirect * 23000 -803 dup\n", "insert", FI_DUP_KEY, nullptr},
      {"no diagnostic", "info 17 DB2\n", "select", FI_EOF, nullptr},
  };
  for (const auto& c : cases) {
    odio_reset_for_tests();
    SetUp();
    script(c.script);
    ASSERT_TRUE(prepare()) << c.what;
    sbid* id = file("x;UID=u;PWD=p;");
    RsConnect* conn = rs_logged_get_connect(id, 1);
    ASSERT_NE(conn, nullptr) << c.what;
    // This clears the text left by the row before, so a pending text compared below belongs to
    // this statement.
    la_sys_err_reset();
    // The result is not checked, because most rows fail on purpose and the last one has no failure
    // scripted; the translation is what counts.
    rs_exec_direct(conn, c.sql);
    uint32_t st = 0;
    // The status comes back twice, as the result and through the pointer, and the two must agree.
    EXPECT_EQ(rs_xlate_stat(&st, 0, conn), c.status) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
    if (c.pending) {
      // The stored text is a "*" and the message without its prefixes: "[IBM][CLI Driver]SQL0911N"
      // becomes "*SQL0911N".
      EXPECT_STREQ(la_sys_err_text(), c.pending) << c.what;
    }
  }
}

// The text starts after the last bracket and the blanks that follow it, so the stray bracket in
// "[a][b] ] text" goes as well. A text without brackets comes back whole, and one that is only a
// prefix gives an empty string, not null.
TEST(RsodDiagnostics, PrefixesAreStrippedFromTheLastBracket) {
  EXPECT_STREQ(stripDiagnosticPrefix("[unixODBC][Driver Manager]Data source name not found"),
               "Data source name not found");
  EXPECT_STREQ(stripDiagnosticPrefix("[a][b] ] text"), "text");
  EXPECT_STREQ(stripDiagnosticPrefix("plain text"), "plain text");
  EXPECT_STREQ(stripDiagnosticPrefix("[a]"), "");
}

// A row can be bound to a native code and to a server type. 42000 on SQL Server finds one row for
// 1222 and another for 0, but none for 208; the same 1222 finds nothing for an unknown server. No
// match is a null pointer, which a caller has to expect.
TEST(RsodDiagnostics, MatchingRows) {
  EXPECT_EQ(match_error("42000", 1222, SRVR_TYPE_SQL_SERVER)->status, FI_OTHER_USR_HOLD);
  EXPECT_EQ(match_error("42000", 0, SRVR_TYPE_SQL_SERVER)->status, FI_NOT_INDEXED) << "native 0 reads any";
  EXPECT_EQ(match_error("42000", 208, SRVR_TYPE_SQL_SERVER), nullptr);
  EXPECT_EQ(match_error("42000", 1222, SRVR_TYPE_UNKNOWN), nullptr);
  EXPECT_EQ(match_error("--EOF", 0, SRVR_TYPE_UNKNOWN)->status, FI_EOF);
  EXPECT_EQ(match_error("01004", 0, SRVR_TYPE_UNKNOWN)->status, FI_REC_TOO_BIG);
}

TEST_F(ScriptedDm, AFailedConnectionIsTranslatedAndForgottenWithoutItsPassword) {
  script("fail SQLDriverConnect * 28000 0 [Vendor][Driver]Login failed for user\n");
  ASSERT_TRUE(prepare());
  sbid* id = file("");
  std::strcpy(id->dsn_nam, "mss");
  std::strcpy(id->login, "sa");
  std::strcpy(id->pwd, "s3cr;et}");
  std::memset(id->db_nam, 0, sizeof id->db_nam);
  rs_prep_sbid(id);
  // The password holds a ";" and a "}", so it is put in braces and its own brace is doubled:
  // s3cr;et} becomes {s3cr;et}}}. Unquoted, the text would end the password at the semicolon.
  EXPECT_STREQ(id->db_nam, "mss;UID=sa;PWD={s3cr;et}}};");
  la_sys_err_reset();
  EXPECT_EQ(rs_logged_get_connect(id, 1), nullptr);
  EXPECT_STREQ(la_sys_err_text(), "*Login failed for user");
  // The handle was let go: a later translation does not read it.
  EXPECT_EQ(rsod.bad_connect, nullptr);
  EXPECT_EQ(rsod.dsn_list, nullptr);
  std::string log = sql_log();
  // The mask has to reach past the semicolon inside the braces; stopping there would leave the
  // tail of the password in the log.
  EXPECT_NE(log.find("connection to DSN=mss;UID=sa;PWD=********; failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr"), std::string::npos) << log;
}

TEST(RsodConnectText, PasswordsAreMaskedAndValuesQuoted) {
  // The mask has eight stars even for a password of one character, so it does not give the length
  // away.
  EXPECT_EQ(rs_mask_pwd("DSN=a;UID=b;PWD=c;"), "DSN=a;UID=b;PWD=********;");
  // The key is found in lower case too and keeps its spelling. Inside braces neither the semicolon
  // nor the doubled brace ends the value; the single closing brace does.
  EXPECT_EQ(rs_mask_pwd("DSN=a;pwd={x;}}y};UID=b"), "DSN=a;pwd=********;UID=b");
  EXPECT_EQ(rs_mask_pwd("DSN=a"), "DSN=a");
  EXPECT_EQ(rs_quote_value("plain", false), "plain");
  EXPECT_EQ(rs_quote_value("a;b", false), "{a;b}");
  EXPECT_EQ(rs_quote_value("a}b", false), "{a}}b}");
  // With true the braces are forced, even for a value that needs none.
  EXPECT_EQ(rs_quote_value("x", true), "{x}");
}

TEST_F(ScriptedDm, TooLongADataSourceTextIsRefusedBeforeItIsStored) {
  script("");
  sbid* id = file("");
  std::memset(id->db_nam, 0, sizeof id->db_nam);
  // Joined in the form name;UID=login;PWD=password; these make 30 + 5 + 80 + 5 + 30 + 1 = 151
  // characters. The block came zeroed from file(), so only the filled bytes are set.
  std::memset(id->dsn_nam, 'd', 30);
  std::memset(id->login, 'l', 80);
  std::memset(id->pwd, 'p', 30);
  os_ready = 1;  // a fault of a ready session is logged, not asked on the console
  rs_prep_sbid(id);
  os_ready = 0;
  EXPECT_EQ(id->db_nam[0], 0) << "nothing written";
  // The source line between "(ODIO.C:" and the closing bracket is left out of the comparison, so
  // moving code there does not break the test.
  EXPECT_NE(os_first_sys_err().find("(ODIO.C:"), std::string::npos) << os_first_sys_err();
  EXPECT_NE(os_first_sys_err().find(") - rs_prep_sbid() - concatenated db_nam len too big"), std::string::npos)
      << os_first_sys_err();
}

// Two data sources, "one" and "two", each with a connection, answering
// `text`; the record starts after the type lists were loaded and committed.
class TwoSources : public ScriptedDm {
 protected:
  // The connect blocks are not freed, so both connections stay open for the test. At prepare() no
  // sbid exists yet, so rs_prepare() gets null. The record is removed last, which lets the tests
  // count only their own calls.
  void open_two(const std::string& text) {
    script(text);
    ASSERT_TRUE(prepare());
    ASSERT_NE(rs_logged_get_connect(file("one;UID=u;PWD=p;"), 1), nullptr);
    ASSERT_NE(rs_logged_get_connect(file("two;UID=u;PWD=p;"), 1), nullptr);
    od_mod.ready = true;
    std::remove(dir_.file("record").c_str());
  }
};

TEST_F(TwoSources, TransactionsEndOnEveryConnection) {
  open_two("info 17 PostgreSQL\n");
  uint8_t mode = 0;
  EXPECT_EQ(sb_transact(1, 2, &mode, 0, nullptr, 0), 1);
  EXPECT_EQ(count_of(record(), "SQLEndTran 0"), 2u);
  // The refusal must not turn into a full rollback, which would undo work done before the
  // savepoint; the zero count of "SQLEndTran 1" below checks that.
  EXPECT_EQ(rs_tran_rollback(rs_nxt_srvr(nullptr), "sp1"), 0) << "no savepoints in ODBC";
  EXPECT_EQ(count_of(record(), "SQLEndTran 1"), 0u);
  EXPECT_EQ(rs_tran_savepoint(rs_nxt_srvr(nullptr), "sp1"), 0);
  // The server entries keep the text without the password.
  EXPECT_EQ(rs_nxt_srvr(nullptr)->text, "DSN=one;UID=u;PWD=********;");
}

// Over two data sources: a commit the first refuses still commits the
// second and reports failure; a rollback to a savepoint fails at once and
// touches neither; a savepoint name that is no SQL identifier is refused
// with its message.
TEST_F(TwoSources, ACommitRefusedByTheFirstSourceStillCommitsTheSecond) {
  // "0:one" limits the failure to commits on the source "one"; rollbacks and the source "two" are
  // not affected.
  open_two("info 17 PostgreSQL\nfail SQLEndTran 0:one 40001 1 commit refused\n");
  uint8_t mode = ' ';
  EXPECT_EQ(sb_transact(1, 2, &mode, 0, nullptr, 0), 0);
  EXPECT_EQ(count_of(record(), "SQLEndTran 0 one"), 1u);
  EXPECT_EQ(count_of(record(), "SQLEndTran 0 two"), 1u);
  // The two commits are taken out of the record, so that the zero below speaks for the savepoint
  // call alone.
  std::remove(dir_.file("record").c_str());
  // The name lies in a field padded with blanks and its address travels as an integer. The message
  // for the bad name further down quotes it without the padding.
  char sp[31] = "SP1                           ";
  EXPECT_EQ(sb_transact(2, 2, &mode, reinterpret_cast<intptr_t>(sp), nullptr, 0), 0);
  EXPECT_EQ(count_of(record(), "SQLEndTran"), 0u) << record();
  char bad[31] = "sp1;drop table x              ";
  EXPECT_EQ(sb_transact(3, 0, &mode, reinterpret_cast<intptr_t>(bad), nullptr, 0), 0);
  EXPECT_NE(std::string(la_sys_err_text()).find("savepoint name \"sp1;drop table x\" is not a valid SQL identifier"),
            std::string::npos)
      << la_sys_err_text();
  // With 0 in place of the savepoint name the same call is a full rollback and reaches both
  // sources.
  EXPECT_EQ(sb_transact(2, 2, &mode, 0, nullptr, 0), 1);
  EXPECT_EQ(count_of(record(), "SQLEndTran 1"), 2u) << record();
}

}  // namespace

namespace {

// The exit handler ends the work on every server: a commit after a normal
// end, a rollback after a fatal one (run in a child, which keeps the flag).
TEST_F(ScriptedDm, TheExitHandlerCommitsOnlyOnANormalEnd) {
  script("info 17 PostgreSQL\n");
  for (bool fatal : {false, true}) {
    std::remove(dir_.file("record").c_str());
    // The child inherits the script, the environment and the directory, so the parent can read the
    // calls afterwards from the same record file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      uint32_t st;
      sbid* id = file("pg;UID=u;PWD=p;");
      // The child reports a failed start through exit code 3. A gtest assertion would only be
      // noted in the child's own copy of the results.
      if (rs_prepare(&st, id) != 1 || rs_logged_get_connect(id, 1) == nullptr) _exit(3);
      std::remove(dir_.file("record").c_str());  // from here: the type list was loaded and committed
      od_mod.ready = true;
      if (fatal) os_set_fatal_end();
      exit_handler();
      // _exit() skips the destructors and exit handlers copied from the parent, so the child does
      // not remove the shared directory or run the adaptor's end a second time.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails here too, since WIFEXITED is then false.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string rec = record();
    EXPECT_EQ(count_of(rec, "SQLEndTran 0"), fatal ? 0u : 1u) << rec;
    EXPECT_EQ(count_of(rec, "SQLEndTran 1"), fatal ? 1u : 0u) << rec;
  }
}

TEST(OdioCommandBuffer, TextsStayWithinTheBuffer) {
  setenv("KIVO_SQL_BUFFER", "100", 1);
  odio_reset_for_tests();
  sb_cmd_reset(od_mod);
  // The 100 asked for is too small and is raised to 32767.
  EXPECT_EQ(od_mod.cmd_buf_size, 32767u);
  std::string chunk(30000, 'x');
  sb_cmd(od_mod, "test", "%s", chunk.c_str());
  EXPECT_EQ(od_mod.cmd_len, 30000u);
  os_ready = 1;
  // The second chunk would bring the text to 60000 characters, beyond 32767. It is refused as a
  // whole and not cut, so no half statement can be sent.
  sb_cmd(od_mod, "the second chunk", "%s", chunk.c_str());
  os_ready = 0;
  EXPECT_EQ(od_mod.cmd_len, 30000u) << "the text stays as it was";
  EXPECT_EQ(std::strlen(od_mod.cmd_buf), 30000u);
  // The overflow is the statement's failure (200650 with its text), not an
  // internal fault; a new text starts clean.
  uint32_t st = 0;
  // The overflow is remembered until sb_cmd_reset(), so a caller can add many pieces and ask once
  // at the end.
  EXPECT_EQ(sb_cmd_fits(od_mod, &st), 0);
  EXPECT_EQ(st, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("command buffer overflow (60000) at the second chunk"),
            std::string::npos)
      << la_sys_err_text();
  sb_cmd_reset(od_mod);
  EXPECT_EQ(sb_cmd_fits(od_mod, &st), 1);
  odio_reset_for_tests();
}

}  // namespace
