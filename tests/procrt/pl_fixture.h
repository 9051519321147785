// A compile of a process of application "TST" version "01" in a file-
// manager session over a data directory of its own (native files on
// disk): the PCB, a zeroed compile block and the module tables' templates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/pc_fixture.h"
#include "compiler/pcem.h"
#include "filemgr/fmsave.h"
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
    pc_start(&pcb, &pc);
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

// Writes a record into one of the compile's sub-files.
inline void put_sub_rec(PcBlk& pc, PcSub sub, std::vector<uint8_t> rec) {
  ARB* arb = pc.sub[sub];
  ASSERT_NE(arb, nullptr);
  ASSERT_EQ(fm_put_rec(arb, rec.data(), uint16_t(rec.size())), 1) << sub;
}
