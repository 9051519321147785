// Opening a process's files at its start and the report of a file error
// that cancels it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "interp/interp_testseam.h"
#include "interp/interp.h"
#include "pi_fixture.h"
#include "procrt/internal/pifile.h"
#include "rtlib/rtlib.h"

namespace {

TEST(PiOpenOpt, DeferredUnlessAnOrdinaryFileOpensAtStart) {
  struct Case {
    uint8_t kind;
    uint32_t opt;
    const char* ap;
    bool preopen;
    uint32_t added;
  } cases[] = {
      {FI_KIND_DISK, 0, "TST", true, kPiOptOpen},
      {FI_KIND_DISK, 0, "TST", false, kPiOptDefer},  // KIVO_DEFER_OPEN_FILES
      {FI_KIND_DISK, FI_OPT_TMP, "TST", true, kPiOptDefer},
      {FI_KIND_MEM, 0, "TST", true, kPiOptDefer},
      {FI_KIND_DISK, 0, "0DN", true, kPiOptDefer},
      {FI_KIND_DISK, 0, "0DO", true, kPiOptDefer},
      {FI_KIND_DISK, 0, "0LA", true, kPiOptOpen},
  };
  for (const Case& c : cases) {
    uint32_t want = c.opt | FI_OPT_PROC | c.added;
    EXPECT_EQ(pi_open_opt(c.kind, c.opt, c.ap, c.preopen), want) << c.ap << " " << int(c.kind) << " " << c.opt;
  }
}

// A file of "0DO" takes the whole identity the OLDPATH record holds and
// keeps its structure dates; a record that names no file yet (blank or
// still zero) leaves the descriptor as it was.
TEST(PiOldPath, TheRecordNamesTheFileOrLeavesItAlone) {
  PATH named{};
  std::memcpy(named.path_ap, "0XY01DDCUST  XDB0XY01", 21);
  named.path_type = PATH_TYPE_DATA;
  PATH blank = named;
  std::memset(blank.path_nam, ' ', 8);
  PATH zero{};
  struct Case {
    const PATH* rec;
    bool taken;
  } cases[] = {{&named, true}, {&blank, false}, {&zero, false}, {nullptr, false}};
  for (const Case& c : cases) {
    FDB f{};
    std::memcpy(f.fdb_path.path_ap, "0DO00DDCUST  ", 13);
    f.fdb_date[0] = 7;
    f.fdb_date[1] = 9;
    const FDB before = f;
    EXPECT_EQ(pi_old_path(&f, reinterpret_cast<const uint8_t*>(c.rec)), c.taken);
    const PATH& want = c.taken ? named : before.fdb_path;
    EXPECT_EQ(std::memcmp(&f.fdb_path, &want, sizeof(PATH)), 0);
    EXPECT_EQ(f.fdb_date[0], 7u);
    EXPECT_EQ(f.fdb_date[1], 9u);
  }
}

TEST(PiOpenOpt, SwitchesAreReadOnceAndReset) {
  unsetenv("KIVO_DEFER_OPEN_FILES");
  pi_file_switches_reset();
  EXPECT_FALSE(pi_defer_open_files());
  setenv("KIVO_DEFER_OPEN_FILES", "1", 1);
  EXPECT_FALSE(pi_defer_open_files());  // read once
  pi_file_switches_reset();
  EXPECT_TRUE(pi_defer_open_files());
  unsetenv("KIVO_DEFER_OPEN_FILES");
  pi_file_switches_reset();
}

int message_reader(const char*, const char*, uint32_t number, LaMsg* out) {
  std::string t;
  if (number == 300270) t = "File cannot be opened";
  else if (number == 200340) t = "File not found";
  else return 0;
  out->severity = number == 300270 ? 2 : 0;
  out->len = uint16_t(t.size());
  std::memcpy(out->text, t.data(), t.size());
  return 1;
}

class PiFile : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    unsetenv("KIVO_DEFER_OPEN_FILES");
    unsetenv("KIVO_ACCESS_ALL_FILES");
    pi_file_switches_reset();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    la_set_msg_reader(message_reader);
    ASSERT_EQ(la_slct(const_cast<char*>("ENG"), 1), 1);
  }
  void TearDown() override {
    la_set_msg_reader(nullptr);
    unsetenv("KIVO_DEFER_OPEN_FILES");
    pi_file_switches_reset();
    PiSession::TearDown();
  }
  // A process with one file of TST: its handle area 1000007 (data layout
  // 1) and record area 1000008 (data layout 2).
  void one_file(const FDB& f, uint8_t flags) {
    layouts({{1, "TST", 7, 1, 0, 68, 1}, {1, "TST", 8, 0, 0, f.fdb_rlen, 2}});
    cfi(f, 1, 1000008, 1000007, flags);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  }
  // The same for a memory file that exists, with the access asked.
  void existing_file(uint8_t acc) {
    FDB f = file("ORDERS  ", FI_KIND_MEM, acc, 30);
    FDB made = f;
    ASSERT_EQ(FM_CREATE(&made, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1);
    one_file(f, kCfiRequired);
  }
  uint32_t open_files() {
    return MARK(MARK_PLAIN, [](void* p) { pi_open_fi(static_cast<PCB*>(p)); }, &pcb, ut_cleanup);
  }
  PiFileArea* area() { return pi_file_area(pcb.ira_slots[1]); }
  std::string shown() {
    const uint8_t* rec = MADDR(ii_err_dspl_arb(), 1);
    return rec != nullptr ? std::string(reinterpret_cast<const char*>(rec), kErrDsplLen) : std::string();
  }
};

TEST_F(PiFile, FileOpensIntoItsAreasAndRecordsTheProcess) {
  existing_file(1);
  EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
  ASSERT_NE(area()->arb, nullptr);
  EXPECT_EQ(area()->open_kind, kPiOpenNone);
  EXPECT_EQ(area()->arb->arb_owner, &pcb);
  EXPECT_EQ(area()->arb->arb_rec, pcb.ira_slots[2]);
  EXPECT_EQ(area()->arb->arb_rlen, 30);
  // Opened once: a second call leaves the handle.
  ARB* first = area()->arb;
  EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
  EXPECT_EQ(area()->arb, first);
}

// A work file is created in the owner's scope and opened.
TEST_F(PiFile, WorkFileIsCreatedAndOpened) {
  FDB f = file("WORK    ", FI_KIND_MEM, 15, 30);
  f.fdb_opt = FI_OPT_TMP;
  one_file(f, 0);
  EXPECT_EQ(area()->open_kind, kPiOpenWork);
  EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
  ASSERT_NE(area()->arb, nullptr);
  EXPECT_EQ(area()->open_kind, kPiOpenNone);
  EXPECT_EQ(area()->arb->arb_rec, pcb.ira_slots[2]);
}

// The module's principal file: the process's PCF file area, and two
// record buffers for the types that read it.
TEST_F(PiFile, PrincipalFileGetsRecordBuffersByType) {
  struct Case {
    uint8_t type;
    bool buffers;
  } cases[] = {{PT_INPUT, true}, {PT_OUTPUT, true}, {PT_TBLSRC, true}, {PT_MENU, false}, {PT_SUBR, false}};
  existing_file(1);
  put_le32(pc.em + EM_PCF_AREA, 1000008);
  std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
  for (const Case& c : cases) {
    pcb.invoc[INVOC_TYPE] = c.type;
    pcb.pcf_fa = nullptr;
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
    EXPECT_EQ(pcb.pcf_fa, pcb.ira_slots[1]) << int(c.type);
    EXPECT_EQ(area()->buf[0] != nullptr && area()->buf[1] != nullptr, c.buffers) << int(c.type);
    // They are the file's start- and end-key buffers too: 255 bytes at
    // least, whatever the record length (30 here).
    for (uint8_t* b : area()->buf) {
      if (b != nullptr) {
        EXPECT_GE(dbg_get_len(b), 255u) << int(c.type);
      }
    }
    pi_free_data(&pcb, 1);
  }
}

// The principal file's stream: attached for the process, reading into the
// record area by the invocation's key, whose description goes to area 11.
TEST_F(PiFile, PrincipalFileStreamIsAttached) {
  existing_file(1);
  pi_free_data(&pcb, 1);  // placed again below with area 11
  std::vector<PiDlf> more = {{1, "TST", 7, 1, 0, 68, 1}, {1, "TST", 8, 0, 0, 30, 2}};
  for (uint32_t no = 3; no <= 11; ++no) more.push_back({0, "0LA", no, 0, 0, 100, no});
  layouts(more);
  put_le32(pc.em + EM_PCF_AREA, 1000008);
  std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
  std::memcpy(pc.em + EM_KEY_ELEMS + 22 * 2, "ORDER NUMBER          ", 22);
  struct Case {
    uint8_t type;
    bool stream;
  } cases[] = {{PT_INPUT, true}, {PT_QUERY, true}, {PT_FILE, false}};
  for (const Case& c : cases) {
    pcb.invoc[INVOC_TYPE] = c.type;
    pcb.invoc[INVOC_KEY_NO] = 2;
    pcb.pcf_fa = nullptr;
    pcb.pcf_strm = nullptr;
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
    ASSERT_EQ(pcb.pcf_strm != nullptr, c.stream) << int(c.type);
    if (c.stream) {
      EXPECT_EQ(pcb.pcf_strm->arb_owner, &pcb);
      EXPECT_EQ(pcb.pcf_strm->arb_rec, pcb.ira_slots[2]);
      EXPECT_EQ(pcb.pcf_strm->arb_key_no, 2);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(pcb.ira_slots[11] + kPdf11KeyDesc), 12), "ORDER NUMBER");
    }
    pi_free_data(&pcb, 1);  // detaches the stream and closes the file
    EXPECT_EQ(pcb.pcf_strm, nullptr);
  }
}

TEST_F(PiFile, OptionalFileThatFailsLeavesItsHandleNullAndTheProcessRuns) {
  one_file(file("NOFILE  ", FI_KIND_DISK, 1, 30), 0);
  for (bool defer : {false, true}) {
    if (defer) setenv("KIVO_DEFER_OPEN_FILES", "1", 1);
    pi_file_switches_reset();
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    EXPECT_EQ(open_files(), uint32_t(INVOC_OK)) << defer;
    EXPECT_EQ(area()->arb, nullptr) << defer;
    EXPECT_EQ(area()->open_kind, kPiOpenNone) << defer;
    pi_free_data(&pcb, 1);
  }
}

TEST_F(PiFile, RequiredFileThatFailsCancelsTheProcessWithTheErrorDisplay) {
  one_file(file("NOFILE  ", FI_KIND_DISK, 1, 30), kCfiRequired);
  EXPECT_EQ(open_files(), uint32_t(INVOC_CANCEL));
  EXPECT_EQ(invoc_result(pcb.invoc), uint32_t(INVOC_CANCEL));
  std::string rec = shown();
  ASSERT_EQ(rec.size(), kErrDsplLen);
  EXPECT_EQ(rec.substr(1, 11), "TSTNOFILE  ");
  EXPECT_EQ(rec.substr(15, 3), "TST");
}

// The path a file opens under: the current database of area 9 for an
// ordinary disk file (the error display shows what the open was given).
TEST_F(PiFile, PathTakesTheCurrentDatabaseOrApplication) {
  struct Case {
    const char* ap;
    uint8_t kind;
    const char* want;  // the display's file application, name and database
  } cases[] = {
      {"TST", FI_KIND_DISK, "TSTNOFILE  DB9"},
  };
  uint16_t no = 0;
  for (const Case& c : cases) {
    FDB f = file("NOFILE  ", c.kind, 1, 30);
    std::memcpy(f.fdb_path.path_ap, c.ap, 3);
    // Each case its own compiled record and areas.
    ++no;
    std::vector<PiDlf> l = {{1, c.ap, 10u * no + 7, 1, 0, 68, 1}, {1, c.ap, 10u * no + 8, 0, 0, 30, 2}};
    for (uint32_t n = 3; n <= 9; ++n) l.push_back({0, "0LA", n, 0, 0, 200, n});
    layouts(l);
    cfi(f, no, 1000000 + 10 * no + 8, 1000000 + 10 * no + 7, kCfiRequired);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    std::memcpy(pcb.ira_slots[9] + kPdf9CurDb, "DB9", 3);
    std::memcpy(pcb.ira_slots[9] + kPdf9CurAp, "CAP", 3);
    std::memcpy(pcb.ira_slots[9] + kPdf9CurVer, "07", 2);
    EXPECT_EQ(open_files(), uint32_t(INVOC_CANCEL)) << c.ap;
    EXPECT_EQ(shown().substr(1, 14), c.want) << c.ap << " " << int(c.kind);
    pi_free_data(&pcb, 1);
  }
}

// A module that lays out no area 9: the file's database is the process's
// own, as for the file instructions, never a blank one.
TEST_F(PiFile, WithoutArea9ThePathTakesTheProcesssDatabase) {
  FDB f = file("NOFILE  ", FI_KIND_DISK, 1, 30);
  std::vector<PiDlf> l = {{1, "TST", 7, 1, 0, 68, 1}, {1, "TST", 8, 0, 0, 30, 2}};
  for (uint32_t n = 3; n <= 8; ++n) l.push_back({0, "0LA", n, 0, 0, 200, n});
  layouts(l);
  cfi(f, 1, 1000008, 1000007, kCfiRequired);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  std::memcpy(pcb.db, "DBP", 3);
  EXPECT_EQ(open_files(), uint32_t(INVOC_CANCEL));
  EXPECT_EQ(shown().substr(1, 14), "TSTNOFILE  DBP");
  pi_free_data(&pcb, 1);
}

TEST_F(PiFile, FileWithoutAccessIsNotOpened) {
  existing_file(0);
  EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
  EXPECT_EQ(area()->arb, nullptr);
  // Unless every file is given every access.
  setenv("KIVO_ACCESS_ALL_FILES", "1", 1);
  pi_file_switches_reset();
  area()->open_kind = kPiOpenFile;
  EXPECT_EQ(open_files(), uint32_t(INVOC_OK));
  unsetenv("KIVO_ACCESS_ALL_FILES");
  pi_file_switches_reset();
  EXPECT_NE(area()->arb, nullptr);
}

// The ERROR DISPLAY of a file error: every byte.
TEST_F(PiFile, ErrorDisplayOfAFileError) {
  struct Case {
    const char* ap;
    const char* want_ap;
    bool db;
  } cases[] = {{"TST", "TST", true}, {"0AD", "SRC", false}, {"0LA", "---", false}, {"0SA", "0SA", false}};
  invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDER ENTRY", 'k');
  for (const Case& c : cases) {
    FDB f = file("ORDERS  ", FI_KIND_DISK, 1, 30);
    std::memcpy(f.fdb_path.path_ap, c.ap, 3);
    std::memcpy(f.fdb_path.path_db, "DB1", 3);
    std::memcpy(f.fdb_path.path_src_ap, "SRC", 3);
    struct Args {
      PCB* pcb;
      FDB* f;
    } args{&pcb, &f};
    uint32_t r = MARK(MARK_PLAIN, [](void* p) {
      auto* a = static_cast<Args*>(p);
      pi_fi_err(a->pcb, a->f, 300270, 200340);
    }, &args, ut_cleanup);
    EXPECT_EQ(r, uint32_t(INVOC_CANCEL));
    std::string want(kErrDsplLen, ' ');
    want[0] = char(2);  // the message's severity
    want.replace(1, 3, c.want_ap);
    want.replace(4, 8, "ORDERS  ");
    if (c.db) want.replace(12, 3, "DB1");
    want.replace(15, 3, "TST");
    want.replace(18, 11, "ORDER ENTRY");
    want[48] = char(PT_INPUT);
    std::string text = shown().substr(49, 608);
    size_t used = text.find_last_not_of(' ') + 1;
    ASSERT_GE(used, 21u);
    EXPECT_EQ(text.substr(used - 21, 21), "File cannot be opened");
    want.replace(49, used, text.substr(0, used));
    std::string status = shown().substr(657, 608);
    size_t sused = status.find_last_not_of(' ') + 1;
    ASSERT_GE(sused, 14u);
    EXPECT_EQ(status.substr(sused - 14, 14), "File not found");
    want.replace(657, sused, status.substr(0, sused));
    EXPECT_EQ(shown(), want) << c.ap;
  }
  // Without a file: question marks for the file's application and name.
  uint32_t r = MARK(MARK_PLAIN, [](void* p) { pi_fi_err(static_cast<PCB*>(p), nullptr, 300270, 200340); }, &pcb,
                    ut_cleanup);
  EXPECT_EQ(r, uint32_t(INVOC_CANCEL));
  EXPECT_EQ(shown().substr(1, 14), "???????????   ");
}

}  // namespace

namespace {

// The sort entries of a saved query from the family's QSORT file.
class PiSortEntries : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    layouts({});
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "REPORT", 'k');
    std::memcpy(pcb.invoc + INVOC_SQ_AP, "TST", 3);
    std::memcpy(pcb.invoc + INVOC_SQ_NAME, "Q1                            ", 30);
  }
  void qsort_file() {
    FDB f;
    INIT_QSORT_FDB(&f, k, s, pcb.pool->scope);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    arb = f.fdb_arb;
  }
  // A QSORT record of query `q`: its SORT word (part of the key), field,
  // occurrence, used flag and the switches at 70-74.
  void sort(const char* q, uint32_t word, const char* field, uint16_t occ, char used, const char* sw) {
    std::string r(kQsortSize, ' ');
    r.replace(QSORT_AP, 3, "TST");
    r.replace(QSORT_NAME, std::strlen(q), q);
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    put_le32(p + QSORT_LEVEL, word);
    r.replace(QSORT_FLD_AP, 3, "TST");
    r.replace(QSORT_FLD_NAME, std::strlen(field), field);
    put_le16(p + QSORT_OCC, occ);
    r.replace(70, 5, sw);
    r[QSORT_ACTIVE] = used;
    ASSERT_EQ(fm_put_rec(arb, p, kQsortSize), 1);
  }
  std::string entry_text(uint32_t i) const {
    const uint8_t* e = pcb.sort_entries + size_t(i) * kSortEntrySize;
    std::string flags;
    for (int f = 0; f < 5; ++f) flags += char('0' + e[SORT_FLAGS + f]);
    return std::string(reinterpret_cast<const char*>(e), 3) + "/" +
           std::string(reinterpret_cast<const char*>(e + SORT_FIELD), 8) + "/" +
           std::to_string(get_le16(e + SORT_COUNT)) + "/" + (e[SORT_FLAGS] == ' ' ? "-----" : flags);
  }
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  ARB* arb = nullptr;
};

// Bytes 70, 71, 73, 72, 74 of the record become the five flags.
TEST_F(PiSortEntries, UsedSortsBecomeEntries) {
  qsort_file();
  sort("Q1", 0, "CUSTOMER", 0, '1', "10100");
  sort("Q1", 1, "SKIPPED", 0, '0', "11111");
  sort("Q1", 2, "AMOUNT", 3, '1', "01011");
  sort("Q2", 4, "REGION", 2, '1', "00001");
  sort("Q2", 5, "CITY", 0, '1', "11000");
  struct Case {
    const char* query;
    std::vector<std::string> want;
  } cases[] = {
      {"Q1", {"TST/CUSTOMER/1/10010", "TST/AMOUNT  /3/01101"}},
      // A first record with a level word: a blank entry of count 0 first.
      {"Q2", {"   /        /0/-----", "TST/REGION  /2/00001", "TST/CITY    /1/11000"}},
      {"Q3", {}},
  };
  for (const Case& c : cases) {
    std::memset(pcb.invoc + INVOC_SQ_NAME, ' ', 30);
    std::memcpy(pcb.invoc + INVOC_SQ_NAME, c.query, 2);
    bld_rng(&pcb);
    ASSERT_EQ(pcb.sort_count, c.want.size()) << c.query;
    for (uint32_t i = 0; i < pcb.sort_count; ++i) EXPECT_EQ(entry_text(i), c.want[i]) << c.query << " " << i;
  }
  FM_CLOSE(arb, 0);
}

TEST_F(PiSortEntries, NoQueryFileNoEntries) {
  bld_rng(&pcb);
  EXPECT_EQ(pcb.sort_count, 0u);
  EXPECT_EQ(pcb.sort_entries, nullptr);
}

}  // namespace
