// A process's data areas: placing them from the data-layout array, finding
// them by area code, a file's record area by name, and the session's status
// words from the process.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/services.h"
#include "foundation/foundation.h"
#include "pi_fixture.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pidata.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "executors/executors_testseam.h"
#include "support/tempdir.h"

namespace {

using PiData = PiSession;

// TST 1000005: a record area with a field inside it, and a save area of
// the same number; the same number in category 2 and in 0LA; TST 1000006
// whose kind-3 entry lies only inside another area.
const std::vector<PiDlf> kLayouts = {
    {1, "0LA", 5, 0, 0, 6, 5},    //
    {1, "TST", 5, 0, 0, 40, 1},   //
    {1, "TST", 5, 0, 10, 4, 2},   // a field at 10 of data layout 1
    {1, "TST", 5, 2, 0, 40, 3},   // the save area
    {1, "TST", 6, 0, 0, 20, 6},   //
    {1, "TST", 6, 3, 4, 2, 7},    // inside data layout 6 only
    {2, "TST", 5, 0, 0, 8, 4},    //
};

TEST_F(PiData, AreasArePlacedZeroedAndAnOffsetLiesInThePreviousArea) {
  layouts(kLayouts);
  uint32_t bytes = pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  EXPECT_EQ(bytes, 6u + 40 + 40 + 20 + 8);  // entries with an offset allocate nothing
  ASSERT_NE(pcb.ira_slots, nullptr);
  EXPECT_EQ(pcb.ira_slot_count, 7u);
  for (uint32_t no : {1u, 3u, 4u, 5u, 6u}) {
    ASSERT_NE(pcb.ira_slots[no], nullptr) << no;
    EXPECT_EQ(pcb.ira_slots[no][0], 0) << no;
  }
  EXPECT_EQ(pcb.ira_slots[2], pcb.ira_slots[1] + 10);
  EXPECT_EQ(pcb.ira_slots[7], pcb.ira_slots[6] + 4);
  EXPECT_EQ(pcb.ira_slots[0], nullptr);

  // A second placing (a chained process reusing its PCB) keeps the areas
  // and, as they are its own and new to it, initialises them again.
  uint8_t* first = pcb.ira_slots[1];
  first[0] = 'x';
  EXPECT_EQ(pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope), 0u);
  EXPECT_EQ(pcb.ira_slots[1], first);
  EXPECT_EQ(first[0], 0);

  pi_free_data(&pcb, 1);
  EXPECT_EQ(pcb.ira_slots, nullptr);
  EXPECT_EQ(pcb.ira_slot_count, 0u);
}

// A position area (kind 5) and a loop-control area (kind 6) carry the
// address of their statement as offset, to tell one loop's area from
// another's: each is an area of its own, never a place in the area before.
TEST_F(PiData, PositionAndLoopAreasAreTheirOwnWhateverTheirOffset) {
  const uint32_t at = 0x102EC;
  layouts({
      {1, "TST", 5, 0, 0, 40, 1},   //
      {1, "TST", 5, 5, at, 16, 2},  // position
      {1, "TST", 5, 6, at, 28, 3},  // loop control
      {1, "TST", 5, 6, at + 8, 28, 4},
  });
  EXPECT_EQ(pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope), 40u + 16 + 28 + 28);
  std::set<uint8_t*> seen{pcb.ira_slots[1]};
  for (uint32_t no : {2u, 3u, 4u}) {
    uint8_t* a = pcb.ira_slots[no];
    ASSERT_NE(a, nullptr) << no;
    EXPECT_NE(a, pcb.ira_slots[1] + at) << no;
    EXPECT_TRUE(seen.insert(a).second) << no;
    std::memset(a, 'x', no == 2 ? 16 : 28);  // its whole length is its own
  }
}

TEST_F(PiData, FindAddressByApplicationCategoryIndexAndKind) {
  layouts(kLayouts);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  struct Case {
    const char* ap;
    uint32_t code;
    uint8_t kind;
    uint32_t offset;
    uint32_t slot;  // 0: not found
  } cases[] = {
      {"TST", 1000005, 0, 0, 1},  // the area itself, not the field inside it
      {"TST", 1000005, 0, 12, 1},
      {"TST", 1000005, 2, 0, 3},  // kind picks the save area
      {"TST", 2000005, 0, 0, 4},  // category
      {"0LA", 1000005, 0, 0, 5},  // application
      {"TST", 1000006, 0, 0, 6},
      {"TST", 1000006, 3, 0, 0},  // only an entry with an offset: excluded
      {"TST", 1000007, 0, 0, 0},  // index
      {"TST", 3000005, 0, 0, 0},
      {"XYZ", 1000005, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t area = 99;
    uint8_t* got = pi_find_addr(&pcb, c.ap, c.code, c.kind, c.offset, &area);
    if (c.slot == 0) {
      EXPECT_EQ(got, nullptr) << c.ap << " " << c.code << " " << int(c.kind);
      EXPECT_EQ(area, 99u);
    } else {
      EXPECT_EQ(got, pcb.ira_slots[c.slot] + c.offset) << c.ap << " " << c.code << " " << int(c.kind);
      EXPECT_EQ(area, c.slot);
    }
  }
  EXPECT_EQ(pi_find_addr(&pcb, "TST", 1000005, 0, 0, nullptr), pcb.ira_slots[1]);
}

// An item's value is found as pi_find_addr finds it, also on every later
// call, when its layout entry is known: the area's place is taken anew
// each time (an area placed again, or not yet placed), and an item of no
// area stays without a value.
TEST_F(PiData, AnItemsValueIsWhereItsAreaIsNowAtEveryCall) {
  layouts(kLayouts);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  struct Item {
    const char* ap;
    uint32_t code;
    uint32_t offset;
  } items[] = {
      {"TST", 1000005, 12},  // inside layout 1
      {"0LA", 1000005, 0},   // layout 5
      {"TST", 1000006, 3},   // layout 6
      {"TST", 1000007, 0},   // no layout
      {"XYZ", 1000005, 0},   // no layout
  };
  const uint16_t n = uint16_t(std::size(items));
  std::vector<std::vector<uint8_t>> citms(n, std::vector<uint8_t>(CITM_FLD_OFF + 4, 0));
  std::vector<PiItmEnt> tbl(n + 1);
  for (uint16_t k = 1; k <= n; ++k) {
    uint8_t* c = citms[k - 1].data();
    std::memcpy(c + CITM_FLD_AP, items[k - 1].ap, 3);
    put_le32(c + CITM_AREA, items[k - 1].code);
    put_le32(c + CITM_FLD_OFF, items[k - 1].offset);
    tbl[k].itm = c;
  }
  pcb.itm_tbl = tbl.data();
  pcb.itm_cnt = n;
  auto expect_as_found = [&](const char* when) {
    for (uint16_t k = 1; k <= n; ++k) {
      const Item& i = items[k - 1];
      EXPECT_EQ(pi_itm_value(&pcb, k), pi_find_addr(&pcb, i.ap, i.code, 0, i.offset, nullptr)) << when << " item " << k;
    }
  };
  expect_as_found("first use");
  expect_as_found("second use");
  EXPECT_NE(pi_itm_value(&pcb, 1), nullptr);
  EXPECT_EQ(pi_itm_value(&pcb, 4), nullptr);
  // Layout 1 placed elsewhere, layout 6 not placed: the next calls follow.
  uint8_t* keep1 = pcb.ira_slots[1];
  uint8_t* keep6 = pcb.ira_slots[6];
  std::vector<uint8_t> moved(40);
  pcb.ira_slots[1] = moved.data();
  pcb.ira_slots[6] = nullptr;
  expect_as_found("areas moved");
  EXPECT_EQ(pi_itm_value(&pcb, 1), moved.data() + 12);
  EXPECT_EQ(pi_itm_value(&pcb, 3), nullptr);
  pcb.ira_slots[1] = keep1;
  pcb.ira_slots[6] = keep6;
  expect_as_found("areas back");
  EXPECT_EQ(pi_itm_value(&pcb, 3), keep6 + 3);
  // Out of the table.
  EXPECT_EQ(pi_itm_value(&pcb, 0), nullptr);
  EXPECT_EQ(pi_itm_value(&pcb, uint16_t(n + 1)), nullptr);
  pcb.itm_tbl = nullptr;
  pcb.itm_cnt = 0;
}

TEST_F(PiData, FindRecordByFileName) {
  layouts(kLayouts);
  cfi(file("ORDERS  ", FI_KIND_MEM, 1, 40), 1, 1000005, 0);
  cfi(file("LINES   ", FI_KIND_MEM, 1, 20), 2, 1000009, 0);  // its area was not declared
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  EXPECT_EQ(pi_find_rec(&pcb, "TST", "ORDERS  "), pcb.ira_slots[1]);
  EXPECT_EQ(pi_find_rec(&pcb, "TST", "LINES   "), nullptr);
  EXPECT_EQ(pi_find_rec(&pcb, "TST", "ITEMS   "), nullptr);
}

// A file's handle area becomes its file area: its compiled record, and
// an open at start (a work file: create and open).
TEST_F(PiData, HandleAreaBecomesTheFileArea) {
  layouts({{1, "TST", 7, 1, 0, 16, 1}, {1, "TST", 8, 1, 0, 16, 2}});
  cfi(file("ORDERS  ", FI_KIND_MEM, 1, 40), 1, 1000005, 1000007);
  FDB work = file("WORK    ", FI_KIND_MEM, 1, 40);
  work.fdb_opt = FI_OPT_TMP;
  cfi(work, 2, 1000006, 1000008);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  PiFileArea* fa = pi_file_area(pcb.ira_slots[1]);
  ASSERT_NE(fa->cfi, nullptr);
  EXPECT_EQ(get_le16(fa->cfi + CFI_NO), 1);
  EXPECT_EQ(fa->open_kind, kPiOpenFile);
  EXPECT_EQ(fa->arb, nullptr);
  PiFileArea* wa = pi_file_area(pcb.ira_slots[2]);
  ASSERT_NE(wa->cfi, nullptr);
  EXPECT_EQ(get_le16(wa->cfi + CFI_NO), 2);
  EXPECT_EQ(wa->open_kind, kPiOpenWork);
}

TEST_F(PiData, HandleAreaWithoutCompiledRecordIsFatal) {
  layouts({{1, "TST", 7, 1, 0, 16, 1}});
  uint32_t r = MARK(MARK_PLAIN, [](void* p) { pi_shr_data(static_cast<PCB*>(p), 1, 1); }, &pcb, ut_cleanup);
  EXPECT_EQ(r, INVOC_FATAL);
  EXPECT_STREQ(ut_dbg, "init_area() - Cannot read cfi_rec");
}

// The fault report names the file and line that raised it, not the file of
// the reporting helper.
TEST_F(PiData, AFatalFaultNamesTheFileThatRaisedIt) {
  TempDir dir;
  const std::string log = dir.file("usage.log");
  write_file(log, "");
  const uint32_t kept = com->com_usage_log;
  com->com_usage_log = alog_handle(alog_file(log.c_str(), nullptr, 0xFFFFFFFFu));
  static int line = 0;
  uint32_t r = MARK(
      MARK_PLAIN,
      [](void*) {
        line = __LINE__ + 1;
        pi_fatal(line, "raised here");
      },
      nullptr, ut_cleanup);
  com->com_usage_log = kept;
  EXPECT_EQ(r, INVOC_FATAL);
  EXPECT_NE(read_file(log).find("(pidata_test.cpp:" + std::to_string(line) + ") - raised here"), std::string::npos)
      << read_file(log);
}

// The session's status words from the first process up the chain that is
// not of 0LA.
class PiStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    std::memset(&pcb, 0, sizeof pcb);
    for (auto& r : recs) r.assign(700, ' ');
    std::memcpy(recs[5].data() + kPdf5NextDb, "DB5", 3);
    std::memcpy(recs[9].data() + kPdf9CurDb, "DB9", 3);
    std::memcpy(recs[9].data() + kPdf9CurAp, "CAP", 3);
    std::memcpy(recs[9].data() + kPdf9CurVer, "07", 2);
    std::memcpy(recs[11].data() + kPdf11Ap, "PAP", 3);
    std::memcpy(recs[11].data() + kPdf11Ver, "03", 2);
    for (size_t i = 0; i < 17; ++i) slots[i] = recs[i].data();
    pcb.ira_slots = slots;
    pcb.ira_slot_count = 16;
    std::memcpy(com->com_db, "old", 3);
    std::memcpy(com->com_ap, "old", 3);
    std::memcpy(com->com_ver, "ol", 2);
  }
  std::string words() const {
    return std::string(reinterpret_cast<const char*>(com->com_db), 3) + "/" +
           std::string(reinterpret_cast<const char*>(com->com_ap), 3) + "/" +
           std::string(reinterpret_cast<const char*>(com->com_ver), 2);
  }

  PCB pcb;
  std::vector<uint8_t> recs[17];
  uint8_t* slots[17];
};

TEST_F(PiStatus, StatusWordsByApplication) {
  struct Case {
    const char* ap;
    const char* want;
  } cases[] = {
      {"0AD", "   /CAP/07"},  // blank database, the predefined current application
      {"0SA", "   /PAP/03"},  // blank database, the process's own (area 11)
      {"0DB", "   /PAP/03"},
      {"TST", "DB5/TST/01"},  // the next database, the process's application
      {"0LA", "   /   /  "},  // 0LA is passed over; nothing above it
  };
  for (const Case& c : cases) {
    invoc_name(pcb.invoc, c.ap, "01", PT_OUTPUT, "REPORT", 'k');
    pi_upd_stat(&pcb);
    EXPECT_EQ(words(), c.want) << c.ap;
  }
}

// Up the invoker chain: a process of 0LA gives the words of its invoker.
// Needs invokers known by their handles (pi_pcb_handle, pi_invoker).
TEST_F(PiStatus, ProcessOf0LAIsPassedOverUpTheChain) {
  PCB child{};
  invoc_name(pcb.invoc, "TST", "01", PT_MENU, "MAIN", 'k');
  PCB* menu = pi_pcb_new();
  uint32_t handle = menu->handle;
  *menu = pcb;
  menu->handle = handle;
  invoc_name(child.invoc, "0LA", "00", PT_OUTPUT, "SCAN", 'k');
  put_le32(child.invoc + INVOC_PCB, pi_pcb_handle(menu));
  ASSERT_EQ(pi_invoker(&child), menu);
  pi_upd_stat(&child);
  EXPECT_EQ(words(), "DB5/TST/01");
  pi_pcb_free(menu);
  piexec_reset_for_tests();
}

// An INPUT or TBLSRC process's refresh rewrites the input status line's
// mode item (blank: area 11 names no mode); the other types leave it. A
// MENU process's line: mp_test.cpp.
TEST_F(PiStatus, StatusLineOfTheType) {
  struct Case {
    uint8_t type;
    bool input;
  } cases[] = {{PT_MENU, false},   {PT_INPUT, true},   {PT_TBLSRC, true},
               {PT_OUTPUT, false}, {PT_STATUS, false}, {PT_SUBR, false}};
  for (const Case& c : cases) {
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDERS", 'k');
    ip_set_stat(&pcb, "BEFORE");
    ASSERT_EQ(std::string(ip_mode_stat()), "BEFORE ");
    invoc_name(pcb.invoc, "TST", "01", c.type, "ORDERS", 'k');
    pi_upd_stat(&pcb);
    EXPECT_EQ(std::string(ip_mode_stat()), c.input ? "       " : "BEFORE ") << int(c.type);
  }
  for (uint8_t bad : {uint8_t(0), uint8_t(11), uint8_t(PT_FILE), uint8_t(17)}) {
    com->com_conn = 5;
    invoc_name(pcb.invoc, "TST", "01", bad, "ORDERS", 'k');
    uint32_t r = MARK(MARK_PLAIN, [](void* p) { pi_upd_stat(static_cast<PCB*>(p)); }, &pcb, ut_cleanup);
    EXPECT_EQ(r, INVOC_FATAL) << int(bad);
  }
}

}  // namespace

namespace {

// Freeing a process's data gives back its hold on its module and its menu
// module, so the module cache may discard them once no process uses them.
TEST_F(PiData, FreeingDataGivesBackTheModuleReferences) {
  layouts(kLayouts);
  uint8_t menu_em[kEmBlkSize] = {};
  PlModule menu{};
  menu.em = menu_em;
  pcb.menu_module = &menu;
  put_le32(pc.em + EM_REFS, 2);
  put_le32(menu_em + EM_REFS, 1);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  pi_free_data(&pcb, 0);  // storage records only: the areas stay
  EXPECT_NE(pcb.ira_slots, nullptr);
  EXPECT_EQ(get_le32(pc.em + EM_REFS), 1u);
  EXPECT_EQ(get_le32(menu_em + EM_REFS), 0u);
  pcb.menu_module = nullptr;
}

}  // namespace
