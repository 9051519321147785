// Sessions that exclude each other on a file kept in an SQL database: the
// record suite's file (support/record_suite.h) of tests/data/recsuite-run.txt
// opened by forked children, each a session of its own (its own
// connection, its own open of the proxy file). The parent only starts,
// signals and kills them; it opens no SQL file itself.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "drivers/drivers_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "support/forked.h"
#include "support/record_suite.h"

namespace sql_sessions {

// A child session's open of the file and its record.
struct SessFile {
  FDB fdb{};
  KDB kdb[2];
  SDB sdb[2];
  ARB* arb = nullptr;
  uint8_t rec[kRecordSuiteLen];

  bool open(const char* file, bool create) {
    record_suite_fdb(&fdb, kdb, sdb);
    INIT_DB_PATH(&fdb, "XDB", "0XY", "01", file, PATH_TYPE_DATA);
    fdb.fdb_opt |= FI_OPT_LEAVE_OPEN;
    if (!(create ? fm_create(&fdb, 0) : fm_open(&fdb, 0))) return false;
    arb = fdb.fdb_arb;
    return arb != nullptr;
  }
  // The handle set for a keyed read of `code` (or another operation on the
  // record as it is when code is null).
  ARB* on(ARB* a, const char* code, uint32_t mod, uint32_t wait = ARB_WAIT_NONE) {
    if (code != nullptr) {
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec, code, std::strlen(code));
    }
    a->arb_rec = rec;
    a->arb_rlen = kRecordSuiteLen;
    a->arb_cur_len = kRecordSuiteLen;
    a->arb_key_no = 1;
    a->arb_partial = nullptr;
    a->arb_mod = mod;
    a->arb_wait = wait;
    return a;
  }
  std::string text() const {
    std::string t(reinterpret_cast<const char*>(rec) + 12, kRecordSuiteLen - 12);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  std::string code() const {
    std::string c(reinterpret_cast<const char*>(rec), 8);
    return c.substr(0, c.find(' '));
  }
  // The number (key 2).
  int32_t num() const {
    int32_t v;
    std::memcpy(&v, rec + 8, 4);
    return v;
  }
  void set_num(int32_t v) { std::memcpy(rec + 8, &v, 4); }
};

// A child session: the parent's SQL state forgotten, the file opened, body
// run; a child that hangs ends with SIGALRM.
template <class Body>
pid_t session(const char* file, Body body) {
  return fork_run([file, body]() {
    alarm(30);
    odio_forget_for_tests();
    SessFile f;
    if (!f.open(file, false)) return 90;
    return body(f);
  });
}

// Kills a child that a failed expectation left waiting.
struct SessReaper {
  pid_t pid;
  ~SessReaper() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A signal of a child, waited for at most 30 seconds (a child that died
// first never posts it).
inline bool posted(ForkSignal& sig) {
  pollfd p{sig.fd[0], POLLIN, 0};
  return ::poll(&p, 1, 30000) == 1 && sig.wait();
}

// A session that holds the row `code` of `file`, posts `held` and waits
// to be killed.
inline pid_t holding_session(const char* file, const char* code, ForkSignal& held) {
  return session(file, [&held, code](SessFile& f) {
    if (!fm_read(f.on(f.arb, code, ARB_EXACT | ARB_HOLD))) return 1;
    held.post();
    pause();
    return 0;
  });
}

// The session `pid` killed with SIGKILL, and reaped.
inline void kill_session(pid_t pid) {
  kill(pid, SIGKILL);
  EXPECT_EQ(fork_reap(pid), 128 + SIGKILL);
}

// The file made with three rows by a session of its own. The parent's own
// transaction ends first: an SQLite read transaction would keep the
// sessions' writes waiting.
inline int make_rows(const char* file) {
  fm_commit(1, ' ', 0);
  pid_t pid = fork_run([file]() {
    alarm(30);
    odio_forget_for_tests();
    SessFile f;
    if (!f.open(file, true)) return 90;
    for (const char* code : {"AAA", "BBB", "CCC"}) {
      f.on(f.arb, code, 0);
      std::memcpy(f.rec + 12, "first", 5);
      if (!fm_write(f.arb)) return 91;
    }
    fm_commit(1, ' ', 0);
    return 0;
  });
  return fork_reap(pid);
}

// Two sessions on one row: the second's held read gets 200530 with the
// row's contents (also by record id); with a wait value it waits until the
// holder releases. A holder killed with SIGKILL leaves its lock record,
// which the next held read deletes and replaces.
inline void holds_between_sessions(const char* file) {
  ASSERT_EQ(make_rows(file), 0);
  ForkSignal held, waiting, release;
  pid_t a = session(file, [&](SessFile& f) {
    if (!fm_read(f.on(f.arb, "BBB", ARB_EXACT | ARB_HOLD))) return 1;
    held.post();
    if (!release.wait()) return 2;
    return fm_release(f.arb) == 1 ? 0 : 3;
  });
  SessReaper ra{a};
  ASSERT_TRUE(posted(held));
  pid_t b = session(file, [&](SessFile& f) {
    if (fm_read(f.on(f.arb, "BBB", ARB_EXACT | ARB_HOLD)) != 0) return 1;
    if (f.arb->arb_stat != FI_OTHER_USR_HOLD) return 2;
    if (f.text() != "first") return 3;
    // By record id: the status, and the row's contents without the hold.
    std::memset(f.rec, ' ', sizeof f.rec);
    if (fm_read(f.on(f.arb, nullptr, ARB_REC_ID | ARB_HOLD)) != 0) return 4;
    if (f.arb->arb_stat != FI_OTHER_USR_HOLD) return 5;
    if (std::string(reinterpret_cast<char*>(f.rec), 3) != "BBB" || f.text() != "first") return 6;
    waiting.post();
    if (fm_read(f.on(f.arb, "BBB", ARB_EXACT | ARB_HOLD, ARB_WAIT_ALL)) != 1) return 10 + int(f.arb->arb_stat % 100);
    return fm_release(f.arb) == 1 ? 0 : 8;
  });
  SessReaper rb{b};
  ASSERT_TRUE(posted(waiting));
  // The waiting session is still waiting while the row is held.
  usleep(300 * 1000);
  EXPECT_EQ(waitpid(b, nullptr, WNOHANG), 0) << "the held read did not wait for the holder";
  release.post();
  EXPECT_EQ(fork_reap(a), 0);
  EXPECT_EQ(fork_reap(b), 0);

  ForkSignal killed_ready;
  pid_t c = holding_session(file, "CCC", killed_ready);
  SessReaper rc{c};
  ASSERT_TRUE(posted(killed_ready));
  kill_session(c);
  pid_t d = session(file, [&](SessFile& f) {
    if (fm_read(f.on(f.arb, "CCC", ARB_EXACT | ARB_HOLD)) != 1) return 1;
    std::memcpy(f.rec + 12, "after", 5);
    if (fm_rewrite(f.on(f.arb, nullptr, 0)) != 1) return 2;
    fm_commit(1, ' ', 0);
    if (fm_read(f.on(f.arb, "CCC", ARB_EXACT)) != 1 || f.text() != "after") return 3;
    return 0;
  });
  SessReaper rd{d};
  EXPECT_EQ(fork_reap(d), 0) << "the killed holder's lock record was not replaced";
}

// A session killed with SIGKILL in the middle of its transaction: the row
// it changed without committing reads as it was, and the rows it changed
// and held are free to the next session's hold.
inline void killed_session_leaves_nothing(const char* file) {
  ASSERT_EQ(make_rows(file), 0);
  ForkSignal ready;
  pid_t c = session(file, [&](SessFile& f) {
    if (fm_commit(1, 'M', 0) != 1) return 1;  // the caller commits
    for (const char* code : {"AAA", "BBB"}) {
      if (fm_read(f.on(f.arb, code, ARB_EXACT | ARB_HOLD)) != 1) return 2;
      std::memcpy(f.rec + 12, "lost ", 5);
      if (fm_rewrite(f.on(f.arb, nullptr, 0)) != 1) return 3;
    }
    if (fm_read(f.on(f.arb, "BBB", ARB_EXACT | ARB_HOLD)) != 1 || f.text() != "lost") return 4;
    ready.post();
    pause();
    return 0;
  });
  SessReaper rc{c};
  ASSERT_TRUE(posted(ready));
  kill_session(c);
  pid_t d = session(file, [&](SessFile& f) {
    for (const char* code : {"AAA", "BBB"}) {
      if (fm_read(f.on(f.arb, code, ARB_EXACT)) != 1) return 1;
      if (f.text() != "first") return 2;
    }
    if (fm_read(f.on(f.arb, "BBB", ARB_EXACT | ARB_HOLD)) != 1) return 10 + int(f.arb->arb_stat % 100);
    std::memcpy(f.rec + 12, "kept ", 5);
    if (fm_rewrite(f.on(f.arb, nullptr, 0)) != 1) return 3;
    fm_commit(1, ' ', 0);
    if (fm_read(f.on(f.arb, "BBB", ARB_EXACT)) != 1 || f.text() != "kept") return 4;
    return 0;
  });
  SessReaper rd{d};
  EXPECT_EQ(fork_reap(d), 0) << "the killed session's change or hold outlived it";
}

// Two streams of one session on one row: the later takes the lock over
// and the first's hold becomes a remembered one (the commit vote passes
// once the later releases), or 200520 when it honours its own holds.
inline void two_streams_of_one_session(const char* file) {
  ASSERT_EQ(make_rows(file), 0);
  pid_t e = session(file, [](SessFile& f) {
    ARB* h2 = FM_ATTACH(f.arb, nullptr, 0);
    if (h2 == nullptr) return 1;
    if (fm_read(f.on(f.arb, "AAA", ARB_EXACT | ARB_HOLD)) != 1) return 2;
    if (fm_read(f.on(h2, "AAA", ARB_EXACT | ARB_HOLD)) != 1) return 3;
    if (fm_transact(nullptr, 0) != 0) return 4;  // h2 holds the row
    if (fm_release(f.on(h2, nullptr, 0)) != 1) return 5;
    if (fm_transact(nullptr, 0) != 1) return 6;  // the first's hold is remembered only
    if (fm_read(f.on(f.arb, "AAA", ARB_EXACT | ARB_HOLD)) != 1) return 7;
    if (fm_read(f.on(h2, "AAA", ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS)) != 0) return 8;
    if (h2->arb_stat != FI_SAME_USR_HOLD) return 9;
    return 0;
  });
  SessReaper re{e};
  EXPECT_EQ(fork_reap(e), 0);
}

// ---------------------------------------------------------------------------
// The forked sessions of the file manager's record operations on native
// files, here on an SQL file: rows "10" to "40" (key 1), each with its
// number (key 2) equal to it. Every side is a session of its own.

inline int make_numbered_rows(const char* file) {
  fm_commit(1, ' ', 0);
  pid_t pid = fork_run([file]() {
    alarm(30);
    odio_forget_for_tests();
    SessFile f;
    if (!f.open(file, true)) return 90;
    for (int k : {10, 20, 30, 40}) {
      f.on(f.arb, std::to_string(k).c_str(), 0);
      f.set_num(k);
      if (!fm_write(f.arb)) return 91;
    }
    fm_commit(1, ' ', 0);
    return 0;
  });
  return fork_reap(pid);
}

// A session holds row "30" while another runs body; once body posts its
// signal, the holder (after a rewrite of the number to 31 when asked)
// releases. body's result, or 80 and up when the holder failed.
template <class Body>
int while_holding_30(const char* file, bool rewrite, Body body) {
  ForkSignal held, ready, go;
  pid_t a = session(file, [&](SessFile& f) {
    if (!fm_read(f.on(f.arb, "30", ARB_EXACT | ARB_HOLD))) return 1;
    held.post();
    if (!go.wait()) return 2;
    if (rewrite) {
      f.set_num(31);
      if (fm_rewrite(f.on(f.arb, nullptr, 0)) != 1) return 3;
    }
    return fm_release(f.on(f.arb, nullptr, 0)) == 1 ? 0 : 4;
  });
  SessReaper ra{a};
  if (!posted(held)) return 80 + fork_reap(a);
  pid_t b = session(file, [&](SessFile& f) { return body(f, ready); });
  SessReaper rb{b};
  posted(ready);
  usleep(100 * 1000);
  go.post();
  const int holder = fork_reap(a);
  const int rc = fork_reap(b);
  return holder != 0 ? 80 + holder : rc;
}

// A constraint on key 1 from lo to hi (8-character codes).
struct CodeRange {
  uint8_t lo[8], hi[8];
  SCB scb{};
  CodeRange(const char* l, const char* h) {
    std::memset(lo, ' ', 8);
    std::memset(hi, ' ', 8);
    std::memcpy(lo, l, std::strlen(l));
    std::memcpy(hi, h, std::strlen(h));
    scb.scb_type = 1;
    scb.scb_key_no = 1;
    scb.scb_lo = lo;
    scb.scb_lo_len = 8;
    scb.scb_hi = hi;
    scb.scb_hi_len = 8;
  }
};

inline void file_manager_session_cases(const char* file) {
  ASSERT_EQ(make_numbered_rows(file), 0);
  {
    SCOPED_TRACE("a held row comes with its image, then a read with a wait value waits");
    EXPECT_EQ(while_holding_30(file, false, [](SessFile& c, ForkSignal& ready) {
                if (fm_read(c.on(c.arb, "30", ARB_EXACT | ARB_HOLD)) != 0) return 1;
                if (c.arb->arb_stat != FI_OTHER_USR_HOLD || c.num() != 30) return 2;
                // A walk stops on the held row too, with its image.
                if (fm_start(c.on(c.arb, "25", 0)) != 1) return 3;
                if (fm_rdnxt(c.on(c.arb, nullptr, ARB_HOLD)) != 0 || c.arb->arb_stat != FI_OTHER_USR_HOLD ||
                    c.code() != "30")
                  return 4;
                ready.post();
                if (fm_read(c.on(c.arb, "30", ARB_EXACT | ARB_HOLD, ARB_WAIT_ALL)) != 1) return 5;
                return c.num() == 30 ? 0 : 6;
              }),
              0);
  }
  {
    SCOPED_TRACE("reads with a wait value wait only inside the constraint");
    EXPECT_EQ(while_holding_30(file, false, [](SessFile& c, ForkSignal& ready) {
                // Outside the range the held row is refused without a wait.
                CodeRange below("20", "25");
                if (fm_constrain(c.arb, &below.scb) != 1) return 1;
                c.on(c.arb, nullptr, ARB_EXACT | ARB_HOLD, ARB_WAIT_ALL);
                std::memset(c.rec, ' ', sizeof c.rec);
                c.set_num(30);
                c.arb->arb_key_no = 2;
                if (fm_read(c.arb) != 0 || c.arb->arb_stat != FI_NOF) return 2;
                CodeRange upto("20", "30");
                if (fm_constrain(c.arb, &upto.scb) != 1) return 1;
                ready.post();
                // Inside it the read waits for the holder, and so does a walk.
                if (fm_read(c.on(c.arb, "30", ARB_EXACT | ARB_HOLD, ARB_WAIT_ALL)) != 1 || c.num() != 30) return 3;
                if (fm_release(c.on(c.arb, nullptr, 0)) != 1) return 4;
                if (fm_start(c.on(c.arb, "", ARB_FIRST)) != 1) return 5;
                if (fm_rdnxt(c.on(c.arb, nullptr, ARB_HOLD, ARB_WAIT_ALL)) != 1 || c.code() != "20") return 6;
                if (fm_rdnxt(c.on(c.arb, nullptr, ARB_HOLD, ARB_WAIT_ALL)) != 1 || c.code() != "30") return 7;
                fm_release(c.on(c.arb, nullptr, 0));
                return 0;
              }),
              0);
  }
  // A walk that met the held row without waiting is offered it again by
  // its next step, which waits for it; a holder that changed the row
  // without moving it in the key does not lose it for the walk.
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "a walk is offered a row its holder rewrote" : "a walk is offered a released row again");
    EXPECT_EQ(while_holding_30(file, rewrite,
                               [](SessFile& c, ForkSignal& ready) {
                                 if (fm_start(c.on(c.arb, "25", 0)) != 1) return 1;
                                 if (fm_rdnxt(c.on(c.arb, nullptr, ARB_HOLD)) != 0 ||
                                     c.arb->arb_stat != FI_OTHER_USR_HOLD)
                                   return 2;
                                 ready.post();
                                 if (fm_rdnxt(c.on(c.arb, nullptr, ARB_HOLD, ARB_WAIT_ALL)) != 1) return 3;
                                 if (c.code() != "30") return 4;
                                 if (fm_release(c.on(c.arb, nullptr, 0)) != 1) return 6;
                                 if (fm_rdnxt(c.on(c.arb, nullptr, 0)) != 1 || c.code() != "40") return 7;
                                 return 0;
                               }),
              0);
  }
  {
    SCOPED_TRACE("a killed holder's hold vanishes");
    ForkSignal held;
    pid_t k = holding_session(file, "40", held);
    SessReaper rk{k};
    ASSERT_TRUE(posted(held));
    ForkSignal refused, killed;
    pid_t w = session(file, [&](SessFile& f) {
      if (fm_read(f.on(f.arb, "40", ARB_EXACT | ARB_HOLD)) != 0 || f.arb->arb_stat != FI_OTHER_USR_HOLD) return 1;
      refused.post();
      if (!killed.wait()) return 2;
      return fm_read(f.on(f.arb, "40", ARB_EXACT | ARB_HOLD)) == 1 ? 0 : 10 + int(f.arb->arb_stat % 100);
    });
    SessReaper rw{w};
    EXPECT_TRUE(posted(refused));
    kill_session(k);
    killed.post();
    EXPECT_EQ(fork_reap(w), 0);
  }
  {
    SCOPED_TRACE("a changed recoverable hold is refused");
    ForkSignal released, changed;
    pid_t a = session(file, [&](SessFile& f) {
      if (fm_read(f.on(f.arb, "20", ARB_EXACT | ARB_HOLD | ARB_FIRM)) != 1) return 1;
      if (fm_release(f.on(f.arb, nullptr, 0)) != 1) return 2;
      released.post();
      if (!changed.wait()) return 3;
      f.set_num(5);
      if (fm_rewrite(f.on(f.arb, nullptr, 0)) != 0) return 4;
      // The SQL driver's refusal of a row changed since its lock was
      // forfeited is 200580 (the native files' is 200570).
      return f.arb->arb_stat == FI_NOT_HELD ? 0 : 10 + int(f.arb->arb_stat % 100);
    });
    SessReaper ra{a};
    ASSERT_TRUE(posted(released));
    pid_t b = session(file, [](SessFile& f) {
      if (fm_read(f.on(f.arb, "20", ARB_EXACT | ARB_HOLD)) != 1) return 1;
      f.set_num(99);
      if (fm_rewrite(f.on(f.arb, nullptr, 0)) != 1) return 2;
      fm_commit(1, ' ', 0);
      return 0;
    });
    SessReaper rb{b};
    EXPECT_EQ(fork_reap(b), 0);
    changed.post();
    EXPECT_EQ(fork_reap(a), 0);
  }
}

}  // namespace sql_sessions
