// Copying a work file from the process that submitted another into the
// file area of the submitted one: every record, into a file created at the
// area's own scope; a source that does not exist copies nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pi_fixture.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/piexec.h"

namespace {

class PiCopyFi : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    FDB f = work_fdb();
    cfi(f, 1, 1000005, 1000007);
    area.cfi = pi_get_cfi_hdl(pc.em, "TST", 1000007);
    ASSERT_NE(area.cfi, nullptr);
  }
  static FDB work_fdb() {
    FDB f = file("WORK    ", FI_KIND_MEM, 15, 8);
    f.fdb_opt = FI_OPT_TMP;
    f.fdb_shr = 15;
    return f;
  }
  // The submitting process's work file, temporary number `tmp`.
  void source(uint32_t tmp, const std::vector<std::string>& recs) {
    FDB f = work_fdb();
    f.fdb_path.path_tmp_no = tmp;
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&f, tmp), 1) << f.fdb_stat;
    for (const std::string& r : recs) ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), 8), 1);
    ASSERT_EQ(fm_close(f.fdb_arb), 1);
  }
  // The records of the work file of temporary number `tmp`, or "none".
  static std::vector<std::string> records(uint32_t tmp) {
    FDB f = work_fdb();
    f.fdb_path.path_tmp_no = tmp;
    if (!fm_open(&f, tmp)) return {"none"};
    std::vector<std::string> out;
    uint8_t rec[8];
    ARB* a = f.fdb_arb;
    a->arb_rec = rec;
    a->arb_rlen = 8;
    a->arb_key_no = 0xFF;
    a->arb_mod = ARB_FIRST;
    for (int ok = fm_read(a); ok; a->arb_mod = 0, ok = fm_rdnxt(a)) out.emplace_back(reinterpret_cast<char*>(rec), 8);
    fm_close(a);
    return out;
  }

  // Copies the work file of temporary number `from` into the area, whose
  // owner scope is a level of its own; the records the copy holds.
  std::vector<std::string> copy_into_a_deeper_level(uint32_t from) {
    struct Run {
      PCB* pcb;
      PiFileArea* area;
      uint32_t from;
      std::vector<std::string> got;
    } run{&pcb, &area, from, {}};
    uint32_t r = MARK(MARK_PLAIN, [](void* p) {
      auto* run = static_cast<Run*>(p);
      run->area->owner_scope = com->com_scope_lvl;
      copy_fi(run->pcb, run->area, run->from);
      run->got = records(com->com_scope_lvl);
    }, &run, ut_cleanup);
    EXPECT_EQ(r, INVOC_OK);
    return run.got;
  }

  PiFileArea area{};
};

TEST_F(PiCopyFi, EveryRecordIntoTheAreasOwnScope) {
  source(com->com_gbl_scope, {"REC1    ", "REC2    ", "REC3    "});
  std::vector<std::string> want = {"REC1    ", "REC2    ", "REC3    "};
  EXPECT_EQ(copy_into_a_deeper_level(com->com_gbl_scope), want);
  EXPECT_EQ(records(com->com_gbl_scope).size(), 3u) << "the source stays";
}

TEST_F(PiCopyFi, AMissingSourceCopiesNothing) {
  EXPECT_EQ(copy_into_a_deeper_level(com->com_gbl_scope), (std::vector<std::string>{"none"}));
}

// A work file's area: created in the scope of the owner of the file's
// record category (here the invoker, category 12), opened in the child's
// deeper scope.
TEST_F(PiCopyFi, WorkFileAreaOfAChildUsesItsOwnersScope) {
  cfi(work_fdb(), 2, 12000005, 1000008);
  layouts({{1, "TST", 8, 1, 0, 68, 1}, {12, "TST", 5, 0, 0, 8, 2}});
  PCB* parent = pi_pcb_new();
  parent->module = &module;
  invoc_name(parent->invoc, "TST", "01", PT_OUTPUT, "PARENT", 'k');
  pi_shr_data(parent, com->com_gbl_scope, com->com_gbl_scope);
  invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "CHILD", 'k');
  pcb.invoc[INVOC_KIND] = INVOC_TYPE_SUB;
  put_le32(pcb.invoc + INVOC_PCB, pi_pcb_handle(parent));
  struct Seen {
    PCB* child;
    uint32_t level = 0, kind = 0, owner = 0, open = 0;
  } seen{&pcb};
  uint32_t r = MARK(MARK_PLAIN, [](void* p) {
    auto* s = static_cast<Seen*>(p);
    s->level = com->com_scope_lvl;
    pi_shr_data(s->child, com->com_scope_lvl, com->com_scope_lvl);
    PiFileArea* fa = pi_file_area(s->child->ira_slots[1]);
    s->kind = fa->open_kind;
    s->owner = fa->owner_scope;
    s->open = fa->open_scope;
    pi_free_data(s->child, 1);
  }, &seen, ut_cleanup);
  EXPECT_EQ(r, INVOC_OK);
  EXPECT_EQ(seen.kind, kPiOpenWork);
  EXPECT_EQ(seen.owner, com->com_gbl_scope);
  EXPECT_EQ(seen.open, seen.level);
  EXPECT_GT(seen.level, com->com_gbl_scope);
  pi_free_data(parent, 1);
  pi_pcb_free(parent);
}

}  // namespace
