// Robustness of the query run's files: work and merge files of live
// queries never share a name, a file the query did not make is never
// scratched or used, and run memory settings that leave no room for a
// record still sort everything.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "query_fixture.h"

namespace {

std::string tmp_dir() {
  std::string p = ss_bld_tmp("PB", 0, 0);
  return p.substr(0, p.rfind('/'));
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class RobustQueryFiles : public QuerySession {};

// Query ids are 20 apart: a query with more than 19 runs reaches the work
// file numbers of the next query, whose disk merge file (its pointer file)
// is live while the first one runs.
TEST_F(RobustQueryFiles, AQueryWithManyRunsLeavesTheNextQuerysPointerFileAlone) {
  memory("200", "200");  // 20 records a run; every merge on disk
  RowSource unused = RowSource::random(1, 2, 1);
  RowSource many = RowSource::random(900, 8, 2);   // 45 runs
  RowSource later = RowSource::random(300, 5, 3);  // 15 runs
  query(unused);                 // id 1
  PbQuery& q21 = query(many);    // id 21
  PbQuery& q41 = query(later);   // id 41
  ASSERT_EQ(q21.qid, 21u);
  ASSERT_EQ(q41.qid, 41u);
  PbPtrCur c41;
  std::vector<uint32_t> got41;
  ASSERT_TRUE(next_id(q41, &c41, &got41));  // q41 runs: its pointer file is on disk
  ASSERT_TRUE(q41.ptr_on_disk);
  EXPECT_EQ(read_ids(q21), many.expected());  // q21 runs with 45 runs
  EXPECT_GT(pb_run_count(&q21), 20u);
  while (next_id(q41, &c41, &got41)) {
  }
  pb_ptr_detach(&c41);
  EXPECT_EQ(got41, later.expected());
}

TEST_F(RobustQueryFiles, AFileOfTheNameTheQueryWouldTakeIsNeitherScratchedNorUsed) {
  memory("200", "200");
  std::vector<std::string> foreign;
  for (const char* name : {"00000001", "00000002", "00000003", "0000000a", "0000000A"}) {
    std::string path = tmp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << "not the query's " << name;
    foreign.push_back(path);
  }
  RowSource src = RowSource::random(400, 6, 4);
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
  pb_shutdown(queries_.back().release());
  queries_.pop_back();
  for (const std::string& path : foreign) {
    std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(contents(path), "not the query's " + name);
    std::remove(path.c_str());
  }
}

TEST_F(RobustQueryFiles, EveryWorkFileIsGoneWhenTheQueryIsReleased) {
  memory("200", "200");
  RowSource src = RowSource::random(300, 6, 5);
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
  pb_shutdown(queries_.back().release());
  queries_.pop_back();
  for (uint32_t n = 1; n <= 40; ++n)
    for (const char* fmt : {"%08x", "%08X"}) {
      char name[16];
      std::snprintf(name, sizeof name, fmt, n);
      std::ifstream f(tmp_dir() + "/" + name);
      EXPECT_FALSE(f.good()) << name;
    }
}

struct MemSetting {
  const char* run_mem;
  const char* threshold;
};

TEST_F(RobustQueryFiles, RunMemorySettingsThatLeaveNoRoomForARecordStillSortEverything) {
  const MemSetting cases[] = {{"1", "1"}, {"9", nullptr}, {"0", "0"}, {"-40", "x"}, {"abc", "5"}};
  uint32_t seed = 30;
  for (const MemSetting& c : cases) {
    memory(c.run_mem, c.threshold);
    RowSource src = RowSource::random(40, 3, ++seed);
    PbQuery& q = query(src);
    EXPECT_EQ(read_ids(q), src.expected()) << c.run_mem;
  }
}

}  // namespace
