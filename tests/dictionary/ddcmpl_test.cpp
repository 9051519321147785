// The record layout compile of one file through DD_CMPL: offsets, groups,
// substrings and synonyms, keys, numbers, the value images and the
// records written back; then the designer errors a file's fields can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/ddano.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/ddsum.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "support/tempdir.h"

namespace {

namespace lay = dfile_lay;

// The last line selects RECORD, so a test can append its own rec line directly. A test that adds
// domain or field lines first has to repeat the "file RECORD" line before its rec, or put its
// domain ahead of this text.
constexpr const char* kDomains =
    "domain TST 01 NUM4 type=1 storage=1 mask=-99999\n"
    "domain TST 01 NUM2 type=1 storage=1 mask=999\n"
    "domain TST 01 STAMP type=2 storage=1 mask=0807060504030201\n"
    "domain TST 01 AMT type=1 storage=2 mask=9999.99\n"
    "domain TST 01 CODE10 type=4 storage=1 len=10 align=2 pad=0\n"
    "domain TST 01 TEXT type=4 storage=1 len=300\n"
    "domain TST 01 FLAG type=3 storage=1\n"
    "file RECORD TST 01\n";

// The customer file: a primary key on a group of two binary fields, an
// alternate key on an 8-byte binary date, a packed amount with an initial
// value, three occurrences, a right-justified code padded with "0", a
// synonym and a substring of it.
constexpr const char* kCmplCustomer =
    "rec 0=CUST 12=u8:1 13=u8:3 96=1 97=1 100=u32:0 104=u32:0 98=u16:77\n"
    "field TST 01 G-KEY kind=2 domain=G-END file=CUST seq=1 189=u8:0\n"
    "field TST 01 K-A domain=NUM2 file=CUST seq=2\n"
    "field TST 01 K-B domain=NUM2 file=CUST seq=3\n"
    "field TST 01 G-END kind=3 file=CUST seq=4\n"
    "field TST 01 STAMP domain=STAMP file=CUST seq=5 189=u8:1\n"
    "field TST 01 AMOUNT domain=AMT file=CUST seq=6 init=12.5\n"
    "field TST 01 QTY domain=NUM4 file=CUST seq=7 occ=3 init=4\n"
    "field TST 01 CODE domain=CODE10 file=CUST seq=8 init=AB\n"
    "field TST 01 CODE-SYN kind=5 domain=CODE file=CUST seq=9\n"
    "field TST 01 CODE-SUB kind=4 domain=CODE file=CUST seq=10 50=u16:3 52=u16:4\n";

// The helpers read the design files again on each call and return copies, so a record fetched
// before a compile stays as it was and can be compared with one fetched after it.
class DdLayout : public DdCompile {
 protected:
  // Gives an empty vector when the file has no FILE record. The tests take that as the sign that a
  // compile was given up, so a missing record is no failure here.
  static std::vector<uint8_t> file_rec(const char* name) {
    for (auto& r : records(INIT_DFI_FDB, kDfileSize))
      if (std::memcmp(r.data(), pad(name, 8).data(), 8) == 0) return r;
    return {};
  }
  // The name lies behind the first five bytes of the record. A missing field is reported as a
  // failure but still gives a record of full size filled with 0xEE, so that callers can index it
  // and their comparisons fail instead of reading out of bounds.
  static std::vector<uint8_t> field_rec(const std::string& name) {
    for (auto& r : records(INIT_DFLD_FDB, kDfieldSize))
      if (std::string(reinterpret_cast<const char*>(r.data()) + 5, 22) == pad(name, 22)) return r;
    ADD_FAILURE() << "no FIELD record " << name;
    return std::vector<uint8_t>(kDfieldSize, 0xEE);
  }
  // The INITIAL records: image kind, piece number and length, in key order.
  struct Piece {
    uint8_t image;
    uint32_t piece;
    size_t len;
    std::vector<uint8_t> data;
  };
  // An INITIAL record is the file name in 8 bytes, the image kind at 8, the piece number at 9 to
  // 12 and the data from 13. The length kept here is that of the whole record, so it is 13 more
  // than the size of the data.
  static std::vector<Piece> pieces(const char* file) {
    std::vector<Piece> out;
    for (const auto& r : init_recs(file)) out.push_back({r[8], get_le32(r.data() + 9), r.size(), {r.begin() + 13, r.end()}});
    return out;
  }
  // Rewrites a design record of "TST" 01 found by its 8-byte name, as the
  // design tools do.
  static void edit(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), uint16_t len, const char* name,
                   const std::function<void(uint8_t*)>& change) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    init(&f, k, s, "TST", "01");
    // An assertion in this void helper ends only the helper: the calling test goes on and fails at
    // its own checks.
    ASSERT_TRUE(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15));
    // The blank buffer with the name in front serves as the key. The read then fills in the whole
    // record, so the bytes that the change leaves alone are written back as they were.
    std::vector<uint8_t> r(len, ' ');
    std::memcpy(r.data(), pad(name, 8).data(), 8);
    // Reads with hold, as a record about to be rewritten needs.
    ASSERT_TRUE(dd_read(f.fdb_arb, 0, r.data(), len, true));
    change(r.data());
    ASSERT_TRUE(dd_rewrite(f.fdb_arb, r.data(), len));
    FM_CLOSE(f.fdb_arb, 0);
  }
  // Marks the file changed: its compile stamp all ones.
  static void stale(const char* name) {
    // Without this a second compile finds the file current and leaves its records alone, so a
    // definition loaded in between would have no effect on the result.
    edit(INIT_DFI_FDB, kDfileSize, name, [](uint8_t* r) { std::memset(r + dfile_off::compiled, 0xFF, 8); });
  }
  // Changes the designer's RECORD, not the FILE record the compile writes. The bytes are copied
  // unchecked, so `at` plus their count must stay within kDrecordSize.
  static void record_bytes(const char* name, size_t at, const std::vector<uint8_t>& bytes) {
    edit(INIT_DREC_FDB, kDrecordSize, name, [&](uint8_t* r) { std::memcpy(r + at, bytes.data(), bytes.size()); });
  }
  static uint16_t u16(const std::vector<uint8_t>& r, size_t at) { return get_le16(r.data() + at); }
  static uint32_t u32(const std::vector<uint8_t>& r, size_t at) { return get_le32(r.data() + at); }
};

// The fields lie one after the other: K-A at 0, K-B at 2, STAMP at 4, AMOUNT at 12, three QTY of 4
// bytes from 16 and CODE at 28. The group lines, the synonym and the substring add no bytes of
// their own.
TEST_F(DdLayout, AFileCompilesIntoItsFileElementAndInitialRecords) {
  load(std::string(kDomains) + kCmplCustomer);
  ASSERT_EQ(compile("CUST"), 1u) << ut_dbg;
  // The streamed front() is evaluated only when the check fails, which is when there is a message
  // to show.
  ASSERT_TRUE(messages().empty()) << messages().front();
  auto fi = file_rec("CUST");
  ASSERT_EQ(fi.size(), kDfileSize);
  // 2 + 2 + 8 + 4 + 3 * 4 + 10 bytes. This is no multiple of 4, yet there was no message, because
  // the compile ran without showing its progress.
  EXPECT_EQ(u16(fi, lay::rlen), 38);
  // A number is its group times 1000000 plus its place in the group. Both numbers of this file
  // come from group 2, whose bitmap is still fresh, so they are its first two.
  EXPECT_EQ(u32(fi, dfile_off::number), 2000001u);
  EXPECT_EQ(u32(fi, dfile_off::number2), 2000002u);
  // Four blanks read as one word give 0x20202020, which is what an unfilled place in a blank
  // record would hold.
  EXPECT_NE(u32(fi, lay::changed), 0x20202020u);
  // Key 0 is the group G-KEY with its two members as segments, key 1 is STAMP, whose 8 bytes count
  // as two segments. The sizes below are therefore 2 + 2 and 8, and the sequence numbers those of
  // the lines that define the keys, 1 and 5.
  EXPECT_EQ(fi[lay::key_count], 2);
  EXPECT_EQ(std::vector<uint8_t>(fi.begin() + lay::seg_counts, fi.begin() + lay::seg_counts + 3),
            (std::vector<uint8_t>{2, 2, 0}));
  EXPECT_EQ(u16(fi, lay::key_sizes), 4);
  EXPECT_EQ(u16(fi, lay::key_sizes + 2), 8);
  EXPECT_EQ(u32(fi, lay::key_seqs), 1u);
  EXPECT_EQ(u32(fi, lay::key_seqs + 4), 5u);
  EXPECT_EQ(fi[lay::all_usage1], '0');
  EXPECT_EQ(std::vector<uint8_t>(fi.begin() + lay::usage, fi.begin() + lay::usage + 40), std::vector<uint8_t>(40, 0));

  struct Want {
    const char* name;
    uint8_t kind, type;
    uint16_t offset, length, occurs, seg_pos;
    uint8_t key_no;
  };
  // The rows stand in key order, in which the blank after CODE sorts before the "-" of CODE-SUB.
  // Column seg_pos counts places, not fields: STAMP takes 3 and 4 with its two segments, so AMOUNT
  // is 5, and QTY takes 6 to 8 with its occurrences, so CODE is 9. Synonym and substring share the
  // place of their base, and group lines have 0. The substring begins at 28 + 3 - 1 = 30. A key_no
  // of 255 means that the field is no key.
  const Want want[] = {
      {"AMOUNT", 1, 8, 12, 4, 1, 5, 255},   {"CODE", 1, 1, 28, 10, 1, 9, 255},
      {"CODE-SUB", 4, 1, 30, 4, 1, 9, 255}, {"CODE-SYN", 5, 1, 28, 10, 1, 9, 255},
      {"G-END", 3, 0, 0, 0, 1, 0, 255},     {"G-KEY", 2, 1, 0, 4, 1, 0, 0},
      {"K-A", 1, 5, 0, 2, 1, 1, 255},       {"K-B", 1, 5, 2, 2, 1, 2, 255},
      {"QTY", 1, 5, 16, 4, 3, 6, 255},      {"STAMP", 1, 7, 4, 8, 1, 3, 1},
  };
  auto all = records(INIT_DELEM_FDB, kDelemSize);
  // The loop picks the expected row by the element's place, so the counts must agree before it
  // starts.
  ASSERT_EQ(all.size(), std::size(want));
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& e = all[i];
    const Want& w = want[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data()) + 5, 22), pad(w.name, 22));
    EXPECT_EQ(e[delem_off::kind], w.kind) << w.name;
    EXPECT_EQ(e[delem_off::type], w.type) << w.name;
    EXPECT_EQ(u16(e, delem_off::offset), w.offset) << w.name;
    EXPECT_EQ(u16(e, delem_off::length), w.length) << w.name;
    EXPECT_EQ(u16(e, delem_off::occurs), w.occurs) << w.name;
    EXPECT_EQ(u16(e, delem_off::field_no), w.seg_pos) << w.name;
    // ELEMENT keeps the key number and the compile stamp at the same offsets as FIELD, which is
    // why the dfield_off names are used on an element here.
    EXPECT_EQ(e[dfield_off::key_no], w.key_no) << w.name;
    EXPECT_EQ(u32(e, 0), 2000001u) << w.name;
    // The file and its elements carry one stamp, so records of two different compiles can be told
    // apart.
    EXPECT_EQ(std::memcmp(e.data() + dfield_off::compiled, fi.data() + dfile_off::compiled, 8), 0) << w.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data()) + 185, 3), " 11") << w.name;
    // The FIELD records keep the key numbers.
    EXPECT_EQ(field_rec(w.name)[dfield_off::key_no], w.key_no) << w.name;
  }

  // Both images in one piece each, the initial one first.
  auto p = pieces("CUST");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].image, 1);
  EXPECT_EQ(p[1].image, 2);
  EXPECT_EQ(p[0].piece, 1u);
  // The 13 bytes of key in front of the data, then the whole record of 38 bytes.
  EXPECT_EQ(p[0].len, 13u + 38);
  const auto& init = p[0].data;
  const auto& null = p[1].data;
  // The binary keys have no initial value and start as zeros. The date, which has none either, is
  // eight bytes of 0xFF in both images, not zeros or blanks.
  EXPECT_EQ(std::vector<uint8_t>(init.begin(), init.begin() + 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(std::vector<uint8_t>(null.begin() + 4, null.begin() + 12), std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(init.begin() + 4, init.begin() + 12), std::vector<uint8_t>(8, 0xFF));
  int64_t amount = 0;
  ASSERT_TRUE(pd_to_i64(init.data() + 12, 4, &amount));
  // The mask 9999.99 has two decimals and the packed number holds no point, so 12.5 is kept as
  // 1250.
  EXPECT_EQ(amount, 1250);
  // An initial value is given once and goes into every occurrence, here at 16, 20 and 24.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(get_le32(init.data() + 16 + 4 * k), 4u) << k;
    EXPECT_EQ(get_le32(null.data() + 16 + 4 * k), 0u) << k;
  }
  // "AB" is moved to the right end and the eight places before it get the domain's pad character.
  // The null image ignores the padding and is all blanks.
  EXPECT_EQ(std::string(init.begin() + 28, init.begin() + 38), "00000000AB");
  EXPECT_EQ(std::string(null.begin() + 28, null.begin() + 38), std::string(10, ' '));

  // RECORD mirrors the FILE record's first 140 bytes but its length word.
  auto rec = records(INIT_DREC_FDB, kDrecordSize);
  ASSERT_EQ(rec.size(), 1u);
  // The length word at 98 keeps the 77 the record line gave it, though the compile worked out 38
  // for FILE. The two comparisons that follow go around these two bytes.
  EXPECT_EQ(u16(rec[0], drecord_off::rlen), 77);
  EXPECT_EQ(std::memcmp(rec[0].data(), fi.data(), 98), 0);
  EXPECT_EQ(std::memcmp(rec[0].data() + 100, fi.data() + 100, 40), 0);

  // A second compile finds the file current; a recompile after a change
  // keeps the numbers.
  auto elems = records(INIT_DELEM_FDB, kDelemSize);
  // A message header of the same name written twice is an internal error, so the result files have
  // to be emptied before the same file is compiled again.
  clear_messages();
  ASSERT_EQ(compile("CUST"), 1u) << ut_dbg;
  EXPECT_EQ(records(INIT_DELEM_FDB, kDelemSize), elems);
  // Loading a line for an existing field replaces its record. The 7 has to come out as 700 in the
  // new initial image, which shows that the images were built again.
  load("field TST 01 AMOUNT domain=AMT file=CUST seq=6 init=7\n");
  stale("CUST");
  clear_messages();
  ASSERT_EQ(compile("CUST"), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  ASSERT_TRUE(pd_to_i64(pieces("CUST")[0].data.data() + 12, 4, &amount));
  EXPECT_EQ(amount, 700);
  auto again = file_rec("CUST");
  EXPECT_EQ(u32(again, dfile_off::number), 2000001u);
  EXPECT_EQ(u32(again, dfile_off::number2), 2000002u);
  // The time of the last number change stays too, since the recompile found both numbers already
  // given and kept them.
  EXPECT_EQ(std::memcmp(again.data() + lay::changed, fi.data() + lay::changed, 8), 0);
}

// The customer file's compiled records byte for byte, as kept in
// ddcmpl_cust.golden, one line each: "FILE" and its bytes 98 to 300 (what
// the layout compile computes), "ELEMENT" and each ELEMENT record in key
// order, "INITIAL" and each INITIAL record (initial image first). The
// bytes a compile takes from the clock are ".." (FILE 116 to 139: the
// time of the last number change, the compile stamp, the structure date;
// ELEMENT 84 to 91: the compile stamp, which the first test compares with
// the FILE's). Regenerated from the compile by running this test with
// KIVO_GOLDEN_WRITE=1.
TEST_F(DdLayout, TheCustomerFileCompilesToItsGoldenBytes) {
  load(std::string(kDomains) + kCmplCustomer);
  ASSERT_EQ(compile("CUST"), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  // Bytes from clock_from up to, but not including, clock_to become "..". They still take two
  // characters, so the other bytes keep their columns in the line.
  auto hex = [](const std::vector<uint8_t>& r, size_t from, size_t to, size_t clock_from, size_t clock_to) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = from; i < to; ++i)
      out += i >= clock_from && i < clock_to ? std::string("..") : std::string{digits[r[i] >> 4], digits[r[i] & 15]};
    return out;
  };
  // One masked span reaches from the number change time to the end of the structure date and so
  // covers all three clock values.
  std::string got = "FILE " + hex(file_rec("CUST"), lay::rlen, lay::all_usage1 + 1, lay::changed, dfile_struct::date + 8) + "\n";
  for (const auto& e : records(INIT_DELEM_FDB, kDelemSize))
    got += "ELEMENT " + hex(e, 0, e.size(), dfield_off::compiled, dfield_off::compiled + 8) + "\n";
  // An empty span from 0 to 0 masks nothing: the INITIAL records hold no time.
  for (const auto& r : init_recs("CUST")) got += "INITIAL " + hex(r, 0, r.size(), 0, 0) + "\n";
  const std::string path = std::string(KIVO_SOURCE_DIR) + "/tests/dictionary/ddcmpl_cust.golden";
  // In a run that writes the file, the comparison below reads back what was just written and
  // cannot fail. Such a run proves nothing about the compile, so the difference in the golden file
  // has to be read by a person before it is kept.
  if (const char* w = std::getenv("KIVO_GOLDEN_WRITE"); w != nullptr && std::string(w) == "1") write_file(path, got);
  EXPECT_EQ(got, read_file(path));
  // The bytes 580 to 588 the element table fixes for the kinds a field's
  // domain does not make: a trailer, a group header, a substring.
  auto elem = [](const char* name) {
    // Returns a copy, since the list of records lives only as long as the loop. An unknown name
    // gives a full record of 0xEE, so that the comparisons below fail but stay in bounds.
    for (auto& e : records(INIT_DELEM_FDB, kDelemSize))
      if (std::string(reinterpret_cast<const char*>(e.data()) + 5, 22) == pad(name, 22)) return e;
    return std::vector<uint8_t>(kDelemSize, 0xEE);
  };
  auto at580 = [](const std::vector<uint8_t>& e, size_t n) { return std::vector<uint8_t>(e.begin() + 580, e.begin() + 580 + long(n)); };
  EXPECT_EQ(at580(elem("G-END"), 9), (std::vector<uint8_t>{2, 0, 0, '1', ' ', '0', '0', 0, 0}));
  EXPECT_EQ(at580(elem("G-KEY"), 6), (std::vector<uint8_t>{2, 0, 0, '1', ' ', '0'}));
  EXPECT_EQ(at580(elem("CODE-SUB"), 6), (std::vector<uint8_t>{2, 0, 0, ' ', ' ', '0'}));
}

// A file of organisation `org` whose fields are `fields`: the messages of
// its compile.
struct EdgeCase {
  // `compiled` says whether a FILE record is left. It does not follow from there being a message:
  // several of the errors below are reported and the file is compiled all the same.
  const char* what;
  std::string fields;
  std::vector<DdMsg> msgs;
  bool compiled;
};

// GoogleTest finds this by the argument's type and shows the label for a failing case, where it
// would otherwise print the bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* o) { *o << c.what; }

class DdLayoutEdges : public DdLayout, public ::testing::WithParamInterface<EdgeCase> {};

// Each case runs in a session of its own, so all of them can use the same file name and find its
// number words at zero.
TEST_P(DdLayoutEdges, GiveTheirMessages) {
  const EdgeCase& c = GetParam();
  load(std::string(kDomains) + "rec 0=EDGE 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n" + c.fields);
  // The result is 1 even for a file full of designer errors, for these go to MESSAGE2. Another
  // value means an internal error, and ut_dbg is shown with it.
  ASSERT_EQ(compile("EDGE"), 1u) << ut_dbg;
  EXPECT_EQ(messages(), c.msgs);
  EXPECT_EQ(!file_rec("EDGE").empty(), c.compiled);
}

// Some of the cases in numbers: the odd offset is 1, as the one-byte FLAG before F-B takes byte 0.
// The substring of 5 characters from position 8 would end at 12 in a base of 10. A synonym may
// refer only to a field already laid out, so the one placed before its base fails with another
// message than the one whose base does not exist. Where a case has two messages they stand in
// MESSAGE2's key order.
const EdgeCase kEdges[] = {
    {"kind 0", "field TST 01 F-A domain=NUM4 file=EDGE seq=1\nfield TST 01 F-ZERO kind=0 file=EDGE seq=2\n",
     {{102660, 3, "F-ZERO"}}, false},
    {"an odd binary offset", "field TST 01 F-A domain=FLAG file=EDGE seq=1\nfield TST 01 F-B domain=NUM2 file=EDGE seq=2\n",
     {{100045, 3, "F-B"}}, true},
    {"a group key of 300 bytes",
     "field TST 01 G kind=2 domain=G-END file=EDGE seq=1 189=u8:0\nfield TST 01 F-T domain=TEXT file=EDGE seq=2\n"
     "field TST 01 G-END kind=3 file=EDGE seq=3\n",
     {{100270, 3, "G"}}, false},
    {"a plain key of 300 bytes", "field TST 01 F-T domain=TEXT file=EDGE seq=1 189=u8:1\n", {{100660, 3, "F-T"}}, false},
    {"a group left open", "field TST 01 G kind=2 domain=F-X file=EDGE seq=1\nfield TST 01 F-A domain=NUM4 file=EDGE seq=2\n",
     {{100290, 3, "G"}, {100630, 3, "G"}}, false},
    {"a substring inside a group",
     "field TST 01 F-T domain=CODE10 file=EDGE seq=1\nfield TST 01 G kind=2 domain=G-END file=EDGE seq=2\n"
     "field TST 01 F-S kind=4 domain=F-T file=EDGE seq=3 50=u16:1 52=u16:2\nfield TST 01 G-END kind=3 file=EDGE seq=4\n",
     {{100570, 3, "F-S"}}, true},
    {"a substring past its base", "field TST 01 F-T domain=CODE10 file=EDGE seq=1\n"
     "field TST 01 F-S kind=4 domain=F-T file=EDGE seq=2 50=u16:8 52=u16:5\n",
     {{100580, 3, "F-S"}}, true},
    {"a synonym of a later field", "field TST 01 F-S kind=5 domain=F-T file=EDGE seq=1\n"
     "field TST 01 F-T domain=CODE10 file=EDGE seq=2\n",
     {{100180, 3, "F-S"}}, false},
    {"a synonym of nothing, the only field", "field TST 01 F-S kind=5 domain=F-NONE file=EDGE seq=1\n",
     {{100710, 3, "F-S"}, {100700, 1, "EDGE"}}, false},
    {"a synonym with more occurrences", "field TST 01 F-T domain=CODE10 file=EDGE seq=1\n"
     "field TST 01 F-S kind=5 domain=F-T file=EDGE seq=2 occ=2\n",
     {{100610, 3, "F-S"}}, false},
    {"a key number given twice", "field TST 01 F-A domain=NUM4 file=EDGE seq=1 189=u8:1 190=u8:3\n"
     "field TST 01 F-B domain=NUM4 file=EDGE seq=2 189=u8:1 190=u8:3\n",
     {{100240, 3, "F-B"}}, false},
    {"a logic value that is no letter of it", "field TST 01 F-L domain=FLAG file=EDGE seq=1 init=x\n"
     "field TST 01 F-P domain=FLAG file=EDGE seq=2\nfield TST 01 F-Q domain=NUM2 file=EDGE seq=3\n",
     {{100380, 3, "F-L"}}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DdLayoutEdges, ::testing::ValuesIn(kEdges));

// A variable packed number is a key of two segments, a packed date of
// one; an 8-byte binary date's two are the customer file's.
TEST_F(DdLayout, AVariablePackedKeyHasTwoSegments) {
  // The second domain is a packed date with a mask of its own, because the STAMP of the common
  // domains is binary and would again give two segments.
  load(std::string(kDomains) + "domain TST 01 PV type=1 storage=3\n"
       "domain TST 01 DPG type=2 storage=2 mask=08070605\nfile RECORD TST 01\n"
       "rec 0=SEGS 12=u8:1 13=u8:3 100=u32:0 104=u32:0\n"
       "field TST 01 SG-PV domain=PV file=SEGS seq=1 189=u8:0\n"
       "field TST 01 SG-DATE domain=DPG file=SEGS seq=2 189=u8:1\n");
  ASSERT_EQ(compile("SEGS"), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  auto fi = file_rec("SEGS");
  ASSERT_FALSE(fi.empty());
  EXPECT_EQ(fi[lay::key_count], 2);
  EXPECT_EQ(std::vector<uint8_t>(fi.begin() + lay::seg_counts, fi.begin() + lay::seg_counts + 3),
            (std::vector<uint8_t>{2, 1, 0}));
  // The domain of SG-PV has no mask to take a length from, and its key is 9 bytes long, both
  // segments together.
  EXPECT_EQ(u16(fi, lay::key_sizes), 9);
}

// A misaligned binary field is a warning when misalignments are allowed
// and an error otherwise; a record length that is no multiple of 4 is
// told only when the compile shows its progress.
TEST_F(DdLayout, AlignmentMessagesFollowTheSettingAndTheMode) {
  // O-FLAG takes one byte, which puts the two-byte O-NUM at offset 1. In SHORT the only field with
  // bytes of its own is S-FLAG, so that record is one byte long.
  load(std::string(kDomains) + "rec 0=ODD 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n"
       "field TST 01 O-FLAG domain=FLAG file=ODD seq=1\n"
       "field TST 01 O-NUM domain=NUM2 file=ODD seq=2\n"
       "file RECORD TST 01\nrec 0=SHORT 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n"
       "field TST 01 S-G kind=2 domain=S-END file=SHORT seq=1\n"
       "field TST 01 S-FLAG domain=FLAG file=SHORT seq=2\n"
       "field TST 01 S-END kind=3 file=SHORT seq=3\n"
       "field TST 01 S-SYN kind=5 domain=S-FLAG file=SHORT seq=4\n");
  ASSERT_EQ(setenv("KIVO_ALLOW_MISALIGNS", "1", 1), 0);
  ASSERT_EQ(compile("ODD"), 1u) << ut_dbg;
  unsetenv("KIVO_ALLOW_MISALIGNS");
  // The same layout without the setting gives 100045, as the edge case of the odd binary offset
  // shows. Only the message number differs.
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100040, 3, "O-NUM"}}));
  EXPECT_FALSE(file_rec("ODD").empty()) << "a warning leaves the file compiled";
  clear_messages();
  ASSERT_EQ(compile("SHORT"), 1u) << ut_dbg;
  EXPECT_TRUE(messages().empty()) << messages().front();
  // SHORT was compiled just now. Left current, it would be passed over, and neither the message
  // nor the progress lines would appear.
  stale("SHORT");
  clear_messages();
  testing::internal::CaptureStdout();
  // The fixture turns `progress` into a null PCB. The result is kept and checked only after the
  // captured output has been fetched, so that a failing check cannot leave stdout captured.
  const uint32_t level = compile("SHORT", true);
  const std::string shown = testing::internal::GetCapturedStdout();
  ASSERT_EQ(level, 1u) << ut_dbg;
  // The message is new compared with the first compile of the same file, though the layout is
  // unchanged: only the mode differs.
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100065, 1, "SHORT"}}));
  // Each step's line, the names at their full width.
  EXPECT_EQ(shown, "SHORT    (file)\n\t\t" + pad("S-G", 22) + " (group header)\n\t\t" + pad("S-FLAG", 22) +
                       " (domain field)\n\t\t" + pad("S-SYN", 22) + " (syn. or substring)\n");
}

// Byte 13 is the organisation: 1 is one record, 2 sequential and 3 indexed. F-A has no byte 189,
// the one that makes a field a key, so the indexed file is left without any.
TEST_F(DdLayout, AnIndexedFileNeedsAPrimaryKey) {
  load(std::string(kDomains) + "rec 0=EDGE 12=u8:1 13=u8:3 100=u32:0 104=u32:0\nfield TST 01 F-A domain=NUM4 file=EDGE seq=1\n");
  ASSERT_EQ(compile("EDGE"), 1u) << ut_dbg;
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100670, 1, "EDGE"}}));
  EXPECT_TRUE(file_rec("EDGE").empty());
}

// With three alternate keys the numbers 1 to 3 are usable. "3 1 2" uses just these and is kept as
// given. In "1 2 5" the 5 lies beyond the count, so all three are numbered again in the order of
// the fields, and so they are when numbers are missing.
TEST_F(DdLayout, AlternateKeysAreRenumberedWhenTheirNumbersLeaveTheCount) {
  struct Case {
    const char* numbers;  // the designer's numbers of A, B and C
    uint8_t a, b, c;
  };
  // Numbers 17 to 254 lie past the key table and count as none.
  const Case cases[] = {{"1 2 5", 1, 2, 3}, {"1 2 3", 1, 2, 3},     {"3 1 2", 3, 1, 2},
                        {"5 - -", 1, 2, 3}, {"17 254 -", 1, 2, 3}, {"- - -", 1, 2, 3}};
  std::string text = kDomains;
  for (size_t n = 0; n < std::size(cases); ++n) {
    // The suffix keeps the fields of the files apart: field_rec looks for a name alone and would
    // otherwise find the field of another file.
    const std::string file = "KEYS" + std::to_string(n), sfx = "-" + std::to_string(n);
    text += "file RECORD TST 01\nrec 0=" + file + " 12=u8:1 13=u8:3 100=u32:0 104=u32:0\n";
    text += "field TST 01 P" + sfx + " domain=NUM4 file=" + file + " seq=1 189=u8:0\n";
    std::istringstream numbers(cases[n].numbers);
    for (int i = 0; i < 3; ++i) {
      std::string number;
      numbers >> number;
      text += "field TST 01 " + std::string(1, char('A' + i)) + sfx + " domain=NUM4 file=" + file +
              " seq=" + std::to_string(i + 2) + " 189=u8:1";
      if (number != "-") text += " 190=u8:" + number;
      text += "\n";
    }
  }
  load(text);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    const std::string file = "KEYS" + std::to_string(n), sfx = "-" + std::to_string(n);
    // All the files share the result files, so these are emptied to make sure that the messages
    // looked at belong to this one.
    clear_messages();
    ASSERT_EQ(compile(file), 1u) << ut_dbg;
    EXPECT_TRUE(messages().empty()) << k.numbers << ": " << messages().front();
    EXPECT_EQ(field_rec("A" + sfx)[dfield_off::key_no], k.a) << k.numbers;
    EXPECT_EQ(field_rec("B" + sfx)[dfield_off::key_no], k.b) << k.numbers;
    EXPECT_EQ(field_rec("C" + sfx)[dfield_off::key_no], k.c) << k.numbers;
    EXPECT_EQ(field_rec("P" + sfx)[dfield_off::key_no], 0) << k.numbers;
    auto fi = file_rec(file.c_str());
    ASSERT_FALSE(fi.empty()) << k.numbers;
    // The three alternate keys and the primary key, which has number 0.
    EXPECT_EQ(fi[lay::key_count], 4) << k.numbers;
  }
}

TEST_F(DdLayout, AGroupWithAMemberOutsideItIsNotContiguous) {
  // F-S stands between the group's header and trailer but is a synonym of F-A, so its bytes are at
  // 0 while the group begins at 8, behind F-A and F-B.
  load(std::string(kDomains) + "rec 0=EDGE 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n" +
       "field TST 01 F-A domain=NUM4 file=EDGE seq=1\n"
       "field TST 01 F-B domain=NUM4 file=EDGE seq=2\n"
       "field TST 01 G kind=2 domain=G-END file=EDGE seq=3\n"
       "field TST 01 F-C domain=NUM4 file=EDGE seq=4\n"
       "field TST 01 F-S kind=5 domain=F-A file=EDGE seq=5\n"
       "field TST 01 G-END kind=3 file=EDGE seq=6\n");
  ASSERT_EQ(compile("EDGE"), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  auto g = element("G");
  ASSERT_FALSE(g.empty());
  // Type 2 marks the group as not contiguous; G-KEY of the customer file, whose members adjoin,
  // has type 1. The length is still the sum of the members, 4 for F-C and 4 for F-S, though only 4
  // bytes lie at the group's own offset.
  EXPECT_EQ(g[delem_off::type], 2);
  EXPECT_EQ(u16(g, delem_off::length), 8);
  EXPECT_EQ(u16(g, delem_off::offset), 8);
}

// A piece holds up to 1000 bytes of data. BIG0 has 3 * 300 + 100 = 1000 and needs one piece for
// each image; BIG1 has 1001 and needs a second one for its last byte, a record of 13 + 1 = 14
// bytes.
TEST_F(DdLayout, ImagesOfMoreThanAThousandBytesArePieced) {
  std::string text = kDomains;
  for (int extra : {0, 1}) {
    const std::string file = "BIG" + std::to_string(extra), sfx = "-" + std::to_string(extra);
    text += "file RECORD TST 01\nrec 0=" + file + " 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n";
    for (int i = 0; i < 3; ++i)
      text += "field TST 01 T" + std::to_string(i) + sfx + " domain=TEXT file=" + file + " seq=" + std::to_string(i + 1) + "\n";
    text += "domain TST 01 REST" + sfx + " type=4 storage=1 len=" + std::to_string(100 + extra) + "\n";
    // The field numbers jump from 3 to 9: they only set the order, and T9 still follows directly
    // at offset 900.
    text += "field TST 01 T9" + sfx + " domain=REST" + sfx + " file=" + file + " seq=9 init=Z\n";
  }
  load(text);
  for (int extra : {0, 1}) {
    const std::string file = "BIG" + std::to_string(extra);
    clear_messages();
    ASSERT_EQ(compile(file), 1u) << ut_dbg;
    ASSERT_TRUE(messages().empty()) << messages().front();
    // In key order: image, then piece number.
    auto p = pieces(file.c_str());
    struct Want {
      uint8_t image;
      uint32_t piece;
      size_t len;
    };
    const std::vector<Want> want = extra ? std::vector<Want>{{1, 1, 1013}, {1, 2, 14}, {2, 1, 1013}, {2, 2, 14}}
                                         : std::vector<Want>{{1, 1, 1013}, {2, 1, 1013}};
    ASSERT_EQ(p.size(), want.size()) << extra;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].image, want[i].image) << extra << " " << i;
      EXPECT_EQ(p[i].piece, want[i].piece) << extra << " " << i;
      EXPECT_EQ(p[i].len, want[i].len) << extra << " " << i;
    }
    // T9 begins behind the three fields of 300 bytes, so its initial value is at 900 and blanks
    // fill the rest.
    EXPECT_EQ(p[0].data[900], 'Z');
    EXPECT_EQ(p[0].data[901], ' ');
    if (extra) {
      EXPECT_EQ(p[1].data, std::vector<uint8_t>{' '});
    }
  }
}

TEST_F(DdLayout, ARecordPastItsLengthWordsFails) {
  // W1 ends at 30000, and W2 would reach 66000. A field that fails takes no room: W3 begins at
  // 30000 as well, is within both limits and gets no message. It ends at 60000, where W4 can no
  // longer begin.
  load(std::string(kDomains) + "rec 0=HUGE 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n" +
       "domain TST 01 WIDE type=4 storage=1 len=30000\n"
       "domain TST 01 WIDER type=4 storage=1 len=36000\n"
       "field TST 01 W1 domain=WIDE file=HUGE seq=1\n"
       "field TST 01 W2 domain=WIDER file=HUGE seq=2\n"
       "field TST 01 W3 domain=WIDE file=HUGE seq=3\n"
       "field TST 01 W4 domain=NUM4 file=HUGE seq=4\n");
  ASSERT_EQ(compile("HUGE"), 1u) << ut_dbg;
  // W2 would end past 65535; W4 would begin past 32767.
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100690, 1, "W2"}, {100690, 1, "W4"}}));
  EXPECT_TRUE(file_rec("HUGE").empty());
}

TEST_F(DdLayout, TheStructureDateChangesOnlyWithTheLayout) {
  // LOW stands ahead of the common domains so that their last line, which selects RECORD, comes
  // directly before the rec line.
  load(std::string("domain TST 01 LOW type=4 storage=1 len=6 lower=0\n") + kDomains +
       "rec 0=S 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n"
       "field TST 01 S-A domain=NUM4 file=S seq=1\n"
       "field TST 01 S-T domain=LOW file=S seq=2 label=Text\n");
  ASSERT_EQ(compile("S"), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  // The date is two words, day and time, taken together as 8 raw bytes. Without a FILE record it
  // is an empty string, which would not equal day 1 and so would look like a renewed date; this is
  // why the steps first require a compile without messages.
  auto date = [&] {
    auto f = file_rec("S");
    return f.empty() ? std::string() : std::string(reinterpret_cast<const char*>(f.data()) + dfile_struct::date, 8);
  };
  ASSERT_NE(get_le32(reinterpret_cast<const uint8_t*>(date().data())), 0u);
  // Before each step the date carried over is set to day 1: a renewed
  // date is today's.
  const std::vector<uint8_t> day1 = {1, 0, 0, 0, 1, 0, 0, 0};
  // The steps build on each other: what one loads stays for the next, and `org` repeats the
  // current organisation so that only the named change takes effect. Changes that old records
  // still satisfy keep the date, such as newly allowed lower case or going from one record to
  // sequential; the same changes in the other direction renew it.
  struct Step {
    const char* what;
    const char* lines;
    bool renewed;
    uint8_t org;
  };
  const Step steps[] = {
      {"an unchanged recompile", "", false, 1},
      {"a new label", "field TST 01 S-T domain=LOW file=S seq=2 label=Other\n", false, 1},
      {"lower case newly allowed", "domain TST 01 LOW type=4 storage=1 len=6 lower=1\n", false, 1},
      {"one record to sequential", "", false, 2},
      {"lower case no longer allowed", "domain TST 01 LOW type=4 storage=1 len=6 lower=0\n", true, 2},
      {"a changed storage mask", "domain TST 01 NUM4 type=1 storage=1 mask=-999999\n", true, 2},
      {"an added field", "field TST 01 S-B domain=LOW file=S seq=3\n", true, 2},
      {"sequential to one record", "", true, 1},
  };
  for (const Step& st : steps) {
    load(st.lines);
    stale("S");
    // The date goes into RECORD, since that is where the compile takes the old one from. FILE is
    // written anew by each compile.
    record_bytes("S", dfile_struct::date, day1);
    record_bytes("S", lay::org, {st.org});
    clear_messages();
    ASSERT_EQ(compile("S"), 1u) << st.what << ut_dbg;
    ASSERT_TRUE(messages().empty()) << st.what << ": " << messages().front();
    EXPECT_EQ(date() != std::string(day1.begin(), day1.end()), st.renewed) << st.what;
  }
}

// A compile drops the session's copies of the prototypes of the file it
// wrote: one held over the compile (as an open file holds its initial
// record) leaves PROTO, so that the next user assembles the new records,
// and stays with its holder until given back.
TEST_F(DdLayout, ACompileDropsTheSessionsPrototypesOfTheFile) {
  load(std::string(kDomains) + "rec 0=P 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n"
       "field TST 01 P-N domain=NUM4 file=P seq=1 init=4\n");
  ASSERT_EQ(compile("P"), 1u) << ut_dbg;
  // The record length is part of a prototype's key, so it is taken from the compiled file and not
  // assumed.
  const uint16_t rlen = u16(file_rec("P"), lay::rlen);
  // The key is application and version, the file name, the kind of image at 13 and the record
  // length at 14. The use count that follows at 16 is not part of it and may stay zero for a
  // search.
  auto key = [&](const char* name) {
    std::vector<uint8_t> k(kProtoHeader, 0);
    std::memcpy(k.data(), (std::string("TST01") + pad(name, 8)).data(), 13);
    k[13] = PROTO_INITIAL;
    put_le16(k.data() + 14, rlen);
    return k;
  };
  auto in_proto = [&](const char* name) {
    std::vector<uint8_t> k = key(name);
    fm_proto_arb->arb_rec = k.data();
    fm_proto_arb->arb_rlen = kProtoHeader;
    fm_proto_arb->arb_key_no = 0;
    fm_proto_arb->arb_mod = ARB_EXACT | ARB_NO_COPY;
    return fm_read(fm_proto_arb) != 0;
  };
  // Copies of P and of another file, each with one use, as fm_cache
  // leaves them.
  uint8_t* held[2] = {};
  // Q is never compiled. It is there to show that the compile drops only the prototypes of its own
  // file and does not empty PROTO.
  const char* names[2] = {"P", "Q"};
  for (int i = 0; i < 2; ++i) {
    auto* block = static_cast<uint8_t*>(fm_zalloc(size_t(kProtoHeader) + rlen, "proto"));
    const std::vector<uint8_t> k = key(names[i]);
    std::memcpy(block, k.data(), kProtoHeader);
    // One use for each copy, the one this test holds. Giving it back below brings the count to
    // zero.
    put_le16(block + 16, 1);
    fm_proto_arb->arb_rec = block;
    fm_proto_arb->arb_rlen = fm_proto_arb->arb_cur_len = kProtoHeader;
    fm_proto_arb->arb_mod = ARB_NO_COPY;
    ASSERT_EQ(fm_write(fm_proto_arb), 1) << fm_proto_arb->arb_stat;
    // Holders know only the address behind the header, and this is also what fm_uncache takes.
    held[i] = block + kProtoHeader;
  }
  load("field TST 01 P-N domain=NUM4 file=P seq=1 init=7\n");
  stale("P");
  clear_messages();
  ASSERT_EQ(compile("P"), 1u) << ut_dbg;
  EXPECT_FALSE(in_proto("P")) << "the old prototype is still handed out";
  EXPECT_TRUE(in_proto("Q"));
  // The block of P is given back like that of Q, although PROTO no longer lists it. For Q this was
  // the last use, so its entry goes as well.
  for (uint8_t* p : held) fm_uncache(p);
  EXPECT_FALSE(in_proto("Q"));
}

// A compile makes the session read the token lists of the compiled
// application again (their element stamps changed); another application's
// lists and the group ids already handed out stay.
TEST_F(DdLayout, ACompileDropsTheSessionsTokenListsOfItsApplication) {
  // The reader below captures nothing, so its counter is static. It is set to 0 separately because
  // a static keeps its value when the test is repeated in one process.
  static int reads = 0;
  reads = 0;
  CvTokenSource was = cv_set_token_source([](const uint8_t*, const uint8_t*, uint8_t, const uint8_t*,
                                             std::vector<CvTokenItem>* tokens, uint8_t*) {
    CvTokenItem t{};
    // The value and the text are the number of the read, so a token shows which read it came from:
    // 1 for the first list of TST, 2 for that of OTH and 3 for the one read after the compile.
    t.value = uint32_t(++reads);
    std::memset(t.text, ' ', sizeof t.text);
    t.text[0] = uint8_t('0' + reads);
    tokens->push_back(t);
    return 1;
  });
  // Lists read before the new source was set would be answered from memory and would upset the
  // count.
  cv_token_reset();
  const auto name = pad("P-N", 22);
  const auto* n = reinterpret_cast<const uint8_t*>(name.data());
  const uint16_t mine = cv_load_token("TST", "01", kTokKindCoded, n);
  const uint16_t other = cv_load_token("OTH", "01", kTokKindCoded, n);
  ASSERT_EQ(cv_load_token("TST", "01", kTokKindCoded, n), mine);
  // Three loads but two reads: the second request for the TST list was answered from the one
  // already in memory.
  ASSERT_EQ(reads, 2);
  load(std::string(kDomains) + "rec 0=P 12=u8:1 13=u8:1 100=u32:0 104=u32:0\n"
       "field TST 01 P-N domain=NUM4 file=P seq=1\n");
  ASSERT_EQ(compile("P"), 1u) << ut_dbg;
  const uint16_t fresh = cv_load_token("TST", "01", kTokKindCoded, n);
  EXPECT_NE(fresh, mine);
  EXPECT_EQ(reads, 3);
  // Value 3 is known only to the list of the third read, so the new group was filled after the
  // compile and is no copy of the old one.
  ASSERT_NE(cv_get_token(fresh, nullptr, 3, 0), nullptr);
  EXPECT_NE(cv_get_token(mine, nullptr, 1, 0), nullptr) << "a group id handed out before lost its tokens";
  EXPECT_EQ(cv_load_token("OTH", "01", kTokKindCoded, n), other);
  EXPECT_EQ(reads, 3);
  // The source belongs to the whole process. It is put back and the lists are dropped, so that
  // later tests do not get tokens made up here.
  cv_set_token_source(was);
  cv_token_reset();
}

// Application and file name both count: XLAT has one date in 0SA and another in 0AD, and USER of
// TST has none. The name is compared over all 8 characters, so USERS is not taken for USER.
TEST(DdStructDate, SystemFilesHaveFixedDates) {
  struct Case {
    const char* ap;
    const char* file;
    bool fixed;
    uint32_t day, time;
  };
  const Case cases[] = {{"0SA", "USER    ", true, 0, 2},           {"0AD", "SAVTRACE", true, 727506, 8432568},
                        {"0SA", "XLAT    ", true, 729875, 3643844}, {"0AD", "XLAT    ", true, 0, 2},
                        {"TST", "USER    ", false, 0, 0},           {"0SA", "USERS   ", false, 0, 0}};
  for (const Case& c : cases) {
    uint32_t day = 0, time = 0;
    EXPECT_EQ(dd_fixed_struct_date(c.ap, c.file, &day, &time), c.fixed) << c.ap << c.file;
    if (!c.fixed) continue;
    EXPECT_EQ(day, c.day) << c.file;
    EXPECT_EQ(time, c.time) << c.file;
  }
}

TEST_F(DdLayout, TheSummaryDescribesACompiledFileAsTheBootstrapReadsIt) {
  load(std::string(kDomains) + "domain TST 01 T92 type=4 storage=1 len=92\n" + "file RECORD TST 01\n" +
       "rec 0=SUMF 12=u8:1 13=u8:3 100=u32:0 104=u32:0\n"
       "field TST 01 S-STAMP domain=STAMP file=SUMF seq=1 189=u8:0\n"
       "field TST 01 S-TEXT domain=T92 file=SUMF seq=2\n");
  ASSERT_EQ(compile("SUMF"), 1u) << ut_dbg;
  ASSERT_TRUE(messages().empty()) << messages().front();
  auto fi = file_rec("SUMF");
  std::vector<std::vector<uint8_t>> elems;
  for (auto& e : records(INIT_DELEM_FDB, kDelemSize))
    if (std::memcmp(e.data() + delem_off::file, "SUMF    ", 8) == 0) elems.push_back(e);
  // The elements come in the order of their names, and ELEMENT holds other files' too. The word at
  // 64 puts those picked out into the order in which the summary is given them.
  std::sort(elems.begin(), elems.end(), [](auto& a, auto& b) { return get_le32(a.data() + 64) < get_le32(b.data() + 64); });
  auto p = pieces("SUMF");
  ASSERT_EQ(p.size(), 2u);
  const std::string text = dd_summary_text(fi.data(), elems, p[0].data.data(), p[1].data.data());
  std::string b40;
  for (int i = 0; i < 40; ++i) b40 += "20";
  // The record has 8 bytes of date, all 0xFF, and 92 blanks. The text breaks it after 40 bytes: 8
  // + 32, then 40, then 20. Neither field has an initial value, so the initial and the null image
  // are the same.
  const std::string image = "FFFFFFFFFFFFFFFF" + b40.substr(0, 64) + "\n" + b40 + "\n" + b40.substr(0, 40) + "\n";
  const std::string stamp = pad("S-STAMP", 22), txt = pad("S-TEXT", 22);
  // The key's order and the date's own order character are blank; the
  // second number's kind and the variable flag, blank, read as 0.
  const std::string want = "FILE:  SUMF     1 3 0 100 0 1 2\n"
                           "KEY:  " + stamp + "   0 21 2\n"
                           "SEGMENT:  " + stamp + " + 1 0 4 8\n"
                           "SEGMENT:  " + stamp + "   2 4 4 8\n" +
                           stamp + " 1 7 0 8\n" + txt + " 1 1 8 92\n" + image + image;
  EXPECT_EQ(text, want);

  // Read back line by line with the bootstrap's formats, each starting at
  // the newline before its line.
  const std::string stream = "1\n" + text;
  const char* at = stream.c_str() + 1;
  char tag[11] = {}, name[24] = {}, order = 0;
  short n[7] = {};
  int used = 0;
  // The skipped character and %n are not counted in the result, so 9 is the two texts and seven
  // numbers. %c fields get no terminating null, hence the cleared buffers.
  ASSERT_EQ(std::sscanf(at, "%*1c%7c%8c%hd%hd%hd%hd%hd%hd%hd%n", tag, name, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                        &n[6], &used),
            9);
  EXPECT_EQ(std::string(name, 8), "SUMF    ");
  EXPECT_EQ(std::vector<short>(n, n + 7), (std::vector<short>{1, 3, 0, 100, 0, 1, 2}));
  at += used;
  // The 23 characters are the 22 of the name and the blank after it. The next one is the order,
  // which %c reads even when it is blank, where %s would skip ahead to the numbers.
  ASSERT_EQ(std::sscanf(at, "%*1c%6c%23c%1c%hd%hd%hd%n", tag, name, &order, &n[0], &n[1], &n[2], &used), 6);
  EXPECT_EQ(std::string(name, 7), "S-STAMP");
  EXPECT_EQ(std::vector<short>(n, n + 3), (std::vector<short>{0, 21, 2}));
  at += used;
  for (short pos : {1, 2}) {
    ASSERT_EQ(std::sscanf(at, "%*1c%10c%23c%1c%hd%hd%hd%hd%n", tag, name, &order, &n[0], &n[1], &n[2], &n[3], &used), 7);
    // The 8-byte key is two segments of 4 bytes, the first at 0 and the second at 4.
    EXPECT_EQ(std::vector<short>(n, n + 4), (std::vector<short>{pos, short(4 * (pos - 1)), 4, 8}));
    at += used;
  }
  // Both field lines are read into the same variables, so the check after the loop sees only the
  // second field, S-TEXT.
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(std::sscanf(at, "%*1c%22c%hd%hd%hd%hd%n", name, &n[0], &n[1], &n[2], &n[3], &used), 5);
    at += used;
  }
  EXPECT_EQ(std::vector<short>(n, n + 4), (std::vector<short>{1, 1, 8, 92}));
  unsigned byte = 0;
  // %X skips white space itself and needs no %*1c for the newline. The width of 2 stops it after
  // one byte of the image, as the digits follow each other without a gap.
  ASSERT_EQ(std::sscanf(at, "%2X%n", &byte, &used), 1);
  EXPECT_EQ(byte, 0xFFu);
}

}  // namespace
