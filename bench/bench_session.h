// What the benchmarks that compile and run processes share (and, without
// the compiler and the window manager, those that only need the data
// directory: bench_data_dir): a session over
// a new data directory (bench_env.h) holding a new installation
// (tools/mkdata/install.txt, KIVO_INSTALL_DESC of the target) and a fixture
// application written as the data-directory loader's text, with the
// compiler, the runtime and the window manager started (loading a process
// shows its first screen). Each such target links kivo_mkdata. What the
// loader lists of the dictionaries it compiles goes to the file mkdata.log
// of the benchmark's directory, not into the benchmark's report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_env.h"
#include "compiler/compiler.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "rtlib/rtlib.h"
#include "support/wmstart.h"

// A failed step of the set-up: the program ends with `who` and the step.
[[noreturn]] inline void bench_setup_failed(const char* who, const std::string& what) {
  std::fprintf(stderr, "%s: %s %s\n", who, what.c_str(), ut_dbg);
  std::exit(1);
}

// The data directory with the installation and the fixture application,
// and the file manager started over it.
inline void bench_data_dir(const char* who, const std::string& design) {
  auto fail = [who](const std::string& what) { bench_setup_failed(who, what); };
  const std::string& dir = bench_dir();
  std::fflush(stdout);
  const int report = dup(STDOUT_FILENO);
  const int log = open((dir + "/mkdata.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report < 0 || log < 0 || dup2(log, STDOUT_FILENO) < 0) fail("loader's listing file");
  close(log);
  com_fill();
  com->com_conn = 5;  // internal faults logged, without the console
  com_text_set(com->com_data_path, dir.c_str(), dir.size());
  if (fms_init() != 1) fail("file drivers");
  std::string err;
  if (!mkdata_load_file(KIVO_INSTALL_DESC, &err)) fail("installation: " + err);
  if (fm_init() != 1) fail("file manager start");
  if (!mkdata_load_text(design, &err)) fail("fixture: " + err);
  std::fflush(stdout);
  if (dup2(report, STDOUT_FILENO) < 0) fail("report");
  close(report);
}

// The session; a failed step ends the program with `who` and the step.
inline void bench_session(const char* who, const std::string& design) {
  auto fail = [who](const std::string& what) { bench_setup_failed(who, what); };
  bench_data_dir(who, design);
  if (pc_init() != 1 || rt_init() != 1) fail("compiler start");
  if (!start_window_manager()) fail("window manager start");
}
