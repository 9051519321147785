// The comparisons and moves of packed fields that run on scaled integers,
// against the 16-byte path they stand for: IF on two packed fields, fixed
// or variable (a COMP_XPND and IF_PD run as one, against the two with a NOP
// between them, which runs them one by one) and the shifted moves of SET
// (MOVE_PD_SHFT, MOVE_FIX_VAR, against the kernel's widen, shift and
// store). Random fields of every declared digit count from 1 to 20, every
// length up to 16 bytes and a few longer, every pair of scales from 0 to
// 20 and scales and shifts past the 31 digits of a work area, every sign
// nibble, hidden digits (zeros, trailing zeros, rounding ties, 16 to 18
// digits), damaged nibbles and blank fields.
#include <sstream>
#include <string>

#include "foundation/pacdec.h"
#include "ii_move_fixture.h"
#include "pd_random.h"
#include "support/fuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMsgOverflow = 300540;

class IiScaled : public IiMoveFixture {
 protected:
  uint32_t seed = fuzz_seed(20261216);
  std::mt19937_64 rng{seed};
  int pick(int n) { return pd_pick(rng, n); }
  // A length of 1 to 16 bytes (mostly that of a declared digit count from
  // 1 to 20), now and then one the words do not take.
  int length() {
    if (pick(12) == 0) return pick(4) == 0 ? 0 : 17 + pick(4);
    return pick(3) == 0 ? 1 + pick(16) : pd_len_of_digits(1 + pick(20));
  }
  Bytes field(int len) {
    if (len == 0) return Bytes(1, 0x0C);
    return pick(3) == 0 ? hidden_pd(rng, len) : random_pd(rng, len);
  }
};

// The differential runs below are fuzz targets (support/fuzz.h): their
// rounds and seed follow KIVO_FUZZ_SCALE and KIVO_FUZZ_SEED.
class IiScaledFuzz : public IiScaled {};

// What the comparison leaves: the levels, the message, the registers and
// lengths it points, the common scale.
struct IfOutcome {
  uint32_t msg, mask;
  const uint8_t* reg0;
  const uint8_t* reg1;
  uint16_t len0, len1;
  uint8_t scale0, scale1;
  bool operator==(const IfOutcome&) const = default;
};

TEST_F(IiScaledFuzz, PackedComparisonRunAsOneMatchesTheOneByOneRun) {
  const int kCases = fuzz_rounds(3000);
  int fused = 0;
  for (int n = 0; n < kCases; ++n) {
    // The first 441 rounds walk every pair of scales from 0 to 20.
    int llen = length(), rlen = length();
    Bytes l = field(llen), r = field(rlen);
    auto scale = [&]() { return uint8_t(pick(15) == 0 ? 25 + pick(20) : pick(21)); };
    uint8_t ls = n < 441 ? uint8_t(n % 21) : scale();
    uint8_t rs = n < 441 ? uint8_t(n / 21) : pick(3) == 0 ? ls : scale(), rel = uint8_t(pick(10));
    // Fixed fields, or packed variables (the scale byte after the digits)
    // on either side.
    bool lvar = pick(3) == 0, rvar = pick(3) == 0;
    if (lvar) l.push_back(ls);
    if (rvar) r.push_back(rs);
    Inst xp(INST_COMP_XPND_FIX_FIX, kInstCompXpndFixFixLen);
    if (lvar && rvar) {
      xp = Inst(INST_COMP_XPND_VAR_VAR, kInstCompXpndVarVarLen);
      xp.u16(XPND_VV_OFF_LLEN, uint16_t(llen)).u16(XPND_VV_OFF_RLEN, uint16_t(rlen));
    } else if (lvar || rvar) {
      xp = Inst(lvar ? INST_COMP_XPND_VAR_FIX : INST_COMP_XPND_FIX_VAR, kInstCompXpndMixedLen);
      xp.u16(XPND_MX_OFF_VAR_LEN, uint16_t(lvar ? llen : rlen)).u16(XPND_MX_OFF_FIX_LEN, uint16_t(lvar ? rlen : llen))
          .u16(XPND_MX_OFF_FIX_SCALE, lvar ? rs : ls);
    } else {
      xp.u8(XPND_FF_OFF_LSCALE, ls).u8(XPND_FF_OFF_RSCALE, rs).u8(XPND_FF_OFF_LLEN, uint8_t(llen))
          .u8(XPND_FF_OFF_RLEN, uint8_t(rlen));
    }
    Inst pd(INST_IF_PD, kInstIfPdLen);
    pd.u32(IF_PD_OFF_LEVEL, 10).u16(IF_PD_OFF_LLEN, uint16_t(llen)).u16(IF_PD_OFF_RLEN, uint16_t(rlen))
        .u8(IF_PD_OFF_REL, rel).u8(IF_PD_OFF_MODE, 1);
    auto outcome = [&](const std::vector<Inst>& code) {
      uint32_t msg = exec(code, {l.data(), r.data(), nullptr, nullptr});
      return IfOutcome{msg, ctx.tf_msk, ctx.reg[0], ctx.reg[1], ctx.len[0], ctx.len[1], ctx.work[0].scale,
                       ctx.work[1].scale};
    };
    IfOutcome one = outcome({xp, pd});
    // Run as one, the expanded values are never written.
    bool untouched = std::all_of(ctx.work[0].pd, ctx.work[0].pd + 16, [](uint8_t b) { return b == 0; });
    IfOutcome apart = outcome({xp, Inst(INST_NOP, kInstBareLen), pd});
    bool nonzero = std::any_of(ctx.work[0].pd, ctx.work[0].pd + 15, [](uint8_t b) { return b != 0; });
    // Behind the relocated register loads of its fields, which hand the
    // comparison on without the run loop.
    std::vector<uint8_t*> slots{nullptr, l.data(), r.data()};
    module.ira = slots.data();
    module.ira_count = 2;
    uint32_t lmsg = exec({ira_load(1, 1), ira_load(2, 2), xp, pd}, {nullptr, nullptr, nullptr, nullptr});
    IfOutcome loaded{lmsg, ctx.tf_msk, ctx.reg[0], ctx.reg[1], ctx.len[0], ctx.len[1], ctx.work[0].scale,
                     ctx.work[1].scale};
    module.ira = nullptr;
    module.ira_count = 0;
    if (untouched && nonzero) ++fused;
    std::ostringstream why;
    why << fuzz_where(seed, n) << ": lengths " << llen << (lvar ? " (variable) " : " ") << rlen << (rvar ? " (variable)" : "")
        << " scales " << int(ls) << " " << int(rs) << " rel " << int(rel);
    ASSERT_EQ(one.msg, apart.msg) << why.str();
    ASSERT_EQ(one, apart) << why.str() << " mask " << std::hex << one.mask << " against " << apart.mask;
    ASSERT_EQ(one, loaded) << why.str() << " behind its loads, mask " << std::hex << one.mask << " against "
                           << loaded.mask;
  }
  EXPECT_GT(fused, kCases / 2);
}

// Fields that lie over the work areas keep the one-by-one order: the right
// field over work area 1 is read after the left one was expanded there.
TEST_F(IiScaled, FieldsOverTheWorkAreasComparedOneByOne) {
  Inst xp(INST_COMP_XPND_FIX_FIX, kInstCompXpndFixFixLen);
  xp.u8(XPND_FF_OFF_LLEN, 8).u8(XPND_FF_OFF_RLEN, 8);
  Inst pd(INST_IF_PD, kInstIfPdLen);
  pd.u32(IF_PD_OFF_LEVEL, 10).u8(IF_PD_OFF_REL, 1).u8(IF_PD_OFF_MODE, 1);  // equal
  // A test instruction points register 2 at work area 1, which holds 5;
  // the left field holds 0: expanded first over the 5, it leaves zero
  // bytes where the right field is read, so the two compare equal.
  static Bytes left;
  left.assign(8, 0);
  pd_cvp(left.data(), 8, 0);
  constexpr uint16_t kAimOp = 108;
  ii_inst_fns[kAimOp] = ii_inst_fns[kAimOp + 1] = [](IiExecBlock*, IiCtx* c) {
    pd_cvp(c->work[0].pd, 8, 5);
    c->reg[0] = left.data();
    c->reg[1] = c->work[0].pd;
    PC_ADJUST(8, c);
  };
  for (bool nop : {false, true}) {
    std::vector<Inst> code{Inst(kAimOp, 8), xp};
    if (nop) code.push_back(Inst(INST_NOP, kInstBareLen));
    code.push_back(pd);
    ASSERT_EQ(exec(code, {}), 0u);
    EXPECT_EQ(ctx.tf_msk >> 8 & 3, 1u) << "true: 0 against the 0 expanded over the 5";
  }
}

// The 16-byte path of a shifted move: the source widened, shifted, stored;
// false when it fails (the target then as it was).
bool wide_move(Bytes* dst, int dlen, const uint8_t* src, int slen, int32_t shift) {
  uint8_t w[16];
  Bytes out = *dst;
  if (pd_set(w, 16, src, slen) == 0 || pd_shft(w, 16, shift) == 0 || pd_set(out.data(), dlen, w, 16) == 0)
    return false;
  *dst = out;
  return true;
}

TEST_F(IiScaledFuzz, ShiftedMovesMatchThe16BytePath) {
  const int kCases = fuzz_rounds(4000);
  int stored = 0, failed = 0;
  for (int n = 0; n < kCases; ++n) {
    bool var = pick(3) == 0;
    int slen = var ? 8 : length(), dlen = length();
    Bytes src = field(slen), dst = field(dlen), want = dst;
    // The first 441 rounds walk every pair of scales from 0 to 20 (the
    // shift from the source's to the target's).
    int32_t shift = n < 441 ? n % 21 - n / 21 : pick(8) == 0 ? pick(80) - 40 : pick(25) - 12;
    Inst i(INST_MOVE_PD_SHFT, kInstMovePdShftLen);
    if (var) {
      int sscale = n < 441 ? n / 21 : pick(10) == 0 ? 200 + pick(56) : pick(33);
      int dscale = std::clamp(sscale + shift, 0, 255);
      shift = dscale - sscale;
      src.push_back(uint8_t(sscale));
      i = Inst(INST_MOVE_FIX_VAR, kInstMoveFixVarLen).u16(MOVE_FIX_VAR_OFF_DST_LEN, uint16_t(dlen))
              .u8(MOVE_FIX_VAR_OFF_DST_SCALE, uint8_t(dscale));
    } else {
      i.u32(MOVE_PD_SHFT_OFF_SRC_LEN, uint32_t(slen)).u32(MOVE_PD_SHFT_OFF_DST_LEN, uint32_t(dlen))
          .u32(MOVE_PD_SHFT_OFF_SHIFT, uint32_t(shift));
    }
    bool ok = wide_move(&want, dlen, src.data(), slen, shift);
    uint32_t msg = exec({i}, {dst.data(), src.data(), nullptr, nullptr});
    std::ostringstream why;
    why << fuzz_where(seed, n) << (var ? ": variable" : ": fixed") << " lengths " << slen << " " << dlen << " shift " << shift;
    ASSERT_EQ(msg, ok ? 0u : kMsgOverflow) << why.str();
    ASSERT_EQ(dst, want) << why.str();
    ++(ok ? stored : failed);
  }
  EXPECT_GT(stored, kCases / 3);
  EXPECT_GT(failed, kCases / 20);
}

}  // namespace
