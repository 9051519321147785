// The Oracle build's key-range query chains run over the OCI stand-in
// through the Oracle adaptor: each chain's queries, their values bound by
// position, give exactly the rows of the key range in key order.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/odio_write.h"
#include "drivers/internal/orio_select.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "sql_records.h"
#include "sql_sessions.h"
#include "sqlfile_fixture.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/record_suite.h"
#include "support/session.h"
#include "support/tempdir.h"

namespace {

using OrChainRow = std::tuple<std::string, int32_t>;

class OrChainsOnStandin : public testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    sb_cmd_alloc(od_mod);
    rsor_reset_for_tests();
    setenv("KIVO_OCI_LIBS", "", 1);
    setenv("KIVO_OCI_LIB", KIVO_OCI_STANDIN_LIB, 1);
    setenv("KIVO_OCI_DATA", dir_.path().c_str(), 1);
    void* h = dlopen(KIVO_OCI_STANDIN_LIB, RTLD_NOW);
    ASSERT_NE(h, nullptr);
    using SetUser = int (*)(const char*, const char*, const char*, const char**);
    const char* why = nullptr;
    ASSERT_EQ(reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser"))("orcl", "scott", "Chain-9", &why), 0);
    std::snprintf(id_.tbl_nam, sizeof id_.tbl_nam, "t");
    id_.num_nulls = '0';
    id_.marker_style = 1;
    rsor::rs_set_ctl(&id_, 2, "orcl", 4);
    rsor::rs_set_ctl(&id_, 5, "scott", 5);
    rsor::rs_set_ctl(&id_, 6, "Chain-9", 7);
    uint32_t st = 0;
    ASSERT_EQ(rsor::rs_prepare(&st, &id_), 1) << la_sys_err_text();
    rsor::rsor_st.param_marker_type = 1;
    // The map as the Oracle build makes it from the describe: CHAR(4) a,
    // INTEGER b.
    const sqlfile::Field f[2] = {{"a", kElemAlpha, 4}, {"b", kElemBinary, 4, 1, 0, 0, '1'}};
    const uint32_t types[2] = {rsor::OR_CHAR, rsor::OR_INTEGER};
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> e = sqlfile::elem_record(f[i], "T", uint16_t(4 * i), uint32_t(i + 1));
      RsCatalog cat{};
      std::snprintf(cat.col_nam, sizeof cat.col_nam, "%s", f[i].name);
      cat.col_type = int32_t(types[i]);
      cat.col_size = 4;
      std::memcpy(m_[i].col_nam, cat.col_nam, sizeof m_[i].col_nam);
      ASSERT_EQ(rsor::rs_bld_map(&id_, &m_[i], e.data(), &cat), 1);
      m_[i].fld_off = uint16_t(4 * i);
    }
    m_[0].next = &m_[1];
    id_.colmap = &m_[0];
    id_.rec_len = 8;
    run("create table t (a char(4) not null, b number(10,0) not null)");
    for (const char* a : {"AB  ", "BC  ", "CD  ", "DE  "})
      for (int32_t b : {1, 5, 7, 9, 12}) {
        rows_.emplace_back(a, b);
        run("insert into t values ('" + std::string(a) + "', " + std::to_string(b) + ")");
      }
    std::sort(rows_.begin(), rows_.end());
  }
  void TearDown() override {
    id_.colmap = nullptr;
    sb_drop_pool(&id_);
    rsor_reset_for_tests();
    for (const char* v : {"KIVO_OCI_LIBS", "KIVO_OCI_LIB", "KIVO_OCI_DATA"}) unsetenv(v);
  }
  void run(const std::string& text) {
    rsor::OrConnect* c = rsor::rs_logged_get_connect(&id_, __LINE__);
    ASSERT_EQ(rsor::rs_exec_ex(c, text.c_str(), 1), 1) << text;
    rsor::rs_logged_free_connect(c, __LINE__);
  }
  // Every row the chain of queries gives, in order.
  std::vector<OrChainRow> chain(ARB& arb, const KDB& kdb, const FSCB* cnst) {
    OrTree t;
    std::vector<OrChainRow> got;
    if (!append_where(&id_, &arb, &kdb, 0, cnst, &t)) return got;
    rsor::OrConnect* c = rsor::rs_logged_get_connect(&id_, __LINE__);
    for (int guard = 0; guard < 10 && nxt_query_txt(&id_, nullptr, &t); ++guard) {
      EXPECT_EQ(rsor::rs_parse(c, od_mod.cmd_buf), 1);
      rsor::OrInd ind[2 * kSbMaxSegs]{};
      for (int i = 0; i < t.nparams; ++i) {
        rsor::rs_set_null_ind(&ind[i], 0, t.params[i].len);
        EXPECT_EQ(rsor::rs_bind_input(c, i + 1, t.params[i].map, &ind[i], const_cast<uint8_t*>(t.params[i].value),
                                      t.params[i].len),
                  1);
      }
      EXPECT_EQ(rsor::rs_exec(c, nullptr), 1) << od_mod.cmd_buf << " " << la_sys_err_text();
      char a[5] = {};
      int32_t b = 0;
      rsor::OrInd ia{}, ib{};
      rsor::rs_bind(c, 1, &m_[0], &ia, a, 4);
      rsor::rs_bind(c, 2, &m_[1], &ib, &b, 4);
      while (rsor::rs_fetch(c)) got.emplace_back(std::string(a, 4), b);
    }
    rsor::rs_logged_free_connect(c, __LINE__);
    return got;
  }
  TempDir dir_;
  sbid id_{};
  RsColMap m_[2]{};
  std::vector<OrChainRow> rows_;
};

// A row named by its identity and deleted: by its key values (kind 2) and
// by its row id (kind 3), each value bound to the statement's markers.
TEST_F(OrChainsOnStandin, DeleteByKeyValuesAndByRowId) {
  id_.build = SB_BUILD_ORACLE;
  m_[0].rid_next = &m_[1];
  id_.ridmap = &m_[0];
  id_.rid_len = 8;
  RsConnect* c = rs_logged_get_connect(&id_, __LINE__);
  ASSERT_NE(c, nullptr);
  uint8_t ident[8] = {'B', 'C', ' ', ' '};
  put_le32(ident + 4, 7);
  uint32_t st = 0;
  ASSERT_EQ(sb_delete_row(&id_, c, ident, &st), 1) << st << " " << la_sys_err_text();
  EXPECT_STREQ(od_mod.cmd_buf, "delete from t  where ( a = :1 and b = :2 )");
  EXPECT_EQ(sb_delete_row(&id_, c, ident, &st), 0);
  EXPECT_EQ(st, FI_NOF) << "the row is gone";

  // The stand-in's row id of ("CD  ", 9): the 14th row inserted.
  setenv("KIVO_ORACLE_USE_ROWID", "1", 1);
  RsColMap* rid = nullptr;
  ASSERT_EQ(rsor::rs_bld_rowid_map(&id_, "t", &rid, nullptr), 1);
  unsetenv("KIVO_ORACLE_USE_ROWID");
  id_.ridmap = rid;
  id_.rid_len2 = uint16_t(rsor::kOrRowidLen);
  char rowid[20] = "000000000000000014";
  ASSERT_EQ(sb_delete_row(&id_, c, reinterpret_cast<uint8_t*>(rowid), &st), 1) << st << " " << la_sys_err_text();
  EXPECT_STREQ(od_mod.cmd_buf, "delete from t  where ( rowid = :a1 )");
  rs_logged_free_connect(c, __LINE__);
  id_.ridmap = nullptr;
  std::erase(rows_, OrChainRow{"BC  ", 7});
  std::erase(rows_, OrChainRow{"CD  ", 9});
  rsor::OrConnect* oc = rsor::rs_logged_get_connect(&id_, __LINE__);
  ASSERT_EQ(rsor::rs_exec_ex(oc, "select a, b from t order by a, b", 1), 1);
  char a[5] = {};
  int32_t b = 0;
  rsor::OrInd ia{}, ib{};
  rsor::rs_bind(oc, 1, &m_[0], &ia, a, 4);
  rsor::rs_bind(oc, 2, &m_[1], &ib, &b, 4);
  std::vector<OrChainRow> left;
  while (rsor::rs_fetch(oc)) left.emplace_back(std::string(a, 4), b);
  rsor::rs_logged_free_connect(oc, __LINE__);
  EXPECT_EQ(left, rows_) << "exactly the two rows named are gone";
}

std::vector<uint8_t> or_chain_key(const char* a, int32_t b) {
  std::vector<uint8_t> r(8);
  std::string sa = a;
  sa.resize(4, ' ');
  std::memcpy(r.data(), sa.data(), 4);
  put_le32(r.data() + 4, uint32_t(b));
  return r;
}

TEST_F(OrChainsOnStandin, ChainsGiveTheKeyRangeInOrder) {
  SDB sdb[2] = {SDB{1, 0, 4, SDB_TEXT, ' '}, SDB{2, 4, 4, SDB_BINARY, ' '}};
  KDB kdb{};
  kdb.kdb_nseg = 2;
  kdb.kdb_ord = '+';
  kdb.kdb_sdb = sdb;
  struct {
    const char* what;
    uint32_t mod;
    const char* beg_a;
    int32_t beg_b;
    const char* end_a;  // null: no end
    int32_t end_b;
    OrChainRow lo, hi;  // the rows expected: from lo up to hi, inclusive
  } cases[] = {
      {"begin to end across keys", ARB_KEY_AREA, "AB", 5, "CD", 9, {"AB  ", 5}, {"CD  ", 9}},
      {"after the begin value", ARB_KEY_AREA | ARB_AFTER, "AB", 5, "CD", 9, {"AB  ", 7}, {"CD  ", 9}},
      {"one prefix", ARB_KEY_AREA, "BC", 5, "BC", 9, {"BC  ", 5}, {"BC  ", 9}},
      {"begin only", ARB_KEY_AREA, "CD", 7, nullptr, 0, {"CD  ", 7}, {"DE  ", 12}},
      {"from the first record up to an end", ARB_FIRST, "", 0, "BC", 1, {"AB  ", 1}, {"BC  ", 1}},
      {"exact", ARB_KEY_AREA | ARB_EXACT, "DE", 9, nullptr, 0, {"DE  ", 9}, {"DE  ", 9}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> beg = c.mod & ARB_FIRST ? std::vector<uint8_t>{} : or_chain_key(c.beg_a, c.beg_b);
    std::vector<uint8_t> end = c.end_a != nullptr ? or_chain_key(c.end_a, c.end_b) : std::vector<uint8_t>{};
    ARB arb{};
    arb.arb_mod = c.mod;
    arb.arb_key = beg.data();
    arb.arb_key_len = uint16_t(beg.size());
    FSCB r{};
    r.fscb_type = 1;
    r.hi = end.data();
    r.hi_len = uint16_t(end.size());
    std::vector<OrChainRow> want;
    for (const OrChainRow& row : rows_)
      if (!(row < c.lo) && !(c.hi < row)) want.push_back(row);
    EXPECT_EQ(chain(arb, kdb, c.end_a != nullptr ? &r : nullptr), want) << c.what;
  }
}

}  // namespace

namespace {

// The OCI stand-in of a session's directory: the service "orcl" kept
// there and its user scott. A whole session logs on with the session
// user's own kivo password ("login_pwd=$pwd(NAME)" in the FMS Group ORAST,
// the USER record holding it scrambled); the file manager of a test
// process, which has no session user, with the password in its FMS Group.
constexpr const char* kOrSuitePwd = "Rs-Suite-7";

std::string or_login_name() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

// SYSDFLT's ORAST and the session user's USER record.
std::string or_logon_desc() {
  const std::string me = or_login_name();
  return "file SYSDFLT\nrec 0=ORAST 30=u16:5 32=\" \" 289=\"server=orcl;login_name=scott;login_pwd=$pwd(" + me +
         ");\"\n\nfile USER\nrec 0=ADM 3=\"" + me + "\" 266=1" + user_password_fields("ADM", kOrSuitePwd) + "\n";
}

Env or_standin_env(const std::string& dir) {
  return {{"KIVO_OCI_LIBS", ""}, {"KIVO_OCI_LIB", KIVO_OCI_STANDIN_LIB}, {"KIVO_OCI_DATA", dir}};
}

bool or_add_user(const std::string& dir) {
  setenv("KIVO_OCI_DATA", dir.c_str(), 1);
  void* h = dlopen(KIVO_OCI_STANDIN_LIB, RTLD_NOW);
  if (h == nullptr) return false;
  using SetUser = int (*)(const char*, const char*, const char*, const char**);
  const char* why = nullptr;
  return reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser"))("orcl", "scott", kOrSuitePwd, &why) == 0;
}

// A key added to ORDERS of the sample application while its table's file
// has no column map yet: the map comes from the file's ELEMENT records,
// and the new key's index is made on the column of its field.
TEST(OrdersInOracleKeys, ANewIndexTakesItsColumnsFromTheElements) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  rsor_reset_for_tests();
  FmDataDir data(s.dir.path());
  ASSERT_TRUE(data.ok());
  setenv("KIVO_OCI_LIBS", "", 1);
  setenv("KIVO_OCI_LIB", KIVO_OCI_STANDIN_LIB, 1);
  ASSERT_TRUE(or_add_user(s.dir.path()));
  auto id = std::make_unique<sbid>();
  id->build = SB_BUILD_ORACLE;
  std::strcpy(id->tbl_nam, "orders");
  id->num_nulls = '0';
  id->varchar_flag = '0';
  std::memcpy(id->path.path_ap, "0XY", 3);
  std::memcpy(id->path.path_ver, "01", 2);
  std::memcpy(id->path.path_nam, "ORDERS  ", 8);
  std::memcpy(id->path.path_db, "XDB", 3);
  id->path.path_type = PATH_TYPE_DATA;
  rsor::rs_set_ctl(id.get(), 2, "orcl", 4);
  rsor::rs_set_ctl(id.get(), 5, "scott", 5);
  rsor::rs_set_ctl(id.get(), 6, kOrSuitePwd, int(std::strlen(kOrSuitePwd)));
  uint32_t st = 0;
  ASSERT_EQ(rsor::rs_prepare(&st, id.get()), 1) << la_sys_err_text();
  rsor::OrConnect* c = rsor::rs_logged_get_connect(id.get(), __LINE__);
  for (const char* text : {"create table orders (ord_no char(4) not null, ord_text varchar(20) null, ord_cust "
                           "varchar(8) null, ord_amt numeric(9,2) null, orders_fill_37 varchar(963) null)",
                           "create unique index orders_0 on orders ( ord_no )"})
    ASSERT_EQ(rsor::rs_exec_ex(c, text, 1), 1) << text;
  // Key 1 new, on ORD-CUST (offset 24, 8 bytes).
  SDB sdb[2] = {SDB{1, 0, 4, SDB_TEXT, '+'}, SDB{3, 24, 8, SDB_TEXT, '+'}};
  KDB kdb[2] = {KDB{0, '+', 4, 0, 1, &sdb[0]}, KDB{1, '+', 8, KDB_DUP, 1, &sdb[1]}};
  FDB ofdb{}, nfdb{};
  for (FDB* f : {&ofdb, &nfdb}) {
    f->fdb_rlen = 1000;
    f->fdb_org = FI_ORG_INDEXED;
    f->fdb_kdb = kdb;
  }
  ofdb.fdb_nkey = 1;
  nfdb.fdb_nkey = 2;
  ASSERT_EQ(id->colmap, nullptr);
  EXPECT_EQ(rsor::restruct_indexes(id.get(), &nfdb, &ofdb, c, &st), 1) << st << " " << la_sys_err_text();
  rsor::rs_logged_free_connect(c, __LINE__);
  ASSERT_NE(id->colmap, nullptr) << "the map of the file's elements";
  std::string cols;
  for (const RsColMap* m = id->colmap; m != nullptr; m = m->next)
    cols += std::string(m->col_nam) + "@" + std::to_string(m->fld_off) + " ";
  EXPECT_EQ(cols, "ord_no@0 ord_text@4 ord_cust@24 ord_amt@32 orders_fill_37@37 ");
  rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr));
  EXPECT_EQ(run_child({"/usr/bin/sqlite3", s.dir.file("orcl.db"),
                       "select m.name || ':' || i.name from sqlite_master m, pragma_index_info(m.name) i "
                       "where m.type = 'index' and m.tbl_name = 'orders' order by 1"})
                .out,
            "orders_0:ord_no\norders_1:ord_cust\n");
  sb_drop_pool(id.get());
  rsor_reset_for_tests();
  for (const char* v : {"KIVO_OCI_LIBS", "KIVO_OCI_LIB", "KIVO_OCI_DATA"}) unsetenv(v);
}

// Runs a statement on the session's logon (none before the first file).
void or_standin_exec(const char* text) {
  if (rsor::rsor_st.svc_hdl == nullptr) return;
  rsor::OrConnect* c = rsor::rs_logged_get_connect(nullptr, __LINE__);
  if (c == nullptr) return;
  (void)rsor::rs_exec_ex(c, text, 1);
  rsor::rs_logged_free_connect(c, __LINE__);
}

class OracleFiles : public RecordSuiteDriver {
 public:
  std::string name() const override { return "the Oracle build on the OCI stand-in"; }
  void place(FDB* fdb, const std::string&) override {
    fm_commit(1, ' ', 0);
    or_standin_exec("drop table if exists kivo_rs_or");
    INIT_DB_PATH(fdb, "XDB", "0XY", "01", "RSOR", PATH_TYPE_DATA);
  }
  std::string gap(const std::string& c) const override { return sql_records::key_range_gap(c); }
};

class OracleRecords : public testing::Test {
 protected:
  void SetUp() override {
    // Each case logs on to its own directory's service.
    rsor_reset_for_tests();
    for (const auto& [k, v] : or_standin_env(s_.dir.path())) setenv(k.c_str(), v.c_str(), 1);
    setenv("KIVO_SQL_CMD", s_.dir.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "recsuite-run.txt"}), "");
    const std::string desc = tmp_.file("group.txt");
    write_file(desc, std::string("file SYSDFLT\nrec 0=ORAST 30=u16:5 32=\" \" 289=\"server=orcl;login_name=scott;") +
                         "login_pwd=" + kOrSuitePwd + ";\"\n");
    ASSERT_EQ(load_data_dir(s_.dir.path(), desc), "");
    std::remove(desc.c_str());
    ASSERT_TRUE(or_add_user(s_.dir.path()));
    data_ = std::make_unique<FmDataDir>(s_.dir.path());
    ASSERT_TRUE(data_->ok());
  }
  void TearDown() override {
    rsor_reset_for_tests();
    data_.reset();
    for (const char* v : {"KIVO_OCI_LIBS", "KIVO_OCI_LIB", "KIVO_OCI_DATA", "KIVO_SQL_CMD", "KIVO_DBG_CODE",
                          "KIVO_ORACLE_USE_ROWID"})
      unsetenv(v);
  }
  std::string log() { return read_file(s_.dir.file("sql.log")); }
  Session s_;
  TempDir tmp_;
  std::unique_ptr<FmDataDir> data_;
};

// The record suite on a type-5 file: the generic driver over the OCI
// adaptor, logged on through the group's identity record.
TEST_F(OracleRecords, TheRecordSuite) {
  OracleFiles d;
  run_record_suite(d);
  if (HasFailure()) std::cerr << log().substr(0, 200000);
  EXPECT_EQ(log().find(kOrSuitePwd), std::string::npos);
  EXPECT_NE(log().find(" for update nowait"), std::string::npos) << "holds are the server's row locks";
  // The held row is deleted by its key as a bound value, never a literal.
  const std::string l = log();
  const size_t del = l.find(" record id = CCC     \n");
  ASSERT_NE(del, std::string::npos);
  const size_t eol = l.find('\n', del + 22);
  EXPECT_NE(l.substr(del, eol - del).find(" - parse delete from kivo_rs_or  where ( rso_code = :a1 )"), std::string::npos)
      << l.substr(del, 200);
  EXPECT_EQ(l.find("'CCC"), std::string::npos);
}

// The record suite with rows known by their ROWID: every read fetches the
// row id into the record id, and a held row is read again, rewritten and
// deleted by it, the row id always a bound value.
TEST_F(OracleRecords, TheRecordSuiteByRowId) {
  setenv("KIVO_ORACLE_USE_ROWID", "1", 1);
  OracleFiles d;
  run_record_suite(d);
  const std::string l = log();
  EXPECT_NE(l.find("kivo_rs_or.*, ROWID FROM kivo_rs_or"), std::string::npos) << "reads fetch the row id";
  // A held row read again, rewritten and deleted by its row id.
  const size_t held = l.find(" - parse SELECT kivo_rs_or.*, ROWID FROM kivo_rs_or where( ROWID = :a1 ) for update nowait");
  ASSERT_NE(held, std::string::npos);
  const size_t id_at = l.rfind(" record id = ", held);
  ASSERT_NE(id_at, std::string::npos);
  EXPECT_EQ(l.substr(id_at + 13, 19), "00000000000000000" + l.substr(id_at + 30, 1) + "\n")
      << "the row id the read fetched: " << l.substr(id_at, 60);
  EXPECT_NE(l.find(" - parse update kivo_rs_or set rso_code = :a1, rso_num = :a2, rso_text = :a3 where( ROWID = :a4 )\n"),
            std::string::npos);
  EXPECT_NE(l.find(" - parse delete from kivo_rs_or  where ( rowid = :a1 )\n"), std::string::npos);
  EXPECT_NE(l.find(" - parse insert into kivo_rs_or values ( :a1, :a2, :a3 ) returning ROWID into :a4\n"),
            std::string::npos);
  // Row ids are the stand-in's 18 digits: never written into a text.
  for (const char* literal : {"'0000", "ROWID = 0", "rowid = 0"}) EXPECT_EQ(l.find(literal), std::string::npos) << literal;
  if (HasFailure()) std::cerr << l.substr(0, 400000);
}

// Sessions of their own, each a forked child logged on by itself: a held
// row gives the other session 200530 (ORA-54 from the stand-in's row
// lock), a waiting hold gets the row once its holder lets go, and a session
// killed with SIGKILL leaves neither its lock nor its uncommitted changes.
TEST_F(OracleRecords, HoldsBetweenSessions) {
  sql_sessions::holds_between_sessions("RSOR");
  if (HasFailure()) std::cerr << log().substr(0, 200000);
  EXPECT_NE(log().find(" for update nowait"), std::string::npos);
  EXPECT_NE(log().find(" for update\n"), std::string::npos) << "the waiting hold";
}

TEST_F(OracleRecords, AKilledSessionLeavesNoLockAndNoChange) {
  sql_sessions::killed_session_leaves_nothing("RSOR");
  if (HasFailure()) std::cerr << log().substr(0, 200000);
}

}  // namespace

namespace {

// The sample application "0XY" with XDB's ORDERS in the Oracle build on
// the OCI stand-in (service orcl in the session's directory), run as a
// user runs it; no file it writes holds the password in clear.
class OrdersInOracle : public testing::Test {
 protected:
  void SetUp() override {
    std::string sample = read_file(KIVO_SOURCE_DIR "/tools/mkdata/sample.txt");
    const std::string native = "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:1 564=\"   \" 567=\" \"";
    const size_t at = sample.find(native);
    ASSERT_NE(at, std::string::npos);
    sample.replace(at, native.size(), "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:5 22=ORAST 564=\"   \" 567=\" \"");
    if (variable_) {
      // ORDERS with records of variable length.
      const std::string def = "filedef 0XY 01 ORDERS rlen=1000 number=11 number2=12 keys=1 232=u32:1";
      const size_t d = sample.find(def);
      ASSERT_NE(d, std::string::npos);
      sample.insert(d + def.size(), " 18=1");
    }
    sample += "\n" + or_logon_desc();
    const std::string desc = tmp_.file("sample-oracle.txt");
    write_file(desc, sample);
    ASSERT_EQ(load_data_dir(s_.dir.path(), desc), "");
    ASSERT_TRUE(or_add_user(s_.dir.path()));
    unsetenv("KIVO_OCI_DATA");
  }
  ChildResult session(const std::vector<std::string>& args, Env more = {}) {
    Env env = or_standin_env(s_.dir.path());
    env["KIVO_SYS_ERR_LOG"] = s_.dir.file("syserr.log");
    env["KIVO_SQL_CMD"] = s_.dir.file("sql.log");
    env["KIVO_DBG_CODE"] = "0xFFFFFFFF";
    for (const auto& [k, v] : more) env[k] = v;
    return s_.run(args, "", env);
  }
  std::string sql(const std::string& text) {
    return run_child({"/usr/bin/sqlite3", s_.dir.file("orcl.db"), text}).out;
  }
  std::string why() { return read_file(s_.dir.file("syserr.log")) + read_file(s_.dir.file("sql.log")); }
  // ORDER ENTRY adds the third order through its reply script.
  void enter_third_order() {
    const std::string script = tmp_.file("replies.txt");
    write_file(script,
               "option=265\n"
               "value=2,3,0003 value=3,3,\"TWO ERASERS\" option=304\n"
               "option=274\n");
    ChildResult r = session({"-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"},
                            {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s_.dir.file("wm.log")}});
    EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  }
  Session s_;
  TempDir tmp_;
  bool variable_ = false;
};

TEST_F(OrdersInOracle, SetupEntryAndCount) {
  ChildResult r = session({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << why();
  // The table as the Oracle build defines it, its key's index orders_0.
  EXPECT_EQ(sql("select name || ' ' || type || ' ' || \"notnull\" from pragma_table_info('orders')"),
            "ord_no char(4) 1\nord_text varchar(20) 0\nord_cust varchar(8) 0\nord_amt numeric(9,2) 0\n"
            "orders_fill_37 varchar(963) 0\n")
      << why();
  EXPECT_EQ(sql("select name from sqlite_master where type = 'index' and tbl_name = 'orders'"), "orders_0\n");
  EXPECT_EQ(sql("select ord_no || '|' || ord_text from orders order by 1"), "0001|TEN PENCILS\n0002|ONE RULER\n")
      << why();
  enter_third_order();
  r = session({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"});
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_EQ(r.out, "Orders: 3\n") << r.err << why();
  EXPECT_EQ(sql("select ord_no || '|' || ord_text from orders order by 1"),
            "0001|TEN PENCILS\n0002|ONE RULER\n0003|TWO ERASERS\n")
      << why();
  const std::string log = read_file(s_.dir.file("sql.log"));
  EXPECT_NE(log.find("sb_transaction(orio)"), std::string::npos);
  EXPECT_EQ(log.find(kOrSuitePwd), std::string::npos);
  EXPECT_EQ(read_file(s_.dir.file("syserr.log")).find(kOrSuitePwd), std::string::npos);
}

// ORDERS of variable length, its three orders entered; then a field is
// added at the end of ORDERS in the dictionary and ORD RESTR compiles the
// file and CALLs ",DB_RESTRUCT" for its data file: the table gains the
// column in place and keeps its rows, which the next session counts.
class OrdersInOracleRestructure : public OrdersInOracle {
 protected:
  OrdersInOracleRestructure() { variable_ = true; }
  void SetUp() override {
    OrdersInOracle::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_.load({"ddcmpl-run.txt", "ddlayout-run.txt", "rtdsgn-run.txt", "dbrest-run.txt"}), "");
    std::string proc = "process 0XY 01 SUBR \"ORD RESTR\" desc=\"Restructures ORDERS\" save=0 stamp=9000,990\n";
    for (const char* st : {"CREATE 0AD MESSAGE1 N 0 NONE", "CREATE 0AD MESSAGE2 N 0 NONE",
                           "SET 0XY DD-NAME \"\" \"\" 0XY01ORDERS", "PASS 0XY DD-NAME \"\" FIELD N",
                           "PASS 0AD MESSAGE1 \"\" FILE N", "PASS 0AD MESSAGE2 \"\" FILE N", "CALL \"\" ,DD_CMPL \"\" N N 0",
                           "SET 0AD MS1-KEY \"\" \"\" 0XY01ORDERS", "READ 0AD MESSAGE1 1 0 MS1-KEY",
                           "PASS 0AD MS1-COUNT \"\" FIELD N", "PASS 0AD MS1-SEV \"\" FIELD N",
                           "RUN \"\" \"echo $*>>~/run.out\" \"\" N 0", "\"BEG READ\" 0AD MESSAGE2 1",
                           "PASS 0AD MS2-NO \"\" FIELD N", "PASS 0AD MS2-NAME \"\" FIELD N",
                           "RUN \"\" \"echo $*>>~/run.out\" \"\" N 0", "\"END READ\" 0AD MESSAGE2",
                           "CREATE 0XY DBCHG N 0 NONE",
                           "SET 0XY PATHREC \"\" \"\" \" \"", "SET 0XY PTMP \"\" \"\" 0", "SET 0XY PAP \"\" \"\" 0XY",
                           "SET 0XY PVER \"\" \"\" 01", "SET 0XY PFILE \"\" \"\" ORDERS", "SET 0XY PDB \"\" \"\" XDB",
                           "SET 0XY PTYPE \"\" \"\" 1", "PASS 0XY PATHREC \"\" FIELD N", "PASS 0AD MESSAGE1 \"\" FILE N",
                           "PASS 0AD MESSAGE2 \"\" FILE N", "PASS 0XY DBCHG \"\" FILE N",
                           "CALL \"\" ,DB_RESTRUCT \"\" N N 0", "SET 0XY LABEL \"\" \"\" \"restruct\"",
                           "PASS 0XY LABEL \"\" FIELD N", "PASS 0LA \"RETURN CODE\" \"\" FIELD N",
                           "RUN \"\" \"echo $*>>~/run.out\" \"\" N 0", "CLOSE 0XY DBCHG N", "END"})
      proc += std::string("stmt 0XY 01 SUBR \"ORD RESTR\" ep=1 ") + st + "\n";
    write_file(tmp_.file("ord-restr.txt"), proc);
    ASSERT_EQ(load_data_dir(s_.dir.path(), tmp_.file("ord-restr.txt")), "");
  }
};

TEST_F(OrdersInOracleRestructure, AFieldAddedAtTheEndIsAColumnInPlace) {
  ChildResult r = session({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << why();
  enter_third_order();
  ASSERT_EQ(sql("select count(*) from orders"), "3\n") << why();
  const std::string columns = sql("select group_concat(name, ' ') from pragma_table_info('orders')");
  write_file(tmp_.file("grow.txt"),
             "domain 0XY 01 ORD-NOTE-D type=4 storage=1 len=10\n"
             "field 0XY 01 ORD-NOTE domain=ORD-NOTE-D file=ORDERS seq=6\n");
  ASSERT_EQ(load_data_dir(s_.dir.path(), tmp_.file("grow.txt")), "");
  const std::string log = s_.dir.file("restruct.log");
  std::remove(s_.dir.file("run.out").c_str());
  // DD_SUMMARY_FILE: the compile does not take ORDERS' layout for current.
  r = session({"-a=0XY", "-t=subr", "-p=ord_restr", "-d=XDB"}, {{"KIVO_RESTRUCT_LOG", log}, {"DD_SUMMARY_FILE", "1"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_EQ(read_file(s_.dir.file("run.out")), "0 0\nrestruct 104260\n") << r.out << r.err << why();
  EXPECT_NE(read_file(log).find("Using quick restructure strategy\n"), std::string::npos) << read_file(log);
  // One column more, in place: the three rows as they were.
  EXPECT_EQ(sql("select group_concat(name, ' ') from pragma_table_info('orders')"),
            columns.substr(0, columns.size() - 1) + " ord_note\n");
  EXPECT_EQ(sql("select ord_no || '|' || ord_text from orders order by 1"),
            "0001|TEN PENCILS\n0002|ONE RULER\n0003|TWO ERASERS\n");
  EXPECT_NE(read_file(s_.dir.file("sql.log")).find("ALTER TABLE orders ADD( ord_note"), std::string::npos);
  r = session({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"});
  EXPECT_EQ(r.out, "Orders: 3\n") << r.err << why();
  for (const char* f : {"sql.log", "syserr.log", "restruct.log", "run.out"})
    EXPECT_EQ(read_file(s_.dir.file(f)).find(kOrSuitePwd), std::string::npos) << f;
}

// The group ORAID names no password: the login comes from the group's
// identity record in PASSWD for XDB (its password scrambled for XDB),
// which an installed data directory's dictionary must describe to open.
TEST(OrdersInOracleIdentity, LogonThroughTheGroupsIdentityRecord) {
  Session s;
  TempDir tmp;
  std::string sample = read_file(KIVO_SOURCE_DIR "/tools/mkdata/sample.txt");
  const std::string native = "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:1 564=\"   \" 567=\" \"";
  const size_t at = sample.find(native);
  ASSERT_NE(at, std::string::npos);
  sample.replace(at, native.size(), "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:5 22=ORAID 564=\"   \" 567=\" \"");
  com_fill();
  const std::string stored = stored_password("XDB", kOrSuitePwd);
  std::string pwd_fields;
  for (size_t i = 0; i < stored.size(); ++i)
    pwd_fields += " " + std::to_string(39 + i) + "=u8:" + std::to_string(uint8_t(stored[i]));
  sample += "\nfile SYSDFLT\nrec 0=ORAID 30=u16:5 32=\" \" 289=\"server=orcl;\"\n\nfile PASSWD\nrec 0=ORAID 30=u16:5 32=XDB "
            "35=u32:4294967295" + pwd_fields + " 104=scott 184=1\n";
  write_file(tmp.file("sample-oracle.txt"), sample);
  ASSERT_EQ(load_data_dir(s.dir.path(), tmp.file("sample-oracle.txt")), "");
  ASSERT_TRUE(or_add_user(s.dir.path()));
  unsetenv("KIVO_OCI_DATA");
  Env env = or_standin_env(s.dir.path());
  env["KIVO_SYS_ERR_LOG"] = s.dir.file("syserr.log");
  env["KIVO_SQL_CMD"] = s.dir.file("sql.log");
  env["KIVO_DBG_CODE"] = "0xFFFFFFFF";
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "", env);
  const std::string log = read_file(s.dir.file("sql.log"));
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("syserr.log")) << log.substr(0, 3000);
  EXPECT_NE(log.find("login to \"orcl\" as scott\n"), std::string::npos) << log.substr(0, 3000);
  EXPECT_EQ(log.find(kOrSuitePwd), std::string::npos);
  EXPECT_EQ(run_child({"/usr/bin/sqlite3", s.dir.file("orcl.db"), "select count(*) from orders"}).out, "2\n");
}

}  // namespace

namespace {

// The README's example: tests/data/sample-oracle.txt with the session
// user's login name written in, the stand-in's user scott with that user's
// own kivo password (FMS Group "login_pwd=$pwd(NAME)").
TEST(OrdersInOracleReadme, ReadmeExample) {
  Session s;
  TempDir tmp;
  const std::string me = or_login_name();
  ASSERT_FALSE(me.empty());
  std::string desc = read_file(KIVO_SOURCE_DIR "/tests/data/sample-oracle.txt");
  for (size_t at; (at = desc.find("@LOGIN@")) != std::string::npos;) desc.replace(at, 7, me);
  write_file(tmp.file("oracle.txt"), desc);
  write_file(tmp.file("user.txt"),
             "file USER\nrec 0=ADM 3=\"" + me + "\" 266=1" + user_password_fields("ADM", kOrSuitePwd) + "\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  ASSERT_EQ(load_data_dir(s.dir.path(), tmp.file("user.txt")), "");
  ASSERT_EQ(load_data_dir(s.dir.path(), tmp.file("oracle.txt")), "");
  setenv("KIVO_OCI_DATA", s.dir.path().c_str(), 1);
  void* h = dlopen(KIVO_OCI_STANDIN_LIB, RTLD_NOW);
  ASSERT_NE(h, nullptr);
  using SetUser = int (*)(const char*, const char*, const char*, const char**);
  const char* why = nullptr;
  ASSERT_EQ(reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser"))("kivo_sample", "scott", kOrSuitePwd, &why), 0);
  unsetenv("KIVO_OCI_DATA");
  Env env = or_standin_env(s.dir.path());
  env["KIVO_SYS_ERR_LOG"] = s.dir.file("syserr.log");
  env["KIVO_SQL_CMD"] = s.dir.file("sql.log");
  auto logs = [&] { return read_file(s.dir.file("syserr.log")) + read_file(s.dir.file("sql.log")); };
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=ora_orders_setup", "-d=XDB"}, "", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err << logs();
  r = s.run({"-a=0XY", "-t=subr", "-p=count_ora_orders", "-d=XDB"}, "", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err << logs();
  EXPECT_EQ(r.out, "Oracle orders: 2\n") << r.err << logs();
  r = run_child({"/usr/bin/sqlite3", s.dir.file("kivo_sample.db"), "select ora_no || '|' || ora_text from ordora"});
  EXPECT_EQ(r.out, "0001|TEN PENCILS\n0002|ONE RULER\n") << r.err;
  EXPECT_EQ(logs().find(kOrSuitePwd), std::string::npos);
}

}  // namespace

