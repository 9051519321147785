// A SUSPEND file left by an older compile of the QUERY process: its area
// records no longer have the lengths of the module's areas.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
