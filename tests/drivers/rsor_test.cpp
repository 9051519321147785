// The Oracle adaptor over the OCI stand-in (libkivo_oci over SQLite):
// loading and logon, statements, the catalog describe, status
// translation, transactions and row locks between sessions.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/drivers_testseam.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "support/forked.h"
#include "support/tempdir.h"

namespace {

using namespace rsor;

// The password SetUp registers for scott. Two tests search the log and the database file for this
// exact text, so it has to be a string that cannot turn up there by chance.
constexpr const char* kOrPwd = "tiger-7Q";

// The environment the Oracle adaptor tests set, cleared after each.
constexpr const char* kOrVars[] = {"KIVO_OCI_DIR", "KIVO_OCI_LIBS", "KIVO_OCI_LIB", "KIVO_OCI_DATA",
                                   "KIVO_RDBMS_NDK", "KIVO_LOG_ORACLE_PWD", "KIVO_ORACLE_USE_ROWID",
                                   "KIVO_NUMBER_PARAMS", "KIVO_OCI_FAIL", "KIVO_OCI_BUSY_MS", "KIVO_ORACLE_ALL_ROWS",
                                   "KIVO_SQL_CMD", "KIVO_DBG_CODE", "KIVO_ALPHA_KEYS_ARE_VARCHAR"};

// These two split a path at its last slash: "/a/b.so" gives "/a" and "b.so". Without a slash both
// return the whole text, since rfind gives npos, and npos + 1 wraps to 0.
std::string or_dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string or_base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Gives each test its own directory for the database files and the statement log, with one known
// user. The adaptor keeps its state in the process-wide rsor_st, so it is reset on both sides of a
// test; otherwise a logon from one test would serve the next.
class OciStandin : public testing::Test {
 protected:
  void SetUp() override {
    rsor_reset_for_tests();
    setenv("KIVO_OCI_DIR", or_dir_of(KIVO_OCI_STANDIN_LIB).c_str(), 1);
    // Empty on purpose rather than unset: the loading table treats the two as separate cases, and
    // with an empty list it expects no additional library to be loaded.
    setenv("KIVO_OCI_LIBS", "", 1);
    setenv("KIVO_OCI_LIB", or_base_of(KIVO_OCI_STANDIN_LIB).c_str(), 1);
    setenv("KIVO_OCI_DATA", dir_.path().c_str(), 1);
    setenv("KIVO_SQL_CMD", dir_.file("sql.log").c_str(), 1);
    // Turns on every bit of the debug mask, so tests that look for a log line find it unless they
    // narrow the mask themselves.
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    // Comes after KIVO_OCI_DATA is set, because the user is written to the database in that
    // directory. If an assertion fails in there, gtest skips the test body.
    add_user("orcl", "scott", kOrPwd);
  }
  void TearDown() override {
    rsor_reset_for_tests();
    for (const char* v : kOrVars) unsetenv(v);
  }
  // Returns void because the ASSERT macros leave the function with a plain return. Tests then log
  // on with the same three texts.
  static void add_user(const char* service, const char* user, const char* pwd) {
    void* h = dlopen(KIVO_OCI_STANDIN_LIB, RTLD_NOW);
    ASSERT_NE(h, nullptr);
    using SetUser = int (*)(const char*, const char*, const char*, const char**);
    // The function is looked up by name at run time, so nothing checks the cast: SetUser must be
    // kept equal to the library's real signature by hand. A result of 0 means success; otherwise
    // why is printed as the reason.
    auto fn = reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser"));
    ASSERT_NE(fn, nullptr);
    const char* why = nullptr;
    ASSERT_EQ(fn(service, user, pwd, &why), 0) << why;
  }
  // An sbid with the login texts set as FMS Controls would.
  sbid* file(const char* service, const char* user, const char* pwd) {
    // The fixture owns each sbid through a unique_ptr, so pointers handed out earlier stay valid
    // when the vector grows, and remain so until the test ends.
    ids_.emplace_back(std::make_unique<sbid>());
    sbid* id = ids_.back().get();
    rsor::rs_set_ctl(id, 2, service, int(std::strlen(service)));
    rsor::rs_set_ctl(id, 5, user, int(std::strlen(user)));
    rsor::rs_set_ctl(id, 6, pwd, int(std::strlen(pwd)));
    // A default table name, which the catalog test creates and later overwrites to describe other
    // objects.
    std::strcpy(id->tbl_nam, "orders");
    return id;
  }
  // Drops the status, so a test that checks the reason for a refusal calls rs_prepare itself.
  bool logon() {
    uint32_t st = 0;
    return rsor::rs_prepare(&st, file("orcl", "scott", kOrPwd)) == 1;
  }
  // Runs a text on a connect block of its own: rs_exec_ex's result.
  int run(const char* text) {
    // The block goes back whether the text worked or not, so the error can no longer be translated
    // through it afterwards. Tests that need the status or a result set hold a block of their own.
    // Nothing is committed here either.
    OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
    int r = rsor::rs_exec_ex(c, text, 1);
    rsor::rs_logged_free_connect(c, __LINE__);
    return r;
  }
  std::string sql_log() {
    // Both resets come before the read, so the session is over once this returns. Call it last:
    // server and connect pointers obtained earlier must not be used after it.
    rsor_reset_for_tests();
    odio_reset_for_tests();
    return read_file(dir_.file("sql.log"));
  }
  TempDir dir_;
  std::vector<std::unique_ptr<sbid>> ids_;
};

bool or_lib_loaded(const std::string& path) {
  // RTLD_NOLOAD returns a handle only if the library is already in the process, so asking does not
  // load it. A successful call still adds a reference, which dlclose gives back.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

TEST_F(OciStandin, LoadingTable) {
  // Beside the stand-in: a marker library no case but the second names.
  const std::string lib_dir = dir_.path();
  ASSERT_EQ(symlink(KIVO_OCI_STANDIN_LIB, (lib_dir + "/libkivo_oci.so").c_str()), 0);
  // Both this link and the next lead to the same library. The loader recognises a library by the
  // file behind the link, so loading it under either name, or by its real path, makes the check
  // true for all of them.
  ASSERT_EQ(symlink(KIVO_OCI_STANDIN_NOBIND_LIB, (lib_dir + "/libmark_or.so").c_str()), 0);
  ASSERT_EQ(symlink(KIVO_OCI_STANDIN_NOBIND_LIB, (lib_dir + "/libnobind_or.so").c_str()), 0);
  setenv("KIVO_OCI_DIR", lib_dir.c_str(), 1);
  struct Case {
    const char* libs;  // null: unset
    const char* lib;
    int result;
    const char* text;  // the reported message, or ""
    // The rows share one process and their order matters: the second loads the marker, and each
    // row after it expects to find it still loaded.
    bool mark_loaded;
  } cases[] = {
      {"", "libkivo_oci.so", 1, "", false},
      {"libmissing_or.so:libmark_or.so", "libkivo_oci.so", 1, "", true},
      {nullptr, "libkivo_oci.so", 1, "", true},
      {"", "libnothere_or.so", 0, "Can't load Oracle Call Interface (libclntsh)", true},
      {"", "libnobind_or.so", 0, "Unable to find address of OCIBindDynamic function", true},
  };
  // Without this check the first row could fail, or a later one pass, because of a library loaded
  // before the table began.
  ASSERT_FALSE(or_lib_loaded(KIVO_OCI_STANDIN_NOBIND_LIB)) << "the marker library is loaded already";
  for (const Case& c : cases) {
    rsor_reset_for_tests();
    // Clears the text left by the row before, so a message found below must come from this load.
    la_sys_err("");
    if (c.libs != nullptr) {
      setenv("KIVO_OCI_LIBS", c.libs, 1);
    } else {
      unsetenv("KIVO_OCI_LIBS");
    }
    setenv("KIVO_OCI_LIB", c.lib, 1);
    uint32_t st = 0;
    EXPECT_EQ(rsor::load_oci(&st), c.result) << c.lib;
    if (c.result == 0) {
      EXPECT_EQ(st, FI_SYS_ERR) << c.lib;
      EXPECT_NE(std::string(la_sys_err_text()).find(c.text), std::string::npos) << la_sys_err_text();
    }
    EXPECT_EQ(or_lib_loaded(lib_dir + "/libmark_or.so"), c.mark_loaded) << (c.libs ? c.libs : "<unset>");
  }
}

TEST_F(OciStandin, LogonRefusedGivesTheOraText) {
  // No reset separates the three attempts. A refused logon must therefore leave nothing that the
  // next attempt would take for an open session.
  uint32_t st = 0;
  EXPECT_EQ(rsor::rs_prepare(&st, file("orcl", "scott", "wrong")), 0);
  EXPECT_EQ(st, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("ORA-01017: invalid username/password; logon denied"),
            std::string::npos)
      << la_sys_err_text();
  // An unknown service.
  EXPECT_EQ(rsor::rs_prepare(&st, file("nosuch", "scott", kOrPwd)), 0);
  EXPECT_NE(std::string(la_sys_err_text()).find("ORA-12154"), std::string::npos) << la_sys_err_text();
  // The right texts then log on.
  EXPECT_TRUE(logon());
}

// The stand-in's user tool takes the password from its standard input only
// and keeps no password in the database.
TEST_F(OciStandin, UserToolAddsALogon) {
  const std::string pwd_file = dir_.file("pwd.txt");
  // The file ends in a newline but the logon below uses the password without it, so the tool has
  // to drop the line end.
  write_file(pwd_file, "Tool-Pwd-31\n");
  // Redirecting the file keeps the password out of the command line.
  const std::string cmd = std::string(KIVO_OCI_USER_TOOL) + " orcl adams < " + pwd_file;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  uint32_t st = 0;
  // The user was added as adams and logs on as ADAMS, so the case of the name must not matter.
  EXPECT_EQ(rsor::rs_prepare(&st, file("orcl", "ADAMS", "Tool-Pwd-31")), 1) << la_sys_err_text();
  EXPECT_EQ(read_file(dir_.file("orcl.db")).find("Tool-Pwd-31"), std::string::npos);
  // No password on the standard input: refused.
  EXPECT_NE(std::system((std::string(KIVO_OCI_USER_TOOL) + " orcl blake < /dev/null 2>/dev/null").c_str()), 0);
}

TEST_F(OciStandin, NullDateSettings) {
  struct {
    const char* ndk;
    // Only the fourteen-digit text counts as a date. It has the length of the session format
    // YYYYMMDDHH24MISS: 4 + 2 + 2 + 2 + 2 + 2 = 14. The two words and the unset variable mean that
    // there is no null date.
    bool has;
  } cases[] = {{"MANDATORY", false}, {"NULL", false}, {"00000000000000", true},
               // A date the statement texts cannot carry as a literal is refused.
               {"1900'); DROP TABLE T --", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // Without a reset the logon of the row before would be reused, and the new setting might not
    // be taken up.
    rsor_reset_for_tests();
    if (c.ndk != nullptr) {
      setenv("KIVO_RDBMS_NDK", c.ndk, 1);
    } else {
      unsetenv("KIVO_RDBMS_NDK");
    }
    ASSERT_TRUE(logon());
    EXPECT_EQ(rsor_st.has_null_date, c.has) << (c.ndk ? c.ndk : "<unset>");
    if (c.has) {
      EXPECT_EQ(rsor_st.alternate_null_date, c.ndk);
    }
  }
}

TEST_F(OciStandin, LogShowsSettingsAndMasksThePassword) {
  // Asks for the password line in the log. The checks below expect the line with asterisks in
  // place of the password.
  setenv("KIVO_LOG_ORACLE_PWD", "1", 1);
  ASSERT_TRUE(logon());
  // A second file with other login texts uses the first logon.
  uint32_t st = 0;
  // Succeeds although no such user or service was added, because an open session is used without
  // looking at the new login texts.
  EXPECT_EQ(rsor::rs_prepare(&st, file("other", "nobody", "nothing")), 1);
  // Passing null starts the server list and passing a server gives the one after it. A null here
  // shows that the second file added no server.
  EXPECT_EQ(rsor::rs_nxt_srvr(rsor::rs_nxt_srvr(nullptr)), nullptr);
  EXPECT_EQ(rsor::rs_nxt_srvr(nullptr)->login, "scott");
  EXPECT_TRUE(rsor::rs_nxt_srvr(nullptr)->pwd.empty());  // wiped after the logon
  // Has to follow the checks on the server entry, since reading the log resets the adaptor.
  std::string log = sql_log();
  for (const char* want :
       {"  login name    = \"scott\"\n", "  login pwd     = \"********\"\n", "  login service = \"orcl\"\n",
        "alter session set nls_date_format = 'YYYYMMDDHH24MISS'\n", "alter session set nls_numeric_characters = '.,'\n",
        "alter session set optimizer_mode = first_rows\n", "alter session set sql_trace = true\n",
        "Kivo OCI stand-in over SQLite",
        "KIVO_ORACLE_USE_ROWID is not set, using primary keys to identify unique rows\n"})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  EXPECT_EQ(log.find(kOrPwd), std::string::npos);
  EXPECT_EQ(read_file(dir_.file("orcl.db")).find(kOrPwd), std::string::npos);
}

TEST_F(OciStandin, LogonLineWithoutThePasswordSetting) {
  // Replaces the full mask from SetUp with two bits, 0x10 and 0x01. The login line must still
  // appear, which shows that the log was written and gives the missing lines below their meaning.
  setenv("KIVO_DBG_CODE", "0x11", 1);
  setenv("KIVO_ORACLE_ALL_ROWS", "1", 1);
  ASSERT_TRUE(logon());
  std::string log = sql_log();
  EXPECT_NE(log.find("login to \"orcl\" as scott\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("login pwd"), std::string::npos);
  EXPECT_EQ(log.find("optimizer_mode"), std::string::npos);
  EXPECT_EQ(log.find("sql_trace"), std::string::npos);
}

TEST_F(OciStandin, StatementsFetchAndZeroRowLine) {
  ASSERT_TRUE(logon());
  ASSERT_EQ(run("create table t1 (k char(4) not null, v varchar2(10) null, d date null)"), 1);
  ASSERT_EQ(run("insert into t1 values ('A001', 'one', TO_DATE('20240131', 'YYYYMMDD'))"), 1);
  // An update that changes no row logs the zero-rows line and succeeds.
  EXPECT_EQ(run("update t1 set v = 'x' where k = 'none'"), 1);
  OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
  ASSERT_TRUE(rsor::rs_exec(c, "select k, v, d from t1"));
  // Each buffer is zeroed and one byte longer than the size given to the define call, so the text
  // stays terminated even when a column fills it.
  char k[5] = {}, v[11] = {}, d[15] = {};
  OrInd ik{}, iv{}, id{};
  // The defines come after the execute and before the fetch that fills the buffers. Positions
  // count from 1, and the buffers and indicators must live until the fetch is done.
  rsor_st.oci.OCIDefineByPos(c->stmt, nullptr, rsor_st.err_hdl, 1, k, 4, OR_CHAR, &ik.ind, &ik.len, &ik.rcode, 0);
  rsor_st.oci.OCIDefineByPos(c->stmt, nullptr, rsor_st.err_hdl, 2, v, 10, OR_VARCHAR2, &iv.ind, &iv.len, &iv.rcode, 0);
  // The date arrives as text in the session's date format: 8 digits for the day and 6 for the
  // time, so 20240131 with no time becomes 20240131000000.
  rsor_st.oci.OCIDefineByPos(c->stmt, nullptr, rsor_st.err_hdl, 3, d, 14, OR_VARCHAR2, &id.ind, &id.len, &id.rcode, 0);
  ASSERT_EQ(rsor::rs_fetch(c), 1);
  EXPECT_STREQ(k, "A001");
  EXPECT_EQ(std::string(v, iv.len), "one");
  EXPECT_EQ(std::string(d, id.len), "20240131000000");
  EXPECT_EQ(rsor::rs_fetch(c), 0);
  uint32_t st = 0;
  // The end of the rows is a plain 0 from rs_fetch; only the translation with this connect block
  // tells it apart as FI_NOF.
  EXPECT_EQ(rsor::rs_xlate_stat(&st, 0, c), FI_NOF);
  rsor::rs_logged_free_connect(c, __LINE__);
  // A free block is handed out again; its statement handle kept.
  EXPECT_EQ(rsor::rs_logged_get_connect(nullptr, __LINE__), c);
  EXPECT_EQ(rsor::rs_set_prefetch(c, 20), 1);
  std::string log = sql_log();
  EXPECT_NE(log.find("** update or delete affected ZERO rows\n"), std::string::npos) << log;
  EXPECT_NE(log.find("reuse at line"), std::string::npos);
}

TEST_F(OciStandin, CatalogDescribesTablesAndViews) {
  ASSERT_TRUE(logon());
  ASSERT_EQ(run("create table orders (ord_no char(6) not null, text varchar2(40) null, amt number(9,2) null, "
                "due date null, note clob null) tablespace users storage( initial 64K )"),
            1);
  ASSERT_EQ(run("create view orders_v as select ord_no, amt from orders"), 1);
  sbid* id = file("orcl", "scott", kOrPwd);
  int n = 0;
  uint32_t st = 0;
  // On success the result is an array of n entries that the caller releases with mm_free. For an
  // unknown table it is null, with the reason in st.
  RsCatalog* cat = rsor::rs_query_catalog(id, &n, &st);
  ASSERT_NE(cat, nullptr);
  ASSERT_EQ(n, 5);
  struct {
    const char* name;
    // The size follows the declared width only for the character columns, 6 and 40. The
    // number(9,2) column reports 22 rather than its precision, the date 7 and the clob 4000.
    int type, size, nullable;
  } want[] = {{"ord_no", 96, 6, 0}, {"text", 1, 40, 1}, {"amt", 2, 22, 1}, {"due", 12, 7, 1}, {"note", 112, 4000, 1}};
  for (int i = 0; i < n; ++i) {
    EXPECT_STREQ(cat[i].col_nam, want[i].name);
    EXPECT_EQ(cat[i].col_type, want[i].type) << want[i].name;
    EXPECT_EQ(cat[i].col_size, want[i].size) << want[i].name;
    EXPECT_EQ(cat[i].nullable, want[i].nullable) << want[i].name;
  }
  EXPECT_EQ(id->srvr_lock, 1u);
  EXPECT_EQ(id->srvr_type, 0u);
  mm_free(cat);
  // The same sbid is described again under another name, so nothing kept from the first table may
  // leak into the view's two columns.
  std::strcpy(id->tbl_nam, "orders_v");
  cat = rsor::rs_query_catalog(id, &n, &st);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(n, 2);
  mm_free(cat);
  std::strcpy(id->tbl_nam, "missing");
  EXPECT_EQ(rsor::rs_query_catalog(id, &n, &st), nullptr);
  EXPECT_EQ(st, FI_FILE_NOT_FOUND);
  std::string log = sql_log();
  EXPECT_NE(log.find("  This table seems to be a VIEW\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nRetrieving layout for orders\n"), std::string::npos);
  EXPECT_NE(log.find("column map retrieval complete, 5 columns\n\n"), std::string::npos);
}

TEST_F(OciStandin, StatusTranslationTable) {
  ASSERT_TRUE(logon());
  ASSERT_EQ(run("create table t2 (k char(2) not null primary key)"), 1);
  // The first row of the table inserts this key again to get a duplicate, and the third creates t2
  // again, so both depend on this setup.
  ASSERT_EQ(run("insert into t2 values ('aa')"), 1);
  // A fail text has three parts split by bars: the statement, the error number and the message.
  // For example "select 1|54|resource busy" makes "select 1" fail with ORA-00054, which translates
  // to FI_OTHER_USR_HOLD. For number 604 the ORA-01013 in the second message line decides the
  // status.
  struct {
    const char* fail;     // KIVO_OCI_FAIL, or null: the statement fails itself
    const char* text;
    // Whether the translation gets the connect block. It matters for 1403: with the block it means
    // no more rows, FI_NOF, and without it the same error is reported as FI_SYS_ERR.
    bool with_connect;
    uint32_t status;
    const char* message;  // in the system error text, or ""
  } cases[] = {
      {nullptr, "insert into t2 values ('aa')", true, FI_DUP_KEY, ""},
      {nullptr, "select * from nowhere", true, FI_FILE_NOT_FOUND, ""},
      {nullptr, "create table t2 (k char(1))", true, FI_FILE_EXISTS, ""},
      {"select 1|604|error occurred at recursive SQL level 1\nORA-01013: user requested cancel", "select 1", true,
       kOrCancelled, ""},
      {"select 1|604|error occurred at recursive SQL level 1\nORA-01013: user requested cancel", "select 1", false,
       kOrCancelled, ""},
      {"select 1|1013|user requested cancel of current operation", "select 1", true, kOrCancelled, ""},
      {"select 1|1403|no data found", "select 1", true, FI_NOF, ""},
      {"select 1|1403|no data found", "select 1", false, FI_SYS_ERR, "ORA-01403: no data found"},
      {"select 1|54|resource busy", "select 1", true, FI_OTHER_USR_HOLD, ""},
      {"select 1|1555|snapshot too old", "select 1", true, FI_SYS_ERR, "ORA-01555: snapshot too old"},
  };
  for (const auto& c : cases) {
    if (c.fail != nullptr) setenv("KIVO_OCI_FAIL", c.fail, 1);
    else unsetenv("KIVO_OCI_FAIL");
    la_sys_err("");
    OrConnect* conn = rsor::rs_logged_get_connect(nullptr, __LINE__);
    EXPECT_EQ(rsor::rs_exec_ex(conn, c.text, 1), 0) << c.text;
    uint32_t st = 0;
    EXPECT_EQ(rsor::rs_xlate_stat(&st, 0, c.with_connect ? conn : nullptr), c.status) << c.text << " " << c.fail;
    EXPECT_EQ(st, c.status);
    // An empty message is found in any text, so this checks only the rows that name one.
    EXPECT_NE(std::string(la_sys_err_text()).find(c.message), std::string::npos) << la_sys_err_text();
    rsor::rs_logged_free_connect(conn, __LINE__);
  }
  unsetenv("KIVO_OCI_FAIL");
  std::string log = sql_log();
  EXPECT_NE(log.find(" - UNRECOGNIZED status 1555 - ORA-01555: snapshot too old\n"), std::string::npos) << log;
}

TEST_F(OciStandin, TransactionsAndSavepoints) {
  ASSERT_TRUE(logon());
  ASSERT_EQ(run("create table t3 (k varchar2(8) not null)"), 1);
  OrSrvr* s = rsor::rs_nxt_srvr(nullptr);
  auto count = [&] {
    OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
    EXPECT_TRUE(rsor::rs_exec(c, "select count(*) from t3"));
    // Starts at -1 so that a fetch that stored nothing cannot pass for an empty table.
    int32_t n = -1;
    OrInd ind{};
    rsor_st.oci.OCIDefineByPos(c->stmt, nullptr, rsor_st.err_hdl, 1, &n, 4, OR_INTEGER, &ind.ind, &ind.len,
                               &ind.rcode, 0);
    EXPECT_EQ(rsor::rs_fetch(c), 1);
    rsor::rs_logged_free_connect(c, __LINE__);
    return n;
  };
  ASSERT_EQ(run("insert into t3 values ('a')"), 1);
  EXPECT_EQ(rsor::rs_tran_commit(s), 1);
  ASSERT_EQ(run("insert into t3 values ('b')"), 1);
  EXPECT_EQ(rsor::rs_tran_rollback(s, nullptr), 1);
  // Row 'a' was committed and 'b' was undone by the full rollback that a null name asks for, which
  // leaves 1.
  EXPECT_EQ(count(), 1);
  // 'c' goes in before the savepoint and 'd' after it. Rolling back to the savepoint removes only
  // 'd', so the commit leaves 'a' and 'c', the 2 counted below.
  ASSERT_EQ(run("insert into t3 values ('c')"), 1);
  // The name is cut at 30 characters and loses its trailing blanks.
  EXPECT_EQ(rsor::rs_tran_savepoint(s, "sp_one                                 ignored"), 1);
  ASSERT_EQ(run("insert into t3 values ('d')"), 1);
  EXPECT_EQ(rsor::rs_tran_rollback(s, "sp_one                        "), 1);
  EXPECT_EQ(rsor::rs_tran_commit(s), 1);
  EXPECT_EQ(count(), 2);
  // A rollback to a savepoint the session does not have gives the status.
  EXPECT_EQ(rsor::rs_tran_rollback(s, "nosuch"), int(FI_SYS_ERR));
  // A name that is no identifier reaches no statement.
  EXPECT_EQ(rsor::rs_tran_savepoint(s, "x; drop table t3"), 0);
  EXPECT_EQ(count(), 2);
  // A failed commit gives the translated status, never 1.
  setenv("KIVO_OCI_FAIL", "commit|1403|no data found", 1);
  // With no connect block in the call, 1403 becomes FI_SYS_ERR as in the status table, not FI_NOF.
  EXPECT_EQ(rsor::rs_tran_commit(s), int(FI_SYS_ERR));
  unsetenv("KIVO_OCI_FAIL");
  std::string log = sql_log();
  // The line end directly after the name proves that the blanks and the cut-off word were not
  // sent.
  EXPECT_NE(log.find("- SAVEPOINT sp_one\n"), std::string::npos) << log;
  EXPECT_NE(log.find("- ROLLBACK TO SAVEPOINT sp_one\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("drop table t3"), std::string::npos);
}

// Another session: logs on in a forked child, locks row 'a' and waits for
// the word to let go (by commit, or by dying with SIGKILL).
TEST_F(OciStandin, RowLocksBetweenSessions) {
  ASSERT_TRUE(logon());
  ASSERT_EQ(run("create table t4 (k varchar2(8) not null, v varchar2(8) null)"), 1);
  ASSERT_EQ(run("insert into t4 values ('a', '1')"), 1);
  ASSERT_EQ(run("insert into t4 values ('b', '2')"), 1);
  // Without the commit the rows would be gone with this session and the child would find nothing
  // to lock.
  ASSERT_EQ(rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr)), 1);
  // Ends the parent's session before the fork, because an open SQLite connection must not be
  // carried into a child process. Each side then logs on for itself.
  rsor_reset_for_tests();
  ForkSignal held, go;
  pid_t child = fork_run([&] {
    rsor_reset_for_tests();
    if (!logon()) return 1;
    OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
    if (!rsor::rs_exec(c, "select k from t4 where k = 'a' for update nowait")) return 2;
    // Runs on a second connect block but in the same session, so the row lock taken above does not
    // stop it.
    if (run("update t4 set v = 'child' where k = 'a'") != 1) return 3;
    // Posted only when both the lock and the change are in place, so the parent cannot try the row
    // too early.
    held.post();
    // The parent never posts go in this test; the child is still waiting here when it is killed.
    go.wait();
    return 0;
  });
  held.wait();
  ASSERT_TRUE(logon());
  OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
  // Held by the other session: at once without a wait, after it with one.
  EXPECT_EQ(rsor::rs_exec(c, "select k from t4 where k = 'a' for update nowait"), 0);
  uint32_t st = 0;
  EXPECT_EQ(rsor::rs_xlate_stat(&st, 0, c), FI_OTHER_USR_HOLD);
  EXPECT_EQ(rsor::rs_exec(c, "select k from t4 where k = 'a' for update wait 1"), 0);
  EXPECT_EQ(rsor::rs_xlate_stat(&st, 0, c), FI_OTHER_USR_HOLD);
  // Another row is free.
  EXPECT_EQ(rsor::rs_exec(c, "select k from t4 where k = 'b' for update nowait"), 1);
  rsor::rs_logged_free_connect(c, __LINE__);
  // The session dies holding its lock and its uncommitted change.
  kill(child, SIGKILL);
  // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137. Reaping it
  // first also makes sure it is gone before the lock is tried again.
  EXPECT_EQ(fork_reap(child), 128 + SIGKILL);
  c = rsor::rs_logged_get_connect(nullptr, __LINE__);
  EXPECT_EQ(rsor::rs_exec(c, "select k from t4 where k = 'a' for update nowait"), 1);
  ASSERT_TRUE(rsor::rs_exec(c, "select v from t4 where k = 'a'"));
  char v[9] = {};
  OrInd ind{};
  rsor_st.oci.OCIDefineByPos(c->stmt, nullptr, rsor_st.err_hdl, 1, v, 8, OR_VARCHAR2, &ind.ind, &ind.len, &ind.rcode,
                             0);
  ASSERT_EQ(rsor::rs_fetch(c), 1);
  // The old value shows that the update of the killed session was undone along with its lock.
  EXPECT_EQ(std::string(v, ind.len), "1");
  rsor::rs_logged_free_connect(c, __LINE__);
}

// One writer at a time: a second session's change waits for the first one's
// commit through the busy handler, then gives ORA-54.
TEST_F(OciStandin, SecondWriterWaitsThenGetsOra54) {
  ASSERT_TRUE(logon());
  // No commit is needed before the reset: in Oracle a create table commits itself, and both later
  // sessions rely on finding t5.
  ASSERT_EQ(run("create table t5 (k varchar2(8) not null)"), 1);
  rsor_reset_for_tests();
  // Keeps the wait for the other writer short. It is set before the fork so that both processes
  // get it.
  setenv("KIVO_OCI_BUSY_MS", "200", 1);
  ForkSignal held, go;
  pid_t child = fork_run([&] {
    rsor_reset_for_tests();
    if (!logon() || run("insert into t5 values ('child')") != 1) return 1;
    held.post();
    go.wait();
    // The exit code tells the parent how far the child came: 1 for a failed logon or insert, 2 for
    // a failed commit, 0 when all went well.
    return rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr)) == 1 ? 0 : 2;
  });
  held.wait();
  ASSERT_TRUE(logon());
  OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
  // Fails while the child's insert is uncommitted, although the two rows have nothing in common:
  // the whole database takes one writer at a time.
  EXPECT_EQ(rsor::rs_exec_ex(c, "insert into t5 values ('parent')", 1), 0);
  uint32_t st = 0;
  EXPECT_EQ(rsor::rs_xlate_stat(&st, 0, c), FI_OTHER_USR_HOLD);
  go.post();
  // Posting go only lets the child start its commit. Waiting for its exit makes sure the commit is
  // finished before the insert is tried again on the same block.
  EXPECT_EQ(fork_reap(child), 0);
  EXPECT_EQ(rsor::rs_exec_ex(c, "insert into t5 values ('parent')", 1), 1);
  EXPECT_EQ(rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr)), 1);
  rsor::rs_logged_free_connect(c, __LINE__);
}

}  // namespace
