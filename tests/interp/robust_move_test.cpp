// Moves and conversions fed with arbitrary source bytes (bad packed
// nibbles, garbage text, any binary word): each SET sequence either stores
// into exactly its destination or raises one of its messages, and never
// touches a byte around the destination or of the source. Fixed seed,
// bounded count.
#include <random>

#include "ii_move_fixture.h"

namespace {

class RobustMove : public IiMoveFixture {};

TEST_F(RobustMove, ArbitrarySourcesStayInsideTheirFields) {
  std::mt19937 rng(26);
  const uint8_t kText[] = " 0123456789.-+,X";
  constexpr size_t kGuard = 8;
  int runs = 0;
  for (const Elem& d : kElems) {
    for (const Elem& s : kElems) {
      for (int k = 0; k < 6; ++k) {
        size_t slen = size_t(s.kind == 'V' ? 9 : s.len), dlen = size_t(d.kind == 'V' ? 9 : d.len);
        std::vector<uint8_t> src(slen + 2 * kGuard, 0xA5), dst(dlen + 2 * kGuard, 0x5A);
        for (size_t i = 0; i < slen; ++i)
          src[kGuard + i] = s.kind == 'A' ? kText[rng() % (sizeof kText - 1)] : uint8_t(rng());
        if (s.kind == 'V') src[kGuard + 8] = uint8_t(rng() % 20);  // scale bytes beyond 15 too
        const std::vector<uint8_t> src_before = src;
        uint32_t msg = exec(set_code(d, s), {dst.data() + kGuard, src.data() + kGuard, nullptr, nullptr},
                            {d.kind == 'A' ? text_len(s) : uint16_t(0), 0, 0, 0});
        ++runs;
        EXPECT_TRUE(msg == 0 || msg == 300540 || msg == 100550) << msg;
        EXPECT_EQ(src, src_before);
        for (size_t i = 0; i < kGuard; ++i) {
          EXPECT_EQ(dst[i], 0x5A);
          EXPECT_EQ(dst[kGuard + dlen + i], 0x5A);
        }
      }
    }
  }
  EXPECT_EQ(runs, 16 * 16 * 6);
}

// Substring positions anywhere in their 16-bit range.
TEST_F(RobustMove, SubstringPositionsOutsideTheFields) {
  std::mt19937 rng(27);
  for (int k = 0; k < 300; ++k) {
    std::vector<uint8_t> d(40, 'd'), s(30, 's');
    uint16_t lens[3];
    for (uint16_t& l : lens) l = uint16_t(rng() % 3 == 0 ? rng() : rng() % 40);
    uint32_t msg = exec({Inst(INST_SET_TEMP, kInstSetTempLen).u16(SET_TEMP_OFF_DST_LEN, 20).u16(SET_TEMP_OFF_SRC_LEN, 20)},
                        {d.data() + 10, s.data() + 5, nullptr, nullptr}, {lens[0], lens[1], lens[2], 0});
    EXPECT_TRUE(msg == 0 || msg == 300170);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(d[i], 'd');
    for (size_t i = 30; i < 40; ++i) EXPECT_EQ(d[i], 'd');
  }
}

}  // namespace
