// A session that does nothing against the sqlite3 shell doing nothing: the
// fixed cost of every process a user starts.
//
// kivo: a whole session over a new installation with the sample
//   application (tests/data/orders-app.txt, orders-run.txt), running
//   SUBR "COUNT ORDERS" of orders-run.txt, a jump and END:
//   kivo -a=0XY -t=subr -p=count_orders -d=XDB
// sqlite: the shell answering one statement on a memory database:
//   sqlite3 :memory: 'SELECT 1;'
//
// Both sides are started the same way: posix_spawn of the program itself,
// no shell between, standard input from /dev/null and output into a file,
// the environment given whole; each is timed from its start to its exit.
// A round starts each side KIVO_BENCH_STARTS times (20) in turn, the
// rounds (KIVO_BENCH_ROUNDS, 7) interleave the sides; the figures are the
// medians of the rounds' time a start, and of their processor time (user
// and system, from the children's rusage). Checked: every kivo session
// ends with status 0 and says nothing; every shell answers 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_session.h"
#include "bench_spawn.h"
#include "bench_table.h"
#include "phase_report.h"

namespace {

int g_starts = 20;
PhaseSeconds g_secs;
std::map<std::string, std::vector<double>> g_cpu;  // [engine]: processor seconds a start, by round

[[noreturn]] void fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "start_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// One do-nothing kivo session; its processor seconds.
double kivo_start() {
  const std::string& dir = bench_dir();
  const std::string log = dir + "/kivo.out";
  double cpu = 0;
  const int st = spawn_wait({KIVO_BIN_PATH, "-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"},
                            {"ZIVUVARO=" + dir, "HOME=" + dir, "PATH=/usr/bin:/bin", "LC_ALL=C", "TERM=xterm"}, log, &cpu);
  if (st != 0) fail("kivo -t=subr -p=count_orders ended with status " + std::to_string(st) + ":\n" + file_text(log));
  return cpu;
}

// One sqlite3 shell answering SELECT 1; its processor seconds.
double sqlite_start() {
  const std::string log = bench_dir() + "/sqlite.out";
  double cpu = 0;
  if (spawn_wait({"sqlite3", ":memory:", "SELECT 1;"}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, log, &cpu) != 0)
    fail("the sqlite3 shell could not be started or failed");
  return cpu;
}

void run_side(benchmark::State& s, const std::string& engine, double (*start)()) {
  double cpu = 0;
  for (auto _ : s) cpu += start();
  g_cpu[engine].push_back(cpu / double(s.iterations()));
}

void KivoStart(benchmark::State& s) {
  run_side(s, "kivo", kivo_start);
  const std::string said = file_text(bench_dir() + "/kivo.out");
  bench_check(said.empty(), "start_bench", "the session that does nothing said: " + said);
}

void SqliteStart(benchmark::State& s) {
  run_side(s, "sqlite", sqlite_start);
  std::string said = file_text(bench_dir() + "/sqlite.out");
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  bench_check(said == "1", "start_bench", "the sqlite3 shell's SELECT 1 answered \"" + said + "\"");
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench_start(1);
  g_starts = bench_count("KIVO_BENCH_STARTS", g_starts);
  bench_session("start_bench", file_text(KIVO_TEST_DATA "/orders-app.txt") + "\n" +
                                   file_text(KIVO_TEST_DATA "/orders-run.txt"));
  // The first run compiles the process and saves its module; the shell's
  // first start brings it into the page cache. Neither is timed.
  kivo_start();
  sqlite_start();
  const int rounds = bench_count("KIVO_BENCH_ROUNDS", 7);
  for (int r = 0; r < rounds; ++r)
    for (const auto& [name, fn] :
         {std::pair<const char*, void (*)(benchmark::State&)>{"kivo/start", KivoStart}, {"sqlite/start", SqliteStart}})
      benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(r)).c_str(), fn)
          ->Iterations(g_starts)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  run_rounds(&argc, argv, g_secs);

  auto& t = g_secs["start"];
  if (t.count("kivo") == 0 || t.count("sqlite") == 0) return 0;  // left out by a filter
  const double kivo = t["kivo"], lite = t["sqlite"];
  const double kivo_cpu = median(g_cpu["kivo"]), lite_cpu = median(g_cpu["sqlite"]);
  std::printf("\n%d starts a round, medians of %d rounds\n", g_starts, rounds);
  std::printf("%-8s %10s %16s\n", "side", "ms a start", "processor ms");
  std::printf("%-8s %10.2f %16.2f\n", "kivo", kivo * 1e3, kivo_cpu * 1e3);
  std::printf("%-8s %10.2f %16.2f\n", "sqlite", lite * 1e3, lite_cpu * 1e3);
  std::printf("processor time: %s\n", bench_ratio(kivo_cpu, lite_cpu, "SQLite").c_str());
  auto ms = [](double sec) { return bench_figure(sec * 1e3, "ms"); };
  bench_table_row("a session that does nothing (" + std::to_string(g_starts) + " starts a round)",
                  ms(kivo) + " (" + ms(kivo_cpu) + " of processor)",
                  "`sqlite3 :memory: 'SELECT 1'` " + ms(lite) + " (" + ms(lite_cpu) + ")",
                  bench_ratio(kivo, lite, "SQLite"), "within 2×", kivo <= 2.0 * lite);
  return 0;
}
