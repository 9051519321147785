// The D-ISAM layer against the C-ISAM call semantics the record service
// relies on: keys, start and read modes, cursors beside other opens,
// variable-length records, unique ids, error numbers and locks between
// processes.
#include "disam/disam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "disam/disam_testseam.h"
#include "support/forked.h"
#include "support/tempdir.h"

namespace {

// Builds small keyed files in a temporary directory and drives them through the is* calls,
// comparing the codes read, the return values and the global iserrno. The helper build makes a
// file with one unique and two duplicate-allowing keys, closes it and opens it again shared, and
// most tests start from that descriptor. A start chooses the index and the position, and the reads
// that follow go on from there. The global isreclen carries record lengths into and out of the
// calls. Tests of locks and crashes fork children, which open the file themselves and are kept in
// step by ForkSignal.
constexpr int kRecLen = 16;

// Records of 16 bytes: a 4-character code at 0, a signed 4-byte number at
// 4 (host order), a 2-byte number at 8, text after.
struct Rec {
  uint8_t b[kRecLen] = {};
  Rec() = default;
  // The strncpy limits keep every field inside the 16 bytes: 4 for the code, 6 for the text from
  // offset 10. A full field has no terminating zero, and a shorter one is filled with zeros.
  Rec(const char* code, int32_t n, int16_t s = 0, const char* text = "") {
    std::strncpy(reinterpret_cast<char*>(b), code, 4);
    std::memcpy(b + 4, &n, 4);
    std::memcpy(b + 8, &s, 2);
    std::strncpy(reinterpret_cast<char*>(b + 10), text, 6);
  }
  // Takes four bytes whatever they are, so a code shorter than four would carry zero bytes into
  // the string.
  std::string code() const { return std::string(reinterpret_cast<const char*>(b), 4); }
  int32_t num() const {
    int32_t n;
    std::memcpy(&n, b + 4, 4);
    return n;
  }
};

// Keys are unique unless the caller passes IS_DUPS. The parts are appended without a limit check,
// so the list must fit the parts array.
IsKeyDesc key_of(std::initializer_list<IsKeyPart> parts, int16_t flags = IS_NODUPS) {
  IsKeyDesc k{};
  k.flags = flags;
  for (const IsKeyPart& p : parts) k.parts[k.nparts++] = p;
  return k;
}
const IsKeyDesc kCode = key_of({{0, 4, IS_CHAR}});
// Duplicates have to be allowed here: kFive holds the number 20 twice, and a unique key would
// refuse the second.
const IsKeyDesc kNum = key_of({{4, 4, IS_LONG}}, IS_DUPS);
const IsKeyDesc kShort = key_of({{8, 2, IS_INT}}, IS_DUPS);

class Disam : public ::testing::Test {
 protected:
  void TearDown() override { disam_reset_for_tests(); }
  std::string name(const char* n = "f") { return dir.file(n); }
  // A file with the code key, the number and short keys, and the records.
  int build(const std::vector<Rec>& recs, const char* n = "f") {
    // Built under an exclusive open, which C-ISAM asks for when an index is added, and before
    // records exist. The file is then closed and opened again with IS_MANULOCK, since an exclusive
    // open would shut out the second opens and the child processes of the tests.
    int fd = isbuild(name(n).c_str(), kRecLen, &kCode, IS_INOUT | IS_EXCLLOCK);
    EXPECT_GE(fd, 0) << iserrno;
    EXPECT_EQ(isaddindex(fd, &kNum), 0) << iserrno;
    EXPECT_EQ(isaddindex(fd, &kShort), 0) << iserrno;
    for (const Rec& r : recs) EXPECT_EQ(iswrite(fd, r.b), 0) << iserrno;
    EXPECT_EQ(isclose(fd), 0);
    int o = isopen(name(n).c_str(), IS_INOUT | IS_MANULOCK);
    EXPECT_GE(o, 0) << iserrno;
    return o;
  }
  // The codes read with mode IS_NEXT until the end.
  static std::string read_on(int fd) {
    // Follows whichever index the last isstart chose. The loop stops on any failure, so the check
    // of iserrno after it tells the real end of the file from an error.
    std::string out;
    Rec r;
    while (isread(fd, r.b, IS_NEXT) == 0) out += r.code() + " ";
    EXPECT_EQ(iserrno, IS_EENDFILE);
    return out;
  }
  TempDir dir;
};

// Written out of key order, so a sorted result must come from an index. By code, by number (-5, 7,
// 20, 20, 300) and by short (-1, 1, 2, 3, 7) the order is the same: AAAA AAAZ BBBB CCCC DDDD. Were
// the numbers compared as unsigned, AAAA would come last.
const std::vector<Rec> kFive = {{"BBBB", 20, 2}, {"AAAA", -5, -1}, {"DDDD", 300, 7}, {"CCCC", 20, 3}, {"AAAZ", 7, 1}};

TEST_F(Disam, StartAndReadModesWithPartialLengths) {
  int fd = build(kFive);
  // A length of 0 stands for the whole key, otherwise that many leading bytes count. With the
  // probe "AAA?" and length 3 the '?' is not looked at: IS_EQUAL lands on AAAA, while IS_GREAT
  // passes both AAAA and AAAZ, whose first three bytes are equal, and lands on BBBB.
  struct Case {
    const char* what;
    const IsKeyDesc* key;
    Rec probe;
    int len;
    int mode;
    const char* expect;  // the codes read on from the start, or "111"
  } cases[] = {
      {"first of code", &kCode, {}, 0, IS_FIRST, "AAAA AAAZ BBBB CCCC DDDD "},
      {"equal whole key", &kCode, {"CCCC", 0}, 0, IS_EQUAL, "CCCC DDDD "},
      {"equal missing", &kCode, {"CCCA", 0}, 0, IS_EQUAL, "111"},
      {"equal partial 3", &kCode, {"AAA?", 0}, 3, IS_EQUAL, "AAAA AAAZ BBBB CCCC DDDD "},
      {"greater partial 3", &kCode, {"AAA?", 0}, 3, IS_GREAT, "BBBB CCCC DDDD "},
      {"greater or equal partial 1", &kCode, {"C???", 0}, 1, IS_GTEQ, "CCCC DDDD "},
      {"greater whole key", &kCode, {"BBBB", 0}, 0, IS_GREAT, "CCCC DDDD "},
      {"beyond the last", &kCode, {"ZZZZ", 0}, 0, IS_GTEQ, "111"},
      {"signed numbers in order, duplicates by record number", &kNum, {"", -100}, 0, IS_GTEQ,
       "AAAA AAAZ BBBB CCCC DDDD "},
      {"greater than a duplicated number", &kNum, {"", 20}, 0, IS_GREAT, "DDDD "},
      {"equal duplicated number", &kNum, {"", 20}, 0, IS_EQUAL, "BBBB CCCC DDDD "},
      {"two-byte numbers", &kShort, {"", 0, 0}, 0, IS_GTEQ, "AAAZ BBBB CCCC DDDD "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = isstart(fd, c.key, c.len, c.probe.b, c.mode);
    if (std::string(c.expect) == "111") {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(iserrno, IS_ENOREC);
      Rec r;
      // Checked for the start beyond the last record, where no next record may turn up. After a
      // failed IS_EQUAL the test makes no claim about the position.
      if (c.mode != IS_EQUAL) {
        EXPECT_EQ(isread(fd, r.b, IS_NEXT), -1);
      }
      continue;
    }
    ASSERT_EQ(rc, 0) << iserrno;
    Rec cur;
    ASSERT_EQ(isread(fd, cur.b, IS_CURR), 0) << iserrno;
    // The start's record is current; read next goes on after it.
    EXPECT_EQ(cur.code() + " " + read_on(fd), c.expect);
    // The start is repeated because read_on has run to the end of the file. This time no IS_CURR
    // read comes in between.
    ASSERT_EQ(isstart(fd, c.key, c.len, c.probe.b, c.mode), 0);
    EXPECT_EQ(read_on(fd), c.expect) << "read next after a start reads the start's record first";
  }
  // Reads by the whole key of the current index (the number key).
  ASSERT_EQ(isstart(fd, &kNum, 0, Rec("", 0).b, IS_FIRST), 0);
  struct Read {
    int32_t n;
    int mode;
    const char* code;
  } reads[] = {{20, IS_EQUAL, "BBBB"}, {20, IS_GREAT, "DDDD"}, {8, IS_GTEQ, "BBBB"}, {-5, IS_EQUAL, "AAAA"},
               {301, IS_GTEQ, nullptr}, {6, IS_EQUAL, nullptr}};
  for (const Read& r : reads) {
    // The same area is the probe and the receiver: the number at offset 4 is the key going in, and
    // the whole record replaces it on success.
    Rec b("", r.n);
    int rc = isread(fd, b.b, r.mode);
    if (r.code == nullptr) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(iserrno, IS_ENOREC);
    } else {
      ASSERT_EQ(rc, 0) << r.n;
      EXPECT_EQ(b.code(), r.code);
      EXPECT_EQ(isreclen, kRecLen);
    }
  }
}

TEST_F(Disam, CursorSurvivesAnotherOpensDeletesAndInserts) {
  int a = build(kFive);
  int b = isopen(name().c_str(), IS_INOUT | IS_MANULOCK);
  ASSERT_GE(b, 0);
  ASSERT_EQ(isstart(a, &kCode, 0, Rec("BBBB", 0).b, IS_EQUAL), 0);
  Rec r;
  // This read makes BBBB the current record of the first open. The second open has a cursor of its
  // own.
  ASSERT_EQ(isread(a, r.b, IS_NEXT), 0);
  EXPECT_EQ(r.code(), "BBBB");
  // Another open deletes the current record and inserts before and after it.
  ASSERT_EQ(isdelete(b, Rec("BBBB", 0).b), 0) << iserrno;
  // BBBA sorts before the deleted record and BBBC after it. Reading on must give BBBC and not
  // BBBA, so the cursor has to keep its place in the key order although its record is gone.
  ASSERT_EQ(iswrite(b, Rec("BBBA", 1).b), 0);
  ASSERT_EQ(iswrite(b, Rec("BBBC", 2).b), 0);
  EXPECT_EQ(isread(a, r.b, IS_CURR), -1);
  EXPECT_EQ(iserrno, IS_ENOCURR);
  EXPECT_EQ(read_on(a), "BBBC CCCC DDDD ");
  // A new record later in the order is met when reading on from before it.
  ASSERT_EQ(isstart(a, &kCode, 0, Rec("CCCC", 0).b, IS_EQUAL), 0);
  ASSERT_EQ(isread(a, r.b, IS_NEXT), 0);
  ASSERT_EQ(iswrite(b, Rec("CCCD", 9).b), 0);
  EXPECT_EQ(read_on(a), "CCCD DDDD ");
}

TEST_F(Disam, VariableLengthRecordsKeepTheirLength) {
  IsKeyDesc k = kCode;
  // With IS_VARLEN, isbuild takes the smallest length from isreclen and the largest, 40 here, from
  // its argument.
  isreclen = 6;  // the smallest record
  int fd = isbuild(name().c_str(), 40, &k, IS_INOUT | IS_EXCLLOCK | IS_VARLEN);
  ASSERT_GE(fd, 0) << iserrno;
  // Lengths 6, 40 and 13: the smallest allowed, the largest and one between.
  std::string texts[] = {"AAAA12", "BBBB" + std::string(36, 'x'), "CCCC123456789"};
  for (const std::string& t : texts) {
    uint8_t buf[40] = {};
    std::memcpy(buf, t.data(), t.size());
    // isreclen is shared by all calls, so it must be set right before each write. After a read the
    // same variable holds the length found.
    isreclen = int(t.size());
    ASSERT_EQ(iswrite(fd, buf), 0) << iserrno;
  }
  // One byte below the minimum of 6. The write must be refused, not filled up, and the loop below
  // would otherwise still find just the three texts it asks for.
  isreclen = 5;
  uint8_t shortrec[40] = {'D', 'D', 'D', 'D', '1'};
  EXPECT_EQ(iswrite(fd, shortrec), -1) << "shorter than the smallest record";
  EXPECT_EQ(iserrno, IS_EBADARG);
  ASSERT_EQ(isstart(fd, &k, 0, shortrec, IS_FIRST), 0);
  for (const std::string& t : texts) {
    uint8_t buf[40] = {};
    ASSERT_EQ(isread(fd, buf, IS_NEXT), 0);
    EXPECT_EQ(isreclen, int(t.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(isreclen)), t);
  }
  ASSERT_EQ(isclose(fd), 0);
  EXPECT_EQ(isopen(name().c_str(), IS_INOUT | IS_MANULOCK | IS_VARLEN) >= 0, true);
}

TEST_F(Disam, UniqueIdsRiseAcrossProcesses) {
  int fd = build({});
  std::vector<int64_t> mine;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  std::string n = name();
  // The child opens the file itself instead of using the inherited descriptor, and draws its ids
  // while the parent draws its own. Exit code 1 means no id, 2 a failed pipe write.
  pid_t child = fork_run([&] {
    int f = isopen(n.c_str(), IS_INOUT | IS_MANULOCK);
    for (int i = 0; i < 50; ++i) {
      int64_t id = 0;
      if (isuniqueid(f, &id) != 0) return 1;
      if (write(pipefd[1], &id, sizeof id) != sizeof id) return 2;
    }
    return 0;
  });
  for (int i = 0; i < 50; ++i) {
    int64_t id = 0;
    ASSERT_EQ(isuniqueid(fd, &id), 0);
    mine.push_back(id);
  }
  // Waiting for the child before reading the pipe cannot block it: 50 ids of 8 bytes are 400
  // bytes, which a pipe holds without a reader.
  ASSERT_EQ(fork_reap(child), 0);
  close(pipefd[1]);
  std::vector<int64_t> theirs(50);
  ASSERT_EQ(read(pipefd[0], theirs.data(), 50 * sizeof(int64_t)), ssize_t(50 * sizeof(int64_t)));
  close(pipefd[0]);
  std::vector<int64_t> all = mine;
  all.insert(all.end(), theirs.begin(), theirs.end());
  std::sort(all.begin(), all.end());
  // Both lists together, sorted, must be 1 to 100. A number given twice or left out shifts the
  // sequence and fails.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], int64_t(i + 1)) << "each number once";
  EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
  EXPECT_TRUE(std::is_sorted(theirs.begin(), theirs.end()));
}

TEST_F(Disam, ErrorNumbers) {
  int fd = build(kFive);
  Rec r;
  struct Case {
    const char* what;
    std::function<int()> call;
    int err;
  } cases[] = {
      {"open of a missing file", [&] { return isopen(name("none").c_str(), IS_INOUT); }, ENOENT},
      {"build over an existing file", [&] { return isbuild(name().c_str(), kRecLen, &kCode, IS_INOUT); }, EEXIST},
      {"duplicate unique key", [&] { return iswrite(fd, Rec("AAAA", 1).b); }, IS_EDUPL},
      {"an index that exists", [&] { return isaddindex(fd, &kNum); }, IS_EKEXISTS},
      {"read past the end", [&] {
         // The start stands on DDDD, and the first read next returns DDDD itself. The second one
         // runs past the end.
         isstart(fd, &kCode, 0, Rec("DDDD", 0).b, IS_EQUAL);
         isread(fd, r.b, IS_NEXT);
         return isread(fd, r.b, IS_NEXT);
       }, IS_EENDFILE},
      {"no record of the key", [&] { return isread(fd, Rec("QQQQ", 0).b, IS_EQUAL); }, IS_ENOREC},
      {"no current record", [&] {
         // A failed start leaves no current record, which is what the following IS_CURR read has
         // to report.
         isstart(fd, &kCode, 0, Rec("QQQQ", 0).b, IS_EQUAL);
         return isread(fd, r.b, IS_CURR);
       }, IS_ENOCURR},
      {"delete of a missing key", [&] { return isdelete(fd, Rec("QQQQ", 0).b); }, IS_ENOREC},
      {"erase of a file open elsewhere", [&] { return iserase(name().c_str()); }, EBUSY},
      {"a key of nine parts", [&] {
         IsKeyDesc k{};
         k.nparts = 9;
         return isaddindex(fd, &k);
       }, IS_EBADKEY},
      {"a closed descriptor", [&] { return isread(99, r.b, IS_NEXT); }, IS_ENOTOPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that the number left by the case before cannot pass for the one expected here.
    iserrno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(iserrno, c.err);
  }
  // A rename across file systems, where the machine has two.
  struct stat a, b;
  // Runs where /dev/shm is a different device from the test directory. A rename cannot cross file
  // systems, and the call must report that instead of copying. The process id keeps parallel runs
  // apart.
  if (stat(dir.path().c_str(), &a) == 0 && stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev) {
    std::string other = "/dev/shm/disam_xdev_" + std::to_string(getpid());
    EXPECT_EQ(isrename(name().c_str(), other.c_str()), -1);
    EXPECT_EQ(iserrno, EXDEV);
  }
  // Permission: a child that drops to an unprivileged user.
  if (geteuid() == 0) {
    std::string n = name();
    // The directory is opened to everybody so that the refusal comes from the file's own mode and
    // not from the path to it.
    chmod(dir.path().c_str(), 0755);
    pid_t child = fork_run([&] {
      // The group is changed first, because after setuid the process may no longer change it.
      // Codes 90 and 91 separate a failed drop and an unexpected success from the iserrno that is
      // returned as exit code.
      if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
      return isopen(n.c_str(), IS_INOUT) == -1 ? iserrno : 91;
    });
    EXPECT_EQ(fork_reap(child), EACCES);
  }
}

TEST_F(Disam, FilesAreMadePrivateAndNeverThroughALink) {
  int fd = build({});
  ASSERT_GE(fd, 0);
  struct stat st;
  for (const char* ext : {".dat", ".lck"}) {
    ASSERT_EQ(stat((name() + ext).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << ext;
  }
  // The link points to a file that does not exist. A plain creating open would follow it and make
  // the target, so the build has to refuse the name as taken.
  ASSERT_EQ(symlink(name("target").c_str(), (name("linked") + ".lck").c_str()), 0);
  EXPECT_EQ(isbuild(name("linked").c_str(), kRecLen, &kCode, IS_INOUT), -1);
  EXPECT_EQ(iserrno, EEXIST);
  EXPECT_NE(access(name("target").c_str(), F_OK), 0) << "nothing made through the link";
  // Erase and rename act on both files.
  ASSERT_EQ(isclose(fd), 0);
  ASSERT_EQ(isrename(name().c_str(), name("g").c_str()), 0);
  EXPECT_EQ(access((name("g") + ".dat").c_str(), F_OK), 0);
  EXPECT_EQ(access((name("g") + ".lck").c_str(), F_OK), 0);
  ASSERT_EQ(iserase(name("g").c_str()), 0);
  EXPECT_NE(access((name("g") + ".dat").c_str(), F_OK), 0);
  EXPECT_NE(access((name("g") + ".lck").c_str(), F_OK), 0);
  EXPECT_EQ(iserase(name("g").c_str()), -1);
  EXPECT_EQ(iserrno, ENOENT);
}

// True once some process waits for a lock on the file's lock file
// (/proc/locks marks waiting requests with "->").
bool someone_waits(const std::string& lock_file) {
  struct stat st;
  if (stat(lock_file.c_str(), &st) != 0) return false;
  std::ostringstream ino;
  // The inode is the last part of the colon-separated device and file id. With the colon before
  // and the blank after, inode 12 does not match 112 or 123.
  ino << ":" << st.st_ino << " ";
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line))
    if (line.find("->") != std::string::npos && line.find(ino.str()) != std::string::npos) return true;
  return false;
}

TEST_F(Disam, RecordLocksBetweenProcesses) {
  int fd = build(kFive);
  std::string n = name();
  ForkSignal locked, release, done;
  // The holder locks BBBB, says so, and keeps it until told.
  auto holder = [&] {
    // Runs twice: the first holder is told to release, the second is killed while it waits. Exit
    // code 1 means the lock was not obtained, 2 that the release failed.
    int f = isopen(n.c_str(), IS_INOUT | IS_MANULOCK);
    Rec r("BBBB", 0);
    if (f < 0 || isread(f, r.b, IS_EQUAL | IS_LOCK) != 0) return 1;
    locked.post();
    release.wait();
    return isrelease(f) == 0 ? 0 : 2;
  };
  pid_t h = fork_run(holder);
  // Without this wait the parent could read before the child holds the lock, and the refusals
  // below would depend on timing.
  ASSERT_TRUE(locked.wait());
  Rec r("BBBB", 0);
  // IS_LOCK without IS_WAIT returns at once with IS_ELOCKED instead of waiting for the holder.
  EXPECT_EQ(isread(fd, r.b, IS_EQUAL | IS_LOCK), -1);
  EXPECT_EQ(iserrno, IS_ELOCKED);
  EXPECT_EQ(isrewrite(fd, Rec("BBBB", 1).b), -1) << "a writer meets the lock";
  EXPECT_EQ(iserrno, IS_ELOCKED);
  EXPECT_EQ(isdelete(fd, Rec("BBBB", 1).b), -1);
  EXPECT_EQ(isread(fd, r.b, IS_EQUAL), 0) << "a read without lock passes";
  Rec other("CCCC", 0);
  EXPECT_EQ(isread(fd, other.b, IS_EQUAL | IS_LOCK), 0) << "other records are free";
  // A waiting reader gets the record once the holder lets it go.
  pid_t w = fork_run([&] {
    int f = isopen(n.c_str(), IS_INOUT | IS_MANULOCK);
    Rec x("BBBB", 0);
    if (isread(f, x.b, IS_EQUAL | IS_LOCK | IS_WAIT) != 0) return 1;
    done.post();
    return x.code() == "BBBB" ? 0 : 2;
  });
  while (!someone_waits(n + ".lck")) usleep(1000);
  release.post();
  EXPECT_TRUE(done.wait());
  EXPECT_EQ(fork_reap(w), 0);
  EXPECT_EQ(fork_reap(h), 0);
  // A holder killed leaves no lock.
  pid_t k = fork_run(holder);
  ASSERT_TRUE(locked.wait());
  EXPECT_EQ(isread(fd, r.b, IS_EQUAL | IS_LOCK), -1);
  kill(k, SIGKILL);
  // The child must be fully gone before the lock is tried again. A child ended by a signal is
  // reported as 128 plus the signal number.
  EXPECT_EQ(fork_reap(k), 128 + SIGKILL);
  EXPECT_EQ(isread(fd, r.b, IS_EQUAL | IS_LOCK), 0) << iserrno;
}

TEST_F(Disam, ExclusiveOpenAndFileLock) {
  int fd = build(kFive);
  ASSERT_EQ(isclose(fd), 0);
  std::string n = name();
  int ex = isopen(n.c_str(), IS_INOUT | IS_EXCLLOCK);
  ASSERT_GE(ex, 0);
  // The child returns iserrno as its exit code, or 0 if the open wrongly succeeds.
  pid_t c = fork_run([&] { return isopen(n.c_str(), IS_INOUT | IS_MANULOCK) == -1 ? iserrno : 0; });
  EXPECT_EQ(fork_reap(c), IS_EFLOCKED);
  // Classic POSIX record locks do not conflict within one process, so this case needs checking
  // apart from the child's.
  EXPECT_EQ(isopen(n.c_str(), IS_INOUT | IS_MANULOCK), -1) << "a second open of this process too";
  ASSERT_EQ(isclose(ex), 0);
  // islock: another's islock and its writers are refused, its reads not.
  int a = isopen(n.c_str(), IS_INOUT | IS_MANULOCK), b = isopen(n.c_str(), IS_INOUT | IS_MANULOCK);
  ASSERT_EQ(islock(a), 0);
  EXPECT_EQ(islock(b), -1);
  EXPECT_EQ(iserrno, IS_ELOCKED);
  EXPECT_EQ(iswrite(b, Rec("EEEE", 1).b), -1);
  EXPECT_EQ(iserrno, IS_ELOCKED);
  Rec r("AAAA", 0);
  EXPECT_EQ(isread(b, r.b, IS_EQUAL), 0);
  // The code is unique, so this write also shows that the refused write of the same EEEE left no
  // record behind.
  EXPECT_EQ(iswrite(a, Rec("EEEE", 1).b), 0) << "its own writes pass";
  ASSERT_EQ(isunlock(a), 0);
  EXPECT_EQ(iswrite(b, Rec("FFFF", 1).b), -1) << "the file lock lasts until close";
  ASSERT_EQ(isclose(a), 0);
  EXPECT_EQ(iswrite(b, Rec("FFFF", 1).b), 0);
}

TEST_F(Disam, AWriterKilledMidLoopLeavesWholeRecords) {
  int fd = build({});
  ASSERT_EQ(isclose(fd), 0);
  std::string n = name();
  ForkSignal started;
  pid_t w = fork_run([&] {
    int f = isopen(n.c_str(), IS_INOUT | IS_MANULOCK);
    for (int i = 0;; ++i) {
      char code[12];
      std::snprintf(code, sizeof code, "%04d", i % 10000);
      // The number equals the loop count and the text fills its six bytes, so the reader can tell
      // a missing record by the number and a torn one by the text.
      Rec r(code, i, int16_t(i), "whole!");
      if (iswrite(f, r.b) != 0) return 1;
      // Posted after the write with i = 50, so at least 51 records are in the file when the kill
      // comes.
      if (i == 50) started.post();
    }
  });
  ASSERT_TRUE(started.wait());
  kill(w, SIGKILL);
  EXPECT_EQ(fork_reap(w), 128 + SIGKILL);
  int f = isopen(n.c_str(), IS_INOUT | IS_MANULOCK);
  ASSERT_GE(f, 0) << iserrno;
  // Read by number, which is the order of writing. The numbers must run 0, 1, 2 without a gap,
  // whatever point of the loop the kill hit.
  ASSERT_EQ(isstart(f, &kNum, 0, Rec("", 0).b, IS_FIRST), 0);
  Rec r;
  int count = 0;
  while (isread(f, r.b, IS_NEXT) == 0) {
    ASSERT_EQ(r.num(), count) << "every record before the kill, in order";
    ASSERT_EQ(std::string(reinterpret_cast<char*>(r.b + 10), 6), "whole!");
    ASSERT_EQ(isreclen, kRecLen);
    ++count;
  }
  EXPECT_GT(count, 50);
  // The code "next" cannot clash with the digit codes, so a refusal here would point to a lock or
  // a half-done change left by the killed writer.
  EXPECT_EQ(iswrite(f, Rec("next", count).b), 0) << "the file takes writes again";
}

TEST_F(Disam, DamagedDescriptionIsRefused) {
  int fd = build(kFive);
  ASSERT_EQ(isclose(fd), 0);
  // A data file that is no database of ours.
  write_file(name("bad") + ".dat", "not a database at all, not at all, not at all");
  // The lock file is supplied too, so the open gets past a missing file (ENOENT) and has to judge
  // the contents of the data file.
  write_file(name("bad") + ".lck", "");
  EXPECT_EQ(isopen(name("bad").c_str(), IS_INOUT), -1);
  EXPECT_EQ(iserrno, IS_EBADFILE);
}

}  // namespace
