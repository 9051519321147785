// The pending queries of the query process executor: registering SUSPEND
// files by scope level, saving a level's files into a session file and
// loading them back, copying them to a new level, and forgetting a level.
#include "executors/executors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/fmopen_fixture.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "qp_records.h"
#include "executors/executors_testseam.h"

namespace {

using Recs = std::vector<std::string>;

class QpPending : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    qp_reset_for_tests();
    pb_reset_for_tests();
    ASSERT_EQ(qp_init(), 1);
  }
  void TearDown() override {
    qp_reset_for_tests();
    pb_reset_for_tests();
    FmSession::TearDown();
  }

  static PATH path(const char* ap, uint32_t day, uint32_t level) {
    uint8_t stamp[8];
    put_le32(stamp, day);
    put_le32(stamp + 4, 4711);
    PATH p;
    qp_suspend_path(&p, ap, "01", stamp, level);
    return p;
  }

  // A SUSPEND file at its level holding the records, registered as pending.
  static void suspend(const PATH& p, const Recs& recs) {
    FDB f;
    qp_suspend_fdb(&f, p);
    ASSERT_EQ(FM_CREATE(&f, p.path_tmp_no, 4, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    for (const std::string& r : recs)
      ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())), 1);
    ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
    ASSERT_EQ(qp_pend_add(p), 1);
  }

  static Recs records(const PATH& p) { return qp_suspend_records(p); }

  // A session file: a memory file of variable records in arrival order.
  ARB* session_file() {
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, kSuspMaxRec, 1, nullptr, 0);
    f.fdb_org = FI_ORG_SEQUENTIAL;
    INIT_UNIQUE_PATH(&f, "TS", "SS", PATH_TYPE_DATA);
    EXPECT_EQ(FM_CREATE(&f, com->com_scope_lvl, 4, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  static Recs all(ARB* a) { return qp_file_records(a); }
  static void rewind(ARB* a) {
    static uint8_t buf[8];
    a->arb_rec = buf;
    a->arb_rlen = sizeof buf;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(a), 1);
    a->arb_mod = 0;
  }
};

TEST_F(QpPending, ALevelWithoutPendingFilesSavesOnlyTheEndRecordAndLoadsNothing) {
  suspend(path("TST", 100, 7), {"header"});  // another level's
  ARB* out = session_file();
  ASSERT_EQ(qp_save_pend(out, 3), 1);
  EXPECT_EQ(all(out), Recs{std::string(1, '\x01')});
  rewind(out);
  EXPECT_EQ(qp_load_pend(out, 4), 1);
  EXPECT_EQ(qp_pend_count(4), 0u);
  EXPECT_EQ(qp_pend_count(7), 1u);
}

TEST_F(QpPending, ARoundTripThroughASessionFileRestoresEveryPendingFile) {
  const PATH a = path("TST", 100, 2), b = path("ABC", 200, 2), other = path("TST", 300, 3);
  const Recs ra = {std::string(120, 'h'), "v", std::string(3000, 'x')};
  const Recs rb = {std::string(120, 'k'), std::string(1, '\0')};
  suspend(a, ra);
  suspend(b, rb);
  suspend(other, {"other"});
  ARB* out = session_file();
  ASSERT_EQ(qp_save_pend(out, 2), 1);
  // Per file its PATH, then the file; one end record.
  Recs saved = all(out);
  ASSERT_GE(saved.size(), 3u);
  EXPECT_EQ(saved.back(), std::string(1, '\x01'));
  // The first pending file in key order: the one whose name sorts first.
  uint8_t stored[kPathSize];
  path_put(stored, std::memcmp(a.path_nam, b.path_nam, 8) < 0 ? a : b);
  EXPECT_EQ(saved.front(), std::string(reinterpret_cast<char*>(stored), kPathSize));

  rewind(out);
  ASSERT_EQ(qp_load_pend(out, 5), 1);
  EXPECT_EQ(qp_pend_count(5), 2u);
  PATH a5 = a, b5 = b;
  a5.path_tmp_no = b5.path_tmp_no = 5;
  EXPECT_TRUE(qp_pend_find(a5));
  EXPECT_TRUE(qp_pend_find(b5));
  EXPECT_EQ(records(a5), ra);
  EXPECT_EQ(records(b5), rb);
  EXPECT_EQ(qp_pend_count(2), 2u);  // the saved level keeps its own
}

// A record of a query file whose first bytes are the text, blank padded.
std::string qrec(uint16_t len, const std::string& text) {
  std::string r(len, ' ');
  r.replace(0, text.size(), text);
  return r;
}

using InitQ = void (*)(FDB*, KDB*, SDB*, uint32_t);

// Writes the records into the query file of the number, creating it.
void put_qfile(InitQ init, uint32_t no, const Recs& recs) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, no);
  ASSERT_EQ(FM_CREATE(&f, com->com_scope_lvl, 4, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
  for (const std::string& r : recs)
    ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())), 1);
  ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
}

// The records of the query file of the number; none when it does not open.
Recs qfile(InitQ init, uint32_t no) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, no);
  if (!FM_OPEN(&f, com->com_scope_lvl, f.fdb_opt, 1, 15)) return {};
  Recs out = qp_file_records(f.fdb_arb, f.fdb_var != 0 ? 0 : f.fdb_rlen);
  FM_CLOSE(f.fdb_arb, 0);
  return out;
}

TEST_F(QpPending, CopyingALevelCopiesItsFilesUnderTheNewNumber) {
  const PATH a = path("TST", 100, 2), b = path("TST", 101, 2);
  suspend(a, {"first"});
  suspend(b, {"second"});
  // Every query file of the old number holds a record of process Q1.
  struct {
    InitQ init;
    uint16_t len;
  } const files[] = {{INIT_QPARM_FDB, kQparmSize}, {INIT_QSLCT_FDB, kQslctSize}, {INIT_QSORT_FDB, kQsortSize},
                     {INIT_QTAG_FDB, 1064}};
  for (const auto& q : files) put_qfile(q.init, 2, {qrec(q.len, "TSTQ1")});

  qp_copy_pend(6, 2);
  PATH a6 = a, b6 = b;
  a6.path_tmp_no = b6.path_tmp_no = 6;
  EXPECT_EQ(qp_pend_count(6), 2u);
  EXPECT_EQ(records(a6), Recs{"first"});
  EXPECT_EQ(records(b6), Recs{"second"});
  for (const auto& q : files) {
    EXPECT_EQ(qfile(q.init, 6), Recs{qrec(q.len, "TSTQ1")}) << "copied to the new number";
    EXPECT_EQ(qfile(q.init, 2), Recs{qrec(q.len, "TSTQ1")}) << "the original keeps its record, once";
  }
  // The two numbers' files are two files: a record written under the new
  // number stays there.
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_QSLCT_FDB(&f, k, s, 6);
  ASSERT_EQ(FM_OPEN(&f, com->com_scope_lvl, f.fdb_opt, 15, 15), 1) << f.fdb_stat;
  const std::string more = qrec(kQslctSize, "TSTQ2");
  ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(more.data()), kQslctSize), 1);
  FM_CLOSE(f.fdb_arb, 0);
  EXPECT_EQ(qfile(INIT_QSLCT_FDB, 6).size(), 2u);
  EXPECT_EQ(qfile(INIT_QSLCT_FDB, 2), Recs{qrec(kQslctSize, "TSTQ1")});
}

TEST_F(QpPending, ALevelWithoutQueryFilesCopiesOnlyItsPendingFiles) {
  suspend(path("TST", 100, 2), {"first"});
  qp_copy_pend(6, 2);
  EXPECT_EQ(qp_pend_count(6), 1u);
  EXPECT_TRUE(qfile(INIT_QPARM_FDB, 6).empty());
  EXPECT_TRUE(qfile(INIT_QSLCT_FDB, 6).empty());
}

TEST_F(QpPending, ClearingALevelForgetsOnlyItsRecords) {
  suspend(path("TST", 100, 2), {"a"});
  suspend(path("TST", 101, 2), {"b"});
  suspend(path("TST", 102, 3), {"c"});
  EXPECT_EQ(qp_pend_add(path("TST", 100, 2)), 2) << "a duplicate is quiet";
  qp_clr_scope(2);
  EXPECT_EQ(qp_pend_count(2), 0u);
  EXPECT_EQ(qp_pend_count(3), 1u);
  // The browse stream's scope clean-up forgets them too.
  pb_clr_scope(3);
  EXPECT_EQ(qp_pend_count(3), 0u);
}

// Pending files come and go at a level between its ends (deleted one by
// one, a duplicate refused, the level ended and then used again): each end
// forgets exactly what is pending at that level then.
TEST_F(QpPending, EachEndOfALevelForgetsWhatIsPendingThereThen) {
  const PATH a = path("TST", 100, 2), b = path("TST", 101, 2), c = path("TST", 102, 3);
  suspend(a, {"a"});
  suspend(b, {"b"});
  suspend(c, {"c"});
  EXPECT_EQ(qp_pend_add(a), 2);
  qp_pend_del(a);
  qp_pend_del(a);  // gone already: nothing happens
  qp_clr_scope(4);
  EXPECT_EQ(qp_pend_count(2), 1u);
  qp_clr_scope(2);
  EXPECT_EQ(qp_pend_count(2), 0u);
  EXPECT_EQ(qp_pend_count(3), 1u);
  EXPECT_EQ(qp_pend_add(a), 1);  // the level in use again after its end
  qp_clr_scope(2);
  EXPECT_FALSE(qp_pend_find(a));
  qp_pend_del(c);
  EXPECT_EQ(qp_pend_add(c), 1);
  qp_clr_scope(3);
  EXPECT_EQ(qp_pend_count(3), 0u);
}

TEST_F(QpPending, ClearingBeforeTheFileExistsDoesNothing) {
  qp_reset_for_tests();
  qp_clr_scope(2);
  SUCCEED();
}

}  // namespace
