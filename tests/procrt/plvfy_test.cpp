// verify_em: a read module against the process record and the
// application records, each case with its KIVO_DBG_VFY line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/pc_fixture.h"
#include "pl_fixture.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr.h"
#include "dictionary/dictionary.h"
#include "foundation/foundation.h"
#include "procrt/internal/plem.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "support/dictfiles.h"
#include "support/tempdir.h"

namespace {

// Inputs and expected outcome of one verify_em run. The first row of kCases is the baseline:
// current format, an APPL record, blank language, day 7 and CAP stamp 50 give kEmValid. The other
// rows move one or more of these away from it.
struct VfyCase {
  const char* what;
  uint8_t format;         // header byte 0
  // False makes set_appl delete the APPL record. The row with no record and day 8 still expects
  // kEmValid, so without an APPL record a differing process day does not make the module stale.
  bool appl;              // the application record exists
  const char* lang;       // language given to the check
  uint32_t mod_day;       // process record's modification day (module: 7)
  // 50 equals the APPL record, so the application counts as unchanged. 49 differs and leads the
  // check on to the objects the module took from it; 0xFFFFFFFF is expected to be reported as a
  // new application.
  uint32_t cap_stamp;     // CAP record's first stamp word (the APPL record: 50)
  int verdict;
  const char* trace;      // the trace file's contents
  // An empty string skips the look at ut_dbg; it does not assert that no error text was left
  // there.
  const char* fault;      // text of the system error, or ""
  // With the application changed: what the module took from it (stored
  // stamp 5, 6) and the dictionary's record of it now.
  enum Took { kNothing, kField, kSubr, kResource } took = kNothing;
  // The dictionary record gets the stamp 5, 6 for kSame and 5, 7 for kChanged; for kMissing no
  // record is loaded.
  enum Now { kSame, kChanged, kMissing } now = kSame;
};

// The trace is compared as a whole, so the blanks that pad the process and object names are part
// of the expected text. A stale verdict need not leave a line: the language row and both stale
// resource rows expect an empty trace.
const VfyCase kCases[] = {
    {"valid", kEmFormat, true, "   ", 7, 50, kEmValid, "", ""},
    {"bad format with APPL", kEmFormatOld, true, "   ", 7, 50, kEmStale,
     "ORDERS                         - BAD Version (245:239)\n", ""},
    {"bad format without APPL", kEmFormatOld, false, "   ", 7, 50, kEmStale,
     "ORDERS                         - BAD Version (245:239)\n",
     "This engine is not compatible with this application (TST) (245,239)"},
    {"another language", kEmFormat, true, "FRE", 7, 50, kEmStale, "", ""},
    {"no application record", kEmFormat, false, "   ", 8, 50, kEmValid, "", ""},
    {"process modified", kEmFormat, true, "   ", 8, 50, kEmStale, "ORDERS                         - Process Modified\n",
     ""},
    {"new application", kEmFormat, true, "   ", 7, 0xFFFFFFFFu, kEmStale, "ORDERS                         - NEW AP TST\n",
     ""},
    {"application changed, nothing taken from it", kEmFormat, true, "   ", 7, 49, kEmResave,
     "ORDERS                         - RESAVE\n", ""},
    {"field kept its stamp", kEmFormat, true, "   ", 7, 49, kEmResave, "ORDERS                         - RESAVE\n", "",
     VfyCase::kField, VfyCase::kSame},
    {"field changed", kEmFormat, true, "   ", 7, 49, kEmStale,
     "ORDERS                         - WRK changed (ORD-NO                )\n", "", VfyCase::kField, VfyCase::kChanged},
    {"no ELEMENT file", kEmFormat, true, "   ", 7, 49, kEmStale,
     "ORDERS                         - NO DELEM FILE(ORD-NO                )\n", "", VfyCase::kField, VfyCase::kMissing},
    {"subroutine kept its stamp", kEmFormat, true, "   ", 7, 49, kEmResave, "ORDERS                         - RESAVE\n",
     "", VfyCase::kSubr, VfyCase::kSame},
    {"subroutine changed", kEmFormat, true, "   ", 7, 49, kEmStale,
     "ORDERS                         - SUBR changed (CHECKS                        )\n", "", VfyCase::kSubr,
     VfyCase::kChanged},
    {"resource kept its stamp", kEmFormat, true, "   ", 7, 49, kEmResave, "ORDERS                         - RESAVE\n", "",
     VfyCase::kResource, VfyCase::kSame},
    {"resource changed", kEmFormat, true, "   ", 7, 49, kEmStale, "", "", VfyCase::kResource, VfyCase::kChanged},
    {"resource gone", kEmFormat, true, "   ", 7, 49, kEmStale, "", "", VfyCase::kResource, VfyCase::kMissing},
};

// A record of the module's sub-file `sub`: application TST, the 22- or
// 30-character name at `name_off`, the stamp 5, 6 at `stamp_off`.
void put_took(PcBlk& pc, PcSub sub, size_t size, int ap_off, int name_off, const char* name, int stamp_off) {
  std::vector<uint8_t> r(size, 0);
  std::memcpy(&r[size_t(ap_off)], "TST", 3);
  std::memcpy(&r[size_t(name_off)], name, std::strlen(name));
  // Both words count as the stamp. The dictionary text in the test repeats the 5 and varies the
  // second word, so a changed object differs from this one in that word alone.
  put_le32(&r[size_t(stamp_off)], 5);
  put_le32(&r[size_t(stamp_off) + 4], 6);
  ARB* arb = pc.sub[sub];
  ASSERT_NE(arb, nullptr);
  arb->arb_rec = r.data();
  arb->arb_rlen = arb->arb_cur_len = uint16_t(size);
  arb->arb_mod = 0;
  ASSERT_EQ(fm_write(arb), 1) << arb->arb_stat;
}

// Runs one VfyCase against a module built in memory, with the trace going to a file in the
// fixture's own directory, so that traced() sees the lines of this case alone.
class PlVfy : public PcSession, public ::testing::WithParamInterface<VfyCase> {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    plem_reset_for_tests();
    trace = dir.file("vfy.log");
    setenv("KIVO_DBG_VFY", trace.c_str(), 1);
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    // The variable belongs to the whole test process; left set, it would still name this test's
    // trace file when later tests run.
    unsetenv("KIVO_DBG_VFY");
    plem_reset_for_tests();
    PcSession::TearDown();
  }
  // The APPL record of TST 01 with the stamp words 50, 1, or none.
  void set_appl(bool exists) {
    // The descriptor and its key and segment arrays are locals, so the file is opened, changed and
    // closed within this one call.
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DAP_FDB(&f, k, sd);
    ASSERT_EQ(FM_OPEN(&f, com->com_scope_lvl, 0, 15, 15), 1) << f.fdb_stat;
    ARB* a = f.fdb_arb;
    uint8_t rec[324];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec + 4, "TST01", 5);
    a->arb_rec = rec;
    a->arb_rlen = sizeof rec;
    a->arb_key_no = 0;
    PROTO_FULL(a, 0, rec);
    // The record must already exist under TST01: the read is exact and asserted. It is held
    // because a rewrite or a delete of the same record follows.
    a->arb_mod = ARB_EXACT | ARB_HOLD;
    ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
    if (exists) {
      // The read has filled rec with the stored record, so the rewrite changes the two stamp words
      // and keeps the other bytes.
      put_le32(rec + 296, 50);
      put_le32(rec + 300, 1);
      ASSERT_EQ(fm_rewrite(a), 1) << a->arb_stat;
    } else {
      ASSERT_EQ(fm_del(a), 1) << a->arb_stat;
    }
    FM_CLOSE(a, 0);
    // Runs after the change is written and the file closed, so that the dictionary layer starts
    // afresh and the check meets the new state of the APPL record.
    pidict_reset_for_tests();
  }
  // Returns an empty string when the file does not exist as well as when it is empty, so rows
  // without a trace pass in both situations.
  std::string traced() const {
    std::ifstream in(trace);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir dir;
  std::string trace;
};

TEST_P(PlVfy, Verdict) {
  const VfyCase& c = GetParam();
  ASSERT_EQ(pc_prep(&pc), 1);
  uint8_t dproc[440];
  std::memset(dproc, ' ', sizeof dproc);
  dproc[0] = PT_MENU;
  std::memcpy(dproc + 1, "ORDERS", 6);
  put_le32(dproc + 80, 7);
  put_le32(dproc + 84, 1);
  // The header takes the process record while its day is still 7. The format byte and the day are
  // changed below this call, because filling the header later would carry the new day into the
  // module and hide the difference.
  pc_fill_hdr(&pc, dproc);
  pc.em[EM_FORMAT] = c.format;
  // This is the process record as the check sees it. With 8 it disagrees with the 7 the module was
  // filled with; with 7 the two agree.
  put_le32(dproc + 80, c.mod_day);
  std::vector<uint8_t> cap(kCapSize, 0);
  std::memcpy(&cap[CAP_AP], "TST01", 5);
  // The second word is 1 here and in the APPL record, so the first word alone decides: 50, 1
  // against 50, 1 is unchanged, 49, 1 against 50, 1 is changed.
  put_le32(&cap[CAP_STAMP], c.cap_stamp);
  put_le32(&cap[CAP_STAMP + 4], 1);
  ARB* arb = pc.sub[PCS_CAP];
  arb->arb_rec = cap.data();
  arb->arb_rlen = arb->arb_cur_len = kCapSize;
  arb->arb_mod = 0;
  ASSERT_EQ(fm_write(arb), 1);
  // The design files the check reads (the installation's dictionary
  // describes them).
  design(dict_entries_text("TST", "01", 95, {"ELEMENT", "PROCESS", "RESOURCE"}));
  set_appl(c.appl);
  if (c.took != VfyCase::kNothing) {
    // The module's record of the object, and the dictionary's.
    const char* word = c.now == VfyCase::kSame ? "6" : "7";
    std::string dict;
    if (c.took == VfyCase::kField) {
      put_took(pc, PCS_CFLD, kCfldSize, CFLD_AP, CFLD_NAME, "ORD-NO                ", CFLD_STAMP);
      dict = std::string("file ELEMENT TST 01\nrec 5=ORD-NO 76=u32:5 80=u32:") + word + "\n";
    } else if (c.took == VfyCase::kSubr) {
      put_took(pc, PCS_CLIB, kClibSize, CLIB_AP, CLIB_NAME, "CHECKS                        ", CLIB_STAMP);
      dict = std::string("file PROCESS TST 01\nrec 0=u8:6 1=CHECKS 80=u32:5 84=u32:") + word + "\n";
    } else {
      // A named resource in slot 0, and its RESOURCE record with another
      // slot of the same name before it.
      put_took(pc, PCS_RES, kResHdrSize, RES_AP, RES_NAME, "LOGO                          ", RES_W12);
      // The two records share this text and differ at byte 64, the slot. In the changed case slot
      // 0 holds 5, 7 while slot 1 still holds 5, 6, the module's own stamp, so a check that picked
      // the wrong slot would answer kEmResave instead of kEmStale.
      const std::string key = "rec 0=u32:4294967295 4=u8:255 5=LOGO 35=u8:255 36=u32:0 40=u8:0 41=u8:0 44=u32:0 "
                              "48=u32:0 52=u32:0 56=u8:0 60=u32:0 ";
      dict = "file RESOURCE TST 01\n" + key + "64=u8:0 76=u32:5 80=u32:" + word + "\n" + key +
             "64=u8:1 76=u32:5 80=u32:6\n";
    }
    // For kMissing the text built above is dropped, so the module names an object that the
    // dictionary does not have.
    if (c.now != VfyCase::kMissing) design(dict);
  }

  EXPECT_EQ(verify_em(pc.em, dproc, reinterpret_cast<const uint8_t*>(c.lang)), c.verdict);
  if (c.verdict == kEmResave) {
    // The CAP record took the application's stamp; the module is to be
    // written back.
    EXPECT_EQ(get_le32(pc.em + EM_ERRNO), uint32_t(kEmResave));
    ARB* capf = pc.sub[PCS_CAP];
    // With key number 0xFF the record is addressed by its number; record 1 is the CAP record
    // written above, whose first stamp word was 49.
    capf->arb_key_no = 0xFF;
    const uint8_t* stored = MADDR(capf, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(get_le32(stored + CAP_STAMP), 50u);
  }
  EXPECT_EQ(traced(), c.trace);
  struct stat st {};
  // A missing file needs no failure of its own here, since the comparison just above has already
  // reported the lost trace.
  if (*c.trace != '\0' && ::stat(trace.c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // private to the user
  }
  if (*c.fault != '\0') {
    EXPECT_NE(std::string(ut_dbg).find(c.fault), std::string::npos) << ut_dbg;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlVfy, ::testing::ValuesIn(kCases));

}  // namespace

namespace {

// The files a module took from a changed application, on disk: the FILE
// record of each against the stamp its CFI record holds.
struct FileTookCase {
  const char* what;
  const char* dict;  // the FILE record written ("" none)
  int verdict;
  const char* trace;
};
// Covers files the module took, which PlVfy leaves out. The dictionary records are loaded as text
// into the design session, and the module's CFI record carries the stamp to compare.
class PlVfyFile : public PlDesignSession, public ::testing::WithParamInterface<FileTookCase> {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    trace = fm.dir.file("vfy.log");
    setenv("KIVO_DBG_VFY", trace.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KIVO_DBG_VFY");
    PlDesignSession::TearDown();
  }
  std::string trace;
};

TEST_P(PlVfyFile, Verdict) {
  const FileTookCase& c = GetParam();
  std::string err;
  // The application is loaded with stamp 50, 1 while the CAP record below says 49, 1. It therefore
  // counts as changed in all three cases, which makes the check go on to the file's own stamp.
  ASSERT_EQ(mkdata_load_text(std::string("appl TST 01 stamp=50,1\n") + c.dict, &err), 1) << err;
  pidict_reset_for_tests();
  ASSERT_EQ(pc_prep(&pc), 1);
  uint8_t dproc[kDprocSize];
  std::memset(dproc, ' ', sizeof dproc);
  dproc[0] = PT_MENU;
  std::memcpy(dproc + 1, "ORDERS", 6);
  // The process record is not touched after this call, so the module and the process agree and the
  // verdict depends on the file.
  pc_fill_hdr(&pc, dproc);
  std::vector<uint8_t> cap(kCapSize, 0);
  std::memcpy(&cap[CAP_AP], "TST01", 5);
  put_le32(&cap[CAP_STAMP], 49);
  put_le32(&cap[CAP_STAMP + 4], 1);
  put_sub_rec(pc, PCS_CAP, cap);
  std::vector<uint8_t> cfi(kCfiSize, 0);
  std::memcpy(&cfi[CFI_AP], "TST", 3);
  std::memcpy(&cfi[CFI_NAME], "ORDERS  ", 8);
  put_le32(&cfi[CFI_STAMP], 5);
  put_le32(&cfi[CFI_STAMP + 4], 6);
  put_sub_rec(pc, PCS_CFI, cfi);

  EXPECT_EQ(verify_em(pc.em, dproc, reinterpret_cast<const uint8_t*>("   ")), c.verdict);
  std::ifstream in(trace);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), c.trace);
}

// A stamp of 5, 6 matches the CFI record and leads to a resave; 5, 7 does not and makes the module
// stale. In the last case a file named OTHER has the matching stamp, which must not help ORDERS: a
// file that is gone gives the same trace line as a changed one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlVfyFile,
    ::testing::Values(
        FileTookCase{"kept its stamp", "filedef TST 01 ORDERS 116=u32:5 120=u32:6\n", kEmResave,
                     "ORDERS                         - RESAVE\n"},
        FileTookCase{"changed", "filedef TST 01 ORDERS 116=u32:5 120=u32:7\n", kEmStale,
                     "ORDERS                         - DFI changed (ORDERS  )\n"},
        FileTookCase{"gone", "filedef TST 01 OTHER 116=u32:5 120=u32:6\n", kEmStale,
                     "ORDERS                         - DFI changed (ORDERS  )\n"}));

}  // namespace
