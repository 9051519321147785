// The RMS record service over the D-ISAM layer: its condition values,
// streams sharing a file's cursor, holds counted per file, and the debug
// texts of failing D-ISAM calls.
#include "drivers/internal/cisamio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "disam/disam.h"
#include "disam/disam_testseam.h"
#include "drivers/drivers_testseam.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "support/forked.h"
#include "support/tempdir.h"

namespace {

// The record size in the FAB and the size of the stream buffers both come from this, so they
// change together.
constexpr int kLen = 16;

// An indexed file of 16-byte records: key 0 a 4-byte code at 0, key 1 a
// 4-byte group at 4 with duplicates.
struct SvcFile {
  // The FAB points at this object's own name, keys and NAM, and k0 at k1. A copied or moved
  // SvcFile would point into the old one, so tests keep each in place or behind a unique_ptr.
  std::string name;
  XABKEY k0, k1;
  NAM nam;
  char esa[256] = {};
  FAB fab;
  SvcFile(const std::string& n, uint8_t shr = FAB_PUT | FAB_GET | FAB_UPD | FAB_DEL | FAB_SHR_MSE) : name(n) {
    k0.nsg = 1;
    k0.pos[0] = 0;
    k0.siz[0] = 4;
    k0.tks = 4;
    k1.ref = 1;
    k1.flg = XB_DUP;
    k1.nsg = 1;
    k1.pos[0] = 4;
    k1.siz[0] = 4;
    k1.tks = 4;
    // Chains the keys in order of their number; the FAB itself only points at key 0.
    k0.nxt = &k1;
    fab.fna = name.c_str();
    // The length goes into one byte, so a test's path must stay within 255 characters.
    fab.fns = uint8_t(name.size());
    fab.org = FAB_ORG_IDX;
    fab.rfm = FAB_RFM_FIX;
    fab.mrs = kLen;
    fab.xab = &k0;
    fab.fac = 15;
    fab.shr = shr;
    nam.esa = esa;
    nam.ess = 255;
    fab.nam = &nam;
  }
};

// Connects on construction and has no destructor to disconnect; make() disconnects its own. The
// RAB points into buf, so a Stream must not be copied.
struct Stream {
  RAB rab;
  uint8_t buf[kLen + 1] = {};
  uint8_t key[kLen] = {};
  explicit Stream(FAB* fab, uint8_t krf = 0) {
    rab.fab = fab;
    rab.krf = krf;
    rab.ubf = buf;
    rab.usz = kLen;
    EXPECT_EQ(RMS_CONNECT(&rab), RMS_NORMAL);
  }
  // Pads the record with blanks to 16 bytes, so "AAAAx" gets the code AAAA and the group "x" with
  // three blanks. rec must not be longer than kLen. The record is built in the buffer that gets
  // read into, so a put overwrites what was last read.
  uint32_t put(const char* rec) {
    std::memset(buf, ' ', kLen);
    std::memcpy(buf, rec, std::strlen(rec));
    rab.rbf = buf;
    rab.rsz = kLen;
    rab.rac = RAB_RAC_KEY;
    return RMS_PUT(&rab);
  }
  // A get by key (ksz bytes of k); rop the lock options.
  uint32_t get_key(const char* k, uint32_t rop = RAB_NLK, uint8_t krf = 0) {
    // The key is as long as the text: "A" searches with one byte, which the tests join with
    // RAB_KGE to find the first record at or after it. The text must fit the 16 bytes of key.
    size_t n = std::strlen(k);
    std::memcpy(key, k, n);
    rab.kbf = key;
    rab.ksz = uint8_t(n);
    // Sets the key of reference on each call, so the default 0 replaces the one given to the
    // constructor.
    rab.krf = krf;
    rab.rac = RAB_RAC_KEY;
    rab.rop = rop;
    return RMS_GET(&rab);
  }
  // Goes on from the stream's own position, along the key the last get_key chose.
  uint32_t next(uint32_t rop = RAB_NLK) {
    rab.rac = RAB_RAC_SEQ;
    rab.rop = rop;
    return RMS_GET(&rab);
  }
  // The first four bytes, which are key 0; they mean something only after a get or put that filled
  // buf.
  std::string code() const { return std::string(reinterpret_cast<const char*>(buf), 4); }
};

class Cisam : public ::testing::Test {
 protected:
  // The record service is reset before the D-ISAM layer it stands on. The variable is removed so
  // that a debug mode doesn't reach the next test.
  void TearDown() override {
    cisam_reset_for_tests();
    disam_reset_for_tests();
    unsetenv("KIVO_CISAM_DEBUG");
  }
  // A created, open file holding the records.
  void make(SvcFile& f, std::initializer_list<const char*> recs) {
    // A failed assertion leaves only this helper, not the test that called it. The file stays open
    // afterwards; only the stream used for loading is disconnected.
    ASSERT_EQ(RMS_CREATE(&f.fab), RMS_CREATED);
    Stream s(&f.fab);
    for (const char* r : recs) ASSERT_EQ(s.put(r), RMS_NORMAL) << r;
    RMS_DISCONNECT(&s.rab);
  }
  TempDir dir;
};

// The cases run in table order and some depend on it: "created" leaves the file that is erased at
// the end, and the key above the limits comes last because its text is checked after the loop.
TEST_F(Cisam, ConditionValues) {
  SvcFile f(dir.file("grp.orders"));
  make(f, {"AAAAg1  one", "BBBBg1  two", "CCCCg2  three"});
  Stream s(&f.fab);
  std::string locked = dir.file("grp.locked");
  // held tells the parent that both locks are taken; done lets the other process end, which frees
  // them.
  ForkSignal held, done;
  // Another process holds BBBB and then the whole of another file.
  pid_t other = fork_run([&] {
    SvcFile g(f.name);
    if (RMS_OPEN(&g.fab) != RMS_NORMAL) return 1;
    Stream o(&g.fab);
    if (o.get_key("BBBB", RAB_LOC) != RMS_NORMAL) return 2;
    // Shares without PUT, UPD and DEL, unlike the default, and so takes the whole file: the "file
    // locked" case opens it the same way and is refused.
    SvcFile l(locked, FAB_GET | FAB_SHR_MSE);
    if (RMS_CREATE(&l.fab) != RMS_CREATED) return 3;
    held.post();
    done.wait();
    return 0;
  });
  ASSERT_TRUE(held.wait());
  SvcFile exists(f.name), nodir(dir.file("x")), missing(dir.file("grp.none"));
  // Lets the user of the "no permission" case pass through the directory but not write in it, so
  // its create must fail.
  chmod(dir.path().c_str(), 0755);
  struct Case {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t value;
  } cases[] = {
      {"normal", [&] { return s.get_key("AAAA"); }, RMS_NORMAL},
      {"created", [&] {
         SvcFile n(dir.file("grp.new"));
         uint32_t v = RMS_CREATE(&n.fab);
         RMS_CLOSE(&n.fab);
         return v;
       }, RMS_CREATED},
      {"read without its lock", [&] { return s.get_key("BBBB", RAB_LOC | RAB_RRL); }, RMS_OK_RLK},
      {"locked", [&] { return s.get_key("BBBB", RAB_LOC); }, RMS_RLK},
      {"not found", [&] { return s.get_key("QQQQ"); }, RMS_RNF},
      {"end of file", [&] {
         // CCCC is the last record by key 0, so the next read finds the end.
         s.get_key("CCCC");
         return s.next();
       }, RMS_EOF},
      {"duplicate key", [&] { return s.put("AAAAg9"); }, RMS_DUP},
      {"file not found", [&] { return RMS_OPEN(&missing.fab); }, RMS_FNF},
      {"file locked", [&] {
         SvcFile l(locked, FAB_GET | FAB_SHR_MSE);
         return RMS_OPEN(&l.fab);
       }, RMS_FLK},
      {"not created: it exists", [&] { return RMS_CREATE(&exists.fab); }, RMS_CRE},
      {"delete without a lock", [&] {
         // get_key asks for no lock by default, so the delete has no hold to work with.
         s.get_key("AAAA");
         return RMS_DELETE(&s.rab);
       }, RMS_RNL},
      {"no permission", [&] {
         // Runs in a child because the change of user can't be undone. The group goes first, as
         // after setuid the right to change it is lost. Without the right to change ids the child
         // returns 90 and the case fails.
         pid_t c = fork_run([&] {
           if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
           SvcFile p(dir.file("grp2.denied"));
           return RMS_CREATE(&p.fab) == RMS_PRV ? 0 : 1;
         });
         return fork_reap(c) == 0 ? RMS_PRV : RMS_FAIL;
       }, RMS_PRV},
      {"a key above the limits", [&] {
         // Each segment fits by itself, but together they make 255 + 10 = 265 bytes. The record
         // size is raised to 300 so that the segments, which end at bytes 259 and 10, lie within
         // the record.
         SvcFile big(dir.file("grp.big"));
         big.k1.siz[0] = 255;
         big.k1.nsg = 2;
         big.k1.siz[1] = 10;
         big.k1.pos[1] = 0;
         big.fab.mrs = 300;
         return RMS_CREATE(&big.fab);
       }, RMS_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.value);
  }
  // The file name grp.big appears as the path grp/big in the text, its last dot turned into a
  // directory.
  EXPECT_STREQ(cisam_last_text(), ("C-ISAM: a key above 255 bytes in " + dir.file("grp/big")).c_str());
  // The other process ends here, and a result of 0 shows that each of its steps succeeded.
  done.post();
  EXPECT_EQ(fork_reap(other), 0);
  // Erase leaves a directory that holds other files; a rename across file
  // systems, where the machine has two.
  SvcFile gone(dir.file("grp.new"));
  EXPECT_EQ(RMS_ERASE(&gone.fab), RMS_NORMAL);
  struct stat st;
  EXPECT_EQ(stat(dir.file("grp").c_str(), &st), 0) << "the group directory still holds files";
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The first erase removed the file, so the second finds none.
  EXPECT_EQ(RMS_ERASE(&gone.fab), RMS_FNF);
  struct stat a, b;
  // Runs only where the temporary directory and /dev/shm are on different devices. Both names are
  // parsed before the rename, and the pid keeps parallel runs apart.
  if (stat(dir.path().c_str(), &a) == 0 && stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev) {
    SvcFile from(f.name), to("/dev/shm/cisam_xdev_" + std::to_string(getpid()));
    ASSERT_EQ(RMS_PARSE(&from.fab), RMS_NORMAL);
    ASSERT_EQ(RMS_PARSE(&to.fab), RMS_NORMAL);
    EXPECT_EQ(RMS_RENAME(&from.fab, &to.fab), RMS_XDEV);
  }
}

// data.v2/grp.orders becomes data.v2/grp/orders.dat: only the dot after the last slash is turned
// into a directory. The create also makes the directories that are missing.
TEST_F(Cisam, TheLastDotOfTheFilesOwnNameMakesItsGroupDirectory) {
  SvcFile f(dir.file("data.v2/grp.orders"));
  ASSERT_EQ(RMS_CREATE(&f.fab), RMS_CREATED);
  struct stat st;
  EXPECT_EQ(stat(dir.file("data.v2/grp/orders.dat").c_str(), &st), 0) << "a dot above the file's name stays";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.file("data.v2/grp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RMS_CLOSE(&f.fab);
  EXPECT_EQ(RMS_ERASE(&f.fab), RMS_NORMAL);
  EXPECT_NE(stat(dir.file("data.v2/grp").c_str(), &st), 0) << "an empty group directory goes with its last file";
  EXPECT_EQ(stat(dir.file("data.v2").c_str(), &st), 0);
}

TEST_F(Cisam, FullTablesRefuseWithTheirText) {
  SvcFile f(dir.file("g.full"));
  make(f, {"AAAAx"});
  ASSERT_EQ(RMS_OPEN(&f.fab), RMS_NORMAL);
  std::vector<std::unique_ptr<RAB>> rabs;
  // make() has disconnected its stream, so the whole table is free and exactly kRmsStreams
  // connects must succeed.
  for (int i = 0; i < kRmsStreams; ++i) {
    rabs.push_back(std::make_unique<RAB>());
    rabs.back()->fab = &f.fab;
    ASSERT_EQ(RMS_CONNECT(rabs.back().get()), RMS_NORMAL) << i;
  }
  RAB one_more;
  one_more.fab = &f.fab;
  EXPECT_EQ(RMS_CONNECT(&one_more), RMS_FAIL);
  EXPECT_EQ(one_more.isi, 0) << "no stream index 0 handed out";
  EXPECT_STREQ(cisam_last_text(), "C-ISAM: more than 512 streams");
  std::vector<std::unique_ptr<SvcFile>> opens;
  for (int i = 2; i < kRmsFiles; ++i) {  // the create and the open above hold two
    opens.push_back(std::make_unique<SvcFile>(f.name));
    ASSERT_EQ(RMS_OPEN(&opens.back()->fab), RMS_NORMAL) << i;
  }
  SvcFile last(f.name);
  EXPECT_EQ(RMS_OPEN(&last.fab), RMS_FAIL);
  // 0 stays the mark of a FAB without an open file, as it does for a stream in isi above.
  EXPECT_EQ(last.fab.ifi, 0);
  EXPECT_STREQ(cisam_last_text(), "C-ISAM: more than 128 open files");
}

// Both streams read through one file cursor, so each read must first return to its own stream's
// place. From AAAA and DDDD, a reads BBBB, b EEEE, a CCCC, b FFFF.
TEST_F(Cisam, StreamsReadingInTurnsContinueWhereTheyStood) {
  SvcFile f(dir.file("g.turns"));
  make(f, {"AAAAx", "BBBBx", "CCCCx", "DDDDx", "EEEEx", "FFFFx"});
  ASSERT_EQ(RMS_OPEN(&f.fab), RMS_NORMAL);
  Stream a(&f.fab), b(&f.fab);
  ASSERT_EQ(a.get_key("A", RAB_NLK | RAB_KGE), RMS_NORMAL);
  ASSERT_EQ(b.get_key("D", RAB_NLK | RAB_KGE), RMS_NORMAL) << "a short key finds the first record after it";
  EXPECT_EQ(b.code(), "DDDD");
  std::string seen;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(a.next(), RMS_NORMAL);
    seen += a.code() + " ";
    ASSERT_EQ(b.next(), RMS_NORMAL);
    seen += b.code() + " ";
  }
  EXPECT_EQ(seen, "BBBB EEEE CCCC FFFF ");
  // The end reached by b must not move a, which still has DDDD before it.
  EXPECT_EQ(b.next(), RMS_EOF);
  ASSERT_EQ(a.next(), RMS_NORMAL);
  EXPECT_EQ(a.code(), "DDDD");
}

TEST_F(Cisam, UpdateOfARecordHeldByTwoStreamsDropsBothHolds) {
  SvcFile f(dir.file("g.upd"));
  make(f, {"AAAAx", "BBBBx"});
  ASSERT_EQ(RMS_OPEN(&f.fab), RMS_NORMAL);
  Stream a(&f.fab), b(&f.fab);
  ASSERT_EQ(a.get_key("AAAA", RAB_LOC), RMS_NORMAL);
  // A second stream of the same process gets the record too instead of RMS_RLK, so the record now
  // has two holds.
  ASSERT_EQ(b.get_key("AAAA", RAB_LOC), RMS_NORMAL);
  // Bytes 8 to 10 lie behind both keys, which take bytes 0 to 7, so the update changes no key.
  std::memcpy(a.buf + 8, "new", 3);
  a.rab.rbf = a.buf;
  a.rab.rsz = kLen;
  ASSERT_EQ(RMS_UPDATE(&a.rab), RMS_NORMAL);
  EXPECT_EQ(RMS_DELETE(&b.rab), RMS_RNL) << "b's hold went with the update";
  // The lock is gone too: another process takes it.
  pid_t c = fork_run([&] {
    // Asked from another process, because streams of this one don't refuse each other, as the two
    // gets above show.
    SvcFile g(f.name);
    if (RMS_OPEN(&g.fab) != RMS_NORMAL) return 1;
    Stream o(&g.fab);
    return o.get_key("AAAA", RAB_LOC) == RMS_NORMAL ? 0 : 2;
  });
  EXPECT_EQ(fork_reap(c), 0);
}

TEST_F(Cisam, ReleaseOfOneStreamKeepsTheOtherStreamsHold) {
  SvcFile f(dir.file("g.rel"));
  make(f, {"AAAAx", "BBBBx"});
  ASSERT_EQ(RMS_OPEN(&f.fab), RMS_NORMAL);
  Stream a(&f.fab), b(&f.fab);
  ASSERT_EQ(a.get_key("AAAA", RAB_LOC), RMS_NORMAL);
  ASSERT_EQ(b.get_key("BBBB", RAB_LOC), RMS_NORMAL);
  ASSERT_EQ(RMS_RELEASE(&a.rab), RMS_NORMAL);
  // Tries the record from a new process and gives 0 when it got the lock, 3 when it is locked, 2
  // for another value and 1 when the open failed. The process ends before the answer returns, so
  // its own lock doesn't disturb the next call.
  auto other_gets = [&](const char* code) {
    pid_t c = fork_run([&] {
      SvcFile g(f.name);
      if (RMS_OPEN(&g.fab) != RMS_NORMAL) return 1;
      Stream o(&g.fab);
      uint32_t v = o.get_key(code, RAB_LOC);
      return v == RMS_NORMAL ? 0 : v == RMS_RLK ? 3 : 2;
    });
    return fork_reap(c);
  };
  EXPECT_EQ(other_gets("BBBB"), 3) << "b still holds its record";
  ASSERT_EQ(RMS_RELEASE(&b.rab), RMS_NORMAL);
  EXPECT_EQ(other_gets("BBBB"), 0);
  EXPECT_EQ(other_gets("AAAA"), 0);
}

// Each case sets a debug mode and makes one call fail. Modes 26 and 14 make the same failing open,
// but only 26 covers it, so 14 must log nothing.
TEST_F(Cisam, DebugTextsOfFailingCalls) {
  struct Case {
    const char* mode;
    std::function<void()> call;
    const char* text;  // "" when the operation is not covered
  } cases[] = {
      {"26", [&] {
         SvcFile m(dir.file("g.none"));
         RMS_OPEN(&m.fab);
       }, "isopen failed.  iserrno: 2  mode: 1026"},
      {"14", [&] {
         SvcFile m(dir.file("g.none"));
         RMS_OPEN(&m.fab);
       }, ""},
      {"1", [&] {
         SvcFile m(dir.file("g.twice"));
         // This create has to succeed, so that the second one finds the file there and fails.
         RMS_CREATE(&m.fab);
         RMS_CLOSE(&m.fab);
         RMS_CREATE(&m.fab);
       }, "isbuild failed.  iserrno: 17 "},
      {"20", [&] {
         SvcFile m(dir.file("g.none"));
         RMS_ERASE(&m.fab);
       }, "iserase failed.  iserrno: 2 "},
  };
  // As in a session with a client: the fault is logged, nobody is asked.
  uint32_t conn = com->com_conn;
  com->com_conn = 1;
  // The text the system-error log keeps of the first fault after a reset.
  auto logged = [] {
    // Cuts off what stands before the message, up to and with ") - ", which is four characters.
    // Without that mark the whole text is returned, so an empty log gives "".
    const std::string& e = os_first_sys_err();
    size_t at = e.find(") - ");
    return at == std::string::npos ? e : e.substr(at + 4);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    cisam_reset_for_tests();
    setenv("KIVO_CISAM_DEBUG", c.mode, 1);
    // The log keeps the first fault after a reset, so without this an earlier case's text would
    // hide the one under test.
    os_reset_for_tests();
    c.call();
    EXPECT_EQ(logged(), c.text);
    if (*c.text != '\0') {
      EXPECT_NE(os_first_sys_err().find("(CISAMIO.C:"), std::string::npos);
    }
  }
  cisam_reset_for_tests();
  os_reset_for_tests();
  // Never connected, so it names no stream. The get must fail and log its text instead of using an
  // entry of the stream table.
  RAB none;
  EXPECT_EQ(RMS_GET(&none), RMS_FAIL);
  EXPECT_EQ(logged(), "cisam_get_stream() - called with zero");
  // Puts back the shared value, which the tests that follow in this process also see.
  com->com_conn = conn;
  os_reset_for_tests();
}

}  // namespace
