// A module of several hundred statements (support/long_process.h, the
// loader benchmark's fixture) compiles through the loader and reads back
// from its EM file as it was compiled: every statement counted, code in
// more than one instruction block, the same blocks and entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/pccmpl_fixture.h"
#include "filemgr/fmfi.h"
#include "interp/inst.h"
#include "pl_fixture.h"
#include "foundation/os.h"
#include "procrt/plcache.h"
#include "procrt/plem.h"
#include "procrt/plrloc.h"
#include "support/long_process.h"

namespace {

// Builds one generated SUBR process, loads its module again from disk and compares the two images.
// SetUp loads the design text, then fetches the process record into dproc. The test hands that
// record and the same pcb to build_em and then to load_em, so the build must come first. The built
// image stays in module.em and the reloaded one in loaded until TearDown.
constexpr int kUnits = 40;

class PlLong : public PlDiskSession {
 protected:
  void SetUp() override {
    PlDiskSession::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this one must stop
    // by itself.
    if (HasFatalFailure()) return;
    pc_standin_reset();
    screen_standin_reset();
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    std::string err;
    ASSERT_EQ(mkdata_load_text(long_process_design(kUnits), &err), 1) << err;
    plem_reset_for_tests();
    invoc_name(pcb.invoc, kLongAp, kLongVer, PT_SUBR, kLongName, 'k');
    ASSERT_EQ(pi_get_dproc(dproc, kLongAp, kLongVer, PT_SUBR, pcb.invoc + INVOC_NAME), 1);
    pcb.module = &module;
  }
  void TearDown() override {
    // Goes before pl_free_em, while the header in module.em still exists.
    pl_rloc_free(&module);
    pl_free_em(module.em);
    pl_free_em(loaded);
    plem_reset_for_tests();
    pc_standin_reset();
    rtinit_reset_for_tests();
    PlDiskSession::TearDown();
  }

  // Copies the block bytes out through the handle in the header's INST slot, so two images compare
  // by content, not by handle.
  static std::vector<std::string> inst_blocks(const uint8_t* em) {
    std::vector<std::string> out;
    for (const PlRec& r : pl_sub_records(fm_arb_handles.get(get_le32(em + em_handle_off(EMS_INST)))))
      out.push_back(bytes(r.p, r.len));
    return out;
  }

  PlModule module{};
  uint8_t dproc[kDprocSize];
  uint8_t* loaded = nullptr;
};

TEST_F(PlLong, CompiledModuleReadsBackFromItsFileAsCompiled) {
  // Without the save flag the build would leave no file for load_em to read.
  ASSERT_EQ(dproc[kDprocSaveFlag], '1');
  ASSERT_EQ(build_em(dproc, &pcb, 1), 1) << ut_dbg;
  const uint8_t* em = module.em;
  EXPECT_EQ(get_le32(em + EM_TRAP_CNT), uint32_t(kUnits * kLongUnitStatements));
  std::vector<std::string> built = inst_blocks(em);
  EXPECT_GT(built.size(), 1u);
  for (int ep = 1; ep <= kLongEvents; ++ep) EXPECT_NE(get_le16(em + em_ep_off(ep)), kInstNoCode) << ep;

  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  EXPECT_EQ(inst_blocks(loaded), built);
  // Compares four bytes per entry, where the check above reads only the first two.
  for (int ep = 1; ep <= 11; ++ep) EXPECT_EQ(bytes(loaded + em_ep_off(ep), 4), bytes(em + em_ep_off(ep), 4)) << ep;
  EXPECT_EQ(get_le32(loaded + EM_TRAP_CNT), get_le32(em + EM_TRAP_CNT));
}

}  // namespace
