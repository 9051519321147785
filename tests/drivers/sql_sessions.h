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
  pid_t c = session(file, [&](SessFile& f) {
    if (!fm_read(f.on(f.arb, "CCC", ARB_EXACT | ARB_HOLD))) return 1;
    killed_ready.post();
    pause();
    return 0;
  });
  SessReaper rc{c};
  ASSERT_TRUE(posted(killed_ready));
  kill(c, SIGKILL);
  EXPECT_EQ(fork_reap(c), 128 + SIGKILL);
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
  kill(c, SIGKILL);
  EXPECT_EQ(fork_reap(c), 128 + SIGKILL);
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

}  // namespace sql_sessions
