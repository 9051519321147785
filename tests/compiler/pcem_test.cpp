// The module tables of a compile: sub-files by process type and in their
// order, languages, data-layout entries, constants and the data-layout
// array.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "pc_fixture.h"

namespace {

// A DLF record: area type, application, area number, kind, offset, length.
std::vector<uint8_t> dlf(uint8_t type, const char* ap, uint32_t ano, uint8_t kind, uint32_t off, uint32_t len = 4) {
  std::vector<uint8_t> r(24, 0);
  r[0] = type;
  std::memcpy(r.data() + 1, ap, 3);
  put_le32(&r[4], ano);
  put_le32(&r[8], off);
  put_le32(&r[12], len);
  r[20] = kind;
  return r;
}

// Every record of a sub-file in record-id order.
std::vector<std::string> records(ARB* arb, uint16_t rlen) {
  std::vector<std::string> out;
  for (uint32_t id = 1;; ++id) {
    uint8_t* rec = rec_at(arb, id);
    if (rec == nullptr) break;
    out.push_back(bytes(rec, arb->arb_cur_len ? arb->arb_cur_len : rlen));
  }
  return out;
}

class PcPrep : public PcSession {};

// Which sub-files each process type gets (x: created).
struct TypeCase {
  uint8_t type;
  const char* made;  // one letter per PcSub, in creation order
};
//                        DLF CAP CFI CFLD CELEM CNST CCHLD CLIB KDB SDB PK CTOK SCAN CFRM CIMG CITM CDLU TDLU CCHR RES QL QO SUM WDGT TOC TRAP
const TypeCase kTypes[] = {
    {PT_MENU,   "xxxxxxxxxxxxx" "xxxxxxx" "--" "-" "xxx"},
    {PT_INPUT,  "xxxxxxxxxxxxx" "xxxxxxx" "--" "-" "xxx"},
    {PT_OUTPUT, "xxxxxxxxxxxxx" "xxxxxxx" "--" "x" "xxx"},
    {PT_ACTION, "xxxxxxxxxxxxx" "x------" "--" "x" "xxx"},
    {PT_QUERY,  "xxxxxxxxxxxxx" "x------" "xx" "-" "xxx"},
    {PT_SUBR,   "xxxxxxxxxxxxx" "-------" "--" "x" "xxx"},
    {PT_INQ,    "xxxxxxxxxxxxx" "xxxxxxx" "--" "x" "xxx"},
    {PT_FILE,   "xxxxxxxxxxxxx" "-------" "--" "-" "xxx"},
    {18,        "xxxxxxxxxxxxx" "xxxxxxx" "--" "-" "xxx"},
};

TEST_F(PcPrep, SubFilesFollowTheProcessType) {
  for (const TypeCase& c : kTypes) {
    ASSERT_EQ(std::strlen(c.made), size_t(kPcSubs));
    std::memset(&pc, 0, sizeof pc);
    pl_bind_pc(&pc, &pcb);
    name(c.type);
    ASSERT_EQ(pc_prep(&pc), 1);
    std::string made;
    for (int s = 0; s < kPcSubs; ++s) made += pc.sub[s] != nullptr ? 'x' : '-';
    EXPECT_EQ(made, c.made) << "type " << int(c.type);
  }
}

TEST_F(PcPrep, SubroutineModuleKeepsTheHandlesOfScreenTablesZero) {
  name(PT_SUBR);
  ASSERT_EQ(pc_prep(&pc), 1);
  for (EmSub s : {EMS_CFRM, EMS_CIMG, EMS_CITM, EMS_CDLU, EMS_CCHR, EMS_RES, EMS_QSLCT, EMS_QSORT})
    EXPECT_EQ(get_le32(pc.em + em_handle_off(s)), 0u) << s;
  EXPECT_NE(emrec_arb(pc.em, EM_SUM_H), nullptr);
  // Handles the header has no slot for stay in the compile block only.
  EXPECT_NE(pc.sub[PCS_DLF], nullptr);
  EXPECT_EQ(get_le16(pc.em + EM_MAP_CNST), 65535);
}

// The header handles are given out as the files are made: for every
// process type their slot numbers rise in creation order.
TEST_F(PcPrep, SubFilesAreMadeInTheirOrder) {
  // The header slot of each sub-file in creation order (0: none).
  const int slot[kPcSubs] = {
      0,                        em_handle_off(EMS_CAP),  em_handle_off(EMS_CFI),  em_handle_off(EMS_CFLD),
      em_handle_off(EMS_CELEM), em_handle_off(EMS_CNST), em_handle_off(EMS_CCHLD), em_handle_off(EMS_CLIB),
      em_handle_off(EMS_KDB),   em_handle_off(EMS_SDB),  EM_PCF_KEY_H,            em_handle_off(EMS_CTOK),
      EM_SCAN_H,                em_handle_off(EMS_CFRM), em_handle_off(EMS_CIMG), em_handle_off(EMS_CITM),
      em_handle_off(EMS_CDLU),  0,                       em_handle_off(EMS_CCHR), em_handle_off(EMS_RES),
      em_handle_off(EMS_QSLCT), em_handle_off(EMS_QSORT), EM_SUM_H,               em_handle_off(EMS_WDGT),
      EM_TOC_H,                 EM_TRAP_H};
  for (const TypeCase& c : kTypes) {
    std::memset(&pc, 0, sizeof pc);
    pl_bind_pc(&pc, &pcb);
    name(c.type);
    ASSERT_EQ(pc_prep(&pc), 1);
    uint32_t last = 0;
    for (int s = 0; s < kPcSubs; ++s) {
      if (slot[s] == 0) continue;
      uint32_t h = get_le32(pc.em + slot[s]);
      if (c.made[s] == '-') {
        EXPECT_EQ(h, 0u) << "type " << int(c.type) << " sub-file " << s;
        continue;
      }
      EXPECT_EQ(emrec_arb(pc.em, slot[s]), pc.sub[s]) << "type " << int(c.type) << " sub-file " << s;
      EXPECT_GT(h & 0xFFFFF, last) << "type " << int(c.type) << " sub-file " << s;
      last = h & 0xFFFFF;
    }
  }
}

TEST_F(PcPrep, ExistingSubFilesAreKept) {
  ASSERT_EQ(pc_prep(&pc), 1);
  ARB* cap = pc.sub[PCS_CAP];
  uint32_t h = get_le32(pc.em + em_handle_off(EMS_CAP));
  put_le16(pc.em + EM_RES_CNT, 3);
  ASSERT_EQ(pc_prep(&pc), 1);
  EXPECT_EQ(pc.sub[PCS_CAP], cap);
  EXPECT_EQ(get_le32(pc.em + em_handle_off(EMS_CAP)), h);
  EXPECT_EQ(get_le16(pc.em + EM_RES_CNT), 0);  // counters start again
}

TEST_F(PcPrep, LanguagesComeFromTheApplicationParameters) {
  struct Case {
    const char* parm;  // default language; null: no PARAM record
    const char* lang;  // the PCB's
    const char* want;  // header 44
  } cases[] = {
      {nullptr, "FRA", "   "}, {"ENG", "FRA", "FRA"}, {"ENG", "ENG", "   "}, {"ENG", "   ", "   "},
  };
  for (const Case& c : cases) {
    // The application's one PARAM record, written once.
    if (c.parm != nullptr && pi_get_dparm("TST", "01") == nullptr)
      design(std::string("file PARAM TST 01\nrec 35=\"") + c.parm + "\" 169=DEU 175=ITA\n");
    std::memcpy(pcb.lang, c.lang, 3);
    std::memset(pc.em, 0, sizeof pc.em);
    ASSERT_EQ(pc_prep(&pc), 1);
    EXPECT_EQ(bytes(pc.em + 44, 3), c.want) << (c.parm ? c.parm : "none") << "/" << c.lang;
    EXPECT_EQ(bytes(pc.em + 47, 3), c.parm ? c.parm : "   ");
    EXPECT_EQ(bytes(pc.em + 50, 3), c.parm ? "DEU" : "   ");
    EXPECT_EQ(bytes(pc.em + 56, 3), c.parm ? "ITA" : "   ");
  }
}

// ---------------------------------------------------------------------------
// Data-layout entries

class PcDlf : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    ASSERT_EQ(pc_prep(&pc), 1);
    // The CAP record of the application, counters at 0.
    std::vector<uint8_t> cap(132, 0);
    std::memcpy(cap.data(), "TST01", 5);
    ARB* a = pc.sub[PCS_CAP];
    a->arb_rec = cap.data();
    a->arb_rlen = a->arb_cur_len = 132;
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1);
  }
  uint32_t high(int type) {
    uint8_t* rec = rec_at(pc.sub[PCS_CAP], 1);
    return rec ? get_le32(rec + 80 + 4 * type) : ~0u;
  }
  uint32_t add(const std::vector<uint8_t>& r) {
    return add_dlf(&pc, r.data());
  }
};

TEST_F(PcDlf, SameKeyGivesTheSameNumberAndTouchesNoCounter) {
  EXPECT_EQ(add(dlf(1, "TST", 5, 0, 0)), 1u);
  EXPECT_EQ(get_le32(pc.em + 1556), 1u);
  EXPECT_EQ(high(1), 5u);
  // Same area, kind and offset (another length): the same entry.
  EXPECT_EQ(add(dlf(1, "TST", 5, 0, 0, 99)), 1u);
  EXPECT_EQ(get_le32(pc.em + 1556), 1u);
  EXPECT_EQ(records(pc.sub[PCS_DLF], 24).size(), 1u);
  // Any part of the key differing makes a new entry.
  EXPECT_EQ(add(dlf(1, "TST", 5, 2, 0)), 2u);
  EXPECT_EQ(add(dlf(1, "TST", 5, 0, 8)), 3u);
  EXPECT_EQ(add(dlf(2, "TST", 5, 0, 0)), 4u);
  EXPECT_EQ(get_le32(pc.em + 1556), 4u);
  auto recs = records(pc.sub[PCS_DLF], 24);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[3].data()) + 16), 4u);
}

TEST_F(PcDlf, NewEntriesRaiseTheHighestAreaNumberOfTheirType) {
  add(dlf(1, "TST", 5, 0, 0));
  add(dlf(1, "TST", 3, 0, 0));  // lower: no change
  add(dlf(7, "TST", 12, 1, 0));
  add(dlf(12, "TST", 2, 0, 0));
  EXPECT_EQ(high(1), 5u);
  EXPECT_EQ(high(7), 12u);
  EXPECT_EQ(high(12), 2u);
  EXPECT_EQ(high(0), 0u);
  EXPECT_EQ(high(2), 0u);
}

TEST_F(PcDlf, ArrayOfAModuleWithoutDataIsOneZeroEntry) {
  uint8_t* dla = pc_bld_dla(&pc);
  ASSERT_NE(dla, nullptr);
  EXPECT_EQ(bytes(dla, 24), std::string(24, '\0'));
  EXPECT_EQ(pc_dla(pc.em), dla);
  EXPECT_EQ(dbg_get_len(dla), 24u);
}

TEST_F(PcDlf, ArrayComesInKeyOrderWithTheNumbersOfCreation) {
  add(dlf(2, "TST", 1, 0, 0));
  add(dlf(1, "TST", 9, 0, 4));
  add(dlf(1, "TST", 9, 0, 0));
  add(dlf(1, "0LA", 3, 1, 0));
  uint8_t* dla = pc_bld_dla(&pc);
  ASSERT_NE(dla, nullptr);
  EXPECT_EQ(dbg_get_len(dla), 5u * 24);
  // (type, application, number, kind, offset) ascending.
  const uint32_t want[] = {4, 3, 2, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get_le32(dla + 24 * i + 16), want[i]) << i;
  EXPECT_EQ(bytes(dla + 24, 4), std::string("\x01TST", 4));
  EXPECT_EQ(get_le32(dla + 24 * 2 + 8), 4u);
  EXPECT_EQ(bytes(dla + 96, 24), std::string(24, '\0'));
}

// ---------------------------------------------------------------------------
// Constants

class PcCnst : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    ASSERT_EQ(pc_prep(&pc), 1);
  }
  uint16_t count() { return get_le16(pc.em + 1534); }
  std::vector<std::string> cnst() { return records(pc.sub[PCS_CNST], 0); }
};

TEST_F(PcCnst, CommonAreaValuesCostNoRecord) {
  EXPECT_EQ(pc_put_cnst(pc.em, com->com_blanks, 20, 1), 65000u + 158);
  EXPECT_EQ(pc_put_cnst(pc.em, com->com_pd_zero, 8, 1), 65000u + 9);
  EXPECT_EQ(pc_put_cnst(pc.em, com->com_lang, 3, 1), 65000u + 47908);
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(cnst().empty());
}

TEST_F(PcCnst, EqualConstantsGiveTwoRecords) {
  const char value[] = "ABC";
  EXPECT_EQ(pc_put_cnst(pc.em, value, 3, 0), 1u);
  EXPECT_EQ(pc_put_cnst(pc.em, value, 3, 0), 2u);
  // Not said to be in the common area: a record even for its blanks.
  EXPECT_EQ(pc_put_cnst(pc.em, com->com_blanks, 2, 0), 3u);
  EXPECT_EQ(count(), 3);
  auto recs = cnst();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], "ABC");
  EXPECT_EQ(recs[1], "ABC");
  EXPECT_EQ(recs[2], "  ");
}

// A 16-bit reference names common-area offsets up to 534 (65535 is none);
// a value further in is stored as a constant, never cut.
TEST_F(PcCnst, SixteenBitReferencesNeverCutACommonAreaOffset) {
  const uint8_t* base = com_bytes();
  struct Case {
    uint32_t off;
    uint16_t want;  // 0: a new record
  } cases[] = {{158, 65158}, {534, 65534}, {535, 0}, {47908, 0}};
  uint16_t n = 0;
  for (const Case& c : cases) {
    uint16_t ref = pc_put_cnst16(pc.em, base + c.off, 1, 1);
    if (c.want != 0) {
      EXPECT_EQ(ref, c.want) << c.off;
    } else {
      EXPECT_EQ(ref, ++n) << c.off;
    }
  }
  EXPECT_EQ(count(), n);
  auto recs = cnst();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1], bytes(base + 47908, 1));
}

}  // namespace

namespace {

// The templates of the compile-only tables beside the module's own.
TEST_F(PcPrep, TemplatesOfTheTablesOfACompile) {
  struct Case {
    PcSub sub;
    const char* ap;  // identity: owner and code
    const char* db;
    uint16_t rlen;
    uint8_t nkey;
  } cases[] = {
      {PCS_TOC, " DB", " TC", 16, 0},   {PCS_TRAP, " DB", " TR", 12, 0},  {PCS_TDLU, " PC", " DL", 636, 1},
      {PCS_DLF, " EM", " LF", 24, 1},   {PCS_CNST, " EM", " CN", 32767, 0}, {PCS_WDGT, " EM", " WG", 724, 3},
  };
  for (const Case& c : cases) {
    const FDB* f = pc_template(c.sub);
    EXPECT_EQ(std::string(f->fdb_path.path_ap, 3), c.ap) << c.sub;
    EXPECT_EQ(std::string(f->fdb_path.path_db, 3), c.db) << c.sub;
    EXPECT_EQ(f->fdb_rlen, c.rlen) << c.sub;
    EXPECT_EQ(f->fdb_nkey, c.nkey) << c.sub;
    EXPECT_EQ(f->fdb_kind, FI_KIND_MEM) << c.sub;
  }
  const KDB& k = pc_template(PCS_TDLU)->fdb_kdb[0];
  ASSERT_EQ(k.kdb_nseg, 1);
  EXPECT_EQ(k.kdb_ord, '+');
  EXPECT_EQ(k.kdb_sdb[0].sdb_off, 4);
  EXPECT_EQ(k.kdb_sdb[0].sdb_len, 4);
  EXPECT_EQ(k.kdb_sdb[0].sdb_type, SDB_BINARY);

  // Generated statements: the STMT layout and keys in memory.
  FDB stmt, tstmt;
  KDB k1[kSysMaxKeys], k2[kSysMaxKeys];
  SDB s1[kSysMaxSegs], s2[kSysMaxSegs];
  INIT_DSTMT_FDB(&stmt, k1, s1, "TST", "01");
  INIT_TSTMT_FDB(&tstmt, k2, s2);
  EXPECT_EQ(tstmt.fdb_kind, FI_KIND_MEM);
  EXPECT_EQ(std::string(tstmt.fdb_path.path_ap, 3) + std::string(tstmt.fdb_path.path_db, 3), " PC ST");
  EXPECT_EQ(tstmt.fdb_rlen, 152);
  ASSERT_EQ(tstmt.fdb_nkey, stmt.fdb_nkey);
  ASSERT_EQ(k2[0].kdb_nseg, k1[0].kdb_nseg);
  for (int i = 0; i < k1[0].kdb_nseg; ++i) {
    EXPECT_EQ(s2[i].sdb_off, s1[i].sdb_off);
    EXPECT_EQ(s2[i].sdb_len, s1[i].sdb_len);
    EXPECT_EQ(s2[i].sdb_type, s1[i].sdb_type);
  }
}

}  // namespace
