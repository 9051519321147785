// The native descriptors of a data file: the key builder's goldens over
// stored structures, hostile structures refused, and the definition a
// DD_CMPL-compiled file gets from the dictionary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/mu.h"
#include "filemgr/structure.h"
#include "foundation/codes.h"
#include "foundation/memory.h"
#include "support/structfile.h"

namespace {

using namespace structfmt;

// A segment descriptor as a plain value that can be compared and printed. The members stand in the
// order of the expected lists: field number, offset, length, type, order character.
struct Seg {
  uint16_t fld, off, len;
  uint8_t type, ord;
  bool operator==(const Seg&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seg& s) {
  return o << "{" << s.fld << "," << s.off << "," << s.len << "," << int(s.type) << "," << s.ord << "}";
}
struct Key {
  uint8_t no, flags;
  std::vector<Seg> segs;
  bool operator==(const Key&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Key& k) {
  o << "key " << int(k.no) << " flags " << int(k.flags) << ":";
  for (const Seg& s : k.segs) o << " " << s;
  return o;
}

// Copies the keys and their segments out of the descriptor, bounded by its own counts fdb_nkey and
// kdb_nseg. The result holds no pointers into the FDB, so it can outlive the pool the descriptor
// was built in.
std::vector<Key> keys_of(const FDB& f) {
  std::vector<Key> out;
  for (int k = 0; k < f.fdb_nkey; ++k) {
    const KDB& d = f.fdb_kdb[k];
    Key key{d.kdb_no, d.kdb_flg, {}};
    for (int s = 0; s < d.kdb_nseg; ++s) {
      const SDB& g = d.kdb_sdb[s];
      key.segs.push_back({g.sdb_fld, g.sdb_off, g.sdb_len, g.sdb_type, g.sdb_ord});
    }
    out.push_back(key);
  }
  return out;
}

// The descriptors of a structure file's records; the status on failure.
struct Built {
  int rc;
  uint32_t stat;
  std::vector<Key> keys;
};
// Parses the records and builds the descriptor in a pool of its own. Status, keys and attributes
// are copied out before the pool is destroyed, as the FDB must not be followed after that. Keys
// are read only when the build returned 1; on failure the list stays empty and stat tells why.
Built build(const std::vector<std::string>& recs, uint8_t* attr = nullptr) {
  StructFile sf;
  EXPECT_TRUE(parse_structure(recs, &sf));
  MmPool* pool = mm_create_pool("mufdb      ", 0, 0);
  FDB fdb{};
  Built b{fdb_from_struct(&fdb, sf, pool), 0, {}};
  b.stat = fdb.fdb_stat;
  if (b.rc == 1) b.keys = keys_of(fdb);
  if (attr != nullptr) *attr = fdb.fdb_attr;
  mm_destroy_pool(pool);
  return b;
}

// Element types as the structure records hold them, not the segment types of the expected keys:
// there an ALPHA element gives type 1, while a BINARY one (5) and the halves of a date (6 or 7)
// give type 8.
constexpr uint8_t kAlpha = 1, kBinary = 5, kDateBj = 6, kDateBg = 7, kPacked = 8;

TEST(MuKeys, KeysOfStoredStructures) {
  struct Case {
    const char* what;
    // Each spec gives the segment count, the key size in bytes and the ordinal of the key's
    // element. In the last group key, 5 segments are one whole BINARY plus two occurrences of a
    // date in two halves each, and 24 bytes are 8 + 2 * 8.
    std::vector<StructKeySpec> keys;
    // Name, offset, size, ordinal, type, key number (255 for an element that is no key of its own)
    // and the duplicates character; then, where given, the kind, the group's last element, the
    // occurrences and the field number.
    std::vector<StructElemSpec> elems;
    // Occurrences become segments of their own: B, at offset 2 with 2 bytes, twice, field 8, gives
    // {8, 2, 2} and {9, 4, 2}. A single 8-byte key becomes two 4-byte segments, the second one
    // field number higher: BIN at 4 gives field 20 at 4 and field 21 at 8. The flags follow the
    // duplicates character: '1' gives 0x01, a blank 0x11, and the primary keys here, with '0',
    // have 0x04.
    std::vector<Key> want;
  } cases[] = {
      {"one ALPHA primary key of 10 bytes",
       {{1, 10, 1}},
       {{"CODE", 0, 10, 1, kAlpha, 0, '0'}},
       {{0, 0x04, {{1, 0, 10, 1, '+'}}}}},
      {"a group of two members, the second twice, in member order",
       {{3, 6, 1}},
       {{"G", 0, 6, 1, kAlpha, 0, '0', 2, "G-END"},
        {"A", 0, 2, 2, kAlpha, 255, '0', 1, "", 1, 7},
        {"B", 2, 2, 3, kAlpha, 255, '0', 1, "", 2, 8},
        {"G-END", 0, 0, 4, 0, 255, '0', 3}},
       {{0, 0x04, {{7, 0, 2, 1, '+'}, {8, 2, 2, 1, '+'}, {9, 4, 2, 1, '+'}}}}},
      {"single 8-byte BINARY, DATE-BJ and DATE-BG keys split in two",
       {{1, 4, 1}, {2, 8, 2}, {2, 8, 3}, {2, 8, 4}},
       {{"ID", 0, 4, 1, kAlpha, 0, '0'},
        {"BIN", 4, 8, 2, kBinary, 1, '1', 1, "", 1, 20},
        {"BJ", 12, 8, 3, kDateBj, 2, ' ', 1, "", 1, 30},
        {"BG", 20, 8, 4, kDateBg, 3, '1', 1, "", 1, 40}},
       {{0, 0x04, {{1, 0, 4, 1, '+'}}},
        {1, 0x01, {{20, 4, 4, 8, '+'}, {21, 8, 4, 8, '+'}}},
        {2, 0x11, {{30, 12, 4, 8, '+'}, {31, 16, 4, 8, '+'}}},
        {3, 0x01, {{40, 20, 4, 8, '+'}, {41, 24, 4, 8, '+'}}}}},
      {"a group's BINARY member stays whole, its 8-byte dates split per occurrence",
       {{5, 24, 1}},
       {{"G", 0, 24, 1, kAlpha, 0, '0', 2, "D"},
        {"BIN", 0, 8, 2, kBinary, 255, '0', 1, "", 1, 10},
        {"D", 8, 8, 3, kDateBg, 255, '0', 1, "", 2, 20}},
       {{0, 0x04, {{10, 0, 8, 8, '+'}, {20, 8, 4, 8, '+'}, {21, 12, 4, 8, '+'}, {21, 16, 4, 8, '+'},
                   {23, 20, 4, 8, '+'}}}}},
      {"a PACKED key is text without KIVO_PD_KEYS",
       {{1, 5, 1}},
       {{"AMOUNT", 0, 5, 1, kPacked, 0, '0'}},
       {{0, 0x04, {{1, 0, 5, 1, '+'}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = build(structure_records("K", 3, 32, c.keys, c.elems));
    ASSERT_EQ(b.rc, 1) << b.stat;
    EXPECT_EQ(b.keys, c.want);
  }
}

TEST(MuKeys, KeyTypeTwoAndFileOptions) {
  auto recs = structure_records("K", 3, 16, {{1, 4, 1}}, {{"ID", 0, 4, 1, kAlpha, 0, '0'}},
                                StructFileSpec{0, 0, ' ', '1', '1'});
  // Record 3 is the first ELEMENT record, after the header, the prototypes and the FILE record.
  // Key type 2 adds 0x02 to the primary key's 0x04, hence the 0x06 below.
  recs[3][kElKeyFlag] = 2;
  uint8_t attr = 0;
  Built b = build(recs, &attr);
  // This has to stop the test: after a failed build the key list is empty and keys[0] would read
  // outside it.
  ASSERT_EQ(b.rc, 1);
  EXPECT_EQ(b.keys[0].flags, 0x06);
  EXPECT_EQ(attr, 0x06) << "the FILE record's options 20 and 21 are attributes";
}

TEST(MuKeys, AStructureThatDoesNotFitIsRefused) {
  std::vector<StructKeySpec> many(17, StructKeySpec{1, 4, 1});
  Built too_many = build(structure_records("K", 3, 16, many, {{"ID", 0, 4, 1, kAlpha, 0, '0'}}));
  EXPECT_EQ(too_many.rc, 0);
  EXPECT_EQ(too_many.stat, uint32_t(FI_BAD_KEY_NO));
  // A key element lying past the record length.
  Built past = build(structure_records("K", 3, 16, {{1, 4, 1}}, {{"ID", 14, 4, 1, kAlpha, 0, '0'}}));
  // ID starts at 14 and is 4 bytes long, so it would end at 18 in a record of 16.
  EXPECT_EQ(past.rc, 0);
  EXPECT_EQ(past.stat, uint32_t(FI_KEYS_UNDESCRIBED));
  // A key whose element is not there.
  Built missing = build(structure_records("K", 3, 16, {{1, 4, 9}}, {{"ID", 0, 4, 1, kAlpha, 0, '0'}}));
  // The key names ordinal 9 and the structure has one element, with ordinal 1. Only the refusal is
  // checked here, not its status.
  EXPECT_EQ(missing.rc, 0);
}

// The customer file of the layout compile: a group primary key of two
// 2-byte binaries and an alternate key on an 8-byte binary date.
constexpr const char* kFdbCustomer =
    "domain TST 01 NUM2 type=1 storage=1 mask=999\n"
    "domain TST 01 STAMP type=2 storage=1 mask=0807060504030201\n"
    "domain TST 01 TEXT type=4 storage=1 len=30\n"
    "file RECORD TST 01\n"
    "rec 0=CUST 12=u8:1 13=u8:3 96=1 97=1 100=u32:0 104=u32:0 98=u16:42\n"
    "field TST 01 G-KEY kind=2 domain=G-END file=CUST seq=1 189=u8:0\n"
    "field TST 01 K-A domain=NUM2 file=CUST seq=2\n"
    "field TST 01 K-B domain=NUM2 file=CUST seq=3\n"
    "field TST 01 G-END kind=3 file=CUST seq=4\n"
    "field TST 01 STAMP domain=STAMP file=CUST seq=5 189=u8:1\n"
    "field TST 01 NAME domain=TEXT file=CUST seq=6\n";

// Adds to the compile fixture what a caller of mu_bld_native_fdb brings along: the file's path as
// bytes and a result record in msg1_.
class MuDictionary : public DdCompile {
 protected:
  // Builds a PATH in a blank-filled struct and returns its bytes, the form the builder takes. The
  // copies have fixed lengths, so `ap` and `src` need at least 3 characters and `ver` 2; `name` is
  // padded to 8. The vector must live until the builder returns, which a temporary in the call's
  // argument list does.
  static std::vector<uint8_t> path(const char* ap, const char* ver, const char* name, const char* src = "   ") {
    PATH p;
    std::memset(&p, ' ', sizeof p);
    p.path_tmp_no = 0;
    std::memcpy(p.path_ap, ap, 3);
    std::memcpy(p.path_ver, ver, 2);
    std::memcpy(p.path_nam, pad(name, 8).data(), 8);
    std::memcpy(p.path_db, "ABC", 3);
    std::memcpy(p.path_src_ap, src, 3);
    std::memcpy(p.path_src_ver, ver, 2);
    p.path_type = PATH_TYPE_DATA;
    std::vector<uint8_t> out(sizeof p);
    std::memcpy(out.data(), &p, sizeof p);
    return out;
  }
  // The caller's result record for a file of "TST" 01, which messages
  // are counted in.
  void header(const char* name) {
    // The first 13 bytes identify the file: "TST", "01" and the name padded to 8. The rest of the
    // record starts at zero.
    uint8_t h[kDmsg1Size] = {};
    std::memcpy(h, ("TST01" + pad(name, 8)).data(), 13);
    ASSERT_TRUE(dd_write(msg1_, h, kDmsg1Size));
  }
};

TEST_F(MuDictionary, ACompiledFileGetsItsKeysFromTheDictionary) {
  load(kFdbCustomer);
  ASSERT_EQ(compile("CUST"), 1u) << ut_dbg;
  FDB f;
  ASSERT_EQ(mu_bld_native_fdb(&f, path("TST", "01", "CUST").data(), MU_FROM_DICTIONARY, msg1_, msg2_), 1)
      << f.fdb_stat;
  EXPECT_EQ(f.fdb_org, FI_ORG_INDEXED);
  // Two 2-byte numbers, the 8-byte stamp and 30 bytes of text: 4 + 8 + 30.
  EXPECT_EQ(f.fdb_rlen, 42);
  EXPECT_EQ(f.fdb_acc, 15);
  EXPECT_EQ(f.fdb_shr, 0);
  EXPECT_EQ(f.fdb_path.path_type, PATH_TYPE_DATA);
  // The compile leaves the duplicates byte blank: flag 0x11.
  const uint8_t group_ord = element("G-KEY")[delem_off::key_pos + 2];
  // The primary key has the blank's 0x11 together with 0x04, so 0x15. Field numbers pass over the
  // group itself: K-A is 1, K-B is 2, and STAMP at offset 4 is split into fields 3 and 4.
  EXPECT_EQ(keys_of(f), (std::vector<Key>{{0, 0x15, {{1, 0, 2, 8, group_ord}, {2, 2, 2, 8, group_ord}}},
                                          {1, 0x11, {{3, 4, 4, 8, '+'}, {4, 8, 4, 8, '+'}}}}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(MuDictionary, AMissingOrUncompiledFileIsRecordedForTheCaller) {
  load(kFdbCustomer);
  header("NOSUCH");
  FDB f;
  // The dictionary has no file NOSUCH: the status says so, and one message is left for the caller.
  EXPECT_EQ(mu_bld_native_fdb(&f, path("TST", "01", "NOSUCH").data(), MU_FROM_DICTIONARY, msg1_, msg2_), 0);
  EXPECT_EQ(f.fdb_stat, uint32_t(FI_NO_DESIGN));
  EXPECT_EQ(messages().size(), 1u);
  ASSERT_EQ(compile("CUST"), 1u) << ut_dbg;
  clear_messages();
  header("CUST");
  FDB g;
  // The build has to succeed once with the untouched stamp, so that the later refusal can only
  // come from the changed one.
  ASSERT_EQ(mu_bld_native_fdb(&g, path("TST", "01", "CUST").data(), MU_FROM_DICTIONARY, msg1_, msg2_), 1);
  // The designer changes the file: its compile stamp all ones.
  FDB dfi;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&dfi, k, s, "TST", "01");
  ASSERT_TRUE(FM_OPEN(&dfi, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15));
  std::vector<uint8_t> r(kDfileSize, ' ');
  std::memcpy(r.data(), "CUST    ", 8);
  // The whole record is read by its 8-byte name first, so that the rewrite changes the compile
  // stamp and leaves the other bytes as they were.
  ASSERT_TRUE(dd_read(dfi.fdb_arb, 0, r.data(), uint16_t(r.size()), true));
  std::memset(r.data() + dfile_off::compiled, 0xFF, 8);
  ASSERT_TRUE(dd_rewrite(dfi.fdb_arb, r.data(), uint16_t(r.size())));
  // The file is closed before the builder is called again.
  FM_CLOSE(dfi.fdb_arb, 0);
  EXPECT_EQ(mu_bld_native_fdb(&g, path("TST", "01", "CUST").data(), MU_FROM_DICTIONARY, msg1_, msg2_), 0);
  EXPECT_EQ(g.fdb_stat, uint32_t(FI_ELEM_DATE));
  // The messages were cleared after the NOSUCH case, so this one belongs to the changed stamp.
  EXPECT_EQ(messages().size(), 1u);
}

// These two are asked for under "0AD", with "TST" as the source in the path. No message files are
// passed, and nothing is loaded or compiled first.
TEST_F(MuDictionary, TheDesignFilesElementAndFileHaveFixedDefinitions) {
  struct Case {
    const char* name;
    uint8_t keys;
    int segs;
  } cases[] = {{"ELEMENT", 5, 8}, {"FILE", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FDB f;
    ASSERT_EQ(mu_bld_native_fdb(&f, path("0AD", "01", c.name, "TST").data(), MU_FROM_DICTIONARY, nullptr, nullptr),
              1);
    EXPECT_EQ(f.fdb_nkey, c.keys);
    // Segments are summed over the keys, so a segment missing from one key shows even when the key
    // count is right.
    int segs = 0;
    for (int k = 0; k < f.fdb_nkey; ++k) segs += f.fdb_kdb[k].kdb_nseg;
    EXPECT_EQ(segs, c.segs);
    EXPECT_EQ(f.fdb_acc, 15);
    EXPECT_EQ(f.fdb_shr, 0);
    EXPECT_EQ(std::string(f.fdb_path.path_src_ap, 3), "TST");
  }
}

}  // namespace

namespace {

// One sound structure is accepted with 2 pieces; each case then breaks a single thing.
TEST(MuStructCheck, AStructureFromOutsideIsCheckedBeforeUse) {
  // Also the input of the odd piece count case, where only the count differs from the accepted
  // call.
  auto ok = structure_records("K", 3, 16, {{1, 4, 1}}, {{"ID", 0, 4, 1, kAlpha, 0, '0'}}, StructFileSpec{});
  StructFile sf;
  ASSERT_TRUE(parse_structure(ok, &sf));
  std::string why;
  EXPECT_TRUE(mu_check_struct(sf, 2, &why)) << why;
  struct Case {
    // In the last case the key claims 6 bytes, but the group's one member, A, has 4.
    const char* what;
    std::vector<std::string> recs;
    uint32_t pieces;
  } cases[] = {
      {"an odd piece count", ok, 3},
      {"17 keys", structure_records("K", 3, 16, std::vector<StructKeySpec>(17, {1, 4, 1}),
                                    {{"ID", 0, 4, 1, kAlpha, 0, '0'}}), 2},
      {"a key element past the record", structure_records("K", 3, 16, {{1, 4, 1}}, {{"ID", 14, 4, 1, kAlpha, 0, '0'}}),
       2},
      {"a key size that is not its segments'", structure_records("K", 3, 16, {{1, 6, 1}},
                                                                   {{"G", 0, 6, 1, kAlpha, 0, '0', 2, "A"},
                                                                    {"A", 0, 4, 2, kAlpha, 255}}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StructFile bad;
    // Parsing must succeed, which shows that the refusal comes from mu_check_struct and not from
    // the parser.
    ASSERT_TRUE(parse_structure(c.recs, &bad));
    EXPECT_FALSE(mu_check_struct(bad, c.pieces, &why));
    EXPECT_FALSE(why.empty());
  }
  // The header counting more elements than follow.
  put_le32(sf.header.data() + kHdrElements, 2);
  EXPECT_FALSE(mu_check_struct(sf, 2, &why));
}

}  // namespace
