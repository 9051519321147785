// Runs hand-assembled move and field instructions on buffers the test
// owns: a test instruction loads the address and length registers, the
// instructions under test follow, then END. A run-time error is caught
// through the debugger's seam, so the test sees its message number.
#pragma once

#include <array>
#include <string>
#include <cstring>
#include <vector>

#include "foundation/conversions.h"
#include "interp/interp_testseam.h"
#include "support/tokens.h"
#include "ii_fixture.h"

// The registers the loading instruction sets (opcode 104, no instruction
// of the table).
inline std::array<uint8_t*, 4> g_move_regs;
inline std::array<uint16_t, 4> g_move_lens;
inline constexpr uint16_t kMoveLoadOp = 104;
inline void move_load_regs(IiExecBlock*, IiCtx* ctx) {
  for (int i = 0; i < 4; ++i) {
    ctx->reg[i] = g_move_regs[size_t(i)];
    ctx->len[i] = g_move_lens[size_t(i)];
  }
  PC_ADJUST(8, ctx);
}

// One instruction as its bytes: the opcode and operands written at the
// offsets of its layout.
struct Inst {
  std::vector<uint8_t> b;
  Inst(uint16_t opcode, size_t len) : b(inst_round(uint32_t(len)), 0) { put_le16(b.data(), opcode); }
  Inst& u8(int off, uint8_t v) {
    b[size_t(off)] = v;
    return *this;
  }
  Inst& u16(int off, uint16_t v) {
    put_le16(b.data() + off, v);
    return *this;
  }
  Inst& u32(int off, uint32_t v) {
    put_le32(b.data() + off, v);
    return *this;
  }
};

// A register load from an IRA slot as a later run finds it: relocated
// (its odd opcode), so that it hands on to the next step of its statement.
inline Inst ira_load(int reg, uint32_t slot) {
  return Inst(uint16_t(INST_IRA_1 + 2 * (reg - 1) + 1), kInstIraLen).u32(IRA_OFF_SLOT, slot);
}

// A token source (cv_set_token_source) whose every list holds the one
// token 2, "OPEN".
inline int open_token_source(const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, std::vector<CvTokenItem>* tokens,
                             uint8_t*) {
  tokens->push_back(token_item(2, "OPEN"));
  return 1;
}

class IiMoveFixture : public IiFixture {
 protected:
  explicit IiMoveFixture(bool shows = true) : IiFixture(shows) {}
  void SetUp() override {
    IiFixture::SetUp();
    ii_inst_fns[kMoveLoadOp] = ii_inst_fns[kMoveLoadOp + 1] = move_load_regs;
    ii_set_switches_for_tests(IiSwitches{false, false, true});
    catch_raised(&raised);
    g_move_regs.fill(nullptr);
    g_move_lens.fill(0);
  }

  // Runs the instructions with the registers given; the message raised (0
  // when the code ended normally). The context stays for inspection.
  uint32_t exec(const std::vector<Inst>& code, std::array<uint8_t*, 4> regs, std::array<uint16_t, 4> lens = {}) {
    uint32_t r = run_code(code, regs, lens);
    if (r == INVOC_OK) return 0;
    EXPECT_EQ(r, INVOC_RUN_ERROR);
    return raised;
  }
  // The same, giving the level's result (INVOC_FATAL for an internal fault).
  uint32_t run_code(const std::vector<Inst>& code, std::array<uint8_t*, 4> regs, std::array<uint16_t, 4> lens = {}) {
    g_move_regs = regs;
    g_move_lens = lens;
    blocks.clear();
    uint8_t* b = block(1);
    uint16_t off = 0;
    op(b, off, kMoveLoadOp);
    off += 8;
    for (const Inst& i : code) {
      std::memcpy(b + off, i.b.data(), i.b.size());
      off = uint16_t(off + i.b.size());
    }
    op(b, off, INST_END);
    end_off = off;
    reload();
    raised = 0;
    run_b = request(1, 0);
    ctx = IiCtx{};
    return run_ctx(&run_b, &ctx);
  }

  uint32_t raised = 0;
  uint16_t end_off = 0;
  IiExecBlock run_b{};
  IiCtx ctx{};
};

// ---------------------------------------------------------------- SET as instruction sequences

// An element of a SET: kind A (text), B (binary), P (packed), V (packed
// variable), L (logic).
struct Elem {
  char kind;
  int len;
  int dec = 0;
  bool sgn = false;
  int digits = 0;  // binary: integer digits of the element
};
// Integer digits of a numeric element.
inline int int_digits(const Elem& e) { return e.kind == 'P' ? 2 * e.len - 1 - e.dec : e.digits; }
// The picture of a number shown as text: "9" for each integer digit but
// the last, "0", then "." and a "9" per decimal, "-" when signed.
inline std::string picture(const Elem& e) {
  std::string p(size_t(int_digits(e) - 1), '9');
  p += "0";
  if (e.dec > 0) p += "." + std::string(size_t(e.dec), '9');
  if (e.sgn || e.kind == 'P') p += "-";
  return p;
}
// Length register 1 as the text conversions want it: the picture's
// length, or 1 for a logic value.
inline uint16_t text_len(const Elem& s) { return s.kind == 'L' ? 1 : s.kind == 'B' || s.kind == 'P' ? uint16_t(picture(s).size()) : 0; }
inline Inst fmt_alp(const Elem& d) {
  return Inst(INST_FMT_ALP, inst_fmt_alp_len(0)).u16(FMT_ALP_OFF_DST_LEN, uint16_t(d.len)).u8(FMT_ALP_OFF_WORK, 1)
      .u8(FMT_ALP_OFF_FILL, ' ').u8(FMT_ALP_OFF_JUST, 1);
}

inline std::vector<Inst> set_code(const Elem& d, const Elem& s) {
  uint8_t dlen = uint8_t(d.kind == 'V' ? 9 : d.len), slen = uint8_t(s.kind == 'V' ? 9 : s.len);
  switch (d.kind) {
    case 'A':
      if (s.kind == 'L') return {Inst(INST_LOG_TO_ALP, kInstBareLen), fmt_alp(d)};
      if (s.kind == 'B' || s.kind == 'P') {
        std::string pic = picture(s);
        uint8_t form = s.kind == 'P' ? 7 : uint8_t((s.len == 1 ? 1 : s.len == 2 ? 3 : 5) + (s.sgn ? 1 : 0));
        Inst num(INST_NUM_TO_ALP, inst_num_to_alp_len(uint32_t(pic.size())));
        num.u8(NUM_TO_ALP_OFF_FORM, form).u8(NUM_TO_ALP_OFF_DIGITS, uint8_t(int_digits(s))).u8(NUM_TO_ALP_OFF_DEC, uint8_t(s.dec))
            .u8(NUM_TO_ALP_OFF_FIXED, 1).u16(NUM_TO_ALP_OFF_SRC_LEN, slen).u16(NUM_TO_ALP_OFF_MASK_LEN, uint16_t(pic.size()));
        std::memcpy(num.b.data() + NUM_TO_ALP_OFF_MASK, pic.data(), pic.size());
        return {num, fmt_alp(d)};
      }
      if (d.len > s.len)
        return {Inst(INST_MOVE_CHAR_PAD, kInstMoveCharPadLen).u16(MOVE_CHAR_PAD_OFF_LEN, slen).u16(MOVE_CHAR_PAD_OFF_PAD, uint16_t(d.len - s.len))};
      return {Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, dlen)};
    case 'L':
      switch (s.kind) {
        case 'A': return {Inst(INST_ALP_TO_LOG, kInstBareLen)};
        case 'B': return {Inst(INST_BIN_TO_LOG, kInstBinToLogLen).u8(BIN_TO_LOG_OFF_SIZE, slen)};
        case 'L': return {Inst(INST_MOVE_LOG, kInstBareLen)};
        default:
          return {Inst(INST_PD_TO_LOG, kInstPdToLogLen).u8(PD_TO_LOG_OFF_LEN, uint8_t(s.kind == 'V' ? 8 : slen))
                      .u8(PD_TO_LOG_OFF_VAR, s.kind == 'V').u8(PD_TO_LOG_OFF_SCALE, uint8_t(s.dec))};
      }
    case 'B': {
      Inst cmprs = Inst(INST_CMPRS_BIN, kInstCmprsBinLen).u8(CMPRS_BIN_OFF_SIZE, dlen).u8(CMPRS_BIN_OFF_SIGNED, d.sgn);
      switch (s.kind) {
        case 'A':
          return {Inst(INST_ALP_TO_BIN, kInstAlpToBinLen).u16(ALP_TO_BIN_OFF_LEN, slen).u8(ALP_TO_BIN_OFF_DIGITS, uint8_t(d.digits))
                      .u8(ALP_TO_BIN_OFF_DEC, uint8_t(d.dec)).u8(ALP_TO_BIN_OFF_SIGNED, d.sgn), cmprs};
        case 'L':
          return {Inst(INST_MOVE_BIN_LOG, kInstMoveBinLogLen).u8(MOVE_BIN_LOG_OFF_FLAG, uint8_t(d.digits))
                      .u8(MOVE_BIN_LOG_OFF_SCALE, uint8_t(d.dec)), cmprs};
        case 'B':
          return {Inst(INST_SET_BIN_TO_BIN, kInstSetBinToBinLen).u8(BIN_TO_BIN_OFF_DST_SIZE, dlen)
                      .u8(BIN_TO_BIN_OFF_DST_SIGNED, d.sgn).u8(BIN_TO_BIN_OFF_DST_SCALE, uint8_t(d.dec))
                      .u8(BIN_TO_BIN_OFF_SRC_SIZE, slen).u8(BIN_TO_BIN_OFF_SRC_SIGNED, s.sgn).u8(BIN_TO_BIN_OFF_SRC_SCALE, uint8_t(s.dec))};
        default:
          return {Inst(INST_SET_PD_TO_BIN, kInstSetPdToBinLen).u8(PD_TO_BIN_OFF_DST_SIZE, dlen)
                      .u8(PD_TO_BIN_OFF_DST_SIGNED, d.sgn).u8(PD_TO_BIN_OFF_DST_SCALE, uint8_t(d.dec))
                      .u8(PD_TO_BIN_OFF_SRC_VAR, s.kind == 'V').u16(PD_TO_BIN_OFF_SRC_LEN, slen).u8(PD_TO_BIN_OFF_SRC_SCALE, uint8_t(s.dec))};
      }
    }
    case 'P':
      switch (s.kind) {
        case 'A':
          return {Inst(INST_MOVE_PD_CHAR, kInstMovePdCharLen).u8(MOVE_PD_CHAR_OFF_DST_SCALE, uint8_t(d.dec))
                      .u16(MOVE_PD_CHAR_OFF_LEN, slen).u8(MOVE_PD_CHAR_OFF_WORK, 1),
                  Inst(INST_UNXPND, kInstUnxpndLen).u16(UNXPND_OFF_DST_LEN, dlen)};
        case 'B':
          return {Inst(INST_SET_BIN_TO_PD, kInstSetBinToPdLen).u8(BIN_TO_PD_OFF_SRC_SIZE, slen)
                      .u8(BIN_TO_PD_OFF_SRC_SIGNED, s.sgn).u8(BIN_TO_PD_OFF_SRC_SCALE, uint8_t(s.dec))
                      .u16(BIN_TO_PD_OFF_DST_LEN, dlen).u8(BIN_TO_PD_OFF_DST_SCALE, uint8_t(d.dec))};
        case 'P':
          if (d.dec == s.dec && d.len == s.len) return {Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, dlen)};
          if (d.dec == s.dec)
            return {Inst(INST_MOVE_PD, kInstMovePdLen).u16(MOVE_PD_OFF_SRC_LEN, slen).u16(MOVE_PD_OFF_DST_LEN, dlen)};
          return {Inst(INST_MOVE_PD_SHFT, kInstMovePdShftLen).u32(MOVE_PD_SHFT_OFF_SRC_LEN, slen)
                      .u32(MOVE_PD_SHFT_OFF_DST_LEN, dlen).u32(MOVE_PD_SHFT_OFF_SHIFT, uint32_t(d.dec - s.dec))};
        case 'V':
          return {Inst(INST_MOVE_FIX_VAR, kInstMoveFixVarLen).u16(MOVE_FIX_VAR_OFF_DST_LEN, dlen).u8(MOVE_FIX_VAR_OFF_DST_SCALE, uint8_t(d.dec))};
        default:
          return {Inst(INST_MOVE_FIX_LOG, kInstMoveFixLogLen).u32(MOVE_FIX_LOG_OFF_DST_LEN, dlen)
                      .u32(MOVE_FIX_LOG_OFF_FLAG, uint32_t(2 * d.len - 1)).u32(MOVE_FIX_LOG_OFF_SCALE, uint32_t(d.dec))};
      }
    case 'V':
      switch (s.kind) {
        case 'A': return {Inst(INST_MOVE_VAR_CHAR, kInstMoveVarCharLen).u16(MOVE_VAR_CHAR_OFF_LEN, slen)};
        case 'B':
          return {Inst(INST_SET_BIN_TO_PD, kInstSetBinToPdLen).u8(BIN_TO_PD_OFF_SRC_SIZE, slen)
                      .u8(BIN_TO_PD_OFF_SRC_SIGNED, s.sgn).u8(BIN_TO_PD_OFF_SRC_SCALE, uint8_t(s.dec))
                      .u8(BIN_TO_PD_OFF_DST_VAR, 1).u16(BIN_TO_PD_OFF_DST_LEN, 9)};
        case 'P':
          return {Inst(INST_MOVE_VAR_FIX, kInstMoveVarFixLen).u8(MOVE_VAR_FIX_OFF_SRC_SCALE, uint8_t(s.dec)).u8(MOVE_VAR_FIX_OFF_SRC_LEN, slen)};
        case 'V': return {Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 9)};
        default: return {Inst(INST_MOVE_VAR_LOG, kInstBareLen)};
      }
  }
  return {};
}

// Elements of every kind at the edges of their forms.
inline const Elem kElems[] = {
    {'A', 1},          {'A', 13},        {'B', 1, 0, false, 3}, {'B', 1, 0, true, 3}, {'B', 2, 2, true, 3},
    {'B', 2, 0, false, 5}, {'B', 4, 0, false, 10}, {'B', 4, 2, true, 8}, {'P', 3, 0}, {'P', 5, 2},
    {'P', 9, 2},       {'P', 7, 2},      {'P', 9, 3},           {'P', 10, 4},         {'V', 9},
    {'L', 1},
};
