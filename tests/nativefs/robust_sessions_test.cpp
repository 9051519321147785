// Robustness of native indexed files between sessions: readers that hold
// records by exact key (waiting while another session holds them) and then
// delete or rewrite them while other sessions insert new keys into the space
// the deletes free; and a writer killed with SIGKILL in the middle of its
// inserts and rewrites. Every session is a forked child with its own open of
// the file; what a child got acknowledged comes back through a pipe, and the
// file is checked against it afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kill_seam.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/recover.h"
#include "tools_fixture.h"
#include "unixio_fixture.h"

namespace {

constexpr uint32_t kWaitAll = 0xFFFFFFFFu;
constexpr uint32_t kNotFound = 200450;
using Slot = UFile::Slot;
const Slot kRead = &fms_fn::read, kRewrite = &fms_fn::rewrite, kDel = &fms_fn::del;

std::string type_name(const ::testing::TestParamInfo<uint16_t>& i) {
  return i.param == FMS_TYPE_UNIX ? "Native32" : "Native64";
}

// One acknowledged step of a session, as it tells the test (a pipe write of
// this size is never split or mixed with another session's).
struct Note {
  char kind = 0;      // 'I' insert, 'D' delete, 'R' rewrite, 'H' held and waited for, 'W' read of another key,
                      // 'E' unexpected status
  int32_t key = 0;    // the key asked for
  int32_t other = 0;  // 'I', 'R': the payload written; 'W': the key read; 'E': the status
};

void tell(int fd, char kind, int32_t key, int32_t other) {
  Note n;
  n.kind = kind;
  n.key = key;
  n.other = other;
  if (::write(fd, &n, sizeof n) != ssize_t(sizeof n)) _exit(91);
}

// The session's records: the 16-byte records of the driver fixture, a key
// and a payload.
template <class Param>
class RobustFileOf : public ForkedSessionsOf<Param> {
 protected:
  static constexpr const char* kName = "SHARED";
  void SetUp() override {
    UFile f(this->env, kName, true);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    FmName n{};
    arb_strm(f.arb)->strm_fms->nam(f.arb, arb_strm(f.arb), &n);
    base = std::string(n.text, n.len);
  }
  bool big() const { return this->env.type() == FMS_TYPE_UNIX64; }

  // Runs fn(file, note fd) in a new session on its own open of the file.
  template <class F>
  pid_t session(int note_fd, F fn) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      unixio_reset_for_tests();
      fdcache_reset_for_tests<Addr32>();
      fdcache_reset_for_tests<Addr64>();
      UFile f(this->env, kName, false);
      _exit(f.ok ? fn(f, note_fd) : 90);
    }
    return pid;
  }

  // Reads every note until each writer of the pipe has ended; a session
  // that tells nothing for a minute is taken as hung and the round fails.
  static bool collect(int fd, std::vector<Note>* out) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 60000) != 1) return false;
      Note n;
      ssize_t r = ::read(fd, &n, sizeof n);
      if (r == 0) return true;
      if (r != ssize_t(sizeof n)) return false;
      out->push_back(n);
    }
  }

  // The analyser's verdict on the file, its report in *report.
  int analyse(std::string* report, int* count) {
    int passed = big() ? analyse_file<Addr64>(base, count, report) : analyse_file<Addr32>(base, count, report);
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
    return passed;
  }

  // The tree and free-space checkers over the file: their findings.
  template <class A>
  std::vector<std::string> structure_findings() {
    std::vector<std::string> lines;
    uint16_t st = 0;
    BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
    if (f == nullptr) return {"open failed with status " + std::to_string(st)};
    Brf<A>* h = brfaccess<A>(&st, f, 0, false);
    for (int k = 0; h != nullptr && k < 2; ++k) {
      bsetkeyN(h->index, k);
      bt_check(h->index, &lines);
    }
    if (h != nullptr) brf_check_free(h, &lines);
    brfdeaccess(h);
    brfclose(f);
    fdcache_reset_for_tests<A>();
    return lines;
  }
  std::vector<std::string> structure_findings() {
    return big() ? structure_findings<Addr64>() : structure_findings<Addr32>();
  }

  // The checks that end a round: no deleted key is found, the analyser
  // passes the file and counts `live` records, the tree and free-space
  // checkers find nothing. The number of deleted keys still found.
  int check_round(int round, const std::set<int32_t>& deleted, size_t live) {
    int found = 0;
    {
      UFile f(this->env, kName, false);
      EXPECT_TRUE(f.ok) << "round " << round;
      for (int32_t k : deleted) {
        Rec x(k, 0);
        if (f.ok && UFile::op(kRead, f.arb, x, ARB_EXACT) == 1) {
          ++found;
          ADD_FAILURE() << "round " << round << ": deleted key " << k << " is still there";
        }
      }
    }
    std::string report;
    int count = 0;
    EXPECT_EQ(analyse(&report, &count), 1) << "round " << round << ":\n" << report;
    EXPECT_EQ(count, int(live)) << "round " << round;
    for (const std::string& l : structure_findings()) ADD_FAILURE() << "round " << round << ": " << l;
    return found;
  }

  std::string base;  // the file's path without extension
};
using RobustFile = RobustFileOf<uint16_t>;

// ---------------------------------------------------------------------------
// Two sessions read records by exact key with a hold, waiting while the
// other holds them, and delete or rewrite what they read; two more insert
// new keys, which reuse the space the deletes free. A reader that waited
// for a record another session deleted meanwhile must not be given (and
// then delete) the record another insert put in its place.
//
// The sessions keep step so that every held key is waited for: for each key
// one reader (the two take turns) reads it with a hold and passes a token to
// the other, which then asks for the same key and finds it held; the holder
// goes on to delete or rewrite the record once the other is about to wait.
// When a reader is granted a record lock it waited for, it has an inserter
// insert one record before it goes on to read (as a slow reader on a busy
// machine may see it): the insert takes the space of a record deleted
// during the wait.

class RobustHeldReads : public RobustFile {};

constexpr int kRounds = 10;
constexpr int kInitial = 120;       // records before the first round
constexpr int kReadsPerRound = 60;  // keys the readers ask for, each by both

// Keys of inserter `who` in round `round`: above the initial ones, apart
// for every inserter and round.
int32_t inserted_key(int round, int who, int n) { return 1000 + round * 1000 + who * 500 + n; }

// A pair of pipe descriptors, closed on request or at the end.
struct Chan {
  int rd = -1, wr = -1;
  Chan() {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    rd = p[0];
    wr = p[1];
  }
  ~Chan() { shut(); }
  void shut() { shut_rd(), shut_wr(); }
  void shut_rd() {
    if (rd >= 0) ::close(rd);
    rd = -1;
  }
  void shut_wr() {
    if (wr >= 0) ::close(wr);
    wr = -1;
  }
  bool put(char c) const { return ::write(wr, &c, 1) == 1; }
  bool get(char* c) const { return ::read(rd, c, 1) == 1; }
};

// The reader's side of the seam, around a wait for a record lock of the
// data file (the bytes from its header's end): the holder learns of the
// wait before it, and an inserter inserts one record after it.
int (*g_system_lock)(int, int, struct flock*) = nullptr;
const Chan* g_waiting = nullptr;  // to the holder: this reader waits
const Chan* g_ask = nullptr;      // to the inserters: the reader's number
const Chan* g_done = nullptr;     // from the inserter: its insert is done
char g_reader = 0;
int wait_then_insert(int fd, int cmd, struct flock* fl) {
  const bool record_wait = cmd == F_SETLKW && fl->l_type != F_UNLCK && fl->l_start >= off_t(kBrfHdrSize);
  if (record_wait) g_waiting->put('w');
  int r = g_system_lock(fd, cmd, fl);
  if (r == 0 && record_wait) {
    char c;
    if (g_ask->put(g_reader)) g_done->get(&c);
  }
  return r;
}

TEST_P(RobustHeldReads, WaitedForRecordIsTheOneOfItsKeyAndNoAcknowledgedInsertIsLost) {
  std::set<int32_t> live;
  {
    UFile f(env, kName, false);
    ASSERT_TRUE(f.ok);
    for (int32_t k = 1; k <= kInitial; ++k) {
      ASSERT_EQ(f.put(k, 0), 1) << f.arb->arb_stat;
      live.insert(k);
    }
  }
  std::mt19937 rng(20261213u + GetParam());
  int wrong_reads = 0, lost = 0, resurrected = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int32_t> asked(live.begin(), live.end());
    std::shuffle(asked.begin(), asked.end(), rng);
    asked.resize(std::min<size_t>(asked.size(), kReadsPerRound));
    const uint32_t seed = rng();

    Chan notes, ask, done[2], token[2], waiting[2];  // [i]: to reader i
    auto keep_only = [&](std::initializer_list<int*> keep) {
      for (int* fd : {&notes.rd, &notes.wr, &ask.rd, &ask.wr, &done[0].rd, &done[0].wr, &done[1].rd, &done[1].wr,
                      &token[0].rd, &token[0].wr, &token[1].rd, &token[1].wr, &waiting[0].rd, &waiting[0].wr,
                      &waiting[1].rd, &waiting[1].wr})
        if (std::find(keep.begin(), keep.end(), fd) == keep.end() && *fd >= 0) {
          ::close(*fd);
          *fd = -1;
        }
    };
    std::vector<pid_t> pids;
    for (int who = 0; who < 2; ++who)
      pids.push_back(session(notes.wr, [&, who](UFile& c, int fd) {
        keep_only({&notes.wr, &ask.wr, &done[who].rd, &token[who].rd, &token[1 - who].wr, &waiting[who].rd,
                   &waiting[1 - who].wr});
        g_system_lock = ntv_os.lock;
        g_waiting = &waiting[1 - who];
        g_ask = &ask;
        g_done = &done[who];
        g_reader = char(who);
        ntv_os.lock = wait_then_insert;
        std::mt19937 pick(seed + uint32_t(who));
        c.arb->arb_wait = kWaitAll;
        for (size_t i = 0; i < asked.size(); ++i) {
          const int32_t k = asked[i];
          const bool first = int(i % 2) == who;
          char t;
          if (!first && !token[who].get(&t)) return 3;  // the other holds it now
          Rec x(k, 0);
          int got = UFile::op(kRead, c.arb, x, ARB_EXACT | ARB_HOLD);
          if (first && !token[1 - who].put('k')) return 3;
          if (first && got == 1) {
            if (!waiting[who].get(&t)) return 3;  // the other comes to wait for it
            tell(fd, 'H', k, 0);
          }
          if (got != 1) {
            if (c.arb->arb_stat != kNotFound) tell(fd, 'E', k, int32_t(c.arb->arb_stat));
            continue;
          }
          if (x.key() != k) tell(fd, 'W', k, x.key());
          if (pick() % 3 == 0) {
            if (UFile::op(kDel, c.arb, x, 0) == 1)
              tell(fd, 'D', k, 0);
            else
              tell(fd, 'E', k, int32_t(c.arb->arb_stat));
          } else {
            const int32_t payload = int32_t(x.payload() + 1);
            put_le32(x.b + 4, uint32_t(payload));
            if (UFile::op(kRewrite, c.arb, x, 0) == 1)
              tell(fd, 'R', k, payload);
            else
              tell(fd, 'E', k, int32_t(c.arb->arb_stat));
          }
        }
        return 0;
      }));
    for (int who = 0; who < 2; ++who)
      pids.push_back(session(notes.wr, [&, round, who](UFile& c, int fd) {
        keep_only({&notes.wr, &ask.rd, &done[0].wr, &done[1].wr});
        char reader;
        for (int n = 0; ask.get(&reader); ++n) {
          const int32_t k = inserted_key(round, who, n);
          if (c.put(k, 0) == 1)
            tell(fd, 'I', k, 0);
          else
            tell(fd, 'E', k, int32_t(c.arb->arb_stat));
          if (!done[reader == 1].put('i')) return 3;
        }
        return 0;
      }));
    keep_only({&notes.rd});
    std::vector<Note> got;
    bool ended = collect(notes.rd, &got);
    if (!ended)
      for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) EXPECT_EQ(exit_of(p), ended ? 0 : 128 + SIGKILL) << "round " << round;
    ASSERT_TRUE(ended) << "round " << round << ": a session hung";

    std::set<int32_t> deleted;
    int waits = 0, held = 0;
    for (const Note& n : got) {
      switch (n.kind) {
        case 'H':
          ++held;
          break;
        case 'I':
          live.insert(n.key);
          ++waits;
          break;
        case 'D':
          live.erase(n.key);
          deleted.insert(n.key);
          break;
        case 'W':
          ++wrong_reads;
          ADD_FAILURE() << "round " << round << ": an exact read of key " << n.key << " gave the record of key "
                        << n.other;
          break;
        case 'E':
          ADD_FAILURE() << "round " << round << ": key " << n.key << " status " << n.other;
          break;
        default:
          break;
      }
    }
    EXPECT_GT(held, 0) << "round " << round;
    EXPECT_EQ(waits, held) << "round " << round << ": each record held by one reader is waited for by the other";

    // Every record acknowledged and not deleted is found by its key; no
    // acknowledged delete left its record.
    {
      UFile f(env, kName, false);
      ASSERT_TRUE(f.ok);
      for (int32_t k : live) {
        Rec x(k, 0);
        if (UFile::op(kRead, f.arb, x, ARB_EXACT) != 1 || x.key() != k) {
          ++lost;
          ADD_FAILURE() << "round " << round << ": acknowledged key " << k << " is lost";
        }
      }
    }
    resurrected += check_round(round, deleted, live.size());
    if (HasFailure()) break;
  }
  EXPECT_EQ(wrong_reads, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(resurrected, 0);
}

INSTANTIATE_TEST_SUITE_P(Robust, RobustHeldReads,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)), type_name);

// ---------------------------------------------------------------------------
// Sessions that nothing keeps in step: four updaters read keys of the file
// with a hold, waiting while another session holds them, and delete or
// rewrite what they read, while two inserters add new keys, which take the
// space the deletes free. Over many rounds an updater is now and then
// granted the lock of a record just deleted while an insert is taking its
// space. The inserters go on inserting (up to a count) until the updaters
// are done. The six sessions stay open from round to round and pause
// between rounds while the test checks the file: each acknowledged insert, rewrite
// and delete shows in it, no key is acknowledged deleted twice, and the
// analyser passes it. The rounds of a build are split into cases, each
// with its own file and seed.

using BuildAndPart = std::tuple<uint16_t, int>;
class RobustFreeUpdates : public RobustFileOf<BuildAndPart> {};

constexpr int kUpdaters = 4, kInserters = 2, kSessions = kUpdaters + kInserters;
constexpr int kParts = 4;             // cases of each build
constexpr int kRoundsPerPart = 50;    // 200 rounds for each build
constexpr int kFreeInitial = 40;      // records before the first round
constexpr int kHotKeys = 16;          // live keys the updaters ask for in a round
constexpr int kUpdatesPerRound = 20;  // reads with a hold, each updater
constexpr int kInsertsPerRound = 60;  // at most, each inserter
constexpr int32_t kUpdatersDone = -2;  // to an inserter: the updaters are done

std::string build_and_part(const ::testing::TestParamInfo<BuildAndPart>& i) {
  return std::string(std::get<0>(i.param) == FMS_TYPE_UNIX ? "Native32" : "Native64") + "_part" +
         std::to_string(std::get<1>(i.param));
}

bool read_all(int fd, void* buf, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = ::read(fd, static_cast<char*>(buf) + got, n - got);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// A round's start as a session reads it from its own pipe: the round, or
// -1 when the test is over (the pipe closed), and the keys to ask for.
int next_round(const Chan& go, std::vector<int32_t>* keys) {
  int32_t head[2];
  if (!read_all(go.rd, head, sizeof head) || head[1] < 0) return -1;
  keys->resize(size_t(head[1]));
  if (head[1] > 0 && !read_all(go.rd, keys->data(), keys->size() * sizeof(int32_t))) return -1;
  return head[0];
}

// Whether the updaters are done with the round: an inserter looks without
// waiting, or waits when it has inserted all it may.
bool updaters_done(const Chan& go, bool wait) {
  pollfd p{go.rd, POLLIN, 0};
  if (!wait && poll(&p, 1, 0) != 1) return false;
  int32_t word = 0;
  return read_all(go.rd, &word, sizeof word) && word == kUpdatersDone;
}

// Reads the notes of one round until every session told 'F' (its number
// in `other`); once every updater has, `updaters_done` runs.
template <class F>
bool collect_round(int fd, std::vector<Note>* out, F updaters_done) {
  for (int updaters = 0, inserters = 0; updaters < kUpdaters || inserters < kInserters;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    Note n;
    if (!read_all(fd, &n, sizeof n)) return false;
    if (n.kind != 'F') {
      out->push_back(n);
    } else if (n.other >= kUpdaters) {
      ++inserters;
    } else if (++updaters == kUpdaters && !updaters_done()) {
      return false;
    }
  }
  return true;
}

TEST_P(RobustFreeUpdates, EveryAcknowledgedChangeShowsAndNoKeyIsDeletedTwice) {
  const int part = std::get<1>(GetParam());
  std::map<int32_t, uint32_t> live;  // key -> its payload: the rewrites acknowledged
  {
    UFile f(env, kName, false);
    ASSERT_TRUE(f.ok);
    for (int32_t k = 1; k <= kFreeInitial; ++k) {
      ASSERT_EQ(f.put(k, 0), 1) << f.arb->arb_stat;
      live[k] = 0;
    }
  }
  std::mt19937 rng(20261214u + 1000u * driver_type(GetParam()) + uint32_t(part));
  const uint32_t seed = rng();
  Chan notes, go[kSessions];
  auto keep_own = [&](int who) {
    for (int i = 0; i < kSessions; ++i) {
      go[i].shut_wr();
      if (i != who) go[i].shut_rd();
    }
    notes.shut_rd();
  };
  std::vector<pid_t> pids;
  for (int who = 0; who < kUpdaters; ++who)
    pids.push_back(session(notes.wr, [&, who](UFile& c, int fd) {
      keep_own(who);
      std::mt19937 pick(seed + uint32_t(who));
      c.arb->arb_wait = kWaitAll;
      std::vector<int32_t> keys;
      for (int round; (round = next_round(go[who], &keys)) >= 0; tell(fd, 'F', round, who))
        for (int i = 0; i < kUpdatesPerRound && !keys.empty(); ++i) {
          const int32_t k = keys[pick() % keys.size()];
          const bool del = pick() % 3 == 0;
          Rec x(k, 0);
          if (UFile::op(kRead, c.arb, x, ARB_EXACT | ARB_HOLD) != 1) {
            if (c.arb->arb_stat != kNotFound) tell(fd, 'E', k, int32_t(c.arb->arb_stat));
            continue;
          }
          if (x.key() != k) {
            tell(fd, 'W', k, x.key());
            continue;
          }
          if (!del) put_le32(x.b + 4, x.payload() + 1);
          if (UFile::op(del ? kDel : kRewrite, c.arb, x, 0) == 1)
            tell(fd, del ? 'D' : 'R', k, int32_t(x.payload()));
          else
            tell(fd, 'E', k, int32_t(c.arb->arb_stat));
        }
      return 0;
    }));
  for (int who = 0; who < kInserters; ++who)
    pids.push_back(session(notes.wr, [&, who](UFile& c, int fd) {
      keep_own(kUpdaters + who);
      const Chan& own = go[kUpdaters + who];
      std::vector<int32_t> none;
      for (int round; (round = next_round(own, &none)) >= 0; tell(fd, 'F', round, kUpdaters + who)) {
        bool done = false;
        for (int n = 0; n < kInsertsPerRound && !(done = updaters_done(own, false)); ++n) {
          const int32_t k = inserted_key(round, who, n);
          if (c.put(k, 0) == 1)
            tell(fd, 'I', k, 0);
          else
            tell(fd, 'E', k, int32_t(c.arb->arb_stat));
        }
        if (!done && !updaters_done(own, true)) return 3;
      }
      return 0;
    }));
  notes.shut_wr();
  for (Chan& g : go) g.shut_rd();
  // However the test ends, the sessions read the end of their pipes and
  // end; one that does not is killed.
  struct Ender {
    Chan* go;
    std::vector<pid_t>* pids;
    ~Ender() {
      for (int i = 0; i < kSessions; ++i) go[i].shut_wr();
      for (pid_t p : *pids)
        if (p > 0 && exit_of(p) != 0) ADD_FAILURE() << "a session failed";
    }
  } ender{go, &pids};

  std::set<int32_t> deleted;  // every key whose delete was acknowledged
  for (int round = 0; round < kRoundsPerPart; ++round) {
    std::vector<int32_t> hot;
    for (const auto& [k, payload] : live) hot.push_back(k);
    std::shuffle(hot.begin(), hot.end(), rng);
    hot.resize(std::min<size_t>(hot.size(), kHotKeys));
    for (int i = 0; i < kSessions; ++i) {
      const std::vector<int32_t>& keys = i < kUpdaters ? hot : std::vector<int32_t>{};
      std::vector<int32_t> msg{round, int32_t(keys.size())};
      msg.insert(msg.end(), keys.begin(), keys.end());
      ASSERT_EQ(::write(go[i].wr, msg.data(), msg.size() * sizeof(int32_t)), ssize_t(msg.size() * sizeof(int32_t)));
    }
    std::vector<Note> got;
    auto tell_inserters = [&] {
      for (int i = kUpdaters; i < kSessions; ++i)
        if (::write(go[i].wr, &kUpdatersDone, sizeof kUpdatersDone) != ssize_t(sizeof kUpdatersDone)) return false;
      return true;
    };
    if (!collect_round(notes.rd, &got, tell_inserters)) {
      for (pid_t p : pids) kill(p, SIGKILL);
      FAIL() << "round " << round << ": a session hung or ended";
    }

    std::map<int32_t, std::vector<uint32_t>> rewritten;  // key -> payloads acknowledged this round
    for (const Note& n : got) {
      switch (n.kind) {
        case 'I':
          live[n.key] = 0;
          break;
        case 'R':
          rewritten[n.key].push_back(uint32_t(n.other));
          break;
        case 'D':
          if (!deleted.insert(n.key).second)
            ADD_FAILURE() << "round " << round << ": key " << n.key << " acknowledged deleted twice";
          live.erase(n.key);
          break;
        case 'W':
          ADD_FAILURE() << "round " << round << ": an exact read of key " << n.key << " gave the record of key "
                        << n.other;
          break;
        default:
          ADD_FAILURE() << "round " << round << ": key " << n.key << " status " << n.other;
          break;
      }
    }
    // The rewrites of one key each read the one before under its hold:
    // their payloads count on from the last round's.
    for (auto& [k, payloads] : rewritten) {
      if (!live.count(k)) continue;
      std::sort(payloads.begin(), payloads.end());
      for (size_t i = 0; i < payloads.size(); ++i)
        if (payloads[i] != live[k] + 1 + i) {
          ADD_FAILURE() << "round " << round << ": rewrite of key " << k << " acknowledged payload " << payloads[i]
                        << " after " << live[k] + i;
          break;
        }
      live[k] += uint32_t(payloads.size());
    }

    // Every record acknowledged and not deleted is found by its key with
    // the payload of its last acknowledged rewrite; no acknowledged delete
    // left its record.
    {
      UFile f(env, kName, false);
      ASSERT_TRUE(f.ok);
      for (const auto& [k, payload] : live) {
        Rec x(k, 0);
        if (UFile::op(kRead, f.arb, x, ARB_EXACT) != 1 || x.key() != k)
          ADD_FAILURE() << "round " << round << ": acknowledged key " << k << " is lost";
        else if (x.payload() != payload)
          ADD_FAILURE() << "round " << round << ": key " << k << " has payload " << x.payload() << ", not "
                        << payload;
      }
    }
    check_round(round, deleted, live.size());
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, RobustFreeUpdates,
                         ::testing::Combine(::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)),
                                            ::testing::Range(0, kParts)),
                         build_and_part);

// ---------------------------------------------------------------------------
// A session waiting for the lock of a record that another session deletes
// can meet an insert into the freed slot at two moments, brought about here
// in turn: the waiter is granted the lock before the insert looks for
// space (the slot is then not given to the insert, whose record goes to
// the end of the file), or just after the insert took the slot and before
// it wrote its data (the waiter must not be given the deleted record's
// bytes still there: it waits until the insert is done). Either way the
// waiter finds no record, the key is acknowledged deleted once, and the new
// record stays.

class RobustReusedSlot : public RobustFile {};

enum class Moment { kBeforeAllocation, kDuringInsert };

// The seams of one case: in the waiting session around its wait for the
// record lock, in the inserting session after it marked the slot taken.
struct SlotSeam {
  Moment moment = Moment::kBeforeAllocation;
  const Chan* to_holder = nullptr;    // the waiter is about to wait
  const Chan* to_inserter = nullptr;  // go on inserting
  const Chan* to_waiter = nullptr;    // go on waiting / reading
  size_t hdr_size = 0;                // a record header of this build
  bool fired = false;
  int (*lock)(int, int, struct flock*) = nullptr;
  ssize_t (*pwrite)(int, const void*, size_t, int64_t) = nullptr;
};
SlotSeam g_slot;

int waiter_lock(int fd, int cmd, struct flock* fl) {
  const bool record_wait = cmd == F_SETLKW && fl->l_type != F_UNLCK && fl->l_start >= off_t(kBrfHdrSize);
  if (!record_wait || g_slot.fired) return g_slot.lock(fd, cmd, fl);
  g_slot.fired = true;
  char c;
  if (!g_slot.to_holder->put('w')) return -1;
  if (g_slot.moment == Moment::kDuringInsert) {
    // The lock is asked for once the insert has taken the slot: granted at
    // once, the read finds the slot as the insert left it so far; else the
    // insert goes on, and the wait lasts until it is done.
    if (!g_slot.to_waiter->get(&c)) return -1;
    if (g_slot.lock(fd, F_SETLK, fl) == 0) return 0;
    if (!g_slot.to_inserter->put('r')) return -1;
  }
  int r = g_slot.lock(fd, cmd, fl);
  // Before the allocation: the insert runs once the lock is granted.
  if (g_slot.moment == Moment::kBeforeAllocation && r == 0 && !(g_slot.to_inserter->put('g') && g_slot.to_waiter->get(&c)))
    return -1;
  return r;
}

ssize_t inserter_pwrite(int fd, const void* b, size_t n, int64_t off) {
  ssize_t r = g_slot.pwrite(fd, b, n, off);
  const bool slot_taken = n == g_slot.hdr_size && off >= int64_t(kBrfHdrSize) &&
                          static_cast<const uint8_t*>(b)[0] == kRecReserved;
  if (slot_taken && !g_slot.fired) {
    g_slot.fired = true;
    char c;
    if (!(g_slot.to_waiter->put('a') && g_slot.to_inserter->get(&c))) return -1;
  }
  return r;
}

TEST_P(RobustReusedSlot, WaiterForADeletedRecordNeverTakesTheRecordInsertedInItsSlot) {
  {
    UFile f(env, kName, false);
    ASSERT_TRUE(f.ok);
    for (int32_t k = 1; k <= 4; ++k) ASSERT_EQ(f.put(k, 0), 1) << f.arb->arb_stat;
  }
  struct Case {
    Moment moment;
    int32_t key, inserted;
    const char* name;
  };
  const Case cases[] = {{Moment::kBeforeAllocation, 1, 101, "waiter granted before the insert looks for space"},
                        {Moment::kDuringInsert, 2, 102, "waiter granted while the insert writes the slot"}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Chan notes, start, to_holder, to_inserter, to_waiter;
    g_slot = SlotSeam{};
    g_slot.moment = t.moment;
    g_slot.to_holder = &to_holder;
    g_slot.to_inserter = &to_inserter;
    g_slot.to_waiter = &to_waiter;
    g_slot.hdr_size = big() ? DatLayout<Addr64>::kRecHdr : DatLayout<Addr32>::kRecHdr;
    std::vector<pid_t> pids;
    // The holder: reads the key with a hold, lets the waiter ask for it,
    // and deletes it once the waiter waits.
    pids.push_back(session(notes.wr, [&](UFile& c, int fd) {
      uint8_t rid[8] = {};
      c.arb->arb_rec_id_area = rid;
      Rec x(t.key, 0);
      if (UFile::op(kRead, c.arb, x, ARB_EXACT | ARB_HOLD) != 1) return 3;
      tell(fd, 'X', t.key, int32_t(get_le32(rid)));
      char w;
      if (!start.put('s') || !to_holder.get(&w)) return 3;
      if (UFile::op(kDel, c.arb, x, 0) != 1) return 4;
      tell(fd, 'D', t.key, 0);
      return t.moment == Moment::kDuringInsert && !to_inserter.put('x') ? 3 : 0;
    }));
    // The waiter.
    pids.push_back(session(notes.wr, [&](UFile& c, int fd) {
      char s;
      if (!start.get(&s)) return 3;
      g_slot.lock = ntv_os.lock;
      ntv_os.lock = waiter_lock;
      c.arb->arb_wait = kWaitAll;
      Rec x(t.key, 0);
      const int got = UFile::op(kRead, c.arb, x, ARB_EXACT | ARB_HOLD);
      const uint32_t st = c.arb->arb_stat;
      if (t.moment == Moment::kDuringInsert && !to_inserter.put('r')) return 3;
      if (got != 1) {
        tell(fd, st == kNotFound ? 'N' : 'E', t.key, int32_t(st));
        return 0;
      }
      tell(fd, 'W', t.key, x.key());
      if (UFile::op(kDel, c.arb, x, 0) == 1) tell(fd, 'D', t.key, 0);
      return 0;
    }));
    // The inserter.
    pids.push_back(session(notes.wr, [&](UFile& c, int fd) {
      char g;
      if (!to_inserter.get(&g)) return 3;
      if (t.moment == Moment::kDuringInsert) {
        g_slot.pwrite = ntv_os.pwrite;
        ntv_os.pwrite = inserter_pwrite;
      }
      uint8_t rid[8] = {};
      c.arb->arb_rec_id_area = rid;
      if (c.put(t.inserted, 0) != 1) return 4;
      tell(fd, 'I', t.inserted, int32_t(get_le32(rid)));
      return t.moment == Moment::kBeforeAllocation && !to_waiter.put('i') ? 3 : 0;
    }));
    notes.shut_wr();
    std::vector<Note> got;
    const bool ended = collect(notes.rd, &got);
    if (!ended)
      for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) EXPECT_EQ(exit_of(p), ended ? 0 : 128 + SIGKILL);
    ASSERT_TRUE(ended) << "a session hung";

    int deletes = 0, not_found = 0;
    int32_t slot = -1, placed = -1;
    for (const Note& n : got) {
      if (n.kind == 'X') slot = n.other;
      if (n.kind == 'I') placed = n.other;
      if (n.kind == 'D') ++deletes;
      if (n.kind == 'N') ++not_found;
      if (n.kind == 'W') ADD_FAILURE() << "the waiter was given a record of key " << n.other;
      if (n.kind == 'E') ADD_FAILURE() << "the waiter's read ended with status " << n.other;
    }
    EXPECT_EQ(deletes, 1) << "deletes acknowledged for key " << t.key;
    EXPECT_EQ(not_found, 1) << "the waiter finds the key deleted";
    ASSERT_NE(slot, -1);
    ASSERT_NE(placed, -1);
    if (t.moment == Moment::kBeforeAllocation)
      EXPECT_NE(placed, slot) << "a slot whose lock another session holds is given to an insert";
    else
      EXPECT_EQ(placed, slot) << "the insert took the slot freed by the delete";
    UFile f(env, kName, false);
    ASSERT_TRUE(f.ok);
    Rec x(t.inserted, 0);
    EXPECT_EQ(UFile::op(kRead, f.arb, x, ARB_EXACT), 1) << "the inserted key " << t.inserted << " is lost";
    Rec y(t.key, 0);
    EXPECT_NE(UFile::op(kRead, f.arb, y, ARB_EXACT), 1) << "the deleted key " << t.key << " is there";
  }
  std::string report;
  int count = 0;
  EXPECT_EQ(analyse(&report, &count), 1) << report;
  EXPECT_EQ(count, 4);
  for (const std::string& l : structure_findings()) ADD_FAILURE() << l;
}

INSTANTIATE_TEST_SUITE_P(Robust, RobustReusedSlot,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)), type_name);

// ---------------------------------------------------------------------------
// A rewrite or delete acts on the record its hold read: when the space at
// the held address has been given to another record meanwhile (here by
// another handle of the session, which the record lock does not keep out),
// the change is refused and the other record stays as it is.

template <class A>
class RobustHeldChange : public NativeTest {};
TYPED_TEST_SUITE(RobustHeldChange, Builds, BuildName);

TYPED_TEST(RobustHeldChange, ChangeOfAHeldRecordWhoseSpaceWasRetakenIsRefused) {
  using A = TypeParam;
  const uint8_t* k1 = reinterpret_cast<const uint8_t*>("00000001");
  for (bool del : {true, false}) {
    SCOPED_TRACE(del ? "delete" : "rewrite");
    DatFile<A> d(this->dir, del ? "del" : "rew", 16, true);
    ASSERT_NE(d.h, nullptr);
    BKeyDesc kd;
    kd.nseg = 1;
    kd.seg[0] = BSeg{kSegText, 8, 0};
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
    ASSERT_EQ(d.put("00000001 first.."), kNtvOk);
    ASSERT_EQ(d.put("00000002 second."), kNtvOk);
    uint16_t st = 0;
    Brf<A>* other = brfaccess<A>(&st, d.f, 0, false);
    ASSERT_NE(other, nullptr);
    uint8_t buf[16];
    size_t len = 0;
    d.h->flags |= kBrfLockAtRead;
    ASSERT_EQ(brfseek(d.h, kSeekEqual, k1, 8, buf, sizeof buf, &len), kNtvOk);
    const typename A::addr_t held = d.h->locked;
    ASSERT_NE(held, A::kNone);
    ASSERT_EQ(brfseek(other, kSeekEqual, k1, 8, buf, sizeof buf, &len), kNtvOk);
    ASSERT_EQ(brfdelete(other), kNtvOk);
    ASSERT_EQ(brfput(other, reinterpret_cast<const uint8_t*>("00000003 third.."), 16), kNtvOk);
    ASSERT_EQ(other->last_addr, held) << "the new record takes the freed space";

    st = del ? brfdelete(d.h) : d.rewrite("00000001 changed");
    EXPECT_EQ(st, kNtvDeleted);
    ASSERT_EQ(brfseek(other, kSeekEqual, reinterpret_cast<const uint8_t*>("00000003"), 8, buf, sizeof buf, &len),
              kNtvOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "00000003 third..");
    EXPECT_EQ(brfseek(other, kSeekEqual, k1, 8, buf, sizeof buf, &len), kNtvNof);
    brfdeaccess(other);
  }
}

// ---------------------------------------------------------------------------
// A writer inserting and rewriting records (rewrites change the length, so
// records move) killed with SIGKILL just before one of its system writes,
// a different one each round: every record whose insert or rewrite had
// returned is found by its key as it was written (a change under way may
// be there or not); or the analyser names damage, and the recover
// utility's copy, which the analyser passes, holds them, and the file is
// built again from that copy for the next round.

template <class A>
class RobustKilledWriter : public NativeTest {
 protected:
  std::string base() const { return this->dir.file("live"); }
  // The writer's records: an 8-digit id (the key), its version, and
  // filler whose length changes with the version.
  static std::string record(int id, int version) {
    char head[32];
    std::snprintf(head, sizeof head, "%08d v%05d ", id, version);
    return head + std::string(size_t((id * 7 + version * 13) % 41), char('a' + version % 26));
  }
  static int id_of(const std::string& r) { return std::atoi(r.substr(0, 8).c_str()); }
  static int version_of(const std::string& r) { return std::atoi(r.substr(10, 5).c_str()); }

  void create() {
    DatFile<A> d(this->dir, "live", 0, true);
    ASSERT_NE(d.h, nullptr);
    BKeyDesc kd;
    kd.nseg = 1;
    kd.seg[0] = BSeg{kSegText, 8, 0};
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  }
  int analyse(const std::string& name, std::string* report, int* count) {
    int passed = analyse_file<A>(name, count, report);
    fdcache_reset_for_tests<A>();
    return passed;
  }
  // The active records of a recovered copy.
  std::vector<std::string> records_of(const std::string& path) {
    std::string bytes = read_file(path);
    std::vector<std::string> out;
    for (uint64_t a = kBrfHdrSize; a + DatLayout<A>::kRecHdr <= bytes.size();) {
      BrfRecHdr h = rechdr_at<A>(bytes, a);
      if (!(h.flags & (kRecDeleted | kRecReserved))) out.push_back(bytes.substr(a + DatLayout<A>::kRecHdr, h.len));
      a += brf_rec_span<A>(h.len);
    }
    return out;
  }
};
TYPED_TEST_SUITE(RobustKilledWriter, Builds, BuildName);

TYPED_TEST(RobustKilledWriter, EveryAcknowledgedRecordIsFoundOrRecovered) {
  using A = TypeParam;
  using Self = RobustKilledWriter<A>;
  constexpr int kRounds = 12, kOpsPerRound = 60;
  this->create();
  std::mt19937 rng(20261214u + A::kBits);
  // Each id written: the versions it may show, and whether it must be
  // there (an insert that never returned may be there or not).
  struct Id {
    std::set<int> versions;
    bool required = false;
  };
  std::map<int, Id> model;
  int next_id = 1, damaged_rounds = 0, superseded = 0;
  for (int round = 0; round < kRounds; ++round) {
    const uint32_t seed = rng();
    const int kill_at = int(5 + rng() % 150);
    Chan notes;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      notes.shut_rd();
      fdcache_reset_for_tests<A>();
      kill_before_write(kill_at);
      uint16_t st = 0;
      BrfOpen<A>* f = brfopen<A>(&st, this->base().c_str(), 0, 0, false, nullptr, nullptr, 0);
      Brf<A>* h = f ? brfaccess<A>(&st, f, 0, false) : nullptr;
      if (h == nullptr) _exit(2);
      std::mt19937 pick(seed);
      std::vector<int> ids;
      std::map<int, int> latest;  // the next rewrite's version follows every version an id may show
      for (const auto& [id, m] : model)
        if (m.required) {
          ids.push_back(id);
          latest[id] = *m.versions.rbegin();
        }
      for (int op = 0, id = next_id; op < kOpsPerRound; ++op) {
        const bool rewrite = !ids.empty() && pick() % 2 == 0;
        const int which = rewrite ? ids[pick() % ids.size()] : id++;
        const int version = rewrite ? latest[which] + 1 : 0;
        const std::string rec = Self::record(which, version);
        tell(notes.wr, 'T', which, version);
        if (rewrite) {
          uint8_t buf[128];
          size_t len = 0;
          h->flags |= kBrfLockAtRead | kBrfLockWait;
          st = brfseek(h, kSeekEqual, reinterpret_cast<const uint8_t*>(rec.data()), 8, buf, sizeof buf, &len);
          if (st == kNtvOk) st = brfrewrite(h, reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
        } else {
          st = brfput(h, reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
          ids.push_back(which);
        }
        if (st != kNtvOk) _exit(10 + st);
        latest[which] = version;
        tell(notes.wr, 'A', which, version);
      }
      _exit(0);
    }
    notes.shut_wr();
    Note n, under_way;
    while (::read(notes.rd, &n, sizeof n) == ssize_t(sizeof n)) {
      next_id = std::max(next_id, n.key + 1);
      if (n.kind == 'T') {
        under_way = n;
      } else if (n.kind == 'A') {
        model[n.key] = Id{{n.other}, true};
        under_way = Note{};
      }
    }
    // A change that did not return may show or not.
    if (under_way.kind == 'T') model[under_way.key].versions.insert(under_way.other);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "round " << round << ": the writer failed with status " << WEXITSTATUS(status) - 10;
    size_t required = 0;
    for (const auto& [id, m] : model) required += m.required;

    std::string report;
    int count = 0;
    if (this->analyse(this->base(), &report, &count)) {
      EXPECT_EQ(report, "");
      EXPECT_GE(count, int(required)) << "round " << round;
      EXPECT_LE(count, int(model.size())) << "round " << round;
      DatFile<A> d(this->dir, "live", 0, true);
      for (auto& [id, m] : model) {
        const std::string key = Self::record(id, 0).substr(0, 8);
        uint8_t buf[128];
        size_t len = 0;
        uint16_t st = brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>(key.data()), 8, buf, sizeof buf, &len);
        if (st == kNtvNof && !m.required) continue;
        ASSERT_EQ(st, kNtvOk) << "round " << round << ": acknowledged id " << id << " is lost";
        const std::string r(reinterpret_cast<char*>(buf), len);
        EXPECT_TRUE(m.versions.count(Self::version_of(r))) << "round " << round << ": " << r;
      }
      continue;
    }

    // Damage: named by the analyser; the recovered copy passes and holds
    // every acknowledged record, and the file is built again from it.
    ++damaged_rounds;
    EXPECT_NE(report, "") << "round " << round << ": a failed analysis names its damage";
    const std::string copy = this->dir.file("copy" + std::to_string(round));
    const std::string old_dat = this->base() + ".dat";
    int rc = A::kBits == 64 ? recover64(nullptr, (copy + ".dat").c_str(), old_dat.c_str(), nullptr, false)
                            : recover(nullptr, (copy + ".dat").c_str(), old_dat.c_str(), nullptr, false);
    EXPECT_LE(rc, 255) << "round " << round;
    int copied = 0;
    EXPECT_EQ(this->analyse(copy, &report, &copied), 1) << "round " << round << ": the recovered copy\n" << report;
    std::map<int, int> found;  // id -> the latest version the copy holds
    for (const std::string& r : this->records_of(copy + ".dat")) {
      const int id = Self::id_of(r), v = Self::version_of(r);
      if (model.count(id) && model[id].versions.count(v)) {
        if (!found.count(id) || found[id] < v) found[id] = v;
      } else {
        // A rewrite killed while it moved its record can leave the record
        // it moved from active without a key; the copy holds it as well.
        EXPECT_TRUE(model.count(id) && v < *model[id].versions.begin()) << "round " << round << ": " << r;
        ++superseded;
      }
    }
    for (const auto& [id, m] : model)
      EXPECT_TRUE(found.count(id) || !m.required) << "round " << round << ": acknowledged id " << id
                                                  << " was not recovered";
    if (this->HasFailure()) break;
    ASSERT_EQ(std::remove(old_dat.c_str()), 0);
    ASSERT_EQ(std::remove((this->base() + ".key").c_str()), 0);
    this->create();
    DatFile<A> d(this->dir, "live", 0, true);
    model.clear();
    for (const auto& [id, version] : found) {
      ASSERT_EQ(d.put(Self::record(id, version)), kNtvOk);
      model[id] = Id{{version}, true};
    }
  }
  EXPECT_GT(model.size(), 0u);
  this->RecordProperty("damaged_rounds", damaged_rounds);
  this->RecordProperty("superseded_records_recovered", superseded);
}

// One rewrite that moves its record (it grows), the writer killed just
// before each of its system writes in turn. The analyser passes the file
// only when every active record is the one its key names; otherwise it
// names the damage, and the recovered copy holds each record once: for
// the moved one, the version the key names when that one is active.
TYPED_TEST(RobustKilledWriter, ARewriteKilledWhileItMovesLeavesOneVersion) {
  using A = TypeParam;
  using Self = RobustKilledWriter<A>;
  constexpr int kIds = 6, kMoved = 3;
  bool done = false;
  for (int at = 1; !done && at < 40; ++at) {
    SCOPED_TRACE("killed before write " + std::to_string(at));
    const std::string name = "move" + std::to_string(at), base = this->dir.file(name);
    {
      DatFile<A> d(this->dir, name, 0, true);
      ASSERT_NE(d.h, nullptr);
      BKeyDesc kd;
      kd.nseg = 1;
      kd.seg[0] = BSeg{kSegText, 8, 0};
      ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
      for (int id = 1; id <= kIds; ++id) ASSERT_EQ(d.put(Self::record(id, 0)), kNtvOk);
    }
    fdcache_reset_for_tests<A>();
    const std::string moved = Self::record(kMoved, 0) + std::string(40, 'm');
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      fdcache_reset_for_tests<A>();
      kill_before_write(at);
      uint16_t st = 0;
      BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
      Brf<A>* h = f ? brfaccess<A>(&st, f, 0, false) : nullptr;
      if (h == nullptr) _exit(2);
      uint8_t buf[128];
      size_t len = 0;
      h->flags |= kBrfLockAtRead | kBrfLockWait;
      st = brfseek(h, kSeekEqual, reinterpret_cast<const uint8_t*>(moved.data()), 8, buf, sizeof buf, &len);
      if (st == kNtvOk) st = brfrewrite(h, reinterpret_cast<const uint8_t*>(moved.data()), moved.size());
      _exit(st == kNtvOk ? 0 : 10 + st);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << WEXITSTATUS(status);
    done = !killed;

    // What the key names now, by id ("" when the key finds nothing).
    std::map<int, std::string> named;
    {
      DatFile<A> d(this->dir, name, 0, true);
      ASSERT_NE(d.h, nullptr);
      for (int id = 1; id <= kIds; ++id) {
        const std::string key = Self::record(id, 0).substr(0, 8);
        uint8_t buf[128];
        size_t len = 0;
        if (brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>(key.data()), 8, buf, sizeof buf, &len) ==
            kNtvOk)
          named[id] = std::string(reinterpret_cast<char*>(buf), len);
      }
    }
    fdcache_reset_for_tests<A>();
    std::multiset<std::string> active;
    for (const std::string& r : this->records_of(base + ".dat")) active.insert(r);
    std::string report;
    int count = 0;
    if (this->analyse(base, &report, &count)) {
      std::multiset<std::string> keyed;
      for (const auto& [id, r] : named) keyed.insert(r);
      EXPECT_EQ(active, keyed) << "a file that passes holds what its key names";
      EXPECT_EQ(named.size(), size_t(kIds));
      continue;
    }
    EXPECT_NE(report, "");
    const std::string copy = this->dir.file("copy" + std::to_string(at)), old_dat = base + ".dat";
    int rc = A::kBits == 64 ? recover64(nullptr, (copy + ".dat").c_str(), old_dat.c_str(), nullptr, false)
                            : recover(nullptr, (copy + ".dat").c_str(), old_dat.c_str(), nullptr, false);
    EXPECT_LE(rc, 255);
    std::map<int, std::vector<std::string>> copied;
    for (const std::string& r : this->records_of(copy + ".dat")) copied[Self::id_of(r)].push_back(r);
    ASSERT_EQ(copied.size(), size_t(kIds));
    for (const auto& [id, versions] : copied) {
      ASSERT_EQ(versions.size(), 1u) << "id " << id << " copied more than once";
      if (named.count(id) && active.count(named[id])) {
        EXPECT_EQ(versions[0], named[id]) << "id " << id;
      }
    }
  }
  EXPECT_TRUE(done) << "the rewrite never got through";
}

// ---------------------------------------------------------------------------
// A session killed with SIGKILL before each system write of one insert in
// turn, on a file of two keys that already holds records. What it leaves
// (the new record written and still reserved, none, one or both of its
// keys entered) fails the analyser; the next session's open finds the
// writer's count left in the header with nobody else on the file, takes
// the half-made insert back, and the analyser then passes the file with
// every acknowledged record found by its key.

class RobustKilledInsert : public RobustFile {};

TEST_P(RobustKilledInsert, TheNextOpenTakesTheHalfMadeInsertBack) {
  constexpr int32_t kHeld = 40;
  {
    UFile f(this->env, kName, false);
    ASSERT_TRUE(f.ok);
    for (int32_t k = 1; k <= kHeld; ++k) ASSERT_EQ(f.put(k, uint32_t(k) * 7), 1) << k;
  }
  int failed_before = 0;
  bool done = false;
  int32_t next = 1000;
  std::set<int32_t> acknowledged;
  for (int32_t k = 1; k <= kHeld; ++k) acknowledged.insert(k);
  for (int at = 1; !done && at < 60; ++at, ++next) {
    SCOPED_TRACE("killed before write " + std::to_string(at));
    Chan unused;
    const int32_t key = next;
    pid_t pid = this->session(unused.wr, [at, key](UFile& f, int) {
      kill_before_write(at);
      return f.put(key, uint32_t(key) * 7) == 1 ? 0 : 3;
    });
    unused.shut_wr();
    int status = 0;
    waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << WEXITSTATUS(status);
    done = !killed;
    if (done) acknowledged.insert(key);
    std::string report;
    int count = 0;
    if (!this->analyse(&report, &count)) ++failed_before;

    // The next session.
    bool there = false;
    {
      UFile g(this->env, kName, false);
      ASSERT_TRUE(g.ok) << g.fdb.fdb_stat;
      for (int32_t k : acknowledged) {
        Rec x(k, 0);
        ASSERT_EQ(UFile::op(kRead, g.arb, x, ARB_EXACT), 1) << "acknowledged key " << k << " is lost";
        EXPECT_EQ(x.payload(), uint32_t(k) * 7);
      }
      Rec x(key, 0);
      there = UFile::op(kRead, g.arb, x, ARB_EXACT) == 1;
    }
    if (there) acknowledged.insert(key);
    EXPECT_EQ(this->analyse(&report, &count), 1) << report;
    EXPECT_EQ(count, int(acknowledged.size()));
    for (const std::string& l : this->structure_findings()) ADD_FAILURE() << l;
    if (this->HasFailure()) break;
  }
  EXPECT_TRUE(done) << "the insert never got through";
  EXPECT_GT(failed_before, 0) << "no kill left the index a key ahead of the records";
}

INSTANTIATE_TEST_SUITE_P(Robust, RobustKilledInsert,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)), type_name);

}  // namespace
