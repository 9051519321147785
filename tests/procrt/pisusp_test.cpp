// Suspending a submitted process into its SESSION file and resuming it:
// the records in their order, the header's bytes, the work files with
// their descriptors, and a round trip in which the resumed process finds
// its areas and its work file's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/layouts.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "executors/executors_testseam.h"
#include "session/sesproc.h"
#include "procrt/internal/piexec.h"
#include "susp_fixture.h"

namespace {

SessRecs thirteen_categories() {
  SessRecs r;
  for (uint32_t c = 0; c < 13; ++c) r.push_back(u32(c));
  return r;
}

TEST_F(PiSusp, NothingOwnedWritesHeaderPendingQueriesSaasAndThirteenCategories) {
  layouts({});
  pi_suspend(&pcb);
  SessRecs got = records(first_name());
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[0].size(), size_t(kSessHdrSize));
  EXPECT_EQ(got[1], std::string(1, '\1'));  // the pending queries: none, the end of the list
  EXPECT_EQ(got[2], "SAAS");
  EXPECT_EQ(SessRecs(got.begin() + 3, got.end()), thirteen_categories());
}

TEST_F(PiSusp, HeaderBytes) {
  layouts({});
  for (int i = 0; i < kInvocSize; ++i) pcb.invoc[i] = uint8_t('a' + i % 26);
  invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
  pcb.invoc[INVOC_KIND] = INVOC_TYPE_REL;
  pcb.invoc[INVOC_SUBMIT] = 1;
  put_le32(pcb.invoc + INVOC_VAL_LEN, 40);
  std::memcpy(pcb.db, "XDB", 3);
  pb_set_qry_id(61);
  pi_suspend(&pcb);
  std::string h = records(first_name()).at(0);
  ASSERT_EQ(h.size(), 160u);
  // The process's bytes where the header keeps them.
  auto as_was = [](int at, int n) {
    std::string t;
    for (int i = at; i < at + n; ++i) t += char('a' + i % 26);
    return t;
  };
  const struct {
    int at;
    std::string want;
  } fields[] = {
      {0, "TST01"},
      {5, std::string(1, char(PT_OUTPUT))},
      {6, "ORDERS                        "},
      {36, std::string("\2", 1)},  // detached
      {37, as_was(37, 3)},
      {40, std::string("\0", 1)},  // no submit flag
      {41, as_was(41, 7)},
      {48, std::string(8, '\0')},  // window surfaces
      {56, as_was(56, 4)},
      {60, std::string(4, '\0')},  // invoker
      {64, as_was(64, 44)},         // up to the key count
      {108, std::string(8, '\0')},  // key segments, value descriptors
      {116, u32(40)},
      {120, std::string(4, '\0')},  // value area
      {124, as_was(124, 20)},
      {144, "k"},
      {145, as_was(145, 3)},
      {148, "XDB"},  // no area 9: the PCB's database
      {151, std::string(1, '\0')},
      {152, u32(40)},
      {156, u32(61)},
  };
  for (const auto& f : fields) EXPECT_EQ(h.substr(size_t(f.at), f.want.size()), f.want) << "offset " << f.at;
}

// A work file is written as its FDB, its key descriptors, one record of
// segments per key, then its records as a saved file. A work file that was
// deleted is not there.
TEST_F(PiSusp, WorkFilesWithTheirDescriptorsAndNotADeletedOne) {
  layouts({});
  SDB s;
  init_sdb_func(&s, 0, 0, 4, SDB_TEXT, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, &s, 1);
  ARB* kept = nullptr;
  for (const char* name : {"WKEPT   ", "WGONE   "}) {
    FDB f = file(name, FI_KIND_MEM, 15, 8);
    f.fdb_kdb = &k;
    f.fdb_nkey = 1;
    f.fdb_org = FI_ORG_INDEXED;
    f.fdb_opt = FI_OPT_TMP | FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
    f.fdb_path.path_tmp_no = com->com_gbl_scope;
    ASSERT_EQ(fm_create(&f, com->com_gbl_scope), 1) << f.fdb_stat;
    for (const char* r : {"BBBBrec2", "AAAArec1"})
      ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r), 8), 1);
    if (name[1] == 'G')
      ASSERT_EQ(FM_CLOSE(f.fdb_arb, ARB_CLOSE_SCRATCH), 1);
    else
      kept = f.fdb_arb;
  }
  pi_suspend(&pcb);
  SessRecs got = records(first_name());
  ASSERT_GE(got.size(), 2u + 3 + 1 + 14);
  const std::string& fdb = got[2];
  ASSERT_EQ(fdb.size(), fdbfmt::kSize);
  EXPECT_EQ(fdb.substr(fdbfmt::kNam, 8), "WKEPT   ");
  EXPECT_EQ(uint8_t(fdb[fdbfmt::kNkey]), 1);
  EXPECT_EQ(fdb.substr(fdbfmt::kKdb, 4), std::string(4, '\0'));  // no address
  ASSERT_EQ(got[3].size(), kdbfmt::kSize);
  EXPECT_EQ(uint8_t(got[3][kdbfmt::kNseg]), 1);
  ASSERT_EQ(got[4].size(), sdbfmt::kSize);
  EXPECT_EQ(uint8_t(got[4][sdbfmt::kLen]), 4);
  // The saved file (the memory file's own form) up to "SAAS": no other file.
  auto saas = std::find(got.begin(), got.end(), "SAAS");
  ASSERT_NE(saas, got.end());
  SessRecs saved(got.begin() + 5, saas);
  EXPECT_EQ(std::count_if(saved.begin(), saved.end(), [](const std::string& r) { return r.size() == fdbfmt::kSize; }),
            0);
  auto a = std::find(saved.begin(), saved.end(), "AAAArec1");
  ASSERT_NE(a, saved.end());
  ASSERT_NE(a + 1, saved.end());
  EXPECT_EQ(a[1], "BBBBrec2");
  EXPECT_EQ(SessRecs(saas + 1, got.end()), thirteen_categories());
  FM_CLOSE(kept, 0);
}

// The storage records a process owns follow their category's number: the
// head with entry 0, every entry, and the contents of each area that has
// data (a file area's as zeros: it holds addresses).
TEST_F(PiSusp, StorageRecordsFollowTheirCategory) {
  layouts({{1, "TST", 2, 0, 0, 6, 1}, {1, "TST", 3, 1, 0, 16, 2}});
  cfi(file("ORDERS  ", FI_KIND_MEM, 1, 40), 1, 1000009, 1000003);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  std::memcpy(pcb.ira_slots[1], "VALUE1", 6);
  pi_suspend(&pcb);
  SessRecs got = records(first_name());
  // header, pending, SAAS, category 0, category 1 and its record, 2 to 12.
  ASSERT_EQ(got.size(), 3u + 2 + 1 + 4 + 2 + 11);
  EXPECT_EQ(got[4], u32(1));
  std::string head = got[5];
  ASSERT_EQ(head.size(), size_t(kSessSaaFirst));
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(head.data()) + SESS_SAA_LAST), 3u);
  EXPECT_EQ(head.substr(SESS_SAA_AP, 5), "TST01");
  EXPECT_EQ(head.substr(0, 4), std::string(4, '\0'));  // no owner address
  auto entry = [&](size_t i) { return reinterpret_cast<const uint8_t*>(got[6 + i].data()); };
  EXPECT_EQ(get_le32(entry(0) + SESS_ADB_DATA), 0u);
  EXPECT_EQ(get_le32(entry(2) + SESS_ADB_DATA), 1u);
  EXPECT_EQ(get_le16(entry(2) + SESS_ADB_LEN), 6);
  EXPECT_EQ(entry(3)[SESS_ADB_KIND], 1);
  EXPECT_EQ(got[10], "VALUE1");
  EXPECT_EQ(got[11], std::string(got[11].size(), '\0'));
  EXPECT_GE(got[11].size(), kPiFileAreaSize);
  EXPECT_EQ(got[12], u32(2));
}

// A second PCB of the same module, started while the session's name is
// set, takes the suspended one's areas and work file, and the name is
// blank again.
TEST_F(PiSusp, ResumedProcessFindsItsAreasAndWorkFile) {
  layouts({{1, "TST", 2, 0, 0, 8, 1}});
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  std::memcpy(pcb.ira_slots[1], "SAVED123", 8);
  FDB w = file("WORK    ", FI_KIND_MEM, 15, 8);
  w.fdb_opt = FI_OPT_TMP | FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
  w.fdb_path.path_tmp_no = com->com_gbl_scope;
  ASSERT_EQ(fm_create(&w, com->com_gbl_scope), 1);
  for (const char* r : {"record 1", "record 2"})
    ASSERT_EQ(fm_put_rec(w.fdb_arb, reinterpret_cast<const uint8_t*>(r), 8), 1);
  pb_set_qry_id(81);
  pi_suspend(&pcb);
  ASSERT_EQ(FM_CLOSE(w.fdb_arb, ARB_CLOSE_SCRATCH), 1);
  pi_free_data(&pcb, 1);
  pishr_reset_for_tests();
  pbqry_reset_for_tests();

  uint32_t res = 0;
  PCB* p = resumed_orders(&res);
  ASSERT_EQ(res, INVOC_OK) << ut_dbg;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->ira_slots[1]), 8), "SAVED123");
  EXPECT_EQ(std::string(os_session_name(), 8), "        ");
  EXPECT_EQ(pb_qry_id(), 81u);
  FDB r = file("WORK    ", FI_KIND_MEM, 15, 8);
  r.fdb_opt = FI_OPT_TMP | FI_OPT_NO_SYSDIR;
  r.fdb_path.path_tmp_no = com->com_gbl_scope;
  ASSERT_EQ(fm_open(&r, com->com_gbl_scope), 1) << r.fdb_stat;
  std::vector<std::string> recs;
  uint8_t buf[8];
  ARB* a = r.fdb_arb;
  a->arb_rec = buf;
  a->arb_rlen = 8;
  a->arb_key_no = 0xFF;
  a->arb_mod = ARB_FIRST;
  for (int ok = fm_read(a); ok; a->arb_mod = 0, ok = fm_rdnxt(a)) recs.emplace_back(reinterpret_cast<char*>(buf), 8);
  FM_CLOSE(a, 0);
  EXPECT_EQ(recs, (std::vector<std::string>{"record 1", "record 2"}));
  pi_free_data(p, 1);
  pi_pcb_free(p);
}

// A process resumed under a layout whose area is longer than the one it
// was suspended with finds its kept bytes in an area of the new length.
TEST_F(PiSusp, AResumedAreaGrowsToTheCurrentLayout) {
  suspend_saved();

  layouts({{1, "TST", 2, 0, 0, 24, 1}});
  uint32_t res = 0;
  PCB* p = resumed_orders(&res);
  ASSERT_EQ(res, INVOC_OK) << ut_dbg;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->ira_slots[1]), 8), "SAVED123");
  EXPECT_GE(mm_envelope(p->ira_slots[1])->size, 24u);
  std::memset(p->ira_slots[1] + 8, 'x', 16);  // the layout's whole length is the process's
  pi_free_data(p, 1);
  pi_pcb_free(p);
}

// The resumed process's own work file: the one the resume loaded opens
// with its records when the process opens its files (it is not created
// again over them, nor refused as existing).
TEST_F(PiSusp, TheResumedProcessOpensTheWorkFileTheResumeLoaded) {
  FDB w = file("WORK    ", FI_KIND_MEM, 15, 8);
  w.fdb_opt = FI_OPT_TMP;
  layouts({{1, "TST", 7, 1, 0, 68, 1}, {1, "TST", 8, 0, 0, 8, 2}});
  cfi(w, 1, 1000008, 1000007);
  auto open_files = [](PCB* p) {
    return MARK(MARK_PLAIN, [](void* q) { pi_open_fi(static_cast<PCB*>(q)); }, p, ut_cleanup);
  };
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  ASSERT_EQ(open_files(&pcb), uint32_t(INVOC_OK)) << ut_dbg;
  ARB* a = pi_file_area(pcb.ira_slots[1])->arb;
  ASSERT_NE(a, nullptr);
  for (const char* r : {"record 1", "record 2"}) ASSERT_EQ(fm_put_rec(a, reinterpret_cast<const uint8_t*>(r), 8), 1);
  pi_suspend(&pcb);
  ASSERT_EQ(FM_CLOSE(a, ARB_CLOSE_SCRATCH), 1);
  pi_file_area(pcb.ira_slots[1])->arb = nullptr;
  pi_free_data(&pcb, 1);
  pishr_reset_for_tests();

  PCB* p = pi_pcb_new();
  p->module = &module;
  invoc_name(p->invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
  os_set_session_name(first_name().c_str());
  ASSERT_EQ(MARK(MARK_PLAIN, [](void* q) { pi_shr_data(static_cast<PCB*>(q), com->com_gbl_scope, com->com_gbl_scope); }, p,
                 ut_cleanup),
            uint32_t(INVOC_OK))
      << ut_dbg;
  ASSERT_EQ(open_files(p), uint32_t(INVOC_OK)) << ut_dbg;
  ARB* r = pi_file_area(p->ira_slots[1])->arb;
  ASSERT_NE(r, nullptr);
  std::vector<std::string> recs;
  uint8_t buf[8];
  r->arb_rec = buf;
  r->arb_rlen = 8;
  r->arb_key_no = 0xFF;
  r->arb_mod = ARB_FIRST;
  for (int ok = fm_read(r); ok; r->arb_mod = 0, ok = fm_rdnxt(r)) recs.emplace_back(reinterpret_cast<char*>(buf), 8);
  EXPECT_EQ(recs, (std::vector<std::string>{"record 1", "record 2"}));
  pi_free_data(p, 1);
  pi_pcb_free(p);
}

// Without the session's name a new process initialises its areas.
TEST_F(PiSusp, WithoutTheSessionNameNothingIsResumed) {
  suspend_saved();
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pcb.ira_slots[1]), 8), std::string(8, '\0'));
}

// The submission: the script gets the session's name and the settings of
// predefined area 1; the background switch decides.
TEST_F(PiSusp, BackgroundSwitchOfASubmission) {
  std::vector<uint8_t> r1(kPdfSubmitEnd, ' ');
  uint8_t* slots[2] = {nullptr, r1.data()};
  PCB p{};
  p.ira_slots = slots;
  p.ira_slot_count = 1;
  const struct {
    uint8_t submit;
    char sw;
    int want;
  } cases[] = {{1, '1', 1}, {1, '0', 0}, {1, ' ', 0}, {0, '1', 0}};
  for (const auto& c : cases) {
    p.invoc[INVOC_SUBMIT] = c.submit;
    r1[kPdf1BgSwitch] = uint8_t(c.sw);
    EXPECT_EQ(pi_runs_in_background(&p), c.want) << int(c.submit) << c.sw;
  }
}

}  // namespace
