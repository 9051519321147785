// Statement editor benchmark: loading and showing a statement set of about
// 2,000 statements against compiling the same statements, in one run.
//
// The set is SUBR "LONG" of TST 01 (tests/support/long_process.h) written
// by the data-directory loader: KIVO_BENCH_UNITS units (134 by default,
// 2,010 statements over event points 1 to 6). Each side does its whole
// work on the same statements:
//
//   edit     what SE_EDIT does for each event point of the process before
//            the designer reads: the editor's screen built (the surfaces,
//            ten windows and twelve work files), the statement file
//            opened, the set read at its owner key and loaded into the line
//            list (each record brought to its current form), the statement
//            area's first page drawn as one-row regions with their items
//            and attribute runs; then one statement changed (its change
//            stamp) and the set saved as END saves it (renumbered and
//            written over the stored set, with no stamp statement: the
//            set was not empty at its load); the screen freed. The change
//            stamp is later at each call, so each save rewrites the changed
//            statement and only it. The first save of the warm-up also
//            renumbers the loader's sequences (1, 2, 3, ...) to 100, 200,
//            ...: every record written fresh and the old ones deleted, once,
//            before the timed rounds (a profile of the whole run shows it).
//   compile  the process record read (pi_get_dproc) and build_em: the
//            compile of every event point's statements (pc_cmpl) without a
//            write, and the relocation; the module freed untimed.
//
// The goal is the edit side within 2 times the compile. Printed beside
// them to show where the time goes: "load only", the edit side without its
// screen (read and loaded, nothing drawn), and "every page", the edit side
// drawing every page of each set (SCROLL NEXT until "[END]" shows). The sides run
// interleaved over KIVO_BENCH_ROUNDS rounds (at least 5; 7 by default) of
// KIVO_BENCH_STARTS runs each (5), medians of the rounds, after a warm-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_session.h"
#include "bench_table.h"
#include "phase_report.h"
#include "compiler/compiler.h"
#include "designer/designer_testseam.h"
#include "designer/se.h"
#include "dictionary/dictionary.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/foundation.h"
#include "foundation/coding.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "program/bi.h"
#include "support/long_process.h"

namespace {

[[noreturn]] void fail(const char* what, uint32_t status = 0) {
  std::fprintf(stderr, "se_bench: %s (status %u) %s\n", what, unsigned(status), ut_dbg);
  std::exit(1);
}

int g_units = 134;
PCB g_pcb;

SeEditReq request(uint8_t ep) {
  SeEditReq r;
  std::memcpy(r.ap, kLongAp, 3);
  std::memcpy(r.ver, kLongVer, 2);
  std::memset(r.owner, ' ', sizeof r.owner);
  std::memcpy(r.owner, kLongName, std::strlen(kLongName));
  r.type = PT_SUBR;
  r.ep = ep;
  return r;
}

// The edit side: with `show` the screen built and each set's first page
// drawn, with `pages` every further page too; the statements it loaded.
size_t edit(bool show = true, bool pages = false) {
  size_t loaded = 0;
  SeEditBlk blk;
  if (show && se_build_screen(&blk, request(1)) != SE_RES_OK) fail("editor screen");
  ARB* stmt = nullptr;
  uint32_t stat = 0;
  if (!se_open_stmt(request(1), &stmt, &stat)) fail("statement file", stat);
  blk.stmt_arb = stmt;
  // The change stamp of this call and its user: a later time at each call,
  // so that the one change is a change on file too and its save rewrites
  // that statement, as a designer's edit does.
  static uint32_t calls = 0;
  put_le32(blk.edit_stamp, 9000);
  put_le32(blk.edit_stamp + 4, 100 + ++calls);
  std::memcpy(blk.stamp_user, "BEN", 3);
  std::vector<SeRec> recs;
  for (uint8_t ep = 1; ep <= kLongEvents; ++ep) {
    se_key_template(request(ep), blk.key_tmpl.data());
    recs.clear();
    se_read_set(stmt, blk.key_tmpl.data(), &recs);
    se_load(&blk, recs, 0);
    // As SE_EDIT: a set found with statements gets no stamp at its save.
    se_edit_set_clean_slate_for_tests(blk.line_cnt == 0);
    loaded += blk.line_cnt;
    if (!show) continue;
    asm_scr(&blk);
    while (pages && !blk.at_end) {
      se_scroll(&blk, SE_KEY_SCROLL_NEXT);
      asm_scr(&blk);
    }
    benchmark::DoNotOptimize(blk.rows_shown[0].verb[0]);
    if (pages || blk.lines.head[0] == nullptr) continue;
    // One change, then END: the set written back.
    audit_update_chg(&blk, blk.lines.head[0]->stmt);
    blk.modified = true;
    SeEditReq r = request(ep);
    if (save(&blk, SE_KEY_END, &r) != 1 || r.saved != 1) fail("save");
    blk.modified = false;
  }
  (void)FM_CLOSE(stmt, ARB_CLOSE_FULL);
  se_free_screen(&blk);
  return loaded;
}

void compile(PlModule* m) {
  uint8_t dproc[kDprocSize];
  if (pi_get_dproc(dproc, kLongAp, kLongVer, PT_SUBR, g_pcb.invoc + INVOC_NAME) != 1) fail("process record");
  dproc[kDprocSaveFlag] = '0';
  g_pcb.module = m;
  if (build_em(dproc, &g_pcb, 1) != 1) fail("compile", g_pcb.result);
  benchmark::DoNotOptimize(m->em[EM_PROC_NAME]);
}

void end_module(PlModule* m) {
  pl_rloc_free(m);
  pl_free_em(m->em);
  *m = PlModule{};
}

double real_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum Side { kEdit, kCompile, kLoad, kPages, kSides };
constexpr const char* kNames[kSides] = {"edit", "compile", "load only", "every page"};

}  // namespace

int main() {
  program_install();
  g_units = bench_count("KIVO_BENCH_UNITS", g_units);
  const int rounds = std::max(5, bench_count("KIVO_BENCH_ROUNDS", 7));
  const int runs = bench_count("KIVO_BENCH_STARTS", 5);
  bench_session("se_bench", long_process_design(g_units));
  invoc_name(g_pcb.invoc, kLongAp, kLongVer, PT_SUBR, kLongName, 'k');
  std::memcpy(g_pcb.lang, com->com_lang, 3);
  se_init();
  // Warm-up, and the two sides on the same statements.
  size_t loaded = 0;
  for (int i = 0; i < 2; ++i) {
    loaded = edit();
    PlModule m{};
    compile(&m);
    end_module(&m);
  }
  // Both sides have the same statements: every one the loader wrote is
  // a line of the editor, and the compile succeeded on them.
  bench_check(loaded == size_t(g_units * kLongUnitStatements), "se_bench",
              "the editor loaded " + std::to_string(loaded) + " statements of " +
                  std::to_string(g_units * kLongUnitStatements));
  std::array<std::vector<double>, kSides> real, cpu;
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < kSides; ++k) {
      const Side s = Side((k + round) % kSides);
      double r = 0, c = 0;
      for (int i = 0; i < runs; ++i) {
        PlModule m{};
        const double r0 = real_ns(), c0 = thread_cpu_ns();
        if (s == kEdit) benchmark::DoNotOptimize(edit());
        else if (s == kLoad) benchmark::DoNotOptimize(edit(false));
        else if (s == kPages) benchmark::DoNotOptimize(edit(true, true));
        else compile(&m);
        r += real_ns() - r0;
        c += thread_cpu_ns() - c0;
        if (s == kCompile) end_module(&m);
      }
      real[s].push_back(r / runs / 1e6);
      cpu[s].push_back(c / runs / 1e6);
    }
  std::printf("%zu statements; %d rounds of %d runs a side, interleaved; medians of the rounds\n", loaded, rounds,
              runs);
  std::printf("%-10s %12s %12s\n", "side", "ms real", "ms cpu");
  for (int s = 0; s < kSides; ++s) std::printf("%-10s %12.2f %12.2f\n", kNames[s], median(real[s]), median(cpu[s]));
  const double e = median(real[kEdit]), c = median(real[kCompile]);
  bench_table_row("statement editor: load, show, change and save " + std::to_string(loaded) + " statements (SUBR LONG)",
                  bench_figure(e, "ms"), "compiling them " + bench_figure(c, "ms"), bench_ratio(e, c, "compile"),
                  "within 2× of compiling", e <= 2.0 * c);
  return 0;
}
