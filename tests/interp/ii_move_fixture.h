// Runs hand-assembled move and field instructions on buffers the test
// owns: a test instruction loads the address and length registers, the
// instructions under test follow, then END. A run-time error is caught
// through the debugger's seam, so the test sees its message number.
#pragma once

#include <array>
#include <cstring>
#include <vector>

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

class IiMoveFixture : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    ii_inst_fns[kMoveLoadOp] = ii_inst_fns[kMoveLoadOp + 1] = move_load_regs;
    ii_set_switches_for_tests(IiSwitches{false, false, true});
    com->com_no_db_traps = 0;
    ii_standin_set_dbg([](PCB*) { return 1; },
                       [this](IiExecBlock*, IiCtx*, uint32_t* result) {
                         raised = pcb.dbg->err_msg;
                         *result = 0;
                         return 0;
                       });
    g_move_regs.fill(nullptr);
    g_move_lens.fill(0);
  }

  // Runs the instructions with the registers given; the message raised (0
  // when the code ended normally). The context stays for inspection.
  uint32_t exec(const std::vector<Inst>& code, std::array<uint8_t*, 4> regs, std::array<uint16_t, 4> lens = {}) {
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
    uint32_t r = run_ctx(&run_b, &ctx);
    if (r == INVOC_OK) return 0;
    EXPECT_EQ(r, INVOC_RUN_ERROR);
    return raised;
  }

  uint32_t raised = 0;
  uint16_t end_off = 0;
  IiExecBlock run_b{};
  IiCtx ctx{};
};
