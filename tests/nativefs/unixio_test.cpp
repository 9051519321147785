// Native driver through the file manager's driver table: scratch while
// another session has the file open, the format check, both builds in the
// fan-out calls, the status map, statistics, the I/O log and restructure in
// place. The record operations on every driver, holds within a session and
// between sessions are tests/filemgr/recops_test.cpp's, through the file
// manager.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "filemgr/filemgr.h"
#include "program/bi.h"
#include "session/la.h"
#include "foundation/services.h"
#include "support/fmdata.h"
#include "unixio_fixture.h"

namespace {

constexpr uint32_t kLocked = 200390, kNoKey = 200230;
const UFile::Slot kUnixRead = &fms_fn::read;

std::string unixio_type_name(const ::testing::TestParamInfo<uint16_t>& i) {
  return i.param == FMS_TYPE_UNIX ? "Native32" : "Native64";
}

// ---------------------------------------------------------------------------
// Sessions: a forked child keeps the same file open.

class Sessions : public ForkedSessions {
 protected:
  void SetUp() override {
    UFile f(env, "ORDERS", true);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    for (int k : {10, 20, 30, 40}) ASSERT_EQ(f.put(k, uint32_t(k)), 1);
  }
  pid_t spawn(int (*body)(UFile&, int), int* ready_fd) { return spawn_on("ORDERS", body, ready_fd); }
};

TEST_P(Sessions, ScratchWaitsForNoOtherOpen) {
  int fd;
  pid_t pid = spawn(
      [](UFile&, int ready) {
        signal_ready(ready);
        pause();
        return 0;
      },
      &fd);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_ready(fd));
  std::string dat;
  {
    UFile f(env, "ORDERS", false);
    ASSERT_TRUE(f.ok);
    FmName n{};
    arb_strm(f.arb)->strm_fms->nam(f.arb, arb_strm(f.arb), &n);
    dat = std::string(n.text, n.len) + ".dat";
    STRM* s = arb_strm(f.arb);
    f.arb->arb_mod = ARB_CLOSE_FULL | ARB_CLOSE_SCRATCH;
    EXPECT_EQ(s->strm_fms->close(f.arb, s), 0);
    EXPECT_EQ(f.arb->arb_stat, kLocked);
  }
  EXPECT_EQ(access(dat.c_str(), F_OK), 0) << "a file open elsewhere is kept";
  kill(pid, SIGKILL);
  exit_of(pid);
  ::close(fd);
  UFile f(env, "ORDERS", false);
  ASSERT_TRUE(f.ok);
  STRM* s = arb_strm(f.arb);
  f.arb->arb_mod = ARB_CLOSE_FULL | ARB_CLOSE_SCRATCH;
  EXPECT_EQ(s->strm_fms->close(f.arb, s), 1) << f.arb->arb_stat;
  EXPECT_NE(access(dat.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Sessions,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)), unixio_type_name);

// ---------------------------------------------------------------------------
// Format check and open.

class NativeOpen : public ::testing::TestWithParam<uint16_t> {
 protected:
  NativeOpen() : env(GetParam()) {}
  DriverEnv env;
};

TEST_P(NativeOpen, UserFileMissingAKeyFails) {
  // A system application's file is rebuilt instead (NativeSystemFile
  // below, through the file manager's system files).
  for (const char* ap : {"TST"}) {
    SCOPED_TRACE(ap);
    {
      UFile f(env, "ITEMS", true, 1, ap);
      ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
      for (int k : {1, 2, 3}) ASSERT_EQ(f.put(k, uint32_t(k) * 10), 1);
    }
    UFile f(env, "ITEMS", false, 2, ap);
    if (std::string(ap) == "TST") {
      EXPECT_FALSE(f.ok);
      EXPECT_EQ(f.fdb.fdb_stat, kNoKey);
      continue;
    }
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    Rec r(0, 20);
    ASSERT_EQ(UFile::op(kUnixRead, f.arb, r, ARB_EXACT, 2), 1) << f.arb->arb_stat;
    EXPECT_EQ(r.key(), 2);
  }
}

// The system-file half: the USER file of an installation whose index was
// written with key 0 only is opened through the file manager with all its
// keys; the missing indexes are rebuilt and the records read by name.
TEST(NativeSystemFile, SystemFileMissingAKeyHasItsIndexRebuilt) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DUSR_FDB(&f, k, s);
    f.fdb_nkey = 1;  // key 0 (the user id) only
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
    f.fdb_acc = f.fdb_shr = 15;
    ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
    for (const char* u : {"ALIalice", "BOBbob"}) {
      uint8_t rec[kUserRecSize];
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec, u, std::strlen(u));
      f.fdb_arb->arb_rec = rec;
      f.fdb_arb->arb_rlen = kUserRecSize;
      f.fdb_arb->arb_cur_len = kUserRecSize;
      f.fdb_arb->arb_mod = 0;
      ASSERT_EQ(fm_write(f.fdb_arb), 1) << f.fdb_arb->arb_stat;
    }
    f.fdb_arb->arb_mod = 0;
    fm_close(f.fdb_arb);
  }
  uint8_t rec[kUserRecSize];
  ASSERT_EQ(bi_user_reader(nullptr, "bob", 3, rec), UT_USR_FOUND);  // by key 1, the name
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 3), "BOB");
  EXPECT_EQ(bi_user_reader("ALI", nullptr, 0, rec), UT_USR_FOUND);
  EXPECT_EQ(bi_user_reader(nullptr, "carol", 5, rec), UT_USR_MISSING);
}

// Creating a file that exists succeeds with FI_FILE_EXISTS and opens it as
// it stands: its records stay, nothing is written over.
TEST_P(NativeOpen, CreatingAnExistingFileLeavesFileExists) {
  {
    UFile f(env, "DUPE", true);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.put(7, 70), 1);
  }
  UFile again(env, "DUPE", true);
  ASSERT_TRUE(again.ok) << again.fdb.fdb_stat;
  EXPECT_EQ(again.fdb.fdb_stat, FI_FILE_EXISTS);
  Rec r(7, 0);
  ASSERT_EQ(UFile::op(kUnixRead, again.arb, r, ARB_EXACT), 1) << again.arb->arb_stat;
  EXPECT_EQ(r.payload(), 70u);
}

TEST_P(NativeOpen, MissingFileIsNotFound) {
  UFile f(env, "NOSUCH", false);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.fdb.fdb_stat, FI_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Drivers, NativeOpen,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)), unixio_type_name);

// ---------------------------------------------------------------------------
// Both builds take part in release-all, lock lists and transactions.

TEST(NativeRegistry, SixtyFourBitBuildJoinsTheFanOut) {
  DriverEnv env(FMS_TYPE_UNIX64);
  setenv("KIVO_COMPATIBILITY_MODE", "1", 1);
  unix_fm_init();
  const fms_fn* t64 = unix_fm_init64();
  unsetenv("KIVO_COMPATIBILITY_MODE");
  fms_register(FMS_TYPE_UNIX, t64);
  UFile f(env, "BIG", true);
  ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
  ASSERT_EQ(f.put(1, 1), 1);
  fms_register(FMS_TYPE_UNIX, unix_fm_init());  // the 64-bit file stays bound to its table
  fms_register(FMS_TYPE_UNIX64, t64);
  Rec r(1, 0);
  ASSERT_EQ(UFile::op(kUnixRead, f.arb, r, ARB_EXACT | ARB_HOLD), 1);

  EXPECT_EQ(fms_transact(1, 1, ' ', 0), 0) << "a held record vetoes the poll";
  // The lock list names the file's PATH.
  FDB lf;
  INIT_FDB(&lf, FI_KIND_MEM, 28, 0, nullptr, 0);
  std::memcpy(lf.fdb_path.path_ap, "TST", 3);
  std::memcpy(lf.fdb_path.path_nam, "LOCKLIST", 8);
  lf.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_TRUE(fm_create(&lf, 0)) << lf.fdb_stat;
  uint8_t lock_rec[28] = {};
  lf.fdb_arb->arb_rec = lock_rec;
  lf.fdb_arb->arb_rlen = 28;
  EXPECT_EQ(fms_get_locks(lf.fdb_arb), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lock_rec + 4), 3), "TST");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lock_rec + 7 + 2), 8), "BIG     ");
  // A hold marked kept survives release-all and stays off the list.
  STRM* s = arb_strm(f.arb);
  ASSERT_EQ(s->strm_fms->ctl_arb(f.arb, s, 0), 1);
  fms_release_all();
  EXPECT_EQ(uio_strm_hold(s), UIO_HELD);
  EXPECT_EQ(fms_get_locks(lf.fdb_arb), 0);
  lf.fdb_arb->arb_mod = 0;
  fm_close(lf.fdb_arb);
  s->strm_fms->release(f.arb, s);
  ASSERT_EQ(UFile::op(kUnixRead, f.arb, r = Rec(1, 0), ARB_EXACT | ARB_HOLD), 1);
  fms_release_all();
  EXPECT_EQ(uio_strm_hold(arb_strm(f.arb)), 0u);
  EXPECT_EQ(fms_transact(1, 1, ' ', 0), 1);
}

// ---------------------------------------------------------------------------
// Status map, statistics, log filter.

TEST(NativeStatus, MapsEveryNativeStatus) {
  struct { uint16_t native; uint32_t fm; } cases[] = {
      {0, 0},       {3, 200340},  {7, 200390},  {8, 200360},  {9, 200450},  {10, 200170}, {12, 200510},
      {16, 200450}, {17, 200360}, {19, 200230}, {20, 200390}, {25, 200380}, {26, 200880}, {27, 200650},
      {28, 200590}, {24, 200650}, {99, 200650},
  };
  for (auto c : cases) EXPECT_EQ(ntv_fm_status(c.native), c.fm) << c.native;
  ARB arb{};
  convert_btree_error(&arb, 24);
  EXPECT_EQ(arb.arb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("unknown kivoio status 24"), std::string::npos);
}

TEST(NativeStats, TotalsLongestAndCount) {
  UioStat st[kUioStatCount];
  for (int i = 0; i < 2; ++i) {
    timeval a{100, 0}, b{101, 500000};
    uio_upd_stat(&st[UIO_ST_READ], 1, &a);
    uio_upd_stat(&st[UIO_ST_READ], 0, &b);
  }
  std::string s = uio_format_stats("/d/CUST", st);
  EXPECT_NE(s.find("Stats for /d/CUST\n"), std::string::npos);
  EXPECT_NE(s.find(" READ    - 0000003.0000000 0000001.0500000 00002\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" OPEN    - 0000000.0000000 0000000.0000000 00000\n"), std::string::npos);
}

TEST(NativeLog, FilterWords) {
  EXPECT_TRUE(uio_log_filter("", "/d/ANY"));
  EXPECT_TRUE(uio_log_filter("CUST:ORD", "/d/TST/Data/ORDERS"));
  EXPECT_TRUE(uio_log_filter("CUST:ORD", "/d/TST/Data/CUST"));
  EXPECT_FALSE(uio_log_filter("CUST:ORD", "/d/TST/Data/ITEMS"));
}

TEST(NativeLog, LogsOperationsAndImagesOnlyWhenAsked) {
  for (bool images : {false, true}) {
    SCOPED_TRACE(images);
    TempDir logs;
    std::string log = logs.file("io.log");
    setenv("KIVO_IO_LOG", log.c_str(), 1);
    if (images) setenv("KIVO_IO_LOG_IMAGES", "1", 1);
    std::string text;
    {
      DriverEnv env(FMS_TYPE_UNIX);
      for (const char* name : {"CUST", "PASSWD"}) {
        UFile f(env, name, true);
        ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
        ASSERT_EQ(f.put(7, 0x41424344), 1);
        Rec r(7, 0);
        ASSERT_EQ(UFile::op(kUnixRead, f.arb, r, ARB_EXACT), 1);
      }
    }
    unsetenv("KIVO_IO_LOG");
    unsetenv("KIVO_IO_LOG_IMAGES");
    text = read_file(log);
    EXPECT_NE(text.find("WRITE+:"), std::string::npos) << text;
    EXPECT_NE(text.find("READ +:"), std::string::npos);
    EXPECT_NE(text.find("READ -:result = 0"), std::string::npos);
    // The payload bytes 44 43 42 41 appear once per image of CUST only.
    size_t n = 0;
    for (size_t at = text.find("44434241"); at != std::string::npos; at = text.find("44434241", at + 1)) ++n;
    EXPECT_EQ(n, images ? 2u : 0u) << text;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Restructure in place.

namespace {

// A memory file of change records: 1192 bytes, the code at 5, the key
// index at 6, the element's definition at 8.
constexpr uint16_t kChangeLen = 1192;
struct Changes {
  FDB fdb;
  ARB* arb = nullptr;
  std::vector<uint8_t> rec = std::vector<uint8_t>(kChangeLen);
  explicit Changes(char n) {
    INIT_FDB(&fdb, FI_KIND_MEM, kChangeLen, 0, nullptr, 0);
    std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
    std::memcpy(fdb.fdb_path.path_nam, "CHANGES ", 8);
    fdb.fdb_path.path_nam[7] = n;  // memory files outlive their handles
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN;
    EXPECT_TRUE(fm_create(&fdb, 0)) << fdb.fdb_stat << " " << fdb.fdb_err2;
    arb = fdb.fdb_arb;
  }
  ~Changes() {
    arb->arb_mod = 0;
    fm_close(arb);
  }
  // A change of `code`; an element change names "FIELD" at `offset` with
  // its initial and null value texts.
  void add(uint8_t code, uint8_t key = 0, uint16_t offset = 0, const char* init = "", const char* null = "") {
    std::fill(rec.begin(), rec.end(), 0);
    rec[5] = code;
    rec[6] = key;
    uint8_t* el = rec.data() + 8;
    std::memcpy(el + 5, "FIELD                 ", 22);
    put_le16(el + 50, offset);
    std::memset(el + 303, ' ', 93);
    std::memcpy(el + 303, init, std::strlen(init));
    std::memcpy(el + 363, null, std::strlen(null));
    arb->arb_rec = rec.data();
    arb->arb_rlen = arb->arb_cur_len = kChangeLen;
    arb->arb_mod = 0;
    ASSERT_EQ(fm_write(arb), 1) << arb->arb_stat;
  }
};

struct Change {
  uint8_t code, key = 0;
  uint16_t offset = 0;
  const char* init = "";
  const char* null = "";
};

}  // namespace

// The old file: 16-byte fixed-length records; the new description's
// length and variable flag come with each case, the file-level values of
// the log lines from the two descriptions.
TEST(NativeRestruct, VariableFileGainingAFieldAtTheEndIsChangedInPlace) {
  DriverEnv env(FMS_TYPE_UNIX);
  std::string base;
  {
    UFile f(env, "GROWS", true);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    ASSERT_EQ(f.put(1, 1), 1);
    base = uio_strm_path(arb_strm(f.arb));
  }
  const std::string log = env.dir.file("restruct.log");
  setenv("KIVO_RESTRUCT_LOG", log.c_str(), 1);
  struct Case {
    const char* what;
    std::vector<Change> changes;
    uint16_t new_len;
    uint8_t new_var;
    int in_place;
    const char* lines;
  } cases[] = {
      {"fixed to variable, longer record", {{1}, {2}, {9}, {3}}, 20, 1, 1,
       "Variable length change - from fixed to variable, can_handle = TRUE\n"
       "Record length change - from 16 to 20, can_handle = TRUE\n"
       "Record length change - from 16 to 20, can_handle = TRUE\n"
       "Compression change - ignored\n"
       "Using quick restructure strategy\n"},
      {"a field at the end with equal values", {{2}, {11, 0, 16, "0", "0"}}, 20, 1, 1,
       "Record length change - from 16 to 20, can_handle = TRUE\n"
       "New field found - FIELD                 , can_handle = TRUE\n"
       "Using quick restructure strategy\n"},
      {"a field inside the old record", {{11, 0, 8, "0", "0"}}, 16, 1, 0,
       "New field found - FIELD                 , can_handle = FALSE\n"
       "Can't use quick restructure strategy, sorry\n"},
      {"a field whose initial value is not its null value", {{11, 0, 16, "1", "0"}}, 20, 1, 0,
       "New field found - FIELD                 , can_handle = FALSE\n"},
      {"a fixed-length new file", {{2}}, 20, 0, 0, "Record length change - from 16 to 20, can_handle = FALSE\n"},
      {"key count change", {{6}, {4}}, 16, 1, 0,
       "Key count change - from 2 to 2, can_handle = FALSE\n"
       "Key compression change - from uncompressed to uncompressed, ignored\n"},
      {"shorter record", {{2}}, 12, 1, 0, "Record length change - from 16 to 12, can_handle = FALSE\n"},
      {"organisation", {{0}}, 16, 1, 0, "Organization change - from INDEXED to INDEXED, can_handle = FALSE\n"},
      {"key segments", {{7, 2}, {8, 3}}, 16, 1, 0,
       "Key segment count or size change (key number 2), can_handle = FALSE\n"
       "Key segment count or size change (key number 3), can_handle = FALSE\n"},
      {"element changes", {{14}, {15}, {16}, {17}, {18}, {26}, {13}, {25}, {10}}, 16, 1, 0,
       "Field length changed - FIELD                 , can_handle = FALSE\n"
       "Key definition change (15) - FIELD                 , can_handle = FALSE\n"
       "Key definition change (16) - FIELD                 , can_handle = FALSE\n"
       "Key definition change (17) - FIELD                 , can_handle = FALSE\n"
       "Occurrence count changed - FIELD                 , can_handle = FALSE\n"
       "Field deleted - FIELD                 , can_handle = FALSE\n"
       "Field definition change (13) - FIELD                 , can_handle = FALSE\n"
       "Field definition change (25) - FIELD                 , can_handle = FALSE\n"
       "Field definition change (10) - FIELD                 , can_handle = FALSE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(log.c_str());
    Changes ch(char('A' + (&c - cases)));
    for (const Change& x : c.changes) ch.add(x.code, x.key, x.offset, x.init, x.null);
    UFile g(env, "GROWS", false);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.restructure(ch.arb,
                            [&](FDB& nfdb) {
                              nfdb.fdb_var = c.new_var;
                              nfdb.fdb_rlen = c.new_len;
                            }),
              c.in_place);
    EXPECT_NE(read_file(log).find(c.lines), std::string::npos) << read_file(log);
  }
  unsetenv("KIVO_RESTRUCT_LOG");
  // The header of the data file now says variable length.
  std::string bytes = read_file(base + ".dat");
  ASSERT_GE(bytes.size(), 512u);
  BrfHeader h = brf_decode_hdr<Addr32>(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(h.flags & kBrfFixedLength, 0);
  EXPECT_EQ(h.reclen, 0u);
}

TEST(NativeOpenOptions, AFileThatNeedNotExistOpensWithoutOne) {
  DriverEnv env(FMS_TYPE_UNIX);
  SDB sdb;
  init_sdb_func(&sdb, 0, 0, 4, SDB_BINARY, ' ');
  KDB kdb;
  INIT_KDB(&kdb, 1, '+', 0, &sdb, 1);
  FDB fdb;
  INIT_FDB(&fdb, FI_KIND_DISK, 16, 0, &kdb, 1);
  fdb.fdb_org = FI_ORG_INDEXED;
  std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
  std::memcpy(fdb.fdb_path.path_nam, "OPTIONAL", 8);
  fdb.fdb_path.path_type = PATH_TYPE_DATA;
  fdb.fdb_opt = 0x100 | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_TRUE(fm_open(&fdb, 0)) << fdb.fdb_stat;
  STRM* s = arb_strm(fdb.fdb_arb);
  EXPECT_EQ(s->strm_pos, 0) << "no file behind the stream";
  EXPECT_EQ(s->strm_fms->locate(fdb.fdb_arb, s), 0);
  EXPECT_EQ(s->strm_lfb->lfb_opt & 0x100u, 0u) << "the option holds for one open";
  fm_close(fdb.fdb_arb);
}

// A sequential file opened to be read ahead (options 0x08 with 0x10) is
// read whole into memory at the open; a start and the reads after it, or
// reads from the open on, still give every record once, in order, and a
// start that must find a record fails on an empty file.
TEST(NativeOpenOptions, FileReadAheadGivesEveryRecordFromItsStart) {
  struct Case {
    int records;
    uint32_t start;  // the start's arb_mod; 0: no start, reads from the open
  } cases[] = {{0, ARB_FIRST}, {0, ARB_FIRST | ARB_STRICT}, {0, 0},   {1, ARB_FIRST},
               {5, ARB_FIRST}, {5, ARB_FIRST | ARB_STRICT}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, start " + std::to_string(c.start));
    DriverEnv env(FMS_TYPE_UNIX);
    FDB fdb;
    INIT_FDB(&fdb, FI_KIND_DISK, 300, 1, nullptr, 0);
    fdb.fdb_org = FI_ORG_SEQUENTIAL;
    std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
    std::memcpy(fdb.fdb_path.path_nam, "AHEAD   ", 8);
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_shr = 15;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_TRUE(fm_create(&fdb, 0)) << fdb.fdb_stat;
    std::vector<std::string> written;
    for (int i = 0; i < c.records; ++i) {
      std::string r(size_t(1 + i * 50), char('a' + i));
      ASSERT_TRUE(fm_put_rec(fdb.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())));
      written.push_back(r);
    }
    ASSERT_TRUE(fm_close(fdb.fdb_arb));

    fdb.fdb_opt = 0x08 | 0x10 | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    fdb.fdb_acc = 1;
    ASSERT_TRUE(fm_open(&fdb, 0)) << fdb.fdb_stat;
    ARB* arb = fdb.fdb_arb;
    std::vector<uint8_t> buf(300);
    arb->arb_rec = buf.data();
    arb->arb_rlen = uint16_t(buf.size());
    arb->arb_key_no = 0;
    const bool strict_miss = (c.start & ARB_STRICT) && c.records == 0;
    if (c.start != 0) {
      arb->arb_mod = c.start;
      EXPECT_EQ(fm_start(arb), strict_miss ? 0 : 1) << arb->arb_stat;
      if (strict_miss) {
        EXPECT_EQ(arb->arb_stat, uint32_t(FI_EOF));
      }
    }
    std::vector<std::string> read;
    for (int i = 0; i <= c.records; ++i) {
      arb->arb_rec = buf.data();
      arb->arb_mod = 0;
      arb->arb_cur_len = 0;
      if (!fm_rdnxt(arb)) break;
      read.emplace_back(reinterpret_cast<const char*>(buf.data()), arb->arb_cur_len);
    }
    EXPECT_EQ(read, written);
    EXPECT_EQ(arb->arb_stat, uint32_t(strict_miss ? FI_NO_POSITION : FI_EOF));
    fm_close(arb);
  }
}
