// Session hooks, resident processes, the first run of an installation and
// the closing line of the activity log: in-process with the process-runtime
// stand-in scripted, and whole sessions as a child.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "compiler/compiler_testseam.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr.h"
#include "executors/executors_testseam.h"
#include "program/bi.h"
#include "foundation/coding.h"
#include "foundation/internal/scope.h"
#include "mem_fixture.h"
#include "dictionary/dictionary.h"
#include "compiler/pcem.h"
#include "mkdata.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"
#include "support/session.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/wmstart.h"

namespace {

std::string db_text() { return std::string(reinterpret_cast<const char*>(com->com_db), 3); }

// One line per process run: "AP VER TYPE NAME origin kind db".
class Hooks : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    files_ = std::make_unique<DictFiles>();  // the system parameters are read from their file
    ASSERT_TRUE(files_->ok());
    pidict_reset_for_tests();
    pi_init();  // opens its own activity log: back to the fixture's
    com->com_usage_log = alog_handle(alog_file(log_path().c_str(), nullptr, 0xFFFFFFFFu));
    std::memset(com->com_db, ' ', 3);
    std::memcpy(com->com_db, "XDB", 3);
    com->com_user_ok = 1;
    // The hooks and system processes the sessions below run stand in
    // for processes the dictionary does not hold.
    auto record = [this](uint8_t* inv) {
      std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
      n.erase(n.find_last_not_of(' ') + 1);
      runs.push_back(std::string(reinterpret_cast<const char*>(inv + INVOC_AP), 3) + " " +
                     std::string(reinterpret_cast<const char*>(inv + INVOC_VER), 2) + " " +
                     std::to_string(inv[INVOC_TYPE]) + " " + n + " " + char(inv[INVOC_ORIGIN]) + " " +
                     std::to_string(inv[INVOC_KIND]) + " " + db_text());
      auto it = results.find(n);
      return it == results.end() ? uint32_t(INVOC_END) : it->second;
    };
    const char* names[][2] = {{"0LA", "SESSION (BEGIN)"}, {"0LA", "SESSION (END)"}, {"0AD", "KEATERM (STARTUP)"},
                              {"0AD", "KEATERM (EXIT)"},  {"APX", "TERM START"},    {"APX", "TERM STOP"},
                              {"0SA", "INSTALL"}};
    for (auto& n : names) pi_sys_register(n[0], n[1], record);
  }
  void TearDown() override {
    pi_sys_reset();
    plcache_reset_for_tests();
    plem_reset_for_tests();
    pcem_reset_for_tests();
    rtinit_reset_for_tests();
    chk_install_set_store(nullptr);
    pidict_reset_for_tests();
    files_.reset();
    MemTest::TearDown();
  }
  // Writes the system parameters and lets the session read them again.
  void sysparm(std::map<int, std::string> fields) {
    std::vector<uint8_t> rec(kDsysparmSize, ' ');
    for (const auto& [off, text] : fields) std::memcpy(rec.data() + off, text.data(), text.size());
    ASSERT_EQ(dict_put_record("SYSPARM", rec), "");
    pi_clr_dsysparm();
  }
  std::unique_ptr<DictFiles> files_;
  std::vector<std::string> runs;
  std::map<std::string, uint32_t> results;
};

TEST_F(Hooks, SessionHooksRunAsSubroutinesOfTheRuntimeAndKeepTheDatabase) {
  results["SESSION (BEGIN)"] = INVOC_CANCEL;
  EXPECT_EQ(do_global_startup(), uint32_t(INVOC_CANCEL));
  do_global_shutdown();
  EXPECT_EQ(runs, (std::vector<std::string>{"0LA 00 6 SESSION (BEGIN) k 2 XDB", "0LA 00 6 SESSION (END) k 2 XDB"}));
  EXPECT_EQ(db_text(), "XDB");

  // Neither a detached session nor a user who failed authentication runs them.
  runs.clear();
  com->com_detached = 1;
  EXPECT_EQ(do_global_startup(), uint32_t(INVOC_OK));
  com->com_detached = 0;
  com->com_user_ok = 0;
  EXPECT_EQ(do_global_subr("SESSION (BEGIN)"), uint32_t(INVOC_OK));
  EXPECT_TRUE(runs.empty());
}

TEST_F(Hooks, TerminalEmulatorHooksOnlyWhenSwitchedOn) {
  do_keaterm_startup();
  EXPECT_TRUE(runs.empty());

  com->com_keaterm = 1;
  do_keaterm_startup();
  do_keaterm_shutdown();
  // Without system parameters: "0AD" with a blank database for the call.
  EXPECT_EQ(runs, (std::vector<std::string>{"0AD 00 6 KEATERM (STARTUP) k 2    ",
                                            "0AD 00 6 KEATERM (EXIT) k 2    "}));
  EXPECT_EQ(db_text(), "XDB");

  runs.clear();
  sysparm({{30, "KDB"}, {380, "APX"}, {383, "07"}, {385, "TERM START"}, {475, "TERM STOP"}});
  do_keaterm_startup();
  do_keaterm_shutdown();
  EXPECT_EQ(runs, (std::vector<std::string>{"APX 07 6 TERM START k 2 KDB", "APX 07 6 TERM STOP k 2 KDB"}));
  EXPECT_EQ(db_text(), "XDB");

  runs.clear();
  com->com_detached = 1;
  do_keaterm_startup();
  EXPECT_TRUE(runs.empty());
}

TEST_F(Hooks, AccessControlFieldsFromTheSystemParameters) {
  struct Case {
    bool record;
    std::string acl;  // bytes 606 and 607
    uint8_t on, f0, f1, f2;
  } cases[] = {
      {false, "", 0, 0, 0, ' '},
      {true, "  ", 0, 0, 0, ' '},
      {true, "7X", 1, 2, 4, 'X'},  // '7' = bits 1, 2 and 4
      {true, "2Y", 0, 2, 0, 'Y'},
      {true, "5 ", 1, 0, 4, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acl);
    if (c.record) sysparm({{606, c.acl}});  // the case without a record comes first
    com->com_acl_timeout = 9;
    com->com_acl_timeout_key = 5;
    do_set_acl_mode();
    EXPECT_EQ(com->com_acl_on, c.on);
    EXPECT_EQ(com->com_acl_flags[0], c.f0);
    EXPECT_EQ(com->com_acl_flags[1], c.f1);
    EXPECT_EQ(com->com_acl_flags[2], c.f2);
    EXPECT_EQ(com->com_acl_timeout, 0u);
    EXPECT_EQ(com->com_acl_timeout_key, -1);
    EXPECT_EQ(com->com_acl_abort, ' ');
  }
}

TEST_F(Hooks, StandardToolbarsStayResidentWhenTheProcessExists) {
  ASSERT_EQ(rt_init(), 1);
  ASSERT_TRUE(start_window_manager());  // the loaded process shows its screen
  com->com_tb_pcb = 7;
  MARK(MARK_PLAIN, load_dir_proc, nullptr, ut_cleanup);
  EXPECT_EQ(com->com_tb_pcb, 0u);

  std::string err;
  ASSERT_EQ(mkdata_load_text(dict_design_text("0LA", "00") +
                                 "process 0LA 00 INPUT \"STANDARD TOOLBARS\" save=0 stamp=9000,700\n",
                             &err),
            1)
      << err;
  MARK(MARK_PLAIN, load_dir_proc, nullptr, ut_cleanup);
  EXPECT_NE(com->com_tb_pcb, 0u);
  EXPECT_TRUE(runs.empty());  // loading runs no process through pi_exec
  end_window_manager();
}

constexpr const char* kAppIds[] = {"0AD", "0DB", "0LA", "0SA"};

// An APPL file that refuses a second record with the same key 0.
std::map<std::string, std::vector<uint8_t>> g_appl;
int g_writes;
const ApplStore kMapStore{
    [](uint32_t*) { return 1; },
    [] { return int(!g_appl.empty()); },
    [](const uint8_t* rec) {
      ++g_writes;
      return int(g_appl.emplace(std::string(reinterpret_cast<const char*>(rec + 4), 5),
                                std::vector<uint8_t>(rec, rec + kApplRecSize))
                     .second);
    },
    [] {},
};

TEST_F(Hooks, FirstRunWritesTheSystemApplicationsAndRunsInstallOnce) {
  g_appl.clear();
  g_writes = 0;
  chk_install_set_store(&kMapStore);
  EXPECT_EQ(chk_install(), 1);
  EXPECT_EQ(runs, (std::vector<std::string>{"0SA 00 6 INSTALL k 2 XDB"}));
  ASSERT_EQ(g_appl.size(), 4u);
  const std::pair<const char*, const char*> apps[] = {{"0AD00", "Application Design"},
                                                      {"0DB00", "Database Management"},
                                                      {"0LA00", "Kivo Runtime"},
                                                      {"0SA00", "System Administration"}};
  for (const auto& [key, desc] : apps) {
    SCOPED_TRACE(key);
    const std::vector<uint8_t>& r = g_appl[key];
    ASSERT_EQ(r.size(), size_t(kApplRecSize));
    auto text = [&](int off, int len) { return std::string(reinterpret_cast<const char*>(r.data() + off), len); };
    EXPECT_EQ(text(0, 4), "    ");
    EXPECT_EQ(text(4, 5), key);
    EXPECT_EQ(r[9], ' ');
    EXPECT_EQ(get_le32(r.data() + 10), 0u);  // two 16-bit zeros
    std::string d(desc);
    EXPECT_EQ(text(14, 30), d + std::string(30 - d.size(), ' '));
    EXPECT_EQ(text(44, 4), "    ");
    EXPECT_EQ(r[48], 255);
    EXPECT_EQ(r[49], 255);
    EXPECT_EQ(get_le16(r.data() + 50), 0u);
    EXPECT_EQ(text(52, 40), std::string(40, ' '));
    EXPECT_EQ(text(92, 48), text(44, 48));
    EXPECT_EQ(get_le32(r.data() + 140), 0u);
    EXPECT_EQ(r[144], 0);
    EXPECT_EQ(r[145], ' ');
    EXPECT_EQ(r[146], 0);
    EXPECT_EQ(text(147, 40), std::string(40, ' '));
    EXPECT_EQ(r[187], 0);
    EXPECT_EQ(text(188, 63), std::string(63, ' '));
    EXPECT_EQ(r[251], 0);
    EXPECT_EQ(text(252, 44), std::string(44, ' '));
    EXPECT_NE(get_le32(r.data() + 296), 0u);  // a day number
    EXPECT_EQ(text(296, 8), text(304, 8));
    EXPECT_EQ(text(312, 12), std::string(12, ' '));
  }

  // A second start: the four exist, nothing changes, no INSTALL.
  auto before = g_appl;
  runs.clear();
  EXPECT_EQ(chk_install(), 0);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(g_appl, before);
  EXPECT_EQ(g_writes, 8);  // every write of the second start was refused
}

// The same through the file manager, on the native APPL file of a new
// installation's data directory.
TEST_F(Hooks, FirstRunThroughTheFileManager) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  // The installation's own INSTALL gives way to the recording stand-in.
  for (const char* ext : {".dat", ".key"}) std::remove((data.dir.file("00/0SA/Data/PROCESS") + ext).c_str());
  std::memcpy(com->com_db, "XDB", 3);  // the common area was filled again
  chk_install_set_store(appl_file_store(FI_KIND_DISK));
  auto appl_records = [] {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DAP_FDB(&f, k, s);
    f.fdb_acc = 1;
    f.fdb_shr = 15;
    f.fdb_opt = FI_OPT_NO_SYSDIR;
    return fm_records(f, kApplRecSize);
  };
  // A new installation ships APPL empty.
  const std::vector<std::string> none = appl_records();
  EXPECT_TRUE(none.empty()) << none.size() << " records";
  EXPECT_EQ(chk_install(), 1);
  std::vector<std::string> first = appl_records();
  ASSERT_EQ(first.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(first[i].substr(4, 5), std::string(kAppIds[i]) + "00");
  EXPECT_EQ(chk_install(), 0);  // a second start writes nothing and runs no INSTALL
  EXPECT_EQ(appl_records(), first);
  EXPECT_EQ(runs, (std::vector<std::string>{"0SA 00 6 INSTALL k 2 XDB"}));
}

TEST_F(Hooks, ClosingLineOfTheActivityLog) {
  close_usage_log();
  std::string log = read_file(log_path());
  std::regex line(
      "Closing  log for process [0-9]{10} - user [^ ]+ at "
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_EQ(log.find("\n\n"), std::string::npos);
}

// ---------------------------------------------------------------- whole sessions

// The sessions below run in a data directory that holds none of the
// hooks: each is skipped (its invocation gives 20) and the start process
// runs. Hooks that exist need fixture processes compiled by the loader.
ChildResult run_with_hooks(Session& s, std::vector<std::string> args, const std::string& results,
                           std::map<std::string, std::string> env = {}) {
  return s.run(std::move(args), results, std::move(env));
}

TEST(HookSession, MissingHooksAreSkippedAroundTheStartProcess) {
  Session s;
  ChildResult r = run_with_hooks(s, {}, "KIVO_MENU=2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n");

  Session k;
  r = run_with_hooks(k, {}, "KIVO_MENU=2", {{"KIVO_KEATERM", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(k.log(), "0LA/00/ MENU KIVO MENU\n");
}

// The background session's SESSION file holds no record, so the command
// line's process runs; it is a stand-in: KIVO MENU, a process of the
// installation's description, would resume from the session file.
TEST(HookSession, DetachedSessionRunsOnlyItsProcess) {
  Session s;
  ASSERT_TRUE(s.empty_session_file("NIGHTJOB"));
  ChildResult r = run_with_hooks(s, {"-a=0LA", "-t=subr", "-p=show_cassert", "-s=NIGHTJOB"}, "SHOW_CASSERT=2",
                                 {{"KIVO_KEATERM", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ SUBROUTINE SHOW CASSERT\n");
}

TEST(HookSession, ActivityLogEndsWithTheClosingLine) {
  Session s;
  ChildResult r = run_with_hooks(s, {}, "KIVO_MENU=2",
                                 {{"KIVO_USAGE_LOG", s.dir.file("activity.log")}, {"KIVO_USAGE_BITS", "0x200"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string log = read_file(s.dir.file("activity.log"));
  EXPECT_NE(log.find("Closing  log for process "), std::string::npos) << log;
}

}  // namespace
