// A compile of a process of application "TST" version "01" in a file-
// manager session over a data directory of its own (native files on
// disk): the PCB, a zeroed compile block and the module tables' templates.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/pc_fixture.h"
#include "compiler/pccmpl_fixture.h"
#include "compiler/pcem.h"
#include "filemgr/fmsave.h"
#include "filemgr/fmfi.h"
#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "procrt/pidict.h"
#include "procrt/plem.h"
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

// The same session with the design records of TST 01 (kDesign) and what a
// compile through the loader calls: the compile-error file, the compiler's
// and the screen's stand-ins afresh.
class PlDesignSession : public PlDiskSession {
 protected:
  void SetUp() override {
    PlDiskSession::SetUp();
    if (HasFatalFailure()) return;
    pc_standin_reset();
    screen_standin_reset();
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    std::string err;
    ASSERT_EQ(mkdata_load_text(kDesign, &err), 1) << err;
    plem_reset_for_tests();
  }
  void TearDown() override {
    plem_reset_for_tests();
    pc_standin_reset();
    rtinit_reset_for_tests();
    PlDiskSession::TearDown();
  }
};

// The loader's memory report (pl_dump) as text.
inline std::string pl_dump_text() {
  char* text = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&text, &len);
  pl_dump(f);
  std::fclose(f);
  std::string out(text, len);
  std::free(text);
  return out;
}
