// The fixture applications the benchmarks load (bench/) still load: each
// set, as its benchmark loads it (one description, its parts in order),
// written by the data-directory loader into a data directory of its own
// over the installation's system files. A design record that clashes with the installation (a design file
// number already taken, a record of another key) fails here, in the test
// build, instead of in the next benchmark run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

}  // namespace
