// A scan of the principal file over ORDERS of TST 01, whose key is the
// group ORDKEY of two fields (CUST, ORDNO): the list keeps to the scanned
// process's constraint (its passed key values) through both interfaces,
// and the start-value dialog gets one slot per member of the key's group,
// filled from the current record, whose answers position the list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "foundation/memory.h"
#include "interp/ii_fixture.h"
#include "memfile.h"
#include "passcall.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "rtlib/internal/spscan.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "scan_fixture.h"
#include "support/dictfiles.h"

namespace {

constexpr uint16_t kPcfRecLen = 20;

// ORDKEY groups CUST (2) and ORDNO (4); ITEM follows.
const char* const kPcfElements =
    "element TST 01 ORDKEY file=ORDERS seq=1 offset=0 len=6  kind=2 tokname=ORDNO 125=Key\n"
    "element TST 01 CUST   file=ORDERS seq=2 offset=0 len=2  type=1 125=Cust\n"
    "element TST 01 ORDNO  file=ORDERS seq=3 offset=2 len=4  type=1 125=Number\n"
    "element TST 01 ITEM   file=ORDERS seq=4 offset=6 len=14 type=1 125=Item\n";

const char* const kOrders[] = {"A10001Apples", "B20001Bread", "B20002Butter", "B20003Beans", "C30001Cheese"};

// What the stand-in "SCAN KEY VALUE" saw in ENTRY, and what it answers.
ARB* g_pcf_entry = nullptr;
std::vector<uint8_t> g_seen;
std::vector<std::string> g_answers;
uint32_t pcf_key_value_standin(uint8_t*) {
  std::vector<uint8_t> rec(kEntryRecLen, 0);
  const bool had = fp_one_read(g_pcf_entry, rec.data(), uint16_t(kEntryRecLen));
  g_seen = rec;
  for (size_t i = 0; i < g_answers.size(); ++i) {
    uint8_t* slot = rec.data() + SCANENT_VALUES + 32 * i;
    std::memset(slot, ' ', kScanSlotLen);
    std::memcpy(slot, g_answers[i].data(), g_answers[i].size());
  }
  fp_one_put(g_pcf_entry, rec.data(), uint16_t(kEntryRecLen), had, "upd", "add");
  return INVOC_OK;
}

class ScanPcf : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    compiled_file(1, "ORDERS", std::vector<uint8_t>(kPcfRecLen, ' '), std::vector<uint8_t>(kPcfRecLen, ' '));
    std::string err;
    ASSERT_EQ(mkdata_load_text(dict_sysdir_text("TST", "01", 94, {"ELEMENT", "FILE"}) + kPcfElements +
                                  "filedef TST 01 ORDERS rlen=20 number=31 number2=32 title=Orders\n", &err), 1) << err;
    // The module's compiled record, keyed (the fixture's has no keys).
    ASSERT_TRUE(scan_test_first_cfi(emrec_arb(module.em, em_handle_off(EMS_CFI)), &cfi));
    cfi[CFI_FDB + fdbfmt::kOrg] = 3;
    put_le16(cfi.data() + CFI_OFF_172, 0xFFFF);
    // The SCAN sub-file: the key's group, then ITEM.
    scan_test_listed(emrec_arb(module.em, EM_SCAN_H), 1, 1, 0, 0);
    scan_test_listed(emrec_arb(module.em, EM_SCAN_H), 1, 4, 1, 0xFF);
    data = files.create("ORDERS", kPcfRecLen, {{0, 6, 1}});
    for (const char* r : kOrders) MemFiles::add(data, pad(r, kPcfRecLen));
    current.assign(kPcfRecLen, ' ');
    data->arb_rec = current.data();
    data->arb_rlen = kPcfRecLen;
    area.assign(kPiFileAreaAlloc, 0);
    PiFileArea* fa = pi_file_area(area.data());
    fa->arb = data;
    fa->cfi = cfi.data();
    fa->key_no = 0;
    g_pcf_entry = entry = mem_file([](FDB* f) { INIT_ENTRY_FDB(f); });
    dspl = files.create("SCANDSPL", uint16_t(kScanDsplLen), {{0, 2, 5}});
    chain = std::make_unique<ScanChain>();
    scanned = chain->scanned;
    scanned->module = &module;
    scanned->pcf_fa = area.data();
    invoc_name(scanned->invoc, "TST", "01", 2, "ORDER ENTRY", 'k');
    // INTERACTIVE PHASE 1: the principal file may be scanned.
    area11.assign(kPdf11CancelOk + 1, ' ');
    area11[kPdf11Phase] = 1;
    slots.assign(12, nullptr);
    slots[11] = area11.data();
    scanned->ira_slots = slots.data();
    scanned->ira_slot_count = 11;
    pool = mm_create_pool(" PIPOOL    ", 1, 0);
    scanned->pool = pool;
    pi_sys_register("0LA", "SCAN KEY VALUE", pcf_key_value_standin);
    g_seen.clear();
    g_answers.clear();
    std::memset(scan_rec, ' ', sizeof scan_rec);
    scan_rec[SCANREC_PER_CALL] = 10;
  }
  void TearDown() override {
    if (scan_ctl_of(scan_rec) != nullptr) scan_release(scan_rec, nullptr);
    pi_free_cns(scanned);
    scanned->module = nullptr;
    scanned->pcf_fa = nullptr;
    scanned->ira_slots = nullptr;
    scanned->ira_slot_count = 0;
    scanned->pool = nullptr;
    chain.reset();
    pi_sys_reset();
    scan_track_reset_for_tests();
    spscan_reset_for_tests();
    piexec_reset_for_tests();
    IiFixture::TearDown();
  }
  static std::string pad(const std::string& s, size_t n) { return s + std::string(n - std::min(n, s.size()), ' '); }
  // The invocation passed the customer `cust` (the key's first two bytes).
  void pass_customer(const char* cust) {
    auto* b = static_cast<PiScbKeys*>(mm_alloc(pool, sizeof(PiScbKeys)));
    std::memset(b, 0, sizeof *b);
    b->head.type = kScbKeys;
    b->vals = static_cast<uint8_t*>(mm_alloc(pool, 2));
    std::memcpy(b->vals, cust, 2);
    b->val_len = 2;
    b->segs = static_cast<uint8_t*>(mm_alloc(pool, kCnsSegSize));
    std::memset(b->segs, 0, kCnsSegSize);
    put_le16(b->segs + CNS_SEG_FLD, 2);
    put_le16(b->segs + CNS_SEG_OFF, 0);
    put_le16(b->segs + CNS_SEG_LEN, 2);
    b->count = 1;
    scanned->cnst_chain = b;
  }
  // The listed lines as customer and number, from the columns of CUST
  // (offset 0) and ORDNO (offset 2).
  std::vector<std::string> listed() {
    uint16_t cust_col = 0xFFFF, no_col = 0xFFFF;
    for (const ScanCol& c : scan_columns(scan_ctl_of(scan_rec))) {
      if (get_le16(c.rec + SCANCTL_OFF) == 0) cust_col = get_le16(c.rec + SCANCTL_COL);
      if (get_le16(c.rec + SCANCTL_OFF) == 2) no_col = get_le16(c.rec + SCANCTL_COL);
    }
    EXPECT_NE(cust_col, 0xFFFF);
    EXPECT_NE(no_col, 0xFFFF);
    std::vector<std::string> out;
    if (cust_col == 0xFFFF || no_col == 0xFFFF) return out;
    for (const std::string& l : MemFiles::records(dspl, uint16_t(kScanDsplLen)))
      out.push_back(l.substr(SCANDSPL_TEXT + cust_col, 2) + l.substr(SCANDSPL_TEXT + no_col, 4));
    return out;
  }
  std::string slot(size_t i) const {
    return std::string(reinterpret_cast<const char*>(g_seen.data() + SCANENT_VALUES + 32 * i), kScanSlotLen);
  }

  MemFiles files;
  ARB* data = nullptr;
  ARB* entry = nullptr;
  ARB* dspl = nullptr;
  std::vector<uint8_t> cfi, current, area, area11;
  std::vector<uint8_t*> slots;
  MmPool* pool = nullptr;
  std::unique_ptr<ScanChain> chain;
  PCB* scanned = nullptr;
  uint8_t scan_rec[kScanRecLen];
};

// The RT set-up over the principal file of an INPUT process (kind 1) and
// of a QUERY process (kind 5, no start value asked): without passed keys
// every order is listed, with the customer B2 passed only B2's.
TEST_F(ScanPcf, ListKeepsToTheProcessConstraint) {
  struct Case {
    const char* name;
    uint8_t type;
    const char* cust;  // the passed customer, or null
    uint8_t kind;
    std::vector<std::string> lines;
  } const cases[] = {
      {"input, free", 2, nullptr, SCAN_KIND_PCF, {"A10001", "B20001", "B20002", "B20003", "C30001"}},
      {"input, constrained", 2, "B2", SCAN_KIND_PCF, {"B20001", "B20002", "B20003"}},
      {"query, constrained", 5, "B2", SCAN_KIND_QUERY, {"B20001", "B20002", "B20003"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dspl = files.create(("SCANDSP" + std::to_string(++n)).c_str(), uint16_t(kScanDsplLen), {{0, 2, 5}});
    scanned->invoc[INVOC_TYPE] = c.type;
    if (c.cust != nullptr) pass_customer(c.cust);
    std::memset(scan_rec, ' ', sizeof scan_rec);
    scan_rec[SCANREC_PER_CALL] = 10;
    scan_rec[SCANREC_NO_START] = '1';
    ASSERT_EQ(rt_scan_setup(chain->caller, scan_rec, entry), 1);
    ASSERT_EQ(scan_rec[SCANREC_STATUS], 0);
    EXPECT_EQ(scan_rec[SCANREC_KIND], c.kind);
    ASSERT_EQ(rt_populate_scan(chain->caller, scan_rec, dspl), 1);
    EXPECT_EQ(listed(), c.lines);
    EXPECT_EQ(scan_rec[SCANREC_STATUS], 1);
    scan_release(scan_rec, nullptr);
    pi_free_cns(scanned);
    scan_track_reset_for_tests();
  }
}

// The SP services' choice of the principal file attaches the same
// constraint: the population lists B2's three orders, not all five.
TEST_F(ScanPcf, ServicesKeepToTheProcessConstraint) {
  for (const char* cust : {static_cast<const char*>(nullptr), "B2"}) {
    SCOPED_TRACE(cust != nullptr ? cust : "free");
    ARB* sp_dspl = files.create(cust != nullptr ? "SPDSPL2" : "SPDSPL1", uint16_t(kSpDsplLen), {{0, 2, 5}});
    if (cust != nullptr) pass_customer(cust);
    std::vector<uint8_t> blk(kSpBlkLen, 0);
    ASSERT_EQ(scan_test_set_fi(chain->caller, SCAN_KIND_PCF, blk), 1);
    std::vector<uint8_t> start(kSpStartLen, ' ');
    PassCall go;
    go.field(start.data(), uint32_t(start.size()));
    go.file(0);
    go.field(blk.data(), uint32_t(blk.size()));
    ASSERT_EQ(go.call(SP_SCAN_START, chain->caller), 1);
    int32_t lines = 10;
    PassCall pop;
    pop.field(blk.data(), uint32_t(blk.size()));
    pop.file(fm_arb_handles.put(sp_dspl));
    pop.field(reinterpret_cast<uint8_t*>(&lines), 4);
    ASSERT_EQ(pop.call(SP_POPULATE_SCAN, chain->caller), 1);
    EXPECT_EQ(MemFiles::records(sp_dspl, uint16_t(kSpDsplLen)).size(), cust != nullptr ? 3u : 5u);
    EXPECT_EQ(get_le32(blk.data() + SPB_STATUS), 1u);
    PassCall end;
    end.field(blk.data(), uint32_t(blk.size()));
    end.file(fm_arb_handles.put(sp_dspl));
    EXPECT_EQ(end.call(SP_SCAN_CLEANUP, chain->caller), 1);
    pi_free_cns(scanned);
  }
}

// The scan keeps the passed key values and leaves a saved query's browse
// request out (its stream's lines could not be read back by record id).
TEST_F(ScanPcf, ConstraintKeepsThePassedKeysOnly) {
  std::vector<SCB> keep;
  EXPECT_EQ(scan_pcf_constraint(scanned, &keep), nullptr);
  pass_customer("B2");
  auto* q = static_cast<PiScbQuery*>(mm_alloc(pool, sizeof(PiScbQuery)));
  std::memset(q, 0, sizeof *q);
  q->head.type = kScbQuery;
  q->head.next = static_cast<PiScb*>(scanned->cnst_chain);
  scanned->cnst_chain = q;
  const SCB* c = scan_pcf_constraint(scanned, &keep);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->scb_type, 4);
  EXPECT_EQ(c->scb_nfld, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->scb_vals), 2), "B2");
  EXPECT_EQ(c->scb_next, nullptr);
}

// A key that is a group: its members are the key fields. The dialog gets
// one slot per member with the current record's values, the rest blank;
// the answers position the list at B2 0002.
TEST_F(ScanPcf, GroupKeyMembersAreTheStartFields) {
  scanned->invoc[INVOC_TYPE] = 5;
  std::memcpy(current.data(), pad("C30001Cheese", kPcfRecLen).data(), kPcfRecLen);
  g_answers = {"B2", "0002"};
  ASSERT_EQ(rt_scan_setup(chain->caller, scan_rec, entry), 1);
  ASSERT_EQ(scan_rec[SCANREC_STATUS], 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_seen.data() + SCANENT_ELEM), 22), pad("ORDKEY", 22));
  EXPECT_EQ(slot(0), pad("C3", kScanSlotLen));
  EXPECT_EQ(slot(1), pad("0001", kScanSlotLen));
  EXPECT_EQ(slot(2), std::string(kScanSlotLen, ' '));
  ScanCtl* ctl = scan_ctl_of(scan_rec);
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl->key_len, 6);
  EXPECT_EQ(ctl->key_offs, (std::vector<uint16_t>{0, 2}));
  // The current record itself is left as it was.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(current.data()), 6), "C30001");
  ASSERT_EQ(rt_populate_scan(chain->caller, scan_rec, dspl), 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"B20002", "B20003", "C30001"}));
}

}  // namespace
