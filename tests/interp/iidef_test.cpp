// DEFINE and UNDEFINE on a process with one image of two compiled items on
// the headless window manager: the numbers the dynamic items get, their
// place in the region (the window manager's call log), the run-time errors
// that add nothing, UNDEFINE by form, POSITION to a dynamic item and the
// end of the frame.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/module_run.h"
#include "../procrt/fpimg_fixture.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "interp/internal/iidef.h"
#include "formats/formats.h"
#include "support/interp_scripts.h"
#include "ii_move_fixture.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"

namespace {

// An instruction naming the field of TST.
Inst named(uint16_t op, uint32_t len, int ap_off, int name_off, const char* name) {
  Inst i(op, len);
  std::memcpy(i.b.data() + ap_off, "TST", 3);
  put_text(i.b.data() + name_off, 22, name);
  return i;
}

// The instructions of a run (an END is added by the run).
struct Code {
  std::vector<uint8_t> b;
  Code& add(const Inst& i) {
    b.insert(b.end(), i.b.begin(), i.b.end());
    return *this;
  }
  Code& reg(int n, uint32_t v) {
    return add(Inst(uint16_t(INST_LD_REG_1 + 2 * (n - 1)), kInstLdRegLen).u32(LD_REG_OFF_VALUE, v));
  }
  // DEFINE field (occurrence) with a free number, or with `no`.
  Code& define(const char* field, uint32_t occ = 1, uint32_t no = 0) {
    reg(1, occ);
    if (no != 0) reg(2, no).add(named(INST_DEF_DETACH, kInstDefLen, DEF_OFF_AP, DEF_OFF_NAME, field).u8(DEF_OFF_TF, kTf));
    else add(Inst(INST_DEF_ADD_APP, kInstBareLen));
    return add(named(INST_DEF_ATTACH, kInstDefLen, DEF_OFF_AP, DEF_OFF_NAME, field).u8(DEF_OFF_TF, kTf));
  }
  Code& undefine(uint8_t form, const char* field = "", uint32_t occ = 0, uint32_t no = 0) {
    reg(1, occ).reg(2, no);
    return add(named(INST_UNDEF, kInstUndefLen, UNDEF_OFF_AP, UNDEF_OFF_NAME, field).u8(UNDEF_OFF_FORM, form));
  }
  static constexpr uint8_t kTf = 10;  // the first condition column
};

// The ELEMENT file of TST 01: NAME (alpha, 10 bytes, 3 occurrences at 0),
// FLAG (logic, 1 byte at 40), CODE (binary, 4 bytes at 44).
constexpr char kElements[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=ELEMENT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:93\n"
    "element TST 01 NAME number=1 seq=1 offset=0 len=10 occ=3\n"
    "element TST 01 FLAG number=1 seq=2 offset=40 len=1 type=11\n"
    "element TST 01 CODE number=1 seq=3 offset=44 len=4 type=5 digits=9 null=0 mask=-999999999\n";

class IiDef : public FpImgSession {
 protected:
  void SetUp() override {
    FpImgSession::SetUp();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    ii_set_switches_for_tests(IiSwitches{false, false, true});
    com->com_scr_rows = 24;
    com->com_scr_cols = 80;
    catch_raised(&raised);
    design(kElements);
    // Two compiled items: rows 3 and 4 from column 5, five columns wide.
    build({{3, 5, 5}, {4, 5, 5}}, 0);
    // The work file "DEFINE" of the runtime application, compiled into the
    // module with area 16 of 0LA as its record: the record DEFINE reads.
    FDB f = file("DEFINE  ", FI_KIND_MEM, 1, uint16_t(kDefRecUsed + 16));
    std::memcpy(f.fdb_path.path_ap, "0LA", 3);
    std::memcpy(f.fdb_path.path_ver, "00", 2);
    cfi(f, 1, kDefineArea, 0);
    rec = pi_find_rec(&pcb, "0LA", "DEFINE  ");
    ASSERT_EQ(rec, pcb.ira_slots[kDefineArea]);
    std::memset(rec, ' ', kDefRecUsed + 16);
    place(5, 20, 1, 10);
    wnd = show_image();
    for (uint16_t i = 1; i <= 2; ++i) {
      uint8_t* c = const_cast<uint8_t*>(pcb.itm_tbl[i].itm);
      put_le16(c + CITM_OCC, 1);
      put_le32(c + CITM_LAST_POS, get_le32(c + CITM_ROW));
      put_le32(c + CITM_LAST_POS + 4, 9);
    }
    item_calls();  // the image's own items are no change
  }
  void TearDown() override {
    ii_undef_all(&pcb);
    dbg_cleanup(&pcb);
    ii_on_dbg(nullptr, nullptr);
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    FpImgSession::TearDown();
  }

  void place(int32_t row, int32_t col, int32_t height, int32_t width) {
    put_le32(rec + DEFREC_ROW, uint32_t(row));
    put_le32(rec + DEFREC_COL, uint32_t(col));
    put_le32(rec + DEFREC_HEIGHT, uint32_t(height));
    put_le32(rec + DEFREC_WIDTH, uint32_t(width));
    std::memset(rec + DEFREC_MASK, 0, kDefRecMaskLen);
  }

  // Runs the code as event point `ep`: the message raised, 0 when it ended.
  uint32_t run(Code code, uint16_t ep = 41) {
    code.add(Inst(INST_END, kInstBareLen));
    raised = 0;
    run_b = IiExecBlock{};
    run_b.pcb = &pcb;
    run_b.ep = ep;
    run_b.entry_pc = code.b.data();
    run_b.tf_final = kTfUnset;
    uint32_t r = MARK(MARK_PLAIN, [](void* p) { ii_exec(static_cast<IiExecBlock*>(p)); }, &run_b, ut_cleanup);
    if (r == INVOC_OK) return 0;
    EXPECT_EQ(r, INVOC_RUN_ERROR);
    return raised;
  }
  uint32_t tf() { return GET_TF(Code::kTf, &run_b.tf_final); }

  // The numbers of the process's dynamic items, in their order.
  std::vector<uint32_t> numbers() {
    std::vector<uint32_t> out;
    for (const IiDynItm* d = pcb.dyn_itms; d != nullptr; d = d->next) out.push_back(d->no);
    return out;
  }
  // The items of the window's regions as its runs name them, "ROW,COL
  // bits=B" each (B: the attribute mask of the item's run).
  std::set<std::string> window_items() {
    std::set<std::string> out;
    wm::Twnd* w = wm::wnd_handles().find(wnd);
    if (w == nullptr || w->chr == nullptr) return out;
    for (const wm::Chr& c : wm::wm_all_runs(w)) {
      if (c.item == 0 || !wm::wm_itm_live(c.item)) continue;
      const std::vector<uint8_t> r = wm::wm_read_itm(c.item);
      out.insert(std::to_string(get_le32s(r.data() + wm::item_off::row)) + "," +
                 std::to_string(get_le32s(r.data() + wm::item_off::col)) + " bits=" + std::to_string(c.mask));
    }
    return out;
  }
  // What the window's items gained ("+...") and lost ("-...") since the
  // last look, in row order.
  std::vector<std::string> item_calls() {
    const std::set<std::string> now = window_items();
    std::vector<std::string> out;
    for (const std::string& i : now)
      if (seen_items.count(i) == 0) out.push_back("+" + i);
    for (const std::string& i : seen_items)
      if (now.count(i) == 0) out.push_back("-" + i);
    seen_items = now;
    return out;
  }
  // An item the window gained at (row, col) with its run's bits, and one
  // it lost.
  static std::string insert(int row, int col, uint32_t bits) {
    return "+" + std::to_string(row) + "," + std::to_string(col) + " bits=" + std::to_string(bits);
  }
  static std::string remove(int row, int col, uint32_t bits) { return "-" + insert(row, col, bits).substr(1); }

  static constexpr uint32_t kDefineArea = 16;  // area type 0, number 16 of 0LA
  uint8_t* rec = nullptr;                     // the record of "DEFINE"
  uint32_t wnd = 0;
  std::set<std::string> seen_items;
  uint32_t raised = 0;
  IiExecBlock run_b{};
};

TEST_F(IiDef, FreeNumbersFollowTheCompiledItemsAndAreReusedAfterUndefine) {
  Code c;
  c.define("NAME");
  ASSERT_EQ(run(c), 0u);
  EXPECT_EQ(tf(), TF_TRUE);
  place(6, 20, 1, 10);
  ASSERT_EQ(run(c), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{3, 4}));  // above the two compiled items
  EXPECT_EQ(get_le16(r7() + kPdf7CursSeq), 4u);         // the last number for the cursor field
  EXPECT_EQ(item_calls(), (std::vector<std::string>{insert(5, 20, 0), insert(6, 20, 0)}));

  Code u;
  u.undefine(4, "NAME", 1, 3);
  ASSERT_EQ(run(u), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(item_calls(), (std::vector<std::string>{remove(5, 20, 0)}));
  place(7, 20, 1, 10);
  ASSERT_EQ(run(c), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{4, 3}));
}

// A module of 65535 items numbers its dynamic items from 65536 on, each
// kept whole and removed by its own number.
TEST_F(IiDef, NumbersPastSixteenBitsStayDistinct) {
  put_le16(pc.em + EM_ITM_CNT, 65535);
  Code c;
  c.define("NAME");
  ASSERT_EQ(run(c), 0u);
  place(6, 20, 1, 10);
  ASSERT_EQ(run(c), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{65536, 65537}));
  Code u;
  u.undefine(4, "NAME", 1, 65537);
  ASSERT_EQ(run(u), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{65536}));
  // A given number in use is refused: T/F false, nothing added.
  Code again;
  again.define("NAME", 1, 65536);
  ASSERT_EQ(run(again), 0u);
  EXPECT_EQ(tf(), TF_FALSE);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{65536}));
}

// Each refusal is its run-time error and leaves no item, in the list or in
// the window.
TEST_F(IiDef, RefusedDefinesAddNothing) {
  struct Case {
    const char* what;
    int32_t row, col, height, width;
    const char* field;
    uint32_t occ;
    uint32_t msg;
  } cases[] = {
      {"over a compiled item", 4, 7, 1, 10, "NAME", 1, 101890},
      {"height 0", 5, 20, 0, 10, "NAME", 1, 300330},
      {"wider than the screen", 5, 20, 1, 81, "NAME", 1, 300330},
      {"a negative row", -1, 20, 1, 10, "NAME", 1, 300330},
      {"no such element", 5, 20, 1, 10, "NOSUCH", 1, 102080},
      {"past the field's occurrences", 5, 20, 1, 10, "NAME", 4, 102300},
      {"occurrence 0", 5, 20, 1, 10, "NAME", 0, 102300},
      {"a number's own mask that does not compile", 5, 20, 1, 10, "CODE", 1, 102020},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    place(k.row, k.col, k.height, k.width);
    rec[DEFREC_USE_MASK] = '1';
    std::memcpy(rec + DEFREC_MASK, "9.9.9", 5);
    Code c;
    c.define(k.field, k.occ);
    EXPECT_EQ(run(c), k.msg);
    EXPECT_TRUE(numbers().empty());
    EXPECT_TRUE(item_calls().empty());
  }
  // The same number is free for the next DEFINE.
  place(5, 20, 1, 10);
  Code c;
  c.define("NAME", 3);
  ASSERT_EQ(run(c), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{3}));
  // The item shows the third occurrence.
  EXPECT_EQ(get_le32(pcb.dyn_itms->citm + CITM_FLD_OFF), 20u);
}

// The option characters choose the attribute bits given to the window; a
// character out of range counts as its default, a logic field never takes
// input.
TEST_F(IiDef, OptionCharactersChooseTheItemBits) {
  struct Case {
    const char* opts;  // positions 102 to 107
    const char* field;
    uint32_t bits;
  } cases[] = {
      {"      ", "NAME", 0},        {"1     ", "NAME", 1},     {"111   ", "NAME", 0x35},
      {"   111", "NAME", 0x1C0},    {"x00000", "NAME", 0},     {"1     ", "FLAG", 0x401},
  };
  int32_t row = 5;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.opts) + k.field);
    place(row, 20, 1, 10);
    std::memcpy(rec + DEFREC_INPUT, k.opts, 6);
    Code c;
    c.define(k.field);
    ASSERT_EQ(run(c), 0u);
    EXPECT_EQ(item_calls(), (std::vector<std::string>{insert(row, 20, k.bits)}));
    ++row;
  }
}

TEST_F(IiDef, UndefineFormsRemoveWhatTheyName) {
  Code c;
  int32_t row = 5;
  for (uint32_t occ : {1u, 2u, 2u}) {
    place(row++, 20, 1, 10);
    ASSERT_EQ(run(Code().define("NAME", occ)), 0u);
  }
  place(row, 20, 1, 10);
  ASSERT_EQ(run(Code().define("CODE")), 0u);
  ASSERT_EQ(numbers(), (std::vector<uint32_t>{3, 4, 5, 6}));
  // Form 3: NAME's second occurrence.
  ASSERT_EQ(run(Code().undefine(3, "NAME", 2)), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{3, 6}));
  // Form 2: the field.
  ASSERT_EQ(run(Code().undefine(2, "CODE")), 0u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{3}));
  // Form 4 naming a compiled item's number is an error.
  EXPECT_EQ(run(Code().undefine(4, "NAME", 1, 2)), 300480u);
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{3}));
  // Form 0: everything.
  place(9, 20, 1, 10);
  ASSERT_EQ(run(Code().define("NAME")), 0u);
  item_calls();
  ASSERT_EQ(run(Code().undefine(0)), 0u);
  EXPECT_TRUE(numbers().empty());
  EXPECT_EQ(item_calls(), (std::vector<std::string>{remove(5, 20, 0), remove(9, 20, 0)}));
}

TEST_F(IiDef, PositionFindsADynamicItem) {
  place(8, 30, 1, 10);
  ASSERT_EQ(run(Code().define("NAME")), 0u);
  Code p;
  p.add(named(INST_POSITION_2, kInstImgPosLen, IMG_POS_OFF_AP, IMG_POS_OFF_NAME, "NAME"));
  ASSERT_EQ(run(p), 0u);
  EXPECT_EQ(pcb.curs_row, 8);
  EXPECT_EQ(pcb.curs_col, 30);
  EXPECT_EQ(int32_t(get_le32(r7() + kPdf7CursRow)), 8);
}

// The end of the frame removes every dynamic item, with code or without.
TEST_F(IiDef, EndOfFrameRemovesAll) {
  for (bool with_code : {true, false}) {
    SCOPED_TRACE(with_code);
    place(5, 20, 1, 10);
    ASSERT_EQ(run(Code().define("NAME")), 0u);
    place(6, 20, 1, 10);
    ASSERT_EQ(run(Code().define("NAME", 2)), 0u);
    item_calls();
    if (with_code) {
      ASSERT_EQ(run(Code(), 25), 0u);
    } else {
      run_b = IiExecBlock{};
      run_b.pcb = &pcb;
      run_b.ep = 25;
      ii_exec(&run_b);
    }
    EXPECT_TRUE(numbers().empty());
    EXPECT_EQ(item_calls(), (std::vector<std::string>{remove(5, 20, 0), remove(6, 20, 0)}));
  }
}

}  // namespace

namespace {

// A number shows the DEFINE record's mask when position 101 asks for it,
// else its element's.
TEST_F(IiDef, NumbersTakeTheRecordsMaskWhenAsked) {
  for (char use : {'1', '0'}) {
    SCOPED_TRACE(use);
    place(use == '1' ? 5 : 6, 20, 1, 10);
    rec[DEFREC_USE_MASK] = uint8_t(use);
    std::memcpy(rec + DEFREC_MASK, "ZZZ9", 4);
    ASSERT_EQ(run(Code().define("CODE")), 0u);
  }
  ASSERT_EQ(numbers(), (std::vector<uint32_t>{3, 4}));
  const uint8_t* first = pcb.dyn_itms->citm + CITM_CNV + cnv_off::num_mask;
  const uint8_t* second = pcb.dyn_itms->next->citm + CITM_CNV + cnv_off::num_mask;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 4), "ZZZ9");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), 10), "-999999999");
}

}  // namespace
