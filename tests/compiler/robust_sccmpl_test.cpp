// Robustness of the statement compile driver: a compile without its
// statement file, and the T/F branches of long random event points run
// against every T/F state: exactly the statements whose columns fit the
// state run, in order, across block boundaries.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "sc_fixture.h"

namespace {

using RobustSc = ScSession;

TEST_F(RobustSc, NoStatementFileIsAnInternalFault) {
  ut_dbg[0] = '\0';
  sc.stmt_arb = nullptr;
  EXPECT_EQ(sc_cmpl(&sc, nullptr), 0);
  EXPECT_NE(std::string(ut_dbg).find("No statement file"), std::string::npos) << ut_dbg;
}

// Runs the compiled event point from `entry` under the T/F state and
// returns the addresses of the END statements met, in order.
std::vector<uint32_t> run(ARB* inst, const uint8_t* entry, uint32_t state) {
  std::vector<uint32_t> met;
  InstAddr at = inst_addr_get(entry);
  for (int steps = 0; steps < 100000; ++steps) {
    uint8_t* blk = rec_at(inst, at.block);
    if (blk == nullptr || at.offset >= kInstBlockSize) return {0xDEAD};
    const uint8_t* i = blk + at.offset;
    switch (inst_op(i)) {
      case INST_TFC:
        if ((state | get_le32(i + TF_OFF_PATTERN)) != get_le32(i + TF_OFF_PATTERN)) {
          at = inst_addr_get(i + TF_OFF_TARGET);
        } else {
          at.offset = uint16_t(at.offset + kInstTfLen);
        }
        break;
      case INST_TFU:
        at = inst_addr_get(i + TF_OFF_TARGET);
        break;
      case INST_BNB:
        at = inst_addr_get(i + BNB_OFF_NEXT);
        break;
      case INST_END_STMT:
        met.push_back(uint32_t(at.block) << 16 | at.offset);
        at.offset = uint16_t(at.offset + 4);
        break;
      case INST_END:
        return met;
      default:
        return {0xBAD0000u | inst_op(i)};
    }
  }
  return {0x1007};  // no END within the bound: a loop
}

// The run-time T/F state of five concrete levels: 01 a true column, 10 a
// false one, the first column highest.
uint32_t state_of(uint32_t bits) {
  uint32_t s = 0;
  for (int c = 0; c < 5; ++c) s |= ((bits >> c) & 1 ? 1u : 2u) << (2 * (4 - c));
  return s;
}

TEST_F(RobustSc, RandomColumnsRunExactlyTheStatementsThatFit) {
  const char kCols[] = {'T', 'F', ' ', ' ', '-', '1', '0'};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    std::mt19937 rng(seed);
    std::vector<std::string> cols;
    for (uint32_t seq = 1; seq <= 500; ++seq) {
      std::string tf(5, ' ');
      int set = int(rng() % 6);  // leading columns given; the rest blank
      for (int c = 0; c < set; ++c) tf[c] = kCols[rng() % sizeof kCols];
      cols.push_back(tf);
      add_op(1, seq, tf, 29);
    }
    ASSERT_EQ(compile(), 1);
    ASSERT_GT(sc.next_blk, 1) << "the event point should cross a block";
    EXPECT_EQ(sc.branches, nullptr);
    // Trap addresses name each statement's END (or the continuation that
    // leads to it: the address is taken before the statement's first
    // instruction is placed).
    std::map<uint32_t, uint32_t> seq_at;
    for (uint32_t i = 1; i <= 500; ++i) {
      uint8_t* t = rec_at(emrec_arb(pc.em, EM_TRAP_H), i);
      ASSERT_NE(t, nullptr);
      InstAddr a = inst_addr_get(t + TRAP_ADDR);
      const uint8_t* at = rec_at(sc.inst_arb, a.block) + a.offset;
      if (inst_op(at) == INST_BNB) a = inst_addr_get(at + BNB_OFF_NEXT);
      seq_at[uint32_t(a.block) << 16 | a.offset] = get_le32(t + TRAP_SEQ);
    }
    for (uint32_t bits = 0; bits < 32; ++bits) {
      uint32_t state = state_of(bits);
      std::vector<uint32_t> want, got;
      for (uint32_t i = 0; i < cols.size(); ++i)
        if ((state | tf_mask(cols[i].data(), nullptr)) == tf_mask(cols[i].data(), nullptr)) want.push_back(i + 1);
      std::vector<uint32_t> raw = run(sc.inst_arb, sc.ep[1], state);
      for (uint32_t a : raw) got.push_back(seq_at.count(a) ? seq_at[a] : 0);
      size_t d = 0;
      while (d < got.size() && d < want.size() && got[d] == want[d]) ++d;
      std::string around;
      for (size_t k = d >= 3 ? d - 3 : 0; k < d + 3 && k < want.size(); ++k)
        around += std::to_string(want[k]) + "[" + cols[want[k] - 1] + "] ";
      EXPECT_EQ(got, want) << "state " << bits << " differs at " << d << " got "
                           << (d < got.size() ? got[d] : 0) << " raw " << std::hex << (d < raw.size() ? raw[d] : 0) << std::dec << " of " << raw.size() << " want around " << around;
    }
  }
}

}  // namespace
