// Hand-assembled calls: registers 1 and 2 loaded from the test's buffers,
// PASS, CALL and RUN instructions as the compiler lays them out, code over
// as many blocks as it needs, predefined areas 3 and 7, the IFNS file, and
// a user library found in its library directory.
#pragma once

#include <array>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/codes.h"
#include "ii_move_fixture.h"
#include "foundation/foundation_testseam.h"
#include "interp/internal/iicall.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "support/tempdir.h"
#include "rtlib/rtlib.h"

// Register 1 and 2 loaded from a table of the test: opcode 106, the u32
// row at 4.
inline std::vector<std::array<uint8_t*, 2>> g_call_regs;
inline constexpr uint16_t kLoadOp = 106;
inline void load_regs(IiExecBlock*, IiCtx* ctx) {
  const auto& r = g_call_regs[get_le32(ctx->pc + 4)];
  ctx->reg[0] = r[0];
  ctx->reg[1] = r[1];
  PC_ADJUST(8, ctx);
}

class IiCall : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    ii_inst_fns[kMoveLoadOp] = ii_inst_fns[kMoveLoadOp + 1] = move_load_regs;
    ii_inst_fns[kLoadOp] = ii_inst_fns[kLoadOp + 1] = load_regs;
    ii_set_switches_for_tests(IiSwitches{false, false, true});
    ii_call_reset_for_tests();
    call_reset_for_tests();
    ii_call_set_lib_dirs({KIVO_CALLLIB_DIR});
    g_call_regs.clear();
    area3.assign(64, 0);
    slots.assign(17, nullptr);
    slots[3] = area3.data();
    slots[7] = pdf7.data();
    pcb.ira_slots = slots.data();
    pcb.ira_slot_count = 16;
    std::memset(pdf7.data() + 66, ' ', 35);  // no next application, version or name
  }
  void TearDown() override {
    ii_call_reset_for_tests();
    call_reset_for_tests();
    pi_sys_reset();
    IiMoveFixture::TearDown();
  }

  // Loads registers 1 and 2 with buffers of the test.
  static Inst load(uint8_t* r1, uint8_t* r2 = nullptr) {
    g_call_regs.push_back({r1, r2});
    return Inst(kLoadOp, 8).u32(4, uint32_t(g_call_regs.size() - 1));
  }
  // PASS of a field: its size, element type, by reference, area type.
  static Inst pass(uint32_t size, uint8_t type, bool by_ref = false, uint8_t area = 1) {
    Inst i(INST_PASS, kInstPassLen);
    i.u32(+PASS_OFF_PIF + PIF_SIZE, size).u8(+PASS_OFF_PIF + PIF_AREA, area).u8(+PASS_OFF_PIF + PIF_BYREF, by_ref);
    i.u8(+PASS_OFF_PIF + PIF_DESC + int(delem_off::type), type).u16(+PASS_OFF_PIF + PIF_DESC + int(delem_off::length),
                                                                    uint16_t(size));
    i.u16(+PASS_OFF_PIF + PIF_REF, 65535);  // no null value
    return i;
  }
  static Inst call(uint32_t name_len, bool constant = true) {
    return Inst(INST_CALL, kInstCallLen).u32(CALL_OFF_LEVEL, 8).u8(CALL_OFF_CONST, constant).u32(CALL_OFF_NAME_LEN,
                                                                                                  name_len);
  }
  static Inst run_(uint32_t text_len, uint8_t fail = 0) {
    return Inst(INST_RUN, kInstRunLen).u32(RUN_OFF_LEVEL, 8).u8(RUN_OFF_FAIL, fail).u32(RUN_OFF_TEXT_LEN, text_len);
  }
  // Runs the instructions as exec does, over as many blocks as they need
  // (each continued by a BNB); the message raised, 0 when none.
  uint32_t exec(const std::vector<Inst>& code, std::array<uint8_t*, 4> regs) {
    g_move_regs = regs;
    blocks.clear();
    size_t n = 1;
    uint8_t* b = block(n);
    uint16_t off = 0;
    op(b, off, kMoveLoadOp);
    off += 8;
    for (const Inst& i : code) {
      if (off + i.b.size() > kInstBlockUsable) {
        bnb_put(b + off, uint16_t(n));
        b = block(++n);
        off = 0;
      }
      std::memcpy(b + off, i.b.data(), i.b.size());
      off = uint16_t(off + i.b.size());
    }
    op(b, off, INST_END);
    reload();
    raised = 0;
    run_b = request(1, 0);
    ctx = IiCtx{};
    uint32_t r = run_ctx(&run_b, &ctx);
    if (r == INVOC_OK) return 0;
    EXPECT_EQ(r, INVOC_RUN_ERROR);
    return raised;
  }
  uint32_t rc() const { return get_le32(area3.data() + 4); }
  // The level the last instruction set (level 8: bits 6 and 7).
  uint32_t tf() const { return GET_TF(8, &ctx.tf_msk); }

  // CALL of a routine named by a text: the PASSes first.
  uint32_t call_named(std::string name, std::vector<Inst> code, bool constant = true) {
    names.push_back(name);
    code.push_back(load(reinterpret_cast<uint8_t*>(names.back().data())));
    code.push_back(call(uint32_t(names.back().size()), constant));
    return exec(code, {});
  }

  std::vector<uint8_t> area3;
  std::vector<uint8_t*> slots;
  std::list<std::string> names;
};

inline std::string lib(const char* fn) { return std::string(KIVO_CALLLIB_NAME) + "," + fn; }

class IiRunCmd : public IiCall {
 protected:
  std::string run_text(const std::string& text, std::vector<Inst> code) {
    names.push_back(text + "   ");  // trailing blanks are not part of the command
    code.push_back(load(reinterpret_cast<uint8_t*>(names.back().data())));
    code.push_back(run_(uint32_t(names.back().size())));
    EXPECT_EQ(exec(code, {}), 0u);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir dir;
  std::string out = dir.path() + "/out";
};

