// DB_RESTRUCT up to the restructure itself: the file's STRUCT file at its
// identity, the comparison's outcomes, an open that fails, the STRUCT file
// that takes the new date (and comes back when its successor cannot be
// written), a leftover of a restructure that did not end, and the PATH a
// running restructure works on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "dictionary/internal/dbrest.h"
#include "dictionary/internal/dmsg1.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "formats/formats.h"
#include "foundation/memory.h"

namespace {

constexpr const char* kRestDesign =
    "domain TST 01 NUM4 type=1 storage=1 mask=-99999\n"
    "file RECORD TST 01\n"
    "rec 0=S 12=u8:1 13=u8:2 100=u32:0 104=u32:0\n"
    "field TST 01 S-A domain=NUM4 file=S seq=1\n"
    "field TST 01 S-B domain=NUM4 file=S seq=2 id=9,9\n";

// What RT_CREATE does in these tests: nothing (it fails), or the
// dictionary's STRUCT file written with day 2.
int g_creates = 0;
bool g_create_writes = false;

class DbRestruct : public DbCompare {
 protected:
  const char* design_text() const override { return kRestDesign; }
  void SetUp() override {
    DbCompare::SetUp();
    g_creates = 0;
    g_create_writes = false;
    DbRuntime rt;
    rt.create = [](const uint8_t* path) {
      ++g_creates;
      if (!g_create_writes) return 0;
      PATH p;
      std::memcpy(&p, path, sizeof p);
      write_struct(p, {{1, 2}});
      return 1;
    };
    db_on_runtime(rt);
    std::memset(&path_, ' ', sizeof path_);
    path_.path_tmp_no = 0;
    std::memcpy(path_.path_ap, "TST01S       ", 13);
    path_.path_type = PATH_TYPE_DATA;
  }
  void TearDown() override {
    db_on_runtime(DbRuntime{});
    DbCompare::TearDown();
  }
  static FDB struct_fdb_of(const PATH& p) {
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, 1016, 0, nullptr, 0);
    f.fdb_path = p;
    f.fdb_path.path_type = PATH_TYPE_STRUCT;
    f.fdb_acc = f.fdb_shr = 15;
    return f;
  }
  // The file's STRUCT file at its identity: the records of a memory copy,
  // the FILE record's structure date changed when `date` is given.
  static void write_struct(const PATH& p, std::vector<std::pair<uint32_t, uint32_t>> date,
                           const std::vector<Rec>* recs = nullptr) {
    static std::vector<Rec> kept;
    if (recs != nullptr) kept = *recs;
    FDB f = struct_fdb_of(p);
    f.fdb_opt = FI_OPT_SCR_NOCHK | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    FM_SCRATCH(&f, FI_OPT_SCR_NOCHK);
    f = struct_fdb_of(p);
    ASSERT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 0,
                          FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15))
        << f.fdb_stat;
    for (size_t i = 0; i < kept.size(); ++i) {
      Rec r = kept[i];
      if (i == 1 && !date.empty()) {
        put_le32(r.data() + dfile_struct::date, date[0].first);
        put_le32(r.data() + dfile_struct::date + 4, date[0].second);
      }
      ASSERT_TRUE(dd_write(f.fdb_arb, r.data(), 1016));
    }
    FM_CLOSE(f.fdb_arb, 0);
  }
  std::vector<Rec> stored_struct() {
    FDB f = struct_fdb_of(path_);
    std::vector<Rec> out;
    if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return out;
    out = raw(f.fdb_arb, 1016);
    FM_CLOSE(f.fdb_arb, 0);
    return out;
  }
  // Compiles S, and stores its STRUCT file as that compile wrote it.
  void compiled_and_stored() {
    ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
    std::vector<Rec> recs = raw(struct_of("S"), 1016);
    write_struct(path_, {}, &recs);
  }
  uint32_t restructure(std::vector<Rec>* mods = nullptr) {
    static PATH p;
    static ARB *m1, *m2, *chg;
    static uint32_t result;
    p = path_;
    m1 = msg1_;
    m2 = msg2_;
    chg = mods != nullptr ? plain_file("CHANGES", kDbModSize) : nullptr;
    result = 0;
    EXPECT_EQ(MARK(MARK_PLAIN, [](void*) { result = db_restruct(nullptr, &p, m1, m2, chg); }, nullptr, ut_cleanup),
              1u)
        << ut_dbg;
    if (mods != nullptr) *mods = raw(chg, kDbModSize);
    return result;
  }
  // The directory records of S.
  static std::vector<Rec> sysdir() {
    std::vector<Rec> out;
    FDB d;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DSYSDIR_FDB(&d, k, sd);
    if (!FM_OPEN(&d, com->com_gbl_scope, FI_OPT_NO_SYSDIR, 15, 15)) return out;
    dd_each(d.fdb_arb, 0, nullptr, 0, DIR_SIZE, [&](const uint8_t* r) {
      if (std::memcmp(r + DIR_NAM, "S       ", 8) == 0) out.emplace_back(r, r + DIR_SIZE);
      return true;
    });
    FM_CLOSE(d.fdb_arb, 0);
    return out;
  }
  PATH path_;
};

TEST_F(DbRestruct, AnUnchangedFileIsLeftAsItIs) {
  compiled_and_stored();
  const std::vector<Rec> before = stored_struct();
  ASSERT_FALSE(before.empty());
  std::vector<Rec> mods;
  EXPECT_EQ(restructure(&mods), 104230u);
  EXPECT_TRUE(mods.empty());
  EXPECT_EQ(stored_struct(), before);
  EXPECT_EQ(g_creates, 0);
  // The MESSAGE1 header of the file, keyed by its application.
  const std::vector<Rec> heads = raw(msg1_, kDmsg1Size);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(heads[0].data()), 13), "TST01S       ");
}

TEST_F(DbRestruct, AFileWithoutStructFileIs104200) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  EXPECT_EQ(restructure(), 104200u);
  EXPECT_FALSE(messages().empty());
}

// A renamed field changes the structure date only: the STRUCT file takes
// the dictionary's, written by RT_CREATE over the kept data; when RT_CREATE
// writes none, the old one is there again.
TEST_F(DbRestruct, ADateOnlyChangeRenewsTheStructFile) {
  for (bool writes : {false, true}) {
    SCOPED_TRACE(writes);
    compiled_and_stored();
    const std::vector<Rec> before = stored_struct();
    load("field TST 01 S-C domain=NUM4 file=S seq=2 id=9,9\n");
    drop_field(writes ? "S-C" : "S-B");
    if (writes) load("field TST 01 S-B domain=NUM4 file=S seq=2 id=9,9\n");
    stale("S");
    ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
    g_create_writes = writes;
    g_creates = 0;
    EXPECT_EQ(restructure(), 104240u);
    EXPECT_EQ(g_creates, 1);
    const std::vector<Rec> after = stored_struct();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(get_le32(after[1].data() + dfile_struct::date + 4), writes ? 2u : 1u);
  }
}

TEST_F(DbRestruct, ASystemAdministrationFileIsOfVersion00) {
  std::memcpy(path_.path_ap, "0SA01", 5);
  restructure();
  const std::vector<Rec> heads = raw(msg1_, kDmsg1Size);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(heads[0].data()), 5), "0SA00");
}

TEST_F(DbRestruct, TheOriginalPathIsAskedWithA0DNPath) {
  PATH p = path_;
  std::memcpy(p.path_ap, "0DO", 3);
  ut_dbg[0] = 0;
  EXPECT_EQ(db_get_original(&p), nullptr);
  EXPECT_NE(std::string(ut_dbg).find("db_get_original() called with incorrect path"), std::string::npos);
  std::memcpy(p.path_ap, "0DN", 3);
  EXPECT_EQ(db_get_original(&p), nullptr);  // no restructure runs
}


// A session that died while its RESTRUCTURE process ran left the file's
// directory record unchecked and the record as it was under "0DN": the
// next DB_RESTRUCT puts it back before anything else.
TEST_F(DbRestruct, ALeftoverOfARestructureThatDidNotEndIsPutBack) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  load("file SYSDIR\n"
       "rec 0=\"   \" 3=TST 6=\"  \" 8=S 16=u32:0 20=u16:1 564=\"   \" 567=0 568=u32:5 572=u32:6\n"
       "rec 0=\"   \" 3=0DN 6=\"  \" 8=S 16=u32:0 20=u16:1 564=\"   \" 567=1 568=u32:5 572=u32:6\n");
  restructure();
  std::vector<std::string> dirs;
  for (const Rec& r : sysdir())
    dirs.push_back(std::string(reinterpret_cast<const char*>(r.data()) + DIR_AP, 3) + char(r[DIR_CHK]));
  EXPECT_EQ(dirs, std::vector<std::string>{"TST1"});
}


// The RESTRUCTURE process of an added field, its run stood in for: while it
// runs the file's directory record is unchecked, the "0DN" record holds it
// as it was, and the original PATH is known; a run that ends with 300490
// (a new record that could not be written) leaves the old STRUCT file and
// the directory as they were, and the file status's message in MESSAGE2.
std::vector<std::string> g_seen;
uint8_t g_entry[kDbEntrySize];
bool g_has_entry = false;

TEST_F(DbRestruct, AFailedCopyLeavesTheOldFileAndDirectoryAsTheyWere) {
  compiled_and_stored();
  FM_CLOSE(design(INIT_DTOKEN_FDB), 0);
  load("file SYSDIR\n"
       "rec 0=\"   \" 3=TST 6=\"  \" 8=S 16=u32:0 20=u16:1 564=\"   \" 567=1 568=u32:5 572=u32:6\n");
  const std::vector<Rec> struct_before = stored_struct();
  const std::vector<Rec> dir_before = sysdir();
  load("field TST 01 S-C domain=NUM4 file=S seq=3\n");
  stale("S");
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  g_seen.clear();
  g_has_entry = false;
  DbRuntime rt;
  rt.run = [](uint8_t* inv) {
    g_seen.push_back(std::string(reinterpret_cast<const char*>(inv + INVOC_AP), 3) +
                     std::string(reinterpret_cast<const char*>(inv + INVOC_NAME), 11));
    for (const Rec& r : sysdir())
      g_seen.push_back(std::string(reinterpret_cast<const char*>(r.data()) + DIR_AP, 3) + char(r[DIR_CHK]));
    PATH n;
    std::memset(&n, ' ', sizeof n);
    std::memcpy(n.path_ap, "0DN", 3);
    const PATH* o = db_get_original(&n);
    g_seen.push_back(o != nullptr ? std::string(o->path_nam, 8) : "none");
    put_le32(g_entry + kDbEntryStatus, 300490);
    put_le32(g_entry + kDbEntryMsg, 200240);
    g_has_entry = true;
    return uint32_t(INVOC_END);
  };
  rt.entry_read = [](uint8_t* rec) {
    std::memcpy(rec, g_entry, kDbEntrySize);
    return g_has_entry;
  };
  rt.entry_put = [](uint8_t* rec, bool) {
    std::memcpy(g_entry, rec, kDbEntrySize);
    g_has_entry = true;
  };
  db_on_runtime(rt);
  std::vector<Rec> mods;
  EXPECT_EQ(restructure(&mods), 300490u) << ut_dbg;
  EXPECT_FALSE(mods.empty());
  EXPECT_EQ(g_seen, (std::vector<std::string>{"0DNRESTRUCTURE", "0DN1", "TST0", "S       "}));
  EXPECT_EQ(sysdir(), dir_before);
  EXPECT_EQ(stored_struct(), struct_before);
  EXPECT_EQ(messages().size(), 1u);  // the file status's message, as its text
}


// DB_VFY by how its process ends: cancelled 104250 (but a failure the
// process reported itself stays), ended with the status it left (1220
// after warnings), any other end 200860; a status of all ones is 0.
TEST_F(DbRestruct, TheVerifyStatusFollowsHowItsProcessEnded) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  struct Case {
    uint32_t code, left, want;
  } cases[] = {{INVOC_CANCEL, 0, 104250},     {INVOC_CANCEL, 104260, 104250}, {INVOC_CANCEL, 300490, 300490},
               {INVOC_CANCEL, 104210, 104210}, {INVOC_END, 1220, 1220},        {INVOC_END, 0xFFFFFFFFu, 0},
               {INVOC_FATAL, 0, 200860}};
  static Case now;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    now = c;
    DbRuntime rt;
    rt.run = [](uint8_t*) { return now.code; };
    rt.entry_read = [](uint8_t* rec) {
      put_le32(rec + kDbEntryStatus, now.left);
      return true;
    };
    db_on_runtime(rt);
    static PATH p;
    static uint32_t result;
    p = path_;
    ASSERT_EQ(MARK(MARK_PLAIN, [](void*) { result = db_vfy(nullptr, &p, '1', '0'); }, nullptr, ut_cleanup), 1u)
        << ut_dbg;
    EXPECT_EQ(result, c.want);
  }
}

// While the verify process runs, the caller's current context names the
// file's database (a design file of "0AD": its source application and
// version); afterwards it is as it was.
TEST_F(DbRestruct, TheVerifyRunsInTheFilesContextAndPutsTheCallersBack) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  static uint8_t context[kPdf5NextVer + 2];
  static std::string during;
  struct Case {
    const char* path;  // application, version, name, database, source application and version
    const char* want;  // database, application and version during the run
  } cases[] = {{"TST01S       XDB     ", "XDBAPPPV"}, {"0AD00S       XDBTST01", "OLDTST01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::memset(context, 'x', sizeof context);
    std::memcpy(context + kPdf5NextDb, "OLDAPPPV", 8);
    during.clear();
    DbRuntime rt;
    rt.context = [](PCB*) { return context; };
    rt.run = [](uint8_t*) {
      during.assign(reinterpret_cast<const char*>(context) + kPdf5NextDb, 8);
      return uint32_t(INVOC_END);
    };
    rt.entry_read = [](uint8_t* rec) {
      put_le32(rec + kDbEntryStatus, 0);
      return true;
    };
    db_on_runtime(rt);
    static PATH p;
    p = path_;
    std::memcpy(p.path_ap, c.path, 21);
    static PCB* caller = reinterpret_cast<PCB*>(context);  // only handed on
    ASSERT_EQ(MARK(MARK_PLAIN, [](void*) { db_vfy(caller, &p, '0', '1'); }, nullptr, ut_cleanup), 1u) << ut_dbg;
    EXPECT_EQ(during, c.want);
    uint8_t before[sizeof context];
    std::memset(before, 'x', sizeof before);
    std::memcpy(before + kPdf5NextDb, "OLDAPPPV", 8);
    EXPECT_EQ(std::memcmp(context, before, sizeof context), 0);
  }
}

}  // namespace
