// Invoking and running processes: where each result code goes, chains,
// families, unwinding, the right to invoke, the registry of system-process
// stand-ins and the template invocation. Processes are modules of the
// stand-in loader; the result table's event points are compiled statements,
// the others are scripted through the interpreter's seam, and executors end
// as scripted (support/scripted.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "interp/interp_testseam.h"
#include "executors/executors_testseam.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "support/ep_trace.h"
#include "support/interp_scripts.h"
#include "pi_fixture.h"
#include "pl_fixture.h"
#include "filemgr/descriptors.h"
#include "formats/formats.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/moremsgs.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plget.h"
#include "procrt/procrt.h"
#include "support/scripted.h"
#include "support/tempdir.h"

namespace {

std::string name_of(const uint8_t* inv) {
  std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
  n.erase(n.find_last_not_of(' ') + 1);
  return n;
}

// What an event point of a process does: its result (0: it just ends).
using EpFn = std::function<uint32_t(PCB* pcb)>;

class PiExec : public PlDesignSession {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    if (HasFatalFailure()) return;
    script_results("");
    unsetenv("KIVO_184_IPC");
    alog_reset_for_tests();
    piexec_reset_for_tests();
    plget_reset_for_tests();  // no module cached by another test
    pi_init();
    log_path = dir.file("usage.log");
    com->com_usage_log = alog_handle(alog_file(log_path.c_str(), nullptr, 0xFFFFFFFFu));
    // The session's database, which the processes' predefined records name.
    std::string err;
    ASSERT_EQ(mkdata_load_text("file DATABASE\nrec 0=XDB 3=TST 6=01\n", &err), 1) << err;
    std::memcpy(com->com_db, "XDB", 3);
    com->com_acl_on = 0;
    ii_on_event([this](const uint8_t* p, uint8_t ep) -> uint32_t {
      PCB* pcb = const_cast<PCB*>(reinterpret_cast<const PCB*>(p));
      std::string n = name_of(pcb->invoc);
      ran.push_back(n + " " + std::to_string(ep));
      auto it = eps.find(n + " " + std::to_string(ep));
      return it == eps.end() ? 0 : it->second(pcb);
    });
  }
  void TearDown() override {
    ii_on_event(nullptr);
    ii_reset_for_tests();  // closes a trace a test started
    script_results("");
    pi_sys_reset();
    pi_set_unwind_request(nullptr);
    com->com_acl_on = 0;
    alog_reset_for_tests();
    com->com_usage_log = 0;
    piexec_reset_for_tests();
    plget_reset_for_tests();
    PlDesignSession::TearDown();
  }

  // Fixture processes of TST 01 (each of its own naming stamp).
  void define(std::initializer_list<std::pair<const char*, uint8_t>> procs) {
    std::string text;
    for (auto& [name, type] : procs)
      text += "process TST 01 " + std::to_string(type) + " \"" + name + "\" save=0 stamp=9100," +
              std::to_string(++stamp) + "\n";
    std::string err;
    ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
  }
  // An invocation of a process of TST 01.
  static void invocation(uint8_t* inv, const char* name, uint8_t type, uint8_t kind, PCB* invoker = nullptr) {
    std::memcpy(inv, pi_invoc, kInvocSize);
    invoc_name(inv, "TST", "01", type, name, 'k');
    inv[INVOC_KIND] = kind;
    put_le32(inv + INVOC_PCB, pi_pcb_handle(invoker));
  }
  // pi_exec one level deeper, as the session runs its start process: the
  // level's result (a result that travels on ends it).
  static uint32_t run_top(uint8_t* inv) {
    return MARK(MARK_PROC, [](void* p) { pi_exec(static_cast<uint8_t*>(p)); }, inv, ut_cleanup);
  }
  std::vector<std::string> log_lines(const char* prefix) const {
    std::istringstream in(read_file(log_path));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  static std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return "";
    std::string s;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
  }

  TempDir dir;
  std::string log_path;
  int stamp = 0;
  std::map<std::string, EpFn> eps;   // "NAME ep" -> what that event point does
  std::vector<std::string> ran;      // "NAME ep" in order
};

// One row per rule of the run loop: what the event points and the executor
// end with, and the process's result. Each event point is a compiled
// statement that ends it with its code: END (0), END PROC (2), EXIT in a
// SUB invocation (3), CANCEL (4).
TEST_F(PiExec, ResultsRouteThroughTheRunLoop) {
  ii_on_event(nullptr);  // the modules run their statements
  ii_reset_for_tests();
  EpTrace trace;
  ASSERT_TRUE(trace.start());
  const std::map<uint32_t, const char*> ends = {
      {0, "END"}, {INVOC_END, "\"END PROC\""}, {INVOC_EXIT, "EXIT"}, {INVOC_CANCEL, "CANCEL"}};
  struct Case {
    const char* what;
    uint8_t type, kind;
    uint32_t ep1, exec, ep6;  // exec 0: the executor's own end
    uint32_t want;
    std::vector<int> ran;
  } cases[] = {
      {"a subroutine ends with 2 and End of Process still runs", PT_SUBR, INVOC_TYPE_DET, 0, 0, 0, INVOC_END, {1, 6}},
      {"Start of Process ending with 2 skips the executor", PT_INPUT, INVOC_TYPE_DET, INVOC_END, 4, 0, INVOC_END,
       {1, 6}},
      {"End of Process with 4 after 2 gives 4", PT_INPUT, INVOC_TYPE_DET, 0, INVOC_END, INVOC_CANCEL, INVOC_CANCEL,
       {1, 6}},
      {"37 from the executor wins over 4", PT_INPUT, INVOC_TYPE_DET, 0, INVOC_FATAL, INVOC_CANCEL, INVOC_FATAL,
       {1, 6}},
      {"3 wins over 41", PT_MENU, INVOC_TYPE_SUB, 0, INVOC_UNWIND, INVOC_EXIT, INVOC_EXIT, {1, 6}},
      {"5 is kept when End of Process ends normally", PT_INPUT, INVOC_TYPE_DET, 0, INVOC_USER_END, 0, INVOC_USER_END,
       {1, 6}},
      {"a result of 26 to 40 stays and ends no End of Process", PT_INPUT, INVOC_TYPE_DET, 0, 30, 0, 30, {1}},
      {"a message number stays", PT_MENU, INVOC_TYPE_DET, 0, INVOC_RUN_ERROR, 0, INVOC_RUN_ERROR, {1}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "R" + std::to_string(++row);  // a process of its own per row
    const std::string stmt = "stmt TST 01 " + std::to_string(c.type) + " " + name + " ep=";
    std::string err;
    ASSERT_EQ(mkdata_load_text("process TST 01 " + std::to_string(c.type) + " " + name + " save=0 stamp=9200," +
                                   std::to_string(row) + "\n" + stmt + "1 " + ends.at(c.ep1) + "\n" + stmt + "6 " +
                                   ends.at(c.ep6) + "\n",
                               &err),
              1)
        << err;
    const size_t before = trace.eps(c.type).size();
    script_results(c.exec ? name + "=" + std::to_string(c.exec) : "");
    uint8_t inv[kInvocSize];
    invocation(inv, name.c_str(), c.type, c.kind);
    run_top(inv);
    EXPECT_EQ(invoc_result(inv), c.want);
    const std::vector<int> all = trace.eps(c.type);
    EXPECT_EQ(std::vector<int>(all.begin() + long(before), all.end()), c.ran);
  }
}

// No compiled statement ends with an internal fault: End of Process ends
// with 37 through the interpreter's seam.
TEST_F(PiExec, AFaultInEndOfProcessWinsOverThree) {
  define({{"F37", PT_INPUT}});
  eps["F37 6"] = [](PCB*) { return uint32_t(INVOC_FATAL); };
  script_results("F37=" + std::to_string(INVOC_EXIT));
  uint8_t inv[kInvocSize];
  invocation(inv, "F37", PT_INPUT, INVOC_TYPE_DET);
  run_top(inv);
  EXPECT_EQ(invoc_result(inv), INVOC_FATAL);
  EXPECT_EQ(ran, (std::vector<std::string>{"F37 1", "F37 6"}));
}

// The end of a process commits its pending changes for commit modes 2 and
// 3, the digits the process definition puts in area 13, and only for them.
TEST_F(PiExec, TheEndOfAProcessCommitsInCommitModesTwoAndThree) {
  static int commits;
  fms_fn table{};
  table.transact = [](int op, int, uint8_t*, intptr_t, AlogChannel*, int) {
    if (op == 1) ++commits;
    return 1;
  };
  fms_register(FMS_TYPE_ODBC, &table);
  struct Case {
    char mode;
    int commits;
  } cases[] = {{'2', 1}, {'3', 1}, {'4', 0}, {'1', 0}, {' ', 0}, {char(2), 0}};
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    const std::string name = "C" + std::to_string(++row);
    define({{name.c_str(), PT_SUBR}});
    eps.clear();
    eps[name + " 1"] = [&c](PCB* pcb) {
      if (uint8_t* r13 = pi_pdf(pcb, 13)) r13[kPdf13Commit] = uint8_t(c.mode);
      return uint32_t(0);
    };
    commits = 0;
    uint8_t inv[kInvocSize];
    invocation(inv, name.c_str(), PT_SUBR, INVOC_TYPE_DET);
    run_top(inv);
    EXPECT_EQ(commits, c.commits);
  }
  fms_register(FMS_TYPE_ODBC, nullptr);
}

// Automatic flags 1 (a change cascade) and 2 (a delete cascade) both run
// the type's automatic executor: an input process without a PCF ends there
// with 2, where the interactive one would end as scripted (5).
TEST_F(PiExec, BothAutomaticFlagsRunTheAutomaticExecutor) {
  define({{"AUTO", PT_INPUT}});
  script_results("AUTO=5");
  for (uint8_t flag : {0, 1, 2}) {
    SCOPED_TRACE(int(flag));
    uint8_t inv[kInvocSize];
    invocation(inv, "AUTO", PT_INPUT, INVOC_TYPE_DET);
    inv[INVOC_AUTO] = flag;
    run_top(inv);
    EXPECT_EQ(invoc_result(inv), flag == 0 ? INVOC_USER_END : INVOC_END);
  }
}

TEST_F(PiExec, AMissingProcessGives20AndRunsNothing) {
  uint8_t inv[kInvocSize];
  invocation(inv, "NOWHERE", PT_INPUT, INVOC_TYPE_DET);
  EXPECT_EQ(run_top(inv), INVOC_OK);
  EXPECT_EQ(invoc_result(inv), INVOC_NOT_FOUND);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(log_lines("BEGIN").empty());
  EXPECT_EQ(pi_next_family(), 1u);  // no family was taken
}

// A process that exists but does not compile is cancelled after the
// compile errors were listed; nothing of it runs.
TEST_F(PiExec, AProcessThatDoesNotCompileIsCancelledAfterItsErrorsWereListed) {
  testing::internal::CaptureStderr();
  uint8_t inv[kInvocSize];
  invocation(inv, "BADSTMT", PT_SUBR, INVOC_TYPE_DET);
  run_top(inv);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(invoc_result(inv), INVOC_CANCEL);
  EXPECT_TRUE(ran.empty());
  EXPECT_NE(err.find("EM BUILD ERRORS: TST/01 BADSTMT #1: message"), std::string::npos) << err;
}

TEST_F(PiExec, AChainOfThreeWritesThreeBeginLinesAndOneEnd) {
  define({{"A", PT_INPUT}, {"B", PT_INPUT}, {"C", PT_INPUT}});
  auto chain_to = [](const char* next) {
    return [next](PCB* pcb) -> uint32_t {
      uint8_t inv[kInvocSize];
      invocation(inv, next, PT_INPUT, INVOC_TYPE_DET, pcb);
      inv[INVOC_CHAIN_MODE] = 2;
      pi_exec(inv);
      ADD_FAILURE() << "a chain does not return";
      return 0;
    };
  };
  eps["A 1"] = chain_to("B");
  eps["B 1"] = chain_to("C");
  script_results("C=5");
  uint8_t inv[kInvocSize];
  invocation(inv, "A", PT_INPUT, INVOC_TYPE_DET);
  run_top(inv);
  EXPECT_EQ(invoc_result(inv), INVOC_USER_END);  // the last one's result
  auto begins = log_lines("BEGIN");
  ASSERT_EQ(begins.size(), 3u);
  EXPECT_NE(begins[0].find(" A "), std::string::npos);
  EXPECT_NE(begins[2].find(" C "), std::string::npos);
  auto ends = log_lines("END");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NE(ends[0].find(" C"), std::string::npos);
  // Each one's End of Process ran. Each took a family of its own; the
  // replaced ones went first, so only the last one's number comes back.
  EXPECT_EQ(ran, (std::vector<std::string>{"A 1", "A 6", "B 1", "B 6", "C 1", "C 6"}));
  EXPECT_EQ(pi_next_family(), 3u);
}

TEST_F(PiExec, ASelfChainAlternatesTheAlternateKeyPart) {
  define({{"TOP", PT_MENU}, {"S", PT_INPUT}});
  std::vector<int> alts;
  std::vector<PCB*> pcbs;
  eps["TOP 1"] = [](PCB* pcb) -> uint32_t {
    uint8_t inv[kInvocSize];
    invocation(inv, "S", PT_INPUT, INVOC_TYPE_SUB, pcb);
    pi_exec(inv);
    return invoc_result(inv) == INVOC_END ? 0 : invoc_result(inv);
  };
  eps["S 1"] = [&](PCB* pcb) -> uint32_t {
    alts.push_back(pcb->alt);
    pcbs.push_back(pcb);
    if (alts.size() == 3) return 0;
    uint8_t inv[kInvocSize];
    invocation(inv, "S", PT_INPUT, INVOC_TYPE_SUB, pcb);
    inv[INVOC_CHAIN_MODE] = 2;
    pi_exec(inv);
    return 0;
  };
  uint8_t inv[kInvocSize];
  invocation(inv, "TOP", PT_MENU, INVOC_TYPE_DET);
  run_top(inv);
  EXPECT_EQ(invoc_result(inv), INVOC_END);
  EXPECT_EQ(alts, (std::vector<int>{0, 1, 0}));
  ASSERT_EQ(pcbs.size(), 3u);
  EXPECT_NE(pcbs[0], pcbs[1]);
  EXPECT_EQ(pcbs[0], pcbs[2]);  // chaining back reuses the first one
}

TEST_F(PiExec, AnUnwindEndsAtTheInvokerThatHoldsTheLabel) {
  for (bool matched : {true, false}) {
    SCOPED_TRACE(matched ? "matched" : "unmatched");
    ran.clear();
    if (matched) define({{"OUTER", PT_INPUT}, {"INNER", PT_INPUT}});
    static char label[] = "HERE";
    uint32_t inner_result = 0;
    eps["OUTER 1"] = [&](PCB* pcb) -> uint32_t {
      pcb->unwind_label = label;
      uint8_t inv[kInvocSize];
      invocation(inv, "INNER", PT_INPUT, INVOC_TYPE_SUB, pcb);
      pi_exec(inv);
      inner_result = invoc_result(inv);
      return 0;
    };
    eps["INNER 1"] = [matched](PCB*) -> uint32_t {
      pi_set_unwind_request(matched ? "HERE" : "ELSEWHERE");
      return INVOC_UNWIND;
    };
    uint8_t inv[kInvocSize];
    invocation(inv, "OUTER", PT_INPUT, INVOC_TYPE_DET);
    uint32_t level = run_top(inv);
    if (matched) {
      EXPECT_EQ(inner_result, INVOC_OK);
      EXPECT_EQ(pi_unwind_request(), nullptr);  // the request is cleared
      EXPECT_EQ(invoc_result(inv), INVOC_END);  // OUTER's executor ran on
    } else {
      EXPECT_EQ(inner_result, 0u);  // pi_exec did not return to OUTER
      EXPECT_EQ(invoc_result(inv), INVOC_UNWIND);
      EXPECT_EQ(level, INVOC_UNWIND);  // and went on outward
      ASSERT_NE(pi_unwind_request(), nullptr);
    }
    pi_set_unwind_request(nullptr);
  }
}

TEST_F(PiExec, FamiliesAndScopeKinds) {
  define({{"TOP", PT_MENU}, {"KID", PT_INPUT}});
  struct Seen {
    uint32_t family;
    uint8_t head;
    bool own_proc_scope;  // the process scope is the process's own level
  };
  std::vector<Seen> seen;
  eps["KID 1"] = [&](PCB* pcb) -> uint32_t {
    // Inside the event point's own level, one below the process's.
    seen.push_back({pcb->family, pcb->family_head, com->com_proc_scope + 1 == com->com_scope_lvl});
    return 0;
  };
  uint8_t submit = 0;
  eps["TOP 1"] = [&](PCB* pcb) -> uint32_t {
    uint8_t inv[kInvocSize];
    invocation(inv, "KID", PT_INPUT, INVOC_TYPE_SUB, pcb);
    inv[INVOC_SUBMIT] = submit;
    pi_exec(inv);
    return 0;
  };
  // A SUB invocation without an invoker starts a family of its own.
  uint8_t inv[kInvocSize];
  invocation(inv, "KID", PT_INPUT, INVOC_TYPE_SUB);
  run_top(inv);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].family, 1u);
  EXPECT_EQ(seen[0].head, 1);
  // A SUB of an invoker joins its family under kind 4; a submitted one
  // starts a new family under kind 1.
  for (uint8_t s : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(s));
    submit = s;
    seen.clear();
    invocation(inv, "TOP", PT_MENU, INVOC_TYPE_DET);
    run_top(inv);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].family, s ? 2u : 1u);
    EXPECT_EQ(seen[0].head, s);
    EXPECT_EQ(seen[0].own_proc_scope, s == 1);
  }
  EXPECT_EQ(pi_next_family(), 1u);  // all given back
}

TEST_F(PiExec, ARefusedRightGives34AndTellsTheInvoker) {
  la_set_msg_reader(pi_msg_number_text);
  ASSERT_EQ(la_slct(const_cast<char*>("ENG"), 1), 1);
  define({{"TOP", PT_MENU}, {"SECRET", PT_INPUT}});
  uint32_t list = 0;
  uint32_t kid = 0;
  eps["TOP 1"] = [&](PCB* pcb) -> uint32_t {
    list = pcb->msg_list = la_create_fi(80, com->com_scope_lvl);
    com->com_acl_on = 1;  // rights are checked; "TST" has no DBXAP record for "XDB"
    uint8_t inv[kInvocSize];
    invocation(inv, "SECRET", PT_INPUT, INVOC_TYPE_SUB, pcb);
    pi_exec(inv);
    kid = invoc_result(inv);
    com->com_acl_on = 0;
    return 0;
  };
  uint8_t inv[kInvocSize];
  invocation(inv, "TOP", PT_MENU, INVOC_TYPE_DET);
  run_top(inv);
  la_set_msg_reader(nullptr);
  EXPECT_EQ(kid, INVOC_DENIED);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "SECRET 1"), 0);
  uint8_t rec[200];
  size_t n = la_list_rec(list, 0, rec, sizeof rec);
  ASSERT_GT(n, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 8), n - 8), "message " + std::to_string(kMsgNoInvokeRight));
  la_free_fi(list);
}

TEST_F(PiExec, ARegisteredSystemProcessStandsInForOneTheDictionaryLacks) {
  std::vector<std::string> calls;
  pi_sys_register("TST", "HELPER", [&](uint8_t* inv) {
    calls.push_back(name_of(inv) + " level " + std::to_string(com->com_proc_scope == com->com_scope_lvl));
    return uint32_t(31);
  });
  uint8_t inv[kInvocSize];
  invocation(inv, "HELPER", PT_INPUT, INVOC_TYPE_REL);
  EXPECT_EQ(run_top(inv), INVOC_OK);
  EXPECT_EQ(invoc_result(inv), 31u);
  EXPECT_EQ(calls, (std::vector<std::string>{"HELPER level 1"}));  // under kind 1, its own level
  EXPECT_EQ(log_lines("BEGIN").size(), 1u);
  // A process the loader finds runs as itself.
  define({{"HELPER", PT_INPUT}});
  calls.clear();
  invocation(inv, "HELPER", PT_INPUT, INVOC_TYPE_REL);
  run_top(inv);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(invoc_result(inv), INVOC_END);
}

TEST_F(PiExec, TheTemplateInvocationIsByteForByte) {
  std::vector<uint8_t> want(kInvocSize, 0);
  std::memset(want.data(), ' ', 3);
  std::memcpy(want.data() + 3, "00", 2);
  want[5] = 1;
  std::memset(want.data() + 6, ' ', 30);
  want[36] = 2;
  want[38] = 1;
  want[39] = 1;
  std::memset(want.data() + 42, ' ', 4);
  want[64] = 255;
  want[65] = 255;
  std::memset(want.data() + 66, ' ', 33);
  std::memset(want.data() + 125, ' ', 3);
  want[144] = 'k';
  EXPECT_EQ(std::vector<uint8_t>(pi_invoc, pi_invoc + kInvocSize), want);
}

}  // namespace

namespace {

// The operator's "more messages" key in a show runs "SHOW MORE MESSAGES" of
// "0LA" as a detached input process invoked by the showing process on the
// show's surfaces; until the dictionary holds it, the registry's stand-in
// serves it.
TEST_F(PiExec, MoreMessagesOfAShowRunAsADetachedProcess) {
  std::vector<uint8_t> seen;
  pi_sys_register("0LA", "SHOW MORE MESSAGES", [&](uint8_t* inv) {
    seen.assign(inv, inv + kInvocSize);
    return uint32_t(INVOC_OK);
  });
  wm::Tsrf phys, log;
  phys.handle = 0x101;
  log.handle = 0x202;
  struct Call {
    wm::Tsrf *phys, *log;
  } call{&phys, &log};
  MARK(
      MARK_PROC,
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        pi_show_more_msgs(wm::ShowProc{}, c->phys, c->log);  // a process of the top level
      },
      &call, ut_cleanup);
  ASSERT_EQ(seen.size(), size_t(kInvocSize));
  EXPECT_EQ(name_of(seen.data()), "SHOW MORE MESSAGES");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.data()), 5), "0LA00");
  EXPECT_EQ(seen[INVOC_TYPE], PT_INPUT);
  EXPECT_EQ(seen[INVOC_KIND], INVOC_TYPE_DET);
  EXPECT_EQ(seen[INVOC_ORIGIN], 'k');
  EXPECT_EQ(get_le32(seen.data() + INVOC_SRF), 0x101u);
  EXPECT_EQ(get_le32(seen.data() + INVOC_WND), 0x202u);
  EXPECT_EQ(get_le32(seen.data() + INVOC_PCB), 0u);
  // The built-in stand-in is registered.
  pi_sys_reset();
  EXPECT_NE(pi_sys_find(seen.data()), nullptr);
}

}  // namespace
