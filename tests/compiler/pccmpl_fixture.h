// The compile of a process of the fixture application TST 01 (design
// records written by the data-directory loader) with the session's compile
// error file, and what the tests of the driver read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/pccmpl.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "pc_fixture.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "formats/formats.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"

// Processes of TST 01: a MENU without statements, a SUBR with one
// statement, INPUT processes without a principal file, with one of their
// own application (with and without a starting key field) and with one of
// an application that is not defined.
inline const char kDesign[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=PROCESS 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:91\n"
    "rec 0=\"   \" 3=TST 6=01 8=STMT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:92\n"
    "process TST 01 MENU ORDERS desc=\"Order menu\" stamp=9000,200 modified=9001,300 secr=0010,,0030,\n"
    "process TST 01 SUBR CHECKS desc=\"Check orders\" stamp=9000,300\n"
    "stmt TST 01 SUBR CHECKS ep=1 END\n"
    "process TST 01 SUBR BADSTMT desc=\"A statement failing to compile\" stamp=9000,301\n"
    "stmt TST 01 SUBR BADSTMT ep=1 REFRESH \"TEMP NOSUCH\"\n"
    "stmt TST 01 SUBR BADSTMT ep=1 END\n"
    "process TST 01 INPUT PLAIN desc=\"No principal file\" stamp=9000,400\n"
    "process TST 01 INPUT NOKEY desc=\"Entry\" stamp=9000,401 pcf=TST:ORDERS\n"
    "process TST 01 INPUT KEYED desc=\"Entry\" stamp=9000,402 pcf=TST:ORDERS key=ORD-NO\n"
    "process TST 01 INPUT OTHER desc=\"Entry\" stamp=9000,403 pcf=NOA:ORDERS\n";

// The CMPLERR records in key order: those of the process of that name
// (30 characters), or all of them for null.
inline std::vector<std::string> cmpl_errors(const uint8_t* proc_name) {
  std::vector<std::string> out;
  ARB* arb = rt_cmpl_err_arb();
  uint8_t rec[kCmplErrSize];
  arb->arb_rec = rec;
  arb->arb_rlen = kCmplErrSize;
  arb->arb_key_no = 0;
  arb->arb_partial = nullptr;
  arb->arb_mod = ARB_FIRST;
  if (!fm_start(arb)) return out;
  for (;;) {
    arb->arb_rec = rec;
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb)) break;
    if (proc_name == nullptr || std::memcmp(rec + cmplerr_off::proc_name, proc_name, 30) == 0)
      out.push_back(bytes(rec, kCmplErrSize));
  }
  arb->arb_mod = 0;
  return out;
}

// The message numbers of CMPLERR records, in their order.
inline std::vector<uint32_t> cmpl_msgs(const std::vector<std::string>& errors) {
  std::vector<uint32_t> out;
  for (const std::string& e : errors) out.push_back(get_le32(reinterpret_cast<const uint8_t*>(e.data()) + cmplerr_off::msg_no));
  return out;
}

class PcCmpl : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    if (HasFatalFailure()) return;
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    design(kDesign);
  }
  void TearDown() override {
    pi_sys_reset();
    rtinit_reset_for_tests();
    unsetenv("KIVO_EM_BLD_LOG");
    wm::xwm_reset_for_tests();
    PcSession::TearDown();
  }
  // Designs `text` and opens TST 01's FILE design file, as a session has it
  // open when the part compilers run; close it with FM_CLOSE(dfi.fdb_arb, 0).
  void open_dfi(const char* text) {
    design(text);
    INIT_DFI_FDB(&dfi, dfi_keys, dfi_segs, "TST", "01");
    ASSERT_EQ(FM_OPEN(&dfi, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15), 1) << dfi.fdb_stat;
  }
  FDB dfi{};
  KDB dfi_keys[kSysMaxKeys];
  SDB dfi_segs[kSysMaxSegs];
  // A fresh compile block for a process of TST 01, its PROCESS record read
  // as the loader reads it.
  void start(uint8_t type, const char* proc) {
    std::memset(&pc, 0, sizeof pc);
    pl_bind_pc(&pc, &pcb);
    invoc_name(pcb.invoc, "TST", "01", type, proc, 'k');
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DPROC_FDB(&f, k, s, "TST", "01");
    ASSERT_EQ(FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15), 1) << f.fdb_stat;
    ARB* arb = f.fdb_arb;
    std::memcpy(pc.dproc, pcb.invoc + INVOC_TYPE, 31);
    PROTO_FULL(arb, 0, pc.dproc);
    arb->arb_rlen = kDprocSize;
    arb->arb_mod = ARB_EXACT;
    ASSERT_EQ(fm_read(arb), 1);
    FM_CLOSE(arb, 0);
  }
  // The module tables of CHECKS, outside a compile.
  void prepared() {
    start(PT_SUBR, "CHECKS");
    ASSERT_EQ(pc_prep(&pc), 1);
    std::memcpy(pc.ver, "01", 2);
  }
  // The CMPLERR records of the process being compiled, in key order.
  std::vector<std::string> errors() { return cmpl_errors(pcb.invoc + INVOC_NAME); }
};

// The record of a statement of CHECKS for the error list.
inline std::vector<uint8_t> statement() {
  std::vector<uint8_t> rec(kStmtRecSize);
  SeStmtOwner owner;
  owner.type = PT_SUBR;
  owner.name = "CHECKS";
  owner.ep = 1;
  owner.seq = 3;
  se_stmt_init(rec.data(), owner);
  std::string line;
  SeParseErr err;
  EXPECT_EQ(se_layout_line("T", "GOTO", {"DONE"}, &line, &err), 1);
  EXPECT_EQ(se_parse_line(line.data(), line.size(), rec.data(), &err), 1);
  return rec;
}

