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
#include "foundation/msgno.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "foundation/ut.h"
#include "pl_fixture.h"
#include "procrt/invoc.h"
#include "procrt/plcache.h"
#include "procrt/plem.h"
#include "procrt/plget.h"
#include "procrt/procrt.h"
#include "screen/screen_testseam.h"
#include "support/dictfiles.h"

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
    pi_exec_set_script([this](const uint8_t* inv) {
      std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
      runs.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
      return uint32_t(INVOC_END);
    });
  }
  void TearDown() override {
    pi_exec_set_script(nullptr);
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
// compiles (300570 when it will be saved), none for a module read from
// its file or the cache, nor for a never-saved process of "0SA". The
// screen is shown once before the session's first notice.
TEST_F(PlGet, BuildNoticeWhileCompiling) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(dict_design_text("0SA", "00") +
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
    const char* notice;    // its message; null: no notice
  } cases[] = {
      {"TST", PT_INPUT, "PLAIN", '0', false, "Compiling, please wait"},
      {"TST", PT_SUBR, "CHECKS", '1', false, "Compiling and saving, please wait"},
      {"TST", PT_SUBR, "CHECKS", 0, false, nullptr},  // cached
      {"TST", PT_SUBR, "CHECKS", 0, true, nullptr},   // read from its file
      {"0SA", PT_SUBR, "QUIET", 0, false, nullptr},
      {"0SA", PT_SUBR, "SAVED", 0, false, "Compiling and saving, please wait"},
  };
  WmSrfDef srf{};
  ASSERT_EQ(wm_create_srf(&srf, com->com_gbl_scope), 1);
  com->com_cur_srf = srf.srf;
  const auto cols = com->com_scr_cols;
  com->com_scr_cols = 80;
  os_ready = 0;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ap) + " " + c.proc);
    if (c.flag) save_flag(c.type, c.proc, c.flag, c.type == PT_INPUT ? 400 : 300);
    if (c.new_session) plcache_reset_for_tests();
    screen_standin_calls().clear();
    PCB p{};
    invoc_name(p.invoc, c.ap, std::strcmp(c.ap, "TST") == 0 ? "01" : "00", c.type, c.proc, 'k');
    std::memcpy(p.lang, com->com_lang, 3);
    ASSERT_EQ(pl_get(&p, 1), 1) << p.result;
    EXPECT_EQ(os_ready, 1);
    std::string calls;
    for (const std::string& l : screen_standin_calls()) calls += l + "\n";
    if (first) EXPECT_EQ(calls.rfind("wm_show 0\n", 0), 0u) << calls;  // the screen first
    first = false;
    if (c.notice == nullptr) {
      EXPECT_EQ(calls.find("wm_attach"), std::string::npos) << calls;
      continue;
    }
    EXPECT_NE(calls.find("wm_attach 1 1 1 80 "), std::string::npos) << calls;
    EXPECT_NE(calls.find("wm_write_reg "), std::string::npos) << calls;
    EXPECT_NE(calls.find("wm_detach "), std::string::npos) << calls;
  }
  com->com_cur_srf = 0;
  com->com_scr_cols = cols;
}

// A module that a deeper level asked for stays whole in the cache after
// that level ended.
void get_in_level(void* arg) {
  auto* p = static_cast<PCB*>(arg);
  pl_get(p, 1);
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

}  // namespace
