// Damaged EM and .DBG files of a small module, from fixed seeds: every
// mutated EM file is refused (the loader removes it, so the module is
// compiled anew) or loads and runs its event point to the original's end or
// to a reported fault; every mutated .DBG file is refused or gives the
// debugger traps inside the module's code. No mutant crashes the session,
// hangs it or makes it allocate from a count the file does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/module_run.h"
#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "formats/formats.h"
#include "pl_fixture.h"
#include "procrt/internal/plem.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plrloc.h"
#include "support/mutate.h"
#include "support/tempdir.h"
#include "rtlib/rtlib.h"

namespace {

constexpr int kMutants = 200;  // per seed and file
const uint32_t kSeeds[] = {51, 4711};

class RobustEm : public PlDesignSession {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    if (HasFatalFailure()) return;
    std::string err;
    ASSERT_EQ(mkdata_load_text("file ELEMENT TST 01\nfile ELEMENT 0LA 00\n", &err), 1) << err;
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    dbg_reset_for_tests();
    com->com_no_db_traps = 1;
    pdf7.assign(700, 0);
    pcb.pdf7 = pdf7.data();
    std::memset(dproc, ' ', sizeof dproc);
    dproc[0] = PT_MENU;
    std::memcpy(dproc + 1, "ORDERS", 6);
    put_le32(dproc + 72, 4711);
    put_le32(dproc + 76, 5);
    compile();
  }
  void TearDown() override {
    dbg_cleanup(&pcb);
    dbg_reset_for_tests();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    PlDesignSession::TearDown();
  }

  // Event point 1: ON OVERFLOW to the end, five NOPs (the first two
  // statements of the .DBG file), an ABORT 300540 of a constant (which the
  // overflow target catches), a NOP jumped over, the END; an area of 24
  // bytes with two fields; an image with two lines of text.
  void compile() {
    ASSERT_EQ(pc_prep(&pc), 1);
    pc_fill_hdr(&pc, dproc);
    // The application the data belong to, and an area of 24 bytes.
    put_tst_cap_and_area(pc);
    std::vector<uint8_t> img(kCimgSize, 0);
    put_le32(&img[CIMG_SEQ], 1);
    put_le32(&img[CIMG_TEXT_DIM], 2);
    put_le32(&img[CIMG_TEXT_DIM + 4], 10);
    put_sub_rec(pc, PCS_CIMG, img);
    text = "FIRST LINESECONDLINE";
    emrec_set_img_text(rec_at(pc.sub[PCS_CIMG], 1), reinterpret_cast<uint8_t*>(text.data()));
    uint8_t entry[4], second[4];
    put_overflow_abort_ep1(pc, entry, second);
    if (HasFatalFailure()) return;
    // The .DBG file's TOC and the traps of two statements.
    std::vector<uint8_t> toc(kTocSize, 0);
    toc[TOC_EP] = 1;
    put_le32(&toc[TOC_LAST], 2);
    put_sub_rec(pc, PCS_TOC, toc);
    for (const uint8_t* at : {entry, second}) {
      std::vector<uint8_t> trap(kTrapSize, 0);
      std::memcpy(&trap[TRAP_ADDR], at, 4);
      put_le16(&trap[TRAP_EP], 1);
      put_sub_rec(pc, PCS_TRAP, trap);
    }
    put_le32(pc.em + EM_TOC_CNT, 1);
    put_le32(pc.em + EM_TRAP_CNT, 2);
    pc_bld_dla(&pc);
  }

  // The native data files of the module: the EM file is the larger of the
  // two of its name.
  void find_files() {
    char name[9] = {};
    pl_gen_nam(nullptr, pc.em + EM_NAME_STAMP, name);
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fm.dir.path()))
      if (e.is_regular_file() && e.path().filename() == std::string(name) + ".dat") found.push_back(e.path());
    ASSERT_EQ(found.size(), 2u);
    if (std::filesystem::file_size(found[0]) < std::filesystem::file_size(found[1])) std::swap(found[0], found[1]);
    em_path = found[0].string();
    dbg_path = found[1].string();
  }

  // Loads the module from its file and runs event point 1: the level's
  // result, or kRefused when the loader refused the file.
  static constexpr uint32_t kRefused = 0xFFFFFFFFu;
  uint32_t load_and_run() {
    uint8_t* em = nullptr;
    if (!load_em(dproc, &pcb, &em)) return kRefused;
    PlModule m{};
    pl_module_of(&m, em);
    pcb.module = &m;
    uint32_t r = INVOC_FATAL;
    if (pl_rloc(&pcb)) {
      InstAddr at = inst_addr_get(m.ep_code[1]);
      IiExecBlock b{};
      b.pcb = &pcb;
      b.blk = at.block;
      b.off = at.offset;
      b.ep = 1;
      b.inst_arb = m.inst_arb;
      r = run_level(&b);
    }
    dbg_cleanup(&pcb);
    pl_rloc_free(&m);
    pl_free_em(em);
    pcb.module = nullptr;
    return r;
  }

  bool em_file_exists() {
    FDB f;
    pl_em_fdb(&f, pc.em, false);
    if (!FM_OPEN(&f, 1, 0, 1, 15)) return false;
    FM_CLOSE(f.fdb_arb, 0);
    return true;
  }

  uint8_t dproc[440];
  std::vector<uint8_t> pdf7;
  std::string text, em_path, dbg_path;
};

TEST_F(RobustEm, MutatedEmFilesAreRefusedOrRunToAnEnd) {
  ASSERT_EQ(pl_put(pc.em), 1);
  find_files();
  if (HasFatalFailure()) return;
  const std::string good = read_file(em_path);
  ASSERT_FALSE(good.empty());
  const uint32_t original = load_and_run();
  ASSERT_EQ(original, uint32_t(INVOC_OK));
  std::map<uint32_t, int> outcomes;
  for (uint32_t seed : kSeeds) {
    Mutator mutate(seed);
    for (int i = 0; i < kMutants; ++i) {
      write_file(em_path, mutate.next(good));
      ut_dbg[0] = '\0';
      uint32_t r = load_and_run();
      ++outcomes[r];
      SCOPED_TRACE("seed " + std::to_string(seed) + " mutant " + std::to_string(i));
      // Refused: the file went (or, stale, is replaced by the compile that
      // follows), and the next load compiles the module anew.
      if (r == kRefused) EXPECT_TRUE(!em_file_exists() || pcb.result == uint32_t(kEmStale)) << pcb.result << " " << ut_dbg;
      else EXPECT_TRUE(r == original || r == uint32_t(INVOC_FATAL) || r == uint32_t(INVOC_RUN_ERROR)) << r;
    }
  }
  // Most mutants are refused; the sound file still runs as it did.
  EXPECT_GT(outcomes[kRefused], kMutants);
  write_file(em_path, good);
  EXPECT_EQ(load_and_run(), original);
}

TEST_F(RobustEm, MutatedDebugFilesAreRefusedOrTrapInsideTheCode) {
  ASSERT_EQ(pl_put(pc.em), 1);
  find_files();
  if (HasFatalFailure()) return;
  const std::string good = read_file(dbg_path);
  ASSERT_FALSE(good.empty());
  uint8_t* em = nullptr;
  ASSERT_EQ(load_em(dproc, &pcb, &em), 1) << pcb.result;
  PlModule m{};
  pl_module_of(&m, em);
  m.cur_ep = 1;
  pcb.module = &m;
  com->com_no_db_traps = 0;
  ASSERT_EQ(dbg_init(&pcb, 0), 1);
  EXPECT_EQ(pcb.dbg->trap_cnt, 2u);
  dbg_cleanup(&pcb);
  int taken = 0;
  for (uint32_t seed : kSeeds) {
    Mutator mutate(seed);
    for (int i = 0; i < kMutants; ++i) {
      const std::string bad = mutate.next(good);
      write_file(dbg_path, bad);
      SCOPED_TRACE("seed " + std::to_string(seed) + " mutant " + std::to_string(i));
      if (dbg_init(&pcb, 0) == 1 && pcb.dbg != nullptr && pcb.dbg->trap_cnt != 0) {
        ++taken;
        // What the file holds is all it gave: no table sized past it.
        EXPECT_LE(pcb.dbg->traps.size(), bad.size());
        EXPECT_LE(pcb.dbg->toc.size(), bad.size());
        for (uint32_t t = 0; t < pcb.dbg->trap_cnt; ++t) {
          uint8_t* inst = dbg_trap_inst(pcb.dbg, t);
          if (inst == nullptr) continue;
          uint8_t* block = MADDR(m.inst_arb, 1);
          EXPECT_TRUE(inst >= block && inst < block + kInstBlockUsable + 1) << t;
        }
      }
      dbg_cleanup(&pcb);
    }
  }
  EXPECT_LT(taken, 2 * kMutants);
  pcb.module = nullptr;
  pl_free_em(em);
}

}  // namespace
