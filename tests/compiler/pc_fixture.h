// A compile of a process of application "TST" version "01" in a file-
// manager session over tests/data/sysfiles.txt (memory files throughout):
// the PCB, a zeroed compile block and the templates of the module tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/pcem.h"
#include "filemgr/fmopen_fixture.h"
#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "dictionary/pidict.h"
#include "procrt/plem.h"
#include "procrt/procrt.h"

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
  void SetUp() override {
    FmSession::SetUp();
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
  // The application TST 01 and the structure of its PARAM design file.
  void dictionary() {
    design(
        "file APPL\nrec 4=TST 7=01\n"
        "file SYSDIR\nrec 0=\"   \" 3=TST 6=01 8=PARAM 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 "
        "572=u32:90\n"
        "file FILE 0AD 00\nrec 0=PARAM 12=u8:1 100=u32:90 104=u32:90 124=zero:8 132=u32:7000 136=u32:90\n");
  }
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
