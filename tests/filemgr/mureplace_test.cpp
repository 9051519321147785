// An import anew on native files: the new data is written beside the old
// file and put in place only when complete, so a session killed while it
// writes leaves the old file whole; replace refuses a source that is not
// there instead of leaving nothing in the target's place.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/transfer.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "nativefs/nativefs_testseam.h"
#include "support/fmdata.h"
#include "support/structfile.h"
#include "support/mureq.h"

namespace {

// CUST of "0RG" 00 in database ABC: an INDEXED file of 16-byte records,
// the primary key its 4-byte CUST-ID, then a 12-byte CUST-NAME.
const char* const kReplaceDictionary = R"(
file APPL
rec 4=0RG 7=00
file DATABASE
rec 0=ABC 6=01
file FILE 0RG 00
rec 0=CUST 12=u8:1 13=u8:3 98=u16:16 100=u32:11 104=u32:11 124=u32:738000 128=u32:4500000 132=u32:738001 136=u32:100 180=u8:1 181=u8:1 198=u16:4 232=u32:1
file INITIAL 0RG 00
rec 0=CUST 8=u8:0 9=u32:1 13=0000INITIAL
rec 0=CUST 8=u8:1 9=u32:1 13="    NULL"
file ELEMENT 0RG 00
rec 0=u32:1 5=CUST-ID   27=u8:1 50=u16:0 52=u16:4  54=u16:1 56=CUST 64=u32:1 68=u32:1 72=u32:1 84=u32:738000 88=u32:4500000 189=u8:1 190=u8:0 191=+ 192=0 302=u8:1
rec 0=u32:2 5=CUST-NAME 27=u8:1 50=u16:4 52=u16:12 54=u16:1 56=CUST 64=u32:2 68=u32:2 72=u32:2 84=u32:738000 88=u32:4500000 190=u8:255 302=u8:1
file SYSDIR
rec 0=ABC   3=0RG 6="  " 8=CUST 16=u32:0 20=u16:1 564="   " 567=" " 568=u32:738001 572=u32:100
)";

constexpr uint16_t kRlen = 16;

// A rename that kills its process at the rename numbered g_kill_at, before
// doing it.
int g_kill_at = 0, g_mu_renames = 0;
int rename_or_die(const char* from, const char* to) {
  if (++g_mu_renames == g_kill_at) ::raise(SIGKILL);
  return ::rename(from, to);
}

// The native writes of an import anew's child are counted from g_at on.
int g_at = 0, g_mu_writes = 0;
using Pwrite = ssize_t (*)(int, const void*, size_t, int64_t);
using Pwritev = ssize_t (*)(int, const struct iovec*, int, int64_t);

class MuReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.ok());
    std::string err;
    ASSERT_EQ(mkdata_load_text(kReplaceDictionary, &err), 1) << err;
    INIT_DB_PATH(&plain_, "ABC", "0RG", "00", "CUST", PATH_TYPE_DATA);
    path_ = plain_.fdb_path;
  }
  FDB native() {
    FDB f;
    EXPECT_EQ(mu_bld_native_fdb(&f, reinterpret_cast<const uint8_t*>(&path_), MU_FROM_DICTIONARY, nullptr, nullptr),
              1);
    f.fdb_acc = f.fdb_shr = 15;
    f.fdb_opt = 0;
    return f;
  }
  static std::string row(int i, const char* name) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d%-12s", i, name);
    return std::string(b, kRlen);
  }
  // A new data file (and its structure file) of n records.
  void create(int n, const char* name) {
    FDB f = native();
    f.fdb_opt = FI_OPT_SCR_NOCHK;
    fm_scratch(&f);
    f = native();
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    ASSERT_TRUE(fm_create(&f, 0)) << f.fdb_stat;
    for (int i = 0; i < n; ++i) {
      std::string r = row(i, name);
      f.fdb_arb->arb_rec = reinterpret_cast<uint8_t*>(r.data());
      f.fdb_arb->arb_rlen = f.fdb_arb->arb_cur_len = kRlen;
      f.fdb_arb->arb_mod = 0;
      ASSERT_TRUE(fm_write(f.fdb_arb)) << f.fdb_arb->arb_stat;
    }
    f.fdb_arb->arb_mod = 0;
    fm_close(f.fdb_arb);
  }
  std::vector<std::string> records() { return fm_records(native(), kRlen); }
  FDB struct_file() {
    FDB d = native(), f;
    struct_fdb(&d, &f);
    f.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
    return f;
  }
  std::vector<std::string> struct_records() { return fm_records(struct_file(), structfmt::kRecLen); }
  int xlate(bool import, char structure = '0') {
    auto req = mu_request(&path_, import, 2, structure, false);
    MuCounts n;
    return mu_xlate(req.data(), req.size(), nullptr, nullptr, nullptr, &n);
  }
  FDB port_file() { return port_file_fdb(path_); }
  // The PORT file's records as written.
  std::vector<std::string> port() {
    std::vector<std::string> out;
    FDB f = port_file();
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    if (!fm_open(&f, 0)) return out;
    std::vector<uint8_t> rec(900);
    ARB* a = f.fdb_arb;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    bool more = fm_start(a);
    while (more) {
      a->arb_rec = rec.data();
      a->arb_rlen = 900;
      a->arb_mod = 0;
      more = fm_rdnxt(a);
      if (more) out.emplace_back(reinterpret_cast<const char*>(rec.data()), a->arb_cur_len);
    }
    a->arb_mod = 0;
    fm_close(a);
    return out;
  }
  void write_port(const std::vector<std::string>& recs) {
    FDB f = port_file();
    f.fdb_opt |= FI_OPT_SCR_NOCHK;
    fm_scratch(&f);
    f = port_file();
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_TRUE(fm_create(&f, 0)) << f.fdb_stat;
    for (std::string r : recs) {
      f.fdb_arb->arb_rec = reinterpret_cast<uint8_t*>(r.data());
      f.fdb_arb->arb_rlen = f.fdb_arb->arb_cur_len = uint16_t(r.size());
      f.fdb_arb->arb_mod = 0;
      ASSERT_TRUE(fm_write(f.fdb_arb)) << f.fdb_arb->arb_stat;
    }
    f.fdb_arb->arb_mod = 0;
    fm_close(f.fdb_arb);
  }
  // The new data file an import anew of the process `pid` writes.
  static std::string beside(pid_t pid) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(pid));
    return std::string(com_text_view(com->com_data_path)) + "/Data/" + hex + "CUST";
  }
  // Where a file lies on disk (its path without the ending).
  static std::string disk_name(FDB f) {
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    if (!fm_open(&f, 0)) return "";
    FmName nm{};
    std::string name = fm_nam(f.fdb_arb, &nm) ? std::string(nm.text, nm.len) : "";
    f.fdb_arb->arb_mod = 0;
    fm_close(f.fdb_arb);
    return name;
  }
  static std::string hex_name(pid_t pid) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(pid));
    return hex;
  }
  static off_t size_of(const std::string& file) {
    struct stat sb {};
    return ::stat(file.c_str(), &sb) == 0 ? sb.st_size : -1;
  }

  // Imports anew, over an old file of 3 records, the export of `many` new
  // ones in a child whose native writes go through the seam from write 1,
  // 2, 3 ... until one import gets through: each time the file holds the
  // old records or the whole new ones (the new ones once the import ended
  // with result 1). The number of imports that did not get through.
  int imports_with(int many, Pwrite pw, Pwritev pwv) {
    create(many, "NEW");
    const std::vector<std::string> fresh = records();
    EXPECT_EQ(fresh.size(), size_t(many));
    EXPECT_EQ(xlate(false), 1);
    bool through = false;
    int failed = 0;
    for (int at = 1; !through && at < 200; ++at) {
      SCOPED_TRACE("seam from write " + std::to_string(at));
      create(3, "OLD");
      const std::vector<std::string> old = records();
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child < 0) break;
      if (child == 0) {
        g_mu_writes = 0;
        g_at = at;
        ntv_os.pwrite = pw;
        ntv_os.pwritev = pwv;
        _exit(xlate(true) == 1 ? 0 : 1);
      }
      int status = 0;
      EXPECT_EQ(waitpid(child, &status, 0), child);
      through = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      failed += through ? 0 : 1;
      const std::vector<std::string> now = records();
      EXPECT_TRUE(through ? now == fresh : now == old) << now.size() << " records";
      ::unlink((beside(child) + ".dat").c_str());
      ::unlink((beside(child) + ".key").c_str());
    }
    EXPECT_TRUE(through) << "the import never got through";
    return failed;
  }

  FmDataDir data_{true};
  FDB plain_;
  PATH path_;
};

TEST_F(MuReplace, ASessionKilledDuringANewImportLeavesTheOldFileWhole) {
  constexpr int kMany = 9999;
  create(kMany, "NEW");
  ASSERT_EQ(xlate(false), 1);
  create(3, "OLD");
  const std::vector<std::string> old = records();
  ASSERT_EQ(old.size(), 3u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(xlate(true) == 1 ? 0 : 1);
  const std::string fresh = beside(child) + ".dat";
  int status = 0;
  pid_t ended = 0;
  // Killed once its new file holds some thousand records.
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && size_of(fresh) < 64 * 1024) sched_yield();
  if (ended == 0) {
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
  EXPECT_EQ(records(), old);
  ::unlink(fresh.c_str());
  ::unlink((beside(child) + ".key").c_str());

  // Completed, the import puts the whole new file in place.
  ASSERT_EQ(xlate(true), 1);
  const std::vector<std::string> now = records();
  ASSERT_EQ(now.size(), size_t(kMany));
  EXPECT_EQ(now.front(), row(0, "NEW"));
  EXPECT_EQ(now.back(), row(kMany - 1, "NEW"));
  EXPECT_EQ(size_of(beside(getpid()) + ".dat"), -1);
}

// pwrite_or_die kills the child before write g_at is made; pwrite_full
// finds the disk full from it on for a write that would grow its file.
ssize_t pwrite_or_die(int fd, const void* buf, size_t n, int64_t off) {
  if (++g_mu_writes == g_at) ::raise(SIGKILL);
  return ::pwrite(fd, buf, n, off_t(off));
}
ssize_t pwritev_or_die(int fd, const struct iovec* v, int cnt, int64_t off) {
  if (++g_mu_writes == g_at) ::raise(SIGKILL);
  return ::pwritev(fd, v, cnt, off_t(off));
}
bool disk_full(int fd, size_t n, int64_t off) {
  struct stat sb {};
  if (++g_mu_writes < g_at || (::fstat(fd, &sb) == 0 && uint64_t(off) + n <= uint64_t(sb.st_size))) return false;
  errno = ENOSPC;
  return true;
}
ssize_t pwrite_full(int fd, const void* buf, size_t n, int64_t off) {
  return disk_full(fd, n, off) ? -1 : ::pwrite(fd, buf, n, off_t(off));
}
ssize_t pwritev_full(int fd, const struct iovec* v, int cnt, int64_t off) {
  size_t n = 0;
  for (int i = 0; i < cnt; ++i) n += v[i].iov_len;
  return disk_full(fd, n, off) ? -1 : ::pwritev(fd, v, cnt, off_t(off));
}

// The new file of an import anew takes its records in bulk: a session
// killed at any write of it, its batches, its trees or its header, leaves
// the old file as it was, or the new one whole and read by its key.
TEST_F(MuReplace, AnImportKilledAtAnyWriteLeavesTheOldFileOrTheWholeNewOne) {
  EXPECT_GE(imports_with(3000, pwrite_or_die, pwritev_or_die), 4);
}

// A disk that fills up during an import anew, at any write of it: the
// session reports it and ends, and the old file stays as it was.
TEST_F(MuReplace, AFullDiskDuringANewImportKeepsTheOldFile) {
  EXPECT_GE(imports_with(1000, pwrite_full, pwritev_full), 4);
}

// An export with its structure section brings the data back into an
// installation that has lost the file and its structure file: the same
// records, the same structure file.
TEST_F(MuReplace, TheStructureSectionCarriesTheStructureFile) {
  create(30, "CARRIED");
  const std::vector<std::string> recs = records(), structure = struct_records();
  ASSERT_EQ(structure.size(), 6u);
  ASSERT_EQ(xlate(false, '1'), 1);
  FDB gone = native();
  gone.fdb_opt = FI_OPT_SCR_NOCHK;
  ASSERT_TRUE(fm_scratch(&gone)) << gone.fdb_stat;
  FDB s = struct_file();
  ASSERT_EQ(fm_locate(&s), 0);
  ASSERT_EQ(xlate(true, '1'), 1);
  // What the structure file tells of the data comes back: the counts,
  // the FILE record's definition, the prototype images and the elements.
  const std::vector<std::string> now = struct_records();
  ASSERT_EQ(now.size(), structure.size());
  EXPECT_EQ(now[0], structure[0]);
  using namespace structfmt;
  for (size_t at : {kFileName, kFileKind, kFileOrg, kFileVar, kFileRecLen, kFileRecLen + 1, kFileKeys, kFileSegs,
                    kFileKeyLen, kFileKeyElem})
    EXPECT_EQ(now[1][at], structure[1][at]) << "FILE record offset " << at;
  EXPECT_EQ(now[1].substr(kFileDate0, 8), structure[1].substr(kFileDate0, 8));
  for (size_t r = 2; r < 4; ++r) EXPECT_EQ(now[r].substr(0, 13 + kRlen), structure[r].substr(0, 13 + kRlen));
  for (size_t r = 4; r < 6; ++r) {
    const StructElem a = decode_struct_elem(reinterpret_cast<const uint8_t*>(now[r].data())),
                     b = decode_struct_elem(reinterpret_cast<const uint8_t*>(structure[r].data()));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.occurs, b.occurs);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(now[r].substr(kElKeyNo, 3), structure[r].substr(kElKeyNo, 3));
  }
  EXPECT_EQ(records(), recs);
  // An import into the file as it is skips the section.
  create(1, "OTHER");
  auto req = mu_request(&path_, true, 1, ' ', false);
  MuCounts n;
  ASSERT_EQ(mu_xlate(req.data(), req.size(), nullptr, nullptr, nullptr, &n), 1);
  EXPECT_EQ(n.written, 30u);
  EXPECT_EQ(records(), recs);
}

// A structure section that is not what it claims is refused before
// anything is written: the old file and its structure file stay, nothing
// is left beside them.
TEST_F(MuReplace, ABadStructureSectionIsRefused) {
  create(4, "KEPT");
  ASSERT_EQ(xlate(false, '1'), 1);
  const std::vector<std::string> p = port();
  // Header, STRUCT header, FILE, two prototypes, two elements, blanks, data.
  ASSERT_EQ(p.size(), 8u + 4u);
  ASSERT_EQ(p[7], std::string(p[6].size(), ' '));
  const std::vector<std::string> recs = records(), structure = struct_records();
  auto without = [&](size_t i) {
    std::vector<std::string> r = p;
    r.erase(r.begin() + long(i));
    return r;
  };
  std::string odd = p[1];
  odd[odd.find('2')] = '3';
  std::string many = p[1];
  many[many.rfind('2')] = '9';
  struct Case {
    const char* what;
    std::vector<std::string> recs;
  } cases[] = {
      {"an odd prototype count", [&] { auto r = p; r[1] = odd; return r; }()},
      {"more elements than follow", [&] { auto r = p; r[1] = many; return r; }()},
      {"a prototype record missing", without(3)},
      {"no closing record", without(7)},
      {"a FILE record cut short", [&] { auto r = p; r[2].resize(100); return r; }()},
      {"the section alone", {p[0], p[1], p[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_port(c.recs);
    EXPECT_EQ(xlate(true, '1'), 0);
    EXPECT_EQ(records(), recs);
    EXPECT_EQ(struct_records(), structure);
    EXPECT_EQ(size_of(beside(getpid()) + ".dat"), -1);
  }
}

// A PORT file whose records are not the data file's length is refused
// once the new file has been made beside the old: the old file and its
// structure file stay, and the new file goes again.
TEST_F(MuReplace, APortFileOfAnotherLengthLeavesNothingBeside) {
  create(4, "KEPT");
  ASSERT_EQ(xlate(false), 1);
  std::vector<std::string> p = port();
  ASSERT_GE(p.size(), 2u);
  const std::vector<std::string> recs = records(), structure = struct_records();
  p[0] = mu_port_header(false, "CUST    ", 99);
  write_port(p);
  EXPECT_EQ(xlate(true), 0);
  EXPECT_EQ(records(), recs);
  EXPECT_EQ(struct_records(), structure);
  EXPECT_EQ(size_of(beside(getpid()) + ".dat"), -1);
  EXPECT_EQ(size_of(beside(getpid()) + ".key"), -1);
}

// A file another session has open (sharing it) refuses the export's
// exclusive open as locked; the export opens it again sharing it.
TEST_F(MuReplace, AFileAnotherSessionHoldsIsExportedSharingIt) {
  create(3, "SHARED");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FDB f = native();
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    const char ok = fm_open(&f, 0) ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  FDB alone = native();
  alone.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  alone.fdb_shr = 0;
  const int exclusive = fm_open(&alone, 0);
  const uint32_t stat = alone.fdb_stat;
  const int exported = xlate(false);
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_EQ(stat, uint32_t(FI_FILE_LOCKED));
  EXPECT_EQ(exported, 1);
  EXPECT_EQ(port().size(), 4u);
}

// An import anew killed while it puts its new files in place: before the
// first rename, between the data file and its key file, between the data
// and the structure file. The data file and the structure file are there
// at every point; killed before the first rename the old ones stay whole;
// killed after it, the new records are read through their own key file.
// The next import removes what the dead session left beside them, and
// leaves the file of a session that still lives.
TEST_F(MuReplace, AKilledReplaceNeverLeavesTheFileMissing) {
  create(5, "NEW");
  const std::vector<std::string> fresh = records();
  ASSERT_EQ(fresh.size(), 5u);
  ASSERT_EQ(xlate(false, '1'), 1);
  const std::string data = disk_name(native()) + ".dat", structure = disk_name(struct_file()) + ".dat";
  ASSERT_NE(data, ".dat");
  ASSERT_NE(structure, ".dat");
  const std::string live = beside(getppid());
  {
    ::mkdir(live.substr(0, live.rfind('/')).c_str(), 0777);
    FILE* f = std::fopen((live + ".dat").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  for (int at : {1, 2, 3}) {
    SCOPED_TRACE("killed at rename " + std::to_string(at));
    create(3, "OLD");
    const std::vector<std::string> old = records(), old_struct = struct_records();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_kill_at = at;
      ntv_os.rename = rename_or_die;
      _exit(xlate(true, '1') == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_GT(size_of(data), 0);
    EXPECT_GT(size_of(structure), 0);
    if (at == 1) {
      EXPECT_EQ(records(), old);
      EXPECT_EQ(struct_records(), old_struct);
      EXPECT_GT(size_of(beside(child) + ".dat"), 0);
    }
    if (at == 2) {
      // The new data file is in place, its key file not yet: the next open
      // finishes the pair, so the records read are the new ones, by key.
      EXPECT_EQ(records(), fresh);
      EXPECT_EQ(size_of(data.substr(0, data.size() - 4) + ".rpl"), -1);
    }
    if (at == 3) {
      EXPECT_EQ(records(), fresh);
    }
    // The next import puts the new file in place and takes away the dead
    // session's leftovers.
    ASSERT_EQ(xlate(true, '1'), 1);
    EXPECT_EQ(records().size(), 5u);
    EXPECT_EQ(size_of(beside(child) + ".dat"), -1);
    EXPECT_EQ(size_of(beside(child) + ".key"), -1);
    EXPECT_EQ(size_of(beside(getpid()) + ".dat"), -1);
  }
  EXPECT_EQ(size_of(live + ".dat"), 0);
  ::unlink((live + ".dat").c_str());
}

// A note a killed replace left names the dead session's pid, which the
// system may by now have given another process: the note is taken for a
// replace under way only while its writer holds it locked. Left between the
// data file and its key file, with the pid of a process that lives (this
// test's parent), the note is finished by the next open; a note another
// process holds locked stays until that process lets it go.
TEST_F(MuReplace, AKilledReplacesNoteIsFinishedWhateverProcessItsPidNowNames) {
  create(5, "NEW");
  const std::vector<std::string> fresh = records();
  ASSERT_EQ(xlate(false, '1'), 1);
  const std::string data = disk_name(native()) + ".dat";
  const std::string note = data.substr(0, data.size() - 4) + ".rpl";
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "note held by a live process" : "pid reused");
    create(3, "OLD");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_kill_at = 2;
      ntv_os.rename = rename_or_die;
      _exit(xlate(true, '1') == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(size_of(note), 0);
    // The note now names a process that lives.
    std::string text;
    {
      FILE* f = std::fopen(note.c_str(), "r");
      ASSERT_NE(f, nullptr);
      char buf[1024];
      text.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
    }
    text = std::to_string(getppid()) + text.substr(text.find(' '));
    {
      FILE* f = std::fopen(note.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = -1;
    if (held) {
      holder = fork();
      ASSERT_GE(holder, 0);
      if (holder == 0) {
        const int fd = ::open(note.c_str(), O_RDONLY);
        char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        _exit(0);
      }
      char c = 0;
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ASSERT_EQ(c, 'y');
      // Under way: the open leaves the note and the pair as they are.
      records();
      EXPECT_GT(size_of(note), 0);
      ASSERT_EQ(::write(go[1], "x", 1), 1);
      ASSERT_EQ(waitpid(holder, &status, 0), holder);
    }
    for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
    EXPECT_EQ(records(), fresh);
    EXPECT_EQ(size_of(note), -1);
  }
}

// A replace whose source is not there leaves the target as it was (before,
// the target was scratched and the missing source "renamed" onto it).
TEST_F(MuReplace, AMissingSourceLeavesTheTarget) {
  create(2, "KEEP");
  FDB target = native(), source = native();
  std::memcpy(source.fdb_path.path_ap, "0DN", 3);
  target.fdb_opt = source.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  EXPECT_EQ(fm_replace(&target, &source, 0), 0);
  EXPECT_NE(source.fdb_stat, 0u);
  EXPECT_EQ(records(), (std::vector<std::string>{row(0, "KEEP"), row(1, "KEEP")}));
}

}  // namespace
