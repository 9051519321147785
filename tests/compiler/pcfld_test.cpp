// Files, fields and data areas of a module: the CFI, KDB, SDB, DLF, CELEM,
// CFLD, CTOK, SUM and SCAN records a fixture dictionary of TST 01 gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/compiler_testseam.h"
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/scref.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pcfld_fixture.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"

namespace {

// KDB and SDB of ORDERS: the group key as one segment per member
// occurrence with the member's order, the 8-byte date as two 4-byte
// binary segments, the packed key as text.
TEST_F(PcFld, FileDeclarationWritesKeyRecords) {
  uint8_t cfi[kCfiSize];
  ASSERT_EQ(pc_fi(cap, "ORDERS  ", cfi, &pc), 1);
  EXPECT_EQ(get_le16(pc.em + EM_KDB_CNT), 1);
  EXPECT_EQ(get_le16(pc.em + EM_SDB_CNT), 1);
  // key no, order, length 0, flags, segments, 3 zeros, SDB id 1
  EXPECT_EQ(rec_hex(PCS_KDB, 1, 36),
            "002b001503000000" "01000000"    // group key 0: dup blank 17 + key 0 4
            "012b000102000000" "01000000"    // date key 1: duplicates "1"
            "022b001301000000" "01000000");  // packed key 2: 17 + key position 2
  EXPECT_EQ(rec_hex(PCS_SDB, 1, 48),
            "1400" "0000" "0400" "012b"      // PART-A occurrence 1
            "1500" "0400" "0400" "012b"      // PART-A occurrence 2
            "1600" "0800" "0200" "012d"      // PART-B, its own order "-"
            "1e00" "0a00" "0400" "082b"      // date part
            "1f00" "0e00" "0400" "082b"      // time part
            "2800" "1200" "0600" "012b");    // packed as text
  EXPECT_EQ(get_le16(cfi + CFI_NO), 1);
  EXPECT_EQ(get_le32(cfi + CFI_FDB + fdbfmt::kKdb), 1u);
  EXPECT_EQ(cfi[CFI_FDB + fdbfmt::kNkey], 3);
  EXPECT_EQ(get_le16(cfi + CFI_FDB + fdbfmt::kRlen), 40);
  EXPECT_EQ(bytes(cfi + CFI_FDB + fdbfmt::kAp, 3), "TST");
  EXPECT_EQ(bytes(cfi + CFI_FDB + fdbfmt::kNam, 8), "ORDERS  ");
  EXPECT_EQ(cfi[CFI_FDB + fdbfmt::kShr], 15);
  EXPECT_EQ(get_le32(cfi + CFI_FDB + fdbfmt::kOpt), 0u);
  EXPECT_EQ(get_le32(cfi + CFI_FDB + fdbfmt::kDate0), 9000u);
  EXPECT_EQ(get_le32(cfi + CFI_STAMP), 77u);
  EXPECT_EQ(get_le32(cfi + CFI_STAMP + 4), 88u);
  EXPECT_EQ(get_le32(cfi + CFI_REC_AREA), 5000001u);
  EXPECT_EQ(get_le32(cfi + CFI_HDL_AREA), 5000002u);
  EXPECT_EQ(get_le32(cfi + CFI_ONE), 1u);
  EXPECT_EQ(get_le16(cfi + CFI_OFF_172), 24);      // NOTE
  EXPECT_EQ(get_le16(cfi + CFI_OFF_176), 0xFFFF);  // none
  EXPECT_EQ(cfi[CFI_SHR_CAT], ipc_cat_tbl[6]);
  // Record area, then handle area (codes 1, 1).
  ASSERT_EQ(get_le32(cfi + CFI_REC_DLN), 1u);
  ASSERT_EQ(get_le32(cfi + CFI_HDL_DLN), 2u);
  std::string rec_area = hex(dlf(1), kDlfSize), hdl_area = hex(dlf(2), kDlfSize);
  EXPECT_EQ(rec_area.substr(0, 44), "05545354" "01000000" "00000000" "28000000" "01000000" "00" "01");
  EXPECT_EQ(dlf(1)[DLF_SHR], area_shr_tbl[1]);
  EXPECT_EQ(dlf(1)[DLF_NSHR], area_non_shr_tbl[6]);
  EXPECT_EQ(hdl_area, "05545354" "02000000" "00000000" "44000000" "02000000" "01" "00" "10" "12");
}

// The keys a process's runtime builds for a compiled file are the file's
// own: each key takes its own run of the shared SDB record after
// relocation, so key 1 reads the date's two segments and key 2 the packed
// field, not the group key's first segments.
TEST_F(PcFld, RuntimeKeysOfACompiledFileAreEachKeysOwnSegments) {
  uint8_t cfi[kCfiSize];
  ASSERT_EQ(pc_fi(cap, "ORDERS  ", cfi, &pc), 1);
  PlModule module{};
  pl_module_of(&module, pc.em);
  PCB pcb{};
  pcb.module = &module;
  ASSERT_EQ(pl_rloc(&pcb), 1) << ut_dbg;
  CfiFdb out;
  cfi_fdb(&module, rec_at(pc.sub[PCS_CFI], 1), &out);
  struct Seg {
    uint16_t off, len;
  };
  const std::vector<std::vector<Seg>> want = {
      {{0, 4}, {4, 4}, {8, 2}},  // the group key: PART-A twice, PART-B
      {{10, 4}, {14, 4}},        // the date: date part, time part
      {{18, 6}},                 // the packed key
  };
  ASSERT_EQ(out.fdb.fdb_nkey, 3);
  ASSERT_EQ(out.fdb.fdb_kdb, out.kdb.data());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    const KDB& kd = out.kdb[k];
    EXPECT_EQ(kd.kdb_no, k);
    ASSERT_EQ(kd.kdb_nseg, want[k].size());
    for (size_t s = 0; s < want[k].size(); ++s) {
      EXPECT_EQ(kd.kdb_sdb[s].sdb_off, want[k][s].off) << "segment " << s;
      EXPECT_EQ(kd.kdb_sdb[s].sdb_len, want[k][s].len) << "segment " << s;
    }
  }
  pl_rloc_free(&module);
}

TEST_F(PcFld, PackedKeyWithPdKeys) {
  setenv("KIVO_PD_KEYS", "1", 1);
  uint8_t cfi[kCfiSize];
  ASSERT_EQ(pc_fi(cap, "ORDERS  ", cfi, &pc), 1);
  EXPECT_EQ(rec_hex(PCS_SDB, 1, 48).substr(80, 16), "2800" "1200" "0600" "842b");
}

// Deferred, then plain: one CFI record, opened at process start.
TEST_F(PcFld, DeferredThenPlainIsOneRecordOpenedAtStart) {
  struct Case {
    bool old_defer;
    uint32_t after_defer;
  };
  for (const Case& c : {Case{false, kCfiDeferred}, Case{true, 0}}) {
    SCOPED_TRACE(c.old_defer);
    TearDown();
    SetUp();
    if (c.old_defer) setenv("KIVO_OLD_DEFER_OPENS", "1", 1);
    constexpr int kOpt = CFI_FDB + int(fdbfmt::kOpt);
    uint8_t cfi[kCfiSize];
    ASSERT_EQ(pc_fi_defer(cap, "ORDERS  ", cfi, &pc), 1);
    EXPECT_EQ(get_le32(cfi + kOpt), c.after_defer);
    ASSERT_EQ(pc_fi(cap, "ORDERS  ", cfi, &pc), 1);
    EXPECT_EQ(get_le32(cfi + kOpt), 0u);
    EXPECT_EQ(get_le16(pc.em + EM_FI_CNT), 1);
    EXPECT_EQ(get_le32(rec_at(pc.sub[PCS_CFI], 1) + kOpt), 0u);
    EXPECT_EQ(get_le16(pc.em + EM_KDB_CNT), 1);
  }
}

TEST_F(PcFld, NameErrors) {
  uint8_t cfi[kCfiSize], celem[kCelemSize];
  EXPECT_EQ(pc_fi(cap, "NOSUCH  ", cfi, &pc), 0);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoFile);
  EXPECT_EQ(pc_fld("TST", "NOSUCH                ", 1, celem, &pc), 0);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoElem);
  EXPECT_EQ(get_le32(pc.em + EM_DLF_CNT), 0u);
}

// Occurrence 3 of a field of 2 fails and writes nothing.
TEST_F(PcFld, OccurrenceAboveTheElementsWritesNothing) {
  uint8_t celem[kCelemSize];
  EXPECT_EQ(pc_fld("TST", "WPAIR                 ", 3, celem, &pc), 0);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgBadOcc);
  EXPECT_EQ(get_le32(pc.em + EM_DLF_CNT), 0u);
  EXPECT_EQ(get_le16(pc.em + EM_CNST_CNT), 0);
  EXPECT_EQ(rec_at(pc.sub[PCS_CFLD], 1), nullptr);
  EXPECT_EQ(rec_at(pc.sub[PCS_CELEM], 1), nullptr);
}

// A work field of three occurrences: the whole area first, then the
// occurrence; its CFLD record; its CELEM written once, by the first
// occurrence resolved.
TEST_F(PcFld, WorkFieldOfThreeOccurrences) {
  uint8_t celem[kCelemSize];
  ASSERT_EQ(pc_fld("TST", "WTOTAL                ", 2, celem, &pc), 1);
  EXPECT_EQ(get_le32(pc.em + EM_DLF_CNT), 2u);
  EXPECT_EQ(hex(dlf(1), 16), "01545354" "03000000" "00000000" "0c000000");
  EXPECT_EQ(hex(dlf(2), 16), "01545354" "03000000" "04000000" "04000000");
  EXPECT_EQ(dlf(2)[DLF_OWNER], 2);
  EXPECT_EQ(get_le32(celem + CELEM_DLN), 2u);
  EXPECT_EQ(celem[CELEM_KIND], 2);
  EXPECT_EQ(bytes(celem + CELEM_AP, 3), "TST");
  const uint8_t* f = rec_at(pc.sub[PCS_CFLD], 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bytes(f + CFLD_AP, 3), "TST");
  EXPECT_EQ(bytes(f + CFLD_NAME, 22), "WTOTAL                ");
  EXPECT_EQ(get_le16(f + CFLD_OCC), 3);
  EXPECT_EQ(get_le32(f + CFLD_AREA), 1000003u);
  EXPECT_EQ(get_le16(f + CFLD_OFF), 0);
  EXPECT_NE(get_le16(f + CFLD_NULL), 0);
  EXPECT_EQ(get_le16(f + CFLD_INIT), get_le16(f + CFLD_NULL));  // no initial value: the empty one
  EXPECT_EQ(get_le32(celem + CELEM_NULL), get_le16(f + CFLD_NULL));
  uint8_t again[kCelemSize];
  ASSERT_EQ(pc_fld("TST", "WTOTAL                ", 3, again, &pc), 1);
  EXPECT_EQ(get_le32(again + CELEM_DLN), 3u);
  EXPECT_EQ(rec_at(pc.sub[PCS_CFLD], 2), nullptr);
  const uint8_t* ce = rec_at(pc.sub[PCS_CELEM], 1);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(get_le32(ce + CELEM_DLN), 2u);
  EXPECT_EQ(rec_at(pc.sub[PCS_CELEM], 2), nullptr);
}

// Two work fields of one occurrence in one area: the area's whole entry at
// offset 0 reaches the end of each field resolved, growing with a field
// that ends further, so that the process places each field inside it.
class PcFldWorkArea : public PcFld {
 protected:
  std::string extra_dict() const override {
    return "element TST 01 WONE work=1 number=1000005 offset=4 len=4 type=5 digits=9 null=0 mask=-999999999\n"
           "element TST 01 WTWO work=1 number=1000005 offset=8 len=2 type=5 digits=4 null=0 mask=-9999\n";
  }
  // The length of the area's whole entry, 0 when it has none.
  uint32_t whole_len() {
    for (uint32_t n = 1; n <= get_le32(pc.em + EM_DLF_CNT); ++n) {
      const uint8_t* d = dlf(n);
      if (d != nullptr && get_le32(d + DLF_ANO) == 5 && get_le32(d + DLF_OFF) == 0 && d[DLF_KIND] == 0)
        return get_le32(d + DLF_LEN);
    }
    return 0;
  }
};

TEST_F(PcFldWorkArea, SingleOccurrenceFieldsLieInsideTheAreasWholeEntry) {
  struct Step {
    const char* name;
    uint32_t off, len, whole;
  } steps[] = {{"WONE                  ", 4, 4, 8}, {"WTWO                  ", 8, 2, 10}, {"WONE                  ", 4, 4, 10}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    uint8_t celem[kCelemSize];
    ASSERT_EQ(pc_fld("TST", s.name, 1, celem, &pc), 1);
    const uint8_t* d = dlf(get_le32(celem + CELEM_DLN));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get_le32(d + DLF_OFF), s.off);
    EXPECT_EQ(get_le32(d + DLF_LEN), s.len);
    EXPECT_EQ(whole_len(), s.whole);
  }
}

// A file field declares its file deferred; its null reference names the
// file and the occurrence's offset.
TEST_F(PcFld, FileFieldDeclaresItsFileDeferred) {
  uint8_t celem[kCelemSize];
  ASSERT_EQ(pc_fld("TST", "PART-A                ", 2, celem, &pc), 1);
  const uint8_t* c = rec_at(pc.sub[PCS_CFI], 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(get_le32(c + CFI_FDB + fdbfmt::kOpt), kCfiDeferred);
  EXPECT_EQ(celem[CELEM_KIND], 1);
  EXPECT_EQ(get_le16(celem + CELEM_NULL), 1);
  EXPECT_EQ(get_le16(celem + CELEM_NULL + 2), 4);
  // record area 1, handle area 2, the occurrence 3
  EXPECT_EQ(get_le32(celem + CELEM_DLN), 3u);
  EXPECT_EQ(hex(dlf(3), 21), "05545354" "01000000" "04000000" "04000000" "03000000" "00");
}

// Totals: one SUM record per occurrence at the first use; a later kind-2
// use sets the accumulator switch.
TEST_F(PcFld, SumRecordsPerOccurrence) {
  if (pc.sub[PCS_SUM] == nullptr) {
    name(PT_OUTPUT);
    pcem_reset_for_tests();
    ASSERT_EQ(pc_init(), 1);
    std::memset(&pc, 0, sizeof pc);
    pl_bind_pc(&pc, &pcb);
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    pc.scope = com->com_scope_lvl;
    ASSERT_EQ(pc_prep(&pc), 1);
    cap = pc_ap("TST", &pc);
  }
  ASSERT_NE(pc.sub[PCS_SUM], nullptr);
  uint8_t celem[kCelemSize];
  ASSERT_EQ(pc_fld("TST", "WTOTAL                ", 1, celem, &pc), 1);
  EXPECT_EQ(pc_sum_ref("TST", celem, 2, 1, &pc), 2);
  EXPECT_EQ(get_le16(pc.em + EM_SUM_CNT), 3);
  EXPECT_EQ(rec_hex(PCS_SUM, 3, kSumSize),
            "0300" "0000" "01000000" "0300" "00" "545354" "0000" "43420f00" "08000000");
  EXPECT_EQ(pc_sum_ref("TST", celem, 3, 2, &pc), 3);
  EXPECT_EQ(get_le16(pc.em + EM_SUM_CNT), 3);
  bool acc = false;
  for (uint32_t id = 1; id <= 4; ++id) {
    const uint8_t* r = rec_at(pc.sub[PCS_SUM], id);
    if (r != nullptr && get_le16(r + SUM_OCC) == 3) acc = r[SUM_ACC] == 1;
  }
  EXPECT_TRUE(acc);
}

// SCAN: the key fields and the byte-94 element, once per file; mode 1
// fills the header's key tables.
TEST_F(PcFld, ScanRecordsAndKeyTables) {
  uint8_t cfi[kCfiSize];
  ASSERT_EQ(pc_fi(cap, "ORDERS  ", cfi, &pc), 1);
  pc_scan(cap, &pc, cfi, 1);
  std::string all;
  for (uint32_t id = 1; id <= 5; ++id) {
    const uint8_t* r = rec_at(pc.sub[PCS_SCAN], id);
    if (r != nullptr) all += hex(r, 9) + " ";
  }
  EXPECT_EQ(all,
            "010000" "0001000000" "00 "    // KEYGRP, key 0
            "010000" "0004000000" "01 "    // ODATE, key 1
            "010000" "0005000000" "02 "    // AMOUNT, key 2
            "010003" "0006000000" "ff ");  // NOTE: byte 94
  EXPECT_EQ(bytes(pc.em + EM_KEY_ELEMS + 22, 22), "ODATE                 ");
  EXPECT_EQ(bytes(pc.em + EM_KEY_ELEMS + 3 * 22, 22), std::string(22, ' '));
  pc_scan(cap, &pc, cfi, 1);
  EXPECT_EQ(rec_at(pc.sub[PCS_SCAN], 5), nullptr);
}

// Group maps and fragment maps: a group by its members' occurrences.
TEST_F(PcFld, GroupAndFragmentMaps) {
  uint8_t grp[kCelemSize], note[kCelemSize];
  ASSERT_EQ(pc_fld("TST", "KEYGRP                ", 1, grp, &pc), 1);
  ASSERT_EQ(pc_fld("TST", "NOTE                  ", 1, note, &pc), 1);
  uint8_t pairs[32];
  EXPECT_EQ(pc_get_grp_map(&pc, grp, nullptr), 16u);
  ASSERT_EQ(pc_get_grp_map(&pc, grp, pairs), 16u);
  EXPECT_EQ(hex(pairs, 16), "00000400" "04000400" "08000200" "00000000");
  EXPECT_EQ(pc_get_grp_map(&pc, note, pairs), 8u);
  EXPECT_EQ(hex(pairs, 8), "18001000" "00000000");
  EXPECT_EQ(pc_get_grp_map(&pc, nullptr, pairs), 0u);

  FDB f;
  INIT_MAP_FDB(&f);
  ASSERT_EQ(FM_CREATE(&f, com->com_scope_lvl, 0, 0x883, 15, 15), 1) << f.fdb_stat;
  ARB* map = f.fdb_arb;
  uint32_t n = 0;
  ASSERT_EQ(pc_bld_map(&pc, grp, note, map, &n), 1);
  EXPECT_EQ(n, 4u);
  std::string all;
  for (uint32_t id = 1; id <= n; ++id) all += hex(rec_at(map, id), 14) + " ";
  EXPECT_EQ(all,
            "00000000" "18000000" "1400" "0000" "0400 "
            "04000000" "1c000000" "1500" "0000" "0400 "
            "08000000" "20000000" "1600" "0000" "0200 "
            "ffffffff" "22000000" "0000" "0000" "0600 ");
  FM_CLOSE(map, ARB_CLOSE_SCRATCH);
}

// A handle-area reference of a file never declared stops the compile.
TEST_F(PcFld, HandleAreaOfUndeclaredFileStopsTheCompile) {
  auto fn = [&] { (void)pc_get_ira(&pc, "TST", 5000002, 1, 0); };
  uint32_t res = MARK(MARK_PLAIN, [](void* arg) { (*static_cast<decltype(fn)*>(arg))(); }, &fn, ut_cleanup);
  EXPECT_EQ(res, uint32_t(INVOC_FATAL));
  EXPECT_EQ(get_le32(pc.em + EM_DLF_CNT), 0u);
}


// The fixture with a file without keys, a TOKEN design file of TST 01 with
// two values of the token name ORDSTAT, and a plain field of the group key
// with three occurrences stepped through.
const char kMore[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=TOKEN 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:94\n"
    "file TOKEN TST 01\n"
    "rec 0=u8:0 1=ORDSTAT 23=\" \" 24=u32:1 28=Open\n"
    "rec 0=u8:0 1=ORDSTAT 23=\" \" 24=u32:7 28=Closed\n"
    "filedef TST 01 NOKEYS rlen=10 number=5000005 number2=5000006 struct=9000,1\n"
    "element TST 01 FREE file=NOKEYS seq=1 number=5000005 offset=0 len=10 94=u8:0\n";

class PcFldMore : public PcFld {
 protected:
  std::string extra_dict() const override { return kMore; }
};

std::string pad22(const std::string& s) { return s + std::string(22 - s.size(), ' '); }

// The element that forms a key, by key number.
TEST_F(PcFldMore, KeyNameByKeyNumber) {
  struct Case {
    const char* file;
    int key;
    int rc;
    const char* name;
  };
  const Case cases[] = {
      {"ORDERS  ", 0, 1, "KEYGRP"}, {"ORDERS  ", 1, 1, "ODATE"}, {"ORDERS  ", 2, 1, "AMOUNT"},
      {"ORDERS  ", 5, 0, ""},       {"NOKEYS  ", 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + std::to_string(c.key));
    char name[22];
    EXPECT_EQ(pc_get_key_name(&pc, name, "TST", c.file, c.key), c.rc);
    EXPECT_EQ(std::string(name, 22), pad22(c.name));
  }
  char name[22];
  EXPECT_EQ(pc_get_key_name(&pc, name, "TST", "NOFILE  ", 0), 0);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoFile);
}

// The keys of ORDERS seen from a member of the group key, from the date
// key and from a field of no key; a work field has no file.
TEST_F(PcFldMore, KeyInfoOfAField) {
  uint8_t t[kKeyInfoKeys * kKeyInfoSize];
  ASSERT_EQ(pc_key_info(t, &pc, "TST", pad22("PART-B").c_str()), 1);
  // key, segment, same length, 0, offset, segments, name
  EXPECT_EQ(hex(t, 8), "00010000" "0800" "0300");  // PART-B: the third segment of key 0, at 8
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t) + KINFO_NAME, 22), pad22("KEYGRP"));
  EXPECT_EQ(hex(t + kKeyInfoSize, 8), "01000000" "0000" "0200");
  EXPECT_EQ(hex(t + 2 * kKeyInfoSize, 8), "02000000" "0000" "0100");
  EXPECT_EQ(t[3 * kKeyInfoSize], 255);
  EXPECT_EQ(t[16 * kKeyInfoSize], 255);
  ASSERT_EQ(pc_key_info(t, &pc, "TST", pad22("ODATE").c_str()), 1);
  EXPECT_EQ(hex(t + kKeyInfoSize, 8), "01010100" "0000" "0200");  // the date part, the key's own length
  ASSERT_EQ(pc_key_info(t, &pc, "TST", pad22("NOTE").c_str()), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k * kKeyInfoSize + KINFO_SEG], 0) << k;
  EXPECT_EQ(pc_key_info(t, &pc, "TST", pad22("WTOTAL").c_str()), 0);
  EXPECT_EQ(pc_key_info(t, &pc, "TST", pad22("NOSUCH").c_str()), 0);
  EXPECT_EQ(t[0], 255);
}

// Token values by their text; blank or unknown texts give -1.
TEST_F(PcFldMore, TokenValueByText) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {{"Open", 1}, {"Closed", 7}, {"Lost", -1}, {"", -1}};
  for (const Case& c : cases) {
    std::string text = c.text + std::string(30 - std::strlen(c.text), ' ');
    EXPECT_EQ(lookup_token_value("TST", "01", reinterpret_cast<const uint8_t*>(pad22("ORDSTAT").data()),
                                 reinterpret_cast<const uint8_t*>(text.data())),
              c.value)
        << c.text;
  }
}

// One PROCESS or FILE record each, and the status of one that is missing.
TEST_F(PcFldMore, DesignRecordsOneAtATime) {
  uint32_t st = 0;
  const uint8_t* f = pc_get_dfi("TST", "01", "NOKEYS  ", &st);
  ASSERT_NE(f, nullptr) << st;
  EXPECT_EQ(get_le16(f + 98), 10);
  EXPECT_EQ(pc_get_dfi("TST", "01", "NOFILE  ", &st), nullptr);
  EXPECT_EQ(st, uint32_t(FI_NOF));
  std::string name30 = "NOPROC" + std::string(24, ' ');
  st = 0;
  EXPECT_EQ(pc_get_dproc("TST", "01", PT_INPUT, reinterpret_cast<const uint8_t*>(name30.data()), &st), nullptr);
  EXPECT_NE(st, 0u);
}

// The walk of a group's members, with occurrences stepped or not, of a
// file's elements, and of a single field; classes that cannot be walked.
TEST_F(PcFldMore, ElementWalks) {
  struct Case {
    const char* name;
    uint8_t occ_sw;
    const char* steps;  // name and occurrence of each step after the start
  };
  const Case cases[] = {
      {"KEYGRP", 0, "PART-A:1 PART-B:1 "},
      {"KEYGRP", 1, "PART-A:1 PART-A:2 PART-B:1 "},
      {"NOKEYS", 0, "FREE:1 "},
      {"PART-A", 1, "PART-A:2 "},
      {"PART-A", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.occ_sw));
    PcElemWalk w{};
    std::memcpy(w.ap, "TST", 3);
    std::memcpy(w.ver, "01", 2);
    std::memcpy(w.name, pad22(c.name).data(), 22);
    w.occ_sw = c.occ_sw;
    ASSERT_EQ(pc_get_next_elem(0, &w), 1);
    EXPECT_EQ(w.arb, nullptr);
    ASSERT_EQ(pc_get_next_elem(1, &w), 1);
    std::string steps;
    for (int i = 0; i < 10 && pc_get_next_elem(2, &w); ++i) {
      std::string n(reinterpret_cast<const char*>(w.rec + delem_off::name), 22);
      steps += n.substr(0, n.find(' ')) + ":" + std::to_string(w.occ) + " ";
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(w.arb, nullptr);
    EXPECT_EQ(pc_get_next_elem(2, &w), 0);
  }
  PcElemWalk w{};
  std::memcpy(w.ap, "TST", 3);
  std::memcpy(w.ver, "01", 2);
  std::memcpy(w.name, pad22("NOSUCH").data(), 22);
  EXPECT_EQ(pc_get_next_elem(1, &w), 0);
  EXPECT_EQ(w.arb, nullptr);
}

}  // namespace
