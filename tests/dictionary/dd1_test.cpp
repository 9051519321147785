// The dictionary compiler's driver: its result messages byte for byte,
// the work-field compile and its ELEMENT records, domains defined by
// reference, and the stops of the one-file mode.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/ddelem.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/dtoken.h"
#include "foundation/foundation.h"

namespace {

// The text must be no longer than n, because the unsigned subtraction would wrap to a huge count.
// For example, sp("H1", 30) gives H1 and 28 blanks.
std::string sp(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// Starts from n blanks and lays each text at its offset, so whatever no text covers stays blank.
// Nothing checks the bounds: offset plus length must stay within n.
std::vector<uint8_t> bytes(std::initializer_list<std::pair<size_t, std::string>> texts, size_t n) {
  std::vector<uint8_t> r(n, ' ');
  for (auto& [off, t] : texts) std::memcpy(r.data() + off, t.data(), t.size());
  return r;
}

// A MESSAGE2 record as the compile writes it (offsets of the layout).
std::vector<uint8_t> golden_msg2(const std::string& key13, uint32_t seq, const std::string& db, uint8_t kind,
                                 const std::string& name, uint32_t number, uint16_t severity, const std::string& text) {
  // The texts go down first and the binary fields over the blanks afterwards. The text starts at
  // 56 in a record of 556 bytes, which leaves room for 500 characters.
  std::vector<uint8_t> r = bytes({{0, key13}, {20, db}, {24, name}, {56, text}}, 556);
  put_le32(r.data() + 16, seq);
  r[23] = kind;
  r[46] = r[47] = 0;
  put_le32(r.data() + 48, number);
  put_le16(r.data() + 52, severity);
  put_le16(r.data() + 54, uint16_t(text.size()));
  return r;
}

// Empties the DOMAIN and FIELD files of the applications (version 01).
void empty_domains_and_fields(std::initializer_list<const char*> aps) {
  // The init function also serves as the selector: comparing it with INIT_DDOM_FDB below picks the
  // record size that belongs to the opened file.
  for (auto init : {INIT_DDOM_FDB, INIT_DFLD_FDB}) {
    for (const char* ap : aps) {
      FDB f;
      KDB k[kSysMaxKeys];
      SDB s[kSysMaxSegs];
      init(&f, k, s, ap, "01");
      // An application whose file cannot be opened has nothing to empty, so it is passed over and
      // the loop goes on with the next.
      if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) continue;
      dd_empty(f.fdb_arb, init == INIT_DDOM_FDB ? kDdomainSize : kDfieldSize);
      FM_CLOSE(f.fdb_arb, 0);
    }
  }
}

TEST_F(DdCompile, CompilerMessagesAreGoldenForEachKind) {
  DdCtx ctx = context();
  // A file name keeps 8 characters in the message, so CUSTOMERXXXX must come out as CUSTOMER.
  // Domain and field names are passed padded to 22 instead.
  dd_err(&ctx, 100090, DD_KIND_FILE, u8("CUSTOMERXXXX"));
  dd_err(&ctx, 100740, DD_KIND_DOMAIN, u8(pad("COLOUR", 22)));
  dd_err(&ctx, 100420, DD_KIND_FIELD, u8(pad("W-AMOUNT", 22)));
  // A null name is allowed and leaves the name field of the message blank.
  dd_err(&ctx, 100220, DD_KIND_FILE, nullptr);
  auto m2 = raw(msg2_, kDmsg2Size);
  ASSERT_EQ(m2.size(), 4u);
  const std::string key = "TST01        ";
  EXPECT_EQ(m2[0], golden_msg2(key, 1, "   ", 1, "CUSTOMER", 100090, 2, "ERROR - DOMAIN file cannot be opened"));
  EXPECT_EQ(m2[1], golden_msg2(key, 2, "   ", 2, "COLOUR", 100740, 2, "ERROR - Base domain ~1 does not exist"));
  EXPECT_EQ(m2[2], golden_msg2(key, 3, "   ", 3, "W-AMOUNT", 100420, 2, "ERROR - Edit mask of ~1 is empty"));
  EXPECT_EQ(m2[3], golden_msg2(key, 4, "   ", 1, "", 100220, 2, "ERROR - BITMAP file cannot be opened"));
  auto m1 = raw(msg1_, kDmsg1Size);
  ASSERT_EQ(m1.size(), 1u);
  // One header stands for all four messages. Unlike the MESSAGE2 records it is filled with zeros,
  // not blanks, behind the 13-byte key. Offset 16 holds the last sequence number given, here 4,
  // and offset 20 the highest severity, here 2.
  std::vector<uint8_t> h(36, 0);
  std::memcpy(h.data(), key.data(), 13);
  put_le32(h.data() + 16, 4);
  put_le32(h.data() + 20, 2);
  EXPECT_EQ(m1[0], h);
}

TEST_F(DdCompile, RestructureMessagesKeyByThePathAndKeepFiveHundredCharacters) {
  // A design file of "0AD" files its messages under its source application.
  FDB design;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&design, k, s, "TST", "01");
  std::memcpy(design.fdb_path.path_nam, "CUSTOMER", 8);
  // The data file starts as a copy of the design file's block and then gets its own path, so the
  // two messages below come from different paths but must end up under one header.
  FDB data = design;
  INIT_DB_PATH(&data, "ABC", "TST", "01", "CUSTOMER", PATH_TYPE_DATA);
  uint8_t h[kDmsg1Size] = {};
  std::memcpy(h, "TST01CUSTOMER", 13);
  put_le32(h + 20, 1);  // a warning recorded before
  ASSERT_TRUE(dd_write(msg1_, h, kDmsg1Size));
  const std::string long_text(600, 'x');
  // The text has 499 + 2 + 600 = 1101 characters. Cut at 500, it keeps the 499 a's and the b, so a
  // cut one too early or too late shows up at once.
  db_info(7, &design.fdb_path, msg1_, msg2_, (std::string(499, 'a') + "bc" + long_text).c_str());
  db_err(100090, &data.fdb_path, msg1_, msg2_);
  auto m2 = raw(msg2_, kDmsg2Size);
  ASSERT_EQ(m2.size(), 2u);
  EXPECT_EQ(get_le16(m2[0].data() + 54), 500);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m2[0].data()) + 56, 500), std::string(499, 'a') + "b");
  EXPECT_EQ(get_le16(m2[0].data() + 52), 0);
  // The number passed to db_info was 7, yet the record holds 0. The same goes for the 100090 given
  // to db_err below.
  EXPECT_EQ(get_le32(m2[0].data() + 48), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m2[0].data()), 13), "TST01CUSTOMER");
  // The application in the record is the one that owns the file, ABC, while the header is still
  // that of TST.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m2[1].data()) + 20, 3), "ABC");
  EXPECT_EQ(get_le32(m2[1].data() + 16), 2u);
  EXPECT_EQ(get_le32(m2[1].data() + 48), 0u);
  EXPECT_EQ(get_le16(m2[1].data() + 52), 2);
  auto m1 = raw(msg1_, kDmsg1Size);
  ASSERT_EQ(m1.size(), 1u);
  // The prepared header had sequence 0, so the two messages took 1 and 2, and the header was
  // updated in place instead of a second one being added.
  EXPECT_EQ(get_le32(m1[0].data() + 16), 2u);
  EXPECT_EQ(get_le32(m1[0].data() + 20), 2u);  // db_info left it at 1, db_err raised it
}

// The header of the first run is still in the message file when the second starts. The other tests
// that compile more than once call clear_messages between the runs for this reason.
TEST_F(DdCompile, ASecondHeaderOfTheSameNameIsAnInternalError) {
  load("file RECORD TST 01\n");
  // A result of 1 does not mean that the compile found no errors; those are told by the messages.
  // Only the second run ends in INVOC_FATAL.
  EXPECT_EQ(compile("CUSTOMER"), 1u);
  EXPECT_EQ(compile("CUSTOMER"), INVOC_FATAL);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the rest of the debug text may vary.
  EXPECT_EQ(std::string(ut_dbg).rfind("Bad MSG1 read", 0), 0u) << ut_dbg;
}

TEST_F(DdCompile, OneFileModeReportsAMissingRecordAndAFileWithoutFields) {
  // The empty DOMAIN and FIELD files have to exist, or the compile would stop at message 100090
  // before it looked for the record. CUSTOMER has a RECORD entry but no fields.
  load("file DOMAIN TST 01\nfile FIELD TST 01\nfile RECORD TST 01\nrec 0=CUSTOMER\n");
  EXPECT_EQ(compile("ORDERS"), 1u);
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100250, 1, "ORDERS"}}));
  clear_messages();
  EXPECT_EQ(compile("CUSTOMER"), 1u);
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100260, 1, "CUSTOMER"}}));
  // Neither run may leave a design file record behind, not even the one that found its RECORD
  // entry.
  EXPECT_TRUE(records(INIT_DFI_FDB, kDfileSize).empty());
}

TEST_F(DdCompile, MissingDesignFileStopsWithItsMessage) {
  // No DOMAIN file: ELEMENT is created, DOMAIN stops the compile.
  EXPECT_EQ(compile("*"), 1u);
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100090, 1, ""}}));
  // The work files were emptied and the design files closed: a second
  // compile of another name runs the same way.
  clear_messages();
  EXPECT_EQ(compile(""), 1u);
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100090, 1, ""}}));
}

// ---------------------------------------------------------------- work fields

constexpr const char* kWorkApp =
    "domain TST 01 AMOUNT type=1 storage=1 mask=-99999 label=Amount\n"
    "domain TST 01 NAME20 type=4 storage=1 mask=XXXXXXXXXXXXXXXXXXXX\n"
    "domain TST 01 EMPTY type=1 storage=1\n"
    "field TST 01 W-AMOUNT work=1 domain=AMOUNT\n"
    "field TST 01 W-NAME work=1 domain=NAME20 label=Name\n"
    "file RECORD TST 01\n";

TEST_F(DdCompile, WorkFieldsBecomeElements) {
  load(kWorkApp);
  ASSERT_EQ(compile("*"), 1u);
  EXPECT_TRUE(messages().empty()) << messages().front();
  auto amount = element("W-AMOUNT");
  auto name = element("W-NAME");
  ASSERT_FALSE(amount.empty());
  ASSERT_FALSE(name.empty());
  // Type, length and sign are worked out from the domain: the numeric mask -99999 gives type 5 in
  // 4 bytes with a sign, and the mask of twenty X's gives type 1 in 20 bytes.
  EXPECT_EQ(amount[delem_off::type], 5);
  EXPECT_EQ(get_le16(amount.data() + delem_off::length), 4);
  EXPECT_EQ(amount[delem_off::sign], '1');
  EXPECT_EQ(name[delem_off::type], 1);
  EXPECT_EQ(get_le16(name.data() + delem_off::length), 20);
  // Numbers given in turn, one occurrence, no file.
  EXPECT_EQ(get_le32(amount.data()), 1u);
  EXPECT_EQ(get_le32(name.data()), 2u);
  EXPECT_EQ(get_le16(amount.data() + delem_off::occurs), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(amount.data()) + delem_off::file, 8), "        ");
  // The FIELD records carry the number and the element's compile stamp.
  for (auto& f : records(INIT_DFLD_FDB, kDfieldSize)) {
    // The field's name lies at offset 5 of its record, 22 bytes wide, and is the key for finding
    // its element.
    auto e = element(std::string(reinterpret_cast<char*>(f.data()) + 5, 22));
    ASSERT_FALSE(e.empty());
    // The stamp has the same offset in both records, which is why dfield_off::compiled serves for
    // the element too. All 8 bytes must agree.
    EXPECT_EQ(std::memcmp(f.data() + dfield_off::compiled, e.data() + dfield_off::compiled, 8), 0);
    // A stamp of all one bits marks a record as not compiled.
    EXPECT_NE(get_le32(f.data() + dfield_off::compiled), 0xFFFFFFFFu);
    EXPECT_EQ(get_le32(f.data()), get_le32(e.data()));
  }
  // The domains are compiled.
  for (auto& d : records(INIT_DDOM_FDB, kDdomainSize))
    if (d[ddomain_off::name] != 'E') {
      EXPECT_NE(get_le32(d.data() + ddomain_off::compiled), 0xFFFFFFFFu);
    }
}

TEST_F(DdCompile, CurrentWorkFieldsAreSkippedAndStaleOnesKeepTheirNumber) {
  load(kWorkApp);
  ASSERT_EQ(compile("*"), 1u);
  auto amount = element("W-AMOUNT");
  auto name = element("W-NAME");
  clear_messages();
  ASSERT_EQ(compile("*"), 1u);
  // The whole element is compared, stamp included, so a needless recompile would show up as well
  // as a wrong one.
  EXPECT_EQ(element("W-AMOUNT"), amount);
  EXPECT_EQ(element("W-NAME"), name);
  // W-NAME made stale, its number cleared in the FIELD record: it takes
  // the element's number again.
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFLD_FDB(&f, k, s, "TST", "01");
  ASSERT_TRUE(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15));
  std::vector<uint8_t> fld(kDfieldSize, ' ');
  // The buffer is used both ways: the name in it selects the record, and the read then fills it
  // with the stored contents, which are changed and written back.
  std::memcpy(fld.data() + 5, pad("W-NAME", 22).data(), 22);
  ASSERT_TRUE(dd_read(f.fdb_arb, 0, fld.data(), kDfieldSize, true));
  // Setting all 8 stamp bytes to FF makes the field stale; clearing the first four bytes of the
  // record takes its number away.
  std::memset(fld.data() + dfield_off::compiled, 0xFF, 8);
  put_le32(fld.data(), 0);
  ASSERT_TRUE(dd_rewrite(f.fdb_arb, fld.data(), kDfieldSize));
  FM_CLOSE(f.fdb_arb, 0);
  clear_messages();
  ASSERT_EQ(compile("*"), 1u);
  auto again = element("W-NAME");
  // The number is still 2. Giving out a new one would break whatever refers to the element by
  // number.
  EXPECT_EQ(get_le32(again.data()), get_le32(name.data()));
  EXPECT_EQ(element("W-AMOUNT"), amount);
}

TEST_F(DdCompile, AFailingWorkFieldWritesNoElement) {
  load(kWorkApp);
  ASSERT_EQ(compile("*"), 1u);
  auto before = records(INIT_DELEM_FDB, kDelemSize);
  // A new field that fails after a stale one that compiles.
  load("field TST 01 W-BAD work=1 domain=EMPTY\nfield TST 01 W-AAA work=1 domain=AMOUNT\n");
  clear_messages();
  ASSERT_EQ(compile("*"), 1u);
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100420, 3, "W-BAD"}}));
  // W-AAA compiled without a message and still gets no element: one failing field holds back the
  // elements of the whole run, so the file stays exactly as it was.
  EXPECT_EQ(records(INIT_DELEM_FDB, kDelemSize), before);
}

TEST_F(DdCompile, ProgressModePrintsEachStep) {
  load(kWorkApp);
  testing::internal::CaptureStdout();
  ASSERT_EQ(compile("*", true), 1u);
  const std::string out = testing::internal::GetCapturedStdout();
  // Each field's line is followed by the line of its domain, indented by three tabs. Both names
  // are padded to 22, and EMPTY does not appear because no field uses it.
  EXPECT_EQ(out, pad("W-AMOUNT", 22) + " (work field)\n\t\t\t" + pad("AMOUNT", 22) + " (domain)\n" +
                     pad("W-NAME", 22) + " (work field)\n\t\t\t" + pad("NAME20", 22) + " (domain)\n");
}

// ---------------------------------------------------------------- element fallbacks

struct Fallback {
  const char* what;
  const char* field;   // items of the field form
  const char* domain;  // items of the domain form
  // Pairs of an offset in the element and the text expected there. Trailing blanks in the text are
  // compared too, so a short value also proves that the rest of its field is blank.
  std::vector<std::pair<size_t, std::string>> expect;
};

// Label and headings are taken as a group: once the field has a label, the domain's heading D2 is
// not used. The reference at 255 works the same way, so the domain's FLD does not fill the gap in
// the field's own reference. The codes from 288 on fall back singly: FC1 wins over DC1, and DC2
// fills the second place. When heading 2 is made from the label, the hard blank follows the text,
// or replaces the last character if all 30 are taken, as with the 4 of the full label.
const Fallback kFallbacks[] = {
    {"the field's label and headings", "label=Own head1=H1", "label=Dom head2=D2",
     {{95, sp("Own", 30)}, {125, sp("H1", 30)}, {155, sp("", 30)}}},
    {"the domain's label and headings", "", "label=Dom head2=D2",
     {{95, sp("Dom", 30)}, {125, sp("", 30)}, {155, sp("D2", 30)}}},
    {"the name, and heading 2 with a hard blank", "", "",
     {{95, sp("W-F", 30)}, {125, sp("", 30)}, {155, sp("W-F\xA0", 30)}}},
    {"a full label: the hard blank at the end", "label=ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "",
     {{155, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123\xA0"}}},
    {"the domain's reference when the field has none", "", "366=APX 369=FILE 377=FLD",
     {{255, "APX"}, {258, "FILE    "}, {266, sp("FLD", 22)}}},
    {"the field's reference", "255=APF 258=FFILE", "366=APX 369=FILE 377=FLD",
     {{255, "APF"}, {258, "FFILE   "}, {266, sp("", 22)}}},
    {"codes one by one", "288=FC1", "267=DC1 271=DC2",
     {{288, "FC1 "}, {292, "DC2 "}, {296, "    "}}},
    {"the domain's initial value", "", "init=42 null=7",
     {{303, sp("42", 60)}, {363, sp("7", 33)}}},
    {"the field's initial value", "init=9", "init=42",
     {{303, sp("9", 60)}}},
};

TEST_F(DdCompile, ElementsFallBackFromFieldToDomainToName) {
  for (const Fallback& c : kFallbacks) {
    SCOPED_TRACE(c.what);
    load(std::string("domain TST 01 D type=1 storage=1 mask=999 ") + c.domain +
         "\nfield TST 01 W-F work=1 domain=D " + c.field + "\n");
    uint8_t dom[kDdomainSize], fld[kDfieldSize];
    auto doms = records(INIT_DDOM_FDB, kDdomainSize);
    auto flds = records(INIT_DFLD_FDB, kDfieldSize);
    ASSERT_EQ(doms.size(), 1u);
    ASSERT_EQ(flds.size(), 1u);
    std::memcpy(dom, doms[0].data(), kDdomainSize);
    std::memcpy(fld, flds[0].data(), kDfieldSize);
    // bld_elem is called directly here, without the domain compile that would otherwise set the
    // effective type, so the test sets it to the domain's own type.
    dom[ddomain_off::eff_type] = 1;
    DdCtx ctx = context();
    std::vector<uint8_t> e(kDdMelemSize);
    EXPECT_EQ(bld_elem(&ctx, dom, fld, e.data()), 1);
    for (auto& [off, text] : c.expect)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(e.data()) + off, text.size()), text) << off;
    EXPECT_EQ(get_le16(e.data() + delem_off::occurs), 1);
    // Each case loads the same names D and W-F, and the size checks above expect exactly one
    // record of each.
    empty_domains_and_fields({"TST"});  // for the next case
  }
}

// ---------------------------------------------------------------- domains by reference

TEST_F(DdCompile, AReferenceCopiesItsBaseAndTokens) {
  // The base already carries the stamp 5,6, which can be recognised later in the copy. The token
  // STALE stands under the reference's name beforehand to show that old tokens are replaced and
  // not added to.
  load("domain BAS 01 COLOUR type=4 storage=1 mask=XXXXXX label=Colour compiled=5,6\n"
       "file TOKEN BAS 01\n"
       "rec 0=u8:0 1=COLOUR 24=u32:1 28=RED\n"
       "rec 0=u8:0 1=COLOUR 24=u32:2 28=GREEN\n"
       "file TOKEN TST 01\n"
       "rec 0=u8:0 1=COLOUR-REF 24=u32:9 28=STALE\n"
       "domain TST 01 COLOUR-REF type=0 baseap=BAS base=COLOUR\n"
       "field TST 01 W-COL work=1 domain=COLOUR-REF\n"
       "file RECORD TST 01\n");
  ASSERT_EQ(compile("*"), 1u);
  EXPECT_TRUE(messages().empty()) << messages().front();
  auto e = element("W-COL");
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(get_le16(e.data() + delem_off::length), 6);
  EXPECT_EQ(get_le16(e.data() + delem_off::tok_len), 6);  // it has tokens
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.data()) + 95, 6), "Colour");
  auto doms = records(INIT_DDOM_FDB, kDdomainSize);
  ASSERT_EQ(doms.size(), 1u);
  EXPECT_EQ(get_le32(doms[0].data() + ddomain_off::compiled), 5u);  // the base's stamp
  EXPECT_EQ(get_le32(doms[0].data() + ddomain_off::compiled + 4), 6u);
  // The effective type comes from the base, while the type stays 0, so the domain is still known
  // as a reference on later compiles.
  EXPECT_EQ(doms[0][ddomain_off::eff_type], 4);
  EXPECT_EQ(doms[0][ddomain_off::type], 0);
  auto toks = records(INIT_DTOKEN_FDB, kDtokenSize);
  // Only the base's two tokens remain, now under the name of the reference.
  ASSERT_EQ(toks.size(), 2u);
  for (auto& t : toks) EXPECT_EQ(std::string(reinterpret_cast<char*>(t.data()) + 1, 22), pad("COLOUR-REF", 22));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(toks[1].data()) + 28, 5), "GREEN");
}

struct RefCase {
  const char* what;
  const char* lines;
  // Number, kind and name of the one message expected; kind 2 is a domain, so the domain is blamed
  // and not the field that uses it.
  DdMsg msg;
};

// The first message names application and domain run together, the others only the base domain. In
// the second case the BAS file exists but is empty, so it is the record that is missing. The third
// shows that references go one level deep: a base of type 0 is refused, not followed.
const RefCase kRefCases[] = {
    {"a base in this application", "domain TST 01 R type=0 baseap=TST base=X\n", {100540, 2, "TSTX"}},
    {"a missing base", "file DOMAIN BAS 01\ndomain TST 01 R type=0 baseap=BAS base=MISSING\n", {100740, 2, "MISSING"}},
    {"a base that is itself a reference",
     "domain BAS 01 REFD type=0 baseap=ZZZ base=Y\ndomain TST 01 R type=0 baseap=BAS base=REFD\n",
     {100190, 2, "REFD"}},
};

TEST_F(DdCompile, BrokenReferencesFailTheField) {
  for (const RefCase& c : kRefCases) {
    SCOPED_TRACE(c.what);
    load(std::string(c.lines) + "field TST 01 W-R work=1 domain=R\nfile RECORD TST 01\n");
    clear_messages();
    ASSERT_EQ(compile("*"), 1u);
    EXPECT_EQ(messages(), (std::vector<DdMsg>{c.msg}));
    EXPECT_TRUE(element("W-R").empty());
    // BAS has to be emptied as well, since the last case puts a domain there, and R is loaded anew
    // by each case.
    empty_domains_and_fields({"TST", "BAS"});
  }
}

TEST_F(DdCompile, AllDomainsModeCompilesUnusedDomainsAndRefreshesReferences) {
  load("domain BAS 01 COLOUR type=4 storage=1 mask=XXXXXX label=Colour compiled=5,6\n"
       "domain TST 01 ALONE type=1 storage=1 mask=999\n"
       "domain TST 01 USED type=1 storage=1 mask=999\n"
       "field TST 01 W-U work=1 domain=USED\n"
       "domain TST 01 REF type=0 baseap=BAS base=COLOUR\n"
       "domain TST 01 SELF type=0 baseap=TST base=ALONE\n"
       "file RECORD TST 01\n");
  ASSERT_EQ(compile(""), 1u);
  std::map<std::string, std::vector<uint8_t>> by_name;
  for (auto& d : records(INIT_DDOM_FDB, kDdomainSize)) {
    // The name is 22 bytes at offset 1. It is cut at its first blank so that the map can be asked
    // with the plain name.
    std::string n(reinterpret_cast<char*>(d.data()) + 1, 22);
    by_name[n.substr(0, n.find(' '))] = d;
  }
  EXPECT_NE(get_le32(by_name["ALONE"].data() + 72), 0xFFFFFFFFu);
  // A domain that a work field uses is passed over in this mode, so its stamp stays at all one
  // bits. ALONE has no field and is compiled on its own.
  EXPECT_EQ(get_le32(by_name["USED"].data() + 72), 0xFFFFFFFFu);
  // The reference took the base's image and waits, not compiled, for its
  // fields.
  EXPECT_EQ(get_le32(by_name["REF"].data() + 72), 0xFFFFFFFFu);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(by_name["REF"].data()) + 23, 6), "Colour");
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100540, 2, "TSTALONE"}}));
  EXPECT_EQ(get_le32(by_name["SELF"].data() + 72), 0xFFFFFFFFu);
  // SELF was loaded without a mask, so 999 can only come from ALONE: the base's image is copied
  // even though the reference within the same application is reported as an error. The stamp stays
  // uncompiled.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(by_name["SELF"].data()) + 86, 3), "999");
}

}  // namespace
