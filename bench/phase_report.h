// A console reporter that also keeps each run's time, in seconds, by phase
// and engine, for a benchmark's closing summary. Runs are named
// "engine/phase" (Google Benchmark appends its own suffixes after a '/').
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

// The console's table, in colour only on a terminal (as the library's own
// reporter does), so that logs of `make bench` stay plain text.
inline benchmark::ConsoleReporter::OutputOptions console_options() {
  return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

using PhaseSeconds = std::map<std::string, std::map<std::string, double>>;  // [phase][engine]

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
      secs_[phase][engine] = r.GetAdjustedRealTime() / 1e3;  // reported in ms
    }
  }

 private:
  PhaseSeconds& secs_;
};
