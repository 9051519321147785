// The debugger's start on a compiled module of TST 01: the trap table from
// the .DBG file written at compile time or at the first stop, the flags it
// sets, and the files it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "interp/interp_testseam.h"
#include "executors/executors_testseam.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "formats/formats.h"
#include "interp/interp.h"
#include "pl_fixture.h"
#include "frames/frames.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plem.h"
#include "session/session_testseam.h"
#include "support/screen_record.h"
#include "screen/tmnet.h"
#include "screen/screen.h"
#include "interp/dbg_windows.h"

namespace {

struct TrapDef {
  uint16_t block, offset;
  uint32_t seq;
  uint16_t ep;
};

class DbgFile : public PlDesignSession {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    if (HasFatalFailure()) return;
    std::string err;
    ASSERT_EQ(mkdata_load_text(elements_ ? "file ELEMENT TST 01\nfile ELEMENT 0LA 00\n" : "file ELEMENT 0LA 00\n", &err), 1)
        << err;
    dbg_reset_for_tests();
    com->com_no_db_traps = 0;
    std::memset(dproc, ' ', sizeof dproc);
    dproc[0] = PT_MENU;
    std::memcpy(dproc + 1, "ORDERS", 6);
    put_le32(dproc + 72, 12345);  // naming stamp
    put_le32(dproc + 76, 678);
    ASSERT_EQ(pc_prep(&pc), 1);
    pc_fill_hdr(&pc, dproc);
    ASSERT_EQ(sc_init_context(&sc), 1);
    for (int i = 0; i < 3; ++i) {  // three runs of NOPs, each most of a block
      uint8_t* run = inst_alloc(1500, nullptr, &sc);
      for (int at = 0; at < 1500; at += kInstBareLen) put_le16(run + at, INST_NOP);
    }
    sc_flush_block(&sc);
    put_le32(pc.em + em_handle_off(EMS_INST), fm_arb_handles.put(sc.inst_arb));
    std::memset(&module, 0, sizeof module);
    module.em = pc.em;
    module.inst_arb = sc.inst_arb;
    module.cur_ep = 1;
    second = pcb;
    pcb.module = &module;
    second.module = &module;
  }
  void TearDown() override {
    dbg_cleanup(&pcb);
    dbg_cleanup(&second);
    dbg_reset_for_tests();
    PlDesignSession::TearDown();
  }

  static std::vector<uint8_t> trap_rec(const TrapDef& t) {
    std::vector<uint8_t> r(kTrapSize, 0);
    put_le16(&r[TRAP_ADDR], t.block);
    put_le16(&r[TRAP_ADDR + 2], t.offset);
    put_le32(&r[TRAP_SEQ], t.seq);
    put_le16(&r[TRAP_EP], t.ep);
    put_le16(&r[TRAP_TOC], 0);
    return r;
  }
  // The compiler numbers TOC records from 0.
  static std::vector<uint8_t> toc_rec() {
    std::vector<uint8_t> r(kTocSize, 0);
    r[TOC_EP] = 1;
    put_le16(&r[TOC_NO], 0);
    put_le32(&r[TOC_LAST], 3);
    return r;
  }
  // The module as compiled and not saved: its TOC and TRAP sub-files.
  void compiled(const std::vector<TrapDef>& traps) {
    put_sub_rec(pc, PCS_TOC, toc_rec());
    for (const TrapDef& t : traps) put_sub_rec(pc, PCS_TRAP, trap_rec(t));
    put_le32(pc.em + EM_TOC_CNT, 1);
    put_le32(pc.em + EM_TRAP_CNT, uint32_t(traps.size()));
  }
  // A .DBG file of the module's name written by hand; its header's counts
  // are those of the records written unless given.
  void dbg_file(uint32_t stamp_day, uint32_t tocs, const std::vector<TrapDef>& traps, uint32_t hdr_tocs = kAsWritten,
                uint32_t hdr_traps = kAsWritten) {
    FDB f;
    pl_em_fdb(&f, pc.em, true);
    FDB old = f;
    FM_SCRATCH(&old, FI_OPT_SCR_NOCHK);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 8, FI_OPT_LEAVE_OPEN, 15, 0), 1) << f.fdb_stat;
    uint8_t hdr[16];
    put_le32(hdr, stamp_day);
    put_le32(hdr + 4, 678);
    put_le32(hdr + 8, hdr_tocs != kAsWritten ? hdr_tocs : tocs);
    put_le32(hdr + 12, hdr_traps != kAsWritten ? hdr_traps : uint32_t(traps.size()));
    ASSERT_EQ(fm_put_rec(f.fdb_arb, hdr, 16), 1);
    for (uint32_t i = 0; i < tocs; ++i) ASSERT_EQ(fm_put_rec(f.fdb_arb, toc_rec().data(), kTocSize), 1);
    for (const TrapDef& t : traps) ASSERT_EQ(fm_put_rec(f.fdb_arb, trap_rec(t).data(), kTrapSize), 1);
    ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
  }
  static constexpr uint32_t kAsWritten = 0xFFFFFFFFu;
  uint8_t flags(uint16_t block, uint16_t offset) { return MADDR(sc.inst_arb, block)[offset + INST_OFF_FLAGS]; }

  uint8_t dproc[440];
  ScBlk sc{};
  PlModule module;
  PCB second;
  bool elements_ = true;  // the ELEMENT file of TST 01 exists
};

// The same without the ELEMENT file of the module's application.
class DbgFileNoElements : public DbgFile {
 protected:
  void SetUp() override {
    elements_ = false;
    DbgFile::SetUp();
  }
};

const std::vector<TrapDef> kTraps = {{1, 0, 100, 1}, {0, 0, 110, 1}, {2, 8, 120, 1}, {3, 4, 130, 1}};

TEST_F(DbgFile, UnsavedModuleWritesItsFileAtTheFirstStopAndASecondProcessReadsIt) {
  compiled(kTraps);
  ASSERT_EQ(dbg_init(&pcb, 0), 1);
  // The sub-files went as a save takes them; the file holds what they held.
  EXPECT_EQ(get_le32(pc.em + EM_TOC_H), 0u);
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_H), 0u);
  ASSERT_NE(pcb.dbg, nullptr);
  EXPECT_EQ(pcb.dbg->trap_cnt, 4u);
  EXPECT_EQ(pcb.dbg->trap_ndx, (std::vector<uint32_t>{1, 0, 2, 3}));  // the label first, then by address
  // The surface: four windows on the second surface, the statement window
  // 9 rows short of the screen.
  int rows = com->com_scr_rows > 0 ? int(com->com_scr_rows) : 24;
  EXPECT_EQ(pcb.dbg->stmt_rows, rows - 9);
  for (uint32_t w : {pcb.dbg->wnd_status, pcb.dbg->wnd_stmt, pcb.dbg->wnd_fld, pcb.dbg->wnd_msg}) EXPECT_NE(w, 0u);
  EXPECT_NE(pcb.dbg->srf[1], 0u);
  const std::optional<WmModelWindow> fld = dbg_model_window(pcb.dbg->wnd_fld);
  ASSERT_TRUE(fld.has_value());
  EXPECT_EQ(fld->srf, pcb.dbg->srf[1]);
  ASSERT_EQ(fld->regions.size(), 1u);
  EXPECT_EQ(fld->regions[0].substr(0, 43), "Appl Field Name             Occ Field Value");
  // Statement starts on every trap with code; the last one of the event
  // point's statement set is the custom stop.
  EXPECT_EQ(flags(1, 0), DBG_FLAG_STMT);
  EXPECT_EQ(flags(2, 8), DBG_FLAG_STMT);
  EXPECT_EQ(flags(3, 4), DBG_FLAG_STMT | DBG_FLAG_CUSTOM);
  EXPECT_EQ(flags(1, 4), 0);
  // The second process on the cached module reads the file written.
  ASSERT_EQ(dbg_init(&second, 0), 1);
  ASSERT_NE(second.dbg, nullptr);
  EXPECT_EQ(second.dbg->traps, pcb.dbg->traps);
  uint32_t index = 99;
  EXPECT_TRUE(find_trap(second.dbg, MADDR(sc.inst_arb, 2) + 8, &index));
  EXPECT_EQ(index, 2u);
  // Back from block 3's first bytes into block 2.
  EXPECT_TRUE(find_prev_trap(&module, second.dbg, MADDR(sc.inst_arb, 3), &index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(find_trap(second.dbg, MADDR(sc.inst_arb, 1) + 4));
}

TEST_F(DbgFile, ModuleLoadedFromItsEmFileUsesTheFileWrittenAtCompileTime) {
  compiled(kTraps);
  ASSERT_EQ(pl_put(pc.em), 1);
  uint8_t* loaded = nullptr;
  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  PlModule m{};
  m.em = loaded;
  m.inst_arb = fm_arb_handles.get(get_le32(loaded + em_handle_off(EMS_INST)));
  m.cur_ep = 1;
  pcb.module = &m;
  EXPECT_EQ(dbg_init(&pcb, 0), 1);
  ASSERT_NE(pcb.dbg, nullptr);
  EXPECT_EQ(pcb.dbg->trap_cnt, 4u);
  EXPECT_EQ(MADDR(m.inst_arb, 2)[8 + INST_OFF_FLAGS], DBG_FLAG_STMT);
  dbg_cleanup(&pcb);
  pl_free_em(loaded);
}

// Files the debugger does not take: the module then runs without it, no
// flag set, and later stops do not try again.
TEST_F(DbgFile, RefusedFilesLeaveTheModuleWithoutTheDebugger) {
  struct Case {
    const char* what;
    uint32_t stamp;
    uint32_t tocs;
    std::vector<TrapDef> traps;
  } cases[] = {
      {"another naming stamp", 54321, 1, kTraps},
      {"no TOC record", 12345, 0, kTraps},
      {"no trap", 12345, 1, {}},
      {"a block the module does not have", 12345, 1, {{1, 0, 100, 1}, {9, 0, 110, 1}}},
      {"an offset past the block's instructions", 12345, 1, {{1, 0, 100, 1}, {2, 2016, 110, 1}}},
      {"block 65535", 12345, 1, {{1, 0, 100, 1}, {65535, 4, 110, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dbg_file(c.stamp, c.tocs, c.traps);
    EXPECT_EQ(dbg_init(&pcb, 0), 0);
    EXPECT_EQ(flags(1, 0), 0);
    EXPECT_EQ(dbg_init(&pcb, 0), 0);
    dbg_cleanup(&pcb);
  }
}

// Counts in the header that the file does not hold: the file is refused
// once its records end, and nothing was sized from the counts.
TEST_F(DbgFile, CountsTheFileDoesNotHoldAreRefusedBeforeAnythingIsSizedFromThem) {
  struct Case {
    const char* what;
    uint32_t tocs, traps;
  } cases[] = {{"trap count of 2^24 - 1", 1, 0xFFFFFFu}, {"TOC count of 65535", 0xFFFFu, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dbg_file(12345, 1, kTraps, c.tocs, c.traps);
    EXPECT_EQ(dbg_init(&pcb, 0), 0);
    ASSERT_NE(pcb.dbg, nullptr);
    EXPECT_EQ(pcb.dbg->trap_cnt, 0u);
    EXPECT_LT(pcb.dbg->traps.capacity(), size_t(4096));
    EXPECT_LT(pcb.dbg->toc.capacity(), size_t(4096));
    EXPECT_EQ(flags(1, 0), 0);
    dbg_cleanup(&pcb);
  }
}

TEST_F(DbgFileNoElements, BlockWhoseSetUpFailedAfterItsTrapsIsRefusedForTheProcess) {
  compiled(kTraps);
  ASSERT_EQ(pl_put(pc.em), 1);
  EXPECT_EQ(dbg_init(&pcb, 0), 0);
  ASSERT_NE(pcb.dbg, nullptr);
  EXPECT_EQ(pcb.dbg->trap_cnt, 4u);  // the traps were read
  EXPECT_EQ(dbg_init(&pcb, 0), 0);
  EXPECT_EQ(dbg_init(&pcb, 1), 0);
}

TEST_F(DbgFile, EventPointsAbove80AndSessionsWithoutTrapsNeverStart) {
  compiled(kTraps);
  module.cur_ep = 81;
  EXPECT_EQ(dbg_init(&pcb, 0), 0);
  EXPECT_EQ(pcb.dbg, nullptr);
  module.cur_ep = 1;
  com->com_no_db_traps = 1;
  EXPECT_EQ(dbg_init(&pcb, 0), 0);
  EXPECT_EQ(pcb.dbg, nullptr);
  // A run-time error opens it only for an administrator, never detached.
  EXPECT_EQ(dbg_init(&pcb, 1), 0);
  com->com_no_db_traps = 0;
  com->com_detached = 1;
  EXPECT_EQ(dbg_init(&pcb, 1), 0);
  com->com_detached = 0;
  EXPECT_EQ(dbg_init(&pcb, 1), 1);
}

// The first statement set's TOC record (number 0) is the block's first.
TEST_F(DbgFile, TocRecordZeroIsKept) {
  compiled(kTraps);
  ASSERT_EQ(dbg_init(&pcb, 0), 1);
  ASSERT_NE(pcb.dbg, nullptr);
  ASSERT_EQ(pcb.dbg->toc.size(), size_t(kTocSize));
  EXPECT_EQ(pcb.dbg->toc[TOC_EP], 1);
  EXPECT_EQ(get_le32(pcb.dbg->toc.data() + TOC_LAST), 3u);
}

// The ILF log needs the statement flags: with it on, the debugger block is
// made without KIVO_DB_TRAPS.
TEST_F(DbgFile, TheIlfLogStartsTheBlockWithoutTraps) {
  compiled(kTraps);
  com->com_no_db_traps = 1;
  const uint32_t keep = com_dbg_ctl_bits;
  com_dbg_ctl_bits = DBG_ILF_LOG;
  EXPECT_EQ(dbg_init(&pcb, 0), 1);
  com_dbg_ctl_bits = keep;
  ASSERT_NE(pcb.dbg, nullptr);
  EXPECT_NE(flags(1, 0) & DBG_FLAG_STMT, 0);
}

}  // namespace

// ---------------------------------------------------------------- watches

namespace {

class DbgWatches : public PlRunSession {
 protected:
  void SetUp() override {
    PlRunSession::SetUp();
    if (HasFatalFailure()) return;
    std::string err;
    ASSERT_EQ(mkdata_load_text("file ELEMENT TST 01\n"
                               "element TST 01 AMOUNT number=1000001 offset=4 len=4 occ=3\n"
                               "element TST 01 CODE number=1000001 offset=16 len=2\n",
                               &err),
              1)
        << err;
    ASSERT_EQ(fp_init(), 1);
    dbg_reset_for_tests();
    ASSERT_EQ(pc_prep(&pc), 1);
    std::vector<uint8_t> d(kDlfSize, 0);
    d[DLF_TYPE] = 1;
    std::memcpy(&d[DLF_AP], "TST", 3);
    put_le32(&d[DLF_ANO], 1);
    uint32_t no = add_dlf(&pc, d.data());
    pc_bld_dla(&pc);
    std::memset(&module, 0, sizeof module);
    module.em = pc.em;
    pcb.module = &module;
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDERS", 'k');
    area.assign(32, 0);
    slots.assign(no + 1, nullptr);
    slots[no] = area.data();
    pcb.ira_slots = slots.data();
    pcb.ira_slot_count = no;
    pi_sys_register("0LA", "WATCH TRIGGER", [this](uint8_t*) -> uint32_t {
      uint8_t rec[kEntryRecLen];
      if (fp_one_read(fp_entry_arb(), rec, kEntryRecLen)) {
        fp_one_put(fp_entry_arb(), rec, kEntryRecLen, true, "upd", "add");
        triggered.push_back(ut_trimmed(rec + DBG_WREC_NAME, 22) + " " +
                            std::to_string(get_le16(rec + DBG_WREC_OCC)));
      }
      watches_during.push_back(com_dbg_ctl_bits & DBG_WATCHES);
      return uint32_t(INVOC_END);
    });
  }
  void TearDown() override {
    dbg_reset_for_tests();
    pi_sys_reset();
    fp_reset_for_tests();
    PlRunSession::TearDown();
  }

  PlModule module;
  std::vector<uint8_t> area;
  std::vector<uint8_t*> slots;
  std::vector<std::string> triggered;
  std::vector<uint32_t> watches_during;
};

TEST_F(DbgWatches, TwoWatchesChangedAtOnceEachRunTheTriggerOnceInListOrder) {
  EXPECT_EQ(add_watch(&pcb, "TST", "CODE", 0), 1);  // occurrence 0 watches occurrence 1
  EXPECT_EQ(add_watch(&pcb, "TST", "AMOUNT", 3), 1);
  EXPECT_NE(com_dbg_ctl_bits & DBG_WATCHES, 0u);
  EXPECT_EQ(dbg_chk_watches(&pcb), 0);
  area[16] = 1;  // CODE
  area[12] = 7;  // AMOUNT occurrence 3
  EXPECT_EQ(dbg_chk_watches(&pcb), 1);
  EXPECT_EQ(triggered, (std::vector<std::string>{"CODE 1", "AMOUNT 3"}));
  EXPECT_EQ(watches_during, (std::vector<uint32_t>{0, 0}));  // paused around the trigger
  EXPECT_NE(com_dbg_ctl_bits & DBG_WATCHES, 0u);
  EXPECT_EQ(dbg_chk_watches(&pcb), 0);  // the new values are the copies now
  // The watch list file: one 28-byte record per watch.
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, kDbgWatchRecSize, 0, nullptr, 0);
  INIT_UNIQUE_PATH(&f, "DB", "WL", PATH_TYPE_DATA);
  ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15), 1);
  EXPECT_EQ(dbg_populate_watch(nullptr, fm_arb_handles.put(f.fdb_arb)), 1);
  uint8_t* rec = MADDR(f.fdb_arb, 2);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 9), "TSTAMOUNT");
  EXPECT_EQ(rec[DBG_WREC_ZERO], 0);
  EXPECT_EQ(get_le16(rec + DBG_WREC_OCC), 3);
  FM_CLOSE(f.fdb_arb, ARB_CLOSE_SCRATCH);
  cleanup_watches(&pcb);
  EXPECT_EQ(dbg_watch_list(), nullptr);
  EXPECT_EQ(com_dbg_ctl_bits & DBG_WATCHES, 0u);
}

// The occurrence comes from the developer: one outside the element's
// occurrences, or a field the dictionary does not hold, gives no watch.
TEST_F(DbgWatches, NoWatchOutsideTheElement) {
  EXPECT_EQ(add_watch(&pcb, "TST", "AMOUNT", 4), 0);
  EXPECT_EQ(add_watch(&pcb, "TST", "CODE", 2), 0);
  EXPECT_EQ(add_watch(&pcb, "TST", "NOSUCH", 1), 0);
  EXPECT_EQ(dbg_watch_list(), nullptr);
  EXPECT_EQ(com_dbg_ctl_bits & DBG_WATCHES, 0u);
}

// The status line: each item at its column, numbers under their masks, the
// type's name from the message file; the line written into the status
// window with the first item and characteristic files.
TEST_F(DbgFile, StatusItemsStandAtTheirColumns) {
  compiled(kTraps);
  // The type names as the message texts give them.
  la_reset_for_tests();
  la_set_msg_reader(la_source_reader);
  char lang[] = "00 ";
  ASSERT_EQ(la_slct(lang, com->com_gbl_scope), 1);
  ASSERT_EQ(dbg_init(&pcb, 0), 1);
  la_set_msg_reader(nullptr);
  la_reset_for_tests();
  DbgBlk* d = pcb.dbg;
  ASSERT_NE(d, nullptr);
  const size_t cols = d->scr_cols;
  ASSERT_GE(cols, 60u);
  auto golden = [cols](const std::vector<std::pair<int, std::string>>& items) {
    std::string line(cols, ' ');
    for (const auto& [col, text] : items) line.replace(size_t(col < 0 ? int(cols) + col : col) - 1, text.size(), text);
    return line;
  };
  EXPECT_EQ(dbg_status_line(d), golden({{7, "ORDERS"}, {38, "0000000"}, {46, "000"}, {50, "      0"}, {-22, "MEN"}}));
  std::optional<WmModelWindow> st = dbg_model_window(d->wnd_status);
  ASSERT_TRUE(st.has_value());
  ASSERT_EQ(st->regions.size(), 1u);
  EXPECT_EQ(st->regions[0], dbg_status_line(d));
  std::memcpy(d->tf, "TFT F", 5);
  d->frame_no = 42;
  d->image_no = 7;
  d->item_no = 1234;
  std::memset(d->ep_name, ' ', sizeof d->ep_name);
  std::memcpy(d->ep_name, "Frame Entry", 11);
  ASSERT_EQ(dbg_show_status(d), 1);
  const std::string want = golden({{1, "TFT F"}, {7, "ORDERS"}, {38, "0000042"}, {46, "007"}, {50, "   1234"},
                                   {-22, "MEN"}, {-18, "Frame Entry"}});
  EXPECT_EQ(dbg_status_line(d), want);
  // The new line replaces the old one: the window holds one region.
  st = dbg_model_window(d->wnd_status);
  ASSERT_TRUE(st.has_value());
  ASSERT_EQ(st->regions.size(), 1u);
  EXPECT_EQ(st->regions[0], want);
}

// The statement window's height and the windows stacked under it: two rows
// more for a client with the graphical feature, unless KIVO_OLD_DBG is set.
TEST_F(DbgFile, StatementWindowHeightFollowsTheClientAndKivoOldDbg) {
  struct Case {
    uint32_t features;
    bool old_dbg;
    int extra;
  } cases[] = {{0, false, 0}, {0, true, 0}, {1, false, 2}, {1, true, 0}, {2, false, 0}};
  const int rows = com->com_scr_rows > 0 ? int(com->com_scr_rows) : 24;
  compiled(kTraps);  // the first start writes the file, the later ones read it
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "features " << c.features << " old " << c.old_dbg);
    dbg_cleanup(&pcb);
    tmnet_handshake_reset(c.features, 0);
    if (c.old_dbg)
      setenv("KIVO_OLD_DBG", "1", 1);
    else
      unsetenv("KIVO_OLD_DBG");
    ASSERT_EQ(dbg_init(&pcb, 0), 1);
    unsetenv("KIVO_OLD_DBG");
    DbgBlk* d = pcb.dbg;
    const int stmt = rows - 9 + c.extra;
    EXPECT_EQ(d->stmt_rows, stmt);
    const int heights[4] = {1, stmt, 3, 2};
    const uint32_t wnds[4] = {d->wnd_status, d->wnd_stmt, d->wnd_fld, d->wnd_msg};
    int row = 1;
    for (int i = 0; i < 4; ++i) {
      const std::optional<WmModelWindow> w = dbg_model_window(wnds[i]);
      ASSERT_TRUE(w.has_value());
      EXPECT_EQ(w->srf, d->srf[1]);
      EXPECT_EQ(w->row, row);
      EXPECT_EQ(w->rows, heights[i]);
      row += heights[i];
    }
    EXPECT_EQ(row - 1, rows - 3 + c.extra);
  }
  tmnet_handshake_reset(0, 0);
}

// After an event point ran under the debugger the process's screen is
// painted again with one show of mode "B" that waits for nothing; an
// automatic process or one without a screen is left alone.
TEST_F(DbgFile, RefreshPaintsTheScreenOfAProcessThatHasOne) {
  wm::SrfDef def;
  ASSERT_EQ(wm_create_srf(&def, com->com_gbl_scope), 1);
  struct Case {
    uint8_t type, automatic;
    uint32_t srf;
    bool shown;
  } cases[] = {{PT_MENU, 0, def.handle, true},  {PT_INPUT, 0, def.handle, true}, {PT_TBLSRC, 0, def.handle, true},
               {PT_INPUT, 1, def.handle, false}, {PT_MENU, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " automatic " << int(c.automatic));
    pcb.invoc[INVOC_TYPE] = c.type;
    pcb.invoc[INVOC_AUTO] = c.automatic;
    pcb.show_srf[0] = c.srf;
    IiExecBlock blk{};
    blk.pcb = &pcb;
    screen_standin_calls().clear();
    dbg_refresh(&blk);
    std::vector<std::string> shows;
    for (const std::string& l : screen_standin_calls())
      if (l.rfind("wm_show", 0) == 0) shows.push_back(l);
    EXPECT_EQ(shows, c.shown ? std::vector<std::string>{"wm_show_new mode=66 -> 1"} : std::vector<std::string>{});
  }
  pcb.show_srf[0] = 0;
  wm::wm_destroy_srf(wm::srf_handles().get(def.handle));
}

}  // namespace

// ---------------------------------------------------------------- the tool processes (266, 272)

#include "support/screen_model.h"

namespace {

// A stop of ORDERS (invoked by the menu MAIN) with a debugger block; the
// dialogue's commands run the tools of "0LA" registered as stand-ins.
class DbgTools : public DbgWatches {
 protected:
  void SetUp() override {
    DbgWatches::SetUp();
    if (HasFatalFailure()) return;
    menu = pi_pcb_new();
    invoc_name(menu->invoc, "TST", "01", PT_MENU, "MAIN", 'k');
    debugged = pi_pcb_new();
    uint32_t handle = debugged->handle;
    *debugged = pcb;
    debugged->handle = handle;
    put_le32(debugged->invoc + INVOC_PCB, menu->handle);
    debugged->dbg = new DbgBlk;
  }
  void TearDown() override {
    dbg_cleanup(debugged);
    pi_pcb_free(debugged);
    pi_pcb_free(menu);
    DbgWatches::TearDown();
  }
  // The debugger's first field line.
  void field_line(const char* ap, const char* name, const char* occ) {
    DbgFldLine& f = debugged->dbg->fld[0];
    put_text(reinterpret_cast<uint8_t*>(f.ap), 3, ap);
    put_text(reinterpret_cast<uint8_t*>(f.name), 22, name);
    put_text(reinterpret_cast<uint8_t*>(f.occ), 3, occ);
  }
  // One command of the dialogue; the tools' lines on the standard error.
  std::string command(uint32_t c) {
    DbgView v;
    IiExecBlock blk{};
    blk.pcb = debugged;
    IiCtx ctx{};
    uint32_t code = 999;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dbg_command(&v, &blk, &ctx, c, &code), 1);  // the dialogue goes on
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 999u);
    return err;
  }
  static std::vector<std::string> watches() {
    std::vector<std::string> out;
    for (DbgWatch* w = dbg_watch_list(); w != nullptr; w = w->next)
      out.push_back(ut_trimmed(w->ap, 3) + " " + ut_trimmed(w->name, 22) + " " + std::to_string(w->occ));
    return out;
  }

  PCB* menu = nullptr;
  PCB* debugged = nullptr;
};

// "WATCH FIELD" watches the field of the first field line in the debugged
// process, and with the line blank drops its watches.
TEST_F(DbgTools, WatchFieldWatchesTheFieldLineInTheDebuggedProcess) {
  struct Case {
    const char *ap, *name, *occ, *said;
    std::vector<std::string> watches;
  } cases[] = {
      {"TST", "AMOUNT", "002", "WATCH FIELD TST AMOUNT 002 set\n", {"TST AMOUNT 2"}},
      {"TST", "CODE", "", "WATCH FIELD TST CODE  set\n", {"TST AMOUNT 2", "TST CODE 1"}},
      {"TST", "AMOUNT", "004", "WATCH FIELD TST AMOUNT 004 refused\n", {"TST AMOUNT 2", "TST CODE 1"}},
      {"TST", "AMOUNT", "I", "WATCH FIELD TST AMOUNT I refused\n", {"TST AMOUNT 2", "TST CODE 1"}},
      {"", "", "", "WATCH FIELD cleared\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.occ);
    field_line(c.ap, c.name, c.occ);
    EXPECT_EQ(command(kDbgWatchField), c.said);
    EXPECT_EQ(watches(), c.watches);
    for (DbgWatch* w = dbg_watch_list(); w != nullptr; w = w->next) EXPECT_EQ(w->owner, debugged);
    EXPECT_EQ((com_dbg_ctl_bits & DBG_WATCHES) != 0, !c.watches.empty());
  }
}

// A watch the tool sets fires once the dialogue has resumed; a watched
// field changed while a tool runs fires nothing until then.
TEST_F(DbgTools, WatchesFireOnlyAfterTheToolReturns) {
  field_line("TST", "AMOUNT", "002");
  command(kDbgWatchField);
  area[8] = 5;  // AMOUNT occurrence 2
  EXPECT_EQ(dbg_chk_watches(debugged), 1);
  EXPECT_EQ(triggered, (std::vector<std::string>{"AMOUNT 2"}));

  std::vector<int> inside;
  pi_sys_register("0LA", "WATCH FIELD", [&](uint8_t* inv) -> uint32_t {
    EXPECT_EQ(pi_pcb_of(get_le32(inv + INVOC_PCB)), debugged);
    area[8] = 6;
    inside.push_back(dbg_chk_watches(debugged));
    return INVOC_END;
  });
  command(kDbgWatchField);
  EXPECT_EQ(inside, (std::vector<int>{0}));
  EXPECT_EQ(triggered.size(), 1u);
  EXPECT_EQ(dbg_chk_watches(debugged), 1);
  EXPECT_EQ(triggered, (std::vector<std::string>{"AMOUNT 2", "AMOUNT 2"}));
}

// DBG_WATCH takes the name as the caller's 22-byte field: nothing after
// the field is read.
TEST_F(DbgTools, DbgWatchReadsTheNameAsItsField) {
  PCB tool;
  std::memset(static_cast<void*>(&tool), 0, sizeof tool);
  put_le32(tool.invoc + INVOC_PCB, debugged->handle);
  auto name = std::make_unique<char[]>(22);  // the field alone, no terminator after it
  put_text(reinterpret_cast<uint8_t*>(name.get()), 22, "CODE");
  char ap[3] = {'T', 'S', 'T'};
  uint8_t occ[4];
  put_le32(occ, 1);
  void* args[] = {&tool, ap, name.get(), occ};
  EXPECT_EQ(DBG_WATCH(args, 4), 1);
  EXPECT_EQ(watches(), (std::vector<std::string>{"TST CODE 1"}));
}

// "STACK (EDIT)" shows the debugged process and its invokers.
TEST_F(DbgTools, StackShowsTheDebuggedProcessAndItsInvokers) {
  EXPECT_EQ(command(kDbgStack), "STACK (EDIT) 0 TST 01 2 ORDERS\nSTACK (EDIT) 1 TST 01 1 MAIN\n");
}

}  // namespace
