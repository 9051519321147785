// What the file benchmarks share: a private temporary directory that goes
// with its contents when the program ends, also through std::exit after a
// failed step, and counts taken from the environment.
#pragma once

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/bi.h"
#include "support/tempdir.h"

// The benchmark's directory, made on the first call. It is a static
// object, so it is removed when main returns or std::exit runs; make the
// first call before anything else that should outlive it.
inline const std::string& bench_dir() {
  static const TempDir d;
  if (d.path().empty()) {
    std::perror("bench: temporary directory");
    std::exit(1);
  }
  return d.path();
}

// The positive whole number in environment variable `name`, or `dflt`
// when it is unset; anything else ends the program.
inline int bench_count(const char* name, int dflt) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == '\0') return dflt;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*end != '\0' || v <= 0 || v > 100000000) {
    std::fprintf(stderr, "bench: %s=%s is not a record count from 1 to 100000000\n", name, s);
    std::exit(1);
  }
  return int(v);
}

// Keeps this program, and every child it starts from now on, on one core:
// the first the program may run on (`taskset -c N` chooses it). A side run
// as a child and a side run in this process then meet the same core, where
// cores of one machine differ in speed (a virtual machine's cores, a
// processor's performance and efficiency cores). Returns the core.
inline int bench_one_core() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    std::perror("bench: sched_getaffinity");
    std::exit(1);
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      std::perror("bench: sched_setaffinity");
      std::exit(1);
    }
    return cpu;
  }
  std::fprintf(stderr, "bench: no core to run on\n");
  std::exit(1);
}

// A benchmark program's start: the program's tables installed and its
// directory made. The record count KIVO_BENCH_RECORDS gives, else `records`.
inline int bench_start(int records) {
  program_install();
  bench_dir();
  return bench_count("KIVO_BENCH_RECORDS", records);
}
