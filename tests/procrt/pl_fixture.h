// A compile of a process of application "TST" version "01" in a file-
// manager session over a data directory of its own (native files on
// disk): the PCB, a zeroed compile block and the module tables' templates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/pcem.h"
#include "filemgr/fmfi.h"
#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "procrt/pidict.h"
#include "procrt/procrt.h"
#include "mkdata.h"
#include "support/fmdata.h"

class PlDiskSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fm.ok());
    com->com_conn = 5;  // internal faults are logged without asking the console
    pcem_reset_for_tests();
    pidict_reset_for_tests();
    ASSERT_EQ(pc_init(), 1);
    std::memset(&pcb, 0, sizeof pcb);
    std::memset(&pc, 0, sizeof pc);
    pc.pcb = &pcb;
    invoc_name(pcb.invoc, "TST", "01", PT_MENU, "ORDERS", 'k');
    std::string err;
    ASSERT_EQ(mkdata_load_text("file APPL\nrec 4=TST 7=01\n", &err), 1) << err;
  }
  void TearDown() override {
    pcem_reset_for_tests();
    pidict_reset_for_tests();
  }

  FmDataDir fm;
  PCB pcb;
  PcBlk pc;
};

// Record `id` of a sub-file read by its record id, without copy.
inline uint8_t* pl_rec_at(ARB* arb, uint32_t id) {
  arb->arb_key_no = 0xFF;
  return MADDR(arb, id);
}

// Text as a string of n bytes.
inline std::string pl_bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
