// The active query's query files: the session's query ids, opening the
// files of one process, and the comparison of a built query's copies with
// its query files.
#include "procrt/pbqry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "query_fixture.h"

namespace {

TEST(PbQueryIds, StartAtOneAndStepByTwenty) {
  pbqry_reset_for_tests();
  EXPECT_EQ(pb_next_qid(), 1u);
  EXPECT_EQ(pb_next_qid(), 21u);
  EXPECT_EQ(pb_next_qid(), 41u);
  pbqry_reset_for_tests();
  EXPECT_EQ(pb_next_qid(), 1u);
}

TEST(PbFqryKey, ScopeApplicationAndProcessName) {
  uint8_t key[kFqryKeyLen];
  char name[30];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "ORDERS", 6);
  pb_fqry_key(key, 7, "TST", name);
  EXPECT_EQ(get_le32(key + FQRY_SCOPE), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key + FQRY_AP), 3), "TST");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key + FQRY_NAME), 6), "ORDERS");
}

class PbQueryFiles : public QuerySession {
 protected:
  static constexpr uint32_t kNo = 5;  // temporary number and scope of the query files
  char proc_[30];

  void SetUp() override {
    QuerySession::SetUp();
    std::memset(proc_, ' ', sizeof proc_);
    std::memcpy(proc_, "ORDERS", 6);
  }
  // Writes a record of the process into a query file of this test.
  void put(void (*init)(FDB*, KDB*, SDB*, uint32_t), std::vector<uint8_t> rec, bool create) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sg[kSysMaxSegs];
    init(&f, k, sg, kNo);
    if (create) ASSERT_EQ(FM_CREATE(&f, kNo, 10, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    else ASSERT_EQ(FM_OPEN(&f, kNo, 0, 15, 15), 1) << f.fdb_stat;
    ARB* a = f.fdb_arb;
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
    ASSERT_EQ(FM_CLOSE(a, 0), 1);
  }
  std::vector<uint8_t> rec(size_t len, const char* ap, uint32_t seq_off, uint32_t seq) {
    std::vector<uint8_t> r(len, ' ');
    std::memcpy(r.data(), ap, 3);
    std::memcpy(r.data() + 3, proc_, 30);
    if (seq_off != 0) put_le32(r.data() + seq_off, seq);
    return r;
  }
  std::vector<uint8_t> qslct(uint32_t seq, const char* value) {
    std::vector<uint8_t> r = rec(kQslctSize, "TST", QSLCT_SEQ, seq);
    r[QSLCT_KIND] = kQslctKindMain;
    std::memcpy(r.data() + QSLCT_VALUE, value, std::strlen(value));
    r[QSLCT_REL] = '1';
    r[QSLCT_ACTIVE] = '1';
    return r;
  }
  // A query of the process with its copies taken from the query files.
  PbQuery& copied() {
    RowSource none;
    PbQuery& q = query(none);
    q.scope = kNo;
    std::memcpy(q.name, proc_, 30);
    ARB* p = open_qfi(kNo, kNo, "QPARM", "TST", proc_);
    ARB* l = open_qfi(kNo, kNo, "QSLCT", "TST", proc_);
    ARB* s = open_qfi(kNo, kNo, "QSORT", "TST", proc_);
    EXPECT_NE(p, nullptr);
    pb_copy_specs(&q, p, l, s);
    for (ARB* a : {p, l, s}) FM_CLOSE(a, 0);
    return q;
  }
  void files() {
    put(INIT_QPARM_FDB, rec(kQparmSize, "TST", 0, 0), true);
    put(INIT_QPARM_FDB, rec(kQparmSize, "OTH", 0, 0), false);  // another process's query
    put(INIT_QSLCT_FDB, qslct(1, "A"), true);
    put(INIT_QSLCT_FDB, qslct(2, "B"), false);
    put(INIT_QSORT_FDB, rec(kQsortSize, "TST", QSORT_LEVEL, 1), true);
  }
};

TEST_F(PbQueryFiles, AMissingQparmGivesNoQueryAndQtagIsOptional) {
  EXPECT_EQ(open_qfi(kNo, kNo, "QPARM", "TST", proc_), nullptr);
  EXPECT_EQ(open_qfi(kNo, kNo, "QTAG", "TST", proc_), nullptr);
  ARB* made = open_qfi(kNo, kNo, "QSLCT", "TST", proc_);  // made when missing
  ASSERT_NE(made, nullptr);
  FM_CLOSE(made, 0);
}

TEST_F(PbQueryFiles, CopiesHoldOnlyTheProcesssRecords) {
  files();
  PbQuery& q = copied();
  EXPECT_EQ(std::memcmp(q.qparm.data(), "TST", 3), 0);
  EXPECT_EQ(q.qslcts.size(), 2u);
  EXPECT_EQ(q.qsorts.size(), 1u);
  EXPECT_EQ(pb_compatible(&q, nullptr), 1);
}

TEST_F(PbQueryFiles, ChangingOneConditionOrAddingOneMakesTheQueryIncompatible) {
  files();
  PbQuery& q = copied();
  ASSERT_EQ(pb_compatible(&q, nullptr), 1);
  // The condition 2 changes its value.
  ARB* l = open_qfi(kNo, kNo, "QSLCT", "TST", proc_);
  std::vector<uint8_t> want = qslct(2, "B"), now = qslct(2, "C");
  l->arb_rec = want.data();
  l->arb_rlen = kQslctSize;
  l->arb_key_no = 0;
  l->arb_mod = ARB_HOLD;
  ASSERT_EQ(fm_read(l), 1) << l->arb_stat;
  l->arb_rec = now.data();
  l->arb_cur_len = kQslctSize;
  l->arb_mod = 0;
  ASSERT_EQ(fm_rewrite(l), 1) << l->arb_stat;
  FM_CLOSE(l, 0);
  EXPECT_EQ(pb_compatible(&q, nullptr), 0);
  // Copied again, it is compatible; one more QSORT record is not.
  PbQuery& again = copied();
  EXPECT_EQ(pb_compatible(&again, nullptr), 1);
  put(INIT_QSORT_FDB, rec(kQsortSize, "TST", QSORT_LEVEL, 2), false);
  EXPECT_EQ(pb_compatible(&again, nullptr), 0);
}

}  // namespace

namespace {

class PbBuild : public PbQueryFiles {
 protected:
  SCB scb_for_proc() {
    SCB scb{};
    scb.scb_type = 3;
    std::memcpy(scb.scb_proc, "TST01", 5);
    std::memcpy(scb.scb_proc + 5, proc_, 30);
    return scb;
  }
};

TEST_F(PbBuild, AQueryIsBuiltFromItsFilesAndKeepsAGivenId) {
  uint32_t saved = com->com_scope_lvl;
  com->com_scope_lvl = kNo;
  SCB scb = scb_for_proc();
  EXPECT_EQ(pb_bld_fqry(&scb, nullptr, 0, nullptr, nullptr), nullptr);  // no QPARM yet
  files();
  PbQuery* q = pb_bld_fqry(&scb, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->qid, 21u);  // the failed build took id 1
  EXPECT_EQ(q->qslcts.size(), 2u);
  EXPECT_EQ(pb_compatible(q, &scb), 1);
  PbQuery* rebuilt = pb_bld_fqry(&scb, nullptr, q->qid, nullptr, nullptr);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->qid, q->qid);
  PbQuery* next = pb_bld_fqry(&scb, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->qid, 41u);
  for (PbQuery* each : {q, rebuilt, next}) pb_shutdown(each);
  com->com_scope_lvl = saved;
}

}  // namespace
