// The Oracle build's key-range query chains run over the OCI stand-in
// through the Oracle adaptor: each chain's queries, their values bound by
// position, give exactly the rows of the key range in key order.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/orio_select.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "sqlfile_fixture.h"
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
