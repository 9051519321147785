// The fixture applications the benchmarks load (bench/) still load: each
// set, as its benchmark loads it (one description, its parts in order),
// written by the data-directory loader into a data directory of its own
// over the installation's system files. A design record that clashes with the installation (a design file
// number already taken, a record of another key) fails here, in the test
// build, instead of in the next benchmark run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "nativefs/nativefs_testseam.h"
#include "support/long_process.h"
#include "support/money_loop.h"
#include "support/session.h"

namespace {

struct FixtureSet {
  const char* bench;               // the benchmark that loads it
  std::vector<std::string> files;  // loader descriptions, in loading order
  std::string text;                // a description the benchmark makes, loaded after them
};

std::vector<FixtureSet> fixture_sets() {
  const std::string data = KIVO_DATA_DIR "/", bench = KIVO_BENCH_SRC "/";
  return {
      {"query_bench",
       {data + "orders-app.txt", data + "orders-run.txt", data + "query-loop-0la.txt", bench + "query-select.txt",
        bench + "query-read.txt"},
       ""},
      {"mu_bench", {bench + "mu-bench.txt"}, ""},
      {"interp_bench and dispatch_bench", {}, money_loop_design(1000)},
      {"plload_bench", {}, long_process_design(12)},
  };
}

// The set as its benchmark loads it: one description, the files joined in
// order and the made text after them; `starts` tells at which line of it
// each part starts.
std::string joined(const FixtureSet& set, std::string* starts) {
  std::string all;
  int line = 1;
  auto add = [&](const std::string& name, const std::string& text) {
    *starts += "  line " + std::to_string(line) + ": " + name + "\n";
    all += text + "\n";
    line += int(std::count(text.begin(), text.end(), '\n')) + 1;
  };
  for (const std::string& file : set.files) {
    std::string text = read_file(file);
    EXPECT_FALSE(text.empty()) << file;
    add(file, text);
  }
  if (!set.text.empty()) add("the benchmark's own description", set.text);
  return all;
}

TEST(BenchFixtures, EveryBenchmarksFixtureLoadsOverANewInstallation) {
  for (const FixtureSet& set : fixture_sets()) {
    SCOPED_TRACE(set.bench);
    Session s;
    TempDir scratch;
    std::string starts;
    const std::string file = scratch.file("bench-design.txt");
    write_file(file, joined(set, &starts));
    EXPECT_EQ(load_data_dir(s.dir.path(), file), "") << "the description's parts:\n" << starts;
  }
}

// Key 0 of a native index file as its header describes it: the segments'
// types, lengths and offsets ("type/len@off", comma-separated) and the key
// length; "" when the file cannot be read.
std::string key0_of(const std::string& index_file) {
  using A = Addr32;
  const std::string hdr = read_file(index_file);
  if (hdr.size() < size_t(A::kHdrKeys + A::kKeyDescSize)) return "";
  const auto* kd = reinterpret_cast<const uint8_t*>(hdr.data()) + A::kHdrKeys;
  std::string out;
  for (int i = 0; i < kd[A::kKdSegCount] && i < 16; ++i) {
    const uint8_t* seg = kd + A::kKdSegs + 4 * i;
    out += (i ? "," : "") + std::to_string(seg[0]) + "/" + std::to_string(seg[1]) + "@" +
           std::to_string(seg[2] | seg[3] << 8);
  }
  return out + " len " + std::to_string(kd[A::kKdKeyLen] | kd[A::kKdKeyLen + 1] << 8);
}

// The query benchmark's set loaded into the session's data directory, then
// its SUBR processes `setups` run in turn.
void load_query_set(Session& s, std::initializer_list<const char*> setups) {
  TempDir scratch;
  std::string starts;
  const std::string file = scratch.file("bench-design.txt");
  write_file(file, joined(fixture_sets()[0], &starts));
  ASSERT_EQ(load_data_dir(s.dir.path(), file), "") << starts;
  for (const char* proc : setups) {
    const ChildResult r = s.start("subr", proc);
    ASSERT_EQ(r.status, 0) << proc << "\n" << r.out << r.err;
  }
}

// The query benchmark's keys are unique, as its peer's are: the files its
// set-up processes CREATE describe each key by its own fields once (a key
// that allows duplicates would carry its fields twice, and a READ by the
// whole key would search a part of the index's key).
TEST(BenchFixtures, TheQueryBenchmarksFilesAreKeyedByTheirKeyFieldsOnce) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(load_query_set(s, {"qb_rsetup", "qb_setup"}));
  const std::string data = s.dir.file("XDB/0XY/Data/");
  // Segment type 2 is a binary number, 1 text.
  EXPECT_EQ(key0_of(data + "QRD.key"), "2/4@0 len 4");
  EXPECT_EQ(key0_of(data + "QSEL.key"), "1/2@0,1/8@2 len 10");
  EXPECT_EQ(key0_of(data + "QOUT.key"), "1/10@0 len 10");
}

// The select benchmark's session, QB TOP (an OUTPUT process without a
// principal file), runs its one frame and its automatic child QB COPY over
// the query once, and ends. (An INQUIRY whose inquiry frame is not shown
// runs it again and again: nobody ends it.)
TEST(BenchFixtures, TheSelectSessionRunsItsChildOnceAndEnds) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(load_query_set(s, {"qb_setup", "qb_clear"}));
  const ChildResult r = s.start("output", "qb_top");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000) << r.err;
  const std::string log = s.log();
  const std::string begin = "0XY/01/XDB ACTION QB COPY";
  const size_t at = log.find(begin);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(begin, at + 1), std::string::npos) << log;
}

}  // namespace
