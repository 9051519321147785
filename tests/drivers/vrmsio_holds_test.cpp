// Holds of the C-ISAM driver through the file manager: another process's
// hold, the take-over of a hold inside the session with its saved image,
// and a rewrite that changes the primary key.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "drivers/cisam_fixture.h"

namespace {

// Checks who may hold, take over and rewrite a record while several streams or processes have one
// small indexed file open. The fixture creates the file with three rows and keeps that handle as
// main; second() adds another stream of the same session, and Holder forks a child that opens the
// file itself and talks to the parent over two pipes. The helpers set the handle's fields before
// each call, except that rewrite() takes over the record length from the read before it.
constexpr int kHoldsLen = 16;

class VrmsHolds : public ::testing::Test {
 protected:
  // The key points at sdb, and fdb() hands out a pointer to kdb, so both are filled in before the
  // create and kept as members that outlive the handles.
  void SetUp() override {
    init_sdb_func(&sdb, 0, 0, 4, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 1, '+', 0, &sdb, 1);
    FDB f = fdb(15);
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
    main = f.fdb_arb;
    for (const char* r : {"AAAAone", "BBBBtwo", "CCCCthree"}) ASSERT_EQ(put(main, r), 1);
  }
  void TearDown() override {
    for (ARB* a : {other, main})
      if (a != nullptr) {
        a->arb_mod = 0;
        fm_close(a);
      }
  }
  FDB fdb(uint8_t shr) {
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, kHoldsLen, 0, &kdb, 1);
    f.fdb_org = FI_ORG_INDEXED;
    f.fdb_acc = 15;
    f.fdb_shr = shr;
    f.fdb_opt = 0;
    place_tst(&f, "HOLDS");
    return f;
  }
  // A second logical open with other masks: its own FAB record and C-ISAM
  // open, as another stream of the session.
  ARB* second() {
    FDB f = fdb(7);
    EXPECT_EQ(fm_open(&f, 0), 1) << f.fdb_stat;
    return other = f.fdb_arb;
  }
  // The text may be at most kHoldsLen bytes; blanks fill the rest, so "AAAAone" is followed by
  // nine of them.
  int put(ARB* a, const char* text) {
    std::memset(buf, ' ', kHoldsLen);
    std::memcpy(buf, text, std::strlen(text));
    a->arb_rec = buf;
    a->arb_rlen = kHoldsLen;
    a->arb_cur_len = kHoldsLen;
    a->arb_key_no = 1;
    a->arb_mod = 0;
    return fm_write(a);
  }
  // The key is the first four bytes of the record area, and a successful read replaces that same
  // area with the whole record. With wait 0 a held record is refused at once.
  int read(ARB* a, const char* code, uint32_t mod, uint32_t wait = 0, uint8_t* into = nullptr) {
    uint8_t* r = into != nullptr ? into : buf;
    std::memset(r, ' ', kHoldsLen);
    std::memcpy(r, code, 4);
    a->arb_rec = r;
    a->arb_rlen = kHoldsLen;
    a->arb_key_no = 1;
    a->arb_partial = nullptr;
    a->arb_mod = ARB_EXACT | mod;
    a->arb_wait = wait;
    return fm_read(a);
  }
  int rewrite(ARB* a, uint8_t* rec, const char* text) {
    std::memset(rec, ' ', kHoldsLen);
    std::memcpy(rec, text, std::strlen(text));
    a->arb_rec = rec;
    a->arb_mod = 0;
    return fm_rewrite(a);
  }
  // Reads without a hold and cuts the padding. A failed read comes back as "status N", so one
  // comparison covers both the text and the absence of a record.
  std::string text_of(const char* code) {
    uint8_t r[kHoldsLen];
    if (!read(main, code, 0, 0, r)) return "status " + std::to_string(main->arb_stat);
    std::string t(reinterpret_cast<char*>(r), kHoldsLen);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }

  DiskDriverEnv env{true};
  SDB sdb;
  KDB kdb;
  ARB* main = nullptr;
  ARB* other = nullptr;
  uint8_t buf[kHoldsLen];
};

// Another process (a forked child on a new open) holds BBBB until told.
struct Holder {
  // The child writes to ready once it has reached its point; the parent writes to go to let it
  // continue.
  int ready[2], go[2];
  pid_t pid = -1;
  template <class Body>
  explicit Holder(Body body) {
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    // Output still buffered here would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid = fork();
    // _exit ends the child without running the fixture's TearDown or any destructors on its copy
    // of the parent's state.
    if (pid == 0) _exit(body(ready[1], go[0]));
  }
  bool wait_ready() {
    char c;
    return ::read(ready[0], &c, 1) == 1;
  }
  void let_go() { EXPECT_EQ(::write(go[1], "x", 1), 1); }
  // A child killed by a signal gives 128 plus the signal number, which keeps it apart from the
  // small codes the bodies return.
  int end() {
    int st = 0;
    waitpid(pid, &st, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// In /proc/locks a "->" marks a blocked request, and OFDLCK a lock owned by an open file
// description.
bool someone_waits() {
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line))
    if (line.find("->") != std::string::npos && line.find("OFDLCK") != std::string::npos) return true;
  return false;
}

TEST_F(VrmsHolds, AnotherProcessHolds) {
  Holder h([&](int ready, int go) {
    // Such a lock is shared across fork through inherited descriptors, so the child needs an open
    // of its own to conflict with main.
    FDB f = fdb(7);
    if (!fm_open(&f, 0)) return 1;
    uint8_t r[kHoldsLen];
    if (!read(f.fdb_arb, "BBBB", ARB_HOLD, 0, r)) return 2;
    (void)!::write(ready, "x", 1);
    char c;
    (void)!::read(go, &c, 1);
    f.fdb_arb->arb_mod = 0;
    return fm_release(f.fdb_arb) ? 0 : 3;
  });
  ASSERT_TRUE(h.wait_ready());
  EXPECT_EQ(read(main, "BBBB", ARB_HOLD), 0);
  EXPECT_EQ(main->arb_stat, FI_OTHER_USR_HOLD);
  EXPECT_EQ(rewrite(main, buf, "BBBBmine"), 0) << "no hold";
  EXPECT_EQ(main->arb_stat, FI_NOT_HELD);
  // Waiting without limit: the read returns once the holder lets go.
  Holder waiter([&](int ready, int) {
    FDB f = fdb(7);
    if (!fm_open(&f, 0)) return 1;
    uint8_t r[kHoldsLen];
    int ok = read(f.fdb_arb, "BBBB", ARB_HOLD | ARB_OWN_HOLDS, ARB_WAIT_ALL, r);
    (void)!::write(ready, "x", 1);
    return ok ? 0 : 10 + int(f.fdb_arb->arb_stat % 100);
  });
  while (!someone_waits()) usleep(1000);
  h.let_go();
  EXPECT_TRUE(waiter.wait_ready());
  EXPECT_EQ(waiter.end(), 0);
  EXPECT_EQ(h.end(), 0);
}

TEST_F(VrmsHolds, TakeOverKeepsTheImageForTheRewrite) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed meanwhile" : "unchanged");
    uint8_t mine[kHoldsLen];
    // A separate buffer for each stream keeps the two reads from overwriting each other.
    ASSERT_EQ(read(main, "AAAA", ARB_HOLD | ARB_FIRM, 0, mine), 1);
    ARB* b = other != nullptr ? other : second();
    // The other stream of the session takes the record's lock over.
    uint8_t theirs[kHoldsLen];
    // Without ARB_OWN_HOLDS the read is granted although main holds the record.
    ASSERT_EQ(read(b, "AAAA", ARB_HOLD, 0, theirs), 1) << b->arb_stat;
    if (changed) {
      ASSERT_EQ(rewrite(b, theirs, "AAAAchanged"), 1) << b->arb_stat;
    } else {
      b->arb_mod = 0;
      ASSERT_EQ(fm_release(b), 1);
    }
    // rewrite() fills mine with the new text before the call, so the check for a change meanwhile
    // cannot use this buffer and depends on the image saved at the read.
    int ok = rewrite(main, mine, "AAAAmine");
    if (changed) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(main->arb_stat, FI_HOLD_CHANGED);
      EXPECT_EQ(text_of("AAAA"), "AAAAchanged");
    } else {
      EXPECT_EQ(ok, 1) << main->arb_stat;
      EXPECT_EQ(text_of("AAAA"), "AAAAmine");
    }
  }
}

TEST_F(VrmsHolds, ReadNextAfterARefusedHoldReadsTheSameRecordAgain) {
  ASSERT_EQ(read(main, "BBBB", ARB_HOLD), 1);
  ARB* b = second();
  uint8_t r[kHoldsLen];
  b->arb_rec = r;
  b->arb_rlen = kHoldsLen;
  b->arb_key_no = 1;
  b->arb_partial = nullptr;
  b->arb_wait = 0;
  b->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(b), 1) << b->arb_stat;
  auto next = [&](uint32_t mod) {
    b->arb_mod = mod;
    return fm_rdnxt(b);
  };
  ASSERT_EQ(next(ARB_HOLD | ARB_OWN_HOLDS), 1) << b->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 4), "AAAA");
  // The position must stay on BBBB after the refusal; if it moved on, the next call would return
  // CCCC and the record would be skipped.
  EXPECT_EQ(next(ARB_HOLD | ARB_OWN_HOLDS), 0) << "held by another stream of the session";
  EXPECT_EQ(b->arb_stat, FI_SAME_USR_HOLD);
  main->arb_mod = 0;
  ASSERT_EQ(fm_release(main), 1);
  ASSERT_EQ(next(ARB_HOLD | ARB_OWN_HOLDS), 1) << b->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 4), "BBBB") << "the refused record again";
  ASSERT_EQ(next(0), 1) << b->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 4), "CCCC");
}

TEST_F(VrmsHolds, RewriteThatChangesThePrimaryKey) {
  uint8_t r[kHoldsLen];
  ASSERT_EQ(read(main, "AAAA", ARB_HOLD | ARB_FIRM, 0, r), 1);
  EXPECT_EQ(rewrite(main, r, "ZZZZmoved"), 1) << main->arb_stat;
  EXPECT_EQ(text_of("AAAA"), "status " + std::to_string(FI_NOF));
  EXPECT_EQ(text_of("ZZZZ"), "ZZZZmoved");
  // A new key that is taken: the old record is put back.
  ASSERT_EQ(read(main, "BBBB", ARB_HOLD | ARB_FIRM, 0, r), 1);
  // Key 1 takes no duplicates, so moving BBBB onto CCCC fails, and both records must read as they
  // did before.
  EXPECT_EQ(rewrite(main, r, "CCCCclash"), 0);
  EXPECT_EQ(main->arb_stat, FI_DUP_KEY);
  EXPECT_EQ(text_of("BBBB"), "BBBBtwo");
  EXPECT_EQ(text_of("CCCC"), "CCCCthree");
}

}  // namespace
