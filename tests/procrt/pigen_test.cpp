// A report process's range frames: the module's own found by kind, range
// field and occurrence; a standard subheading or subtotal generated for a
// level that asks for one and has none, with its child invoking the 0LA
// process; the tables given back as the module gave them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "pl_fixture.h"
#include "procrt/internal/pidata.h"
#include "procrt/pigen.h"
#include "procrt/procrt.h"

namespace {

constexpr uint32_t kGenTestPcfArea = 1000007;

struct GenTestFrame {
  uint8_t type;
  const char* field;  // application and name (25 characters), null: none
  uint16_t occ;
};

struct GenTestLevel {
  const char* field;  // application and name
  uint8_t subh, subt;
};

// An OUTPUT process of TST 01 whose module has the applications given,
// the field TST CUSTNO of its principal file and TST REMARK of another
// area, its frames and two children of its own.
class PiGen : public PlDiskSession {
 protected:
  void SetUp() override {
    PlDiskSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(pc_prep(&pc), 1);
    pcb.invoc[INVOC_TYPE] = PT_OUTPUT;
    put_le32(pc.em + EM_PCF_AREA, kGenTestPcfArea);
    for (const auto& [field, area] : {std::pair<const char*, uint32_t>{"TSTCUSTNO", kGenTestPcfArea},
                                      std::pair<const char*, uint32_t>{"TSTREMARK", 1000009}}) {
      std::vector<uint8_t> f(kCfldSize, ' ');
      std::memset(f.data() + CFLD_AP, ' ', 25);
      std::memcpy(f.data() + CFLD_AP, field, std::strlen(field));
      put_le32(f.data() + CFLD_AREA, area);
      put_sub_rec(pc, PCS_CFLD, f);
    }
    mod = PlModule{};
    mod.em = pc.em;
    pcb.module = &mod;
    pcb.pool = mm_create_pool(nullptr, com->com_gbl_scope, 0);
    pcb.rpt_start = &pcb;
  }
  void TearDown() override {
    pi_free_generated(&pcb);
    if (pcb.pool != nullptr) mm_destroy_pool(pcb.pool);
    PlDiskSession::TearDown();
  }
  void applications(std::initializer_list<const char*> aps) {
    for (const char* ap : aps) {
      std::vector<uint8_t> cap(kCapSize, 0);
      std::memcpy(&cap[CAP_AP], ap, 5);
      put_sub_rec(pc, PCS_CAP, cap);
    }
  }
  // The module's frames (numbered from 1) and two children.
  void frames(const std::vector<GenTestFrame>& list) {
    frm_recs.assign(list.size() + 1, std::vector<uint8_t>(kCfrmSize, 0));
    pcb.frm_cnt = uint16_t(list.size());
    pcb.frm_tbl = static_cast<PiFrmEnt*>(mm_alloc(pcb.pool, sizeof(PiFrmEnt) * (list.size() + 1)));
    std::memset(static_cast<void*>(pcb.frm_tbl), 0, sizeof(PiFrmEnt) * (list.size() + 1));
    for (size_t i = 0; i < list.size(); ++i) {
      uint8_t* f = frm_recs[i + 1].data();
      f[CFRM_TYPE] = list[i].type;
      put_le32(f + CFRM_SEQ, uint32_t(i + 1));
      std::memset(f + CFRM_BRK_AP, ' ', 25);
      if (list[i].field != nullptr) std::memcpy(f + CFRM_BRK_AP, list[i].field, std::strlen(list[i].field));
      put_le16(f + CFRM_BRK_OCC, list[i].occ);
      pcb.frm_tbl[i + 1].frm = f;
    }
    chld_recs.assign(3, std::vector<uint8_t>(kCchldSize, 0));
    pcb.chld_cnt = 2;
    pcb.chld_tbl = static_cast<PiChldEnt*>(mm_alloc(pcb.pool, sizeof(PiChldEnt) * 4));
    std::memset(static_cast<void*>(pcb.chld_tbl), 0, sizeof(PiChldEnt) * 4);
    for (uint32_t i = 1; i <= 2; ++i) pcb.chld_tbl[i].chld = chld_recs[i].data();
  }
  // The range table: the blank level entry, then the levels given.
  void levels(const std::vector<GenTestLevel>& list) {
    rng.assign((list.size() + 1) * kSortEntrySize, ' ');
    put_le16(rng.data() + SORT_COUNT, 0);
    for (size_t i = 0; i < list.size(); ++i) {
      uint8_t* e = rng.data() + (i + 1) * kSortEntrySize;
      std::memcpy(e + SORT_AP, list[i].field, std::strlen(list[i].field));
      put_le16(e + SORT_COUNT, 1);
      e[SORT_STD_SUBH] = list[i].subh;
      e[SORT_STD_SUBT] = list[i].subt;
    }
    pcb.sort_entries = rng.data();
    pcb.sort_count = uint32_t(list.size() + 1);
  }
  // The tables set up as the output executor does for n levels.
  void prepare(uint16_t n) {
    SETUP_INVOC_ARRAYS(&pcb);
    ALLOC_NEW_ARRAYS(&pcb, uint16_t(2 * n));
    RESTORE_INVOC_ARRAYS(&pcb);
  }
  std::string name_of(const uint8_t* chld) const {
    std::string n(reinterpret_cast<const char*>(chld + CCHLD_NAME), 30);
    return n.erase(n.find_last_not_of(' ') + 1);
  }

  PlModule mod;
  std::vector<std::vector<uint8_t>> frm_recs, chld_recs;
  std::vector<uint8_t> rng;
};

// Levels with and without frames of their own: a level's own heading
// frame is found and never replaced; the flags ask for generated ones, a
// subheading only over a field of the principal file.
TEST_F(PiGen, RangeFramesFoundOrGenerated) {
  applications({"TST01", "0LA00"});
  frames({{0, nullptr, 0}, {1, "TSTCUSTNO", 1}, {2, nullptr, 0}});
  levels({{"TSTCUSTNO", 1, 1}, {"TSTREMARK", 1, 0}});
  prepare(3);
  struct Case {
    uint16_t level;
    int kind;
    uint32_t frame;
  } cases[] = {
      {0, 1, 0},  // the whole run: no heading of its own, none wanted
      {0, 2, 3},  // its own footing
      {1, 1, 2},  // its own heading, occurrence 1 counted as 0
      {1, 2, 4},  // a generated subtotal
      {2, 1, 0},  // a subheading over a field of another file
      {2, 2, 0},  // no subtotal wanted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.kind));
    EXPECT_EQ(load_rng_frm_no(&pcb, c.level, c.kind), c.frame);
  }
  EXPECT_EQ(pcb.gen_frm_cnt, 1);
  EXPECT_EQ(pcb.frm_cnt, 4);
  EXPECT_EQ(pcb.chld_cnt, 3);
  // The generated frame and its child.
  const uint8_t* f = pcb.frm_tbl[4].frm;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f[CFRM_TYPE], 2);
  EXPECT_EQ(get_le32(f + CFRM_SEQ), 4u);
  EXPECT_EQ(f[CFRM_IMG_MODE], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + CFRM_BRK_AP), 25), "TSTCUSTNO                ");
  EXPECT_EQ(get_le16(f + CFRM_BRK_OCC), 1);
  EXPECT_EQ(get_le16(f + CFRM_IMG_FIRST), 0);
  EXPECT_EQ(get_le16(f + CFRM_CHLD_FIRST), 3);
  EXPECT_EQ(get_le16(f + CFRM_CHLD_LAST), 3);
  EXPECT_EQ(get_le16(f + CFRM_EP), kInstNoCode);
  const uint8_t* c = pcb.chld_tbl[3].chld;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + CCHLD_AP), 5), "0LA00");
  EXPECT_EQ(c[CCHLD_TYPE], PT_OUTPUT);
  EXPECT_EQ(name_of(c), "STANDARD SUBTOTAL");
  EXPECT_EQ(c[CCHLD_KIND], INVOC_TYPE_SUB);
  EXPECT_EQ(get_le32(c + CCHLD_FRM_SEQ), 4u);
  EXPECT_EQ(get_le32(c + CCHLD_SEQ), 3u);
  // The module's entries are where they were.
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(pcb.frm_tbl[i].frm, frm_recs[i].data());
  for (uint32_t i = 1; i <= 2; ++i) EXPECT_EQ(pcb.chld_tbl[i].chld, chld_recs[i].data());
}

// A subheading over the principal file's field is generated and invokes
// STANDARD SUBHEADING.
TEST_F(PiGen, ASubheadingOverThePrincipalFile) {
  applications({"0LA00"});
  frames({{0, nullptr, 0}});
  levels({{"TSTCUSTNO", 1, 0}});
  prepare(2);
  EXPECT_EQ(load_rng_frm_no(&pcb, 1, 1), 2u);
  ASSERT_NE(pcb.frm_tbl[2].frm, nullptr);
  EXPECT_EQ(pcb.frm_tbl[2].frm[CFRM_TYPE], 1);
  EXPECT_EQ(name_of(pcb.chld_tbl[3].chld), "STANDARD SUBHEADING");
}

// Without levels a subtotal is generated only when the process has
// auto-total records at its depth.
TEST_F(PiGen, WithoutLevelsOnlyOverAutoTotals) {
  applications({"0LA00"});
  frames({{0, nullptr, 0}});
  prepare(1);
  EXPECT_EQ(load_rng_frm_no(&pcb, 0, 2), 0u);  // no auto-total file
  SDB sg{};
  KDB k{};
  init_sdb_func(&sg, 0, 0, 1, SDB_BINARY | SDB_UNSIGNED, ' ');
  INIT_KDB(&k, 0, '+', 1, &sg, 1);
  FDB fdb;
  INIT_FDB(&fdb, FI_KIND_MEM, ATOT_SIZE, 0, &k, 1);
  fdb.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&fdb, "OP", "TB", PATH_TYPE_DATA);
  ASSERT_TRUE(FM_CREATE(&fdb, com->com_proc_scope, 0, 2187, 15, 15));
  pcb.atot_arb = fdb.fdb_arb;
  uint8_t rec[ATOT_SIZE] = {};
  rec[ATOT_DEPTH] = 1;  // a child's totals
  ASSERT_EQ(fm_put_rec(pcb.atot_arb, rec, ATOT_SIZE), 1);
  EXPECT_EQ(load_rng_frm_no(&pcb, 0, 2), 0u);
  EXPECT_EQ(load_rng_frm_no(&pcb, 0, 1), 0u);
  rec[ATOT_DEPTH] = 0;  // the process's own
  ASSERT_EQ(fm_put_rec(pcb.atot_arb, rec, ATOT_SIZE), 1);
  EXPECT_EQ(load_rng_frm_no(&pcb, 0, 2), 2u);
  EXPECT_EQ(name_of(pcb.chld_tbl[3].chld), "STANDARD SUBTOTAL");
  FM_CLOSE(pcb.atot_arb, ARB_CLOSE_SCRATCH);
  pcb.atot_arb = nullptr;
}

// "0LA" missing from the module's applications: the internal error, and
// no frame.
TEST_F(PiGen, WithoutTheRuntimeApplicationTheInternalError) {
  applications({"TST01"});
  frames({{0, nullptr, 0}});
  levels({{"TSTCUSTNO", 1, 1}});
  prepare(2);
  os_reset_for_tests();
  EXPECT_EQ(load_rng_frm_no(&pcb, 1, 2), 0u);
  EXPECT_NE(os_first_sys_err().find("load_rng_frm_no - can't file runtime ap"), std::string::npos)
      << os_first_sys_err();
  EXPECT_EQ(pcb.gen_frm_cnt, 0);
}

// A batch process finds its own frames and generates none.
TEST_F(PiGen, ABatchProcessGeneratesNothing) {
  applications({"0LA00"});
  pcb.invoc[INVOC_TYPE] = PT_ACTION;
  frames({{0, nullptr, 0}, {1, nullptr, 0}, {2, "TSTCUSTNO", 3}});
  levels({{"TSTCUSTNO", 1, 1}});
  prepare(2);
  EXPECT_EQ(load_frm_no(&pcb, 0), 1u);
  EXPECT_EQ(load_frm_no(&pcb, 1), 2u);
  EXPECT_EQ(load_frm_no(&pcb, 5), 0u);
  EXPECT_EQ(load_rng_frm_no(&pcb, 0, 1), 2u);
  EXPECT_EQ(load_rng_frm_no(&pcb, 1, 1), 0u);
  EXPECT_EQ(load_rng_frm_no(&pcb, 1, 2), 0u);  // occurrence 3 is not the level's
  EXPECT_EQ(pcb.gen_frm_cnt, 0);
}

// Deleting the generated frames gives the tables back as the module gave
// them, and the levels' arrays go.
TEST_F(PiGen, DeleteGeneratedFramesLeavesTheModulesTables) {
  applications({"0LA00"});
  frames({{0, nullptr, 0}, {3, nullptr, 0}});
  levels({{"TSTCUSTNO", 1, 1}, {"TSTCUSTNO", 0, 1}});
  prepare(3);
  EXPECT_EQ(load_rng_frm_no(&pcb, 1, 1), 3u);
  EXPECT_EQ(load_rng_frm_no(&pcb, 1, 2), 4u);
  EXPECT_EQ(pcb.gen_frm_cnt, 2);
  pcb.lvl_buf = static_cast<uint16_t*>(mm_alloc(pcb.pool, 8));
  pcb.rng_hdg_frm = static_cast<uint32_t*>(mm_alloc(pcb.pool, 16));
  pcb.rng_ftg_frm = static_cast<uint32_t*>(mm_alloc(pcb.pool, 16));
  pcb.lvl_alloc = 3;
  DELETE_GENERATED_FRAMES(&pcb);
  EXPECT_EQ(pcb.gen_frm_cnt, 0);
  EXPECT_EQ(pcb.frm_cnt, 2);
  EXPECT_EQ(pcb.chld_cnt, 2);
  for (uint32_t i = 1; i <= 2; ++i) EXPECT_EQ(pcb.frm_tbl[i].frm, frm_recs[i].data());
  for (uint32_t i = 1; i <= 2; ++i) EXPECT_EQ(pcb.chld_tbl[i].chld, chld_recs[i].data());
  EXPECT_EQ(pcb.lvl_buf, nullptr);
  EXPECT_EQ(pcb.rng_hdg_frm, nullptr);
  EXPECT_EQ(pcb.rng_ftg_frm, nullptr);
  EXPECT_EQ(pcb.lvl_alloc, 0);
  // The tables can take generated frames again.
  ALLOC_NEW_ARRAYS(&pcb, 4);
  RESTORE_INVOC_ARRAYS(&pcb);
  EXPECT_EQ(load_rng_frm_no(&pcb, 2, 2), 3u);
  EXPECT_EQ(get_le16(pcb.frm_tbl[3].frm + CFRM_CHLD_FIRST), 3);
}

}  // namespace
