// A file's event module keeps its data areas from a read with hold to the
// update that follows: saved into the stream after the read, restored
// before each update event, saved again after the pre-update event; the
// post-update event needs the module's principal-file record area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/fmint.h"
#include "foundation/com.h"
#include "foundation/os.h"
#include "support/interp_scripts.h"
#include "pi_fixture.h"

namespace {

class PiEvent : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    com->com_conn = 1;  // internal faults come back without the console
    ut_dbg[0] = '\0';
    // The module's one data area: 4 bytes of category 0.
    layouts({{0, "TST", 1, 0, 0, 4, 1}});
    invoc_name(pcb.invoc, "TST", "01", PT_FILE, "EVDATA", 'k');
    init_sdb_func(&seg_, 0, 0, 4, SDB_BINARY, ' ');
    INIT_KDB(&kdb_, 1, '+', 0, &seg_, 1);
    INIT_FDB(&fdb_, FI_KIND_MEM, 16, 0, &kdb_, 1);
    fdb_.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb_.fdb_path.path_ap, "TST", 3);
    std::memcpy(fdb_.fdb_path.path_ver, "01", 2);
    put_text(reinterpret_cast<uint8_t*>(fdb_.fdb_path.path_nam), 8, "EVDATA");
    fdb_.fdb_path.path_type = PATH_TYPE_DATA;
    fdb_.fdb_shr = 15;
    fdb_.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_EQ(fm_create(&fdb_, com->com_gbl_scope), 1) << fdb_.fdb_stat;
    arb = fdb_.fdb_arb;
    arb->arb_key_no = 1;
    ASSERT_EQ(op(fm_write, 10, 0), 1);
    // The event module of the file, its data placed.
    STRM* s = arb_strm(arb);
    pfb_ = strm_pfb(s);
    lfb_ = s->strm_lfb;
    pfb_->pfb_shr = pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    pcb.pf_rec = pf_;
    pfb_->pfb_pcb = &pcb;
    lfb_->lfb_opt |= FI_OPT_PROC;
  }
  void TearDown() override {
    ii_on_event(nullptr);
    pfb_->pfb_pcb = nullptr;
    lfb_->lfb_opt &= ~FI_OPT_PROC;
    FM_CLOSE(arb, 0);
    com->com_conn = 0;
    PiSession::TearDown();
  }
  int op(int (*fn)(ARB*), int32_t key, uint32_t mod) {
    put_le32(rec_, uint32_t(key));
    arb->arb_rec = rec_;
    arb->arb_rlen = arb->arb_cur_len = 16;
    arb->arb_mod = mod;
    return fn(arb);
  }
  std::string data() const { return std::string(reinterpret_cast<const char*>(pcb.ira_slots[1]), 4); }
  void set_data(const char* v) { std::memcpy(pcb.ira_slots[1], v, 4); }

  ARB* arb = nullptr;
  uint8_t rec_[16] = {};
  uint8_t pf_[16] = {};

 private:
  SDB seg_{};
  KDB kdb_{};
  FDB fdb_{};
  PFB* pfb_ = nullptr;
  LFB* lfb_ = nullptr;
};

TEST_F(PiEvent, DataOfAReadWithHoldComeBackForTheUpdate) {
  std::vector<std::string> seen;  // event point: the module's data as the event found them
  ii_on_event([&](const uint8_t*, uint8_t ep) -> uint32_t {
    seen.push_back(std::to_string(ep) + ":" + data());
    if (ep == 3) set_data("RD03");
    if (ep == 4) set_data("UP04");
    return 0;
  });
  set_data("INIT");
  ASSERT_EQ(op(fm_read, 10, ARB_EXACT | ARB_HOLD), 1) << arb->arb_stat;
  set_data("XXXX");  // the module's data used meanwhile, by another read of the file
  ASSERT_EQ(op(fm_rewrite, 10, 0), 1) << arb->arb_stat;
  EXPECT_EQ(seen, (std::vector<std::string>{"3:INIT", "4:RD03", "5:UP04"}));
}

// A read without hold saves nothing: the update finds the data as they are.
TEST_F(PiEvent, AReadWithoutHoldSavesNothing) {
  std::vector<std::string> seen;
  ii_on_event([&](const uint8_t*, uint8_t ep) -> uint32_t {
    seen.push_back(std::to_string(ep) + ":" + data());
    if (ep == 3) set_data("RD03");
    return 0;
  });
  set_data("INIT");
  ASSERT_EQ(op(fm_read, 10, ARB_EXACT), 1) << arb->arb_stat;
  set_data("XXXX");
  ASSERT_EQ(op(fm_write, 20, 0), 1) << arb->arb_stat;
  EXPECT_EQ(seen, (std::vector<std::string>{"3:INIT", "4:XXXX", "5:XXXX"}));
}

// Without a principal-file record area the post-update event cannot run.
TEST_F(PiEvent, PostUpdateWithoutTheSavedRecordBufferIsAFault) {
  std::vector<int> ran;
  ii_on_event([&](const uint8_t*, uint8_t ep) -> uint32_t {
    ran.push_back(ep);
    return 0;
  });
  pcb.pf_rec = nullptr;
  ASSERT_EQ(op(fm_write, 30, 0), 1) << arb->arb_stat;
  EXPECT_STREQ(ut_dbg, "Expected to find a saved-record buffer");
  EXPECT_EQ(ran, (std::vector<int>{4}));
}

}  // namespace
