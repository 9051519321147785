// The loader's front door: where pl_get takes a module from (the cache, the
// EM file, a compile), what it leaves in the PCB, and what a module made
// inside a deeper level keeps once that level ended.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/pccmpl_fixture.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pl_fixture.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plget.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "support/screen_record.h"
#include "screen/screen.h"
#include "support/dictfiles.h"
#include "support/screen_model.h"

namespace {

class PlGet : public PlDesignSession {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    if (HasFatalFailure()) return;
    plget_reset_for_tests();
    log_ = ::testing::TempDir() + "plget_bld_" + std::to_string(getpid()) + ".log";
    std::remove(log_.c_str());
    setenv("KIVO_EM_BLD_LOG", log_.c_str(), 1);
    pi_sys_register("0LA", "EM BUILD ERRORS", [this](uint8_t* inv) {
      std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
      runs.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
      return uint32_t(INVOC_END);
    });
  }
  void TearDown() override {
    pi_sys_reset();
    unsetenv("KIVO_EM_BLD_LOG");
    std::remove(log_.c_str());
    plget_reset_for_tests();
    PlDesignSession::TearDown();
  }
  // Sets the PROCESS record's save flag of a process of TST 01 (its
  // naming stamp: day 9000, `hundredths`).
  void save_flag(uint8_t type, const char* proc, char flag, int hundredths = 300) {
    std::string text = std::string("process TST 01 ") + std::to_string(type) + " " + proc + " save=" + flag +
                       " stamp=9000," + std::to_string(hundredths) + "\n";
    std::string err;
    ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
  }
  // pl_get for a fresh PCB of a process of TST 01 in the session language.
  int get(PCB* p, uint8_t type, const char* proc, int report = 1) {
    *p = PCB{};
    invoc_name(p->invoc, "TST", "01", type, proc, 'k');
    std::memcpy(p->lang, com->com_lang, 3);
    return pl_get(p, report);
  }
  // Compiles so far (the build log's entries).
  int compiles() const {
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    for (size_t at = text.find("EM Build Log for"); at != std::string::npos; at = text.find("EM Build Log for", at + 1))
      ++n;
    return n;
  }
  // A module compiled and saved to its file, then the session's cache
  // emptied: its header (empty when it could not be had).
  std::vector<uint8_t> saved_then_forgotten(uint8_t type, const char* proc) {
    save_flag(type, proc, '1');
    PCB a;
    if (get(&a, type, proc) != 1) return {};
    std::vector<uint8_t> hdr(a.module->em, a.module->em + kEmBlkSize);
    plcache_reset_for_tests();
    return hdr;
  }
  // Whether the process's EM file can be read.
  bool on_disk(uint8_t type, const char* proc) {
    PCB p{};
    invoc_name(p.invoc, "TST", "01", type, proc, 'k');
    std::memcpy(p.lang, com->com_lang, 3);
    uint8_t dproc[kDprocSize];
    EXPECT_EQ(pi_get_dproc(dproc, "TST", "01", type, p.invoc + INVOC_NAME), 1);
    uint8_t* em = nullptr;
    p.module = nullptr;
    if (!load_em(dproc, &p, &em)) return false;
    pl_free_em(em);
    return true;
  }

  std::string log_;
  std::vector<std::string> runs;
};

// Each row: the save flag, then what two pl_get calls in one session and
// one after the cache was emptied (a new session) do.
TEST_F(PlGet, ModuleComesFromTheCacheTheFileOrACompile) {
  struct Case {
    const char* what;
    uint8_t type;
    const char* proc;  // each row its own process, so its own EM file
    int stamp;
    char flag;
    bool saved;        // the EM file exists after the first pl_get
    int compiles_new;  // compiles after the cache was emptied and pl_get ran again
  } cases[] = {
      {"flag 1: compiled once, then read from its file", PT_SUBR, "CHECKS", 300, '1', true, 1},
      {"flag 0: compiled at each first use, never written", PT_INPUT, "PLAIN", 400, '0', false, 2},
      {"other flag: the policy saves (no APPL or SYSPARM answer)", PT_INPUT, "NOKEY", 401, 'X', true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    save_flag(c.type, c.proc, c.flag, c.stamp);
    PCB a, b;
    ASSERT_EQ(get(&a, c.type, c.proc), 1) << a.result;
    ASSERT_NE(a.module, nullptr);
    ASSERT_NE(a.module->em, nullptr);
    EXPECT_EQ(compiles(), 1);
    EXPECT_EQ(on_disk(c.type, c.proc), c.saved);

    ASSERT_EQ(get(&b, c.type, c.proc), 1);
    EXPECT_EQ(b.result, kPlCacheHit);
    EXPECT_EQ(b.module, a.module);
    EXPECT_EQ(get_le32(a.module->em + EM_REFS), 2u);
    EXPECT_EQ(pl_cache_count(), 1u);
    EXPECT_EQ(compiles(), 1);

    plcache_reset_for_tests();
    PCB n;
    ASSERT_EQ(get(&n, c.type, c.proc), 1) << n.result;
    EXPECT_NE(n.result, kPlCacheHit);
    EXPECT_EQ(compiles(), c.compiles_new);
    EXPECT_EQ(get_le32(n.module->em + EM_REFS), 1u);
    EXPECT_TRUE(runs.empty());
  }
}

TEST_F(PlGet, MissingProcessAndFailedCompileGiveNoModule) {
  PCB p;
  EXPECT_EQ(get(&p, PT_SUBR, "NOSUCH", 0), 0);
  EXPECT_EQ(p.result, kMsgNoProcess);
  EXPECT_EQ(p.module, nullptr);

  // A failed compile lists its errors through "EM BUILD ERRORS" and leaves
  // its error number; nothing is cached or written.
  save_flag(PT_SUBR, "BADSTMT", '1');
  EXPECT_EQ(get(&p, PT_SUBR, "BADSTMT"), 0);
  EXPECT_NE(p.result, 0u);
  EXPECT_NE(p.result, kMsgNoProcess);
  EXPECT_EQ(p.module, nullptr);
  EXPECT_EQ(runs, (std::vector<std::string>{"EM BUILD ERRORS"}));
  EXPECT_EQ(pl_cache_count(), 0u);
  EXPECT_FALSE(on_disk(PT_SUBR, "BADSTMT"));
}

TEST_F(PlGet, CompileErrorListGetsItsOwnLanguage) {
  PCB p{};
  invoc_name(p.invoc, "0LA", "00", PT_INPUT, "EM BUILD ERRORS", 'k');
  std::memcpy(p.lang, "ENG", 3);
  EXPECT_EQ(pl_get(&p, 0), 0);  // not in this dictionary
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.lang), 3), "RRR");
}

// The build notice: a one-row window with message 300560 while a module
// compiles, rewritten with 300570 when it is then saved; none for a module
// read from its file or the cache, nor for a never-saved process of "0SA".
// The screen is shown once before the session's first notice.
TEST_F(PlGet, BuildNoticeWhileCompiling) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(dict_entries_text("0SA", "00") +
                                 "process 0SA 00 SUBR QUIET save=0 stamp=9000,800\n"
                                 "stmt 0SA 00 SUBR QUIET ep=1 END\n"
                                 "process 0SA 00 SUBR SAVED save=1 stamp=9000,801\n"
                                 "stmt 0SA 00 SUBR SAVED ep=1 END\n",
                             &err),
            1)
      << err;
  struct Case {
    const char* ap;
    uint8_t type;
    const char* proc;
    char flag;             // 0: the record as written above
    bool new_session;      // the cache emptied first
    int texts;             // texts the notice showed (0: no notice)
  } cases[] = {
      {"TST", PT_INPUT, "PLAIN", '0', false, 1},
      {"TST", PT_SUBR, "CHECKS", '1', false, 2},
      {"TST", PT_SUBR, "CHECKS", 0, false, 0},  // cached
      {"TST", PT_SUBR, "CHECKS", 0, true, 0},   // read from its file
      {"0SA", PT_SUBR, "QUIET", 0, false, 0},
      {"0SA", PT_SUBR, "SAVED", 0, false, 2},
  };
  wm::Tsrf* srf = wm::wm_create_srf(0, 80, com->com_gbl_scope);
  ASSERT_NE(srf, nullptr);
  com->com_cur_srf = srf->handle;
  const auto cols = com->com_scr_cols;
  com->com_scr_cols = 80;
  os_ready = 0;
  // The notice's texts as each show found them: a one-row window across
  // the screen at row 1 of the current surface.
  std::vector<std::string> texts;
  screen_watch_shows([&](const WmModelView& m) {
    for (const WmModelWindow& w : m.windows)
      if (w.srf == srf->handle && w.row == 1 && w.col == 1 && w.rows == 1 && w.cols == 80 && w.regions.size() == 1)
        texts.push_back(w.regions[0]);
  });
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ap) + " " + c.proc);
    if (c.flag) save_flag(c.type, c.proc, c.flag, c.type == PT_INPUT ? 400 : 300);
    if (c.new_session) plcache_reset_for_tests();
    screen_standin_calls().clear();
    texts.clear();
    PCB p{};
    invoc_name(p.invoc, c.ap, std::strcmp(c.ap, "TST") == 0 ? "01" : "00", c.type, c.proc, 'k');
    std::memcpy(p.lang, com->com_lang, 3);
    ASSERT_EQ(pl_get(&p, 1), 1) << p.result;
    EXPECT_EQ(os_ready, 1);
    std::string calls;
    // The translation's lines; the front end's own ("fe ...") come between.
    for (const std::string& l : screen_standin_calls())
      if (l.rfind("fe ", 0) != 0) calls += l + "\n";
    if (first) {
      EXPECT_EQ(calls.rfind("wm_show 0\n", 0), 0u) << calls;  // the screen first
    }
    first = false;
    EXPECT_EQ(int(texts.size()), c.texts) << calls;
    // The notice goes with the compile.
    for (const WmModelWindow& w : screen_model_view().windows) EXPECT_NE(w.srf, srf->handle);
  }
  screen_watch_shows(nullptr);
  wm::wm_destroy_srf(srf);
  com->com_cur_srf = 0;
  com->com_scr_cols = cols;
}

// A module that a deeper level asked for stays whole in the cache after
// that level ended.
void get_in_level(void* arg) {
  auto* p = static_cast<PCB*>(arg);
  pl_get(p, 1);
}

// A compile leaves no handle behind: a thousand compiles of a process, each
// module dropped again, end with the handle tables as they began.
TEST_F(PlGet, AThousandCompilesLeaveNoHandleBehind) {
  unsetenv("KIVO_EM_BLD_LOG");  // no build log of a thousand entries
  save_flag(PT_SUBR, "CHECKS", '0');
  // The PROCESS file stays open once a process record was read.
  uint8_t dproc[kDprocSize];
  ASSERT_EQ(pi_get_dproc(dproc, "TST", "01", PT_SUBR, reinterpret_cast<const uint8_t*>("CHECKS                        ")), 1);
  const size_t files = fm_arb_handles.live(), pcbs = pl_cache_count();
  for (int i = 0; i < 1000; ++i) {
    PCB p;
    ASSERT_EQ(get(&p, PT_SUBR, "CHECKS"), 1) << "compile " << i << ": " << p.result;
    ASSERT_NE(p.result, kPlCacheHit) << "compile " << i;
    uint8_t* em = p.module->em;
    pl_unref(&p);
    ASSERT_EQ(pl_discard(em), 1) << "compile " << i;
    ASSERT_EQ(fm_arb_handles.live(), files) << "compile " << i;
  }
  EXPECT_EQ(pl_cache_count(), pcbs);
}

// A start reads its process record from the PROCESS file it keeps open:
// one open for many reads, and each read gives the record as it now
// stands, also after another writer changed it.
TEST_F(PlGet, ProcessRecordIsReadAsItNowStandsThroughOneOpen) {
  const uint8_t* name = reinterpret_cast<const uint8_t*>("CHECKS                        ");
  uint8_t dproc[kDprocSize];
  save_flag(PT_SUBR, "CHECKS", '0');
  ASSERT_EQ(pi_get_dproc(dproc, "TST", "01", PT_SUBR, name), 1);
  const uint32_t opens = pidict_open_count();
  for (char flag : {'1', '0', '1'}) {
    save_flag(PT_SUBR, "CHECKS", flag);
    ASSERT_EQ(pi_get_dproc(dproc, "TST", "01", PT_SUBR, name), 1);
    EXPECT_EQ(char(dproc[kDprocSaveFlag]), flag);
  }
  EXPECT_EQ(pidict_open_count(), opens);
  // A process that is not there: none, and the next read still finds its own.
  EXPECT_EQ(pi_get_dproc(dproc, "TST", "01", PT_SUBR, reinterpret_cast<const uint8_t*>("NOSUCH                        ")), 0);
  ASSERT_EQ(pi_get_dproc(dproc, "TST", "01", PT_SUBR, name), 1);
  EXPECT_EQ(char(dproc[kDprocSaveFlag]), '1');
}

TEST_F(PlGet, ModuleOutlivesTheLevelThatBuiltIt) {
  save_flag(PT_SUBR, "CHECKS", '0');
  PCB p{};
  invoc_name(p.invoc, "TST", "01", PT_SUBR, "CHECKS", 'k');
  std::memcpy(p.lang, com->com_lang, 3);
  MARK(MARK_PLAIN, get_in_level, &p, ut_cleanup);
  ASSERT_NE(p.module, nullptr);
  PCB q;
  ASSERT_EQ(get(&q, PT_SUBR, "CHECKS"), 1);
  EXPECT_EQ(q.result, kPlCacheHit);
  // Every sub-file of the cached module is still readable.
  const std::string out = pl_dump_text();
  EXPECT_NE(out.find("  INST   \t 0"), std::string::npos) << out;
}


// The EM (or .DBG) file of a module header can be opened: 1, else 0.
bool file_opens(const uint8_t* em, bool dbg) {
  FDB f;
  pl_em_fdb(&f, em, dbg);
  if (!FM_OPEN(&f, com->com_gbl_scope, 0, 1, 15)) return false;
  FM_CLOSE(f.fdb_arb, 0);
  return true;
}

// An EM file left empty (a write that created it and failed) is found
// unreadable, removed and the module rebuilt and saved again.
TEST_F(PlGet, EmptyEmFileIsRemovedAndRebuilt) {
  std::vector<uint8_t> hdr = saved_then_forgotten(PT_SUBR, "CHECKS");
  ASSERT_EQ(hdr.size(), size_t(kEmBlkSize));
  FDB f;
  pl_em_fdb(&f, hdr.data(), false);
  ASSERT_EQ(FM_SCRATCH(&f, FI_OPT_SCR_NOCHK), 1);
  pl_em_fdb(&f, hdr.data(), false);
  ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 8, FI_OPT_LEAVE_OPEN, 15, 0), 1) << f.fdb_stat;
  ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);

  PCB b;
  ASSERT_EQ(get(&b, PT_SUBR, "CHECKS"), 1) << b.result;
  EXPECT_EQ(compiles(), 2);
  EXPECT_TRUE(on_disk(PT_SUBR, "CHECKS"));
}

// A module of two languages: two EM files (the language in the path's
// database slot, blanks for the application's default) and one .DBG file.
TEST_F(PlGet, TwoLanguagesGiveTwoEmFilesAndOneDebugFile) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(dict_entries_text("TST", "01", 90, {"PARAM"}) + "param TST 01 lang=ENG\n", &err), 1)
      << err;
  pidict_reset_for_tests();
  save_flag(PT_SUBR, "CHECKS", '1');
  std::vector<std::vector<uint8_t>> hdrs;
  for (const char* lang : {"ENG", "FRA"}) {
    SCOPED_TRACE(lang);
    PCB p{};
    invoc_name(p.invoc, "TST", "01", PT_SUBR, "CHECKS", 'k');
    std::memcpy(p.lang, lang, 3);
    ASSERT_EQ(pl_get(&p, 1), 1) << p.result;
    hdrs.emplace_back(p.module->em, p.module->em + kEmBlkSize);
  }
  EXPECT_EQ(compiles(), 2);
  EXPECT_EQ(pl_cache_count(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdrs[0].data() + EM_LANG), 3), "   ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdrs[1].data() + EM_LANG), 3), "FRA");
  FDB e0, e1, d0, d1;
  pl_em_fdb(&e0, hdrs[0].data(), false);
  pl_em_fdb(&e1, hdrs[1].data(), false);
  pl_em_fdb(&d0, hdrs[0].data(), true);
  pl_em_fdb(&d1, hdrs[1].data(), true);
  EXPECT_NE(std::memcmp(&e0.fdb_path, &e1.fdb_path, sizeof(PATH)), 0);
  EXPECT_EQ(std::memcmp(&d0.fdb_path, &d1.fdb_path, sizeof(PATH)), 0);
  for (const auto& h : hdrs) {
    EXPECT_TRUE(file_opens(h.data(), false));
    EXPECT_TRUE(file_opens(h.data(), true));
  }
}

// PL_BLD of a module that a PCB holds through pl_get: 7, and it stays.
TEST_F(PlGet, BuildOfModuleInUseGivesSeven) {
  PCB p;
  ASSERT_EQ(get(&p, PT_SUBR, "CHECKS"), 1);
  uint8_t type = PT_SUBR;
  std::string name = "CHECKS" + std::string(24, ' ');
  void* args[] = {const_cast<char*>("TST"), const_cast<char*>("01"), &type, name.data(), const_cast<char*>("1")};
  EXPECT_EQ(PL_BLD(args, 5), 7);
  EXPECT_EQ(pl_cache_count(), 1u);
  EXPECT_EQ(get_le32(p.module->em + EM_REFS), 1u);
  PCB q;
  ASSERT_EQ(get(&q, PT_SUBR, "CHECKS"), 1);
  EXPECT_EQ(q.result, kPlCacheHit);
  EXPECT_EQ(q.module, p.module);
}

// Another session holding the EM file: pl_get waits for it and then reads
// the module from it.
TEST_F(PlGet, LockedEmFileIsWaitedForThenRead) {
  std::vector<uint8_t> hdr = saved_then_forgotten(PT_SUBR, "CHECKS");
  ASSERT_EQ(hdr.size(), size_t(kEmBlkSize));
  PlEmHolder holder(hdr.data());
  ASSERT_TRUE(holder.held());
  PCB b;
  EXPECT_EQ(get(&b, PT_SUBR, "CHECKS"), 1) << b.result;
  EXPECT_GE(PlEmHolder::waits(), 1);
  EXPECT_EQ(compiles(), 1);  // read from its file, not compiled again
  EXPECT_EQ(holder.finish(), 0);
}

}  // namespace
