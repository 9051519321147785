// kivo-mkdata's filedef and element lines of a compiled application
// version: the design records they write are compiled through DD_CMPL, and
// what a line states of the compiled records is checked after.
#include <map>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/layouts.h"

namespace {

class DdMkdata : public DdCompile {
 protected:
  static std::string load_text(const std::string& text) {
    std::string err;
    mkdata_load_text(text, &err);
    return err;
  }
  static std::vector<uint8_t> file_rec(const char* name) {
    for (auto& r : records(INIT_DFI_FDB, kDfileSize))
      if (std::memcmp(r.data(), pad(name, 8).data(), 8) == 0) return r;
    return {};
  }
};

// An indexed file with a binary primary key and an alpha alternate key, a
// work date with a stated number and a work field without one.
constexpr const char* kMkdataDesign =
    "compile TST 01\n"
    "filedef TST 01 CUST number=11 rlen=14 keys=2\n"
    "element TST 01 CU-NO file=CUST seq=1 type=5 digits=9 keyno=0 offset=0 len=4\n"
    "element TST 01 CU-NAME file=CUST seq=2 len=10 keyno=1 offset=4 init=NEW\n"
    "element TST 01 DUE work=1 number=31 type=7 mask=08070605 len=4\n"
    "element TST 01 NOTE work=1 len=10\n";

TEST_F(DdMkdata, FiledefAndElementLinesCompile) {
  ASSERT_EQ(load_text(kMkdataDesign), "");
  const std::vector<uint8_t> fi = file_rec("CUST");
  ASSERT_EQ(fi.size(), kDfileSize);
  EXPECT_EQ(get_le32(fi.data() + dfile_off::number), 11u);
  EXPECT_NE(get_le32(fi.data() + dfile_off::number2), 11u);
  EXPECT_EQ(get_le16(fi.data() + dfile_lay::rlen), 14);
  EXPECT_EQ(fi[dfile_lay::key_count], 2);
  const std::vector<uint8_t> name = element("CU-NAME");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(get_le16(name.data() + delem_off::offset), 4);
  EXPECT_EQ(get_le32(name.data() + delem_off::area), 11u);
  const std::vector<uint8_t> due = element("DUE");
  ASSERT_FALSE(due.empty());
  EXPECT_EQ(get_le32(due.data() + delem_off::area), 31u);
  EXPECT_EQ(due[delem_off::type], 7);
  // The numbers held for DUE's compile were given back: NOTE takes the
  // lowest free one.
  const std::vector<uint8_t> note = element("NOTE");
  ASSERT_FALSE(note.empty());
  EXPECT_EQ(get_le32(note.data() + delem_off::area), get_le32(fi.data() + dfile_off::number2) == 1 ? 2u : 1u);
  // The INITIAL records are the compile's.
  const auto init = init_recs("CUST");
  ASSERT_EQ(init.size(), 2u);
  EXPECT_EQ(std::string(init[0].begin() + 13 + 4, init[0].begin() + 13 + 7), "NEW");
}

// Gaps before stated offsets and after the last field up to the stated
// record length are filled: the fields after a filler move one place on.
TEST_F(DdMkdata, GapsInAStatedLayoutGetFillerFields) {
  ASSERT_EQ(load_text("compile TST 01\n"
                      "filedef TST 01 GAPS rlen=40\n"
                      "element TST 01 G-NO file=GAPS seq=1 type=5 keyno=0 offset=0 len=4\n"
                      "element TST 01 G-NAME file=GAPS seq=2 len=10 offset=12\n"
                      "element TST 01 G-CODE file=GAPS seq=3 len=2 offset=24\n"),
            "");
  const std::vector<uint8_t> fi = file_rec("GAPS");
  ASSERT_EQ(fi.size(), kDfileSize);
  EXPECT_EQ(get_le16(fi.data() + dfile_lay::rlen), 40);
  struct Placed {
    const char* name;
    uint16_t offset, length;
    uint32_t seq;
  };
  const Placed kPlaced[] = {{"G-NO", 0, 4, 1},           {"GAPS-FILL-4", 4, 8, 2}, {"G-NAME", 12, 10, 3},
                            {"GAPS-FILL-22", 22, 2, 4}, {"G-CODE", 24, 2, 5},     {"GAPS-FILL-26", 26, 14, 6}};
  for (const Placed& p : kPlaced) {
    const std::vector<uint8_t> e = element(p.name);
    ASSERT_FALSE(e.empty()) << p.name;
    EXPECT_EQ(get_le16(e.data() + delem_off::offset), p.offset) << p.name;
    EXPECT_EQ(get_le16(e.data() + delem_off::length), p.length) << p.name;
    EXPECT_EQ(get_le32(e.data() + dfield_off::seq), p.seq) << p.name;
  }
}

// A BINARY with toklen= takes its own name's tokens: the made domain is
// alpha of that width, stored as token numbers.
TEST_F(DdMkdata, ATokenWidthMakesATokenCodedDomain) {
  ASSERT_EQ(load_text("compile TST 01\n"
                      "file TOKEN TST 01\n"
                      "rec 0=u8:0 1=STATE 24=u32:1 28=Open\n"
                      "rec 0=u8:0 1=STATE 24=u32:2 28=Closed\n"
                      "filedef TST 01 TOKS\n"
                      "element TST 01 T-NO file=TOKS seq=1 type=5 keyno=0 len=4\n"
                      "element TST 01 STATE file=TOKS seq=2 type=5 toklen=6 offset=4 len=1\n"),
            "");
  const std::vector<uint8_t> e = element("STATE");
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[delem_off::type], 5);
  EXPECT_EQ(get_le16(e.data() + delem_off::tok_len), 6);
  EXPECT_EQ(get_le16(e.data() + delem_off::length), 1);
  // A width the compile does not give is refused.
  EXPECT_EQ(load_text("compile TST 01\n"
                      "filedef TST 01 TOKS2\n"
                      "element TST 01 T2-NO file=TOKS2 seq=1 type=5 keyno=0 len=4\n"
                      "element TST 01 NAME2 file=TOKS2 seq=2 len=8 toklen=6\n")
                .rfind("line 4: the compile gives toklen 0, the line states toklen=6", 0),
            0u);
}

// A number's stored width comes from its range: three digits need two
// bytes unless the range ends at 255, five digits four unless it ends at
// 65535; a mask with a sign makes it signed, so -1 is all ones. A group of
// one-byte numbers is a text field whose images are zero bytes.
TEST_F(DdMkdata, ARangeAndASignedMaskGiveTheStoredWidthAndTheValues) {
  ASSERT_EQ(load_text("compile TST 01\n"
                      "filedef TST 01 NUMS kind=0 org=1\n"
                      "element TST 01 N-THREE file=NUMS seq=1 type=5 digits=3\n"
                      "element TST 01 N-BYTE file=NUMS seq=2 type=5 digits=3 rng2kind=4 rng2=255 init=255 null=255\n"
                      "element TST 01 N-SIGNED file=NUMS seq=3 type=5 mask=-9 init=-1 null=-1 586=1\n"
                      "element TST 01 N-WORD file=NUMS seq=4 type=5 mask=-9999999999 init=-1 586=1\n"
                      "element TST 01 N-NONE file=NUMS seq=5 type=5 digits=5 rng2kind=4 rng2=65535 init=65535\n"
                      "element TST 01 N-MASK file=NUMS seq=6 kind=2 last=N-MASK-BYTE\n"
                      "element TST 01 N-MASK-BYTE file=NUMS seq=7 type=5 digits=3 rng2kind=4 rng2=255 occ=4\n"),
            "");
  struct Width {
    const char* name;
    uint16_t offset, length;
    char sign;  // 0: a group header, not a number
  };
  const Width kWidths[] = {{"N-THREE", 0, 2, '0'}, {"N-BYTE", 2, 1, '0'}, {"N-SIGNED", 3, 1, '1'},
                           {"N-WORD", 4, 4, '1'},  {"N-NONE", 8, 2, '0'}, {"N-MASK", 10, 4, 0}};
  for (const Width& w : kWidths) {
    const std::vector<uint8_t> e = element(w.name);
    ASSERT_FALSE(e.empty()) << w.name;
    EXPECT_EQ(get_le16(e.data() + delem_off::offset), w.offset) << w.name;
    EXPECT_EQ(get_le16(e.data() + delem_off::length), w.length) << w.name;
    if (w.sign != 0) {
      EXPECT_EQ(e[delem_off::sign], w.sign) << w.name;
    }
  }
  EXPECT_EQ(element("N-MASK")[delem_off::type], 1);
  const auto init = init_recs("NUMS");
  ASSERT_EQ(init.size(), 2u);
  const std::vector<uint8_t> initial(init[0].begin() + 13, init[0].end());
  const std::vector<uint8_t> nulls(init[1].begin() + 13, init[1].end());
  EXPECT_EQ(initial, (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0}));
  EXPECT_EQ(nulls, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Fields over one record area: a group header names its last field with
// last=, a substring its base with base= (its start and length are the
// FIELD record's words at 50 and 52).
TEST_F(DdMkdata, AGroupAndSubstringsLayFieldsOverOneArea) {
  ASSERT_EQ(load_text("compile TST 01\n"
                      "filedef TST 01 AREA org=2 rlen=12\n"
                      "element TST 01 A-ALL file=AREA seq=1 kind=2 last=A-TWO offset=0 len=12\n"
                      "element TST 01 A-ONE file=AREA seq=2 len=4 type=5 offset=0\n"
                      "element TST 01 A-TWO file=AREA seq=3 len=8 offset=4\n"
                      "element TST 01 A-MID file=AREA seq=4 kind=4 base=A-ALL 50=u16:3 52=u16:6\n"),
            "");
  struct Placed {
    const char* name;
    uint8_t kind, type;
    uint16_t offset, length;
  };
  const Placed kPlaced[] = {{"A-ALL", 2, 1, 0, 12}, {"A-ONE", 1, 5, 0, 4}, {"A-TWO", 1, 1, 4, 8}, {"A-MID", 4, 1, 2, 6}};
  for (const Placed& p : kPlaced) {
    const std::vector<uint8_t> e = element(p.name);
    ASSERT_FALSE(e.empty()) << p.name;
    EXPECT_EQ(e[delem_off::kind], p.kind) << p.name;
    EXPECT_EQ(e[delem_off::type], p.type) << p.name;
    EXPECT_EQ(get_le16(e.data() + delem_off::offset), p.offset) << p.name;
    EXPECT_EQ(get_le16(e.data() + delem_off::length), p.length) << p.name;
  }
}

// A work field another description left to a session's DD_CMPL stays
// uncompiled through a later description's compile run, and takes none
// of the numbers that run states.
TEST_F(DdMkdata, WorkFieldsLeftToASessionStayUncompiled) {
  ASSERT_EQ(load_text("domain TST 01 LATER-TEXT type=4 storage=1 len=6\n"
                      "field TST 01 W-LATER work=1 domain=LATER-TEXT\n"),
            "");
  ASSERT_EQ(load_text("compile TST 01\n"
                      "element TST 01 W-NOW work=1 number=2 len=4\n"),
            "");
  const std::vector<uint8_t> now = element("W-NOW");
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(get_le32(now.data() + delem_off::area), 2u);
  EXPECT_TRUE(element("W-LATER").empty());
  bool kept = false;
  for (const auto& r : records(INIT_DFLD_FDB, kDfieldSize))
    if (std::string(reinterpret_cast<const char*>(r.data()) + dfield_off::name, 22) == pad("W-LATER", 22))
      kept = get_le32(r.data() + dfield_off::compiled) == 0xFFFFFFFFu;
  EXPECT_TRUE(kept);
}

// Each refusal names the line and what the compile gave.
struct Refusal {
  const char* design;
  const char* said;
};
const Refusal kRefusals[] = {
    {"compile TST 01\n"
     "filedef TST 01 CUST1\n"
     "element TST 01 A-NO file=CUST1 seq=1 type=5 keyno=0\n"
     "element TST 01 A-NAME file=CUST1 seq=2 len=10 offset=2\n",
     "line 4: the compile gives offset 4, the line states offset=2"},
    {"compile TST 01\n"
     "filedef TST 01 CUST2\n"
     "element TST 01 B-NO file=CUST2 seq=1 type=5 keyno=0 len=8\n",
     "line 3: the compile gives len 4, the line states len=8"},
    {"compile TST 01\n"
     "filedef TST 01 CUST3 compiled=9000,1\n",
     "line 2: compiled= is the compile's own for a compiled file: compiled=9000,1"},
    {"compile TST\n", "line 1: compile AP VER [stamp=DAY,HUNDREDTHS] expected"},
    {"compile TST 01 stamp=9000\n", "line 1: stamp=DAY,HUNDREDTHS expected: stamp=9000"},
    {"compile TST 01 when=9000,1\n", "line 1: stamp=DAY,HUNDREDTHS expected: when=9000,1"},
    {"compile TST 01\n"
     "element TST 01 E-NO work=1 domain=ABCDEFGHIJKLMNOPQRSTUVW\n",
     "line 2: domain name longer than 22 characters: ABCDEFGHIJKLMNOPQRSTUVW"},
    // A filler never replaces a field or domain of the designer's.
    {"compile TST 01\n"
     "filedef TST 01 CLASH\n"
     "element TST 01 C-NO file=CLASH seq=1 type=5 keyno=0\n"
     "element TST 01 C-NAME file=CLASH seq=2 len=10 offset=8\n"
     "filedef TST 01 OTHER\n"
     "element TST 01 CLASH-FILL-4 file=OTHER seq=1 type=5 keyno=0\n",
     "line 2: cannot write the filler field CLASH-FILL-4: its name is taken"},
    // A filler that takes the next field past 32767 bytes fails the file.
    {"compile TST 01\n"
     "filedef TST 01 HUGE\n"
     "element TST 01 H-NO file=HUGE seq=1 type=5 keyno=0\n"
     "element TST 01 H-NAME file=HUGE seq=2 len=10 offset=40000\n",
     "line 2: the compile of H-NAME fails: ERROR - Text does not fit the field (100690)"},
    // The message's text names the object its record names.
    {"compile TST 01\n"
     "filedef TST 01 NOFIELDS org=1\n",
     "line 2: the compile of NOFIELDS fails: ERROR - File NOFIELDS has no fields (100260)"},
    // An indexed file without a primary key does not compile.
    {"compile TST 01\n"
     "filedef TST 01 CUST4\n"
     "element TST 01 D-NO file=CUST4 seq=1 type=5\n",
     "line 2: the compile of CUST4 fails: "},
};

TEST_F(DdMkdata, ALineStatingWhatTheCompileDoesNotGiveIsRefused) {
  for (const Refusal& r : kRefusals) {
    const std::string said = load_text(r.design);
    EXPECT_EQ(said.rfind(r.said, 0), 0u) << said;
  }
}

// A compile line's stamp is every stamp the compile writes, whatever the
// day; a filedef line's structure date replaces the compile's, except a
// fixed one, which must be the one stated.
TEST_F(DdMkdata, AStatedStampAndStructureDateAreTheCompiledOnes) {
  ASSERT_EQ(load_text("compile TST 01 stamp=9000,5\n"
                      "filedef TST 01 PLAIN\n"
                      "element TST 01 P-NO file=PLAIN seq=1 len=4 keyno=0\n"
                      "filedef TST 01 HELD struct=9000,7\n"
                      "element TST 01 H-NO file=HELD seq=1 len=4 keyno=0\n"),
            "");
  const std::vector<uint8_t> stamp = {0x28, 0x23, 0, 0, 5, 0, 0, 0}, held = {0x28, 0x23, 0, 0, 7, 0, 0, 0};
  auto at = [](const std::vector<uint8_t>& r, size_t off) {
    return r.size() < off + 8 ? std::vector<uint8_t>() : std::vector<uint8_t>(r.begin() + long(off), r.begin() + long(off) + 8);
  };
  const std::vector<uint8_t> plain = file_rec("PLAIN"), kept = file_rec("HELD");
  EXPECT_EQ(at(plain, dfile_off::compiled), stamp);
  EXPECT_EQ(at(plain, dfile_struct::date), stamp);
  EXPECT_EQ(at(kept, dfile_off::compiled), stamp);
  EXPECT_EQ(at(kept, dfile_struct::date), held);
  EXPECT_EQ(at(element("H-NO"), dfield_off::compiled), stamp);
  for (auto& r : records(INIT_DREC_FDB, kDrecordSize))
    if (std::memcmp(r.data(), "HELD    ", 8) == 0) {
      EXPECT_EQ(at(r, dfile_struct::date), held);
    }
  // The compiler's fixed date stays: another stated date is refused.
  EXPECT_EQ(load_text("compile 0AD 00 stamp=9000,5\n"
                      "filedef 0AD 00 TOKEN struct=9000,7\n"
                      "element 0AD 00 TK-KIND file=TOKEN seq=1 len=4 keyno=0\n")
                .rfind("line 2: the compile gives struct 0,3 (the file's fixed structure date), the line states another", 0),
            0u);
}

// A directory entry of a compiled file that leaves its structure date out
// takes the one the compile gave; one that states a date keeps it.
TEST_F(DdMkdata, ADirectoryEntryWithoutADateTakesTheCompiledOne) {
  ASSERT_EQ(load_text("file SYSDIR\n"
                      "rec 0=XDB 3=TST 6=\"  \" 8=DATED 16=u32:0 20=u16:1 564=\"   \" 567=\" \"\n"
                      "rec 0=XDB 3=TST 6=\"  \" 8=KEPT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:9000 572=u32:4\n"
                      "compile TST 01\n"
                      "filedef TST 01 DATED\n"
                      "element TST 01 D-NO file=DATED seq=1 len=4 keyno=0\n"
                      "filedef TST 01 KEPT\n"
                      "element TST 01 K-NO file=KEPT seq=1 len=4 keyno=0\n"),
            "");
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  ASSERT_TRUE(sys_fdb_by_name("SYSDIR", &f, k, sd, nullptr, nullptr));
  ASSERT_TRUE(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15));
  std::map<std::string, std::vector<uint8_t>> dates;
  dd_each(f.fdb_arb, 0, nullptr, 0, DIR_SIZE, [&](const uint8_t* r) {
    if (std::memcmp(r + DIR_AP, "TST", 3) == 0)
      dates[std::string(reinterpret_cast<const char*>(r + DIR_NAM), 8)].assign(r + DIR_DATE, r + DIR_DATE + 8);
    return true;
  });
  FM_CLOSE(f.fdb_arb, 0);
  const std::vector<uint8_t> dated = file_rec("DATED"), kept = file_rec("KEPT");
  ASSERT_EQ(dated.size(), kDfileSize);
  ASSERT_EQ(kept.size(), kDfileSize);
  EXPECT_EQ(dates["DATED   "], std::vector<uint8_t>(dated.begin() + dfile_struct::date, dated.begin() + dfile_struct::date + 8));
  const std::vector<uint8_t> stated = {0x28, 0x23, 0, 0, 4, 0, 0, 0};  // 9000, 4
  EXPECT_EQ(dates["KEPT    "], stated);
  EXPECT_NE(std::vector<uint8_t>(kept.begin() + dfile_struct::date, kept.begin() + dfile_struct::date + 8), stated);
}

// Two descriptions that compile the same application version one after
// the other, as a base fixture and a test fixture are loaded: the second
// leaves every compiled record of the first as it was (its files, their
// elements and initial records, its work fields).
TEST_F(DdMkdata, ASecondCompileOfTheVersionKeepsTheFirstOnesRecords) {
  ASSERT_EQ(load_text("compile TST 01\n"
                      "filedef TST 01 FIRST rlen=20\n"
                      "element TST 01 F-NO file=FIRST seq=1 type=5 digits=9 keyno=0 offset=0 len=4\n"
                      "element TST 01 F-AMT file=FIRST seq=2 type=8 digits=7 decimals=2 mask=-9999999.99 offset=4 len=5 586=1\n"
                      "element TST 01 F-QTY file=FIRST seq=3 type=5 mask=-9999 offset=9 len=2 586=1\n"
                      "element TST 01 F-TEXT file=FIRST seq=4 offset=11 len=9\n"
                      "element TST 01 W-FIRST work=1 number=3 type=5 mask=-9999 len=2 586=1\n"
                      "element TST 01 W-PLAIN work=1 len=6\n"),
            "");
  auto snapshot = [] {
    std::map<std::string, std::vector<uint8_t>> out;
    for (auto& r : records(INIT_DELEM_FDB, kDelemSize))
      out["ELEMENT " + std::string(reinterpret_cast<const char*>(r.data()) + delem_off::name, 22)] = r;
    for (auto& r : records(INIT_DFI_FDB, kDfileSize)) out["FILE " + std::string(r.begin(), r.begin() + 8)] = r;
    for (auto& r : init_recs("FIRST")) out["INITIAL " + std::to_string(r[8])] = r;
    for (auto& r : records(INIT_DFLD_FDB, kDfieldSize))
      out["FIELD " + std::string(reinterpret_cast<const char*>(r.data()) + dfield_off::name, 22)] = r;
    return out;
  };
  const auto before = snapshot();
  ASSERT_EQ(load_text("compile TST 01\n"
                      "filedef TST 01 SECOND rlen=8\n"
                      "element TST 01 S-NO file=SECOND seq=1 type=5 digits=9 keyno=0 offset=0 len=4\n"
                      "element TST 01 S-QTY file=SECOND seq=2 type=5 mask=-9999999999 offset=4 len=4 586=1\n"
                      "element TST 01 W-SECOND work=1 type=8 digits=5 len=3\n"
                      "element TST 01 W-NUMBERED work=1 number=7 len=2\n"),
            "");
  const auto after = snapshot();
  for (const auto& [what, rec] : before) {
    const auto it = after.find(what);
    ASSERT_NE(it, after.end()) << what << " is gone";
    EXPECT_EQ(it->second, rec) << what << " changed";
  }
  EXPECT_FALSE(element("S-QTY").empty());
  EXPECT_FALSE(element("W-SECOND").empty());
}

}  // namespace
