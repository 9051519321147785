// The protocol's run-length encoder against zlib's deflate at level 1, on
// the same corpora in the same run, each reported apart. The recorded set:
// the difference planes real shows sent (bench/tmnet_rle_corpus.bin, see
// tests/support/rle_corpus.h for its layout and
// tests/screen/tmnet_rle_corpus_test.cpp for how it is made). The
// synthetic set: differences of a 24 x 80
// screen as a show sends them, from a fixed seed. Each difference is a text
// plane of 1,920 bytes (0 where a cell is unchanged) and an attribute plane
// of 1,920 32-bit words (0xFFFFFFFF where unchanged):
//   one field changed, a form painted on a blank screen, a full repaint,
//   a scrolled region, a cleared window.
// The encoder works in place, so its side pays the copy of each plane into
// a buffer of the worst-case size first; zlib reuses one stream
// (deflateReset) and output buffers allocated beforehand. Each side runs 5
// repetitions of each set, all interleaved; the summary gives per set both
// median throughputs, their ratio, and both sizes.
//
// Before anything is timed, each side decodes what it encoded of every
// plane (the run-length expander, zlib's inflate) and the result must be
// the plane; one that differs ends the benchmark as failed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_table.h"
#include "phase_report.h"
#include "screen/internal/tmnet_pool.h"
#include "screen/tmnet_wire.h"
#include "support/rle_corpus.h"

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

// One plane as both sides take it: a text plane of bytes or a plane of
// 32-bit words, its raw bytes.
struct Plane {
  bool words = false;
  size_t cells = 0;
  std::vector<uint8_t> raw;
};
struct PlaneSet {
  std::vector<Plane> planes;
  size_t raw_bytes = 0, cells_max = 0;
  size_t rle_bytes = 0, zlib_bytes = 0;
  void add(bool words, size_t cells, const void* data) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    planes.push_back({words, cells, std::vector<uint8_t>(b, b + cells * (words ? 4 : 1))});
    raw_bytes += planes.back().raw.size();
    cells_max = std::max(cells_max, cells);
  }
};

PlaneSet& synthetic_set() {
  static PlaneSet s = [] {
    PlaneSet k;
    for (const Diff& d : corpus().diffs) {
      k.add(false, kCells, d.text.data());
      k.add(true, kCells, d.attr.data());
    }
    return k;
  }();
  return s;
}

// The recorded planes, words as this machine holds them; empty with the
// reader's message on stderr when the file cannot be read.
PlaneSet& recorded_set() {
  static PlaneSet s = [] {
    PlaneSet k;
    std::vector<RleCorpusPlane> planes;
    if (const std::string e = rle_corpus_read(KIVO_RLE_CORPUS, &planes); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      return k;
    }
    for (const RleCorpusPlane& p : planes) {
      if (p.kind == 1) {
        k.add(false, p.cells(), p.bytes.data());
        continue;
      }
      std::vector<uint32_t> w(p.cells());
      for (size_t i = 0; i < w.size(); ++i)
        w[i] = uint32_t(p.bytes[4 * i]) | uint32_t(p.bytes[4 * i + 1]) << 8 | uint32_t(p.bytes[4 * i + 2]) << 16 |
               uint32_t(p.bytes[4 * i + 3]) << 24;
      k.add(true, p.cells(), w.data());
    }
    return k;
  }();
  return s;
}

void BM_Rle(benchmark::State& state, PlaneSet* set) {
  std::vector<uint8_t> text(tmnet_rle_worst(set->cells_max));
  std::vector<uint32_t> attr(tmnet_rle_worst(set->cells_max));
  size_t out = 0;
  for (auto _ : state) {
    out = 0;
    for (const Plane& p : set->planes) {
      if (p.words) {
        std::memcpy(attr.data(), p.raw.data(), p.raw.size());
        out += tmnet_compress_u32_record(attr.data(), p.cells);
      } else {
        std::memcpy(text.data(), p.raw.data(), p.raw.size());
        out += tmnet_compress_record(text.data(), p.cells);
      }
    }
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(attr.data());
  }
  set->rle_bytes = out;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->raw_bytes));
}

void BM_Zlib(benchmark::State& state, PlaneSet* set) {
  z_stream z = {};
  if (deflateInit(&z, 1) != Z_OK) {
    state.SkipWithError("deflateInit failed");
    return;
  }
  std::vector<uint8_t> dst(deflateBound(&z, set->cells_max * 4));
  size_t out = 0;
  auto pack = [&z, &dst](const std::vector<uint8_t>& in) {
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = dst.data();
    z.avail_out = uInt(dst.size());
    deflate(&z, Z_FINISH);
    return dst.size() - z.avail_out;
  };
  for (auto _ : state) {
    out = 0;
    for (const Plane& p : set->planes) out += pack(p.raw);
    benchmark::DoNotOptimize(dst.data());
  }
  deflateEnd(&z);
  set->zlib_bytes = out;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set->raw_bytes));
}

// Every plane of `set` comes back whole from both sides' encodings.
void check_round_trips(const std::string& name, const PlaneSet& set) {
  std::vector<uint8_t> packed(tmnet_rle_worst(set.cells_max) * 4), back(set.cells_max * 4);
  for (size_t i = 0; i < set.planes.size(); ++i) {
    const Plane& p = set.planes[i];
    const std::string which = name + " plane " + std::to_string(i + 1);
    std::memcpy(packed.data(), p.raw.data(), p.raw.size());
    int64_t cells = 0;
    if (p.words) {
      auto* w = reinterpret_cast<uint32_t*>(packed.data());
      const size_t len = tmnet_compress_u32_record(w, p.cells);
      cells = tmnet_expand_u32_record(packed.data(), reinterpret_cast<uint32_t*>(back.data()), len, p.cells);
    } else {
      const size_t len = tmnet_compress_record(packed.data(), p.cells);
      cells = tmnet_expand_record(packed.data(), back.data(), len, p.cells);
    }
    bench_check(cells == int64_t(p.cells) && std::memcmp(back.data(), p.raw.data(), p.raw.size()) == 0,
                "tmnet_rle_bench", which + ": the run-length coding does not decode to the plane");
    uLongf zlen = compressBound(uLong(p.raw.size()));
    std::vector<uint8_t> z(zlen);
    uLongf blen = uLongf(back.size());
    bench_check(compress2(z.data(), &zlen, p.raw.data(), uLong(p.raw.size()), 1) == Z_OK &&
                    uncompress(back.data(), &blen, z.data(), zlen) == Z_OK && blen == p.raw.size() &&
                    std::memcmp(back.data(), p.raw.data(), p.raw.size()) == 0,
                "tmnet_rle_bench", which + ": zlib's stream does not decode to the plane");
  }
}

double per_iteration_us(const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); }

// Both sides of `set` under "RunLength/name" and "ZlibLevel1/name".
void register_set(const std::string& name, PlaneSet* set) {
  for (auto [side, fn] : {std::pair{"RunLength/", &BM_Rle}, std::pair{"ZlibLevel1/", &BM_Zlib}})
    benchmark::RegisterBenchmark((side + name).c_str(), fn, set)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

// The summary of one set; false when the goal was not met.
bool summary(MedianReport& report, const std::string& title, const std::string& name, const PlaneSet& set) {
  const double rle = report.median["RunLength/" + name], zlib = report.median["ZlibLevel1/" + name];
  const double mb = double(set.raw_bytes) / 1e6;
  std::printf("\n%-42s run-length   zlib level 1   ratio\n", title.c_str());
  if (rle <= 0 || zlib <= 0) return false;
  std::printf("%-42s %10.1f %14.1f %7.1f\n", "throughput (MB/s)", mb / (rle / 1e6), mb / (zlib / 1e6), zlib / rle);
  std::printf("%-42s %10zu %14zu\n", "compressed bytes", set.rle_bytes, set.zlib_bytes);
  std::printf("goal: at least 5 times zlib's throughput: %s\n", zlib / rle >= 5 ? "met" : "NOT met");
  return zlib / rle >= 5;
}

}  // namespace

int main(int argc, char** argv) {
  tmnet_pool_empty();
  PlaneSet& recorded = recorded_set();
  if (recorded.planes.empty()) return 1;
  check_round_trips("recorded", recorded);
  check_round_trips("synthetic", synthetic_set());
  register_set("Recorded", &recorded);
  register_set("Synthetic", &synthetic_set());
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  if (benchmark::ReportUnrecognizedArguments(nargs, args.data())) return 1;
  MedianReport report(per_iteration_us);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  // The goal is judged on the recorded traffic.
  const bool met = summary(report,
                           "recorded shows: " + std::to_string(recorded.planes.size()) + " planes, " +
                               std::to_string(recorded.raw_bytes) + " bytes",
                           "Recorded", recorded);
  summary(report, "5 synthetic differences, " + std::to_string(synthetic_set().raw_bytes) + " bytes", "Synthetic",
          synthetic_set());
  std::printf("\ngoal judged on the recorded shows: %s\n", met ? "met" : "NOT met");
  return 0;
}
