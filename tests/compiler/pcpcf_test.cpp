// The principal file of a process: the PCF header fields, access and
// sharing of its compiled file record, the map field's group map, the PCF
// key records, the CFLD records of the PCF form with related fields, and
// the CV records of the primary key, on the fixture dictionary of TST 01
// with a second file STAMPED that names stamp, flag and counter fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcpcf.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pccmpl_fixture.h"
#include "pcfld_fixture.h"
#include "rtlib/rtlib_testseam.h"

namespace {

// STAMPED: key 0 a group of three segments (SK-A twice, SK-B), key 1 one
// segment; the FILE words name the creator's user stamp (CUSER), the two
// date stamps (CDATE, MDATE), the delete flag (DELFLG), the usage counter
// (USES, a binary token field) and the field of word 152 (F152, packed);
// word 144 and the changer's user stamp name nothing. RELNOTE names the
// related field NOTE of ORDERS, BADREL a field that does not exist.
// BADSTAMP: a creation date stamp whose mask does not compile. SEQF: a
// sequential file without keys or stamps.
const char kStamped[] =
    "filedef TST 01 STAMPED rlen=56 number=5000003 number2=5000004 struct=9000,1 keys=2 "
    "181=u8:3 182=u8:1 232=u32:1 236=u32:4 140=u32:8 144=u32:0 148=u32:9 152=u32:10 "
    "156=u32:6 160=u32:7 164=u32:5 168=u32:0 116=u32:0 120=u32:0 172=u32:0 176=u32:0\n"
    "element TST 01 SKEY file=STAMPED seq=1 number=5000003 kind=2 offset=0 len=8 keytype=1 keyno=0 "
    "28=SK-B 191=+ 192=\" \" 94=u8:0 label=\"Stamped key\"\n"
    "element TST 01 SK-A file=STAMPED seq=2 number=5000003 offset=0 len=3 occ=2 300=u16:60 191=+ 94=u8:0 "
    "label=\"Part A\" changed=11,12\n"
    "element TST 01 SK-B file=STAMPED seq=3 number=5000003 offset=6 len=2 300=u16:62 191=+ 94=u8:0\n"
    "element TST 01 SALT file=STAMPED seq=4 number=5000003 offset=8 len=4 keytype=1 keyno=1 300=u16:63 "
    "191=+ 192=1 94=u8:0\n"
    "element TST 01 CUSER file=STAMPED seq=5 number=5000003 offset=12 len=8 300=u16:64 94=u8:0\n"
    "element TST 01 CDATE file=STAMPED seq=6 number=5000003 offset=20 len=4 type=7 mask=08070605 digits=8 "
    "decimals=5 300=u16:65 94=u8:0\n"
    "element TST 01 MDATE file=STAMPED seq=7 number=5000003 offset=24 len=4 type=7 mask=080706 digits=8 "
    "decimals=6 300=u16:66 94=u8:0\n"
    "element TST 01 DELFLG file=STAMPED seq=8 number=5000003 offset=28 len=1 300=u16:67 94=u8:0\n"
    "element TST 01 USES file=STAMPED seq=9 number=5000003 offset=29 len=2 type=5 300=u16:68 94=u8:0 "
    "28=USESTOK 578=u16:10\n"
    "element TST 01 F152 file=STAMPED seq=10 number=5000003 offset=31 len=4 type=8 digits=7 300=u16:69 "
    "94=u8:0\n"
    "element TST 01 RELNOTE file=STAMPED seq=11 number=5000003 offset=35 len=16 300=u16:70 94=u8:0 "
    "255=TST 266=NOTE\n"
    "element TST 01 BADREL file=STAMPED seq=12 number=5000003 offset=51 len=5 300=u16:71 94=u8:0 "
    "255=TST 266=NOSUCH\n"
    "filedef TST 01 BADSTAMP rlen=4 number=5000007 number2=5000008 struct=9000,1 org=2 156=u32:1\n"
    "element TST 01 BDATE file=BADSTAMP seq=1 number=5000007 offset=0 len=4 type=7 mask=06/~X/8877 digits=8 "
    "decimals=5 94=u8:0\n"
    "filedef TST 01 SEQF rlen=10 number=5000005 number2=5000006 struct=9000,1 org=2\n"
    "element TST 01 SEQTEXT file=SEQF seq=1 number=5000005 offset=0 len=10 94=u8:0\n";

class PcPcf : public PcFld {
 protected:
  std::string extra_dict() const override { return kStamped; }
  void SetUp() override {
    PcFld::SetUp();
    if (HasFatalFailure()) return;
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    std::memset(pc.dproc, ' ', kDprocSize);
    std::memcpy(pc.dproc + 106, "111", 3);
  }
  void TearDown() override {
    rtinit_reset_for_tests();
    PcFld::TearDown();
  }
  std::vector<std::string> errors() { return cmpl_errors(nullptr); }
  // Declares the file and compiles it as the PCF of a process of the type.
  int pcf(const char* file8, uint8_t type) {
    pc.em[EM_PROC_TYPE] = type;
    if (pc_fi(cap, file8, cfi, &pc) != 1) return -1;
    return pc_pcf(cap, cfi, &pc);
  }
  // The stored CFI record of the file.
  const uint8_t* stored_cfi(const char* file8) {
    for (uint32_t id = 1; const uint8_t* r = rec_at(pc.sub[PCS_CFI], id); ++id)
      if (std::memcmp(r + CFI_NAME, file8, 8) == 0) return r;
    return nullptr;
  }
  // The records of a sub-file in hex, len bytes each, separated by blanks.
  std::string all_hex(ARB* arb, size_t len) {
    std::string all;
    for (uint32_t id = 1; arb != nullptr; ++id) {
      const uint8_t* r = rec_at(arb, id);
      if (r == nullptr) break;
      all += hex(r, len) + " ";
    }
    return all;
  }
  uint8_t cfi[kCfiSize];
};

std::string pcf_pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The header fields of STAMPED: offsets, the date stamps with their
// compiled masks and parts, the counter and word-152 fields with type and
// length, and -1 where the FILE record names nothing.
TEST_F(PcPcf, HeaderFieldsOfTheStampedFile) {
  ASSERT_EQ(pcf("STAMPED ", PT_ACTION), 1);
  const uint8_t* em = pc.em;
  EXPECT_EQ(hex(em + EM_PCF_USER_ADD, 8), "0c000000" "ffffffff");
  // CDATE: offset 20, type 7, length 4, mask length 60, "~8Z~7Z~6Z~5Z", parts 8..5.
  EXPECT_EQ(hex(em + EM_PCF_DATE_ADD, 10), "14000000" "07" "00" "0400" "3c00");
  EXPECT_EQ(bytes(em + EM_PCF_DATE_ADD + PCFS_MSK, 12), "~8Z~7Z~6Z~5Z");
  EXPECT_EQ(hex(em + EM_PCF_DATE_ADD + PCFS_PARTS, 6), "08050001" "0000");
  EXPECT_EQ(hex(em + EM_PCF_DATE_CHG, 10), "18000000" "07" "00" "0400" "3c00");
  EXPECT_EQ(bytes(em + EM_PCF_DATE_CHG + PCFS_MSK, 9), "~8Z~7Z~6Z");
  EXPECT_EQ(hex(em + EM_PCF_DATE_CHG + PCFS_PARTS, 4), "08060001");
  EXPECT_EQ(hex(em + EM_PCF_DEL_FLAG, 8), "1c000000" "ffffffff");
  // USES: offset 29, binary, 2 bytes; F152: offset 31, packed, 4 bytes.
  EXPECT_EQ(hex(em + EM_PCF_USAGE, 16), "1d000000" "05" "00" "0200" "1f000000" "08" "00" "0400");
  EXPECT_EQ(get_le16(em + EM_PCF_RLEN), 56);
  EXPECT_EQ(get_le16(em + EM_MAP_CNST), kCnstNone16);
  EXPECT_EQ(bytes(em + EM_MAP_NAME, 22), std::string(22, ' '));
  // Key tables: the labels and names of keys 0 and 1.
  EXPECT_EQ(bytes(em + EM_KEY_LABELS, 30), pcf_pad("Stamped key", 30));
  EXPECT_EQ(bytes(em + EM_KEY_ELEMS, 22), pcf_pad("SKEY", 22));
  EXPECT_EQ(bytes(em + EM_KEY_ELEMS + 22, 22), pcf_pad("SALT", 22));
  // The token field's CTOK record.
  EXPECT_EQ(all_hex(pc.sub[PCS_CTOK], kCtokSize), hex(reinterpret_cast<const uint8_t*>("TST\0USESTOK               \0\0"), 28) + " ");
}

// A FILE record without stamp elements leaves all eight offsets at -1.
TEST_F(PcPcf, NoStampElementsLeavesEveryOffsetAtMinusOne) {
  std::memset(pc.em + EM_PCF_STAMPS, 0x55, size_t(EM_KEY_LABELS - EM_PCF_STAMPS));
  ASSERT_EQ(pcf("ORDERS  ", PT_ACTION), 1);
  for (int off : {EM_PCF_USER_ADD, EM_PCF_USER_CHG, EM_PCF_DATE_ADD, EM_PCF_DATE_CHG, EM_PCF_DEL_FLAG, EM_PCF_FLD_144,
                  EM_PCF_USAGE, EM_PCF_FLD_152})
    EXPECT_EQ(get_le32(pc.em + off), 0xFFFFFFFFu) << off;
  EXPECT_EQ(get_le16(pc.em + EM_PCF_RLEN), 40);
}

// Access bits by process type and PROCESS bytes 106-108, and the share
// byte by PROCESS byte 110, in the caller's copy and the stored record.
TEST_F(PcPcf, AccessAndSharing) {
  struct Case {
    uint8_t type;
    const char* rights;  // PROCESS bytes 106-108
    char share;          // PROCESS byte 110
    uint8_t acc, shr;
  };
  const Case cases[] = {
      {PT_INPUT, "111", ' ', 15, 15},  {PT_INPUT, "000", ' ', 1, 15},  {PT_TBLSRC, "101", ' ', 7, 15},
      {PT_TBLSRC, "010", '0', 9, 0},   {PT_OUTPUT, "111", ' ', 1, 15}, {PT_ACTION, "111", '0', 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.rights + " " + c.share);
    TearDown();
    SetUp();
    std::memcpy(pc.dproc + 106, c.rights, 3);
    pc.dproc[110] = uint8_t(c.share);
    ASSERT_EQ(pcf("SEQF    ", c.type), 1);
    EXPECT_EQ(cfi[CFI_FDB + fdbfmt::kAcc], c.acc);
    EXPECT_EQ(cfi[CFI_FDB + fdbfmt::kShr], c.shr);
    const uint8_t* r = stored_cfi("SEQF    ");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[CFI_FDB + fdbfmt::kAcc], c.acc);
    EXPECT_EQ(r[CFI_FDB + fdbfmt::kShr], c.shr);
  }
}

// The map field: a file field stores its group map as a constant; a work
// field stores none, and both names are recorded.
TEST_F(PcPcf, MapFieldGroupMap) {
  std::memcpy(pc.dproc + 155, pcf_pad("KEYGRP", 22).data(), 22);
  ASSERT_EQ(pcf("ORDERS  ", PT_ACTION), 1);
  uint16_t ref = get_le16(pc.em + EM_MAP_CNST);
  ASSERT_NE(ref, kCnstNone16);
  const uint8_t* map = rec_at(pc.sub[PCS_CNST], ref);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(hex(map, 16), "00000400" "04000400" "08000200" "00000000");
  EXPECT_EQ(bytes(pc.em + EM_MAP_NAME, 22), pcf_pad("KEYGRP", 22));

  TearDown();
  SetUp();
  std::memcpy(pc.dproc + 155, pcf_pad("WTOTAL", 22).data(), 22);
  ASSERT_EQ(pcf("ORDERS  ", PT_ACTION), 1);
  EXPECT_EQ(get_le16(pc.em + EM_MAP_CNST), kCnstNone16);
  EXPECT_EQ(bytes(pc.em + EM_MAP_NAME, 22), pcf_pad("WTOTAL", 22));
}

// PCF key records: one per segment of every key, in key order; keys of
// three and one segments give four records.
TEST_F(PcPcf, KeyRecordsPerSegment) {
  struct Case {
    const char* file;
    const char* records;
  };
  const Case cases[] = {
      {"STAMPED ", "00003c0000000000 00003d0000000000 00003e0000000000 01003f0000000000 "},
      {"ORDERS  ", "0000140000000000 0000150000000000 0000160000000000 01001e0000000000 01001f0000000000 "
                   "0200280000000000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    ASSERT_EQ(pc_fi(cap, c.file, cfi, &pc), 1);
    ASSERT_EQ(bld_seg_fi(&pc, cfi), 1);
    EXPECT_EQ(all_hex(pc.sub[PCS_PCF_KEY], kPcfKeySize), std::string(c.records)) << c.file;
  }
}

// CFLD records of the PCF form: an INPUT process takes the plain fields
// only; an OUTPUT process takes all of them and the byte-94 fields of the
// related file, and a related field that does not resolve is a compile
// error that names the element.
TEST_F(PcPcf, FieldRecordsOfThePcfForm) {
  ASSERT_EQ(pcf("STAMPED ", PT_INPUT), 1);
  ARB* cfld = pc.sub[PCS_CFLD];
  std::string names;
  for (uint32_t id = 1; const uint8_t* r = rec_at(cfld, id); ++id) names += bytes(r + CFLD_NAME, 8) + "|";
  EXPECT_EQ(names, "SK-A    |SK-B    |SALT    |CUSER   |CDATE   |MDATE   |DELFLG  |USES    |F152    |RELNOTE |BADREL  |");
  // SK-A: TST, name, 2 occurrences, the ELEMENT words at 76 (11, 12), area
  // code, 0, offset 0, 0, byte 94, the label.
  EXPECT_EQ(hex(rec_at(cfld, 1), 47), hex(reinterpret_cast<const uint8_t*>("TST"), 3) +
                                          hex(reinterpret_cast<const uint8_t*>(pcf_pad("SK-A", 22).data()), 22) +
                                          "00" "0200" "0b000000" "0c000000" "434b4c00" "0000" "0000" "0000" "00");
  EXPECT_EQ(bytes(rec_at(cfld, 1) + CFLD_LABEL, 30), pcf_pad("Part A", 30));
  EXPECT_EQ(errors().size(), 0u);

  TearDown();
  SetUp();
  ASSERT_EQ(pcf("STAMPED ", PT_OUTPUT), 1);
  cfld = pc.sub[PCS_CFLD];
  names.clear();
  for (uint32_t id = 1; const uint8_t* r = rec_at(cfld, id); ++id) names += bytes(r + CFLD_NAME, 8) + "|";
  EXPECT_EQ(names, "SKEY    |SK-A    |SK-B    |SALT    |CUSER   |CDATE   |MDATE   |DELFLG  |USES    |F152    |RELNOTE |"
                   "BADREL  |NOTE    |");
  // NOTE of ORDERS: no occurrences, byte 94 = 3.
  const uint8_t* note = rec_at(cfld, 13);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(hex(note + CFLD_OCC, 21), "0000" "00000000" "00000000" "414b4c00" "0000" "1800" "0000" "03");
  // ORDERS is declared deferred with read access.
  const uint8_t* orders = stored_cfi("ORDERS  ");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders[CFI_FDB + fdbfmt::kAcc], PC_ACC_READ);
  EXPECT_EQ(get_le32(orders + CFI_FDB + fdbfmt::kOpt), kCfiDeferred);
  std::vector<std::string> errs = errors();
  ASSERT_EQ(errs.size(), 1u);
  auto r = reinterpret_cast<const uint8_t*>(errs[0].data());
  EXPECT_EQ(get_le32(r + cmplerr_off::msg_no), kPcMsgBadRelated);
  EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_PROCESS);
  EXPECT_EQ(bytes(r + cmplerr_off::name, 22), pcf_pad("BADREL", 22));
}

// The CV records of an ACTION process on an INDEXED file: one conversion
// block per plain member of the group key; none with the header switch at
// 1522 set or on a SEQUENTIAL file, and none for other process types.
TEST_F(PcPcf, ConversionBlocksOfThePrimaryKey) {
  ASSERT_EQ(pcf("ORDERS  ", PT_ACTION), 1);
  ARB* cv = emrec_arb(pc.em, EM_CV_H);
  ASSERT_NE(cv, nullptr);
  // PART-A: no value yet, internal length 4, ALPHA, one row of 4
  // characters, the alpha area (blank mask, its token source the element
  // itself), status 1, row stride 4.
  const uint8_t* a = rec_at(cv, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(hex(a, 36), "00000000" "00000000" "00000000" "01000000" "0400" "01" "00" "00000000" "01000000" "04000000"
                        "0400" "0000");
  EXPECT_EQ(hex(a + 36, 4), "00010120");
  EXPECT_EQ(bytes(a + 40, 60), std::string(60, ' '));
  // The alpha area from 64: set to 1, no token group, source kind none,
  // "TST" and the element's name, its input code (blank), no token text.
  EXPECT_EQ(hex(a + 100, 12), "01000000" "00000000" "ff" "545354");
  EXPECT_EQ(bytes(a + 112, 22), pcf_pad("PART-A", 22));
  EXPECT_EQ(hex(a + 134, 2), "2000");
  // status 1, row stride 4, blank input allowed.
  EXPECT_EQ(hex(a + 172, 28), "01000000" "00000000" "04000000" "01000000" "00000000" "00000000" "00000000");
  // PART-B: the same with its length 2 and its own name.
  const uint8_t* b = rec_at(cv, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(get_le16(b + 16), 2);
  EXPECT_EQ(get_le32(b + 28), 2u);
  EXPECT_EQ(bytes(b + 112, 22), pcf_pad("PART-B", 22));
  EXPECT_EQ(rec_at(cv, 3), nullptr);

  struct Case {
    const char* file;
    uint8_t type;
    uint8_t sw1522;
  };
  const Case none[] = {{"ORDERS  ", PT_ACTION, 1}, {"SEQF    ", PT_UPDATE, 0}, {"ORDERS  ", PT_OUTPUT, 0}};
  for (const Case& c : none) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.type));
    TearDown();
    SetUp();
    pc.em[EM_SW_376] = c.sw1522;
    ASSERT_EQ(pcf(c.file, c.type), 1);
    EXPECT_EQ(get_le32(pc.em + EM_CV_H), 0u);
  }
}

// Name errors: a file without its FILE record, whose header fields name
// no field.
TEST_F(PcPcf, MissingFileRecordIsANameError) {
  std::memset(cfi, 0, kCfiSize);
  std::memcpy(cfi + CFI_AP, "TST", 3);
  std::memcpy(cfi + CFI_NAME, "NOFILE  ", 8);
  EXPECT_EQ(pc_pcf(cap, cfi, &pc), 0);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoFile);
  // No field of the record is named: nothing would be stamped at offset 0.
  for (int off : {EM_PCF_USER_ADD, EM_PCF_USER_CHG, EM_PCF_DATE_ADD, EM_PCF_DATE_CHG, EM_PCF_DEL_FLAG, EM_PCF_FLD_144,
                  EM_PCF_USAGE, EM_PCF_FLD_152})
    EXPECT_EQ(get_le32(pc.em + off), 0xFFFFFFFFu) << off;
}


// A date stamp whose mask does not compile stops the compile.
TEST_F(PcPcf, BadDateStampMaskStopsTheCompile) {
  pc.em[EM_PROC_TYPE] = PT_ACTION;
  ASSERT_EQ(pc_fi(cap, "BADSTAMP", cfi, &pc), 1);
  ut_dbg[0] = '\0';
  auto fn = [&] { (void)pc_pcf(cap, cfi, &pc); };
  uint32_t res = MARK(MARK_PLAIN, [](void* arg) { (*static_cast<decltype(fn)*>(arg))(); }, &fn, ut_cleanup);
  EXPECT_EQ(res, uint32_t(INVOC_FATAL));
  EXPECT_STREQ(ut_dbg, "pc_pcf() - bad date stamp mask");
}

}  // namespace
