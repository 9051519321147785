// Inherited totals: a report process's summary table gains an entry for
// each total that an automatic child one level down registered (its
// auto-total record) and that the process lacks, with a copy of the
// child's summary reference and the child's process, item and image; the
// child's own entry of such a total rolls into its invoker's first
// inherited entry when the invoker runs a detail image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "report/internal/opsum.h"
#include "report/report.h"
#include "support/fmdata.h"

namespace {

// The auto-total file of a report: records of ATOT_SIZE bytes in memory.
ARB* opinh_atot_file() {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, ATOT_SIZE, 0, nullptr, 0);
  f.fdb_org = FI_ORG_SEQUENTIAL;
  INIT_UNIQUE_PATH(&f, "OP", "TT", PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_proc_scope, 0, 2179, 15, 0)) return nullptr;
  return f.fdb_arb;
}

struct OpInhTotal {
  uint8_t depth;  // the contributing process's nesting depth
  char field;     // its field, 'X', 'Y' or 'Z' (area code of the reference)
  uint32_t item, image;
};

class OpInherited : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    pool = mm_create_pool(" OPINH     ", com->com_proc_scope, 0);
    top = report_pcb(nullptr, 0);
    mid = report_pcb(top, 1);
    contributor = pi_pcb_new();
    top->atot_arb = opinh_atot_file();
    ASSERT_NE(top->atot_arb, nullptr);
    std::memset(frame, 0, sizeof frame);
    frame[CFRM_TYPE] = 0;  // a detail frame
  }
  void TearDown() override {
    pi_free_sums(mid);
    pi_free_sums(top);
    op_atot_release(top->atot_arb);
    top->atot_arb->arb_mod = 0;
    FM_CLOSE(top->atot_arb, 1536);
    for (PCB* p : {mid, top, contributor}) pi_pcb_free(p);
    mm_destroy_pool(pool);
  }
  PCB* report_pcb(PCB* invoker, uint16_t nest) {
    PCB* p = pi_pcb_new();
    p->invoc[INVOC_TYPE] = PT_OUTPUT;
    p->invoc[INVOC_AUTO] = 0;
    put_le32(p->invoc + INVOC_PCB, invoker != nullptr ? pi_pcb_handle(invoker) : 0);
    p->nest = nest;
    p->rpt_start = invoker != nullptr ? invoker : p;
    p->pool = pool;
    return p;
  }
  // A summary reference of an accumulated total of field `field`.
  std::vector<uint8_t> reference(char field) {
    std::vector<uint8_t> r(kSumSize, 0);
    put_le16(r.data() + SUM_NO, 1);
    r[SUM_ACC] = 1;
    std::memcpy(r.data() + SUM_AP, "0XY", 3);
    put_le32(r.data() + SUM_AREA, uint32_t(field));
    return r;
  }
  void registered(const OpInhTotal& t) {
    auto* ref = static_cast<uint8_t*>(mm_alloc(pool, kSumSize));
    std::memcpy(ref, reference(t.field).data(), kSumSize);
    AtotRec a;
    a.depth = t.depth;
    a.pcb = pi_pcb_handle(contributor);
    a.ref = sum_handles().put(ref);
    a.item = t.item;
    a.image = t.image;
    uint8_t rec[ATOT_SIZE];
    atot_put(rec, a);
    ARB* f = top->atot_arb;
    f->arb_rec = rec;
    f->arb_rlen = f->arb_cur_len = ATOT_SIZE;
    f->arb_mod = 0;
    ASSERT_TRUE(fm_write(f)) << f->arb_stat;
  }
  static const uint8_t* entry(const PCB* p, size_t i) { return p->sum_tbl + i * kSumEntryBytes; }
  // The inherited entries of `p`: "field:item/image" and, when its total
  // rolls into an entry of `up`, "->n" with that entry's number.
  std::vector<std::string> inherited(const PCB* p, const PCB* up) {
    std::vector<std::string> out;
    for (uint16_t i = 0; p->sum_tbl != nullptr && i < p->sum_inh; ++i) {
      const uint8_t* e = entry(p, size_t(p->sum_own) + 1 + i);
      const uint8_t* ref = sum_handles().find(get_le32(e + SUME_REF));
      std::string s = ref != nullptr ? std::string(1, char(get_le32(ref + SUM_AREA))) : "?";
      s += ":" + std::to_string(get_le32(e + SUME_ITEM)) + "/" + std::to_string(get_le32(e + SUME_IMAGE));
      EXPECT_EQ(get_le32(e + SUME_PCB), pi_pcb_handle(contributor));
      // One bucket (no range levels), cleared.
      const uint8_t* b = sum_handles().find(get_le32(e + SUME_BUCKETS));
      EXPECT_NE(b, nullptr);
      EXPECT_EQ(get_le16(e + SUME_LAST), 0);
      if (b != nullptr) {
        EXPECT_EQ(std::memcmp(b, com->com_pd_zero, 8), 0);
      }
      if (const uint32_t h = get_le32(e + SUME_PARENT); h != 0) {
        const uint8_t* to = sum_handles().find(h);
        s += "->";
        for (uint16_t k = 0; up != nullptr && up->sum_tbl != nullptr && k <= up->sum_own + up->sum_inh; ++k)
          if (entry(up, k) == to) s += std::to_string(k);
      }
      out.push_back(s);
    }
    return out;
  }
  FmDataDir data;
  MmPool* pool = nullptr;
  PCB* top = nullptr;
  PCB* mid = nullptr;
  PCB* contributor = nullptr;
  uint8_t frame[kCfrmSize];
  uint8_t image[8] = {};
};

TEST_F(OpInherited, ChildrensTotalsBecomeEntriesAndRollIntoTheInvokersFirst) {
  const struct {
    const char* name;
    bool top_runs_detail;  // the invoker runs an image of its detail frame
    std::vector<OpInhTotal> totals;
    std::vector<std::string> top_wants, mid_wants;
  } cases[] = {
      // Depth 1 belongs to the top process's children, depth 2 to the
      // middle one's; the middle one's X rolls into the top's first
      // inherited entry, Z (which the top lacks) into nothing.
      {"two levels",
       true,
       {{1, 'X', 3, 2}, {1, 'Y', 4, 2}, {2, 'X', 5, 1}, {2, 'Z', 6, 1}},
       {"X:3/2", "Y:4/2"},
       {"X:5/1->1", "Z:6/1"}},
      // An invoker that runs no detail image takes no child's total.
      {"no detail image", false, {{1, 'X', 3, 2}, {2, 'X', 5, 1}}, {"X:3/2"}, {"X:5/1"}},
      // Nothing registered one level down: no summary table at all.
      {"nothing below", true, {{3, 'X', 3, 2}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pi_free_sums(mid);
    pi_free_sums(top);
    op_atot_release(top->atot_arb);
    top->atot_arb->arb_mod = 0;
    FM_CLOSE(top->atot_arb, 1536);
    top->atot_arb = opinh_atot_file();
    ASSERT_NE(top->atot_arb, nullptr);
    for (const OpInhTotal& t : c.totals) registered(t);
    top->cur_frm = c.top_runs_detail ? frame : nullptr;
    top->cur_img = c.top_runs_detail ? image : nullptr;
    op_bld_sum(top);
    op_bld_sum(mid);
    EXPECT_EQ(inherited(top, nullptr), c.top_wants);
    EXPECT_EQ(inherited(mid, top), c.mid_wants);
    if (c.top_wants.empty()) {
      EXPECT_EQ(top->sum_tbl, nullptr);
    }
    // The entry's reference is a copy, not the registration's.
    if (!c.top_wants.empty()) {
      const uint8_t* e = entry(top, size_t(top->sum_own) + 1);
      EXPECT_EQ(top->sum_own, 0);
      EXPECT_EQ(std::memcmp(sum_handles().find(get_le32(e + SUME_REF)), reference('X').data(), kSumSize), 0);
    }
  }
}

}  // namespace
