// What the show's tests share: byte strings of the client's side and
// screen images of the test's own (all four alike: blank text, words 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/tmnet_img.h"
#include "screen/tmnet_msg.h"
#include "screen/tmnet_rle.h"

using ShowBytes = std::vector<uint8_t>;

inline ShowBytes show_header(uint8_t type, uint32_t len) {
  ShowBytes b(kTmnetHdrSize);
  tmnet_hdr_put(b.data(), {len, type});
  return b;
}
inline ShowBytes show_be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline ShowBytes show_be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline ShowBytes operator+(ShowBytes a, const ShowBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline ShowBytes show_str(const std::string& s) { return ShowBytes(s.begin(), s.end()); }

struct OwnImages {
  TmnetImages img;
  std::vector<uint8_t> text[4];
  std::vector<uint32_t> attr[4], attx[4];
  std::vector<uint16_t> layer;
  OwnImages(int16_t rows, int16_t cols) {
    img.rows = rows, img.cols = cols;
    img.cells = uint32_t(rows) * uint32_t(cols);
    TmnetPlanes* p[4] = {&img.scr, &img.scr_old, &img.scr_sav, &img.scr_tmp};
    for (int i = 0; i < 4; ++i) {
      text[i].assign(tmnet_rle_worst(img.cells), ' ');
      attr[i].assign(tmnet_rle_worst(img.cells), 0);
      attx[i].assign(tmnet_rle_worst(img.cells), 0);
      *p[i] = {text[i].data(), attr[i].data(), attx[i].data()};
    }
    layer.assign(size_t(rows + 2) * size_t(cols + 2), 0);
  }
};

// A text answer of `cells` cells with nothing typed, compressed.
inline ShowBytes show_nothing_typed(uint32_t cells) {
  std::vector<uint8_t> plane(tmnet_rle_worst(cells), 0);
  const size_t z = tmnet_compress_record(plane.data(), cells);
  return ShowBytes(plane.begin(), plane.begin() + long(z));
}
