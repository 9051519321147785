// The table `make bench` prints at its end: one row for each goal a
// benchmark measures through what a user runs (what is run, Kivo's figure,
// the peer's in the same run, the ratio, the goal and whether this run met
// it). A benchmark adds its rows with bench_table_row; they are appended to
// the file KIVO_BENCH_TABLE names (`make bench` sets it and prints the file
// under its heading), and printed with the benchmark's own report too.
//
// A check a benchmark makes of its peers' results (the same sums, rows and
// bytes on both sides) that fails ends the benchmark through bench_check:
// a message in words on standard error and exit status 1.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Ends the program as failed when `ok` is false: "<bench>: check failed:
// <what>".
inline void bench_check(bool ok, const char* bench, const std::string& what) {
  if (ok) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: check failed: %s\n", bench, what.c_str());
  std::exit(1);
}

// A figure with its unit: "161 ns", "2.04 s".
inline std::string bench_figure(double value, const char* unit) {
  char b[64];
  std::snprintf(b, sizeof b, value >= 100 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.2f %s", value, unit);
  return b;
}

// The ratio of two times as the table words it: the slower side's time
// over the faster side's, and which side is faster ("Lua 10.3× faster").
inline std::string bench_ratio(double kivo, double peer, const std::string& peer_name) {
  char b[96];
  if (kivo <= peer)
    std::snprintf(b, sizeof b, "Kivo %.2f× faster", kivo > 0 ? peer / kivo : 0.0);
  else
    std::snprintf(b, sizeof b, "%s %.2f× faster", peer_name.c_str(), peer > 0 ? kivo / peer : 0.0);
  return b;
}

// One row of the table: printed now, and kept for `make bench`'s table. A
// row whose goal is "none" is judged neither met nor missed.
inline void bench_table_row(const std::string& what, const std::string& kivo, const std::string& peer,
                            const std::string& ratio, const std::string& goal, bool met) {
  const std::string row = "| " + what + " | " + kivo + " | " + peer + " | " + ratio + " | " + goal + " | " +
                          (goal == "none" ? "" : met ? "met" : "missed") + " |\n";
  std::printf("table: %s", row.c_str());
  const char* path = std::getenv("KIVO_BENCH_TABLE");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fputs(row.c_str(), f);
    std::fclose(f);
  }
}
