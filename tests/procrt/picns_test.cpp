// The constraint an invoker puts on its child's principal file: the passed
// key values taken into the child's constraint chain and key file, put into
// a PCF record, the saved-query block, and values of another file refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "pi_fixture.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/piexec.h"

namespace {

// Three passed values of the PCF TST at area 1000005: "AB" for field 7 at
// offset 4 (through a handle), "CDE" for field 3 at offset 0 (through a
// pointer the handle names) and "F" for field 7 at offset 10 (in the value
// area, at 5); `auto_mask` marks which are passed to an automatic process.
class PiCns : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
    put_le32(pc.em + EM_PCF_AREA, 1000005);
    layouts({{0, "TST", 1, 0, 0, 8, 1}, {7, "0LA", 1, 0, 0, 8, 2}});
    invoker = pi_pcb_new();
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "CHILD", 'k');
    put_le32(pcb.invoc + INVOC_PCB, pi_pcb_handle(invoker));
    std::memset(pcb.invoc + INVOC_SQ_AP, ' ', 33);
    indirect = ab_cde + 2;
    std::memcpy(area, "?????F", 6);
    hs = {pi_invoc_buf_put(segs), pi_invoc_buf_put(vals), pi_invoc_buf_put(area), pi_invoc_buf_put(ab_cde),
          pi_invoc_buf_put(&indirect)};
    pass(7);
  }
  void TearDown() override {
    for (uint32_t h : hs) pi_invoc_buf_release(h);
    if (invoker->msg_list != 0) la_free_fi(invoker->msg_list);
    pi_pcb_free(invoker);
    la_set_msg_reader(nullptr);
    PiSession::TearDown();
  }
  void pass(uint8_t auto_mask, const char* pcf_ap = "TST", uint32_t pcf_area = 1000005) {
    const uint16_t seg[3][3] = {{7, 4, 2}, {3, 0, 3}, {7, 10, 1}};
    std::memset(segs, 0, sizeof segs);
    std::memset(vals, 0, sizeof vals);
    for (int i = 0; i < 3; ++i) {
      for (int w = 0; w < 3; ++w) put_le16(segs + i * kCnsSegSize + 2 * w, seg[i][w]);
      uint8_t* d = vals + i * kCnsValSize;
      put_le16(d + CNS_VAL_LEN, seg[i][2]);
      d[CNS_VAL_AUTO] = (auto_mask >> i) & 1;
    }
    put_le32(vals + CNS_VAL_PTR, hs[3]);
    put_le32(vals + kCnsValSize + CNS_VAL_PTR, hs[4]);
    vals[kCnsValSize + CNS_VAL_INDIRECT] = 1;
    put_le16(vals + 2 * kCnsValSize + CNS_VAL_OFF, 5);
    put_le32(pcb.invoc + INVOC_KEY_COUNT, 3);
    put_le32(pcb.invoc + INVOC_KEY_TBL, hs[0]);
    put_le32(pcb.invoc + INVOC_VAL_TBL, hs[1]);
    put_le32(pcb.invoc + INVOC_VAL_AREA, hs[2]);
    put_le32(pcb.invoc + INVOC_VAL_LEN, 6);
    std::memcpy(pcb.invoc + INVOC_PCF_AP, pcf_ap, 3);
    put_le32(pcb.invoc + INVOC_PCF_AREA, pcf_area);
  }
  // The values of the type-4 block, or "-" without one.
  std::string keys() const {
    auto* b = static_cast<PiScb*>(pcb.cnst_chain);
    while (b != nullptr && b->type != kScbKeys) b = b->next;
    if (b == nullptr) return "-";
    auto* k = reinterpret_cast<PiScbKeys*>(b);
    return std::string(reinterpret_cast<char*>(k->vals), k->val_len) + "/" + std::to_string(k->count);
  }
  // The field numbers of the constraint key file's records, in key order.
  std::string key_file() const {
    if (pcb.cnst_key_arb == nullptr) return "-";
    std::string out;
    uint8_t rec[6] = {};
    ARB* a = pcb.cnst_key_arb;
    a->arb_rec = rec;
    a->arb_rlen = 6;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    for (int ok = fm_read(a); ok; a->arb_mod = 0, ok = fm_rdnxt(a))
      out += std::to_string(get_le16(rec)) + "@" + std::to_string(get_le16(rec + 2)) + " ";
    return out;
  }
  std::string set_cns() {
    uint8_t rec[12];
    std::memset(rec, '.', sizeof rec);
    pi_set_cns(&pcb, rec);
    return std::string(reinterpret_cast<char*>(rec), sizeof rec);
  }

  PCB* invoker = nullptr;
  uint8_t segs[3 * kCnsSegSize];
  uint8_t vals[3 * kCnsValSize];
  uint8_t area[6];
  uint8_t ab_cde[5] = {'A', 'B', 'C', 'D', 'E'};
  uint8_t* indirect = nullptr;
  std::vector<uint32_t> hs;
};

TEST_F(PiCns, PassedValuesByProcessKind) {
  struct Case {
    const char* name;
    uint8_t type, automatic, auto_mask;
    std::string keys;      // values of the type-4 block / count
    std::string key_file;  // field@offset of the key file's records
    std::string rec;       // a record of dots after pi_set_cns
  } cases[] = {
      // Every value taken; the key file keeps the first of field 7.
      {"interactive INPUT", PT_INPUT, 0, 0, "ABCDEF/3", "3@0 7@4 ", "CDE.AB....F."},
      {"interactive TBLSRC", PT_TBLSRC, 0, 0, "ABCDEF/3", "3@0 7@4 ", "CDE.AB....F."},
      {"interactive OUTPUT: no key file", PT_OUTPUT, 0, 0, "ABCDEF/3", "-", "CDE.AB....F."},
      // An automatic process takes the values passed to it; pi_set_cns
      // copies them from the invocation's value area.
      {"automatic, third value", PT_INPUT, 1, 4, "F/1", "-", "..........F."},
      {"automatic, first and third", PT_INPUT, 1, 5, "ABF/2", "-", "....??....F."},
      {"automatic, none: no block", PT_INPUT, 1, 0, "-", "-", "............"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pcb.invoc[INVOC_TYPE] = c.type;
    pcb.invoc[INVOC_AUTO] = c.automatic;
    pass(c.auto_mask);
    bld_pcf_scb(&pcb, com->com_gbl_scope);
    EXPECT_EQ(keys(), c.keys);
    EXPECT_EQ(key_file(), c.key_file);
    EXPECT_EQ(set_cns(), c.rec);
    if (pcb.cnst_key_arb != nullptr) FM_CLOSE(pcb.cnst_key_arb, 0);
    pi_free_cns(&pcb);
  }
}

// A saved query goes in front of the chain: OUTPUT processes mark it as
// output; an interactive process whose chain does not start with the
// values sets none; an automatic process gets no query block.
TEST_F(PiCns, SavedQueryBlockInFront) {
  put_le32(pcb.invoc + INVOC_PCB, 0);  // top level: owns every category
  put_le32(pcb.invoc + INVOC_KEY_COUNT, 0);
  std::memcpy(pcb.invoc + INVOC_SQ_AP, "QAP", 3);
  put_text(pcb.invoc + INVOC_SQ_NAME, 30, "OPEN ORDERS");
  pcb.invoc[INVOC_SQ_FLAG1] = 1;
  pcb.invoc[INVOC_SQ_FLAG2] = 2;
  pcb.invoc[INVOC_TYPE] = PT_OUTPUT;
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  auto* q = static_cast<PiScbQuery*>(pcb.cnst_chain);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->head.type, kScbQuery);
  EXPECT_EQ(q->head.next, nullptr);
  EXPECT_EQ(std::string(q->ap, 3) + std::string(q->ver, 2) + std::string(q->name, 11), "QAP01OPEN ORDERS");
  EXPECT_EQ(q->flag1, 1);
  EXPECT_EQ(q->flag2, 2);
  EXPECT_EQ(q->output, 1);
  EXPECT_EQ(q->scope, pcb.pool->scope);
  // With values too: the query first, the values behind it.
  pass(0);
  pcb.invoc[INVOC_TYPE] = PT_INPUT;
  bld_pcf_scb(&pcb, com->com_gbl_scope);
  q = static_cast<PiScbQuery*>(pcb.cnst_chain);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->output, 0);
  ASSERT_NE(q->head.next, nullptr);
  EXPECT_EQ(q->head.next->type, kScbKeys);
  EXPECT_EQ(set_cns(), "............");
  FM_CLOSE(pcb.cnst_key_arb, 0);
  pcb.invoc[INVOC_AUTO] = 1;
  pass(7);
  bld_pcf_scb(&pcb, com->com_gbl_scope);
  ASSERT_NE(pcb.cnst_chain, nullptr);
  EXPECT_EQ(static_cast<PiScb*>(pcb.cnst_chain)->type, kScbKeys);
}

// Values for another PCF than the module's: 200750 to the invoker, and the
// process's level ends with 2.
TEST_F(PiCns, ValuesOfAnotherFileAreRefused) {
  la_set_msg_reader(pi_msg_number_text);
  ASSERT_EQ(la_slct(const_cast<char*>("ENG"), 1), 1);
  invoker->msg_list = la_create_fi(80, com->com_gbl_scope);
  struct Case {
    const char* name;
    const char* ap;
    uint32_t area;
  } cases[] = {{"other area", "TST", 1000006}, {"other application", "XYZ", 1000005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pass(0, c.ap, c.area);
    uint32_t r = MARK(MARK_PLAIN, [](void* p) { bld_pcf_scb(static_cast<PCB*>(p), com->com_gbl_scope); }, &pcb,
                      ut_cleanup);
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(pcb.cnst_chain, nullptr);
  }
  uint8_t rec[200];
  size_t n = la_list_rec(invoker->msg_list, 0, rec, sizeof rec);
  ASSERT_GT(n, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 8), n - 8), "message 200750");
}

}  // namespace
