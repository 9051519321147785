// A file's event module keeps its data areas from a read with hold to the
// update that follows: saved into the stream after the read, restored
// before each update event, saved again after the pre-update event; the
// post-update event needs the module's principal-file record area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "filemgr/fmopen_fixture.h"
#include "foundation/foundation.h"
#include "interp/interp_testseam.h"
#include "mkdata.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib.h"
#include "support/dictfiles.h"
#include "support/ep_trace.h"

namespace {

// The records of EVDATA: an 8-character key, then where the events note
// the module's data as each found it.
constexpr size_t kSeen3 = 8, kSeen4 = 12, kSeen5 = 16;

// The event module of EVDATA (principal file EVDATA) keeps 4 bytes of data
// in a work field: its start sets them to "INIT"; its post-read event notes
// them in the record and sets "RD03", its pre-update event notes them and
// sets "UP04", its post-update event notes them. NOPCF has no principal
// file, and code in its update events.
class PiEvent : public FmSession {
 protected:
  // Read once per test program, before any file manager starts.
  static void SetUpTestSuite() { dict_design(); }
  void SetUp() override {
    FmSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dict_design_load(), "");
    // Faults before the first show print their console line and go on (the
    // window manager started on the scripted front end, without a client).
    ut_dbg[0] = '\0';
    const std::string ev = "stmt TST 01 12 EVDATA ep=";
    auto seen = [&](int ep, size_t at) {
      return ev + std::to_string(ep) + " SET TST \"EV SEEN" + std::to_string(ep) + "\" \"\" TST \"EV DATA\"\n" +
             "element TST 01 \"EV SEEN" + std::to_string(ep) + "\" file=EVDATA number=23 seq=" +
             std::to_string(ep) + " offset=" + std::to_string(at) + " len=4 type=1\n";
    };
    std::string err;
    ASSERT_EQ(mkdata_load_text(
                  dict_entries_text("TST", "01", 91, {"PROCESS", "STMT", "ELEMENT", "FILE", "INITIAL"}) +
                      "filedef TST 01 EVDATA kind=0 org=1 rlen=64 number=23 number2=33 struct=7000,4\n" +
                      dict_initial_text("TST", "01", "EVDATA", 1, std::vector<uint8_t>(64, ' ')) +
                      dict_initial_text("TST", "01", "EVDATA", 2, std::vector<uint8_t>(64, ' ')) +
                      "element TST 01 \"EV KEY\" file=EVDATA number=23 seq=1 offset=0 len=8 type=1\n"
                      "element TST 01 \"EV DATA\" work=1 number=1 offset=0 len=4 type=1\n"
                      "process TST 01 12 EVDATA save=0 stamp=9000,500 pcf=TST:EVDATA\n" +
                      ev + "1 SET TST \"EV DATA\" \"\" \"\" INIT\n" + seen(3, kSeen3) + ev +
                      "3 SET TST \"EV DATA\" \"\" \"\" RD03\n" + seen(4, kSeen4) + ev +
                      "4 SET TST \"EV DATA\" \"\" \"\" UP04\n" + seen(5, kSeen5) +
                      "process TST 01 12 NOPCF save=0 stamp=9000,501\n"
                      "stmt TST 01 12 NOPCF ep=4 END\n"
                      "stmt TST 01 12 NOPCF ep=5 END\n",
                  &err),
              1)
        << err;
    ASSERT_EQ(rt_init(), 1);
    ii_reset_for_tests();  // the module runs its statements
    ASSERT_TRUE(trace_.start());
  }
  void TearDown() override {
    for (ARB* a : {arb, maker_})
      if (a != nullptr) fm_close(a);
    ii_reset_for_tests();  // closes the trace
    loader_reset_for_tests();
    com->com_conn = 0;
    FmSession::TearDown();
  }
  // The file `name` created with two records and opened with its event
  // module at the global level.
  void open(const char* name) {
    FDB c = data_fdb("ABC", name, FI_KIND_MEM);
    c.fdb_opt = FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&c, 1), 1) << c.fdb_stat;
    maker_ = c.fdb_arb;
    put_recs(maker_, {"K10", "K20"});
    FDB f = data_fdb("ABC", name, FI_KIND_MEM);
    f.fdb_opt = FI_OPT_PROC;
    ASSERT_EQ(fm_open(&f, 1), 1) << f.fdb_stat;
    arb = f.fdb_arb;
  }
  int op(int (*fn)(ARB*), const char* key, uint32_t mod) {
    std::memset(rec_, ' ', sizeof rec_);
    std::memcpy(rec_, key, std::strlen(key));
    arb->arb_rec = rec_;
    arb->arb_rlen = arb->arb_cur_len = sizeof rec_;
    arb->arb_key_no = 0;
    arb->arb_mod = mod;
    return fn(arb);
  }
  // What the events noted in the caller's record.
  std::string seen(size_t at) const { return std::string(reinterpret_cast<const char*>(rec_ + at), 4); }
  // The module's data, as another use of it leaves them.
  void set_data(const char* v) {
    PCB* pcb = static_cast<PCB*>(strm_pfb(arb_strm(arb))->pfb_pcb);
    ASSERT_NE(pcb, nullptr);
    uint8_t* data = pi_find_addr(pcb, "TST", 1, 0, 0, nullptr);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, v, 4);
  }
  // The event points run so far, in order.
  std::vector<int> ran() const { return trace_.eps(PT_FILE); }

  ARB* arb = nullptr;
  uint8_t rec_[64] = {};

 private:
  EpTrace trace_;
  ARB* maker_ = nullptr;  // the handle that made the file
};

TEST_F(PiEvent, DataOfAReadWithHoldComeBackForTheUpdate) {
  open("EVDATA");
  ASSERT_EQ(op(fm_read, "K10", ARB_EXACT | ARB_HOLD), 1) << arb->arb_stat;
  EXPECT_EQ(seen(kSeen3), "INIT");
  set_data("XXXX");  // the module's data used meanwhile, by another read of the file
  ASSERT_EQ(fm_rewrite(arb), 1) << arb->arb_stat;
  EXPECT_EQ(seen(kSeen4), "RD03");
  EXPECT_EQ(seen(kSeen5), "UP04");
  EXPECT_EQ(ran(), (std::vector<int>{1, 3, 4, 5}));
}

// A read without hold saves nothing: the update finds the data as they are.
TEST_F(PiEvent, AReadWithoutHoldSavesNothing) {
  open("EVDATA");
  ASSERT_EQ(op(fm_read, "K10", ARB_EXACT), 1) << arb->arb_stat;
  EXPECT_EQ(seen(kSeen3), "INIT");
  set_data("XXXX");
  std::memcpy(rec_, "K30     ", 8);
  arb->arb_mod = 0;
  ASSERT_EQ(fm_write(arb), 1) << arb->arb_stat;
  EXPECT_EQ(seen(kSeen4), "XXXX");
  EXPECT_EQ(seen(kSeen5), "UP04");
  EXPECT_EQ(ran(), (std::vector<int>{1, 3, 4, 5}));
}

// Without a principal-file record area the post-update event cannot run.
TEST_F(PiEvent, PostUpdateWithoutTheSavedRecordBufferIsAFault) {
  open("NOPCF");
  ASSERT_EQ(op(fm_write, "K30", 0), 1) << arb->arb_stat;
  EXPECT_STREQ(ut_dbg, "Expected to find a saved-record buffer");
  EXPECT_EQ(ran(), (std::vector<int>{4}));
}

}  // namespace
