// kivo-mkdata's filedef and element lines of a compiled application
// version: the design records they write are compiled through DD_CMPL, and
// what a line states of the compiled records is checked after.
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/ddcmpl.h"
#include "dictionary/drecord.h"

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
constexpr const char* kDesign =
    "compile TST 01\n"
    "filedef TST 01 CUST number=11 rlen=14 keys=2\n"
    "element TST 01 CU-NO file=CUST seq=1 type=5 digits=9 keyno=0 offset=0 len=4\n"
    "element TST 01 CU-NAME file=CUST seq=2 len=10 keyno=1 offset=4 init=NEW\n"
    "element TST 01 DUE work=1 number=31 type=7 mask=08070605 len=4\n"
    "element TST 01 NOTE work=1 len=10\n";

TEST_F(DdMkdata, FiledefAndElementLinesCompile) {
  ASSERT_EQ(load_text(kDesign), "");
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

// Each refusal names the line and what the compile gave.
struct Refusal {
  const char* design;
  const char* said;
};
const Refusal kRefusals[] = {
    {"compile TST 01\n"
     "filedef TST 01 CUST1\n"
     "element TST 01 A-NO file=CUST1 seq=1 type=5 keyno=0\n"
     "element TST 01 A-NAME file=CUST1 seq=2 len=10 offset=8\n",
     "line 4: the compile gives offset 4, the line states offset=8"},
    {"compile TST 01\n"
     "filedef TST 01 CUST2\n"
     "element TST 01 B-NO file=CUST2 seq=1 type=5 keyno=0 len=8\n",
     "line 3: the compile gives len 4, the line states len=8"},
    {"compile TST 01\n"
     "filedef TST 01 CUST3 struct=9000,1\n",
     "line 2: struct= is the compile's own for a compiled file: struct=9000,1"},
    {"compile TST\n", "line 1: compile AP VER expected"},
    {"compile TST 01\n"
     "element TST 01 E-NO work=1 domain=ABCDEFGHIJKLMNOPQRSTUVW\n",
     "line 2: domain name longer than 22 characters: ABCDEFGHIJKLMNOPQRSTUVW"},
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

}  // namespace
