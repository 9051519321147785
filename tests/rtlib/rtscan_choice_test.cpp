// The choice of the scanned file and access path: what the two dialogs get
// in ENTRY, how their answers are taken (an answer outside the list
// chooses nothing), what the item's track remembers, and the dialogs'
// cancel and fatal ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "filemgr/fdbwire.h"
#include "formats/formats.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "interp/ii_fixture.h"
#include "frames/frames.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/dictfiles.h"

namespace {

std::string pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

ScanCand cand(uint8_t kind, uint8_t index, const char* title) {
  ScanCand c{};
  c.kind = kind;
  c.index = index;
  std::memcpy(c.title, pad(title, 30).data(), 30);
  return c;
}

// What the stand-in dialog saw and answers.
struct Dialog {
  int runs = 0;
  std::string name;
  uint8_t first_exit = 0;
  uint32_t invoker = 0, srf = 0, wnd = 0;
  std::vector<uint8_t> seen;  // ENTRY as the dialog found it
  uint8_t answer = 0;
  size_t answer_at = 0;
  uint32_t result = INVOC_OK;
};
Dialog* g_dialog;
ARB* g_entry;

uint32_t dialog_standin(uint8_t* inv) {
  Dialog& d = *g_dialog;
  ++d.runs;
  d.name = std::string(reinterpret_cast<char*>(inv + INVOC_NAME), 30);
  d.first_exit = inv[INVOC_FIRST_EXIT];
  d.invoker = get_le32(inv + INVOC_PCB);
  d.srf = get_le32(inv + INVOC_SRF);
  d.wnd = get_le32(inv + INVOC_WND);
  d.seen.assign(kEntryRecLen, 0);
  const bool had = fp_one_read(g_entry, d.seen.data(), uint16_t(kEntryRecLen));
  std::vector<uint8_t> rec = d.seen;
  rec[d.answer_at] = d.answer;
  fp_one_put(g_entry, rec.data(), uint16_t(kEntryRecLen), had, "upd", "add");
  return d.result;
}

class ScanChoice : public IiFixture {
 protected:
  // Read once per test program, before any file manager starts.
  static void SetUpTestSuite() { dict_design(); }
  void SetUp() override {
    IiFixture::SetUp();
    g_entry = entry = mem_file([](FDB* f) { INIT_ENTRY_FDB(f); });
    scanned = pi_pcb_new();
    scanned->family_head = 1;
    scanned->curs_itm = 2;
    invoc_name(scanned->invoc, "TST", "07", 2, "ORDERS", 'k');
    scanned->show_srf[0] = 41;
    scanned->show_srf[1] = 42;
    g_dialog = &dialog;
    for (const char* name : {"SCAN SELECT FILE", "SELECT ACCESS PATH"}) pi_sys_register("0LA", name, dialog_standin);
    std::memset(scan_rec, ' ', sizeof scan_rec);
  }
  void TearDown() override {
    pi_sys_reset();
    pi_pcb_free(scanned);
    scan_track_reset_for_tests();
    piexec_reset_for_tests();
    IiFixture::TearDown();
  }

 public:
  int choose_file(const std::vector<ScanCand>& cands) {
    return scan_choose_file(scanned, scan_rec, entry, cands.data(), cands.size());
  }
  int choose_path(std::vector<std::string> names, std::vector<uint8_t> keys, uint8_t* key) {
    std::string all;
    for (const std::string& n : names) all += pad(n, 30);
    return scan_choose_path(scanned, scan_rec, entry, all.data(), keys.data(), keys.size(), "03", key);
  }
 protected:
  // The scanned process's SCAN statements over these files of TSC 01 (DB1).
  void stmt_files(std::initializer_list<const char*> names) {
    scanned->scan_stmt = mem_file([](FDB* f) {
      static KDB kdb[1];
      static SDB sdb[1];
      INIT_SCAN_STMT_FDB(f, kdb, sdb);
    });
    uint16_t no = 1;
    for (const char* name : names) {
      uint8_t srec[kScanStmtSize] = {};
      put_le16(srec + SCAN_STMT_CFI, no++);
      PATH p{};
      std::memcpy(p.path_ap, "TSC", 3);
      std::memcpy(p.path_ver, "01", 2);
      std::memcpy(p.path_nam, name, 8);
      std::memcpy(p.path_db, "DB1", 3);
      std::memcpy(srec + SCAN_STMT_PATH, &p, sizeof p);
      ARB* a = scanned->scan_stmt;
      a->arb_rec = srec;
      a->arb_rlen = a->arb_cur_len = kScanStmtSize;
      a->arb_mod = 0;
      ASSERT_EQ(fm_write(a), 1);
    }
  }
  void drop_stmt_files() {
    if (scanned->scan_stmt != nullptr) FM_CLOSE(scanned->scan_stmt, ARB_CLOSE_SCRATCH);
    scanned->scan_stmt = nullptr;
  }
  // The compiled file record of a file of TSC 01 (DB1).
  static std::vector<uint8_t> tsc_cfi(const char* name) {
    FDB f = fm_fdb;
    std::memcpy(f.fdb_path.path_ap, "TSC", 3);
    std::memcpy(f.fdb_path.path_ver, "01", 2);
    std::memcpy(f.fdb_path.path_nam, name, 8);
    std::memcpy(f.fdb_path.path_db, "DB1", 3);
    f.fdb_nkey = 0;
    f.fdb_kdb = nullptr;
    std::vector<uint8_t> rec(kCfiSize, 0);
    fdb_put(rec.data() + CFI_FDB, f, FdbWireRefs{});
    return rec;
  }
  // FILE records of TSC 01 with the files' titles (the installation's
  // design loaded first unless compiled_file did).
  static void tsc_files(bool design = true) {
    if (design) {
      ASSERT_EQ(dict_design_load(), "");
    }
    std::string err;
    ASSERT_EQ(mkdata_load_text(dict_entries_text("TSC", "01", 180, {"FILE"}) +
                                   "filedef TSC 01 ORDERS rlen=100 number=31 number2=32 title=Orders\n"
                                   "filedef TSC 01 PARTS rlen=100 number=33 number2=34 title=Parts\n"
                                   "filedef TSC 01 HEADS rlen=100 number=35 number2=36 title=Heads\n"
                                   "filedef TSC 01 CUSTOMER rlen=100 number=37 number2=38 title=Customers\n",
                               &err),
              1)
        << err;
  }
  std::string title() const { return std::string(reinterpret_cast<const char*>(scan_rec + SCANREC_TITLE), 30); }

  ARB* entry = nullptr;
  PCB* scanned = nullptr;
  Dialog dialog;
  uint8_t scan_rec[kScanRecLen];
};

const std::vector<ScanCand> kFour = {cand(SCAN_KIND_PCF, 0, "Orders"), cand(SCAN_KIND_LOOKUP, 0, "Customers"),
                                     cand(SCAN_KIND_STMT, 0, "Parts"), cand(SCAN_KIND_TOKEN, 0, "Token values")};

TEST_F(ScanChoice, FileAnswersTable) {
  struct Case {
    const char* name;
    std::vector<ScanCand> cands;
    uint8_t answer;
    uint32_t result;
    int rt, runs;
    uint8_t kind;
    uint16_t index;
    const char* title;
  } cases[] = {
      {"no candidate", {}, 0, INVOC_OK, 1, 0, SCAN_KIND_NONE, 0, nullptr},
      {"one asks nothing", {cand(SCAN_KIND_LOOKUP, 0, "Customers")}, 0, INVOC_OK, 1, 0, SCAN_KIND_LOOKUP, 0,
       "Customers"},
      {"answer 2 of 3",
       {cand(SCAN_KIND_PCF, 0, "Orders"), cand(SCAN_KIND_STMT, 1, "Parts"), cand(SCAN_KIND_TOKEN, 0, "Tokens")},
       2, INVOC_OK, 1, 1, SCAN_KIND_STMT, 1, "Parts"},
      {"answer 3 of 4", kFour, 3, INVOC_OK, 1, 1, SCAN_KIND_STMT, 0, "Parts"},
      {"answer 0", kFour, 0, INVOC_OK, 1, 1, SCAN_KIND_NONE, 0, nullptr},
      {"answer above the list", kFour, 5, INVOC_OK, 1, 1, SCAN_KIND_NONE, 0, nullptr},
      {"answer far above the list", kFour, 200, INVOC_OK, 1, 1, SCAN_KIND_NONE, 0, nullptr},
      {"cancel", kFour, 1, INVOC_CANCEL, 0, 1, 0x20, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan_track_reset_for_tests();
    std::memset(scan_rec, ' ', sizeof scan_rec);
    dialog = Dialog{};
    dialog.answer = c.answer;
    dialog.answer_at = SCANENT_FILE_ANS;
    dialog.result = c.result;
    EXPECT_EQ(choose_file(c.cands), c.rt);
    EXPECT_EQ(dialog.runs, c.runs);
    EXPECT_EQ(scan_rec[SCANREC_KIND], c.kind);
    if (c.title != nullptr) {
      EXPECT_EQ(get_le16(scan_rec + SCANREC_LINES), c.index);
      EXPECT_EQ(title(), pad(c.title, 30));
    }
    // An answer that chose nothing is not remembered: the next scan asks.
    if (c.runs == 1 && c.kind == SCAN_KIND_NONE) {
      EXPECT_EQ(get_scan_track(scanned, 2)[TRK_FILE], 0xFF);
    }
  }
}

// The dialog gets the titles, kinds and indexes in the candidates' order,
// the module's version and the first-frame flag, on the scanned process's
// surfaces; the track remembers the answer, so a second scan asks nothing.
TEST_F(ScanChoice, FileDialogRecordAndMemory) {
  std::vector<ScanCand> cands = kFour;
  cands.insert(cands.begin() + 3, cand(SCAN_KIND_STMT, 1, "Notes"));
  dialog.answer = 4;
  dialog.answer_at = SCANENT_FILE_ANS;
  ASSERT_EQ(choose_file(cands), 1);
  ASSERT_EQ(dialog.runs, 1);
  EXPECT_EQ(dialog.name, pad("SCAN SELECT FILE", 30));
  EXPECT_EQ(dialog.first_exit, '1');
  EXPECT_EQ(dialog.invoker, pi_pcb_handle(scanned));
  EXPECT_EQ(dialog.srf, 41u);
  EXPECT_EQ(dialog.wnd, 42u);
  const uint8_t* e = dialog.seen.data();
  std::string titles;
  for (const char* t : {"Orders", "Customers", "Parts", "Notes", "Token values"}) titles += pad(t, 30);
  titles += std::string(12 * 30, ' ');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + SCANENT_TITLES), 17 * 30), titles);
  const uint8_t kinds[17] = {1, 2, 4, 4, 3};
  const uint8_t indexes[17] = {0, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(e + SCANENT_KINDS, kinds, 17), 0);
  EXPECT_EQ(std::memcmp(e + SCANENT_INDEXES, indexes, 17), 0);
  EXPECT_EQ(e[SCANENT_FILE_ANS], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + SCANENT_VERSION), 2), "07");
  EXPECT_EQ(scan_rec[SCANREC_KIND], SCAN_KIND_STMT);
  EXPECT_EQ(get_le16(scan_rec + SCANREC_LINES), 1);
  uint8_t* track = get_scan_track(scanned, 2);
  EXPECT_EQ(track[TRK_FILE], 4);
  EXPECT_EQ(track[TRK_PATH], 0xFF);
  // Again: the remembered answer, no dialog.
  std::memset(scan_rec, ' ', sizeof scan_rec);
  ASSERT_EQ(choose_file(cands), 1);
  EXPECT_EQ(dialog.runs, 1);
  EXPECT_EQ(title(), pad("Notes", 30));
  // Forgotten (the request's blank), the dialog asks again.
  track[TRK_FILE] = 0xFF;
  ASSERT_EQ(choose_file(cands), 1);
  EXPECT_EQ(dialog.runs, 2);
}

// A dialog that ends with 37 leaves to the scope level around the scan.
TEST_F(ScanChoice, FatalDialogReachesTheScopeLevel) {
  dialog.result = INVOC_FATAL;
  dialog.answer_at = SCANENT_FILE_ANS;
  static ScanChoice* self;
  self = this;
  static int reached;
  reached = 0;
  uint32_t r = MARK(
      MARK_PLAIN,
      [](void*) {
        self->choose_file(kFour);
        reached = 1;
      },
      nullptr, ut_cleanup);
  EXPECT_EQ(r, uint32_t(INVOC_FATAL));
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(dialog.runs, 1);
}

TEST_F(ScanChoice, PathAnswersTable) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<uint8_t> keys;
    bool query;
    uint8_t kind;
    uint8_t answer;
    uint32_t result;
    int rt, runs;
    uint8_t key;
  } cases[] = {
      {"one path asks nothing", {"By number"}, {0}, false, SCAN_KIND_LOOKUP, 0, INVOC_OK, 1, 0, 0},
      {"one path with a query reference", {"By number"}, {0}, true, SCAN_KIND_LOOKUP, 0, INVOC_OK, 1, 0, 0},
      {"answer 2 of 3", {"By number", "By name", "By town"}, {0, 2, 5}, false, SCAN_KIND_LOOKUP, 2, INVOC_OK, 1, 1, 2},
      {"answer 3 of 3", {"By number", "By name", "By town"}, {0, 2, 5}, false, SCAN_KIND_STMT, 3, INVOC_OK, 1, 1, 5},
      {"Query gives 32", {"By number", "By name"}, {0, 2}, true, SCAN_KIND_LOOKUP, 3, INVOC_OK, 1, 1, 32},
      {"answer past the paths", {"By number", "By name"}, {0, 2}, false, SCAN_KIND_LOOKUP, 3, INVOC_OK, 0, 1, 0xEE},
      {"answer 0", {"By number", "By name"}, {0, 2}, false, SCAN_KIND_LOOKUP, 0, INVOC_OK, 0, 1, 0xEE},
      {"kind 18 swaps two", {"By name", "By number"}, {1, 0}, false, SCAN_KIND_FIELD, 1, INVOC_OK, 1, 1, 0},
      {"cancel", {"By number", "By name"}, {0, 2}, false, SCAN_KIND_LOOKUP, 1, INVOC_CANCEL, 0, 1, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan_track_reset_for_tests();
    dialog = Dialog{};
    dialog.answer = c.answer;
    dialog.answer_at = ENTRY_CHOICE;
    dialog.result = c.result;
    std::memcpy(scanned->invoc + INVOC_SQ_AP, c.query ? "TST" : "   ", 3);
    scan_rec[SCANREC_KIND] = c.kind;
    uint8_t key = 0xEE;
    EXPECT_EQ(choose_path(c.names, c.keys, &key), c.rt);
    EXPECT_EQ(dialog.runs, c.runs);
    EXPECT_EQ(key, c.key);
    uint8_t* track = get_scan_track(scanned, 2);
    EXPECT_EQ(track[TRK_PATH], c.rt == 1 ? c.key : 0xFF);
    if (c.runs == 1) {
      EXPECT_EQ(dialog.name, pad("SELECT ACCESS PATH", 30));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog.seen.data() + SCANENT_VERSION), 2), "03");
    }
  }
}

// The path list: the names in order (kind 18's two swapped), "Query" after
// them with the blank key number, the key numbers beside them.
TEST_F(ScanChoice, PathDialogRecord) {
  std::memcpy(scanned->invoc + INVOC_SQ_AP, "TST", 3);
  scan_rec[SCANREC_KIND] = SCAN_KIND_FIELD;
  dialog.answer = 1;
  dialog.answer_at = ENTRY_CHOICE;
  uint8_t key = 0;
  ASSERT_EQ(choose_path({"By number", "By name"}, {0, 1}, &key), 1);
  EXPECT_EQ(key, 1);
  const uint8_t* e = dialog.seen.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + ENTRY_PATHS), 90),
            pad("By name", 30) + pad("By number", 30) + pad("Query", 30));
  EXPECT_EQ(e[ENTRY_KEYNOS], 1);
  EXPECT_EQ(e[ENTRY_KEYNOS + 1], 0);
  EXPECT_EQ(e[ENTRY_KEYNOS + 2], ' ');
}

}  // namespace

namespace {

// A set-up with nothing to scan is no scan: status 0xFF, no control block.
// On the way the request's byte 208 forgets the item's remembered choices
// (blank both, "!" the path) and byte 239 sets the no-start-value flag.
TEST_F(ScanChoice, SetupWithNothingToScan) {
  PCB* dialog_pcb = pi_pcb_new();
  put_le32(dialog_pcb->invoc + INVOC_PCB, pi_pcb_handle(scanned));
  PCB* caller = pi_pcb_new();
  put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(dialog_pcb));
  struct Case {
    uint8_t request, no_start;
    uint8_t file, path, flag;
  } cases[] = {
      {' ', '1', 0xFF, 0xFF, 1},
      {'!', ' ', 3, 0xFF, 0},
      {SCAN_KIND_LOOKUP, ' ', 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.request));
    uint8_t* track = get_scan_track(scanned, 2);
    track[TRK_FILE] = 3;
    track[TRK_PATH] = 1;
    std::memset(scan_rec, ' ', sizeof scan_rec);
    put_le32(scan_rec + SCANREC_CTL, 0x00123456);
    scan_rec[SCANREC_KIND] = c.request;
    scan_rec[SCANREC_NO_START] = c.no_start;
    EXPECT_EQ(rt_scan_setup(caller, scan_rec, entry), 1);
    EXPECT_EQ(scan_rec[SCANREC_STATUS], kScanStatusNone);
    EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
    EXPECT_EQ(track[TRK_FILE], c.file);
    EXPECT_EQ(track[TRK_PATH], c.path);
    EXPECT_EQ(track[TRK_NO_START], c.flag);
  }
  EXPECT_EQ(dialog.runs, 0);
  // Without a scanned process (a caller with no invoker's invoker): no scan.
  std::memset(scan_rec, ' ', sizeof scan_rec);
  EXPECT_EQ(rt_scan_setup(dialog_pcb, scan_rec, entry), 1);
  EXPECT_EQ(scan_rec[SCANREC_STATUS], kScanStatusNone);
  pi_pcb_free(caller);
  pi_pcb_free(dialog_pcb);
}

}  // namespace

namespace {

// Without a cursor item the candidates are the principal file in phases 1
// and 6 only (kind 1 is never offered in phase 2), then the files of the
// process's SCAN statements, each with its index from 0. A set-up in phase
// 2 over the principal file alone is no scan. (An application of its own:
// the design data outlives the test.)
TEST_F(ScanChoice, CandidatesWithoutACursorItemByPhase) {
  tsc_files();
  scanned->curs_itm = 0;
  // The principal file's compiled record, and area 11 with the phase.
  std::vector<uint8_t> pcf_cfi = tsc_cfi("HEADS   ");
  PiFileArea fa{};
  fa.cfi = pcf_cfi.data();
  std::vector<uint8_t> area11(kPdf11CancelOk + 1, ' ');
  std::vector<uint8_t*> slots(12, nullptr);
  slots[11] = area11.data();
  scanned->ira_slots = slots.data();
  scanned->ira_slot_count = 11;
  scanned->pcf_fa = reinterpret_cast<uint8_t*>(&fa);
  struct Case {
    uint8_t phase;
    bool stmts;
    std::vector<std::string> names;  // the candidates' files in order
    uint8_t setup_kind;              // the set-up's choice when the list is one file
  } cases[] = {
      {0, true, {"ORDERS  ", "PARTS   "}, 0},
      {1, true, {"HEADS   ", "ORDERS  ", "PARTS   "}, 0},
      {2, true, {"ORDERS  ", "PARTS   "}, 0},
      {6, true, {"HEADS   ", "ORDERS  ", "PARTS   "}, 0},
      {1, false, {"HEADS   "}, SCAN_KIND_PCF},
      {2, false, {}, SCAN_KIND_NONE},
      {6, false, {"HEADS   "}, SCAN_KIND_PCF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.phase) + (c.stmts ? " with statements" : " alone"));
    area11[kPdf11Phase] = c.phase;
    if (c.stmts) stmt_files({"ORDERS  ", "PARTS   "});
    ScanCand cands[kScanCandMax];
    size_t count = 99;
    ASSERT_TRUE(scan_candidates(scanned, cands, &count, nullptr));
    ASSERT_EQ(count, c.names.size());
    const size_t pcf = c.names.size() > 0 && c.names[0] == "HEADS   " ? 1 : 0;
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(cands[i].name, 8), c.names[i]) << i;
      EXPECT_EQ(cands[i].kind, i < pcf ? SCAN_KIND_PCF : SCAN_KIND_STMT) << i;
      EXPECT_EQ(cands[i].index, i < pcf ? 0 : i - pcf) << i;
      EXPECT_EQ(std::string(cands[i].db, 3), "DB1");
    }
    if (pcf == 1) {
      EXPECT_EQ(std::string(cands[0].title, 30), pad("Heads", 30));
    }
    if (count >= 2) {
      EXPECT_EQ(std::string(cands[pcf].title, 30), pad("Orders", 30));
      EXPECT_EQ(std::string(cands[pcf + 1].title, 30), pad("Parts", 30));
    }
    if (!c.stmts) {
      // Through the set-up: the principal file has no open stream here, so
      // each is no scan; the choice byte tells phase 2 from phases 1 and 6.
      PCB* dialog_pcb = pi_pcb_new();
      put_le32(dialog_pcb->invoc + INVOC_PCB, pi_pcb_handle(scanned));
      PCB* caller = pi_pcb_new();
      put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(dialog_pcb));
      std::memset(scan_rec, ' ', sizeof scan_rec);
      EXPECT_EQ(rt_scan_setup(caller, scan_rec, entry), 1);
      EXPECT_EQ(scan_rec[SCANREC_STATUS], kScanStatusNone);
      EXPECT_EQ(scan_rec[SCANREC_KIND], c.setup_kind);
      EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
      EXPECT_EQ(dialog.runs, 0);
      pi_pcb_free(caller);
      pi_pcb_free(dialog_pcb);
    }
    drop_stmt_files();
  }
  scanned->pcf_fa = nullptr;
  scanned->ira_slots = nullptr;
  scanned->ira_slot_count = 0;
}

}  // namespace

namespace {

// An alphanumeric item with a token group that is a segment of the
// principal file's key and starts a data look-up, in a process with a SCAN
// statement: the principal file, the look-up's file, the statement's file
// and the tokens, in that order; the principal file only where the key
// segment rule lets it in (phase 1 any key, phase 6 the current key).
TEST_F(ScanChoice, KeySegmentWithLookupStatementAndTokens) {
  compiled_file(1, "WORK", std::vector<uint8_t>(10, ' '), std::vector<uint8_t>(10, ' '));
  tsc_files(false);
  ASSERT_NE(module.em, nullptr);
  scanned->module = &module;
  // The key table: field 5 is a segment of key 2.
  uint8_t pk[kPcfKeySize] = {};
  put_le16(pk + PCFK_KEY, 2);
  put_le16(pk + PCFK_FLD, 5);
  write(emrec_arb(module.em, EM_PCF_KEY_H), pk, kPcfKeySize);
  // The look-up over CUSTOMER, its file area in area 12.
  uint8_t cd[kCdluSize] = {};
  put_le16(cd + CDLU_NO, 1);
  put_le32(cd + CDLU_FIRST_ITM, 2);
  put_le32(cd + CDLU_HDL_DLN, 12);
  write(emrec_arb(module.em, em_handle_off(EMS_CDLU)), cd, kCdluSize);
  std::vector<uint8_t> pcf_cfi = tsc_cfi("HEADS   "), dlu_cfi = tsc_cfi("CUSTOMER");
  PiFileArea pcf_fa{}, dlu_fa{};
  pcf_fa.cfi = pcf_cfi.data();
  dlu_fa.cfi = dlu_cfi.data();
  std::vector<uint8_t> area11(kPdf11CancelOk + 1, ' ');
  std::vector<uint8_t*> slots(13, nullptr);
  slots[11] = area11.data();
  slots[12] = reinterpret_cast<uint8_t*>(&dlu_fa);
  scanned->ira_slots = slots.data();
  scanned->ira_slot_count = 12;
  scanned->pcf_fa = reinterpret_cast<uint8_t*>(&pcf_fa);
  std::vector<uint8_t> citm(kCitmSize, 0);
  put_le16(citm.data() + CITM_NO, 2);
  citm[CITM_CNV + cnv_off::type] = 1;
  put_le32(citm.data() + CITM_CNV + cnv_off::alp_tok_grp, 7);
  put_le16(citm.data() + CITM_PCF_FLD, 5);
  put_le16(citm.data() + CITM_DLU, 1);
  std::vector<PiItmEnt> items(3);
  items[2].itm = citm.data();
  scanned->itm_tbl = items.data();
  scanned->itm_cnt = 2;
  scanned->curs_itm = 2;
  stmt_files({"PARTS   "});
  const std::vector<std::pair<uint8_t, const char*>> four = {{SCAN_KIND_PCF, "Heads"},
                                                             {SCAN_KIND_LOOKUP, "Customers"},
                                                             {SCAN_KIND_STMT, "Parts"},
                                                             {SCAN_KIND_TOKEN, ""}};
  const std::vector<std::pair<uint8_t, const char*>> three(four.begin() + 1, four.end());
  struct Case {
    uint8_t phase;
    uint16_t key;  // the principal file's current key
    const std::vector<std::pair<uint8_t, const char*>>* want;
  } cases[] = {{1, 0, &four}, {6, 2, &four}, {6, 0, &three}, {2, 2, &three}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.phase) + " key " + std::to_string(c.key));
    area11[kPdf11Phase] = c.phase;
    pcf_fa.key_no = c.key;
    ScanCand cands[kScanCandMax];
    size_t count = 99;
    ASSERT_TRUE(scan_candidates(scanned, cands, &count, nullptr));
    ASSERT_EQ(count, c.want->size());
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(cands[i].kind, (*c.want)[i].first) << i;
      EXPECT_EQ(cands[i].index, 0) << i;
      if (cands[i].kind != SCAN_KIND_TOKEN) {
        EXPECT_EQ(std::string(cands[i].title, 30), pad((*c.want)[i].second, 30)) << i;
      }
    }
  }
  drop_stmt_files();
  scanned->itm_tbl = nullptr;
  scanned->pcf_fa = nullptr;
  scanned->ira_slots = nullptr;
  scanned->ira_slot_count = 0;
  scanned->module = nullptr;
}

}  // namespace
