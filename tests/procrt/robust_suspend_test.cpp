// A SUSPEND file left by an older compile of the QUERY process: its area
// records no longer have the lengths of the module's areas.
#include <gtest/gtest.h>

#include <string>

#include "procrt/internal/picns.h"
#include "qp_fixture.h"

namespace {

using RobustSuspend = QpExec;

TEST_F(RobustSuspend, AnAreaRecordOfAnotherLengthIsAStaleFileAndBuildsNoQuery) {
  for (uint32_t now : {8u, 16u}) {
    SCOPED_TRACE(now);
    // Written by a compile whose area was 12 bytes long.
    one_area(12);
    place_areas();
    typed_area = "TYPED";
    run();
    pi_free_data(&pcb, 1);
    // The module now lays the area out shorter (or longer).
    one_area(now);
    QpRestore restore(this);
    PbQuery q;
    EXPECT_EQ(restore.build(&q), 0);
    EXPECT_EQ(q.src_pcb, nullptr);
    EXPECT_TRUE(suspend_records().empty()) << "the stale file is scratched";
  }
}

// Key values whose segments, lengths or count disagree with the header: the
// file is damaged and the query is not built (nothing is read past a
// record).
TEST_F(RobustSuspend, KeyValuesThatDoNotMatchTheirSegmentsBuildNoQuery) {
  struct Case {
    const char* what;
    uint32_t count, len;
    std::string vals;
    uint16_t seg_len;
    size_t segs;  // bytes of the segment record
  };
  const Case cases[] = {
      {"values shorter than the header says", 1, 5, "ABC", 3, 8},
      {"segments longer than the values", 1, 3, "ABC", 9, 8},
      {"segment record of another count", 2, 3, "ABC", 3, 8},
      {"a count past the segment record", 0x10000, 3, "ABC", 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame(kQpFrameSlct, 1, "1");
    run();
    std::vector<std::string> recs = suspend_records();
    ASSERT_EQ(recs.size(), 1u);
    std::string h = recs[0];
    put_le32(reinterpret_cast<uint8_t*>(h.data()) + SUSP_KEY_COUNT, c.count);
    put_le32(reinterpret_cast<uint8_t*>(h.data()) + SUSP_KEY_LEN, c.len);
    std::string segs(c.segs, '\0');
    put_le16(reinterpret_cast<uint8_t*>(segs.data()) + CNS_SEG_LEN, c.seg_len);
    PATH p = suspend_path();
    FDB f;
    qp_suspend_fdb(&f, p);
    ASSERT_EQ(FM_SCRATCH(&f, f.fdb_opt), 1);
    qp_suspend_fdb(&f, p);
    ASSERT_EQ(FM_CREATE(&f, p.path_tmp_no, 8, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1);
    for (const std::string& r : {h, c.vals, segs})
      ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())), 1);
    FM_CLOSE(f.fdb_arb, 0);
    QpRestore restore(this);
    PbQuery q;
    EXPECT_EQ(restore.build(&q), 0);
    EXPECT_EQ(restore.data_cns, nullptr);
    EXPECT_TRUE(suspend_records().empty()) << "the damaged file is scratched";
  }
}

}  // namespace
