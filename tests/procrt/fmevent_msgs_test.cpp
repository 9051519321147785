// The messages of a file's event module: what an event adds to the module's
// message file goes to the message file of the process that owns the
// handle, in order, and the module's file is emptied for the next event;
// and the copy of one message-list file into another that does it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "filemgr/fmopen_fixture.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "support/interp_scripts.h"
#include "compiler/pcem.h"
#include "mkdata.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plem.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib.h"
#include "support/dictfiles.h"

namespace {

constexpr uint16_t kMsgLen = 87;  // u32 group, u16 type, u16 length, 79 characters

// The file MSGFILE has a process with code in its start and post-read
// event points, NOOWNER one with code in its start event point.
class FmEventMsgs : public FmSession {
 protected:
  // Read once per test program, before any file manager starts.
  static void SetUpTestSuite() { dict_design(); }
  void SetUp() override {
    FmSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dict_design_load(), "");
    std::string err;
    ASSERT_EQ(mkdata_load_text(dict_entries_text("TST", "01") +
                                   "process TST 01 12 MSGFILE save=0 stamp=9000,500\n"
                                   "stmt TST 01 12 MSGFILE ep=1 END\n"
                                   "stmt TST 01 12 MSGFILE ep=3 END\n"
                                   "process TST 01 12 NOOWNER save=0 stamp=9000,500\n"
                                   "stmt TST 01 12 NOOWNER ep=1 END\n",
                               &err),
              1)
        << err;
    ASSERT_EQ(rt_init(), 1);
  }
  void TearDown() override {
    ii_on_event(nullptr);
    loader_reset_for_tests();
    FmSession::TearDown();
  }
  // A message-list memory file at the global level, keyed by its group
  // (duplicates in the order written unless `unique`).
  ARB* msg_file(const char* name, bool unique = false) {
    init_sdb_func(&msg_sdb_, 0, 0, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
    INIT_KDB(&msg_kdb_, 0, '+', unique ? 0 : KDB_DUP, &msg_sdb_, 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, kMsgLen, 1, &msg_kdb_, 1);
    INIT_DB_PATH(&f, "ABC", "TST", "01", name, PATH_TYPE_DATA);
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    EXPECT_EQ(fm_create(&f, 1), 1) << name << " " << f.fdb_stat;
    return f.fdb_arb;
  }
  // A message of the group, type and text.
  static int add(ARB* arb, uint16_t type, const std::string& text, uint32_t group = 0) {
    std::vector<uint8_t> rec(8 + text.size());
    put_le32(rec.data(), group);
    put_le16(rec.data() + kMsgRecType, type);
    put_le16(rec.data() + 6, uint16_t(text.size()));
    std::memcpy(rec.data() + 8, text.data(), text.size());
    return fm_put_rec(arb, rec.data(), uint16_t(rec.size()));
  }
  // The texts of a message file in its key order (record order without a key).
  static std::vector<std::string> texts(ARB* arb) {
    std::vector<std::string> out;
    std::vector<uint8_t> buf(kMsgLen);
    uint8_t* keep = arb->arb_rec;
    arb->arb_rec = buf.data();
    arb->arb_rlen = kMsgLen;
    arb->arb_mod = ARB_FIRST;
    if (fm_start(arb))
      for (;;) {
        arb->arb_rec = buf.data();
        arb->arb_rlen = kMsgLen;
        arb->arb_cur_len = 0;
        arb->arb_mod = 0;
        if (!fm_rdnxt(arb)) break;
        out.emplace_back(reinterpret_cast<const char*>(buf.data()) + 8, get_le16(buf.data() + 6));
      }
    arb->arb_rec = keep;
    arb->arb_mod = 0;
    return out;
  }
  // A data file of the event module's application, created and opened at
  // the global level with its handle owned by `owner`.
  ARB* open_owned(const char* name, PCB* owner, uint32_t opt) {
    FDB c = data_fdb("ABC", name, FI_KIND_MEM);
    c.fdb_opt = 0;
    EXPECT_EQ(fm_create(&c, 1), 1);
    FDB f = data_fdb("ABC", name, FI_KIND_MEM);
    f.fdb_opt = opt;
    f.fdb_owner = owner;
    EXPECT_EQ(fm_open(&f, 1), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  static PCB* event_pcb(const uint8_t* p) { return reinterpret_cast<PCB*>(const_cast<uint8_t*>(p)); }

  SDB msg_sdb_;
  KDB msg_kdb_;
};

// The start event at the first open and the post-read event of a record;
// an owner with a message of its own keeps it first.
TEST_F(FmEventMsgs, MessagesOfAnEventGoToTheOwnersFileInOrder) {
  struct Case {
    const char* what;
    uint8_t ep;
    bool owner_has_one;
  } cases[] = {{"start", 1, false}, {"post-read", 3, false}, {"post-read, owner's message", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    PCB owner{};
    owner.msg_arb = msg_file("OWNMSG");
    ASSERT_NE(owner.msg_arb, nullptr);
    if (c.owner_has_one) {
      ASSERT_EQ(add(owner.msg_arb, kMsgTypeWarning, "owner's"), 1);
    }
    ARB* own = msg_file("EVMSG");
    ASSERT_NE(own, nullptr);
    int runs = 0;
    ii_on_event([&](const uint8_t* p, uint8_t ep) -> uint32_t {
      if (ep != c.ep) return 0;
      ++runs;
      PCB* pcb = event_pcb(p);
      pcb->msg_arb = own;
      EXPECT_EQ(add(own, kMsgTypeWarning, "first"), 1);
      EXPECT_EQ(add(own, kMsgTypeError, "second"), 1);
      return 0;
    });
    ARB* a = open_owned("MSGFILE", &owner, FI_OPT_PROC);
    ASSERT_NE(a, nullptr);
    if (c.ep == 3) {
      uint8_t rec[64];
      std::memset(rec, '.', sizeof rec);
      put_text(rec, 8, "K1");
      ASSERT_EQ(fm_put_rec(a, rec, sizeof rec), 1);
      a->arb_rec = rec;
      a->arb_rlen = sizeof rec;
      a->arb_key_no = 0;
      a->arb_mod = ARB_EXACT;
      ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
    }
    EXPECT_EQ(runs, 1);
    std::vector<std::string> want = {"first", "second"};
    if (c.owner_has_one) want.insert(want.begin(), "owner's");
    EXPECT_EQ(texts(owner.msg_arb), want);
    EXPECT_EQ(texts(own), std::vector<std::string>{});
    EXPECT_EQ(fm_close(a), 1);  // the last close frees the module and its data
  }
}

// A handle without an owner: the event's messages are dropped.
TEST_F(FmEventMsgs, WithoutAnOwnerTheMessagesAreDropped) {
  ARB* own = msg_file("EVMSG");
  ASSERT_NE(own, nullptr);
  ii_on_event([&](const uint8_t* p, uint8_t) -> uint32_t {
    event_pcb(p)->msg_arb = own;
    add(own, kMsgTypeError, "lost");
    return 0;
  });
  ARB* a = open_owned("NOOWNER", nullptr, FI_OPT_PROC);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(texts(own).empty());
  EXPECT_EQ(fm_close(a), 1);
}

// The copy itself: every record in order, the counts by type word, and a
// write that fails stops it.
TEST_F(FmEventMsgs, CopyCountsByTypeAndStopsAtAFailedWrite) {
  ARB* from = msg_file("FROM");
  ARB* to = msg_file("TO");
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  ASSERT_EQ(add(from, kMsgTypeWarning, "w1", 2), 1);
  ASSERT_EQ(add(from, kMsgTypeError, "e1", 1), 1);
  ASSERT_EQ(add(from, 3, "cancel", 2), 1);
  ASSERT_EQ(add(from, kMsgTypeError, "e2", 2), 1);
  ASSERT_EQ(add(to, 0, "there before", 0), 1);
  UtMsgCounts n;
  n.errors = 10;
  EXPECT_EQ(ut_copy_messages(&n, to, from), 1);
  EXPECT_EQ(texts(to), (std::vector<std::string>{"there before", "e1", "w1", "cancel", "e2"}));
  EXPECT_EQ(n.errors, 12u);
  EXPECT_EQ(n.warnings, 1u);
  EXPECT_EQ(texts(from).size(), 4u) << "the source keeps its messages";

  // Without a counter, and without one of the handles.
  EXPECT_EQ(ut_copy_messages(nullptr, to, from), 1);
  EXPECT_EQ(texts(to).size(), 9u);
  EXPECT_EQ(ut_copy_messages(&n, nullptr, from), 1);
  EXPECT_EQ(ut_copy_messages(&n, to, nullptr), 1);
  EXPECT_EQ(ut_copy_messages(&n, to, to), 1);
  EXPECT_EQ(texts(to).size(), 9u);
  EXPECT_EQ(n.errors, 12u);

  // A target that takes one message a group: e1 and w1 go, the copy stops
  // at the second message of group 2.
  ARB* once = msg_file("ONCE", true);
  ASSERT_NE(once, nullptr);
  UtMsgCounts m;
  EXPECT_EQ(ut_copy_messages(&m, once, from), 0);
  EXPECT_EQ(once->arb_stat, FI_DUP_KEY);
  EXPECT_EQ(texts(once), (std::vector<std::string>{"e1", "w1"}));
  EXPECT_EQ(m.errors, 1u);
  EXPECT_EQ(m.warnings, 1u);
}

}  // namespace
