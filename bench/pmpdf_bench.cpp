// PDF print lines: the PDF print manager's write slot against a plain
// libharu program doing the same work. Each side writes the same 20,000
// report lines of 80 columns on letter pages of 60 lines in Courier 12
// (7.2 points a column, 12 a row, no margins), every stream compressed,
// and saves the document; both are warmed up. The page counts must be
// equal and each side's last page must hold its last line (the benchmark
// fails otherwise, read back with pdfinfo and pdftotext).
#include <benchmark/benchmark.h>
#include <hpdf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "report/internal/pmpdf.h"
#include "report/pm.h"
#include "report/rm.h"
#include "bench_session.h"
#include "support/tempdir.h"

namespace {

constexpr int kPdfBenchLines = 20000;
constexpr int kPdfBenchPerPage = 60;
constexpr int kPdfBenchWidth = 80;

const std::vector<std::string>& pdf_bench_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    char buf[128];
    for (int i = 0; i < kPdfBenchLines; ++i) {
      std::snprintf(buf, sizeof buf, "%06d CUSTOMER %-20d ORDER %08d %12.2f %10d", i, i % 997, i * 7, i * 1.25,
                    i % 13);
      std::string l = buf;
      l.resize(kPdfBenchWidth, ' ');
      out.push_back(l);
    }
    return out;
  }();
  return lines;
}

std::string pdf_bench_out(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const std::string& a : argv) cmd += "'" + a + "' ";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    pclose(p);
  }
  return out;
}

int pdf_bench_pages(const std::string& file) {
  const std::string info = pdf_bench_out({"/usr/bin/pdfinfo", file});
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Kivo: a "PDF" report through the report manager, ended with KEEP.
std::string pdf_bench_kivo(const std::string& dir) {
  setenv("KIVO_PRT_FI_DIR", dir.c_str(), 1);
  char name[30];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "ORDERS", 6);
  char fmt[10];
  std::memset(fmt, ' ', sizeof fmt);
  std::memcpy(fmt, "PDF", 3);
  char path[kPmPathLen];
  rpt_blk* rpt = rm_create(name, "        ", kPdfBenchWidth, path, fmt, nullptr);
  if (rpt == nullptr || rpt->status != RPT_OK) return "";
  const std::string ctl = "height=11, width=8.5";
  std::memcpy(rpt->pm->prt_ctl, ctl.data(), ctl.size());
  std::string text;
  for (int i = 0; i < kPdfBenchLines; ++i) {
    text = pdf_bench_lines()[i];
    const bool ff = i % kPdfBenchPerPage == 0;
    PLB plb{text.data(), nullptr, nullptr, kPdfBenchWidth, nullptr, 0, ff ? PLB_CR_CTL_FF : PLB_CR_LINE_CNT,
            uint8_t(ff ? 0 : 1), nullptr, nullptr};
    rpt->pm->slots.write(rpt->pm, &plb);
  }
  rpt->prt_set[kPdf1Print] = '1';
  rpt->prt_set[kPdf1Mode] = PM_MODE_KEEP;
  if (rm_cleanup(nullptr, rpt) != 1) return "";
  std::string p(path, kPmPathLen);
  p.erase(p.find_last_not_of(' ') + 1);
  return p;
}

void pdf_bench_haru_error(HPDF_STATUS, HPDF_STATUS, void*) {}

// The peer: the same lines with libharu, row n's baseline 12 n - 2.4
// points below the page's top.
std::string pdf_bench_haru(const std::string& dir) {
  HPDF_Doc doc = HPDF_New(pdf_bench_haru_error, nullptr);
  HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(doc, "Courier", nullptr);
  HPDF_Page page = nullptr;
  for (int i = 0; i < kPdfBenchLines; ++i) {
    const int row = i % kPdfBenchPerPage;
    if (row == 0) {
      if (page != nullptr) HPDF_Page_EndText(page);
      page = HPDF_AddPage(doc);
      HPDF_Page_SetWidth(page, 612);
      HPDF_Page_SetHeight(page, 792);
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, font, 12);
    }
    const std::string& l = pdf_bench_lines()[i];
    std::string trimmed = l.substr(0, l.find_last_not_of(' ') + 1);
    HPDF_Page_TextOut(page, 0, HPDF_REAL(792 - 12 * (row + 1) + 2.4), trimmed.c_str());
  }
  if (page != nullptr) HPDF_Page_EndText(page);
  const std::string file = dir + "/peer.pdf";
  const HPDF_STATUS saved = HPDF_SaveToFile(doc, file.c_str());
  HPDF_Free(doc);
  return saved == HPDF_OK ? file : "";
}

bool pdf_bench_check(benchmark::State& state, const std::string& file) {
  const int want = (kPdfBenchLines + kPdfBenchPerPage - 1) / kPdfBenchPerPage;
  if (file.empty() || pdf_bench_pages(file) != want) {
    state.SkipWithError("the PDF or its page count is wrong");
    return false;
  }
  const std::string last = pdf_bench_out({"/usr/bin/pdftotext", "-f", std::to_string(want), "-l",
                                          std::to_string(want), file, "-"});
  if (last.find(pdf_bench_lines().back().substr(0, 15)) == std::string::npos) {
    state.SkipWithError("the last line is missing");
    return false;
  }
  return true;
}

// PMPDF_BENCH_KEEP names a file that gets a copy of the side's last PDF,
// to compare the drawing of two builds.
void pdf_bench_keep(const std::string& file, const char* suffix) {
  const char* keep = std::getenv("PMPDF_BENCH_KEEP");
  if (keep == nullptr || *keep == '\0' || file.empty()) return;
  std::error_code ec;
  std::filesystem::copy_file(file, std::string(keep) + suffix, std::filesystem::copy_options::overwrite_existing, ec);
}

void KivoPdfLines(benchmark::State& state) {
  static const bool ready = [] {
    bench_start(1);
    bench_session("pmpdf_bench", "");
    pdf_bench_lines();  // built once, outside the measured runs
    return rm_init() == 1;
  }();
  if (!ready) {
    state.SkipWithError("rm_init failed");
    return;
  }
  std::string last;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    state.ResumeTiming();
    last = pdf_bench_kivo(dir.path());
    state.PauseTiming();
    const bool ok = pdf_bench_check(state, last);
    pdf_bench_keep(last, ".kivo.pdf");
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * kPdfBenchLines);
}

void HaruPdfLines(benchmark::State& state) {
  pdf_bench_lines();  // built once, outside the measured runs
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    state.ResumeTiming();
    const std::string file = pdf_bench_haru(dir.path());
    state.PauseTiming();
    const bool ok = pdf_bench_check(state, file);
    pdf_bench_keep(file, ".peer.pdf");
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * kPdfBenchLines);
}

}  // namespace

BENCHMARK(KivoPdfLines)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(HaruPdfLines)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK_MAIN();
