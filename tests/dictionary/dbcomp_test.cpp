// The structure compare of a restructure: a file compiled by DD_CMPL, its
// STRUCT file taken from that compile, the design changed and compiled
// again; the result and the change records of each change, and the old
// definition read back from STRUCT files that do not hold what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/descriptors.h"
#include "filemgr/structure.h"

namespace {

// An indexed file whose primary key is a group of two binary fields, and a
// file of one record without keys.
constexpr const char* kDesign =
    "domain TST 01 NUM4 type=1 storage=1 mask=-99999\n"
    "domain TST 01 NUM2 type=1 storage=1 mask=999\n"
    "domain TST 01 CODE10 type=4 storage=1 len=10\n"
    "file RECORD TST 01\n"
    "rec 0=S 12=u8:1 13=u8:3 100=u32:0 104=u32:0\n"
    "rec 0=O 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n"
    "field TST 01 G-KEY kind=2 domain=G-END file=S seq=1 189=u8:0\n"
    "field TST 01 K-A domain=NUM2 file=S seq=2\n"
    "field TST 01 K-B domain=NUM2 file=S seq=3\n"
    "field TST 01 G-END kind=3 file=S seq=4\n"
    "field TST 01 S-QTY domain=NUM4 file=S seq=5 id=7,7\n"
    "field TST 01 S-NAME domain=CODE10 file=S seq=6\n"
    "field TST 01 O-A domain=NUM4 file=O seq=1\n";

// One change record, as a test reads it.
struct Mod {
  uint32_t seq;
  int level, code;
  std::string name;  // the element named at 8, or the key index for level 1
  bool operator==(const Mod&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Mod& m) {
  return o << "{" << m.seq << "," << m.level << "," << m.code << ",'" << m.name << "'}";
}

std::vector<Mod> summary(const std::vector<Rec>& mods) {
  std::vector<Mod> out;
  for (const Rec& m : mods) {
    std::string name;
    if (m[4] == 1) name = std::to_string(m[6]);
    if (m[4] == 2) {
      name.assign(reinterpret_cast<const char*>(m.data()) + 8 + 5, 22);
      name.erase(name.find_last_not_of(' ') + 1);
    }
    out.push_back({get_le32(m.data()), m[4], m[5], name});
  }
  return out;
}

// What one design change leaves: the lines loaded (and fields dropped)
// after the first compile, the result and the records.
struct Case {
  const char* what;
  const char* file;
  const char* before;  // loaded before the first compile
  const char* lines;
  const char* drop;    // a field dropped from the design
  bool recompile;
  uint32_t result;
  std::vector<Mod> mods;
};

class DbDesign : public DbCompare {
  const char* design_text() const override { return kDesign; }

 protected:
  // S compiled, its STRUCT file kept in *before, then S recompiled with
  // the field S-NEW added.
  void add_a_field(ARB** before) {
    ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
    *before = struct_of("S");
    load("field TST 01 S-NEW domain=NUM2 file=S seq=7\n");
    stale("S");
    ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  }
};

void PrintTo(const Case& c, std::ostream* o) { *o << c.what; }

class DbChanges : public DbCompare, public ::testing::WithParamInterface<Case> {
  const char* design_text() const override { return kDesign; }
};

TEST_P(DbChanges, GiveTheirResultAndChangeRecords) {
  const Case& c = GetParam();
  load(c.before);
  ASSERT_EQ(recompile(c.file), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  ARB* strct = struct_of(c.file);
  load(c.lines);
  if (*c.drop) drop_field(c.drop);
  stale(c.file);
  if (c.recompile) {
    ASSERT_EQ(recompile(c.file), 1u) << ut_dbg;
    ASSERT_TRUE(messages().empty()) << messages().front();
  }
  std::vector<Rec> mods;
  EXPECT_EQ(compare(c.file, strct, &mods), c.result);
  EXPECT_EQ(summary(mods), c.mods);
}

const Case kCases[] = {
    {"unchanged", "S", "", "", "", true, 104230, {}},
    {"a field added", "S", "", "field TST 01 S-NEW domain=NUM2 file=S seq=7\n", "", true, 200630,
     {{0, 0, 2, ""}, {1, 0, 9, ""}, {2, 0, 9, ""}, {3, 2, 11, "S-NEW"}}},
    {"a field renamed", "S", "", "field TST 01 S-AMT domain=NUM4 file=S seq=5 id=7,7\n", "S-QTY", true, 104240, {}},
    {"a field deleted", "S", "", "", "S-QTY", true, 200630,
     {{0, 0, 2, ""}, {1, 0, 9, ""}, {2, 0, 9, ""}, {3, 2, 13, "S-NAME"}, {4, 2, 26, "S-QTY"}}},
    {"a group key member moved", "S", "",
     "field TST 01 K-A domain=NUM2 file=S seq=3\nfield TST 01 K-B domain=NUM2 file=S seq=2\n", "", true, 200630,
     {{0, 2, 13, "K-B"}, {1, 2, 13, "K-A"}}},
    {"one record to sequential", "O", "", "file RECORD TST 01\nrec 0=O 12=u8:1 13=u8:2 100=u32:0 104=u32:0\n", "", true,
     104240, {}},
    {"sequential to one record", "O", "file RECORD TST 01\nrec 0=O 12=u8:1 13=u8:2 100=u32:0 104=u32:0\n",
     "file RECORD TST 01\nrec 0=O 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n", "", true, 200630, {{0, 0, 0, ""}}},
    {"changed but not compiled", "S", "", "field TST 01 S-NEW domain=NUM2 file=S seq=7\n", "", false, 200300, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, DbChanges, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n;
                           for (const char* p = i.param.what; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

// The records of a field added, byte for byte: a file-level record holds
// only its sequence, level and code; the new element's record its
// ELEMENT record at 8 and nothing at 600.
TEST_F(DbDesign, ChangeRecordsHoldOnlyWhatTheyName) {
  ARB* strct = nullptr;
  ASSERT_NO_FATAL_FAILURE(add_a_field(&strct));
  std::vector<Rec> mods;
  ASSERT_EQ(compare("S", strct, &mods), 200630u);
  ASSERT_EQ(mods.size(), 4u);
  Rec want(kDbModSize, 0);
  want[5] = 2;
  EXPECT_EQ(mods[0], want);
  want.assign(kDbModSize, 0);
  put_le32(want.data(), 3);
  want[4] = 2;
  want[5] = 11;
  const Rec e = element("S-NEW");
  ASSERT_EQ(e.size(), kDelemSize);
  std::copy(e.begin(), e.end(), want.begin() + 8);
  EXPECT_EQ(mods[3], want);
}

// Without a change file the comparison still finds the changes.
TEST_F(DbDesign, WithoutAChangeFileNothingIsWritten) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  ARB* strct = struct_of("S");
  drop_field("S-NAME");
  stale("S");
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  EXPECT_EQ(compare("S", strct), 200630u);
}

TEST_F(DbDesign, AFileTheDictionaryDoesNotHoldIs200860) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  ARB* strct = struct_of("S");
  EXPECT_EQ(compare("NOSUCH", strct), 200860u);
  EXPECT_NE(std::string(ut_dbg).find("FILE read failed"), std::string::npos) << ut_dbg;
}

// The old definition comes back from the STRUCT file as it was written:
// FILE (its word at 172 cleared), the pieces of both prototypes, the
// elements.
TEST_F(DbDesign, TheOldDefinitionIsReadBackFromTheStructFile) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  ARB* strct = struct_of("S");
  static DbCtx ctx;
  ctx = DbCtx{};
  ctx.h[DB_STRUCT] = strct;
  static int ok;
  ASSERT_EQ(MARK(MARK_PLAIN, [](void*) { ok = bld_old_src_fi(&ctx); }, nullptr, ut_cleanup), 1u) << ut_dbg;
  ASSERT_EQ(ok, 1) << ut_dbg;
  Rec fi = file_rec("S");
  put_le32(fi.data() + 172, 0);
  EXPECT_EQ(raw(ctx.h[DB_OLD_FI], kDfileSize), std::vector<Rec>{fi});
  EXPECT_EQ(raw(ctx.h[DB_OLD_ELEM], kDelemSize).size(), 6u);
  std::vector<Rec> pieces;
  dd_each(ctx.h[DB_OLD_INIT], 0, nullptr, 0, kDinitSize, [&](const uint8_t* r) {
    pieces.emplace_back(r, r + ctx.h[DB_OLD_INIT]->arb_cur_len);
    return true;
  });
  EXPECT_EQ(pieces, init_recs("S"));
}

// STRUCT files that do not hold what their header says: an odd piece
// count, fewer pieces or elements than counted, pieces of one prototype
// running into the other's. Each is an internal error, and nothing is read
// past the file's end.
TEST_F(DbDesign, AStructFileThatLiesAboutItsCountsIsRefused) {
  ASSERT_EQ(recompile("S"), 1u) << ut_dbg;
  struct Bad {
    const char* what;
    uint32_t pieces, elems;
    uint16_t rec_len;  // 0: the compiled one
    const char* text;
  } bads[] = {
      {"an odd piece count", 3, 6, 0, "Invalid init_cnt (3) in bld_old_src_fi"},
      {"more pieces than there are", 4, 6, 0, "Bad INITIAL record count"},
      {"more elements than there are", 2, 60, 0, "Bad ELEMENT record count"},
      {"a record length of many pieces", 2, 6, 4000, "Insufficient initial/null records"},
      {"a record length of 0 with pieces", 2, 6, 0xFFFF, "Bad INITIAL record count"},
  };
  const std::vector<Rec> good = raw(struct_of("S"), structfmt::kRecLen);
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.what);
    std::vector<Rec> all = good;
    put_le32(all[0].data(), b.pieces);
    put_le32(all[0].data() + 4, b.elems);
    if (b.rec_len != 0) put_le16(all[1].data() + 98, b.rec_len == 0xFFFF ? 0 : b.rec_len);
    ARB* lie = plain_file((std::string("L") + std::to_string(&b - bads)).c_str(), structfmt::kRecLen);
    for (Rec& r : all) put(lie, r);
    static DbCtx ctx;
    ctx = DbCtx{};
    ctx.h[DB_STRUCT] = lie;
    static int ok;
    ut_dbg[0] = 0;
    ASSERT_EQ(MARK(MARK_PLAIN, [](void*) { ok = bld_old_src_fi(&ctx); }, nullptr, ut_cleanup), 1u) << ut_dbg;
    EXPECT_EQ(ok, 0);
    EXPECT_NE(std::string(ut_dbg).find(b.text), std::string::npos) << ut_dbg;
  }
}


// For a design file of "0AD" the STRUCT file's FILE record takes the
// dictionary's structure date as soon as the dates differ, and the
// comparison goes on.
TEST_F(DbDesign, ADesignFileTakesTheNewStructureDateInItsStructFile) {
  ARB* strct = nullptr;
  ASSERT_NO_FATAL_FAILURE(add_a_field(&strct));
  std::vector<Rec> mods;
  EXPECT_EQ(compare("S", strct, &mods, "0AD"), 200630u);
  EXPECT_EQ(mods.size(), 4u);
  const Rec fi = file_rec("S");
  const std::vector<Rec> after = raw(strct, structfmt::kRecLen);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(Rec(after[1].begin() + dfile_struct::date, after[1].begin() + dfile_struct::date + 8),
            Rec(fi.begin() + dfile_struct::date, fi.begin() + dfile_struct::date + 8));
  EXPECT_NE(get_le32(fi.data() + dfile_struct::date), 1u);
}

}  // namespace
