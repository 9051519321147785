// A console reporter that also keeps each run's time, in seconds, by phase
// and engine, for a benchmark's closing summary. Runs are named
// "engine/phase" (Google Benchmark appends its own suffixes after a '/').
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The console's table, in colour only on a terminal (as the library's own
// reporter does), so that logs of `make bench` stay plain text.
inline benchmark::ConsoleReporter::OutputOptions console_options() {
  return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

using PhaseSeconds = std::map<std::string, std::map<std::string, double>>;  // [phase][engine]

// Keeps the median of the runs of each phase and engine: a benchmark that
// registers "engine/phase/round" once a round, rounds interleaved, gets the
// median of its rounds (of one run, that run).
class PhaseReport : public benchmark::ConsoleReporter {
 public:
  explicit PhaseReport(PhaseSeconds& secs) : ConsoleReporter(console_options()), secs_(secs) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      std::string engine = name.substr(0, name.find('/'));
      std::string phase = name.substr(name.find('/') + 1);
      phase = phase.substr(0, phase.find('/'));
      std::vector<double>& all = runs_[phase][engine];
      all.push_back(r.GetAdjustedRealTime() / 1e3);  // reported in ms
      std::vector<double> v = all;
      std::sort(v.begin(), v.end());
      const size_t n = v.size();
      secs_[phase][engine] = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
  }
  // How many runs each phase and engine had.
  size_t rounds(const std::string& phase, const std::string& engine) { return runs_[phase][engine].size(); }

 private:
  PhaseSeconds& secs_;
  std::map<std::string, std::map<std::string, std::vector<double>>> runs_;
};

// Registers round `round` of the run `name` ("engine/phase"): one
// iteration, timed in milliseconds of real time.
inline void register_round(const std::string& name, int round, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark((name + "/" + std::to_string(round)).c_str(), std::move(fn))
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Runs the registered rounds; the medians by phase and engine into `secs`.
inline void run_rounds(int* argc, char** argv, PhaseSeconds& secs) {
  benchmark::Initialize(argc, argv);
  PhaseReport rep(secs);
  benchmark::RunSpecifiedBenchmarks(&rep);
}

// A console reporter that keeps one time for each benchmark by its function
// name, in the measure `time_of` takes from a run, for a closing summary
// (Finalize in a subclass): the fastest repetition (FastestReport), or the
// median over the repetitions (MedianReport: register them with
// ->Repetitions(5)->ReportAggregatesOnly(true); a benchmark run once counts
// as itself).
class KeptTimeReport : public benchmark::ConsoleReporter {
 public:
  using TimeOf = double (*)(const Run& r);
  KeptTimeReport(TimeOf time_of, bool median)
      : ConsoleReporter(console_options()), time_of_(time_of), median_(median) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      bool is_median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || r.iterations == 0 || (!(median_ && is_median) && r.run_type != Run::RT_Iteration))
        continue;
      double t = time_of_(r);
      auto it = kept_.find(r.run_name.function_name);
      if (it == kept_.end() || (median_ ? is_median : t < it->second)) kept_[r.run_name.function_name] = t;
    }
  }

 protected:
  std::map<std::string, double> kept_;

 private:
  TimeOf time_of_;
  bool median_;
};

class FastestReport : public KeptTimeReport {
 public:
  explicit FastestReport(TimeOf time_of) : KeptTimeReport(time_of, false) {}
  std::map<std::string, double>& fastest = kept_;
};

class MedianReport : public KeptTimeReport {
 public:
  explicit MedianReport(TimeOf time_of) : KeptTimeReport(time_of, true) {}
  std::map<std::string, double>& median = kept_;
};

// The command line with one flag added: the repetitions of all the
// benchmarks run interleaved, in a random order, so that every side meets
// the machine's changing load alike. Pass the result's size and data to
// benchmark::Initialize.
inline std::vector<char*> interleaved_args(int argc, char** argv) {
  static char flag[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.push_back(flag);
  args.push_back(nullptr);
  return args;
}

// The thread's processor time in nanoseconds: on a shared machine, time
// spent waiting for a processor does not count.
inline double thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}
