// Frame widgets on the headless window manager: the order of the
// "--- WIDGET" records, table widgets loaded on the first display only,
// relative placement, the options a widget is disabled for, and the
// client's selected keys.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "compiler/pcem.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "fpimg_fixture.h"
#include "executors/executors_testseam.h"
#include "support/interp_scripts.h"
#include "frames/frames_testseam.h"
#include "frames/frames.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/plem.h"
#include "formats/design.h"
#include "procrt/internal/plres.h"
#include "screen/tmnet.h"
#include "screen/widgets.h"
#include "screen/screen.h"

namespace {

constexpr uint32_t kWdgtWidgetArea = 2;    // "--- WIDGET"
constexpr uint32_t kSlctKeysArea = 4;  // "--- SLCTKEYS"

class FpWdgt : public FpImgSession {
 protected:
  void SetUp() override {
    FpImgSession::SetUp();
    fpwdgt_reset_for_tests();
    pcb.invoc[INVOC_TYPE] = PT_MENU;
    build({{4, 5, 6}, {6, 5, 6}}, 0);
    pcb.cur_img = pcb.img_tbl[1].cimg;
    rwdgt = mem_file("RWDGT   ", kRwdgtSize);
    slct = mem_file("SLCTKEYS", kSlctKeySize);
    pi_file_area(pcb.ira_slots[kWdgtWidgetArea])->arb = rwdgt;
    pi_file_area(pcb.ira_slots[kSlctKeysArea])->arb = slct;
    put_le32(pc.em + EM_DROP_DLN, kWdgtWidgetArea);
    put_le32(pc.em + EM_DROP_DLN + 4, kSlctKeysArea);
    com->com_detached = 0;
  }
  void TearDown() override {
    pi_file_area(pcb.ira_slots[kWdgtWidgetArea])->arb = nullptr;
    pi_file_area(pcb.ira_slots[kSlctKeysArea])->arb = nullptr;
    fpwdgt_reset_for_tests();
    plres_reset_for_tests();
    pl_rloc_table_free(&module);
    FpImgSession::TearDown();
  }
  // A memory file as the dictionary declares the process's widget files:
  // indexed (read here in the order written).
  ARB* mem_file(const char* name, uint16_t len) {
    FDB f = file(name, FI_KIND_MEM, 15, len);
    keys.emplace_back();
    KDB* kdb = &keys.back().first;
    EXPECT_EQ(fm_parse_keys("dup 0:4b", kdb, 1, &keys.back().second, 1, 0, '+'), 1);
    f.fdb_kdb = kdb;
    f.fdb_nkey = 1;
    f.fdb_org = FI_ORG_INDEXED;
    EXPECT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  // A compiled widget of a kind named by its label source; kept alive here.
  uint8_t* widget(uint32_t kind, const char* name) {
    store.emplace_back(kWdgtSize, 0);
    uint8_t* w = store.back().data();
    uint8_t m[kMwdgtSize];
    pi_init_mwdgt(m);
    put_le32(m + mwdgt::kind, kind);
    pi_fill_wdgt_from_mwdgt(w, m);
    put_text(w + WDGT_NAME, 30, name);
    std::memset(w + WDGT_RES_NAME, ' ', 30);
    std::memset(w + WDGT_RES_AP, ' ', 3);
    w[WDGT_RES_KIND] = 1;
    return w;
  }
  uint32_t handle(uint8_t* p) { return pl_rloc_table(&module)->put(p); }
  uint8_t* cimg() { return const_cast<uint8_t*>(pcb.cur_img); }
  // The records of a file in the order written (key 0xFF), or of key 0.
  static std::vector<std::vector<uint8_t>> records(ARB* a, uint16_t len, uint8_t key = 0xFF) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> rec(len);
    a->arb_key_no = key;
    for (int first = 1;; first = 0) {
      a->arb_rec = rec.data();
      a->arb_rlen = a->arb_cur_len = len;
      a->arb_mod = first ? +ARB_FIRST : 0;
      if (!(first ? fm_read(a) : fm_rdnxt(a))) break;
      out.push_back(rec);
    }
    a->arb_mod = 0;
    return out;
  }
  // The image's window on the process's surface (10 x 40, one region),
  // after the image's widgets were filled: its handle.
  uint32_t filled_image_window() {
    wm::WndDef wnd;
    wm::INIT_WND(&wnd, 1, 1, 10, 40, 0);
    EXPECT_EQ(wm::wm_attach(&wnd, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
    EXPECT_EQ(wm::wm_write_reg(wm::wnd_handles().find(wnd.handle), nullptr, nullptr, nullptr), 1);
    pcb.img_tbl[1].region = wnd.handle;
    fp_fill_rwdgt(&pcb, pcb.cur_img);
    return wnd.handle;
  }
  // A "--- WIDGET" record written by hand: kind, position and size, and
  // the widget type and table-load flag of a table.
  void put_rwdgt(uint32_t kind, int32_t row, int32_t col, int32_t rows, int32_t cols, uint8_t type = 255,
                 uint8_t load = ' ', const char* table = "") {
    uint8_t w[kWdgtSize];
    std::memcpy(w, widget(kind, "HAND"), kWdgtSize);
    w[+WDGT_ATTR + WPROP_TYPE] = type;
    w[+WDGT_ATTR + WPROP_LOAD] = load;
    std::memcpy(w + WDGT_DRAG + WWORD_TBL_AP, "TST", 3);
    put_text(w + WDGT_DRAG + WWORD_TBL_NAME, 30, table);
    uint8_t rec[kRwdgtSize];
    make_rwdgt(&pcb, rec, w, kind);
    put_le32(rec + RWDGT_ROW, uint32_t(row));
    put_le32(rec + RWDGT_COL, uint32_t(col));
    put_le32(rec + RWDGT_ROWS, uint32_t(rows));
    put_le32(rec + RWDGT_COLS, uint32_t(cols));
    ASSERT_EQ(fm_put_rec(rwdgt, rec, kRwdgtSize), 1);
  }

  std::deque<std::pair<KDB, SDB>> keys;
  ARB* rwdgt = nullptr;
  ARB* slct = nullptr;
  std::vector<std::vector<uint8_t>> store;
};

// A compiled widget written as a "--- WIDGET" record and read back as a
// run-time widget keeps every field the record carries; the record's bytes
// past its fields stay zero.
TEST_F(FpWdgt, RecordWrittenThenReadKeepsItsFields) {
  uint8_t w[kWdgtSize];
  std::memcpy(w, widget(6, "SAVEBTN"), kWdgtSize);
  for (int i = 0; i < 4; ++i) put_le32(w + WDGT_POS + 4 * i, uint32_t(3 + i));
  for (int i = 0; i < 484; ++i) w[WDGT_ATTR + i] = uint8_t('A' + i % 26);
  for (int i = 0; i < 36; ++i) w[WDGT_DRAG + i] = uint8_t('a' + i % 26);
  w[+WDGT_ATTR + WPROP_ENABLED] = '0';
  w[+WDGT_ATTR + WPROP_TYPE] = 'B';
  put_text(w + WDGT_RES_NAME, 30, "LOGO");
  std::memcpy(w + WDGT_RES_AP, "0XY", 3);
  w[WDGT_RES_KIND] = 2;
  uint8_t rec[kRwdgtSize];
  std::memset(rec, 0x5A, sizeof rec);
  make_rwdgt(&pcb, rec, w, 6);
  EXPECT_EQ(kRwdgtSize, 736);
  EXPECT_EQ(rec[446], '0');  // where ENABLE and DISABLE set it
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + RWDGT_LABEL_SRC), 7), "SAVEBTN");
  for (int i = RWDGT_USED; i < kRwdgtSize; ++i) ASSERT_EQ(rec[i], 0) << i;
  uint8_t back[kWdgtSize];
  EXPECT_EQ(make_cwdgt(back, rec, &pcb, nullptr), 6u);
  EXPECT_EQ(std::memcmp(back + WDGT_POS, w + WDGT_POS, 16), 0);
  EXPECT_EQ(std::memcmp(back + WDGT_ATTR, w + WDGT_ATTR, 484), 0);
  EXPECT_EQ(std::memcmp(back + WDGT_DRAG, w + WDGT_DRAG, 36), 0);
  EXPECT_EQ(std::memcmp(back + CWDGT_LABEL_SRC, w + WDGT_NAME, 30), 0);
  EXPECT_EQ(std::memcmp(back + WDGT_RES_NAME, w + WDGT_RES_NAME, 30), 0);
  EXPECT_EQ(std::memcmp(back + WDGT_RES_AP, "0XY", 3), 0);
  EXPECT_EQ(back[WDGT_RES_KIND], 2);
}

// A run-time widget naming a resource takes it from the cache under the
// process's current version; a process without one (blank, as a session's
// first process has) takes its own version, "01", and does not fail.
TEST_F(FpWdgt, RunTimeWidgetsResourceUnderTheCurrentElseTheProcesssVersion) {
  ASSERT_NE(pcb.module, nullptr);
  uint8_t w[kWdgtSize];
  std::memcpy(w, widget(6, "LOGOBTN"), kWdgtSize);
  put_text(w + WDGT_RES_NAME, 30, "LOGO");
  std::memcpy(w + WDGT_RES_AP, "TST", 3);
  w[WDGT_RES_KIND] = 2;
  uint8_t rec[kRwdgtSize];
  make_rwdgt(&pcb, rec, w, 6);
  const uint8_t ready = os_ready;
  os_ready = 0;  // a fault is only logged
  struct Case {
    const char* current;
    const char* cached;
  };
  for (const Case& c : {Case{"  ", "01"}, Case{"02", "02"}}) {
    SCOPED_TRACE(c.cached);
    plres_reset_for_tests();
    ASSERT_EQ(create_res_cache(), 1);
    uint8_t* r9 = pi_pdf_rec(&pcb, 9, kPdf9CurVer + 2);
    ASSERT_NE(r9, nullptr);
    std::memcpy(r9 + kPdf9CurVer, c.current, 2);
    uint8_t entry[kWdgtSize];
    std::memcpy(entry, w, kWdgtSize);
    ASSERT_EQ(put_res_cache(const_cast<uint8_t*>(pcb.module->em), entry, "TST", c.cached), 1);
    ut_dbg[0] = '\0';
    uint8_t back[kWdgtSize];
    EXPECT_EQ(make_cwdgt(back, rec, &pcb, nullptr), 6u);
    EXPECT_EQ(ut_dbg[0], '\0') << ut_dbg;
    for (int k = 0; k < kWdgtResSlots; ++k) EXPECT_EQ(back[WDGT_RES + k * kWdgtResSlotSize + 6], kResSlotCache) << k;
  }
  os_ready = ready;
}

TEST_F(FpWdgt, RecordsFollowTheImageItemsOptionsImageFrameOrder) {
  // The image's own widgets: a kind-4 before a kind-6 in the file.
  ARB* own = mem_file("OWNWDGT ", uint16_t(kWdgtSize));
  ASSERT_EQ(fm_put_rec(own, widget(4, "ROWLABEL"), uint16_t(kWdgtSize)), 1);
  ASSERT_EQ(fm_put_rec(own, widget(6, "BUTTON"), uint16_t(kWdgtSize)), 1);
  put_le32(cimg() + CIMG_ATTACHED + 8, fm_arb_handles.put(own));
  // Both items have widgets.
  for (uint16_t i = 1; i <= 2; ++i)
    put_le32(const_cast<uint8_t*>(pcb.itm_tbl[i].itm) + CITM_WDGT_ADDR,
             handle(widget(5, ("ITEM" + std::to_string(i)).c_str())));
  // Two option children with widgets, one without.
  std::vector<uint8_t> tbl(4 * 8, 0);
  put_le32(&tbl[0], handle(widget(8, "OPTA")));
  tbl[4] = 1;
  tbl[12] = 2;  // no widget
  put_le32(&tbl[16], handle(widget(8, "OPTB")));
  tbl[20] = 3;
  cimg()[CIMG_CHLD_CNT] = 3;
  put_le32(cimg() + CIMG_CHLD_TBL, handle(tbl.data()));
  put_le32(cimg() + CIMG_WDGT_ADDR, handle(widget(3, "IMAGE")));
  put_le32(const_cast<uint8_t*>(pcb.cur_frm) + CFRM_WDGT_ADDR, handle(widget(2, "FRAME")));

  fp_fill_rwdgt(&pcb, pcb.cur_img);
  std::vector<std::string> got;
  for (const std::vector<uint8_t>& r : records(rwdgt, kRwdgtSize)) {
    std::string name(reinterpret_cast<const char*>(&r[RWDGT_LABEL_SRC]), 8);
    name = name.substr(0, name.find(' '));
    got.push_back(std::to_string(get_le32(&r[RWDGT_KIND])) + ":" + name + "@" +
                  std::to_string(int32_t(get_le32(&r[RWDGT_ROW]))));
  }
  const std::vector<std::string> want = {"6:BUTTON@32767", "4:ROWLABEL@32767", "5:ITEM1@32767", "5:ITEM2@32767",
                                         "8:OPTA@0",       "8:OPTB@1",         "3:IMAGE@32767", "2:FRAME@32767"};
  EXPECT_EQ(got, want);
  // Filled again, the file holds the same records once, and the run-time
  // widgets made from them keep their order.
  fp_fill_rwdgt(&pcb, pcb.cur_img);
  std::vector<uint32_t> kinds;
  for (const std::vector<uint8_t>& w : records(fp_fill_cwdgt(&pcb, pcb.cur_img, 0), uint16_t(kWdgtSize)))
    kinds.push_back(get_le32(&w[WDGT_KIND]));
  EXPECT_EQ(kinds, (std::vector<uint32_t>{6, 4, 5, 5, 8, 8, 3, 2}));
  put_le32(cimg() + CIMG_ATTACHED + 8, 0);
}

// The standard toolbar's widgets follow the process's, its option widgets
// numbered on in the same sequence, a blank resource application made the
// toolbar's. The toolbar here shows the same image through a module header
// of its own, whose "--- WIDGET" file is another.
TEST_F(FpWdgt, ToolbarOptionsContinueTheProcessNumbering) {
  std::vector<uint8_t> tbl(2 * 8, 0);
  put_le32(&tbl[0], handle(widget(8, "OPTA")));
  tbl[4] = 1;
  put_le32(&tbl[8], handle(widget(8, "OPTB")));
  tbl[12] = 2;
  cimg()[CIMG_CHLD_CNT] = 2;
  put_le32(cimg() + CIMG_CHLD_TBL, handle(tbl.data()));

  PCB tbpcb{};
  PcBlk tbpc{};
  pl_bind_pc(&tbpc, &tbpcb);
  invoc_name(tbpcb.invoc, "0LA", "00", PT_INPUT, "STANDARD TOOLBARS", 'k');
  ASSERT_EQ(pc_prep(&tbpc), 1);
  uint8_t frm[kCfrmSize];
  std::memcpy(frm, pcb.cur_frm, kCfrmSize);
  ARB* frms = emrec_arb(tbpc.em, em_handle_off(EMS_CFRM));
  ASSERT_EQ(fm_put_rec(frms, frm, kCfrmSize), 1);
  ARB* tb_rwdgt = mem_file("TBWDGT  ", kRwdgtSize);
  constexpr uint32_t kTbWidgetArea = 6;
  pi_file_area(pcb.ira_slots[kTbWidgetArea])->arb = tb_rwdgt;
  put_le32(tbpc.em + EM_DROP_DLN, kTbWidgetArea);
  PlModule tbm = module;  // the same relocation table: the image's widgets
  tbm.em = tbpc.em;
  PCB tb = pcb;  // its data areas are the process's
  std::memcpy(tb.invoc, tbpcb.invoc, kInvocSize);
  tb.module = &tbm;
  tmnet_handshake_reset(1, 0);
  fp_set_std_toolbar(&tb);

  fp_fill_rwdgt(&pcb, pcb.cur_img);
  std::vector<int32_t> rows;
  std::vector<std::string> res_aps;
  for (const std::vector<uint8_t>& r : records(rwdgt, kRwdgtSize)) {
    if (get_le32(&r[RWDGT_KIND]) != 8) continue;
    rows.push_back(int32_t(get_le32(&r[RWDGT_ROW])));
    res_aps.push_back(std::string(reinterpret_cast<const char*>(&r[RWDGT_RES_AP]), 3));
  }
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(res_aps, (std::vector<std::string>{"   ", "   ", "0LA", "0LA"}));

  // A toolbar without frames adds nothing.
  tb.frm_cnt = 0;
  fp_fill_rwdgt(&pcb, pcb.cur_img);
  EXPECT_EQ(records(rwdgt, kRwdgtSize, 0).size(), 2u);  // OPTA, OPTB
  fp_set_std_toolbar(nullptr);
  pi_file_area(pcb.ira_slots[kTbWidgetArea])->arb = nullptr;
  tmnet_handshake_reset(0, 0);
}

// A table widget with a blank load flag is loaded only when tables are
// asked for (the first display); one flagged '1' always; others carry -1.
TEST_F(FpWdgt, TablesLoadOnTheFirstDisplayOnly) {
  fpwdgt_set_table_text("3\x02" "1\x02" "0");
  put_rwdgt(6, 2, 2, 5, 20, kWdgtTypeTable, ' ', "ROWS");
  put_rwdgt(6, 2, 2, 5, 20, kWdgtTypeTable, '1', "ROWS");
  put_rwdgt(6, 2, 2, 5, 20, 255, ' ', "");
  struct Case {
    int load;
    std::vector<bool> loaded;
  };
  for (const Case& c : {Case{1, {true, true}}, Case{0, {false, true}}}) {
    ARB* work = fp_fill_cwdgt(&pcb, pcb.cur_img, c.load);
    std::vector<std::vector<uint8_t>> ws = records(work, uint16_t(kWdgtSize));
    ASSERT_EQ(ws.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      uint32_t t = get_le32(&ws[i][CWDGT_TABLE]);
      if (c.loaded[i]) {
        ASSERT_NE(fp_table_text(t), nullptr) << c.load << i;
        EXPECT_STREQ(fp_table_text(t), "3\x02" "1\x02" "0");
      } else {
        EXPECT_EQ(t, kTableNotLoaded) << c.load << i;
      }
      EXPECT_EQ(get_le32(&ws[i][CWDGT_HASH]), 96150u);  // "TST" "ROWS"
    }
    EXPECT_EQ(get_le32(&ws[2][CWDGT_TABLE]), 0u);
    EXPECT_EQ(get_le32(&ws[2][CWDGT_HASH]), 0u);
  }
  EXPECT_EQ(fpwdgt_table_loads(), 3);
}

// The image loop's use: tables are loaded by the use after a fill, not by
// later ones; the window manager gets the image's widget and the file.
TEST_F(FpWdgt, UseAfterFillLoadsTablesOnce) {
  fpwdgt_set_table_text("T");
  put_le32(cimg() + CIMG_WDGT_ADDR, handle(widget(3, "IMAGE")));
  const uint32_t wnd = filled_image_window();
  put_rwdgt(6, 1, 1, 3, 10, kWdgtTypeTable, ' ', "ROWS");
  fp_use_rwdgt(&pcb, pcb.cur_img);
  fp_use_rwdgt(&pcb, pcb.cur_img);
  EXPECT_EQ(fpwdgt_table_loads(), 1);
  // The window holds a copy of the image's widget, and its region the
  // fill's widgets that have a position.
  wm::Twnd* w = wm::wnd_handles().find(wnd);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->wdgt_copy.size(), wm::kWndWdgtSize);
  EXPECT_FALSE(wm::wm_region_wdgts(w, 0).empty());
  // The fill's widgets without a position begin outside the region: the
  // window manager skips them (status 101880) and stores the others.
  WmRegState st{};
  ASSERT_EQ(wm_reg_state(wnd, &st), 1);
  EXPECT_EQ(st.status, 101880u);
  const wm::Twnd* hw = screen_standin_window(wnd);
  ASSERT_NE(hw, nullptr);
  ASSERT_EQ(hw->wdgt_copy.size(), size_t(kWdgtSize));
  EXPECT_EQ(get_le32(&hw->wdgt_copy[WDGT_KIND]), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hw->wdgt_copy[CWDGT_LABEL_SRC]), 5), "IMAGE");
}

// Row 0 centres, a negative row counts from the last row; the same for
// columns. The image is 10 rows by 40 columns.
TEST_F(FpWdgt, RelativePositions) {
  struct Case {
    int32_t row, col, rows, cols, want_row, want_col;
  };
  const Case cases[] = {{0, 0, 2, 10, 5, 16}, {-1, -1, 1, 1, 10, 40}, {-3, -10, 2, 5, 8, 31},
                        {3, 7, 2, 5, 3, 7},   {0, 1, 10, 40, 1, 1}};
  for (const Case& c : cases) {
    uint8_t w[kWdgtSize] = {};
    put_le32(w + WDGT_POS, uint32_t(c.row));
    put_le32(w + WDGT_POS + 4, uint32_t(c.col));
    put_le32(w + WDGT_POS + 8, uint32_t(c.rows));
    put_le32(w + WDGT_POS + 12, uint32_t(c.cols));
    adjust_relative_pos(w, pcb.cur_img);
    EXPECT_EQ(int32_t(get_le32(w + WDGT_POS)), c.want_row) << c.row;
    EXPECT_EQ(int32_t(get_le32(w + WDGT_POS + 4)), c.want_col) << c.col;
  }
}

TEST_F(FpWdgt, OptionsAWidgetIsDisabledFor) {
  phase(7, 0);
  r11()[kPdf11CancelOk] = '1';
  com->com_acl_abort = '1';
  pcb.invoc[INVOC_CANCEL_REACT] = 1;
  struct Case {
    uint16_t option;
    int disabled;
  };
  // A menu process with items, no scrolling region, no menu module, a
  // surface that cannot pan.
  const Case cases[] = {{10000, 1}, {10006, 1}, {10009, 1}, {10011, 1}, {265, 1}, {268, 1}, {271, 0},
                        {273, 1},   {278, 0},   {305, 1},   {320, 1},   {325, 1}, {304, 0}, {257, 0}};
  for (const Case& c : cases) EXPECT_EQ(widget_should_be_disabled(&pcb, c.option), c.disabled) << c.option;
  // Changed conditions.
  r11()[kPdf11CancelOk] = '0';
  EXPECT_EQ(widget_should_be_disabled(&pcb, 278), 1);
  r11()[kPdf11CancelOk] = '1';
  com->com_acl_abort = '0';
  EXPECT_EQ(widget_should_be_disabled(&pcb, 278), 1);
  com->com_acl_abort = '1';
  pcb.invoc[INVOC_CANCEL_REACT] = 0;
  EXPECT_EQ(widget_should_be_disabled(&pcb, 278), 1);
  phase(2, 0);
  EXPECT_EQ(widget_should_be_disabled(&pcb, 305), 0);
  pcb.invoc[INVOC_TYPE] = PT_INPUT;
  for (uint16_t o = 265; o <= 268; ++o)
    EXPECT_EQ(widget_should_be_disabled(&pcb, o), is_mode_opt_allowed(&pcb, o) ? 0 : 1) << o;
  const uint8_t* img = pcb.cur_img;
  put_le16(cimg() + CIMG_ITM_FIRST, 0);
  EXPECT_EQ(widget_should_be_disabled(&pcb, 271), 1);
  pcb.cur_img = nullptr;
  EXPECT_EQ(widget_should_be_disabled(&pcb, 271), 0);  // no image: nothing disabled
  pcb.cur_img = img;
}

// The client's keys: entries until the all-ones one, and never past the
// list as received.
TEST_F(FpWdgt, SelectedKeys) {
  auto list = [](std::vector<uint32_t> firsts) {
    std::vector<uint8_t> l(firsts.size() * kSlctKeySize, 'k');
    for (size_t i = 0; i < firsts.size(); ++i) put_le32(&l[i * kSlctKeySize], firsts[i]);
    return l;
  };
  struct Case {
    std::vector<uint32_t> firsts;
    size_t cut;  // bytes less than the list
    int want;
  };
  const Case cases[] = {{{1, 2, 0xFFFFFFFFu, 4}, 0, 2}, {{1, 2, 3}, 0, 3}, {{1, 2, 3}, 1, 2}, {{0xFFFFFFFFu}, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> l = list(c.firsts);
    size_t len = l.size() - c.cut;
    // Received short of a whole entry: the memory past it is not the list's.
    std::vector<uint8_t> received(l.begin(), l.begin() + ptrdiff_t(len));
    EXPECT_EQ(fp_fill_slctkeys(&pcb, received.data(), received.size()), c.want);
    std::vector<std::vector<uint8_t>> recs = records(slct, kSlctKeySize, 0);
    ASSERT_EQ(recs.size(), size_t(c.want));
    for (int i = 0; i < c.want; ++i) EXPECT_EQ(get_le32(recs[size_t(i)].data()), c.firsts[size_t(i)]);
  }
  EXPECT_EQ(fp_fill_slctkeys(&pcb, nullptr, 0), 0);
  EXPECT_TRUE(records(slct, kSlctKeySize).empty());
}

// The immediate-intercept walk: from the cursor item, each enterable item
// whose widget carries the mark runs event points 43 and 24 with OPTION
// 331 while they leave OPTION, ERRORS and WARNINGS alone; OPTION is
// restored afterwards.
TEST_F(FpWdgt, ImmediateInterceptWalksTheMarkedItems) {
  struct Case {
    const char* what;
    uint8_t mark2;        // the second item's mark
    uint32_t errors;      // ERRORS before the walk
    uint8_t phase;
    uint16_t set_option;  // OPTION event point 43 leaves on the first item (0: none)
    bool enterable1;
    int walked;
  };
  const Case cases[] = {
      {"both items marked", '1', 0, 1, 0, true, 2},
      {"second item unmarked", ' ', 0, 1, 0, true, 1},
      {"errors pending", '1', 1, 1, 0, true, 0},
      {"inquiry phase", '1', 0, 3, 0, true, 0},
      {"the event point takes an option", '1', 0, 7, 5, true, 1},
      {"cursor item not enterable", '1', 0, 6, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t marks[2] = {'1', c.mark2};
    for (uint16_t i = 1; i <= 2; ++i) {
      uint8_t* w = widget(5, ("ITEM" + std::to_string(i)).c_str());
      w[+WDGT_ATTR + WPROP_INTERCEPT] = marks[i - 1];
      put_le32(const_cast<uint8_t*>(pcb.itm_tbl[i].itm) + CITM_WDGT_ADDR, handle(w));
      pcb.itm_tbl[i].chr_attr = i == 1 && !c.enterable1 ? 0x04 : 0x80001;
    }
    put_le32(r7() + kPdf7Errors, c.errors);
    r11()[kPdf11Phase] = c.phase;
    fp_set_option(&pcb, kOptNone);
    uint8_t* img = cimg();
    put_le32(img + CIMG_EP + 4 * (43 - 41), 0);
    static int dummy;
    module.inst_arb = reinterpret_cast<ARB*>(&dummy);
    // Event point 43 moves the cursor to the second item.
    std::vector<std::string> seen;
    ii_on_exec([&](IiExecBlock* blk) {
      if (blk->ep != 43) return;
      seen.push_back(std::to_string(pcb.curs_row) + ":" + std::to_string(fp_option(&pcb)));
      if (seen.size() == 1 && c.set_option != 0) fp_set_option(&pcb, c.set_option);
      pcb.curs_row = 6;
    });
    pcb.curs_row = 4;
    pcb.curs_col = 5;
    EXPECT_EQ(fp_intercept_walk(&pcb), c.walked);
    EXPECT_EQ(seen.size(), size_t(c.walked));
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i == 0 ? 4 : 6) + ":331");
    EXPECT_EQ(fp_option(&pcb), kOptNone);
    ii_on_exec(nullptr);
  }
}

// Selected keys of the reply script reach "--- SLCTKEYS" through the show:
// one 272-byte entry each, with the client's end entry after the last.
TEST_F(FpWdgt, ScriptedSelectedKeysReachTheFile) {
  WmShowReply r;
  ASSERT_TRUE(wm_parse_reply("option=5 slct=1,10,20,30,\"KEY ONE\" slct=2,0,0,7,K2", &r));
  ASSERT_EQ(r.slctkeys.size(), 3 * kWmSlctKeyLen);
  EXPECT_EQ(get_le32(&r.slctkeys[2 * kWmSlctKeyLen]), 0xFFFFFFFFu);
  WmShowReply bad;
  EXPECT_FALSE(wm_parse_reply("slct=1,2,3", &bad));
  EXPECT_EQ(fp_fill_slctkeys(&pcb, r.slctkeys.data(), r.slctkeys.size()), 2);
  std::vector<std::vector<uint8_t>> recs = records(slct, kSlctKeySize);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(get_le32(&recs[0][0]), 1u);
  EXPECT_EQ(get_le32(&recs[0][4]), 10u);
  EXPECT_EQ(get_le32(&recs[0][12]), 30u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&recs[0][kWmSlctKeyText]), 8), "KEY ONE ");
  EXPECT_EQ(get_le32(&recs[1][12]), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&recs[1][kWmSlctKeyText]), 3), "K2 ");
}

// A window with no current region gets the widgets on the scrolling
// control's line; without a control nothing is selected.
TEST_F(FpWdgt, UseTakesTheScrollingControlsLine) {
  wm::WndDef wnd;
  wm::INIT_WND(&wnd, 1, 1, 10, 40, 0);
  ASSERT_EQ(wm::wm_attach(&wnd, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
  pcb.img_tbl[1].region = wnd.handle;
  PiScroll sc{};
  sc.reg = &pcb.img_tbl[1].region;
  sc.line = 2;
  for (bool scrolling : {false, true}) {
    SCOPED_TRACE(scrolling);
    pcb.scroll = scrolling ? &sc : nullptr;
    wm::Twnd* w = wm::wnd_handles().find(wnd.handle);
    ASSERT_NE(w, nullptr);
    w->status = 0;
    EXPECT_EQ(fp_use_rwdgt_ex(&pcb, 0), 1);
    EXPECT_EQ(w->sel_no, scrolling ? 2 : 0);
    // The update reached the window manager, which finds no such region in
    // the empty window.
    EXPECT_EQ(w->status, uint32_t(kWmNoRegion));
  }
  pcb.scroll = nullptr;
}

// ILF reads "--- WIDGET" and "--- SLCTKEYS" into the process's record
// areas through their handles: filling and reading the files leave each
// handle's record area and length as they were.
TEST_F(FpWdgt, FillAndReadLeaveTheRecordArea) {
  std::vector<uint8_t> area(kRwdgtSize, ' ');
  rwdgt->arb_rec = area.data();
  rwdgt->arb_rlen = uint16_t(kRwdgtSize);
  put_rwdgt(6, 1, 1, 1, 5);
  rwdgt->arb_rec = area.data();
  rwdgt->arb_rlen = uint16_t(kRwdgtSize);
  fp_fill_cwdgt(&pcb, pcb.cur_img, 0);
  EXPECT_EQ(rwdgt->arb_rec, area.data());
  EXPECT_EQ(rwdgt->arb_rlen, kRwdgtSize);
  fp_fill_rwdgt(&pcb, pcb.cur_img);
  EXPECT_EQ(rwdgt->arb_rec, area.data());
  EXPECT_EQ(rwdgt->arb_rlen, kRwdgtSize);
  // The same for "--- SLCTKEYS", whose records come from the show's reply.
  std::vector<uint8_t> keys_area(kSlctKeySize, ' ');
  slct->arb_rec = keys_area.data();
  slct->arb_rlen = uint16_t(kSlctKeySize);
  {
    std::vector<uint8_t> reply(2 * kSlctKeySize, 0);
    put_le32(&reply[kSlctKeySize], 0xFFFFFFFFu);
    EXPECT_EQ(fp_fill_slctkeys(&pcb, reply.data(), reply.size()), 1);
  }
  EXPECT_EQ(slct->arb_rec, keys_area.data());
  EXPECT_EQ(slct->arb_rlen, kSlctKeySize);
}

// The table handle of each table widget among run-time widget records.
std::vector<uint32_t> table_handles(const std::vector<std::vector<uint8_t>>& widgets) {
  std::vector<uint32_t> out;
  for (const std::vector<uint8_t>& w : widgets)
    if (w[+WDGT_ATTR + WPROP_TYPE] == kWdgtTypeTable) out.push_back(get_le32(&w[CWDGT_TABLE]));
  return out;
}

// The window manager keeps each table widget with the handle of its text:
// the loaded text, control bytes as they are, which a graphical client
// gets as the widget's long text; after a use that does not load, "not
// loaded". A widget that is no table carries no text.
TEST_F(FpWdgt, TheWindowManagerKeepsEachTableText) {
  const std::string text = "1\x02" "1\x02" "0\x01" "0a\x02" "false\x02" "x\\y";
  fpwdgt_set_table_text(text.c_str());
  const uint32_t wnd = filled_image_window();
  put_rwdgt(6, 2, 3, 3, 10, kWdgtTypeTable, ' ', "ROWS");
  put_rwdgt(6, 6, 3, 1, 10);
  // The text handles of the table widgets the window holds (a region word,
  // then the definition).
  auto held = [&] {
    std::vector<uint32_t> out;
    wm::Twnd* w = wm::wnd_handles().find(wnd);
    if (w == nullptr) return out;
    for (const std::vector<uint8_t>& r : wm::wm_region_wdgts(w, 0))
      if (r[wm::wdgt_off::def + wdef::wtype] == wdef::kTypeTable)
        out.push_back(get_le32(&r[wm::wdgt_off::def + wdef::long_text]));
    return out;
  };
  fp_use_rwdgt(&pcb, pcb.cur_img);
  const std::vector<uint32_t> first = held();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_NE(fp_table_text(first[0]), nullptr);
  EXPECT_EQ(std::string(fp_table_text(first[0])), text);
  fp_use_rwdgt(&pcb, pcb.cur_img);
  EXPECT_EQ(held(), std::vector<uint32_t>{kTableNotLoaded});
}

// Each display that loads the tables again gives every table widget a new
// text and releases the one it had: its old handle reads as none, and the
// texts held stay one per widget however often the image is shown. A
// display that does not load leaves each widget the text it has.
TEST_F(FpWdgt, ShowingATableAgainKeepsOneTextPerWidget) {
  fpwdgt_set_table_text("T");
  filled_image_window();
  put_rwdgt(6, 2, 3, 3, 10, kWdgtTypeTable, ' ', "ROWS");
  put_rwdgt(6, 2, 3, 3, 10, kWdgtTypeTable, ' ', "ROWS");  // the same words twice: two widgets
  put_rwdgt(6, 6, 3, 3, 10, kWdgtTypeTable, ' ', "MORE");
  auto show = [&](int load) { return table_handles(records(fp_fill_cwdgt(&pcb, pcb.cur_img, load), kWdgtSize)); };
  std::vector<uint32_t> before;
  for (int shown = 1; shown <= 4; ++shown) {
    std::vector<uint32_t> now = show(1);
    ASSERT_EQ(now.size(), 3u);
    for (uint32_t h : now) {
      ASSERT_NE(fp_table_text(h), nullptr) << shown;
      EXPECT_STREQ(fp_table_text(h), "T");
    }
    for (uint32_t h : before) EXPECT_EQ(fp_table_text(h), nullptr) << shown;
    EXPECT_EQ(fpwdgt_table_texts(), 3u) << shown;
    before = now;
  }
  EXPECT_EQ(show(0), std::vector<uint32_t>(3, kTableNotLoaded));
  EXPECT_EQ(fpwdgt_table_texts(), 3u);
  for (uint32_t h : before) EXPECT_STREQ(fp_table_text(h), "T");
  EXPECT_EQ(fpwdgt_table_loads(), 12);
}

// The widget work file is made on the first fill and emptied for each
// fill after: a fill of fewer widgets than the one before, or of more,
// finds just its own in the file, in the order of "--- WIDGET".
TEST_F(FpWdgt, EachFillFindsOnlyItsOwnWidgetsInTheWorkFile) {
  ARB* first = nullptr;
  for (int count : {3, 1, 4, 0, 2, 2}) {
    fp_empty_rwdgt(&pcb);
    for (int i = 1; i <= count; ++i) put_rwdgt(6, i, 1, 1, 10);
    ARB* work = fp_fill_cwdgt(&pcb, pcb.cur_img, 0);
    if (first == nullptr) first = work;
    EXPECT_EQ(work, first) << count;
    std::vector<int32_t> rows;
    for (const std::vector<uint8_t>& w : records(work, uint16_t(kWdgtSize)))
      rows.push_back(int32_t(get_le32(&w[WDGT_POS])));
    std::vector<int32_t> want;
    for (int i = 1; i <= count; ++i) want.push_back(i);
    EXPECT_EQ(rows, want) << count;
  }
}

// A file without keys (a memory file's walk in record order ends at a
// free slot, and freed slots are handed out again last freed first):
// emptied, it holds nothing, and written again it holds just the new
// records in the order written, whether it had more records or fewer.
TEST_F(FpWdgt, AFileWithoutKeysEmptiedHoldsOnlyWhatIsWrittenAfter) {
  struct Case {
    int before, after;
  };
  int n = 0;
  for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{3, 3}, Case{3, 1}, Case{2, 5}, Case{4, 0}, Case{70, 3}}) {
    char name[9] = "KEYLESS0";
    name[7] = char('0' + n++);
    FDB f = file(name, FI_KIND_MEM, 15, 8);
    f.fdb_org = FI_ORG_SEQUENTIAL;
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    ARB* a = f.fdb_arb;
    auto put = [&](int count, uint32_t base) {
      for (int i = 0; i < count; ++i) {
        uint8_t r[8] = {};
        put_le32(r, base + uint32_t(i));
        ASSERT_EQ(fm_put_rec(a, r, 8), 1);
      }
    };
    auto values = [&] {
      std::vector<uint32_t> out;
      for (const std::vector<uint8_t>& r : records(a, 8)) out.push_back(get_le32(r.data()));
      return out;
    };
    put(c.before, 100);
    ASSERT_EQ(fp_empty_file(a, 8), 1) << c.before;
    EXPECT_TRUE(values().empty()) << c.before;
    put(c.after, 200);
    std::vector<uint32_t> want;
    for (int i = 0; i < c.after; ++i) want.push_back(200 + uint32_t(i));
    EXPECT_EQ(values(), want) << c.before << " then " << c.after;
    FM_CLOSE(a, ARB_CLOSE_SCRATCH);
  }
}

// A table text lives in the pool of the process that shows it: a deeper
// level's end leaves it; the end of that process's own level releases it,
// and its handle then reads as none.
TEST_F(FpWdgt, TheInvokersEndReleasesItsTableTexts) {
  fpwdgt_set_table_text("T");
  filled_image_window();
  put_rwdgt(6, 2, 3, 3, 10, kWdgtTypeTable, ' ', "ROWS");
  struct Run {
    PCB* pcb;
    ARB* work = nullptr;
    size_t held = 0;
  } run{&pcb};
  MARK(
      MARK_PROC,
      [](void* arg) {
        auto* r = static_cast<Run*>(arg);
        r->pcb->pool = mm_create_pool("TABLE TEST ", com->com_scope_lvl, 0);
        r->work = fp_fill_cwdgt(r->pcb, r->pcb->cur_img, 1);
        MARK(MARK_PLAIN, [](void*) {}, nullptr, ut_cleanup);
        r->held = fpwdgt_table_texts();
      },
      &run, ut_cleanup);
  pcb.pool = nullptr;  // ended with its level
  EXPECT_EQ(run.held, 1u);
  EXPECT_EQ(fpwdgt_table_texts(), 0u);
  ASSERT_NE(run.work, nullptr);
  std::vector<uint32_t> hs = table_handles(records(run.work, kWdgtSize));
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_NE(hs[0], 0u);
  EXPECT_EQ(fp_table_text(hs[0]), nullptr);
}

// What the module keeps for a process (its widget work file) goes when
// the process's block is freed: a block later made at the same address
// starts with nothing.
TEST_F(FpWdgt, AFreedProcessLeavesNoWidgetState) {
  PCB* p = pi_pcb_new();
  const uint32_t handle = p->handle;
  *p = pcb;
  p->handle = handle;
  const size_t before = fpwdgt_processes();
  ASSERT_NE(fp_fill_cwdgt(p, p->cur_img, 0), nullptr);
  EXPECT_EQ(fpwdgt_processes(), before + 1);
  pi_pcb_free(p);
  EXPECT_EQ(fpwdgt_processes(), before);
}

}  // namespace
