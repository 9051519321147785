// Whole sessions restructure a data file: kivo compiles DDCUST, creates its
// data file and fills it with a few hundred records; the design then
// changes and a process CALLs ",DB_RESTRUCT" for the file. The test reads
// the records and the structure file the run left.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/internal/ddio.h"
#include "foundation/audit_support.h"
#include "dictionary/internal/pidict.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "support/fmdata.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmrecords.h"
#include "support/scripted.h"
#include "support/session.h"

namespace {

// A kivo session running SUBR `proc` of "0XY" on XDB as Session::start
// runs it, left running: its process id, its output discarded.
pid_t start_running(const Session& s, const std::string& proc) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) dup2(null, fd);
  for (const auto& [k, v] : Env{{"ZIVUVARO", s.dir.path()}, {"HOME", s.dir.path()},
                               {"KIVO_STANDIN_RESULTS", "KIVO_MENU=2"}, {"KIVO_USAGE_LOG", s.dir.file("usage.log")},
                               {"KIVO_USAGE_BITS", "0x9"}, {"DD_SUMMARY_FILE", "1"}})
    setenv(k.c_str(), v.c_str(), 1);
  const std::string args[] = {kivo_scripted_bin(), "-a=0XY", "-t=subr", "-p=" + proc, "-d=XDB"};
  char* av[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                const_cast<char*>(args[4].c_str()), nullptr};
  execv(av[0], av);
  _exit(126);
}

// The path of the first file under `dir` whose path holds `part` ("" when
// there is none).
std::string file_with(const std::string& dir, const std::string& part) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().string().find(part) != std::string::npos) return it->path().string();
  return "";
}

// Byte 0 of a file, where each of a session's operations on the file
// takes its lock: held as another session would hold it, or released.
// The lock belongs to the open file description, so that other opens and
// closes of the file in this process leave it.
class HeaderLock {
 public:
  explicit HeaderLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {
    struct stat st = {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0) inode_ = st.st_ino;
  }
  ~HeaderLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;
  bool opened() const { return fd_ >= 0; }
  bool held() const { return held_; }
  // Takes the lock unless a session holds it now: whether it is held.
  bool take() {
    if (!held_ && fd_ >= 0) held_ = set(F_WRLCK);
    return held_;
  }
  void release() {
    if (held_) set(F_UNLCK);
    held_ = false;
  }
  // Whether process `pid` waits for this lock (a blocked entry of
  // /proc/locks naming the process and the file's inode).
  bool waited_for_by(pid_t pid) const {
    std::ifstream in("/proc/locks");
    const std::string who = " " + std::to_string(pid) + " ";
    const std::string what = ":" + std::to_string(inode_) + " ";
    for (std::string line; std::getline(in, line);)
      if (line.find("->") != std::string::npos && line.find(who) != std::string::npos &&
          line.find(what) != std::string::npos)
        return true;
    return false;
  }

 private:
  bool set(short type) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  int fd_;
  ino_t inode_ = 0;
  bool held_ = false;
};

// Waits until process `pid` waits for one of `locks`: that lock, or null
// when the process ended first (its status in `st`). Only a held lock can
// be waited for.
HeaderLock* blocked_on(pid_t pid, const std::vector<HeaderLock*>& locks, int* st) {
  for (;;) {
    for (HeaderLock* l : locks)
      if (l->held() && l->waited_for_by(pid)) return l;
    if (waitpid(pid, st, WNOHANG) != 0) return nullptr;
    sched_yield();
  }
}

class DbRestructSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ddcmpl-run.txt", "ddlayout-run.txt", "rtdsgn-run.txt",
                      "dsgn-whole-run.txt", "dbrest-run.txt"}),
              "");
  }
  // The FILE record of DDCUST in the dictionary.
  std::string file_record() {
    FmDataDir data(s.dir.path());
    if (!data.ok()) return "no file manager";
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DFI_FDB(&f, k, sd, "0XY", "01");
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    for (const std::string& r : fm_records(f, 304))
      if (r.compare(0, 8, "DDCUST  ") == 0) return r;
    return "no FILE record";
  }
  // The records of DDCUST's data file in key order, `len` bytes each, read
  // with the structure date of the FILE record `fi`.
  std::vector<std::string> data_records(const std::string& fi, size_t len) {
    FmDataDir data(s.dir.path());
    if (!data.ok()) return {"no file manager"};
    // Its keys: the number (4 bytes at 0) and the name (10 bytes at 4).
    SDB sdb[2];
    KDB kdb[2];
    init_sdb_func(&sdb[0], 1, 0, 4, 8, ' ');
    init_sdb_func(&sdb[1], 2, 4, 10, SDB_TEXT, ' ');
    INIT_KDB(&kdb[0], 0, '+', 21, &sdb[0], 1);
    INIT_KDB(&kdb[1], 1, '+', 17, &sdb[1], 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, int(len), 0, kdb, 2);
    INIT_DB_PATH(&f, "XDB", "0XY", "01", "DDCUST", PATH_TYPE_DATA);
    f.fdb_acc = 1;
    f.fdb_shr = 15;
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    const auto* d = reinterpret_cast<const uint8_t*>(fi.data()) + 132;
    f.fdb_date[0] = get_le32(d);
    f.fdb_date[1] = get_le32(d + 4);
    return fm_records(f, len);
  }
  // The records of the directory file SYSDIR.
  std::vector<std::string> sysdir() {
    FmDataDir data(s.dir.path());
    if (!data.ok()) return {"no file manager"};
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DSYSDIR_FDB(&f, k, sd);
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    return fm_records(f, DIR_SIZE);
  }
  std::string structure() { return read_file(s.dir.file("XDB/0XY/Struct/DDCUST.dat")); }
  // Adds a record to a system file of the installation (the file manager
  // running in this process), the file made when it is not there.
  static bool put_system_record(void (*init)(FDB*, KDB*, SDB*), std::vector<uint8_t> rec) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    init(&f, k, sd);
    const uint32_t opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    if (!FM_OPEN(&f, com->com_gbl_scope, opt, 15, 15)) {
      init(&f, k, sd);
      if (!FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | opt, 15, 15)) return false;
    }
    const bool ok = dd_write(f.fdb_arb, rec.data(), uint16_t(rec.size())) != 0;
    FM_CLOSE(f.fdb_arb, 0);
    return ok;
  }
  // kivo compiles DDCUST, creates its data file and writes two records.
  static constexpr const char* kMade = "0 0\ncreate 1\nopen 0\nread 7 NEW\nread 42 SECOND\n";
  std::string made(ChildResult* r) { return s.start_writing("dd_whole", r, {{"DD_SUMMARY_FILE", "1"}}); }
  // DDCUST's data file, its structure file and the directory.
  struct Files {
    std::string data, structure;
    std::vector<std::string> dir;
  };
  Files files() { return {read_file(s.dir.file("XDB/0XY/Data/DDCUST.dat")), structure(), sysdir()}; }
  void expect_unchanged(const Files& before) {
    const Files now = files();
    EXPECT_EQ(now.data, before.data);
    EXPECT_EQ(now.structure, before.structure);
    EXPECT_EQ(now.dir, before.dir);
  }
  // kivo makes DDCUST and fills it: its 302 records of 14 bytes into
  // `records`; "" or what went wrong.
  std::string filled(ChildResult* r, std::vector<std::string>* records) {
    if (made(r) != kMade) return "made";
    const std::string out = s.start_writing("db_fill", r);
    if (out != "filled 400\n") return out;
    *records = data_records(file_record(), 14);
    return records->size() == 302 ? "" : "records: " + std::to_string(records->size());
  }
  // "" when the records of 24 bytes that the FILE record `fi` describes
  // are `old` with the added field at its initial value "TOWN"; else the
  // first that is not.
  std::string carried_over(const std::string& fi, const std::vector<std::string>& old) {
    const std::vector<std::string> now = data_records(fi, 24);
    if (now.size() != old.size()) return "count " + std::to_string(now.size()) + ": " + now[0];
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] != old[i] + "TOWN      ") return std::to_string(i) + ": " + now[i];
    return "";
  }
  // The design gains what `design` describes (kivo-mkdata's text), and
  // kivo restructures DDCUST: what the run wrote, or what the load said.
  std::string changed(const std::string& design, ChildResult* r) {
    const std::string text = s.dir.file("change.txt");
    write_file(text, design);
    const std::string said = load_data_dir(s.dir.path(), text);
    if (!said.empty()) return said;
    return s.start_writing("db_restr", r, {{"DD_SUMMARY_FILE", "1"}});
  }
  Session s;
};

// The status of the run reaches the caller through ENTRY, which the
// generated process reads and rewrites at its end; the new records carry
// the added field at its initial value, and the structure file is the new
// one: the dictionary's FILE record as the new definition of the run had
// it (the two bytes at 15 and the file numbers are its own).
TEST_F(DbRestructSession, AChangedDesignCarriesItsRecordsOver) {
  ChildResult r;
  std::vector<std::string> old_records;
  ASSERT_EQ(filled(&r, &old_records), "") << r.out << r.err;
  const std::vector<std::string> old_dir = sysdir();

  // A field added at the end, DL-NAME lengthened to 20.
  EXPECT_EQ(changed("domain 0XY 01 DL-LONG type=4 storage=1 len=20\n"
                    "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3 init=TOWN\n",
                    &r),
            "0 0\nrestruct 104260\n")
      << r.out << r.err;
  const std::string fi = file_record();
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(fi.data()) + 98), 24);
  const std::vector<std::string> now = data_records(fi, 24);
  ASSERT_EQ(now.size(), old_records.size()) << now[0];
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].substr(0, 14), old_records[i]) << i;
    EXPECT_EQ(now[i].substr(14, 10), "TOWN      ") << i;
  }
  std::string stored = structure().substr(1016, 304);
  ASSERT_EQ(stored.size(), fi.size());
  EXPECT_EQ(stored.substr(15, 2), "\xFF\xFF");
  std::string expected = fi;
  for (size_t at : {size_t(15), size_t(16)}) expected[at] = stored[at];
  expected.replace(100, 8, stored.substr(100, 8));
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(sysdir(), old_dir);

  // Nothing changed since: the data and the structure file stay as they are.
  const Files kept = files();
  EXPECT_EQ(s.start_writing("db_restr", &r), "0 0\nrestruct 104230\n") << r.out << r.err;
  expect_unchanged(kept);
}

// A new unique key that the old records duplicate: their copies cannot be
// written, the run ends with 300490 (though the runtime ends such a run as
// cancelled), and the old data file, its structure file and the directory
// stay as they were, the new files gone.
TEST_F(DbRestructSession, ACopyThatCannotWriteARecordLeavesTheOldFile) {
  ChildResult r;
  std::vector<std::string> old_records;
  ASSERT_EQ(filled(&r, &old_records), "") << r.out << r.err;
  const Files before = files();

  // A new key without duplicates whose initial value every record takes.
  EXPECT_EQ(changed("field 0XY 01 DL-CODE domain=DL-TEXT file=DDCUST seq=3 init=SAME 189=u8:2 192=0\n", &r),
            "0 0\nrestruct 300490\n")
      << r.out << r.err;
  expect_unchanged(before);
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.dir.file("XDB")))
    EXPECT_EQ(e.path().string().find("0DN"), std::string::npos) << e.path();
}

// DB_VFY with the look-up checks: a reference whose value has no record
// in the referenced file (here the file itself, by its name key) gives the
// warning and 1220. The verify process is one of "0DN" in the file's
// version, which reaches the file's application.
TEST_F(DbRestructSession, AVerifyReportsAReferenceWithoutItsRecord) {
  ChildResult r;
  ASSERT_EQ(made(&r), kMade) << r.out << r.err;
  ASSERT_EQ(changed("field 0XY 01 DL-REF domain=DL-TEXT file=DDCUST seq=3 init=NOSUCH "
                    "255=0XY 258=DDCUST 266=DL-NAME\n", &r),
            "0 0\nrestruct 104260\n")
      << r.out << r.err;
  EXPECT_EQ(s.start_writing("db_vfy", &r), "verify 1220\n") << r.out << r.err;
}

// A reference into a file whose data file was never created: the look-up
// fails like one without its record, a warning and 1220, not an abnormal
// end of the verify.
TEST_F(DbRestructSession, AVerifyWarnsOfAReferencedFileThatDoesNotExist) {
  ChildResult r;
  ASSERT_EQ(made(&r), kMade) << r.out << r.err;
  ASSERT_EQ(s.start_writing("db_refc", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\n") << r.out << r.err;
  ASSERT_EQ(changed("field 0XY 01 DL-REF domain=DL-TEXT file=DDCUST seq=3 init=NOSUCH "
                    "255=0XY 258=DDREF 266=DR-NAME\n", &r),
            "0 0\nrestruct 104260\n")
      << r.out << r.err;
  ASSERT_FALSE(std::filesystem::exists(s.dir.file("XDB/0XY/Data/DDREF.dat")));
  EXPECT_EQ(s.start_writing("db_vfy", &r), "verify 1220\n") << r.out << r.err;
}

// A blank reference is checked unless the blank-value flag is "0".
TEST_F(DbRestructSession, AVerifyLeavesBlankReferencesUncheckedWhenAsked) {
  ChildResult r;
  ASSERT_EQ(made(&r), kMade) << r.out << r.err;
  ASSERT_EQ(changed("field 0XY 01 DL-REF domain=DL-TEXT file=DDCUST seq=3 255=0XY 258=DDCUST 266=DL-NAME\n", &r),
            "0 0\nrestruct 104260\n")
      << r.out << r.err;
  EXPECT_EQ(s.start_writing("db_vfy", &r), "verify 1220\n") << r.out << r.err;
  EXPECT_EQ(s.start_writing("db_vfyb", &r), "verify 0\n") << r.out << r.err;
}

// Another session holding the file open alone: the RESTRUCTURE process
// cannot open the old file (104210), and nothing changes.
TEST_F(DbRestructSession, AFileHeldByAnotherSessionIsNotRestructured) {
  ChildResult r;
  ASSERT_EQ(made(&r), kMade) << r.out << r.err;
  const Files before = files();
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow, "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3 init=TOWN\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");
  const std::string fi = file_record();
  {
    FmDataDir data(s.dir.path());
    ASSERT_TRUE(data.ok());
    SDB sdb[1];
    KDB kdb[1];
    init_sdb_func(&sdb[0], 1, 0, 4, 8, ' ');
    INIT_KDB(&kdb[0], 0, '+', 21, &sdb[0], 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, 14, 0, kdb, 1);
    INIT_DB_PATH(&f, "XDB", "0XY", "01", "DDCUST", PATH_TYPE_DATA);
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    const auto* d = reinterpret_cast<const uint8_t*>(fi.data()) + 132;
    f.fdb_date[0] = get_le32(d);
    f.fdb_date[1] = get_le32(d + 4);
    ASSERT_TRUE(FM_OPEN(&f, com->com_gbl_scope, f.fdb_opt, 15, 0)) << f.fdb_stat;
    EXPECT_EQ(s.start_writing("db_restr", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\nrestruct 104210\n")
        << r.out << r.err;
    FM_CLOSE(f.fdb_arb, 0);
  }
  expect_unchanged(before);
}

// A file of variable-length records that gains a field at its end whose
// initial and null values agree is changed in place by its driver (with
// the change records of the caller's change file): the records stay as
// they are, and RT_CREATE writes the dictionary's structure file over the
// kept data.
TEST_F(DbRestructSession, AFieldAddedAtTheEndOfVariableRecordsIsAddedInPlace) {
  const std::string var = s.dir.file("var.txt");
  write_file(var, "file RECORD 0XY 01\nrec 0=DDCUST 12=u8:1 13=u8:3 18=1 96=1 97=1 100=u32:0 104=u32:0\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), var), "");
  ChildResult r;
  ASSERT_EQ(made(&r), kMade) << r.out << r.err;
  const std::vector<std::string> old_records = data_records(file_record(), 14);
  ASSERT_EQ(old_records.size(), 2u) << old_records[0];
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow, "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");
  const std::string log = s.dir.file("restruct.log");
  EXPECT_EQ(s.start_writing("db_restr", &r, {{"DD_SUMMARY_FILE", "1"}, {"KIVO_RESTRUCT_LOG", log}}),
            "0 0\nrestruct 104260\n")
      << r.out << r.err;
  EXPECT_NE(read_file(log).find("Using quick restructure strategy\n"), std::string::npos) << read_file(log);
  const std::string fi = file_record();
  const std::vector<std::string> now = data_records(fi, 24);
  ASSERT_EQ(now.size(), old_records.size()) << now[0];
  for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].substr(0, 14), old_records[i]) << i;
  // The structure file is the dictionary's, written over the kept data.
  EXPECT_EQ(structure().substr(1016, 304), fi);
}

// The same in-place change with the audit trail on for the file (its
// directory record names a log profile whose logger listens): the change
// records reach the trail, the added field under its own name.
TEST_F(DbRestructSession, AnInPlaceChangeReachesTheAuditTrail) {
  AuditLogger logger;
  ASSERT_GT(logger.port(), 0);
  const std::string var = s.dir.file("var.txt");
  write_file(var, "file RECORD 0XY 01\nrec 0=DDCUST 12=u8:1 13=u8:3 18=1 96=1 97=1 100=u32:0 104=u32:0\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), var), "");
  ChildResult r;
  ASSERT_EQ(made(&r), kMade) << r.out << r.err;
  {
    FmDataDir data(s.dir.path());
    ASSERT_TRUE(data.ok());
    ASSERT_TRUE(put_system_record(INIT_DLOGPROF_FDB, logprof_record("127.0.0.1:" + std::to_string(logger.port()), "", 0)));
    std::vector<uint8_t> ev(kDlogeventSize, ' ');
    std::memcpy(ev.data(), "TESTPROF", 8);
    ev[30] = AUDIT_RESTRUCTURE;
    ev[31] = '1';
    ASSERT_TRUE(put_system_record(INIT_DLOGEVENT_FDB, ev));
    // DDCUST's directory record names the profile.
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DSYSDIR_FDB(&f, k, sd);
    ASSERT_TRUE(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) << f.fdb_stat;
    std::vector<std::string> dir;
    dd_each(f.fdb_arb, 0, nullptr, 0, DIR_SIZE, [&](const uint8_t* rec) {
      dir.emplace_back(reinterpret_cast<const char*>(rec), DIR_SIZE);
      return true;
    });
    bool named = false;
    for (std::string rec : dir)
      if (rec.compare(8, 8, "DDCUST  ") == 0 && rec.compare(3, 3, "0XY") == 0) {
        ASSERT_TRUE(dd_read(f.fdb_arb, 0, reinterpret_cast<uint8_t*>(rec.data()), DIR_SIZE, true));
        std::memcpy(rec.data() + DIR_AUDIT, "TESTPROF                      ", 30);
        named = dd_rewrite(f.fdb_arb, reinterpret_cast<uint8_t*>(rec.data()), DIR_SIZE) != 0;
      }
    FM_CLOSE(f.fdb_arb, 0);
    ASSERT_TRUE(named);
    uint8_t prof[kLogProfSize];
    ASSERT_EQ(pi_get_dlogprof(prof, reinterpret_cast<const uint8_t*>("TESTPROF                      ")), 1);
  }
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow, "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");
  EXPECT_EQ(s.start_writing("db_restr", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\nrestruct 104260\n") << r.out << r.err;
  // The logger has the restructure's event once the session has ended.
  std::string event;
  for (int tries = 0; tries < 500 && event.empty(); ++tries) {
    for (const AuditLogger::Message& m : logger.messages())
      if (m.body.find("Restructure") != std::string::npos) event = m.body;
    if (event.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string seen;
  for (const AuditLogger::Message& m : logger.messages()) seen += m.body.substr(0, 200) + "\n";
  ASSERT_NE(event, "") << "no restructure event among:\n" << seen;
  XmlDoc doc(event);
  ASSERT_TRUE(doc.ok()) << event;
  EXPECT_EQ(doc.text("//eventData/newElement/fieldName"), "DL-CITY") << event;
}

// A session killed while the RESTRUCTURE process copies the records
// leaves the old data file and its structure file as they were; the next
// restructure puts the directory record back as it was before the first
// (its structure date too, which the killed run's new structure file had
// moved on) and completes.
TEST_F(DbRestructSession, ARestructureKilledWhileCopyingIsDoneByTheNext) {
  ChildResult r;
  std::vector<std::string> old_records;
  ASSERT_EQ(filled(&r, &old_records), "") << r.out << r.err;
  const Files before = files();
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow, "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3 init=TOWN\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");

  // The session is led one lock at a time: the test holds the index
  // locks of the old data file and of the directory, and whenever the
  // session waits for one of them, takes the other again and lets that one
  // go. Once the new data file of "0DN" (in Newdata) is there, its index
  // lock is held too, and the session dies when it waits for that one: the
  // copy has begun and cannot end first.
  HeaderLock old_file(s.dir.file("XDB/0XY/Data/DDCUST.key"));
  HeaderLock directory(s.dir.file("0SA/Data/SYSDIR.key"));
  ASSERT_TRUE(old_file.take());
  ASSERT_TRUE(directory.take());
  std::unique_ptr<HeaderLock> new_file;
  std::vector<HeaderLock*> locks{&old_file, &directory};
  const pid_t pid = start_running(s, "db_restr");
  ASSERT_GT(pid, 0);
  int st = 0;
  bool copying = false;
  while (HeaderLock* waited = blocked_on(pid, locks, &st)) {
    if (new_file == nullptr) {
      const std::string made_new = file_with(s.dir.file("Newdata"), "DDCUST.key");
      if (!made_new.empty()) {
        new_file = std::make_unique<HeaderLock>(made_new);
        locks.push_back(new_file.get());
      }
    }
    if (waited == new_file.get()) {
      copying = true;
      break;
    }
    for (HeaderLock* l : locks)
      if (l != waited) l->take();
    waited->release();
  }
  if (copying) {
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
  }
  for (HeaderLock* l : locks) l->release();
  ASSERT_TRUE(copying) << "the run ended before its copy was seen: " << read_file(s.dir.file("run.out"));
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(read_file(s.dir.file("run.out")), "filled 400\n0 0\n");
  EXPECT_EQ(read_file(s.dir.file("XDB/0XY/Data/DDCUST.dat")), before.data);
  EXPECT_EQ(structure(), before.structure);
  // The killed run's new files are named for its process.
  char killed[9];
  std::snprintf(killed, sizeof killed, "%08X", unsigned(pid));
  const std::string leftover = std::string(killed) + "DDCUST";
  EXPECT_NE(file_with(s.dir.file("Newdata"), leftover), "");

  EXPECT_EQ(s.start_writing("db_restr", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\nrestruct 104260\n")
      << r.out << r.err;
  const std::string fi = file_record();
  EXPECT_EQ(carried_over(fi, old_records), "");
  EXPECT_EQ(structure().substr(1016 + 132, 8), fi.substr(132, 8));
  EXPECT_EQ(sysdir(), before.dir);
  // Nothing of the killed run is left.
  EXPECT_EQ(file_with(s.dir.path(), leftover), "");
}

// DDCUST kept in the Oracle build on the OCI stand-in (service "orcl" in
// the session's directory; the logon the stand-in's user scott with the
// session user's own password through "$pwd"): a field added at the end of
// its variable-length records becomes one more column of its table, in
// place, and the rows stay.
TEST_F(DbRestructSession, AnOracleTableGainsTheFieldInPlace) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string me = pw->pw_name, secret = "Restr-Or-5";
  const std::string ora = s.dir.file("ora.txt");
  write_file(ora, "file SYSDIR\nrec 0=XDB 3=0XY 6=\"  \" 8=DDCUST 16=u32:0 20=u16:5 22=ORAST 564=\"   \" 567=\" \" "
                  "568=u32:9000 572=u32:8\n\nfile SYSDFLT\nrec 0=ORAST 30=u16:5 32=\" \" "
                  "289=\"server=orcl;login_name=scott;login_pwd=$pwd(" + me + ");\"\n\n"
                  "file USER\nrec 0=ADM 3=\"" + me + "\" 266=1" + user_password_fields("ADM", secret.c_str()) + "\n\n"
                  "file RECORD 0XY 01\nrec 0=DDCUST 12=u8:1 13=u8:3 18=1 96=1 97=1 100=u32:0 104=u32:0\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), ora), "");
  void* h = dlopen(KIVO_OCI_STANDIN_LIB, RTLD_NOW);
  ASSERT_NE(h, nullptr);
  using SetUser = int (*)(const char*, const char*, const char*, const char**);
  const char* why = nullptr;
  setenv("KIVO_OCI_DATA", s.dir.path().c_str(), 1);
  ASSERT_EQ(reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser"))("orcl", "scott", secret.c_str(), &why), 0);
  unsetenv("KIVO_OCI_DATA");
  const Env oci = {{"KIVO_OCI_LIBS", ""}, {"KIVO_OCI_LIB", KIVO_OCI_STANDIN_LIB}, {"KIVO_OCI_DATA", s.dir.path()},
                   {"KIVO_SQL_CMD", s.dir.file("sql.log")}, {"DD_SUMMARY_FILE", "1"}};
  auto sql = [&](const std::string& q) { return run_child({"/usr/bin/sqlite3", s.dir.file("orcl.db"), q}).out; };
  ChildResult r;
  ASSERT_EQ(s.start_writing("dd_whole", &r, oci), kMade) << r.out << r.err << read_file(s.dir.file("sql.log"));
  const std::string rows = sql("select * from ddcust order by 1");
  ASSERT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
  const std::string columns = sql("select group_concat(name, ' ') from pragma_table_info('ddcust')");
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow, "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");
  const std::string log = s.dir.file("restruct.log");
  Env env = oci;
  env["KIVO_RESTRUCT_LOG"] = log;
  EXPECT_EQ(s.start_writing("db_restr", &r, env), "0 0\nrestruct 104260\n")
      << r.out << r.err << read_file(s.dir.file("sql.log"));
  EXPECT_NE(read_file(log).find("Using quick restructure strategy\n"), std::string::npos) << read_file(log);
  // One column more, the rows as they were.
  EXPECT_EQ(sql("select group_concat(name, ' ') from pragma_table_info('ddcust')"),
            columns.substr(0, columns.size() - 1) + " dl_city\n");
  EXPECT_EQ(sql("select count(*) from ddcust"), "2\n");
  EXPECT_NE(read_file(s.dir.file("sql.log")).find("ALTER TABLE ddcust ADD( dl_city"), std::string::npos);
  EXPECT_EQ(read_file(s.dir.file("sql.log")).find(secret), std::string::npos);
}

}  // namespace

