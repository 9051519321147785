// The active query's query files: the session's query ids, opening the
// files of one process, and the comparison of a built query's copies with
// its query files.
#include "executors/executors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "procrt/internal/pidata.h"
#include "filemgr/layouts.h"
#include "support/dictfiles.h"
#include "support/profile.h"
#include "mkdata.h"
#include "query_fixture.h"
#include "rtlib/rtlib.h"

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

  // Read once per test program, before any file manager starts.
  static void SetUpTestSuite() { dict_design(); }
  void SetUp() override {
    QuerySession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dict_design_load(), "");
    std::memset(proc_, ' ', sizeof proc_);
    std::memcpy(proc_, "ORDERS", 6);
  }
  // Writes a record of the process into a query file of this test.
  void put(void (*init)(FDB*, KDB*, SDB*, uint32_t), std::vector<uint8_t> rec, bool create) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sg[kSysMaxSegs];
    init(&f, k, sg, kNo);
    if (create) ASSERT_EQ(FM_CREATE(&f, kNo, 10, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    else ASSERT_EQ(FM_OPEN(&f, kNo, f.fdb_opt, 15, 15), 1) << f.fdb_stat;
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
    r[QSLCT_ACTIVE] = '0';  // disabled: a build of these files names no field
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
    std::vector<uint8_t> off = rec(kQsortSize, "TST", QSORT_LEVEL, 1);
    off[QSORT_ACTIVE] = '0';  // like the conditions: no field to know
    put(INIT_QSORT_FDB, off, true);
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
  // The query is built at the scope it belongs to (the attaching process's).
  void SetUp() override {
    PbQueryFiles::SetUp();
    saved_scope_ = com->com_scope_lvl;
    com->com_scope_lvl = kNo;
  }
  void TearDown() override {
    com->com_scope_lvl = saved_scope_;
    PbQueryFiles::TearDown();
  }
  uint32_t saved_scope_ = 0;
  SCB scb_for_proc() {
    SCB scb{};
    scb.scb_type = 3;
    scb.scb_word = kNo;
    std::memcpy(scb.scb_proc, "TST01", 5);
    std::memcpy(scb.scb_proc + 5, proc_, 30);
    scb.scb_pflg[1] = 4;
    return scb;
  }
};

TEST_F(PbBuild, AQueryIsBuiltFromItsFilesRegisteredAndKeepsAGivenId) {
  SCB scb = scb_for_proc();
  EXPECT_EQ(pb_bld_fqry(&scb, nullptr, 0, nullptr, nullptr), nullptr);  // no QPARM yet
  files();
  PbQuery* q = pb_bld_fqry(&scb, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->qid, 1u);  // the build without QPARM took no id
  EXPECT_EQ(q->qslcts.size(), 2u);
  EXPECT_EQ(pb_compatible(q, &scb), 1);
  EXPECT_EQ(find_fqry(kNo, "TST", proc_), q);
  uint32_t id = q->qid;
  pb_shutdown(q);
  EXPECT_EQ(find_fqry(kNo, "TST", proc_), nullptr);
  PbQuery* rebuilt = pb_bld_fqry(&scb, nullptr, id, nullptr, nullptr);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->qid, id);
  pb_shutdown(rebuilt);
  PbQuery* next = pb_bld_fqry(&scb, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->qid, 21u);
  pb_shutdown(next);
}

// ---------------------------------------------------------------- a whole query through the browse stream

// The PCF of the orders: NO (4, key 0, unique), REGION (2, key 1 with
// duplicates), AMOUNT (signed binary 4), NAME (6).
constexpr uint16_t kOrdLen = 16;
constexpr uint16_t kNo_ = 0, kRegion = 4, kAmount = 6, kName = 10;

struct Order {
  const char* no;
  const char* region;
  int32_t amount;
  const char* name;
};

// The ELEMENT records the build reads, by name (the test's PCF name is
// filled in when the file exists).
std::vector<std::vector<uint8_t>> g_elems;

int test_delem(const char*, const char*, const char* name22, uint8_t* delem) {
  for (const auto& e : g_elems)
    if (std::memcmp(e.data() + delem_off::name, name22, delem_off::kNameLen) == 0) {
      std::memcpy(delem, e.data(), kDelemSize);
      return 1;
    }
  return 0;
}

class PbWholeQuery : public PbBuild {
 protected:
  void SetUp() override {
    PbBuild::SetUp();
    ii_reset_for_tests();  // the compiled selection runs through the handler table
    ASSERT_EQ(ii_init(), 1);  // the runtime routines the read loop CALLs
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    pb_init();
    qslct_made_ = qsort_made_ = false;
    h_ = nullptr;
    SDB* sg = sdb_;
    fm_parse_keys(("0:4 | dup 4:2"), kdb_, 2, sg, 2, 0, '+');
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, kOrdLen, 0, kdb_, 2);
    f.fdb_org = FI_ORG_INDEXED;
    INIT_UNIQUE_PATH(&f, "PB", "OR", PATH_TYPE_DATA);
    std::memcpy(f.fdb_path.path_nam, "ORDERS  ", 8);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    pcf_ = f.fdb_arb;
    pcf_->arb_rec = buf_;
    pcf_->arb_rlen = pcf_->arb_cur_len = kOrdLen;
    const PATH* path = fm_path(pcf_);
    g_elems.clear();
    elem("NO", false, kNo_, 4);
    elem("REGION", false, kRegion, 2);
    elem("AMOUNT", true, kAmount, 4);
    elem("NAME", false, kName, 6);
    elem("ELSEWHERE", false, 0, 4);
    for (auto& e : g_elems)
      if (std::memcmp(e.data() + delem_off::name, "ELSEWHERE", 9) != 0) std::memcpy(e.data() + delem_off::file, path->path_nam, 8);
    keep_ = pb_set_delem_fn(test_delem);
    hand_library();
  }
  // The statement library of "0LA" whose CALL hands a loop's record over
  // (tests/data/query-loop-0la.txt), with the design files it is kept in.
  static void hand_library() {
    std::string err;
    ASSERT_EQ(mkdata_load_text(
                  dict_entries_text("0LA", "00") +
                      "process 0LA 00 SUBR \"PROCESS QUERY RECORD\" desc=\"Hands the query's record over\" save=0 "
                  "stamp=9000,900\n"
                  "stmt 0LA 00 SUBR \"PROCESS QUERY RECORD\" ep=1 CALL \"\" \",PB_PROCESS_REC\" \"\" N N 0\n",
                  &err),
              1)
        << err;
  }
  void TearDown() override {
    pb_hand_loop_for_tests(false);
    pb_set_delem_fn(keep_);
    if (h_ != nullptr) fm_detach(h_);
    for (PbQuery* q : {find_fqry(kNo, "TST", proc_)})
      if (q != nullptr) pb_cleanup(kNo, "TST", proc_);
    PbBuild::TearDown();
  }
  static void elem(const char* name, bool binary, uint16_t off, uint16_t len) {
    std::vector<uint8_t> e(kDelemSize, 0);
    if (binary) {
      INIT_NUM_DELEM(e.data(), len, 9);
      std::memcpy(e.data() + delem_off::st_mask, "-999999999", 10);  // signed, as the dictionary writes it
    } else {
      INIT_ALP_DELEM(e.data(), len);
    }
    std::memset(e.data() + delem_off::name, ' ', delem_off::kNameLen);
    std::memcpy(e.data() + delem_off::name, name, std::strlen(name));
    put_le16(e.data() + delem_off::offset, off);
    std::memset(e.data() + delem_off::file, ' ', 8);
    g_elems.push_back(e);
  }
  void order(const Order& o) {
    uint8_t r[kOrdLen];
    std::memset(r, ' ', sizeof r);
    std::memcpy(r + kNo_, o.no, std::strlen(o.no));
    std::memcpy(r + kRegion, o.region, std::strlen(o.region));
    put_le32(r + kAmount, uint32_t(o.amount));
    std::memcpy(r + kName, o.name, std::strlen(o.name));
    pcf_->arb_rec = r;
    pcf_->arb_rlen = pcf_->arb_cur_len = kOrdLen;
    pcf_->arb_mod = 0;
    ASSERT_EQ(fm_write(pcf_), 1) << pcf_->arb_stat;
    pcf_->arb_rec = buf_;
  }
  // A condition: field, relation digit, constant or (field_ref) a field,
  // which is then preferred for the key range (a field bounds it only so).
  void cond(uint32_t seq, const char* field, char rel, const char* value, bool field_ref = false) {
    std::vector<uint8_t> r = rec(kQslctSize, "TST", QSLCT_SEQ, seq);
    r[QSLCT_KIND] = kQslctKindMain;
    std::memcpy(r.data() + QSLCT_FLD_AP, "TST", 3);
    std::memcpy(r.data() + QSLCT_FLD_NAME, field, std::strlen(field));
    if (field_ref) {
      std::memcpy(r.data() + QSLCT_SRC_AP, "TST", 3);
      r[QSLCT_START] = r[QSLCT_END] = '1';
    }
    std::memcpy(r.data() + QSLCT_VALUE, value, std::strlen(value));
    r[QSLCT_REL] = uint8_t(rel);
    r[QSLCT_ACTIVE] = '1';
    put(INIT_QSLCT_FDB, r, !qslct_made_);
    qslct_made_ = true;
  }
  void sort(uint32_t seq, const char* field, char order) {
    std::vector<uint8_t> r = rec(kQsortSize, "TST", QSORT_LEVEL, seq);
    std::memcpy(r.data() + QSORT_FLD_AP, "TST", 3);
    std::memcpy(r.data() + QSORT_FLD_NAME, field, std::strlen(field));
    r[QSORT_ORDER] = uint8_t(order);
    r[QSORT_ACTIVE] = '1';
    put(INIT_QSORT_FDB, r, !qsort_made_);
    qsort_made_ = true;
  }
  void statement(const char* text) {
    std::vector<uint8_t> r = rec(kQparmSize, "TST", 0, 0);
    std::memcpy(r.data() + QPARM_SLCT8, text, std::strlen(text));
    put(INIT_QPARM_FDB, r, true);
  }
  // The records delivered through a browse stream attached for the query
  // (of the query files of number `no`), by their numbers.
  std::vector<std::string> browse(void (*attached)(PbQuery*) = nullptr, SCB* more = nullptr, uint32_t no = kNo) {
    SCB scb = scb_for_proc();
    scb.scb_word = no;
    scb.scb_next = more;
    scb.scb_pflg[1] = mode_;
    FAD fad{&scb, nullptr};
    h_ = FM_ATTACH(pcf_, &fad, no);
    EXPECT_NE(h_, nullptr) << pcf_->arb_stat;
    std::vector<std::string> seen;
    if (h_ == nullptr) return seen;
    if (attached != nullptr) attached(find_fqry(no, "TST", proc_));
    uint8_t r[kOrdLen];
    h_->arb_rec = r;
    h_->arb_rlen = h_->arb_cur_len = kOrdLen;
    for (int i = 0; i < 100; ++i) {
      h_->arb_mod = 0;
      if (!fm_rdnxt(h_)) {
        EXPECT_EQ(h_->arb_stat, FI_EOF);
        break;
      }
      seen.emplace_back(reinterpret_cast<char*>(r + kNo_), 4);
    }
    return seen;
  }
  // The fields come from the ELEMENT dictionary of TST 01 holding these
  // element lines (kivo-mkdata).
  static void element_dictionary(const char* elements) {
    pb_set_delem_fn(nullptr);
    std::string err;
    ASSERT_EQ(mkdata_load_text(
dict_entries_text("TST", "01", 93, {"ELEMENT"}) + elements,
                  &err),
              1)
        << err;
  }
  // The key range of order numbers 0004 to 0008 (key 0).
  static SCB nos_0004_to_0008() {
    SCB range{};
    range.scb_type = 1;
    range.scb_key_no = 0;
    range.scb_lo = reinterpret_cast<const uint8_t*>("0004");
    range.scb_lo_len = 4;
    range.scb_hi = reinterpret_cast<const uint8_t*>("0008");
    range.scb_hi_len = 4;
    return range;
  }
  // The orders, and the query "1 AND 2" of region N and an amount of at
  // least 100, sorted by name.
  void region_n_from_100_by_name() {
    orders();
    statement("1 AND 2");
    cond(1, "REGION", '1', "N");
    cond(2, "AMOUNT", '2', "100");
    sort(1, "NAME", '+');
  }
  // A pending query at this test's level, copied with the level's query
  // files to level `to`. The process was never suspended: no SUSPEND file
  // of its own to load.
  void copy_pending(uint32_t to) {
    ASSERT_EQ(qp_init(), 1);
    uint8_t stamp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PATH pend;
    qp_suspend_path(&pend, "TST", "01", stamp, kNo);
    FDB f;
    qp_suspend_fdb(&f, pend);
    ASSERT_EQ(FM_CREATE(&f, kNo, 4, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
    ASSERT_EQ(qp_pend_add(pend), 1);
    qp_copy_pend(to, kNo);
    pb_on_load_suspend(nullptr, nullptr);
  }
  void orders() {
    const Order all[] = {
        {"0001", "N", 150, "delta"}, {"0002", "S", 500, "alpha"}, {"0003", "N", 90, "alpha"},
        {"0004", "N", 100, "bravo"}, {"0005", "N", 700, "alpha"}, {"0006", "E", 300, "alpha"},
        {"0007", "N", 250, "bravo"}, {"0008", "N", -5, "delta"},  {"0009", "N", 100, "alpha"},
    };
    for (const Order& o : all) order(o);
  }

  KDB kdb_[2];
  SDB sdb_[2];
  ARB* pcf_ = nullptr;
  ARB* h_ = nullptr;
  uint8_t buf_[kOrdLen] = {};
  PbDelemFn keep_ = nullptr;
  bool qslct_made_ = false, qsort_made_ = false;
  uint8_t mode_ = 4;  // the update mode browse attaches with
};

// A level's query files copied with its pending queries to a new number
// select and sort the same records there; the original's stay as they were.
TEST_F(PbWholeQuery, AQueryCopiedToANewNumberSelectsTheSameRecords) {
  region_n_from_100_by_name();
  const std::vector<std::string> want{"0005", "0009", "0004", "0007", "0001"};
  constexpr uint32_t kNew = kNo + 1;
  ASSERT_NO_FATAL_FAILURE(copy_pending(kNew));

  // The new family's process attaches at its own level.
  com->com_scope_lvl = kNew;
  EXPECT_EQ(browse(nullptr, nullptr, kNew), want);
  fm_detach(h_);
  h_ = nullptr;
  pb_cleanup(kNew, "TST", proc_);
  // The original level's query is as it was.
  com->com_scope_lvl = kNo;
  EXPECT_EQ(browse(), want);
  qp_reset_for_tests();
}

// "1 AND 2" over region N and an amount of at least 100, sorted by name:
// the selected records in name order, equal names in reading order (the
// region key's order, then the record number).
TEST_F(PbWholeQuery, ASelectionAndASortRunThroughTheBrowseStream) {
  region_n_from_100_by_name();
  EXPECT_EQ(browse(), (std::vector<std::string>{"0005", "0009", "0004", "0007", "0001"}));
  PbQuery* q = find_fqry(kNo, "TST", proc_);
  ASSERT_NE(q, nullptr);
  // The region key was read (EQ on its only segment), from N on.
  ASSERT_NE(q->loop, nullptr);
  ASSERT_GE(q->loop->slct.chosen, 0);
  EXPECT_EQ(q->loop->slct.plans[size_t(q->loop->slct.chosen)].key_no, 1);
  EXPECT_NE(q->loop->code, nullptr);  // the selection ran compiled
  EXPECT_EQ(q->n_selected, 5u);
  EXPECT_EQ(q->n_rej_expr, 2u);  // 0003 and 0008: the other regions are never read
  EXPECT_EQ(q->levels, 1u);
}

// Descending sorts, an OR, a field on the right and no sort at all.
TEST_F(PbWholeQuery, TheSelectedSetAndOrderFollowTheStatementsAndSorts) {
  struct Case {
    const char* name;
    const char* stmt;
    std::vector<std::tuple<uint32_t, const char*, char, const char*, bool>> conds;
    std::vector<std::pair<const char*, char>> sorts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"OR, amount descending", "1 OR 2", {{1, "REGION", '1', "S", false}, {2, "AMOUNT", '3', "600", false}},
       {{"AMOUNT", '-'}}, {"0005", "0002"}},
      {"no sort: reading order of the region key", "1", {{1, "AMOUNT", '5', "100", false}}, {}, {"0003", "0008"}},
      {"two levels", "1", {{1, "REGION", '1', "N", false}}, {{"NAME", '+'}, {"AMOUNT", '-'}},
       {"0005", "0009", "0003", "0007", "0004", "0001", "0008"}},
      {"NE and a field operand", "1 AND 2", {{1, "REGION", '6', "N", false}, {2, "NAME", '1', "NAME", true}},
       {{"NO", '-'}}, {"0006", "0002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    orders();
    statement(c.stmt);
    for (const auto& [seq, f, rel, v, ref] : c.conds) cond(seq, f, rel, v, ref);
    for (size_t i = 0; i < c.sorts.size(); ++i) sort(uint32_t(i + 1), c.sorts[i].first, c.sorts[i].second);
    EXPECT_EQ(browse(), c.want);
    PbQuery* q = find_fqry(kNo, "TST", proc_);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q->loop->code, nullptr);  // the selection ran compiled
    EXPECT_TRUE(pb_loop_compiled(q));    // and so did the read loop
  }
}

// The QUERY process's event points: the pre- and post-execute ones around
// the run, and for each record read the pre-select one (INCLUDE RECORD '0'
// rejects, '1' takes the record whatever the expression says) and, for a
// selected record, the post-select one ('0' rejects).
// The QUERY process a test hands to the query it attached (browse's
// `attached` step): its module has code at the given event points.
struct QueryProcess;
QueryProcess* g_proc = nullptr;
struct QueryProcess {
  PCB pcb{};
  PlModule module{};
  uint8_t pdf7[kPdf7Size] = {};
  PbQuery* q = nullptr;
  std::string calls;
  explicit QueryProcess(std::initializer_list<uint8_t> eps) {
    for (auto& code : module.ep_code) put_le16(code, 0xFFFF);
    for (uint8_t ep : eps) put_le16(module.ep_code[ep], 1);
    pcb.module = &module;
    pcb.pdf7 = pdf7;
    g_proc = this;
  }
  ~QueryProcess() { g_proc = nullptr; }
  static void attached(PbQuery* query) {
    ASSERT_NE(query, nullptr);
    query->src_pcb = &g_proc->pcb;
    g_proc->q = query;
  }
};

uint32_t scripted_ep(PCB* pcb, uint8_t ep) {
  g_proc->calls += std::to_string(ep) + " ";
  std::string no(reinterpret_cast<const char*>(g_proc->q->rec.data()) + kNo_, 4);
  uint8_t& incl = pcb->pdf7[kPdf7InclRec];
  if (ep == EP_QUERY_PRE_SELECT || ep == EP_QUERY_POST_SELECT) {
    EXPECT_EQ(incl, ' ') << int(ep) << " " << no;  // blank before each of the two
  }
  if (ep == EP_QUERY_PRE_SELECT && no == "0001") incl = '0';
  if (ep == EP_QUERY_PRE_SELECT && no == "0003") incl = '1';
  if (ep == EP_QUERY_POST_SELECT && no == "0007") incl = '0';
  return 0;
}

TEST_F(PbWholeQuery, TheQueryProcesssEventPointsIncludeAndRejectRecords) {
  QueryProcess proc({EP_QUERY_PRE_SELECT, EP_QUERY_POST_SELECT, EP_QUERY_PRE_EXECUTE, EP_QUERY_POST_EXECUTE});
  PbEpRunner keep = pb_set_ep_runner_for_tests(scripted_ep);
  region_n_from_100_by_name();
  EXPECT_EQ(browse(QueryProcess::attached), (std::vector<std::string>{"0003", "0005", "0009", "0004"}));
  // Records 0001, 0003, 0004, 0005, 0007, 0008, 0009 of region N are read.
  EXPECT_EQ(proc.calls, "9 7 7 8 7 8 7 8 7 8 7 7 8 10 ");
  EXPECT_EQ(proc.q->n_rej_event, 2u);  // 0001 and 0007
  EXPECT_EQ(proc.q->n_rej_expr, 1u);   // 0008; 0003 was included before the expression
  pb_set_ep_runner_for_tests(keep);
}

// The attaching handle's own key range narrows the query's PCF stream; the
// query then plans no key of its own.
TEST_F(PbWholeQuery, TheAttachingHandlesKeyRangeConstrainsThePcfStream) {
  region_n_from_100_by_name();
  SCB range = nos_0004_to_0008();
  EXPECT_EQ(browse(nullptr, &range), (std::vector<std::string>{"0005", "0004", "0007"}));
  PbQuery* q = find_fqry(kNo, "TST", proc_);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q->chain, nullptr);
  EXPECT_LT(q->loop->slct.chosen, 0);
}

// Without a reader of its own the build takes the fields from the ELEMENT
// dictionary of the conditions' application.
TEST_F(PbWholeQuery, TheFieldsComeFromTheApplicationsElementDictionary) {
  element_dictionary(
      "element TST 01 REGION file=ORDERS number=21 seq=2 offset=4 len=2\n"
      "element TST 01 NAME   file=ORDERS number=21 seq=4 offset=10 len=6\n");
  orders();
  statement("1");
  cond(1, "REGION", '1', "N");
  sort(1, "NAME", '+');
  EXPECT_EQ(browse(), (std::vector<std::string>{"0003", "0005", "0009", "0004", "0007", "0001", "0008"}));
}

// A record of a security class the user's profile lacks is passed over
// and counted nowhere. Here the order number is the records' class field:
// the profile lacks class 5.
TEST_F(PbWholeQuery, ARecordOfAClassTheProfileLacksIsSkippedUncounted) {
  QueryProcess proc({});
  uint8_t cfi[kCfiSize] = {};
  put_le16(cfi + CFI_OFF_172, kNo_);
  put_le16(cfi + CFI_FDB + fdbfmt::kRlen, kOrdLen);
  PiFileArea fa{};
  fa.cfi = cfi;
  proc.pcb.pcf_fa = reinterpret_cast<uint8_t*>(&fa);
  std::vector<uint8_t> profile = profile_lacking({5});
  proc.pcb.profile = profile.data();
  region_n_from_100_by_name();
  EXPECT_EQ(browse(QueryProcess::attached), (std::vector<std::string>{"0009", "0004", "0007", "0001"}));
  EXPECT_EQ(proc.q->n_selected, 4u);
  EXPECT_EQ(proc.q->n_rej_expr, 2u);
  EXPECT_EQ(proc.q->n_rej_event, 0u);
}

// A group sort field sorts by each of its plain members, all on the
// group's one range level.
TEST_F(PbWholeQuery, AGroupSortFieldSortsByItsMembersOnOneLevel) {
  element_dictionary(
      "element TST 01 NO     file=ORDERS number=21 seq=1 offset=0 len=4\n"
      "element TST 01 RA     file=ORDERS number=21 seq=2 offset=4 len=6 kind=2 28=AMOUNT\n"
      "element TST 01 REGION file=ORDERS number=21 seq=3 offset=4 len=2\n"
      "element TST 01 AMOUNT file=ORDERS number=21 seq=4 offset=6 len=4 type=5 digits=9 586=1\n"
      "element TST 01 NAME   file=ORDERS number=21 seq=5 offset=10 len=6\n");
  orders();
  statement("");
  sort(1, "RA", '+');
  // Region, then the signed amount; equal pairs in reading order.
  EXPECT_EQ(browse(), (std::vector<std::string>{"0006", "0008", "0003", "0004", "0009", "0001", "0007", "0005", "0002"}));
  PbQuery* q = find_fqry(kNo, "TST", proc_);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->levels, 1u);
  ASSERT_EQ(q->parts.size(), 3u);
  EXPECT_EQ(q->parts[0].level, 1u);
  EXPECT_EQ(q->parts[1].level, 1u);
  EXPECT_EQ(q->parts[2].level, 0u);
}

// A date stored in another form than DATE-BG sorts by the date, not by its
// stored bytes: here a text date "DDMMCCYY".
TEST_F(PbWholeQuery, ADateOfAnotherFormSortsByTheDate) {
  elem("DUE", false, 6, 8);
  uint8_t* due = g_elems.back().data();
  due[delem_off::type] = kElemDateAg;
  std::memcpy(due + delem_off::file, fm_path(pcf_)->path_nam, 8);
  std::memset(due + delem_off::st_mask, ' ', delem_off::kTextLen);
  std::memcpy(due + delem_off::st_mask, "05068877", 8);
  std::memcpy(due + delem_off::ds_mask, due + delem_off::st_mask, delem_off::kTextLen);
  due[delem_off::hi] = 8;
  due[delem_off::lo] = 5;
  const std::pair<const char*, const char*> rows[] = {
      {"0001", "31122023"}, {"0002", "01012024"}, {"0003", "15062023"}, {"0004", "28022024"}};
  for (const auto& [no, when] : rows) {
    uint8_t r[kOrdLen];
    std::memset(r, ' ', sizeof r);
    std::memcpy(r + kNo_, no, 4);
    std::memcpy(r + 6, when, 8);
    pcf_->arb_rec = r;
    pcf_->arb_rlen = pcf_->arb_cur_len = kOrdLen;
    pcf_->arb_mod = 0;
    ASSERT_EQ(fm_write(pcf_), 1) << pcf_->arb_stat;
    pcf_->arb_rec = buf_;
  }
  statement("");
  sort(1, "DUE", '+');
  EXPECT_EQ(browse(), (std::vector<std::string>{"0003", "0001", "0002", "0004"}));
  PbQuery* q = find_fqry(kNo, "TST", proc_);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->parts.size(), 2u);
  EXPECT_EQ(q->parts[0].type, kElemDateBg);
  EXPECT_EQ(q->parts[0].len, 8u);
}

// A sort field with a null value takes it from the PCF's prototype record:
// values equal to it sort before every other value.
TEST_F(PbWholeQuery, ValuesEqualToTheFieldsNullValueSortFirst) {
  for (auto& e : g_elems)
    if (std::memcmp(e.data() + delem_off::name, "AMOUNT", 6) == 0) e[delem_off::null_val] = '0';
  // The prototype of ORDERS: amount 100.
  const PATH* path = fm_path(pcf_);
  auto* block = static_cast<uint8_t*>(fm_zalloc(kProtoHeader + kOrdLen, "proto"));
  std::memcpy(block, path->path_ap, 3);
  std::memcpy(block + 3, path->path_ver, 2);
  std::memcpy(block + 5, path->path_nam, 8);
  block[13] = PROTO_INITIAL;
  put_le16(block + 14, kOrdLen);
  put_le16(block + 16, 1);
  uint8_t* proto = block + kProtoHeader;
  std::memset(proto, ' ', kOrdLen);
  put_le32(proto + kAmount, 100);
  fm_proto_arb->arb_rec = block;
  fm_proto_arb->arb_rlen = fm_proto_arb->arb_cur_len = kProtoHeader;
  fm_proto_arb->arb_mod = ARB_NO_COPY;
  ASSERT_EQ(fm_write(fm_proto_arb), 1) << fm_proto_arb->arb_stat;
  orders();
  statement("");
  sort(1, "AMOUNT", '+');
  EXPECT_EQ(browse(), (std::vector<std::string>{"0004", "0009", "0008", "0003", "0001", "0007", "0006", "0002", "0005"}));
  if (h_ != nullptr) fm_detach(h_);
  h_ = nullptr;
  pb_cleanup(kNo, "TST", proc_);
  fm_uncache(proto);
}

// Update mode 3 over an active query: the new query selects from the old
// one's result (here narrowed by the first attach's key range), not from
// the whole PCF.
TEST_F(PbWholeQuery, UpdateMode3SelectsFromTheHiddenQuerysResult) {
  region_n_from_100_by_name();
  SCB range = nos_0004_to_0008();
  EXPECT_EQ(browse(nullptr, &range), (std::vector<std::string>{"0005", "0004", "0007"}));
  fm_detach(h_);
  h_ = nullptr;
  mode_ = 3;
  EXPECT_EQ(browse(), (std::vector<std::string>{"0005", "0004", "0007"}));
  EXPECT_EQ(pb_hidden_count(kNo), 1u);
  // The scope's end releases both.
  fm_detach(h_);
  h_ = nullptr;
  pb_clr_scope(kNo);
  EXPECT_EQ(pb_hidden_count(kNo), 0u);
  EXPECT_EQ(find_fqry(kNo, "TST", proc_), nullptr);
}

// A sort field the dictionary does not know makes the attach fail, and no
// query is registered.
TEST_F(PbWholeQuery, AnUnknownSortFieldMakesTheAttachFail) {
  orders();
  statement("");
  sort(1, "NOSUCH", '+');
  SCB scb = scb_for_proc();
  FAD fad{&scb, nullptr};
  EXPECT_EQ(FM_ATTACH(pcf_, &fad, kNo), nullptr);
  EXPECT_EQ(find_fqry(kNo, "TST", proc_), nullptr);
}

// The read loop runs as code of the query's module, and delivers exactly
// what the loop written in the runtime delivers: the same records in the
// same order, with the same counts.
TEST_F(PbWholeQuery, TheCompiledReadLoopDeliversWhatTheWrittenLoopDoes) {
  struct Case {
    const char* name;
    const char* stmt;
    std::vector<std::tuple<uint32_t, const char*, char, const char*>> conds;
    std::vector<std::pair<const char*, char>> sorts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"EQ on the region key, sorted", "1 AND 2", {{1, "REGION", '1', "N"}, {2, "AMOUNT", '2', "100"}},
       {{"NAME", '+'}}, {"0005", "0009", "0004", "0007", "0001"}},
      {"an exclusive start and an inclusive end", "1 AND 2", {{1, "NO", '3', "0003"}, {2, "NO", '4', "0007"}}, {},
       {"0004", "0005", "0006", "0007"}},
      {"an inclusive start and an exclusive end", "1 AND 2", {{1, "NO", '2', "0003"}, {2, "NO", '5', "0007"}}, {},
       {"0003", "0004", "0005", "0006"}},
      {"a short constant narrows to its length", "1", {{1, "NO", '2', "0"}}, {{"NO", '-'}},
       {"0009", "0008", "0007", "0006", "0005", "0004", "0003", "0002", "0001"}},
      {"no key: an OR", "1 OR 2", {{1, "REGION", '1', "S"}, {2, "AMOUNT", '3', "600"}}, {}, {"0002", "0005"}},
      {"no statement", "", {}, {{"AMOUNT", '-'}},
       {"0005", "0002", "0006", "0007", "0001", "0004", "0009", "0003", "0008"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen[2];
    uint32_t rejected[2] = {};
    for (int hand = 0; hand < 2; ++hand) {
      TearDown();
      SetUp();
      pb_hand_loop_for_tests(hand == 1);
      orders();
      statement(c.stmt);
      for (const auto& [seq, f, rel, v] : c.conds) cond(seq, f, rel, v);
      for (size_t i = 0; i < c.sorts.size(); ++i) sort(uint32_t(i + 1), c.sorts[i].first, c.sorts[i].second);
      seen[hand] = browse();
      PbQuery* q = find_fqry(kNo, "TST", proc_);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(pb_loop_compiled(q), hand == 0);
      rejected[hand] = q->n_rej_expr;
    }
    EXPECT_EQ(seen[0], c.want);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(rejected[1], rejected[0]);
  }
}

// The handler names of an instruction trace, one a line.
std::string trace_names(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // An instruction's line: its address, its T/F state, " -" and the name.
    const char* dash = std::strstr(line, " -");
    if (std::strlen(line) < 16 || dash == nullptr || dash - line != 14) continue;
    std::string name(dash + 2, 24);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The handler's kind (relocating at the first run, then the plain one)
    // goes: the instruction stays.
    size_t kind = name.find('_');
    out += name.substr(kind == std::string::npos ? 0 : kind + 1) + "\n";
  }
  return out;
}

// The instructions the query's module runs for a key range of one record:
// the SETs and BEG AT of the start, those of the end, the loop, the
// routine that hands the record over and the selection of the record.
TEST_F(PbWholeQuery, TheReadLoopsInstructionsAreTheKeyRangeTheLoopAndTheHandOver) {
  orders();
  statement("1 AND 2");
  cond(1, "NO", '3', "0006");
  cond(2, "NO", '4', "0007");
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  ii_set_trace_for_tests(trace);
  std::vector<std::string> seen = browse();
  ii_set_trace_for_tests(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"0007"}));
  std::string names = trace_names(trace);
  std::fclose(trace);
  EXPECT_EQ(names,
            // SET NO = "0006" (into the key's field in the record), BEG AT the key, exclusive
            "IRA_1\nCNST_2\nMOVE_CHAR\nIRA_1\nBEG_AT\n"
            // SET NO = "0007", END AT the key, inclusive
            "IRA_1\nCNST_2\nMOVE_CHAR\nIRA_1\nEND_AT\n"
            // BEG READ of the PCF by the key, GOSUB PROCESS QUERY RECORD: the
            // library's CALL hands the record over and the run stops there
            "BEG_READ_START\nBEG_READ\nGOSUB\nGHOST\nCOPY\nCNST_1\nCALL\n"
            // the query's selection of the record, outside the loop's run
            "IRA_1\nCNST_2\nIF_STR_EQ\nCHK_TF\nIRA_1\nCNST_2\nIF_STR_EQ\nEND\n"
            // the next fetch resumes the loop: its end, the next read finds none
            "END_COPY\nRETURN\nEND_READ\nBEG_READ\nEND_STMT\n");
}

// A constant compared with a BINARY field of coded values is the token of
// that text: the condition compares with its number, -1 when the list has
// no such token (as the blank value).
int amount_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t* name22, std::vector<CvTokenItem>* tokens,
                  uint8_t*) {
  if (std::memcmp(name22, "AMOUNTS", 7) != 0) return 1;
  for (auto [value, text] : {std::pair<uint32_t, const char*>{100, "HUNDRED"}, {500, "FIVE HUNDRED"}}) {
    CvTokenItem t{value, {}};
    std::memset(t.text, ' ', sizeof t.text);
    std::memcpy(t.text, text, std::strlen(text));
    tokens->push_back(t);
  }
  return 1;
}

TEST_F(PbWholeQuery, AConstantOfACodedBinaryFieldIsItsTokensNumber) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"HUNDRED", {"0004", "0009"}},
      {"FIVE HUNDRED", {"0002"}},
      {"NOSUCH", {}},
  };
  CvTokenSource keep = cv_set_token_source(amount_tokens);
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    TearDown();
    SetUp();
    cv_token_reset();
    elem("CODED AMOUNT", true, kAmount, 4);
    uint8_t* e = g_elems.back().data();
    std::memcpy(e + delem_off::file, fm_path(pcf_)->path_nam, 8);
    put_le16(e + delem_off::tok_len, 12);
    std::memset(e + delem_off::tok_name, ' ', delem_off::kNameLen);
    std::memcpy(e + delem_off::tok_name, "AMOUNTS", 7);
    orders();
    statement("1");
    cond(1, "CODED AMOUNT", '1', text);
    sort(1, "NO", '+');
    EXPECT_EQ(browse(), want);
  }
  cv_set_token_source(keep);
  cv_token_reset();
}

// A query hidden by update mode 3 whose scope never ended goes with the
// session: a new session's start forgets it without a leak (the leak check
// of the test build sees one).
TEST_F(PbWholeQuery, AHiddenQueryLeftAtTheSessionsEndIsFreedWithIt) {
  region_n_from_100_by_name();
  EXPECT_EQ(browse().size(), 5u);
  fm_detach(h_);
  h_ = nullptr;
  mode_ = 3;
  EXPECT_EQ(browse().size(), 5u);
  EXPECT_EQ(pb_hidden_count(kNo), 1u);
  fm_detach(h_);
  h_ = nullptr;
  TearDown();  // the session ends with both queries
  SetUp();
  EXPECT_EQ(pb_hidden_count(kNo), 0u);
}

// The QUERY process was handed region "N " (field 2 at offset 4): the
// restored field values constrain the query's PCF stream, and the
// attaching handle's key range is linked after them (what the file
// manager makes of a chain of field values and a key range is its own).
SCB_FLD g_region_fld{2, kRegion, 2, 0};
SCB g_region{};
int restored_region(PbQuery*, SCB*, SCB** data_cns, SCB** key_cns) {
  g_region = SCB{};
  g_region.scb_type = 4;
  g_region.scb_fld = &g_region_fld;
  g_region.scb_nfld = 1;
  g_region.scb_vals = reinterpret_cast<const uint8_t*>("N ");
  *data_cns = &g_region;
  *key_cns = nullptr;
  return 1;
}

TEST_F(PbWholeQuery, TheQueryProcesssFieldValuesConstrainThePcfStreamAheadOfTheHandlesRange) {
  pb_on_load_suspend(restored_region, nullptr);
  orders();
  statement("1");
  cond(1, "AMOUNT", '2', "100");
  sort(1, "NAME", '+');
  // Regions S and E (0002, 0006) are never seen.
  EXPECT_EQ(browse(), (std::vector<std::string>{"0005", "0009", "0004", "0007", "0001"}));
  PbQuery* q = find_fqry(kNo, "TST", proc_);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->chain, nullptr);
  EXPECT_EQ(q->chain->fscb_type, 3);
  fm_detach(h_);
  h_ = nullptr;
  pb_cleanup(kNo, "TST", proc_);
  // With the attaching handle's key range the chain holds both, the
  // restored values first.
  SCB range = nos_0004_to_0008();
  browse(nullptr, &range);
  q = find_fqry(kNo, "TST", proc_);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->chain, nullptr);
  EXPECT_EQ(q->chain->fscb_type, 3);
  ASSERT_NE(q->chain->fscb_next, nullptr);
  EXPECT_EQ(q->chain->fscb_next->fscb_type, 1);
  pb_on_load_suspend(nullptr, nullptr);
}

}  // namespace

namespace {

// The QUERY process restored for the query: one work area (type 0, TST,
// number 1) of 16 bytes holding the region "N " the user typed at 4 (a
// field of its own in the module's layouts) and the least amount 200 at 8
// (inside the area); area number 2 is not in its module.
struct RestoredWork {
  QueryProcess proc{};
  std::vector<uint8_t> em = std::vector<uint8_t>(kEmBlkSize, 0);
  std::vector<uint8_t> dla;
  uint8_t area[16] = {};
  uint8_t* slots[3] = {};
  RestoredWork() {
    std::memcpy(area + 4, "N ", 2);
    put_le32(area + 8, 200);
    // The area, then its field: type, application, number, offset, length,
    // layout number (kind 0).
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> entries[] = {{1, 0, 16, 1}, {1, 4, 2, 2}};
    dla.assign((std::size(entries) + 1) * kDlfSize, 0);
    uint8_t* e = dla.data();
    for (const auto& [ano, off, len, no] : entries) {
      std::memcpy(e + DLF_AP, "TST", 3);
      put_le32(e + DLF_ANO, ano);
      put_le32(e + DLF_OFF, off);
      put_le32(e + DLF_LEN, len);
      put_le32(e + DLF_NO, no);
      e += kDlfSize;
    }
    put_le32(em.data() + EM_DLF_CNT, uint32_t(std::size(entries)));
    pc_set_dla(em.data(), dla.data());
    proc.module.em = em.data();
    slots[1] = area;
    slots[2] = area + 4;
    proc.pcb.ira_slots = slots;
    proc.pcb.ira_slot_count = 2;
  }
  ~RestoredWork() { pc_set_dla(em.data(), nullptr); }
  static int load(PbQuery* q, SCB*, SCB** data_cns, SCB** key_cns) {
    q->src_pcb = &g_proc->pcb;
    q->src_em = &g_proc->module;
    *data_cns = *key_cns = nullptr;
    return 1;
  }
};

// A condition that compares a PCF field with a field of the QUERY process
// sees the value restored for that process, through the compiled selection
// and the written one alike; a field its module does not hold is zero.
TEST_F(PbWholeQuery, AConditionOnAFieldOfTheQueryProcessSeesItsRestoredValue) {
  struct Case {
    const char* name;
    const char* stmt;
    std::vector<std::tuple<uint32_t, const char*, char, const char*>> conds;
    std::vector<std::string> want;
    uint32_t rejected[2];  // compiled loop, written loop
  };
  // The compiled loop's key range on the region comes from the typed value
  // (the records of other regions are never read); the written loop reads
  // them all and rejects them.
  const Case cases[] = {
      {"the typed region", "1", {{1, "REGION", '1', "WANTED REGION"}},
       {"0001", "0003", "0004", "0005", "0007", "0008", "0009"}, {0, 2}},
      {"the region and a least amount inside the area", "1 AND 2",
       {{1, "REGION", '1', "WANTED REGION"}, {2, "AMOUNT", '2', "LEAST AMOUNT"}}, {"0005", "0007"}, {5, 7}},
      {"a field the module does not hold", "1", {{1, "AMOUNT", '3', "NOT KEPT"}},
       {"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0009"}, {1, 1}},
  };
  // A work field of the QUERY process in area `ano` of type 0.
  auto work_elem = [](const char* name, bool binary, uint16_t off, uint16_t len, uint32_t ano) {
    elem(name, binary, off, len);
    put_le32(g_elems.back().data() + delem_off::area, ano);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int hand = 0; hand < 2; ++hand) {
      SCOPED_TRACE(hand == 1 ? "written loop" : "compiled loop");
      TearDown();
      SetUp();
      work_elem("WANTED REGION", false, 4, 2, 1);
      work_elem("LEAST AMOUNT", true, 8, 4, 1);
      work_elem("NOT KEPT", true, 0, 4, 2);
      RestoredWork restored;
      pb_on_load_suspend(RestoredWork::load, nullptr);
      pb_hand_loop_for_tests(hand == 1);
      orders();
      statement(c.stmt);
      for (const auto& [seq, f, rel, v] : c.conds) cond(seq, f, rel, v, true);
      sort(1, "NO", '+');
      EXPECT_EQ(browse(), c.want);
      PbQuery* q = find_fqry(kNo, "TST", proc_);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(pb_loop_compiled(q), hand == 0);
      EXPECT_EQ(q->n_rej_expr, c.rejected[hand]);
      fm_detach(h_);
      h_ = nullptr;
      pb_cleanup(kNo, "TST", proc_);
      pb_on_load_suspend(nullptr, nullptr);
    }
  }
}

// A query built again at a level reads that level's query files as they
// stand then. A condition the statement does not name still joins it by
// AND while it is active, so the copy's statement cut to "1" selects as
// before; with condition 2 disabled as well, an attach that keeps only a
// compatible query builds it again over region N alone. The original
// level keeps its own.
TEST_F(PbWholeQuery, AQueryBuiltAgainReadsTheChangedStatementAndConditions) {
  region_n_from_100_by_name();
  const std::vector<std::string> both{"0005", "0009", "0004", "0007", "0001"};
  const std::vector<std::string> region_only{"0003", "0005", "0009", "0004", "0007", "0001", "0008"};
  constexpr uint32_t kNew = kNo + 1;
  ASSERT_NO_FATAL_FAILURE(copy_pending(kNew));
  com->com_scope_lvl = kNew;
  EXPECT_EQ(browse(nullptr, nullptr, kNew), both);
  fm_detach(h_);
  h_ = nullptr;
  PbQuery* first = find_fqry(kNew, "TST", proc_);
  ASSERT_NE(first, nullptr);
  const uint32_t first_id = first->qid;

  // Changes the record of the new level's query file with the key of `r`.
  auto change = [&](void (*init)(FDB*, KDB*, SDB*, uint32_t), std::vector<uint8_t> r, void (*edit)(uint8_t*)) {
    FDB q;
    KDB k[kSysMaxKeys];
    SDB sg[kSysMaxSegs];
    init(&q, k, sg, kNew);
    ASSERT_EQ(FM_OPEN(&q, kNew, q.fdb_opt, 15, 15), 1) << q.fdb_stat;
    ARB* a = q.fdb_arb;
    a->arb_rec = r.data();
    a->arb_rlen = uint16_t(r.size());
    a->arb_key_no = 0;
    a->arb_mod = ARB_HOLD;
    ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
    edit(r.data());
    a->arb_cur_len = uint16_t(r.size());
    a->arb_mod = 0;
    ASSERT_EQ(fm_rewrite(a), 1) << a->arb_stat;
    ASSERT_EQ(FM_CLOSE(a, 0), 1);
  };
  change(INIT_QPARM_FDB, rec(kQparmSize, "TST", 0, 0), [](uint8_t* r) {
    std::memset(r + QPARM_SLCT8, ' ', kQparmTextLen);
    r[QPARM_SLCT8] = '1';
  });
  pb_cleanup(kNew, "TST", proc_);
  EXPECT_EQ(find_fqry(kNew, "TST", proc_), nullptr);
  EXPECT_EQ(browse(nullptr, nullptr, kNew), both);
  fm_detach(h_);
  h_ = nullptr;
  PbQuery* q = find_fqry(kNew, "TST", proc_);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q->qid, first_id);  // a new query, not the old one kept
  EXPECT_EQ(q->qparm[QPARM_SLCT8], '1');
  EXPECT_EQ(q->qparm[QPARM_SLCT8 + 2], ' ');
  const uint32_t second_id = q->qid;

  std::vector<uint8_t> two = rec(kQslctSize, "TST", QSLCT_SEQ, 2);
  two[QSLCT_KIND] = kQslctKindMain;
  change(INIT_QSLCT_FDB, two, [](uint8_t* r) { r[QSLCT_ACTIVE] = '0'; });
  mode_ = 1;  // kept only while compatible with its query files
  EXPECT_EQ(browse(nullptr, nullptr, kNew), region_only);
  fm_detach(h_);
  h_ = nullptr;
  q = find_fqry(kNew, "TST", proc_);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->qid, second_id);  // built again with the same id
  EXPECT_EQ(q->n_selected, 7u);
  pb_cleanup(kNew, "TST", proc_);

  // The original level's statement, conditions and query are as they were.
  com->com_scope_lvl = kNo;
  EXPECT_EQ(browse(), both);
  qp_reset_for_tests();
}

}  // namespace

namespace {

// The QUERY process restored for the query, whose module header keeps the
// starting key's number (0 both for key 0 and for no field at all),
// handed over as the restored work area's process is.
struct StartKeyModule {
  QueryProcess proc{};
  std::vector<uint8_t> em = std::vector<uint8_t>(kEmBlkSize, 0);
  explicit StartKeyModule(uint8_t key_no) {
    em[EM_START_KEY] = key_no;
    proc.module.em = em.data();
  }
};

// A selection query reads its records back by the PCF reference its pointer
// records keep: the record id, or, when the QUERY process's own record
// names a starting key field, the segments of that field's key.
TEST_F(PbWholeQuery, TheQueryProcesssStartingKeyFieldMakesThePcfReference) {
  struct Case {
    const char* name;
    const char* key_field;  // in the QUERY process's PROCESS record, or none
    bool by_rid;
    uint16_t ref_len;  // 0: the record id's length
    bool mode3;        // built under update mode 3 over a first query
  };
  const Case cases[] = {
      {"no starting key field", nullptr, true, 0, false},
      {"the order number, key 0", "NO", false, 4, false},
      {"no starting key field, update mode 3", nullptr, true, 0, true},
      {"the order number, key 0, update mode 3", "NO", false, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::string err;
    std::string design =
        "file APPL\n"
        "rec 4=TST 7=01\n"
        "file SYSDIR\n"
        "rec 0=\"   \" 3=TST 6=01 8=PROCESS 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:91\n"
        "process TST 01 QUERY \"ORDERS\" save=0 stamp=9000,900";
    if (c.key_field != nullptr) design += std::string(" key=") + c.key_field;
    ASSERT_EQ(mkdata_load_text(design + "\n", &err), 1) << err;
    StartKeyModule restored(0);
    pb_on_load_suspend(RestoredWork::load, nullptr);  // hands over g_proc's module
    region_n_from_100_by_name();
    EXPECT_EQ(browse(), (std::vector<std::string>{"0005", "0009", "0004", "0007", "0001"}));
    if (c.mode3) {
      // The new query selects from the first one's result and reads its
      // records back by its own reference.
      fm_detach(h_);
      h_ = nullptr;
      mode_ = 3;
      EXPECT_EQ(browse(), (std::vector<std::string>{"0005", "0009", "0004", "0007", "0001"}));
      EXPECT_EQ(pb_hidden_count(kNo), 1u);
    }
    PbQuery* q = find_fqry(kNo, "TST", proc_);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->read_by_rid, c.by_rid ? 1 : 0);
    EXPECT_EQ(q->key_no, 0);
    if (c.by_rid) {
      EXPECT_EQ(q->ref_len, q->pcf->arb_rid_len);
      EXPECT_TRUE(q->segs.empty());
    } else {
      EXPECT_EQ(q->ref_len, c.ref_len);
      ASSERT_EQ(q->segs.size(), 1u);
      EXPECT_EQ(q->segs[0].addr, q->rec.data() + kNo_);
      EXPECT_EQ(q->segs[0].len, 4);
    }
    fm_detach(h_);
    h_ = nullptr;
    pb_cleanup(kNo, "TST", proc_);
    if (c.mode3) pb_clr_scope(kNo);
    mode_ = 4;
    pb_on_load_suspend(nullptr, nullptr);
  }
}

}  // namespace

namespace {

// The restore of the QUERY processes of one level: "PICKED" is a scan
// query (its SUSPEND header's query type is 1), every other one selects.
int restored_picked_is_tagged(PbQuery* q, SCB*, SCB** data_cns, SCB** key_cns) {
  if (std::memcmp(q->name, "PICKED ", 7) == 0) q->type = kPbQryTag;
  *data_cns = *key_cns = nullptr;
  return 1;
}

// A family runs a scan query and a selection query at one level: the QTAG
// file of the level is the scan query's, and the query type restored for
// each query decides whether it reads its tags or its selection.
TEST_F(PbWholeQuery, TheRestoredQueryTypeDecidesBetweenTagsAndSelection) {
  pb_on_load_suspend(restored_picked_is_tagged, nullptr);
  region_n_from_100_by_name();  // the selection query ORDERS
  char orders[30], picked[30];
  std::memcpy(orders, proc_, 30);
  std::memset(picked, ' ', 30);
  std::memcpy(picked, "PICKED", 6);
  std::memcpy(proc_, picked, 30);
  put(INIT_QPARM_FDB, rec(kQparmSize, "TST", 0, 0), false);  // the scan query: no conditions
  struct Step {
    const char* name;
    const char* proc;
    std::vector<std::string> tags;  // written into QTAG before the browse
    std::vector<std::string> want;
  };
  const Step steps[] = {
      // No tags yet: the scan query reads nothing (not its empty selection).
      {"scan query before its tags", picked, {}, {}},
      // The level's QTAG file now holds the scan query's tags.
      {"selection query beside tags", orders, {"0006", "0002"}, {"0005", "0009", "0004", "0007", "0001"}},
      {"scan query", picked, {}, {"0006", "0002"}},
      // Its tags were consumed.
      {"scan query again", picked, {}, {}},
  };
  ARB* qtag = nullptr;
  uint32_t seq = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    for (const std::string& t : s.tags) {
      if (qtag == nullptr) qtag = create_qtag(kNo);
      ASSERT_NE(qtag, nullptr);
      put_qtag(qtag, picked, seq++, t.data(), t.size());  // the order number: key 0
    }
    std::memcpy(proc_, s.proc, 30);
    EXPECT_EQ(browse(), s.want);
    PbQuery* q = find_fqry(kNo, "TST", proc_);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->type, s.proc == picked ? kPbQryTag : kPbQrySelect);
    fm_detach(h_);
    h_ = nullptr;
    pb_cleanup(kNo, "TST", proc_);
  }
  if (qtag != nullptr) FM_CLOSE(qtag, 0);
  std::memcpy(proc_, orders, 30);
  pb_on_load_suspend(nullptr, nullptr);
}

}  // namespace
