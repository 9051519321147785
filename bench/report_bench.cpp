// The sample's report against the sqlite3 shell producing the same text,
// and the same report as a PDF against a plain libharu program.
//
// kivo/report: a whole kivo session started as a user starts it (kivo
//   -a=0XY -t=output -p=orders_lines_text -d=XDB) over the data directory
//   of a new installation with the sample application
//   (tools/mkdata/sample.txt), whose ORDERS holds KIVO_BENCH_RECORDS orders
//   (default 200,000; written through the file manager, untimed) of 1,000
//   customers. ORDERS LINES TEXT (tests/data/orders-lines-text.txt: ORDERS REPORT PDF's frames
//   to a text print file; ORDERS REPORT itself prints standard headings and
//   subtotals, which the query below does not) runs ORDERS LINES, which
//   reads them through the saved query ORDERS BY CUST (one range level on
//   the customer), prints each customer's heading, a line per order, the
//   customer's automatic total, and the grand total, into a text print
//   file. The print file is removed after each run (untimed).
// sqlite/report: the sqlite3 shell on a database of the same rows (journal
//   and syncing off): one query of the same lines (heading, order lines,
//   the GROUP BY total of each customer with printf, the grand total) in
//   the same order, written to a file (".once").
// kivo/report-pdf: the same session running ORDERS REPORT PDF, the same
//   report with the print format "PDF": a PDF of letter pages of 60 lines
//   in Courier 12, every stream compressed. The PDF and its job file are
//   removed after each run (untimed).
// haru/report-pdf: the same query's lines, read from the same SQLite
//   database through the library, written with libharu at the same
//   positions (18 points from the left, rows of 12 points from 36 points
//   below the top), in the same font on the same pages: the heading's page,
//   then the lines, a new page where a row's lines would pass the 60th,
//   and the empty page the report's closing form feed starts; compressed
//   as kivo's.
// Every side runs on one core, the first the program may use (taskset -c
// chooses it), as cores of one machine can differ in speed.
// Each side runs once untimed to warm up, then once a round, the rounds
// interleaving the sides (KIVO_BENCH_ROUNDS, default 3); the figures are
// the medians. The grand totals of each pair's outputs are checked equal,
// and the page counts of the two PDFs (pdftotext, pdfinfo); the text print
// file's lines (its title's page and the form feeds left out) equal the
// sqlite3 shell's.
#include <benchmark/benchmark.h>
#include <hpdf.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_env.h"
#include "bench_session.h"
#include "bench_spawn.h"
#include "bench_table.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/pacdec.h"
#include "mkcmpl.h"
#include "mkdata.h"

namespace {

constexpr int kRec = 1000;       // ORDERS' record length
constexpr int kCustomers = 1000;
int g_records = 200000;

void fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "report_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Order i: a 4-character key (base 36), a text, its customer, its amount
// in cents.
std::string order_key(int i) {
  static const char d[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  i += 36 * 36 * 36;  // from "1000" on: ORDERS SETUP's two orders come first
  std::string k(4, '0');
  for (int p = 3; p >= 0; --p, i /= 36) k[size_t(p)] = d[i % 36];
  return k;
}
std::string order_text(int i) { return "ITEM " + std::to_string(i % 97); }
std::string order_cust(int i) {
  char b[9];
  std::snprintf(b, sizeof b, "C%04d", (i * 7919) % kCustomers);
  return b;
}
int order_cents(int i) { return (i * 37) % 1000; }

// ORDERS filled through the file manager, in key order.
void load_orders() {
  SDB sdb{};
  KDB kdb{};
  FDB fdb{};
  init_sdb_func(&sdb, 0, 0, 4, SDB_TEXT, ' ');
  INIT_KDB(&kdb, 0, '+', 21, &sdb, 1);  // the key's flags as the compiled file gives them
  INIT_FDB(&fdb, FI_KIND_DISK, kRec, 0, &kdb, 1);
  INIT_DB_PATH(&fdb, "XDB", "0XY", "01", "ORDERS", PATH_TYPE_DATA);
  fdb.fdb_acc = 15;
  fdb.fdb_shr = 0;
  uint8_t date[8];
  if (!mk_struct_date("0XY", "01", "ORDERS  ", date)) fail("the structure date of ORDERS");
  fdb.fdb_date[0] = get_le32(date);
  fdb.fdb_date[1] = get_le32(date + 4);
  if (!fm_open(&fdb, 0)) fail("kivo open of ORDERS (status " + std::to_string(fdb.fdb_stat) + ")");
  ARB* a = fdb.fdb_arb;
  std::vector<uint8_t> rec(kRec);
  for (int i = 0; i < g_records; ++i) {
    std::memset(rec.data(), ' ', rec.size());
    const std::string k = order_key(i), t = order_text(i), c = order_cust(i);
    std::memcpy(rec.data(), k.data(), 4);
    std::memcpy(rec.data() + 4, t.data(), t.size());
    std::memcpy(rec.data() + 24, c.data(), c.size());
    if (!pd_of_int(rec.data() + 32, 5, order_cents(i))) fail("an amount");
    a->arb_rec = rec.data();
    a->arb_rlen = kRec;
    a->arb_key_no = 0;
    a->arb_mod = 0;
    if (!fm_write(a)) fail("kivo write of ORDERS");
  }
  a->arb_mod = 0;
  if (!fm_close(a)) fail("kivo close of ORDERS");
}

// A whole kivo session running the output process `process` (ORDERS
// LINES TEXT or ORDERS REPORT PDF).
std::string kivo_report(const char* process = "orders_lines_text") {
  const std::string& dir = bench_dir();
  const std::string log = dir + "/kivo.out";
  std::vector<std::string> args = {KIVO_BIN_PATH, "-a=0XY", "-t=output", std::string("-p=") + process, "-d=XDB"};
  std::vector<std::string> env = {"ZIVUVARO=" + dir, "HOME=" + dir, "PATH=/usr/bin:/bin", "LC_ALL=C", "TERM=xterm"};
  if (spawn_wait(args, env, log) != 0) fail(std::string("kivo ") + process + " failed:\n" + slurp(log));
  return "";
}
std::string take_print_file() {
  const std::string path = bench_dir() + "/PRINT/PRTFI000";
  std::string text = slurp(path);
  std::remove(path.c_str());
  std::remove((path + ".cfg").c_str());
  return text;
}

// The sqlite3 side: the rows, then the report's lines in one query.
std::string db_path() { return bench_dir() + "/orders.db"; }
void make_db() {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path().c_str(), &db) != SQLITE_OK) fail("sqlite open");
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  };
  exec("PRAGMA journal_mode=OFF");
  exec("PRAGMA synchronous=OFF");
  exec("CREATE TABLE orders(no TEXT PRIMARY KEY, text TEXT, cust TEXT, cents INTEGER)");
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO orders VALUES(?,?,?,?)", -1, &ins, nullptr) != SQLITE_OK) fail("prepare");
  exec("BEGIN");
  for (int i = 0; i < g_records; ++i) {
    const std::string k = order_key(i), t = order_text(i), c = order_cust(i);
    sqlite3_bind_text(ins, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, t.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 4, order_cents(i));
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
    sqlite3_reset(ins);
  }
  // ORDERS SETUP's two orders, which the session's file holds too.
  exec("INSERT INTO orders VALUES('0001', 'TEN PENCILS', 'ACME', 1250), ('0002', 'ONE RULER', 'BOLT', 320)");
  exec("COMMIT");
  sqlite3_finalize(ins);
  sqlite3_close(db);
}

// The report's lines: each customer's heading (kind 0), its orders (1) and
// total (2) with a blank line, then the grand total (3); amounts as the
// report edits them (no leading zero before the decimal point).
constexpr const char* kReportQuery =
    "WITH amt(c, s) AS (SELECT cents, CASE WHEN cents < 100 THEN printf('.%02d', cents) ELSE "
    "printf('%d.%02d', cents / 100, cents % 100) END FROM (SELECT DISTINCT cents FROM orders)),\n"
    "lines(cust, kind, no, line) AS (\n"
    "  SELECT cust, 0, '', printf('CUSTOMER %s', cust) FROM orders GROUP BY cust\n"
    "  UNION ALL SELECT cust, 1, no, printf('  %s  %-20s   %s', no, text, (SELECT s FROM amt WHERE c = cents))\n"
    "    FROM orders\n"
    "  UNION ALL SELECT cust, 2, '', printf('  TOTAL %-8s               %s' || char(10), cust,\n"
    "    CASE WHEN sum(cents) < 100 THEN printf('.%02d', sum(cents)) ELSE printf('%d.%02d', sum(cents) / 100,\n"
    "    sum(cents) % 100) END) FROM orders GROUP BY cust\n"
    "  UNION ALL SELECT '~', 3, '', printf('GRAND TOTAL                    %d.%02d', sum(cents) / 100,\n"
    "    sum(cents) % 100) FROM orders)\n"
    "SELECT line FROM lines ORDER BY cust, kind, no;\n";

std::string sqlite_report() {
  const std::string out = bench_dir() + "/sqlite-report.txt";
  const std::string script = bench_dir() + "/report.sql";
  std::ofstream(script) << "PRAGMA journal_mode=OFF;\n.mode list\n.headers off\n.once " << out << "\n"
                        << kReportQuery;
  if (spawn_wait({"sqlite3", db_path()}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, bench_dir() + "/sqlite.out", nullptr,
                 script) != 0)
    fail("the sqlite3 shell:\n" + slurp(bench_dir() + "/sqlite.out"));
  std::string text = slurp(out);
  std::remove(out.c_str());
  return text;
}

// The PDF half. The pages: letter, 60 lines of 12 points from 36 points
// below the top, Courier 12 from 18 points from the left; a line's
// baseline is 10.116 points below its row's upper edge, as kivo draws it.
constexpr int kPdfLinesPerPage = 60;
constexpr double kPdfPageWidth = 612, kPdfPageHeight = 792;
constexpr double kPdfLeft = 18, kPdfTop = 36, kPdfRow = 12, kPdfBaseline = 10.116;

std::string pdf_tool(const std::vector<std::string>& args, const char* what) {
  const std::string out = bench_dir() + "/pdftool.out";
  if (spawn_wait(args, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, out) != 0) fail(std::string(what) + " failed");
  std::string text = slurp(out);
  std::remove(out.c_str());
  return text;
}
int pdf_pages(const std::string& pdf) {
  const std::string info = pdf_tool({"/usr/bin/pdfinfo", pdf}, "pdfinfo");
  const size_t at = info.find("\nPages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 8);
}
// The PDF's text, its page count and the file removed.
struct PdfOutcome {
  std::string text;
  int pages = -1;
};
PdfOutcome take_pdf(const std::string& pdf) {
  PdfOutcome o{pdf_tool({"/usr/bin/pdftotext", "-layout", pdf, "-"}, "pdftotext"), pdf_pages(pdf)};
  std::remove(pdf.c_str());
  return o;
}
PdfOutcome take_kivo_pdf() {
  const std::string path = bench_dir() + "/PRINT/PRTFI000";
  std::remove((path + ".cfg").c_str());
  return take_pdf(path + ".pdf");
}

void haru_error(HPDF_STATUS, HPDF_STATUS, void*) {}

// The peer's document: pages begun by `page`, the lines shown at their rows.
struct HaruReport {
  HPDF_Doc doc = HPDF_New(haru_error, nullptr);
  HPDF_Font font = nullptr;
  HPDF_Page page = nullptr;
  int row = 0;
  HaruReport() {
    if (doc == nullptr) fail("HPDF_New");
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    font = HPDF_GetFont(doc, "Courier", nullptr);
  }
  ~HaruReport() { HPDF_Free(doc); }
  HaruReport(const HaruReport&) = delete;
  HaruReport& operator=(const HaruReport&) = delete;
  void new_page() {
    if (page != nullptr) HPDF_Page_EndText(page);
    page = HPDF_AddPage(doc);
    HPDF_Page_SetWidth(page, HPDF_REAL(kPdfPageWidth));
    HPDF_Page_SetHeight(page, HPDF_REAL(kPdfPageHeight));
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, 12);
    row = 0;
  }
  void line(const char* text, size_t n) {
    while (n > 0 && text[n - 1] == ' ') --n;
    if (n > 0) {
      const std::string shown(text, n);
      HPDF_Page_TextOut(page, HPDF_REAL(kPdfLeft),
                        HPDF_REAL(kPdfPageHeight - kPdfTop - kPdfRow * row - kPdfBaseline), shown.c_str());
    }
    ++row;
  }
  void save(const std::string& path) {
    if (page != nullptr) HPDF_Page_EndText(page);
    page = nullptr;
    if (HPDF_SaveToFile(doc, path.c_str()) != HPDF_OK) fail("HPDF_SaveToFile");
  }
};

// The peer: the query's rows through the library, each row's lines kept on
// one page, as a PDF.
std::string haru_report() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) fail("sqlite open");
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, kReportQuery, -1, &q, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  HaruReport pdf;
  pdf.new_page();
  const char heading[] = "ORDERS BY CUSTOMER";
  pdf.line(heading, sizeof heading - 1);
  pdf.new_page();
  int rc;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    const size_t len = size_t(sqlite3_column_bytes(q, 0));
    const int lines = 1 + int(std::count(text, text + len, '\n'));
    if (pdf.row + lines > kPdfLinesPerPage) pdf.new_page();
    for (size_t from = 0;;) {
      const size_t nl = std::string_view(text + from, len - from).find('\n');
      const size_t n = nl == std::string_view::npos ? len - from : nl;
      pdf.line(text + from, n);
      if (nl == std::string_view::npos) break;
      from += n + 1;
    }
  }
  if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db));
  sqlite3_finalize(q);
  sqlite3_close(db);
  pdf.new_page();  // the closing form feed's page
  const std::string out = bench_dir() + "/haru-report.pdf";
  pdf.save(out);
  return out;
}

// A text print file's lines as the sqlite3 shell writes them: the title's
// page left out, a form feed (with its CR) a line's end, the last one
// dropped.
std::string report_lines(std::string text) {
  const size_t first = text.find('\f');
  text.erase(0, first == std::string::npos ? 0 : first + 1);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\f') continue;
    out += text[i] == '\f' ? '\n' : text[i];
  }
  return out;
}

// The first line where two texts differ, for the failure's message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string l, m;
  for (int n = 1;; ++n) {
    const bool more_x = bool(std::getline(x, l)), more_y = bool(std::getline(y, m));
    if (!more_x && !more_y) return "none";
    if (!more_x || !more_y || l != m)
      return "line " + std::to_string(n) + ": kivo \"" + (more_x ? l : "(end)") + "\", sqlite \"" + (more_y ? m : "(end)") + "\"";
  }
}

// The grand total's figure in a report's text.
std::string grand_total(const std::string& text) {
  const size_t at = text.rfind("GRAND TOTAL");
  if (at == std::string::npos) return "(none)";
  std::string rest = text.substr(at + 11);
  rest.erase(0, rest.find_first_not_of(' '));
  return rest.substr(0, rest.find_first_of("\r\n\f"));
}

std::map<std::string, std::vector<double>> g_secs;
std::string g_kivo_total, g_lite_total;
std::string g_kivo_pdf_total, g_haru_total;
int g_kivo_pages = -1, g_haru_pages = -1;

template <class Run>
void timed(benchmark::State& s, const char* side, Run run, std::string* total) {
  for (auto _ : s) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string text = run();
    g_secs[side].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    s.PauseTiming();
    *total = grand_total(text);
    s.ResumeTiming();
  }
}

void KivoReport(benchmark::State& s) {
  timed(s, "kivo", [] {
    kivo_report();
    return take_print_file();
  }, &g_kivo_total);
}
void SqliteReport(benchmark::State& s) { timed(s, "sqlite", sqlite_report, &g_lite_total); }

// A PDF side: timed up to its file written; its text and pages read after.
template <class Run>
void timed_pdf(benchmark::State& s, const char* side, Run run, std::string* total, int* pages) {
  for (auto _ : s) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string pdf = run();
    g_secs[side].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    s.PauseTiming();
    const PdfOutcome o = take_pdf(pdf);
    *total = grand_total(o.text);
    *pages = o.pages;
    std::remove((bench_dir() + "/PRINT/PRTFI000.cfg").c_str());
    s.ResumeTiming();
  }
}
void KivoReportPdf(benchmark::State& s) {
  timed_pdf(s, "kivo-pdf", [] {
    kivo_report("orders_report_pdf");
    return bench_dir() + "/PRINT/PRTFI000.pdf";
  }, &g_kivo_pdf_total, &g_kivo_pages);
}
void HaruReportPdf(benchmark::State& s) { timed_pdf(s, "haru", haru_report, &g_haru_total, &g_haru_pages); }

void check_pdf_pair() {
  bench_check(g_kivo_pdf_total == g_haru_total && g_kivo_pdf_total == g_lite_total, "report_bench",
              "the PDF grand totals differ: kivo " + g_kivo_pdf_total + ", libharu " + g_haru_total);
  bench_check(g_kivo_pages == g_haru_pages && g_kivo_pages > 0, "report_bench",
              "the PDF page counts differ: kivo " + std::to_string(g_kivo_pages) + ", libharu " +
                  std::to_string(g_haru_pages));
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  g_records = bench_start(g_records);
  const int core = bench_one_core();
  bench_session("report_bench", "");
  // The sample written by kivo-mkdata as `make run` writes it; ORDERS made
  // by its own setup (its two orders), then filled.
  {
    const std::string& dir = bench_dir();
    std::vector<std::string> env = {"ZIVUVARO=" + dir, "HOME=" + dir, "PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (spawn_wait({KIVO_MKDATA_PATH, KIVO_SAMPLE_DESC, dir}, env, dir + "/sample.out") != 0)
      fail("kivo-mkdata of the sample failed:\n" + slurp(dir + "/sample.out"));
    if (spawn_wait({KIVO_BIN_PATH, "-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, env, dir + "/setup.out") != 0)
      fail("ORDERS SETUP failed:\n" + slurp(dir + "/setup.out"));
    // ORDERS LINES TEXT (tests/data/orders-lines-text.txt): the process
    // the text half prints.
    if (spawn_wait({KIVO_MKDATA_PATH, KIVO_LINES_TEXT_DESC, dir}, env, dir + "/lines-text.out") != 0)
      fail("kivo-mkdata of ORDERS LINES TEXT failed:\n" + slurp(dir + "/lines-text.out"));
  }
  load_orders();
  make_db();
  // The print script the report is handed to: a no-op.
  const std::string script = bench_dir() + "/kivo_print";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  chmod(script.c_str(), 0700);
  // Warm-up, untimed.
  kivo_report();
  {
    const std::string kivo = report_lines(take_print_file()), lite = sqlite_report();
    bench_check(kivo == lite, "report_bench",
                "the text report's lines differ from the sqlite3 shell's at " + first_difference(kivo, lite));
    g_kivo_total = grand_total(kivo);
    g_lite_total = grand_total(lite);
  }
  bench_check(g_kivo_total == g_lite_total, "report_bench",
              "the grand totals differ: kivo " + g_kivo_total + ", sqlite " + g_lite_total);
  kivo_report("orders_report_pdf");
  {
    const PdfOutcome k = take_kivo_pdf(), h = take_pdf(haru_report());
    g_kivo_pdf_total = grand_total(k.text);
    g_kivo_pages = k.pages;
    g_haru_total = grand_total(h.text);
    g_haru_pages = h.pages;
  }
  check_pdf_pair();
  const int rounds = bench_count("KIVO_BENCH_ROUNDS", 3);
  // The rounds interleave the sides: each side once a round.
  for (int r = 0; r < rounds; ++r) {
    const std::string round = "/round:" + std::to_string(r + 1);
    benchmark::RegisterBenchmark(("kivo/report" + round).c_str(), KivoReport)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("sqlite/report" + round).c_str(), SqliteReport)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("kivo/report-pdf" + round).c_str(), KivoReportPdf)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("haru/report-pdf" + round).c_str(), HaruReportPdf)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_check(g_kivo_total == g_lite_total, "report_bench",
              "the grand totals differ: kivo " + g_kivo_total + ", sqlite " + g_lite_total);
  check_pdf_pair();
  const double k = median(g_secs["kivo"]), l = median(g_secs["sqlite"]);
  if (k > 0 && l > 0) {
    std::printf("\n%d orders of %d customers; grand total %s; medians of %d rounds; every side on core %d\n",
                g_records, kCustomers, g_kivo_total.c_str(), rounds, core);
    bench_table_row("ORDERS LINES TEXT to a text print file (" + std::to_string(g_records) + " orders, one level break)",
                    bench_figure(k, "s"), bench_figure(l, "s"), bench_ratio(k, l, "SQLite"), "within 1.5×",
                    k <= 1.5 * l);
  }
  const double kp = median(g_secs["kivo-pdf"]), hp = median(g_secs["haru"]);
  if (kp > 0 && hp > 0) {
    std::printf("ORDERS REPORT PDF: %d pages; grand total %s; medians of %d rounds\n", g_kivo_pages,
                g_kivo_pdf_total.c_str(), rounds);
    bench_table_row("ORDERS REPORT PDF (" + std::to_string(g_records) + " orders, one level break)",
                    bench_figure(kp, "s"), bench_figure(hp, "s"), bench_ratio(kp, hp, "libharu"), "within 1.3×",
                    kp <= 1.3 * hp);
  }
  return 0;
}
