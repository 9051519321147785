// The loader's save policy for freshly compiled modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "compiler/pccmpl_fixture.h"
#include "pl_fixture.h"
#include "foundation/codes.h"
#include "dictionary/pidict_fixture.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plrloc.h"
#include "procrt/internal/plcache.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "support/long_process.h"

namespace {

class PlSavePolicy : public DictSession {};

// Process flag x APPL byte x SYSPARM byte x process type: the first '1' or
// '0' decides; without a SYSPARM record the module is saved; a SYSPARM
// record without an answer leaves it to the system application's own byte.
TEST_F(PlSavePolicy, FlagThenApplicationThenSystemParameters) {
  struct Case {
    char flag;      // PROCESS byte 70
    const char* ap;
    uint8_t type;
    char app_byte;  // APPL byte of the type; 0: no APPL record
    char sys_byte;  // SYSPARM byte of the type; 0: no SYSPARM record
    int sys_ap_off; // SYSPARM byte of the system application set to '0' (0: none)
    int save;
  } cases[] = {
      {'1', "AP1", PT_MENU, '0', '0', 0, 1},
      {'0', "AP1", PT_MENU, '1', '1', 0, 0},
      {' ', "AP1", PT_MENU, '0', '1', 0, 0},
      {' ', "AP1", PT_MENU, '1', '0', 0, 1},
      {' ', "AP1", PT_INPUT, ' ', '0', 0, 0},
      {' ', "AP1", 18, ' ', '0', 0, 0},          // table source asks the input byte
      {' ', "AP1", PT_OUTPUT, 'x', '1', 0, 1},
      {' ', "AP1", PT_ACTION, 0, '0', 0, 0},     // no APPL record: SYSPARM answers
      {' ', "AP1", PT_QUERY, ' ', 0, 0, 1},      // no SYSPARM record: save
      {' ', "AP1", PT_SUBR, ' ', ' ', 0, 1},     // no answer, not a system application
      {' ', "AP1", PT_UPDATE, '0', '0', 0, 1},   // other types count as '1'
      {'X', "AP1", PT_FILE, '0', '0', 0, 1},
      {' ', "0SA", PT_SUBR, ' ', ' ', 346, 0},
      {' ', "0SA", PT_SUBR, ' ', ' ', 347, 1},   // another system application's byte
      {' ', "0LA", PT_MENU, ' ', ' ', 347, 0},
      {' ', "0AD", PT_QUERY, ' ', ' ', 348, 0},
      {' ', "0AD", PT_QUERY, ' ', ' ', 0, 1},
      {' ', "0AD", PT_QUERY, '1', ' ', 348, 1},  // the APPL answer comes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.flag) + " " + c.ap + " type " + std::to_string(c.type) + " app " +
                 (c.app_byte ? c.app_byte : '-') + " sys " + (c.sys_byte ? c.sys_byte : '-') + " " +
                 std::to_string(c.sys_ap_off));
    TearDown();
    SetUp();
    const int col = c.type == 18 ? 1 : c.type - 1;
    if (c.app_byte) {
      std::vector<uint8_t> dap = blanks(kDapSize, {{4, c.ap}, {7, "00"}});
      if (c.type <= PT_SUBR || c.type == 18) dap[290 + col] = uint8_t(c.app_byte);
      put_record("APPL", dap);
    }
    if (c.sys_byte) {
      std::vector<uint8_t> sp = blanks(kDsysparmSize);
      if (c.type <= PT_SUBR || c.type == 18) sp[349 + col] = uint8_t(c.sys_byte);
      if (c.sys_ap_off) sp[c.sys_ap_off] = '0';
      put_record("SYSPARM", sp);
    }
    uint8_t dproc[kDprocSize];
    std::memset(dproc, ' ', sizeof dproc);
    dproc[0] = c.type;
    dproc[kDprocSaveFlag] = uint8_t(c.flag);
    PCB pcb{};
    invoc_name(pcb.invoc, c.ap, "00", c.type, "P1", 'A');
    EXPECT_EQ(dflt_save_em(dproc, &pcb), c.save);
  }
}

// A compile through the loader: the module is saved by the policy,
// relocated and named by the PCB; a failed compile leaves its error
// number in the result and no module.
class PlBuild : public PlDesignSession {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    if (HasFatalFailure()) return;
    pcb.module = &module;
  }
  void TearDown() override {
    pl_rloc_free(&module);
    pl_free_em(module.em);
    pl_free_em(loaded);
    PlDesignSession::TearDown();
  }
  // Builds a process of TST 01 with the PROCESS record's save flag set.
  int build(uint8_t type, const char* proc, char save_flag) {
    invoc_name(pcb.invoc, "TST", "01", type, proc, 'k');
    EXPECT_EQ(pi_get_dproc(dproc, "TST", "01", type, pcb.invoc + INVOC_NAME), 1) << proc;
    dproc[kDprocSaveFlag] = uint8_t(save_flag);
    return build_em(dproc, &pcb, 1);
  }

  PlModule module{};
  uint8_t dproc[kDprocSize];
  uint8_t* loaded = nullptr;
};

TEST_F(PlBuild, CompiledModuleIsSavedByThePolicyAndRelocated) {
  ASSERT_EQ(build(PT_SUBR, "CHECKS", '1'), 1) << ut_dbg;
  ASSERT_NE(module.em, nullptr);
  EXPECT_EQ(bytes(module.em + EM_PROC_NAME, 6), "CHECKS");
  EXPECT_EQ(get_le32(module.em + EM_REFS), 1u);
  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  EXPECT_EQ(bytes(loaded + EM_PROC_NAME, 6), "CHECKS");
}

TEST_F(PlBuild, ModuleOfFlagZeroIsNeverWritten) {
  ASSERT_EQ(build(PT_SUBR, "CHECKS", '0'), 1) << ut_dbg;
  ASSERT_NE(module.em, nullptr);
  EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0);
  EXPECT_EQ(pcb.result, uint32_t(FI_FILE_NOT_FOUND));
}

TEST_F(PlBuild, FailedCompileGivesItsErrorAndNoModule) {
  pcb.result = 0;
  EXPECT_EQ(build(PT_SUBR, "BADSTMT", '1'), 0);
  EXPECT_EQ(module.em, nullptr);
  EXPECT_NE(pcb.result, 0u);
  EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0);
}

TEST_F(PlBuild, MissingApplicationRecordBuildsNothing) {
  ASSERT_EQ(build(PT_SUBR, "CHECKS", '0'), 1);
  pl_rloc_free(&module);
  pl_free_em(module.em);
  module = PlModule{};
  invoc_name(pcb.invoc, "NOA", "01", PT_SUBR, "CHECKS", 'k');
  pcb.result = 77;
  EXPECT_EQ(build_em(dproc, &pcb, 1), 0);
  EXPECT_EQ(pcb.result, 77u);
  EXPECT_EQ(module.em, nullptr);
}

// A module of several hundred statements (the loader benchmark's) reads
// back from its EM file as it was compiled: every statement counted, code
// in more than one instruction block, the same blocks and entries.
std::vector<std::string> inst_blocks(const uint8_t* em) {
  std::vector<std::string> out;
  for (const PlRec& r : pl_sub_records(fm_arb_handles.get(get_le32(em + em_handle_off(EMS_INST)))))
    out.push_back(bytes(r.p, r.len));
  return out;
}

TEST_F(PlBuild, LongModuleReadsBackFromItsFileAsCompiled) {
  constexpr int kUnits = 40;
  std::string err;
  ASSERT_EQ(mkdata_load_text(long_process_design(kUnits), &err), 1) << err;
  ASSERT_EQ(build(PT_SUBR, kLongName, '1'), 1) << ut_dbg;
  const uint8_t* em = module.em;
  EXPECT_EQ(get_le32(em + EM_TRAP_CNT), uint32_t(kUnits * kLongUnitStatements));
  std::vector<std::string> built = inst_blocks(em);
  EXPECT_GT(built.size(), 1u);
  for (int ep = 1; ep <= kLongEvents; ++ep) EXPECT_NE(get_le16(em + em_ep_off(ep)), kInstNoCode) << ep;

  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  EXPECT_EQ(inst_blocks(loaded), built);
  for (int ep = 1; ep <= 11; ++ep) EXPECT_EQ(bytes(loaded + em_ep_off(ep), 4), bytes(em + em_ep_off(ep), 4)) << ep;
  EXPECT_EQ(get_le32(loaded + EM_TRAP_CNT), get_le32(em + EM_TRAP_CNT));
}

// A compiled module read back from its EM file and written again gives the
// file its compile wrote, record for record and byte for byte: the header,
// every group, the data layouts and the image texts come back from the
// file exactly as they were stored.
TEST_F(PlBuild, ModuleReadBackWritesTheSameFileAgain) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(long_process_design(12), &err), 1) << err;
  const std::pair<uint8_t, const char*> procs[] = {
      {PT_MENU, "ORDERS"}, {PT_SUBR, "CHECKS"}, {PT_INPUT, "PLAIN"}, {PT_SUBR, kLongName}};
  for (auto [type, proc] : procs) {
    SCOPED_TRACE(proc);
    ASSERT_EQ(build(type, proc, '1'), 1) << ut_dbg;
    FDB f;
    pl_em_fdb(&f, module.em, false);
    const std::vector<std::string> compiled = file_records(f);
    ASSERT_GT(compiled.size(), 25u);  // the header, 24 group counts, their records
    ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
    ASSERT_EQ(pl_put(loaded), 1);
    const std::vector<std::string> again = file_records(f);
    ASSERT_EQ(again.size(), compiled.size());
    for (size_t i = 0; i < compiled.size(); ++i) EXPECT_TRUE(again[i] == compiled[i]) << "record " << i;
    pl_free_em(loaded);
    loaded = nullptr;
    pl_rloc_free(&module);
    pl_free_em(module.em);
    module = PlModule{};
  }
}

// The EM cache over modules of TST 01 compiled without saving; the
// session's USER record sets the limits.
class PlCache : public PlBuild {
 protected:
  void SetUp() override {
    PlBuild::SetUp();
    plcache_reset_for_tests();
    std::memset(user, ' ', sizeof user);
    // A fourth INPUT process without a principal file beside ORDERS,
    // CHECKS and PLAIN.
    std::string err;
    ASSERT_EQ(mkdata_load_text("process TST 01 INPUT SPARE desc=\"Spare\" stamp=9000,404\n", &err), 1) << err;
  }
  void TearDown() override {
    plcache_reset_for_tests();
    os_set_user_record(nullptr);
    PlBuild::TearDown();
  }
  void limits(uint8_t limit, uint8_t threshold) {
    user[235] = limit;
    user[201] = threshold;
    os_set_user_record(user);
  }
  // Compiles a process, gives it a retention value and enters it in the
  // cache; the PCB keeps its reference when `keep`.
  uint8_t* enter(uint8_t type, const char* proc, uint8_t retain, bool keep = false) {
    pcb.module = new PlModule{};
    std::memcpy(pcb.lang, com->com_lang, 3);  // the session's language
    EXPECT_EQ(build(type, proc, '0'), 1) << proc << " " << ut_dbg;
    uint8_t* em = pcb.module->em;
    em[EM_RETAIN] = retain;
    EXPECT_EQ(cache_put(&pcb), 1) << proc;
    if (!keep) pl_unref(&pcb);
    pcb.module = &module;
    return em;
  }
  // The names of the cached modules, in key order of a fresh look-up.
  std::vector<std::string> cached(std::initializer_list<std::pair<uint8_t, const char*>> procs) {
    std::vector<std::string> out;
    for (auto [type, proc] : procs) {
      PCB p{};
      invoc_name(p.invoc, "TST", "01", type, proc, 'k');
      std::memcpy(p.lang, pcb.lang, 3);
      if (cache_get(&p, nullptr, 0)) {
        out.push_back(proc);
        pl_unref(&p);
      }
    }
    return out;
  }

  uint8_t user[kDusrSize];
};

TEST_F(PlCache, LimitTwoDiscardsIdleModulesInAscendingRetention) {
  limits(2, 0);
  enter(PT_MENU, "ORDERS", 7);
  enter(PT_SUBR, "CHECKS", 3);
  enter(PT_INPUT, "PLAIN", 5);  // CHECKS (3) goes to make room
  EXPECT_EQ(pl_cache_count(), 2u);
  enter(PT_INPUT, "SPARE", 9);  // PLAIN (5) goes, ORDERS (7) stays
  EXPECT_EQ(cached({{PT_MENU, "ORDERS"}, {PT_SUBR, "CHECKS"}, {PT_INPUT, "PLAIN"}, {PT_INPUT, "SPARE"}}),
            (std::vector<std::string>{"ORDERS", "SPARE"}));
}

TEST_F(PlCache, RetentionFromOneHundredOneStaysAndModulesInUseStay) {
  limits(2, 0);
  enter(PT_MENU, "ORDERS", 101);
  enter(PT_SUBR, "CHECKS", 0, true);  // in use
  enter(PT_INPUT, "PLAIN", 2);
  enter(PT_INPUT, "SPARE", 1);  // PLAIN goes; ORDERS is kept, CHECKS is used
  EXPECT_EQ(cached({{PT_MENU, "ORDERS"}, {PT_SUBR, "CHECKS"}, {PT_INPUT, "PLAIN"}, {PT_INPUT, "SPARE"}}),
            (std::vector<std::string>{"ORDERS", "CHECKS", "SPARE"}));
  EXPECT_EQ(pl_clr_cache(), 0);  // ORDERS refuses
}

TEST_F(PlCache, ThresholdDiscardsLowRetentionAtEveryPut) {
  limits(100, 4);
  enter(PT_MENU, "ORDERS", 3);
  enter(PT_SUBR, "CHECKS", 5);  // ORDERS is below the threshold
  EXPECT_EQ(cached({{PT_MENU, "ORDERS"}, {PT_SUBR, "CHECKS"}}), (std::vector<std::string>{"CHECKS"}));
}

TEST_F(PlCache, SignedLimitAboveOneHundredTwentySevenSetsNoLimit) {
  limits(200, 200);
  enter(PT_MENU, "ORDERS", 0);
  enter(PT_SUBR, "CHECKS", 0);
  enter(PT_INPUT, "PLAIN", 0);
  EXPECT_EQ(pl_cache_count(), 3u);
}

TEST_F(PlCache, DiscardOfModuleInUseIsRefused) {
  uint8_t* em = enter(PT_SUBR, "CHECKS", 0, true);
  EXPECT_EQ(pl_discard(em), 0);
  EXPECT_EQ(get_le32(em + EM_ERRNO), 7u);
  EXPECT_EQ(pl_free(em, 1), 0);
  EXPECT_EQ(pl_cache_count(), 1u);
}

// PL_BLD with the arguments an ILF call passes.
int call_pl_bld(const char* proc, uint8_t type) {
  std::string name = std::string(proc) + std::string(30 - std::strlen(proc), ' ');
  void* args[] = {const_cast<char*>("TST"), const_cast<char*>("01"), &type, name.data(), const_cast<char*>("1")};
  return PL_BLD(args, 5);
}

TEST_F(PlCache, BuildOfModuleAnotherProcessUsesGivesSevenAndLeavesItCached) {
  uint8_t* em = enter(PT_SUBR, "CHECKS", 0, true);
  EXPECT_EQ(call_pl_bld("CHECKS", PT_SUBR), 7);
  EXPECT_EQ(cached({{PT_SUBR, "CHECKS"}}), (std::vector<std::string>{"CHECKS"}));
  EXPECT_EQ(get_le32(em + EM_REFS), 1u);
}

TEST_F(PlCache, BuildOfIdleModuleWritesItsFileAndScratchRemovesIt) {
  enter(PT_SUBR, "CHECKS", 0);
  EXPECT_EQ(call_pl_bld("CHECKS", PT_SUBR), 1) << ut_dbg;
  EXPECT_EQ(pl_cache_count(), 0u);  // discarded, built, not kept
  invoc_name(pcb.invoc, "TST", "01", PT_SUBR, "CHECKS", 'k');
  ASSERT_EQ(pi_get_dproc(dproc, "TST", "01", PT_SUBR, pcb.invoc + INVOC_NAME), 1);
  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  pl_free_em(loaded);
  loaded = nullptr;

  uint8_t type = PT_SUBR;
  uint32_t status = 0;
  void* args[] = {const_cast<char*>("TST"), const_cast<char*>("01"), &type, pcb.invoc + INVOC_NAME, &status};
  EXPECT_EQ(PL_SCRATCH(args, 5), 1);
  EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0);
  EXPECT_EQ(pcb.result, uint32_t(FI_FILE_NOT_FOUND));
}

TEST_F(PlCache, DumpListsEachModuleAndItsSubFiles) {
  enter(PT_SUBR, "CHECKS", 0, true);
  const std::string out = pl_dump_text();
  // The module line, then one line per sub-file: the memory file's name
  // and the bytes of its records, or NULL. The installation's predefined
  // files and fields are its seven CFI and three CFLD records. The window
  // manager's start made the session's first two memory files.
  EXPECT_EQ(out,
            "EM - 6 TST/01/CHECKS                        -    referenced 1 time\n"
            "  CAP    \t 00000006 (264)\n  CFI    \t 00000007 (1148)\n  CFLD   \t 00000008 (276)\n"
            "  INST   \t 00000016 (2024)\n"
            "  CIMG   \t  NULL\n  CFRM   \t  NULL\n  CCHR   \t  NULL\n  CCHLD  \t 0000000B (0)\n"
            "  CITM   \t  NULL\n  CTOK   \t 00000010 (0)\n  CLIB   \t  NULL\n  RECURSE\t  NULL\n"
            "  LOC    \t  NULL\n  CNST   \t 0000000A (0)\n  KDB    \t 0000000D (0)\n  SDB    \t 0000000E (0)\n"
            "  CDLU   \t  NULL\n  QSLCT  \t  NULL\n  QSORT  \t  NULL\n  SUM    \t 00000012 (0)\n"
            "  SCAN   \t 00000011 (0)\n  SCANB  \t  NULL\n  TOC    \t 00000014 (16)\n  TRAP   \t 00000015 (12)\n"
            "  WDGT   \t 00000013 (0)\n  RES    \t  NULL\n");
}

// An idle cached module is checked against the process record before it
// is handed out; a stale one leaves the cache so that its rebuild can
// enter. A module in use is not checked again.
TEST_F(PlCache, IdleModuleIsVerifiedAgainstTheProcessRecord) {
  const std::string trace = ::testing::TempDir() + "plcache_vfy_" + std::to_string(getpid()) + ".log";
  std::remove(trace.c_str());
  setenv("KIVO_DBG_VFY", trace.c_str(), 1);
  enter(PT_SUBR, "CHECKS", 0);
  uint8_t modified[kDprocSize];
  std::memcpy(modified, dproc, kDprocSize);
  put_le32(modified + 84, get_le32(modified + 84) + 1);

  PCB p{};
  invoc_name(p.invoc, "TST", "01", PT_SUBR, "CHECKS", 'k');
  std::memcpy(p.lang, com->com_lang, 3);
  ASSERT_EQ(cache_get(&p, dproc, 1), 1);
  EXPECT_EQ(cache_get(&p, modified, 1), 1);  // in use: not checked
  pl_unref(&p);
  pl_unref(&p);
  EXPECT_EQ(cache_get(&p, modified, 1), 0);
  EXPECT_EQ(pl_cache_count(), 0u);
  unsetenv("KIVO_DBG_VFY");
  plem_reset_for_tests();  // closes the trace
  std::ifstream in(trace);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(trace.c_str());
  const std::string who = "SUBROUTINE:TST/01/CHECKS                        -   \n";
  for (const std::string& line : {"cache_put - writing " + who, "cache_get - looking for " + who,
                                  std::string("cache_get - verifying\ncache_get - verify ok\n"),
                                  std::string("cache_get - verifying\nCHECKS                         - Process Modified\n"
                                              "cache_get - verify failed\n")})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

}  // namespace
