// Shared runtime helpers that reach compiled code: the entry points that
// run event code through the interpreter, the relocation of instruction
// and constant operands, the report-process test, and the fillers of date
// descriptions and screen blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "filemgr/fmopen_fixture.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "support/interp_scripts.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "support/screen_record.h"

namespace {

// A code address as stored: u16 block, u16 offset.
void put_code(uint8_t* at, uint16_t blk, uint16_t off) {
  put_le16(at, blk);
  put_le16(at + 2, off);
}

// A file session with the window manager started, whose scripted front
// end takes the debugger's redraws.
class RtExec : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    std::memset(&module, 0, sizeof module);
    for (auto& code : module.ep_code) put_code(code, 0xFFFF, 0);
    module.inst_arb = reinterpret_cast<ARB*>(&inst_tag);
    module.msgs[0] = reinterpret_cast<ARB*>(&msg_tag[0]);
    module.msgs[1] = reinterpret_cast<ARB*>(&msg_tag[1]);
    std::memset(&pcb, 0, sizeof pcb);
    pcb.module = &module;
    screen_standin_reset();
    ii_on_exec([this](IiExecBlock* b) {
      seen.push_back(*b);
      b->refresh = refresh;
    });
  }
  void TearDown() override {
    ii_on_exec(nullptr);
    screen_standin_reset();
    FmSession::TearDown();
  }

  // The debugger's redraws of the process's screen since the last ask: the
  // shows that only paint, in the window manager's call log.
  int redraws() {
    int n = 0;
    for (const std::string& line : screen_standin_calls()) n += line.rfind("wm_show_new ", 0) == 0 ? 1 : 0;
    screen_standin_calls().clear();
    return n;
  }

  PlModule module;
  PCB pcb;
  int inst_tag = 0, msg_tag[2] = {};
  std::vector<IiExecBlock> seen;
  uint8_t refresh = 0;
};

TEST_F(RtExec, EachEntryPointTakesItsCodeAddressFromItsTable) {
  std::vector<uint8_t> frm(4 * 40, 0), img(4 * 50, 0), chld(4 * 50, 0);
  pcb.cur_frm = frm.data();
  pcb.cur_img = img.data();
  put_code(module.ep_code[3], 7, 12);
  put_code(frm.data() + 4 * (8 + 22), 8, 16);
  put_code(img.data() + 4 * (1 + 44), 9, 20);
  put_code(chld.data() + 4 * (62 - 18), 10, 24);
  uint8_t misc[4];
  put_code(misc, 11, 28);
  struct Case {
    const char* what;
    std::function<int(IiExecBlock*)> run;
    uint16_t ep, blk, off;
  } cases[] = {
      {"process", [&](IiExecBlock* b) { return II_EXEC_PROC(&pcb, 3, b); }, 3, 7, 12},
      {"frame", [&](IiExecBlock* b) { return II_EXEC_FRM(&pcb, 22, b); }, 22, 8, 16},
      {"image", [&](IiExecBlock* b) { return II_EXEC_IMG(&pcb, 44, b); }, 44, 9, 20},
      {"child", [&](IiExecBlock* b) { return II_EXEC_CHLD(&pcb, chld.data(), 62, b); }, 62, 10, 24},
      {"given", [&](IiExecBlock* b) { return II_EXEC_MISC(&pcb, 5, b, misc); }, 5, 11, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    IiExecBlock b{};
    b.word[0] = b.word[1] = 0xDEAD;
    EXPECT_EQ(c.run(&b), 1);
    ASSERT_EQ(seen.size(), 1u);
    const IiExecBlock& s = seen[0];
    EXPECT_EQ(s.pcb, &pcb);
    EXPECT_EQ(s.ep, c.ep);
    EXPECT_EQ(s.blk, c.blk);
    EXPECT_EQ(s.off, c.off);
    EXPECT_EQ(s.word[0], 0u);
    EXPECT_EQ(s.word[1], 0u);
    EXPECT_EQ(s.inst_arb, module.inst_arb);
    EXPECT_EQ(s.msgs[0], module.msgs[0]);
    EXPECT_EQ(s.msgs[1], module.msgs[1]);
  }
}

TEST_F(RtExec, NoCodeOrAnEventPointOutsideItsRangeRunsNothing) {
  std::vector<uint8_t> rec(4 * 70, 0xFF);  // every word 0xFFFF...: no code
  pcb.cur_frm = pcb.cur_img = rec.data();
  IiExecBlock b{};
  b.word[0] = 5;
  EXPECT_EQ(II_EXEC_PROC(&pcb, 1, &b), 0);  // the module has no code for it
  EXPECT_EQ(b.word[0], 0u);                 // cleared all the same
  EXPECT_EQ(II_EXEC_FRM(&pcb, 21, &b), 0);
  EXPECT_EQ(II_EXEC_IMG(&pcb, 41, &b), 0);
  EXPECT_EQ(II_EXEC_CHLD(&pcb, rec.data(), 61, &b), 0);
  put_code(module.ep_code[1], 1, 0);
  EXPECT_EQ(II_EXEC_PROC(&pcb, 0, &b), 0);
  EXPECT_EQ(II_EXEC_PROC(&pcb, 12, &b), 0);
  EXPECT_EQ(II_EXEC_FRM(&pcb, 26, &b), 0);
  EXPECT_EQ(II_EXEC_IMG(&pcb, 40, &b), 0);
  EXPECT_EQ(II_EXEC_CHLD(&pcb, rec.data(), 63, &b), 0);
  EXPECT_EQ(II_EXEC_CHLD(&pcb, nullptr, 61, &b), 0);
  EXPECT_TRUE(seen.empty());
}

// II_EP_IDLE says an event point would do nothing exactly when running it
// through II_EXEC_EP runs no code, for every event point number, without
// and with code in its family's table; an end of frame without code is not
// idle while the process has dynamic items, which it removes.
TEST_F(RtExec, AnEventPointIsIdleExactlyWhenItsRunRunsNoCode) {
  std::vector<uint8_t> frm(4 * 40, 0xFF), img(4 * 50, 0xFF), chld(4 * 50, 0xFF);
  pcb.cur_frm = frm.data();
  pcb.cur_img = img.data();
  for (bool with_code : {false, true}) {
    if (with_code) {
      for (int ep = 1; ep <= 11; ++ep) put_code(module.ep_code[ep], 1, uint16_t(ep));
      for (int ep = 21; ep <= 25; ++ep) put_code(frm.data() + 4 * (8 + ep), 2, uint16_t(ep));
      for (int ep = 41; ep <= 47; ++ep) put_code(img.data() + 4 * (1 + ep), 3, uint16_t(ep));
      for (int ep = 61; ep <= 62; ++ep) put_code(chld.data() + 4 * (ep - 18), 4, uint16_t(ep));
    }
    for (uint16_t ep = 0; ep <= 70; ++ep) {
      seen.clear();
      IiExecBlock b{};
      II_EXEC_EP(&pcb, ep, chld.data(), &b);
      EXPECT_EQ(II_EP_IDLE(&pcb, ep, chld.data()), seen.empty()) << "event point " << ep << " code " << with_code;
    }
  }
  put_code(frm.data() + 4 * (8 + 24), 0xFFFF, 0);
  put_code(frm.data() + 4 * (8 + 25), 0xFFFF, 0);
  int tag = 0;
  pcb.dyn_itms = reinterpret_cast<IiDynItm*>(&tag);
  EXPECT_FALSE(II_EP_IDLE(&pcb, 25, nullptr));
  EXPECT_TRUE(II_EP_IDLE(&pcb, 24, nullptr));
  pcb.dyn_itms = nullptr;
  EXPECT_TRUE(II_EP_IDLE(&pcb, 25, nullptr));
}

TEST_F(RtExec, DebuggerRedrawsOnlyWhenTheRunAsks) {
  put_code(module.ep_code[1], 1, 0);
  pcb.invoc[INVOC_TYPE] = PT_MENU;  // a process with a screen of its own on show
  pcb.show_srf[0] = 7;
  IiExecBlock b{};
  EXPECT_EQ(II_EXEC_PROC(&pcb, 1, &b), 1);
  EXPECT_EQ(redraws(), 0);
  refresh = 1;
  EXPECT_EQ(II_EXEC_PROC(&pcb, 1, &b), 1);
  EXPECT_EQ(redraws(), 1);
  // A stale flag in the caller's block is not a request.
  refresh = 0;
  b.refresh = 1;
  EXPECT_EQ(II_EXEC_PROC(&pcb, 1, &b), 1);
  EXPECT_EQ(redraws(), 0);
}

TEST_F(RtExec, ModuleWithoutInstructionTableIsAFault) {
  put_code(module.ep_code[1], 1, 0);
  module.inst_arb = nullptr;
  ut_dbg[0] = '\0';
  os_ready = 1;  // a session that has shown: the fault asks no console
  IiExecBlock b{};
  EXPECT_EQ(II_EXEC_PROC(&pcb, 1, &b), 0);
  EXPECT_STREQ(ut_dbg, "NULL inst_arb pointer");
  EXPECT_TRUE(seen.empty());
}

TEST_F(RtExec, ReportProcessOtherThanItself) {
  invoc_name(pcb.invoc, "APP", "01", PT_OUTPUT, "SALES REPORT", 'k');
  struct Case {
    const char* ap;
    const char* name;
    uint8_t want;
  } cases[] = {{"APP", "SALES DETAIL", 1}, {"OTH", "SALES REPORT", 1}, {"APP", "SALES REPORT", 0},
               {"APP", " SALES DETAIL", 0}, {"APP", "", 0}};
  for (const Case& c : cases) {
    put_text(reinterpret_cast<uint8_t*>(module.rpt_ap), 3, c.ap);
    put_text(reinterpret_cast<uint8_t*>(module.rpt_name), 30, c.name);
    EXPECT_EQ(HAS_RPT_PROC(&pcb), c.want) << c.ap << "/" << c.name;
  }
  pcb.module = nullptr;
  EXPECT_EQ(HAS_RPT_PROC(&pcb), 0);
}

// ---------------------------------------------------------------------------
// Relocation against the module's tables, memory files of the session

class RtReloc : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    com->com_conn = 5;  // faults are reported without asking the console
  }
  // A memory table of 2024-byte blocks, block n filled with the letter
  // 'A' + n - 1 and its number at offset 0.
  ARB* table(int blocks) {
    FDB f;
    INIT_INST_FDB(&f);
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    EXPECT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    ARB* a = f.fdb_arb;
    for (int n = 1; n <= blocks; ++n) {
      std::vector<uint8_t> rec(f.fdb_rlen, uint8_t('A' + n - 1));
      put_le32(rec.data(), uint32_t(n));
      a->arb_rec = rec.data();
      a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
      a->arb_mod = 0;
      EXPECT_EQ(fm_write(a), 1) << a->arb_stat;
    }
    return a;
  }
};

TEST_F(RtReloc, InstructionAddressesAndConstantsBecomeHandlesOfMemoryAddresses) {
  ARB* inst = table(3);
  uint8_t* b2 = MADDR(inst, 2);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(get_le32(b2), 2u);
  EXPECT_EQ(b2[100], 'B');
  EXPECT_EQ(MADDR(inst, 4), nullptr);
  EXPECT_EQ(MADDR(inst, 0), nullptr);
  EXPECT_EQ(MADDR(nullptr, 1), nullptr);
  EXPECT_EQ(get_le32(MADDR(inst, 1)), 1u);  // the handle's position does not matter

  PlModule m{};
  m.inst_arb = inst;
  m.cnst_arb = table(2);
  uint8_t operand[4];
  put_code(operand, 3, 40);
  uint32_t h = INST_RLOC(operand, &m);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(get_le32(operand), h);  // the operand now holds the handle
  uint8_t* at = pl_rloc_addr(&m, operand);
  EXPECT_EQ(at, MADDR(inst, 3) + 40);
  EXPECT_EQ(*at, 'C');

  struct Case {
    uint32_t ref;
    uint8_t* want;
  } cases[] = {{65000, reinterpret_cast<uint8_t*>(com)},
               {65000 + 464, reinterpret_cast<uint8_t*>(&com->com_gbl_scope)},
               {2, MADDR(m.cnst_arb, 2)}};
  for (const Case& c : cases) {
    put_le32(operand, c.ref);
    CNST_RLOC(&m, operand);
    EXPECT_EQ(pl_rloc_addr(&m, operand), c.want) << c.ref;
  }
  pl_rloc_table_free(&m);
}

// A relocation service that cannot read what its operand names reports the
// internal fault and ends the level; it never leaves a null address behind.
TEST_F(RtReloc, UnreadableBlockOrConstantEndsTheLevel) {
  PlModule m{};
  m.inst_arb = table(1);
  m.cnst_arb = table(1);
  struct Case {
    const char* what;
    uint32_t word;
    bool inst;
    const char* text;
  } cases[] = {{"block", 9u, true, "can't read instruction block 9"},
               {"offset", 1u | (2024u << 16), true, "offset 2024 past instruction block 1"},
               {"constant", 3u, false, "can't read constant 3"},
               {"common", 65000u + uint32_t(sizeof(ComArea)), false, "past the common area"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Arg {
      PlModule* m;
      uint8_t operand[4];
      bool inst;
    } arg{&m, {}, c.inst};
    put_le32(arg.operand, c.word);
    ut_dbg[0] = '\0';
    uint32_t r = MARK(
        MARK_PLAIN,
        [](void* p) {
          auto* a = static_cast<Arg*>(p);
          if (a->inst)
            INST_RLOC(a->operand, a->m);
          else
            CNST_RLOC(a->m, a->operand);
        },
        &arg, ut_cleanup);
    EXPECT_EQ(r, INVOC_FATAL);
    EXPECT_NE(std::string(ut_dbg).find(c.text), std::string::npos) << ut_dbg;
    EXPECT_EQ(get_le32(arg.operand), c.word);  // left as stored
  }
  pl_rloc_table_free(&m);
}

TEST(RuntimeHelpers, CodePointerStepsOverInstructionsInWholeWords) {
  // An opcode no instruction has: the step is the length rounded up to a
  // whole word, whatever an instruction's own length would be.
  uint8_t code[64] = {};
  put_le16(code, 0xFFFE);
  for (auto [len, step] : {std::pair{0u, 0}, {1u, 4}, {4u, 4}, {5u, 8}, {22u, 24}}) {
    IiCtx ctx{};
    ctx.pc = code;
    PC_ADJUST(len, &ctx);
    EXPECT_EQ(ctx.pc - code, step) << len;
  }
}

// ---------------------------------------------------------------------------
// Fillers

TEST(RuntimeHelpers, StampDateDescribesTheStampInItsRecord) {
  uint8_t mask[60] = {'0', '8'};
  date_stamp st{12, 8, mask, 2, 8, 1, kElemDateBg, 0, 1};
  uint8_t rec[40] = {};
  date_desc d;
  d.null_pic = d.display = 1;
  EXPECT_EQ(STAMP_DATE(&d, &st, rec), &d);
  EXPECT_EQ(d.val, rec + 12);
  EXPECT_EQ(d.len, 8);
  EXPECT_EQ(d.msk, mask);
  EXPECT_EQ(d.msk_len, 2);
  EXPECT_EQ(d.hi, 8);
  EXPECT_EQ(d.lo, 1);
  EXPECT_EQ(d.type, kElemDateBg);
  EXPECT_EQ(d.null_pic, 0);
  EXPECT_EQ(d.display, 0);
}

TEST(RuntimeHelpers, ScreenBlocksStartFromTheirDefaults) {
  com_fill();
  com->com_scr_cols = 132;
  std::vector<uint8_t> item(wm::kItemSize, 0x5A);  // garbage the preparation must replace
  const uint8_t* c = item.data() + wm::item_off::cnv;
  ALPHA_PREP(item.data());
  EXPECT_EQ(c[cnv_off::type], kElemAlpha);
  EXPECT_EQ(get_le32s(c + cnv_off::rows), 1);
  EXPECT_EQ(c[cnv_off::alp_one], 1);
  EXPECT_EQ(c[cnv_off::alp_fill], ' ');
  EXPECT_EQ(get_le16(c + cnv_off::int_len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + cnv_off::alp_mask), kCnvMaskLen), std::string(kCnvMaskLen, ' '));
  EXPECT_EQ(get_le32(c + cnv_off::row_stride), 132u);
  EXPECT_EQ(std::count(item.begin() + wm::item_off::disp, item.end(), 0), wm::kItemSize - wm::item_off::disp);
  ALP_PREP(item.data());
  EXPECT_EQ(get_le32(c + cnv_off::row_stride), 0u);
  EXPECT_EQ(c[cnv_off::alp_mask], 0);
  SET_ITM(item.data(), 20, 3, 7);
  EXPECT_EQ(get_le16(c + cnv_off::int_len), 20);
  EXPECT_EQ(get_le32(c + cnv_off::width), 20u);
  EXPECT_EQ(get_le16(c + cnv_off::ext_len), 20);
  EXPECT_EQ(get_le32s(item.data() + wm::item_off::row), 3);
  EXPECT_EQ(get_le32s(item.data() + wm::item_off::col), 7);

  uint8_t chr[wm::kCallerChrSize];
  std::memset(chr, 0x5A, sizeof chr);
  CHR_PREP(chr);
  const wm::CallerChr prepped = wm::caller_chr_get(chr);
  EXPECT_EQ(prepped.rows, 1);
  EXPECT_EQ(prepped.col, 1);
  EXPECT_EQ(prepped.mask, 0u);
  EXPECT_EQ(prepped.item_row, 0);
  SET_CHR(chr, 4, 5);
  const wm::CallerChr set = wm::caller_chr_get(chr);
  EXPECT_EQ(set.row, 4);
  EXPECT_EQ(set.col, 1);
  EXPECT_EQ(set.rows, 1);
  EXPECT_EQ(set.cols, 5);
}

}  // namespace

namespace {

TEST(RuntimeHelpers, StatementLinesKeepTheirOwnCopies) {
  SeLineList list{};
  uint8_t stmt[kStmtRecLen];
  std::vector<SeLine*> nodes;
  for (char c : {'A', 'B', 'C'}) {
    std::memset(stmt, c, sizeof stmt);
    SeLine* out = nullptr;
    nodes.push_back(NEW_LINE(&out, stmt, &list));
    EXPECT_EQ(out, nodes.back());
  }
  std::memset(stmt, 'Z', sizeof stmt);  // the caller's record is not the copy
  auto order = [&] {
    std::string s;
    for (SeLine* n = list.head[0]; n != nullptr; n = n->link[1]) s += char(n->stmt[kStmtRecLen - 1]);
    return s;
  };
  EXPECT_EQ(order(), "ABC");
  OLD_LINE(nodes[1], &list);
  EXPECT_EQ(order(), "AC");
  OLD_LINE(nodes[0], &list);
  OLD_LINE(nodes[2], &list);
  EXPECT_EQ(list.head[0], nullptr);
  EXPECT_EQ(list.head[1], nullptr);
}

}  // namespace
