// Button parsing over image texts made of the characters buttons are read
// from: every position of every text is asked, and a button found never
// reaches past its row (the sanitizers watch the reads).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "formats/formats.h"
#include "compiler/internal/pcimg.h"
#include "foundation/coding.h"
#include "procrt/procrt.h"

namespace {

TEST(RobustPcImg, ParseButtonLengthStaysInItsRow) {
  std::mt19937 rng(31);
  const char alphabet[] = "  )1234ENTRADSCU";
  for (int round = 0; round < 300; ++round) {
    uint32_t rows = 1 + rng() % 4, cols = rng() % 12;
    std::string text(size_t(rows) * cols, ' ');
    for (char& ch : text) ch = alphabet[rng() % (sizeof alphabet - 1)];
    // The text alone in its own buffer, so a read past it is caught.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[text.size() + 1]);
    std::memcpy(buf.get(), text.data(), text.size());
    uint8_t cimg[kCimgSize] = {};
    put_le32(cimg + CIMG_TEXT_DIM, rows);
    put_le32(cimg + CIMG_TEXT_DIM + 4, cols);
    emrec_set_img_text(cimg, buf.get());
    for (uint32_t r = 0; r <= rows; ++r) {
      for (uint32_t c = 0; c <= cols; ++c) {
        uint32_t kind = 0, value = 0;
        uint32_t len = parse_but_len(cimg, r, c, &kind, &value);
        if (len == 0) continue;
        SCOPED_TRACE(text + " at " + std::to_string(r) + "," + std::to_string(c));
        EXPECT_LT(r, rows);
        EXPECT_LE(c + 2, cols);
        EXPECT_LE(len, cols);
        EXPECT_GE(kind, 1u);
      }
    }
    emrec_set_img_text(cimg, nullptr);
  }
}

}  // namespace
