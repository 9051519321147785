// Structure files through the file manager on native files: written at
// create from the dictionary, checked at open, taken along by scratch;
// replace by rename and by copy across devices; restructure through the
// driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictionary/dictionary.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "nativefs/nativefs_testseam.h"
#include "support/fmdata.h"

namespace {

// Application "0RG" (one of the system's own) version 00, files in
// database ABC: ORDERS with one
// INITIAL and two ELEMENT records of element date 5/6 and structure date
// 100/1; BROKEN whose element date is unknown. Driver choice reads the
// SYSDIR record of ORDERS in ABC; the record a system application's
// structure file keeps in step is the one of the blank database, which
// starts with an older date. TARGET and SOURCE are outside the dictionary.
const char* const kStructDictionary = R"(
file APPL
rec 4=0RG 7=00
file DATABASE
rec 0=ABC 6=01
file FILE 0RG 00
rec 0=ORDERS 12=u8:1 100=u32:11 104=u32:11 124=u32:5 128=u32:6 132=u32:100 136=u32:1
rec 0=BROKEN 12=u8:1 100=u32:12 104=u32:12 124=u32:0xFFFFFFFF 128=u32:0xFFFFFFFF 132=u32:100 136=u32:1
file INITIAL 0RG 00
rec 0=ORDERS 8=u8:0 9=u32:1
file ELEMENT 0RG 00
rec 0=u32:1 5=ORD-NO   27=u8:1 50=u16:0 52=u16:8  54=u16:1 56=ORDERS 64=u32:1 68=u32:1 72=u32:1 84=u32:5 88=u32:6 302=u8:1
rec 0=u32:2 5=ORD-TEXT 27=u8:1 50=u16:8 52=u16:56 54=u16:1 56=ORDERS 64=u32:2 68=u32:2 72=u32:2 84=u32:5 88=u32:6 302=u8:1
rec 0=u32:3 5=BRK-NO   27=u8:1 50=u16:0 52=u16:8  54=u16:1 56=BROKEN 64=u32:1 68=u32:3 72=u32:3 84=u32:5 88=u32:6 302=u8:1
file SYSDIR
rec 0=ABC   3=0RG 6="  " 8=ORDERS 16=u32:0 20=u16:1 564="   " 567=" " 568=u32:100 572=u32:1
rec 0="   " 3=0RG 6="  " 8=ORDERS 16=u32:0 20=u16:1 564="   " 567=" " 568=u32:99 572=u32:1
rec 0=ABC   3=0RG 6="  " 8=TARGET 16=u32:0 20=u16:1 564="   " 567=" " 568=u32:1 572=u32:1
rec 0=ABC   3=0RG 6="  " 8=SOURCE 16=u32:0 20=u16:1 564="   " 567=" " 568=u32:1 572=u32:1
)";

class StructFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    std::string err;
    ASSERT_EQ(mkdata_load_text(kStructDictionary, &err), 1) << err;
  }
  void TearDown() override {
    ntv_os_reset();
  }

  // A data file of "0RG" in database ABC with one 8-byte key; its
  // structure date comes from the dictionary unless given.
  FDB file(const char* name, uint32_t opt = 0) {
    init_sdb_func(&sdb_, 0, 0, 8, SDB_TEXT, ' ');
    INIT_KDB(&kdb_, 0, '+', 0, &sdb_, 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, 64, 0, &kdb_, 1);
    f.fdb_org = FI_ORG_INDEXED;
    INIT_DB_PATH(&f, "ABC", "0RG", "00", name, PATH_TYPE_DATA);
    f.fdb_acc = 15;
    f.fdb_shr = 15;
    f.fdb_opt = opt;
    return f;
  }

  // The records of a file in key order, each cut to its first `show` bytes.
  std::vector<std::string> records(FDB f, size_t len, size_t show) {
    std::vector<std::string> out = fm_records(f, len);
    for (std::string& r : out) r.resize(std::min(r.size(), show));
    return out;
  }

  void put(FDB f, std::vector<std::string> keys) {
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_TRUE(fm_open(&f, 0)) << f.fdb_stat;
    for (const std::string& k : keys) {
      uint8_t rec[64];
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec, k.data(), k.size());
      f.fdb_arb->arb_rec = rec;
      f.fdb_arb->arb_rlen = 64;
      f.fdb_arb->arb_cur_len = 64;
      f.fdb_arb->arb_mod = 0;
      ASSERT_TRUE(fm_write(f.fdb_arb)) << f.fdb_arb->arb_stat;
    }
    f.fdb_arb->arb_mod = 0;
    fm_close(f.fdb_arb);
  }

  // The structure date of the SYSDIR record of ORDERS in the blank database.
  std::pair<uint32_t, uint32_t> sysdir_date() {
    FDB d;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DSYSDIR_FDB(&d, k, s);
    d.fdb_acc = 1;
    d.fdb_shr = 15;
    d.fdb_opt = 0;
    if (!fm_open(&d, 0)) return {0, 0};
    uint8_t rec[1048];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec + 3, "0RG  ORDERS  ", 13);
    ARB* a = d.fdb_arb;
    a->arb_rec = rec;
    a->arb_rlen = sizeof rec;
    a->arb_key_no = 0;
    a->arb_mod = ARB_EXACT;
    int ok = fm_read(a);
    a->arb_mod = 0;
    fm_close(a);
    return ok ? std::make_pair(get_le32(rec + 568), get_le32(rec + 572)) : std::make_pair(0u, 0u);
  }

  FmDataDir data{true};
  KDB kdb_;
  SDB sdb_;
};

TEST_F(StructFiles, CreateWritesTheDictionaryDefinitionAndBringsSysdirInStep) {
  FDB f = file("ORDERS");
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
  EXPECT_EQ(f.fdb_arb, nullptr);  // created and closed
  FDB s;
  FDB d = file("ORDERS");
  d.fdb_date[0] = 100;
  d.fdb_date[1] = 1;
  struct_fdb(&d, &s);
  std::vector<std::string> recs = records(s, 1016, 16);
  ASSERT_EQ(recs.size(), 5u);  // header, FILE, one INITIAL, two ELEMENT
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[0].data())), 1u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[0].data()) + 4), 2u);
  EXPECT_EQ(recs[1].substr(0, 8), "ORDERS  ");
  EXPECT_EQ(recs[2].substr(0, 8), "ORDERS  ");
  EXPECT_EQ(recs[3].substr(5, 8), "ORD-NO  ");
  EXPECT_EQ(recs[4].substr(5, 8), "ORD-TEXT");
  EXPECT_EQ(sysdir_date(), std::make_pair(100u, 1u));

  // Creating it again finds the structure file and checks it; the data
  // file is found as it stands (FI_FILE_EXISTS), and neither is written.
  FDB again = file("ORDERS");
  EXPECT_EQ(fm_create(&again, 0), 1);
  EXPECT_EQ(again.fdb_stat, FI_FILE_EXISTS);
  EXPECT_EQ(records(s, 1016, 16), recs);
}

// A file created on a full disk, whichever write of its structure file or
// data file the disk refuses: the create fails with the status of a full
// disk (200380), leaves neither the structure file nor the data file, and
// the session goes on; once the disk has room the same create succeeds.
int g_refuse_from = 0;  // writes of the native layers from this one on fail
int g_writes = 0;
ssize_t full_pwrite(int fd, const void* buf, size_t n, int64_t off) {
  if (++g_writes >= g_refuse_from) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, buf, n, off_t(off));
}
ssize_t full_pwritev(int fd, const struct iovec* v, int cnt, int64_t off) {
  if (++g_writes >= g_refuse_from) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwritev(fd, v, cnt, off_t(off));
}

std::vector<std::string> files_named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
  return out;
}

TEST_F(StructFiles, ACreateOnAFullDiskLeavesNoFileAndTheSessionGoesOn) {
  bool done = false;
  for (g_refuse_from = 1; !done && g_refuse_from < 40; ++g_refuse_from) {
    SCOPED_TRACE("the disk full from write " + std::to_string(g_refuse_from));
    pid_t pid = fork();
    if (pid == 0) {
      // 0: created with room to spare; 2: refused with the full disk's
      // status, and a second create once there is room succeeds; 3 to 5
      // otherwise. A session the driver ends leaves with 255.
      g_writes = 0;
      ntv_os.pwrite = full_pwrite;
      ntv_os.pwritev = full_pwritev;
      FDB f = file("ORDERS");
      const int made = fm_create(&f, 0);
      const bool refused = g_writes >= g_refuse_from;
      ntv_os_reset();
      if (made) _exit(refused ? 3 : 0);
      if (f.fdb_stat != FI_WRITE_FAILED) _exit(4);
      FDB again = file("ORDERS");
      _exit(fm_create(&again, 0) == 1 && again.fdb_stat == 0 ? 2 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, 255) << "the full disk ended the session";
    ASSERT_TRUE(code == 0 || code == 2) << code;
    done = code == 0;
    // What the failed create began is gone; the second one made both.
    EXPECT_EQ(files_named(data.dir.path(), "ORDERS.").size(), 3u);  // data, index, structure
    for (const std::string& f : files_named(data.dir.path(), "ORDERS.")) std::filesystem::remove(f);
  }
  EXPECT_TRUE(done);
}

// A structure file missing together with its data file is the file not
// found; missing beside data that is there, the structure file not found.
// Open and locate tell them alike when they check the structure (the
// dictionary's date is not the one the directory last saw).
TEST_F(StructFiles, AMissingStructureFileIsTheFileNotFoundOnlyWithoutItsData) {
  struct Case {
    bool data_there;
    uint32_t stat;
  };
  for (const Case c : {Case{false, FI_FILE_NOT_FOUND}, Case{true, FI_NO_STRUCT_FILE}}) {
    SCOPED_TRACE(c.data_there ? "data there" : "data missing");
    if (c.data_there) {
      FDB f = file("ORDERS");
      ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
      put(file("ORDERS"), {"A1"});
      FDB d = file("ORDERS"), sf;
      d.fdb_date[0] = 100;
      d.fdb_date[1] = 1;
      struct_fdb(&d, &sf);
      sf.fdb_opt = FI_OPT_SCR_NOCHK;
      ASSERT_EQ(fm_scratch(&sf), 1) << sf.fdb_stat;
      FDB l = file("ORDERS", FI_OPT_NO_DICT);
      ASSERT_EQ(fm_locate(&l), 1) << l.fdb_stat;  // the data stayed
    }
    std::string err;
    ASSERT_EQ(mkdata_load_text("file FILE 0RG 00\n"
                               "rec 0=ORDERS 12=u8:1 100=u32:11 104=u32:11 124=u32:5 128=u32:6 132=u32:101 136=u32:1\n",
                               &err),
              1)
        << err;
    FDB o = file("ORDERS");
    EXPECT_EQ(fm_open(&o, 0), 0);
    EXPECT_EQ(o.fdb_stat, c.stat);
    FDB l = file("ORDERS");
    EXPECT_EQ(fm_locate(&l), 0);
    EXPECT_EQ(l.fdb_stat, c.stat);
  }
}

// A file opened without the dictionary takes its null values from its
// structure file: a write stores a variable-length record without the tail
// that equals them, and a read gives that tail back.
TEST_F(StructFiles, AnOpenWithoutTheDictionaryTakesTheNullValuesOfTheStructureFile) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("file FILE 0RG 00\n"
                             "rec 0=VARS 12=u8:1 18=1 100=u32:13 104=u32:13 124=u32:5 128=u32:6 132=u32:100 136=u32:1\n"
                             "file INITIAL 0RG 00\n"
                             "rec 0=VARS 8=u8:2 9=u32:1 21=" + std::string(56, '*') + " len=77\n"
                             "file ELEMENT 0RG 00\n"
                             "rec 0=u32:4 5=VAR-NO   27=u8:1 50=u16:0 52=u16:8  54=u16:1 56=VARS 64=u32:1 68=u32:4 72=u32:4 84=u32:5 88=u32:6 302=u8:1\n"
                             "rec 0=u32:5 5=VAR-TEXT 27=u8:1 50=u16:8 52=u16:56 54=u16:1 56=VARS 64=u32:2 68=u32:5 72=u32:5 84=u32:5 88=u32:6 302=u8:1\n"
                             "file SYSDIR\n"
                             "rec 0=ABC 3=0RG 6=\"  \" 8=VARS 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:100 572=u32:1\n",
                             &err),
            1)
      << err;
  FDB c = file("VARS");
  c.fdb_var = 1;
  ASSERT_EQ(fm_create(&c, 0), 1) << c.fdb_stat;
  FDB f = file("VARS", FI_OPT_NO_DICT | FI_OPT_LEAVE_OPEN);
  f.fdb_var = 1;
  ASSERT_EQ(fm_open(&f, 0), 1) << f.fdb_stat;
  const std::string nulls = "        " + std::string(56, '*');
  std::string rec = "V1" + nulls.substr(2);
  rec[20] = '#';
  for (const std::string& r : {"V2" + nulls.substr(2), rec}) {
    std::string w = r;
    ARB* a = f.fdb_arb;
    a->arb_rec = reinterpret_cast<uint8_t*>(w.data());
    a->arb_rlen = 64;
    a->arb_cur_len = 0;
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  }
  f.fdb_arb->arb_mod = 0;
  fm_close(f.fdb_arb);
  FDB r = file("VARS", FI_OPT_NO_DICT);
  r.fdb_var = 1;
  // Stored: the key alone, and up to the last byte that is no null value.
  EXPECT_EQ(fm_records(r, 64, true), (std::vector<std::string>{rec.substr(0, 21), "V2      "}));
  EXPECT_EQ(fm_records(r, 64), (std::vector<std::string>{rec, "V2" + nulls.substr(2)}));
}

TEST_F(StructFiles, UnknownElementDateFailsTheCreate) {
  FDB f = file("BROKEN");
  EXPECT_EQ(fm_create(&f, 0), 0);
  EXPECT_EQ(f.fdb_stat, 200300u);
  FDB l = file("BROKEN", FI_OPT_NO_DICT);
  EXPECT_EQ(fm_locate(&l), 0);  // the data file was not created either
}

TEST_F(StructFiles, ChangedStructureDateIsRefusedAtOpen) {
  FDB f = file("ORDERS");
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
  put(file("ORDERS"), {"A1", "A2"});
  EXPECT_EQ(records(file("ORDERS"), 64, 2), (std::vector<std::string>{"A1", "A2"}));

  // The dictionary moves on; the data still has the old structure.
  std::string err;
  ASSERT_EQ(mkdata_load_text("file FILE 0RG 00\n"
                             "rec 0=ORDERS 12=u8:1 100=u32:11 104=u32:11 124=u32:5 128=u32:6 132=u32:101 136=u32:1\n",
                             &err),
            1)
      << err;
  FDB g = file("ORDERS");
  EXPECT_EQ(fm_open(&g, 0), 0);
  EXPECT_EQ(g.fdb_stat, 200630u);
  FDB lc = file("ORDERS");
  EXPECT_EQ(fm_locate(&lc), 0);  // locate checks it as well
  EXPECT_EQ(lc.fdb_stat, 200630u);

  // A missing structure file is 200640; scratch without the check takes
  // the data file away all the same.
  FDB n = file("ORDERS");
  n.fdb_opt = FI_OPT_SCR_NOCHK;
  EXPECT_EQ(fm_scratch(&n), 1) << n.fdb_stat;
  FDB l = file("ORDERS", FI_OPT_NO_DICT);
  EXPECT_EQ(fm_locate(&l), 0);
}

// The renames a replace asked for, and how the fake answered them: the
// source's file refused as on another device when `g_cross`, every other
// file refused with `g_other_errno` (0: renamed).
struct SeenRename {
  std::string from, to;
  bool old_there;  // the file of the target's name was there
};
std::vector<SeenRename> g_renames;
bool g_cross = false;
int g_other_errno = 0;

int faked_rename(const char* from, const char* to) {
  g_renames.push_back({from, to, ::access(to, F_OK) == 0});
  const int err = g_cross && std::strstr(from, "SOURCE") != nullptr ? EXDEV : g_other_errno;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return ::rename(from, to);
}

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Replace: by rename, by copy when the files are on different devices (the
// operating system refuses the rename with EXDEV): the copy is made beside
// the target and renamed over it, so the target's file is there until the
// new one is; and the scratch-only form.
TEST_F(StructFiles, ReplaceRenamesOrCopiesAcrossDevices) {
  // Files outside the dictionary, described by their caller (date given).
  const uint32_t plain = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  auto file = [this](const char* name, uint32_t opt) {
    FDB f = StructFiles::file(name, opt);
    f.fdb_date[0] = f.fdb_date[1] = 1;
    return f;
  };
  struct Case {
    const char* what;
    bool cross;
    int other_errno;        // for the copy's rename
    int result;
    const char* target[3];  // its records after
    size_t renames;
  } const cases[] = {
      {"rename", false, 0, 1, {"N1 ", "N2 ", "N3 "}, 2},
      {"cross-device", true, 0, 1, {"N1 ", "N2 ", "N3 "}, 3},
      {"cross-device, the copy not renamed", true, EACCES, 0, {"OLD"}, 2},
      // No rename goes through at all: once the copy is whole, the target
      // is made anew from the source.
      {"no renames", true, EXDEV, 1, {"N1 ", "N2 ", "N3 "}, 2},
  };
  const std::vector<std::string> news = {"N1", "N2", "N3"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"TARGET", "SOURCE"}) {
      FDB f = file(n, plain);
      ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
    }
    put(file("TARGET", plain), {"OLD"});
    put(file("SOURCE", plain), news);
    g_renames.clear();
    g_cross = c.cross;
    g_other_errno = c.other_errno;
    ntv_os.rename = faked_rename;
    FDB t = file("TARGET", plain), s = file("SOURCE", plain);
    EXPECT_EQ(fm_replace(&t, &s, 0), c.result) << t.fdb_stat << " " << s.fdb_stat;
    ntv_os_reset();
    std::vector<std::string> want;
    for (const char* r : c.target)
      if (r != nullptr) want.push_back(r);
    EXPECT_EQ(records(file("TARGET", plain), 64, 3), want);
    // Every rename went over the target's file while it was there; the
    // copy was made in the target's directory and does not stay.
    ASSERT_EQ(g_renames.size(), c.renames);
    for (const SeenRename& r : g_renames) {
      EXPECT_NE(r.to.find("TARGET"), std::string::npos) << r.to;
      EXPECT_TRUE(r.old_there) << r.to;
    }
    if (c.cross) {
      const SeenRename& copy = g_renames.back();
      EXPECT_EQ(dir_of(copy.from), dir_of(copy.to));
      EXPECT_NE(::access(copy.from.c_str(), F_OK), 0) << copy.from;
    }
    FDB source = file("SOURCE", plain);
    if (c.result == 1) {
      EXPECT_EQ(fm_locate(&source), 0);
    } else {
      EXPECT_EQ(t.fdb_stat, uint32_t(FI_SYS_ERR));
      EXPECT_EQ(records(file("SOURCE", plain), 64, 2), news);
      ASSERT_EQ(fm_scratch(&source), 1);
    }
    FDB clean = file("TARGET", plain);
    ASSERT_EQ(fm_scratch(&clean), 1);
  }

  // With the flag only the source goes.
  for (const char* n : {"TARGET", "SOURCE"}) {
    FDB c = file(n, plain);
    ASSERT_EQ(fm_create(&c, 0), 1) << c.fdb_stat;
  }
  put(file("TARGET", plain), {"KEEP"});
  FDB t = file("TARGET", plain), s = file("SOURCE", plain);
  EXPECT_EQ(fm_replace(&t, &s, 1), 1);
  EXPECT_EQ(records(file("TARGET", plain), 64, 4), (std::vector<std::string>{"KEEP"}));
  FDB gone = file("SOURCE", plain);
  EXPECT_EQ(fm_locate(&gone), 0);
}

// Memory files move no names: once a copy of the source's records is
// whole, a replace makes the target anew from the source; the source and
// the copy go, and a target that is not there yet is made.
TEST_F(StructFiles, ReplaceOfMemoryFilesCopiesIntoTheTarget) {
  auto mem = [this](const char* name) {
    FDB f = file(name, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR);
    f.fdb_kind = FI_KIND_MEM;
    f.fdb_date[0] = f.fdb_date[1] = 1;
    return f;
  };
  const std::vector<std::string> news = {"N1", "N2", "N3"};
  for (bool target_there : {true, false}) {
    SCOPED_TRACE(target_there ? "target there" : "no target");
    FDB c = mem("MSOURCE");
    ASSERT_EQ(fm_create(&c, 0), 1) << c.fdb_stat;
    put(mem("MSOURCE"), news);
    if (target_there) {
      FDB t = mem("MTARGET");
      ASSERT_EQ(fm_create(&t, 0), 1) << t.fdb_stat;
      put(mem("MTARGET"), {"OLD"});
    }
    FDB t = mem("MTARGET"), s = mem("MSOURCE");
    EXPECT_EQ(fm_replace(&t, &s, 0), 1) << t.fdb_stat << " " << s.fdb_stat;
    EXPECT_EQ(t.fdb_stat, 0u);
    EXPECT_EQ(records(mem("MTARGET"), 64, 2), news);
    FDB gone = mem("MSOURCE");
    EXPECT_EQ(fm_locate(&gone), 0);
    FDB clean = mem("MTARGET");
    ASSERT_EQ(fm_scratch(&clean), 1) << clean.fdb_stat;
  }
  // A source that is not there leaves the target as it was.
  FDB t = mem("MTARGET");
  ASSERT_EQ(fm_create(&t, 0), 1) << t.fdb_stat;
  put(mem("MTARGET"), {"KEEP"});
  t = mem("MTARGET");
  FDB none = mem("MNONE");
  EXPECT_EQ(fm_replace(&t, &none, 0), 0);
  EXPECT_EQ(records(mem("MTARGET"), 64, 4), (std::vector<std::string>{"KEEP"}));
  FDB clean = mem("MTARGET");
  ASSERT_EQ(fm_scratch(&clean), 1) << clean.fdb_stat;
}

// Restructure hands the driver both descriptions of the file: the
// dictionary's and the structure file's, both built from the design
// records the file was created with.
TEST_F(StructFiles, RestructureGoesThroughTheDriver) {
  // ORDERS as an indexed file of 64 bytes keyed on its ORD-NO.
  std::string err;
  ASSERT_EQ(mkdata_load_text("file FILE 0RG 00\n"
                             "rec 0=ORDERS 12=u8:1 13=u8:3 98=u16:64 100=u32:11 104=u32:11 124=u32:5 128=u32:6 "
                             "132=u32:100 136=u32:1 180=u8:1 181=u8:1 198=u16:8 232=u32:1\n"
                             "file ELEMENT 0RG 00\n"
                             "rec 0=u32:1 5=ORD-NO 27=u8:1 50=u16:0 52=u16:8 54=u16:1 56=ORDERS 64=u32:1 68=u32:1 "
                             "72=u32:1 84=u32:5 88=u32:6 189=u8:1 190=u8:0 191=+ 192=0 302=u8:1\n",
                             &err),
            1)
      << err;
  FDB f = file("ORDERS");
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
  put(file("ORDERS"), {"R1", "R2"});
  FDB id = file("ORDERS");
  // An empty list of modifications: nothing to convert.
  FDB changes;
  INIT_FDB(&changes, FI_KIND_MEM, 512, 0, nullptr, 0);
  INIT_UNIQUE_PATH(&changes, "TS", "MO", PATH_TYPE_DATA);
  changes.fdb_opt = FI_OPT_LEAVE_OPEN;
  changes.fdb_acc = changes.fdb_shr = 15;
  ASSERT_EQ(fm_create(&changes, 0), 1) << changes.fdb_stat;
  uint8_t mod[512];
  changes.fdb_arb->arb_rec = mod;
  changes.fdb_arb->arb_rlen = sizeof mod;
  EXPECT_EQ(fm_restruct(&id, changes.fdb_arb), 1) << id.fdb_stat;
  changes.fdb_arb->arb_mod = 0;
  fm_close(changes.fdb_arb);
  EXPECT_EQ(records(file("ORDERS"), 64, 2), (std::vector<std::string>{"R1", "R2"}));
}

// The loader writes a record again when its first key is there already; a
// record that repeats another unique key is refused with the duplicate.
TEST_F(StructFiles, LoaderRewritesByFirstKeyAndReportsOtherDuplicates) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("file FILE 0RG 00\n"
                             "rec 0=ORDERS 12=u8:1 100=u32:11 104=u32:11 124=u32:5 128=u32:6 132=u32:101 136=u32:1\n",
                             &err),
            1)
      << err;
  EXPECT_EQ(mkdata_load_text("file FILE 0RG 00\n"
                             "rec 0=INVOICE 12=u8:1 100=u32:11 104=u32:12 124=u32:5 128=u32:6 132=u32:101 136=u32:1\n",
                             &err),
            0);
  EXPECT_NE(err.find("status 200170"), std::string::npos) << err;
}

}  // namespace
