// Recorded difference planes of real shows, as the run-length benchmark
// reads them (bench/tmnet_rle_corpus.bin). The file, little-endian:
//   "KRLC", u32 version (1), u32 plane count, then per plane:
//   u8 kind (1 text bytes, 2 attribute words, 3 extended attribute words),
//   u8 source (0 the screens fixture, 1 the widgets fixture),
//   u16 rows, u16 cols, u32 byte length (rows x cols x 1 or 4), the bytes.
// Reading checks every count and length against the kind, the size and
// what the file still holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct RleCorpusPlane {
  uint8_t kind = 1;  // 1 text, 2 attributes, 3 extended attributes
  uint8_t source = 0;
  uint16_t rows = 0, cols = 0;
  std::vector<uint8_t> bytes;  // text bytes, or words little-endian
  size_t cells() const { return size_t(rows) * cols; }
};

inline constexpr uint32_t kRleCorpusVersion = 1;
inline constexpr uint32_t kRleCorpusMaxPlanes = 100000;

inline void rle_corpus_put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

inline std::string rle_corpus_encode(const std::vector<RleCorpusPlane>& planes) {
  std::string out = "KRLC";
  rle_corpus_put(out, kRleCorpusVersion, 4);
  rle_corpus_put(out, planes.size(), 4);
  for (const RleCorpusPlane& p : planes) {
    rle_corpus_put(out, p.kind, 1);
    rle_corpus_put(out, p.source, 1);
    rle_corpus_put(out, p.rows, 2);
    rle_corpus_put(out, p.cols, 2);
    rle_corpus_put(out, p.bytes.size(), 4);
    out.append(p.bytes.begin(), p.bytes.end());
  }
  return out;
}

// "" and the planes, or what is wrong with the bytes.
inline std::string rle_corpus_decode(const std::string& in, std::vector<RleCorpusPlane>* planes) {
  planes->clear();
  size_t at = 0;
  auto get = [&](int bytes, uint64_t* v) {
    if (in.size() - at < size_t(bytes)) return false;
    *v = 0;
    for (int i = 0; i < bytes; ++i) *v |= uint64_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    at += size_t(bytes);
    return true;
  };
  if (in.size() < 4 || in.compare(0, 4, "KRLC") != 0) return "not a recorded plane file";
  at = 4;
  uint64_t version = 0, count = 0;
  if (!get(4, &version) || !get(4, &count)) return "a plane file cut in its header";
  if (version != kRleCorpusVersion) return "a plane file of version " + std::to_string(version);
  if (count > kRleCorpusMaxPlanes) return "a plane count of " + std::to_string(count);
  for (uint64_t i = 0; i < count; ++i) {
    const std::string which = "plane " + std::to_string(i + 1);
    uint64_t kind = 0, source = 0, rows = 0, cols = 0, len = 0;
    if (!get(1, &kind) || !get(1, &source) || !get(2, &rows) || !get(2, &cols) || !get(4, &len))
      return which + " cut in its header";
    if (kind < 1 || kind > 3) return which + " of kind " + std::to_string(kind);
    if (rows == 0 || cols == 0) return which + " of " + std::to_string(rows) + " x " + std::to_string(cols) + " cells";
    if (len != rows * cols * (kind == 1 ? 1 : 4))
      return which + " of " + std::to_string(len) + " bytes for " + std::to_string(rows * cols) + " cells";
    if (in.size() - at < len) return which + " cut after " + std::to_string(in.size() - at) + " bytes";
    RleCorpusPlane p;
    p.kind = uint8_t(kind), p.source = uint8_t(source), p.rows = uint16_t(rows), p.cols = uint16_t(cols);
    p.bytes.assign(in.begin() + long(at), in.begin() + long(at + len));
    at += len;
    planes->push_back(std::move(p));
  }
  if (at != in.size()) return std::to_string(in.size() - at) + " bytes past the last plane";
  return "";
}

inline std::string rle_corpus_read(const std::string& path, std::vector<RleCorpusPlane>* planes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "cannot open " + path;
  const std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string e = rle_corpus_decode(in, planes);
  return e.empty() ? "" : path + ": " + e;
}
