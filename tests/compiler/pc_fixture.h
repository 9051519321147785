// A compile of a process of application "TST" version "01" in a file-
// manager session over tests/data/sysfiles.txt (memory files throughout)
// with the installation's compiled dictionary of "0AD": the PCB, a zeroed
// compile block and the templates of the module tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/compiler_testseam.h"
#include "compiler/pcem.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/fmopen_fixture.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "support/dictfiles.h"

// Internal faults logged without the console, the module tables afresh,
// the PCB and the compile block zeroed and joined.
inline void pc_start(PCB* pcb, PcBlk* pc) {
  com->com_conn = 5;
  pcem_reset_for_tests();
  pidict_reset_for_tests();
  ASSERT_EQ(pc_init(), 1);
  std::memset(pcb, 0, sizeof *pcb);
  std::memset(pc, 0, sizeof *pc);
  pl_bind_pc(pc, pcb);
}

class PcSession : public FmSession {
 protected:
  // Read once per test program, before any file manager starts.
  static void SetUpTestSuite() { dict_design(); }
  void SetUp() override {
    FmSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dict_design_load(), "");
    pc_start(&pcb, &pc);
    name(PT_MENU);
    dictionary();
  }
  void TearDown() override {
    pcem_reset_for_tests();
    pidict_reset_for_tests();
    FmSession::TearDown();
  }
  // Names the process being compiled: TST 01, the type, "ORDERS".
  void name(uint8_t type) { invoc_name(pcb.invoc, "TST", "01", type, "ORDERS", 'k'); }
  // The application TST 01 and the directory entry of its PARAM design file.
  void dictionary() { design(dict_entries_text("TST", "01", 90, {"PARAM"})); }
  // Writes design records of TST 01 through the data-directory loader.
  void design(const std::string& text) {
    std::string err;
    ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
  }

  PCB pcb;
  PcBlk pc;
};

// Record `id` of a sub-file read by its record id, without copy.
inline uint8_t* rec_at(ARB* arb, uint32_t id) {
  arb->arb_key_no = 0xFF;
  return MADDR(arb, id);
}

// Text as a string of n bytes.
inline std::string bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
