// The protocol's run-length encoder against zlib's deflate at level 1, on
// the same corpus in the same run: synthetic differences of a 24 x 80
// screen as a show sends them, from a fixed seed. Each difference is a text
// plane of 1,920 bytes (0 where a cell is unchanged) and an attribute plane
// of 1,920 32-bit words (0xFFFFFFFF where unchanged):
//   one field changed, a form painted on a blank screen, a full repaint,
//   a scrolled region, a cleared window.
// The encoder works in place, so its side pays the copy of each plane into
// a buffer of the worst-case size first; zlib reuses one stream
// (deflateReset) and output buffers allocated beforehand. Each side runs 5
// repetitions, interleaved; the summary gives both median throughputs over
// the corpus, their ratio, and both sizes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "phase_report.h"
#include "screen/tmnet_pool.h"
#include "screen/tmnet_rle.h"

namespace {

constexpr int kRows = 24, kCols = 80, kCells = kRows * kCols;
constexpr uint32_t kUnchanged = 0xFFFFFFFF;

struct Diff {
  std::vector<uint8_t> text = std::vector<uint8_t>(kCells, 0);
  std::vector<uint32_t> attr = std::vector<uint32_t>(kCells, kUnchanged);
};

struct Corpus {
  std::vector<Diff> diffs;
  size_t raw_bytes = 0;
};

// A row piece written: text from `words` (letters, digits, blanks), one
// attribute over it.
void write_piece(Diff& d, std::mt19937& rng, int row, int col, int len, uint32_t attr) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789      ";
  for (int c = col; c < col + len && c < kCols; ++c) {
    d.text[size_t(row * kCols + c)] = uint8_t(kChars[rng() % (sizeof kChars - 1)]);
    d.attr[size_t(row * kCols + c)] = attr;
  }
}

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus k;
    std::mt19937 rng(20261215);
    // One field changed.
    Diff one;
    write_piece(one, rng, 7, 30, 12, 0x40);
    // A form painted on a blank screen: labels and fields on 16 rows.
    Diff form;
    for (int r = 2; r < 18; ++r) {
      write_piece(form, rng, r, 2, 14, 0x0);
      write_piece(form, rng, r, 18, 6 + int(rng() % 30), 0x40);
    }
    // A full repaint: every cell, attribute runs of a few lengths.
    Diff full;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols;) {
        const int len = 4 + int(rng() % 20);
        write_piece(full, rng, r, c, len, uint32_t(rng() % 3) * 0x40);
        c += len;
      }
    // A scrolled region: rows 4 to 19 moved up by one, each with new text.
    Diff scrolled;
    for (int r = 4; r < 20; ++r) {
      write_piece(scrolled, rng, r, 1, 40, 0x0);
      write_piece(scrolled, rng, r, 42, 30, 0x40);
    }
    // A cleared window: 10 x 50 blanks with attributes 0.
    Diff cleared;
    for (int r = 5; r < 15; ++r)
      for (int c = 15; c < 65; ++c) {
        cleared.text[size_t(r * kCols + c)] = ' ';
        cleared.attr[size_t(r * kCols + c)] = 0;
      }
    k.diffs = {one, form, full, scrolled, cleared};
    for (const Diff& d : k.diffs) k.raw_bytes += d.text.size() + d.attr.size() * 4;
    return k;
  }();
  return c;
}

size_t g_rle_bytes = 0, g_zlib_bytes = 0;

void BM_Rle(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<uint8_t> text(tmnet_rle_worst(kCells));
  std::vector<uint32_t> attr(tmnet_rle_worst(kCells));
  size_t out = 0;
  for (auto _ : state) {
    out = 0;
    for (const Diff& d : c.diffs) {
      std::memcpy(text.data(), d.text.data(), kCells);
      out += tmnet_compress_record(text.data(), kCells);
      std::memcpy(attr.data(), d.attr.data(), kCells * 4);
      out += tmnet_compress_u32_record(attr.data(), kCells);
    }
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(attr.data());
  }
  g_rle_bytes = out;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw_bytes));
}

void BM_Zlib(benchmark::State& state) {
  const Corpus& c = corpus();
  z_stream z = {};
  if (deflateInit(&z, 1) != Z_OK) {
    state.SkipWithError("deflateInit failed");
    return;
  }
  std::vector<uint8_t> out_text(deflateBound(&z, kCells)), out_attr(deflateBound(&z, kCells * 4));
  size_t out = 0;
  auto pack = [&z](const void* in, size_t n, std::vector<uint8_t>& dst) {
    deflateReset(&z);
    z.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    z.avail_in = uInt(n);
    z.next_out = dst.data();
    z.avail_out = uInt(dst.size());
    deflate(&z, Z_FINISH);
    return dst.size() - z.avail_out;
  };
  for (auto _ : state) {
    out = 0;
    for (const Diff& d : c.diffs) {
      out += pack(d.text.data(), kCells, out_text);
      out += pack(d.attr.data(), kCells * 4, out_attr);
    }
    benchmark::DoNotOptimize(out_text.data());
    benchmark::DoNotOptimize(out_attr.data());
  }
  deflateEnd(&z);
  g_zlib_bytes = out;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw_bytes));
}

BENCHMARK(BM_Rle)->Name("RunLength/Corpus")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Zlib)->Name("ZlibLevel1/Corpus")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

double per_iteration_us(const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); }

}  // namespace

int main(int argc, char** argv) {
  tmnet_pool_empty();
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  if (benchmark::ReportUnrecognizedArguments(nargs, args.data())) return 1;
  MedianReport report(per_iteration_us);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const double rle = report.median["RunLength/Corpus"], zlib = report.median["ZlibLevel1/Corpus"];
  const double mb = double(corpus().raw_bytes) / 1e6;
  std::printf("\n5 screen differences, 24 x 80, %zu bytes   run-length   zlib level 1   ratio\n",
              corpus().raw_bytes);
  if (rle > 0 && zlib > 0) {
    std::printf("%-42s %10.1f %14.1f %7.1f\n", "throughput (MB/s)", mb / (rle / 1e6), mb / (zlib / 1e6), zlib / rle);
    std::printf("%-42s %10zu %14zu\n", "compressed bytes", g_rle_bytes, g_zlib_bytes);
    std::printf("goal: at least 5 times zlib's throughput: %s\n", zlib / rle >= 5 ? "met" : "NOT met");
  }
  return 0;
}
