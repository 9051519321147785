// The export and import driver over a small INDEXED file: an empty file,
// a PORT file that is not there, commits by interval, replacing and
// refused records, a new file put in place only when complete, and
// hostile PORT files refused with the old data as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/dmsg1.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/dmsg2.h"
#include "dictionary/internal/mu.h"
#include "dictionary/internal/muport.h"
#include "dictionary/internal/muxlate.h"
#include "filemgr/descriptors.h"
#include "foundation/codes.h"
#include "support/structfile.h"
#include "support/mureq.h"

namespace {

using Rec = std::vector<uint8_t>;
constexpr uint8_t kXlateAlpha = 1;
// ID's 4 bytes and NAME's 12 fill a record exactly. row() builds records of this length and data()
// takes this many bytes of each, so a change to the layout in write_struct() has to change all of
// them together.
constexpr uint16_t kRlen = 16;
constexpr uint32_t kXlateOpt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;

TEST(MuCommitInterval, DecimalHexadecimalAndOctal) {
  // The base follows C's prefixes: 0x64 is 6*16+4 and 0144 is 64+32+4, both 100. Text that is not
  // wholly a number gives 0 rather than its leading digits, as "10x" shows; so do a negative
  // number, an empty text and a null pointer.
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {{"100", 100}, {"0x64", 100}, {"0144", 100}, {"0", 0}, {"", 0}, {"ten", 0}, {"10x", 0}, {"-5", 0}};
  for (const Case& c : cases) EXPECT_EQ(mu_commit_interval(c.text), c.want) << c.text;
  EXPECT_EQ(mu_commit_interval(nullptr), 0u);
}

// CUST: a 4-character primary key and a 12-character name.
class MuXlate : public DdCompile {
 protected:
  // The order matters: path_ names all the files, and create_data() takes its description from the
  // structure file that write_struct() writes. The variable is cleared so that a value in the
  // caller's environment does not reach the tests.
  void SetUp() override {
    DdCompile::SetUp();
    path_ = cust_data_path();
    write_struct();
    create_data();
    unsetenv("KIVO_IMPORT_COMMIT");
  }
  // The environment belongs to the process and outlives the fixture, so an interval set by one
  // test would otherwise carry over to the next.
  void TearDown() override {
    unsetenv("KIVO_IMPORT_COMMIT");
    DdCompile::TearDown();
  }
  // The structure, data and PORT files share path_ and differ only in the path type. The type is
  // set on the descriptor's own copy, so path_ stays as it was for the other helpers.
  FDB plain(uint8_t type, uint16_t len, uint8_t var = 0) {
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, len, var, nullptr, 0);
    f.fdb_path = path_;
    f.fdb_path.path_type = type;
    f.fdb_acc = f.fdb_shr = 15;
    f.fdb_opt = kXlateOpt | FI_OPT_SCR_NOCHK;
    return f;
  }
  void write_struct() {
    FDB f = plain(PATH_TYPE_STRUCT, structfmt::kRecLen);
    FM_SCRATCH(&f, FI_OPT_SCR_NOCHK);
    // The descriptor is built afresh, so nothing the scratch call left in it reaches FM_CREATE.
    f = plain(PATH_TYPE_STRUCT, structfmt::kRecLen);
    ASSERT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kXlateOpt, 15, 15))
        << f.fdb_stat;
    // ID covers bytes 0 to 3 and NAME bytes 4 to 15. Each record is copied in the loop because
    // dd_write is given a pointer to writable bytes.
    for (std::string r : structure_records("CUST", 3, kRlen, {{1, 4, 1}},
                                           {{"ID", 0, 4, 1, kXlateAlpha, 0, '0'}, {"NAME", 4, 12, 2, kXlateAlpha}}))
      ASSERT_TRUE(dd_write(f.fdb_arb, reinterpret_cast<uint8_t*>(r.data()), uint16_t(r.size())));
    FM_CLOSE(f.fdb_arb, 0);
  }
  // Scratches the data file and creates it empty from the structure file, which must exist by
  // then. Tests call it again to drop the records they have stored; the PORT file is not touched,
  // so an export made before still stands.
  void create_data() {
    FDB d = plain(PATH_TYPE_DATA, kRlen);
    FM_SCRATCH(&d, FI_OPT_SCR_NOCHK);
    ASSERT_EQ(mu_bld_native_fdb(&d, raw_path(), MU_FROM_STRUCT, nullptr, nullptr), 1) << d.fdb_stat;
    ASSERT_TRUE(FM_CREATE(&d, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kXlateOpt, 15, 15))
        << d.fdb_stat;
    FM_CLOSE(d.fdb_arb, 0);
  }
  const uint8_t* raw_path() const { return reinterpret_cast<const uint8_t*>(&path_); }
  // Gives null when the structure cannot be read or the file cannot be opened. Otherwise the
  // caller has to close the ARB with FM_CLOSE.
  ARB* open_data() {
    FDB d;
    if (!mu_bld_native_fdb(&d, raw_path(), MU_FROM_STRUCT, nullptr, nullptr)) return nullptr;
    return FM_OPEN(&d, com->com_gbl_scope, kXlateOpt, 15, 15) ? d.fdb_arb : nullptr;
  }
  static std::string row(int i, const char* name = "NAME") {
    char b[32];
    // row(3) is "0003NAME" and 8 blanks, 16 characters in all. A name longer than 12 is cut by the
    // length given to the string below; a number above 9999 would push the name out of its place.
    std::snprintf(b, sizeof b, "%04d%-12s", i, name);
    return std::string(b, kRlen);
  }
  // Keys run from 0 to n-1, so filling a file that already holds records needs create_data()
  // first, or the keys collide.
  void fill(int n, const char* name = "NAME") {
    ARB* a = open_data();
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < n; ++i) {
      std::string r = row(i, name);
      ASSERT_TRUE(dd_write(a, reinterpret_cast<uint8_t*>(r.data()), kRlen)) << a->arb_stat;
    }
    FM_CLOSE(a, 0);
  }
  // The data file's records in key order.
  std::vector<std::string> data() {
    std::vector<std::string> out;
    ARB* a = open_data();
    // A file that does not open gives an empty list, the same as a file without records.
    if (a == nullptr) return out;
    dd_each(a, 0, nullptr, 0, kRlen, [&](const uint8_t* r) {
      out.emplace_back(reinterpret_cast<const char*>(r), kRlen);
      return true;
    });
    FM_CLOSE(a, 0);
    return out;
  }
  // The PORT file's records, or none when it is not there.
  std::vector<std::string> port() {
    std::vector<std::string> out;
    FDB f = plain(PATH_TYPE_PORTDATA, 900, 1);
    f.fdb_org = FI_ORG_SEQUENTIAL;
    if (!FM_OPEN(&f, com->com_gbl_scope, kXlateOpt, 15, 15)) return out;
    dd_each(f.fdb_arb, 0, nullptr, 0, 900, [&](const uint8_t* r) {
      // PORT records vary in length, the header's differing from the data records', so the length
      // comes from the ARB for the record just read; 900 is only the upper limit.
      out.emplace_back(reinterpret_cast<const char*>(r), f.fdb_arb->arb_cur_len);
      return true;
    });
    FM_CLOSE(f.fdb_arb, 0);
    return out;
  }
  // Replaces the whole PORT file with just these records. The header is not added: a test passes
  // its own as the first record, or leaves it out on purpose.
  void write_port(const std::vector<std::string>& recs) {
    FDB f = plain(PATH_TYPE_PORTDATA, 900, 1);
    f.fdb_org = FI_ORG_SEQUENTIAL;
    FM_SCRATCH(&f, FI_OPT_SCR_NOCHK);
    f = plain(PATH_TYPE_PORTDATA, 900, 1);
    f.fdb_org = FI_ORG_SEQUENTIAL;
    ASSERT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kXlateOpt, 15, 15))
        << f.fdb_stat;
    for (std::string r : recs) ASSERT_TRUE(dd_write(f.fdb_arb, reinterpret_cast<uint8_t*>(r.data()), uint16_t(r.size())));
    FM_CLOSE(f.fdb_arb, 0);
  }
  // One run: the result, the counts the call gave and MESSAGE1's.
  struct Outcome {
    int result;
    MuCounts counts;
    // Read, written and failed, in that order. They stay 0 when MESSAGE1 has no record for path_,
    // so a test for zeros alone does not prove that one was written.
    uint32_t m1[3];
    size_t messages;
    std::string texts;  // MESSAGE2's texts, one a line
  };
  // Messages are cleared first, so those counted belong to this run only. A stream in csv turns
  // the request into a CSV one; the caller opens it and closes it.
  Outcome xlate(bool import, int mode, FILE* csv = nullptr) {
    clear_messages();
    auto req = mu_request(&path_, import, mode, char(structure_), csv != nullptr);
    Outcome o{};
    o.result = mu_xlate(req.data(), req.size(), msg1_, msg2_, csv, &o.counts);
    uint8_t h[kDmsg1Size] = {};
    // The buffer serves twice: it first carries the key made from path_, then receives the record
    // found by that key, whose counters are three little-endian 4-byte numbers in a row.
    db_msg_key(&path_, h);
    if (dd_read(msg1_, 0, h, kDmsg1Size, false))
      for (int i = 0; i < 3; ++i) o.m1[i] = get_le32(h + kMuMsgRead + 4 * size_t(i));
    for (auto& m : raw(msg2_, kDmsg2Size)) {
      ++o.messages;
      o.texts += std::string(reinterpret_cast<const char*>(m.data() + dmsg2_off::text), get_le16(m.data() + dmsg2_off::length)) + "\n";
    }
    return o;
  }
  PATH path_;
  // The request's structure section option: '0' for none, '1' to ask for one. xlate() reads it at
  // each call, so a test that changes it has to put it back.
  char structure_ = '0';
};

TEST_F(MuXlate, AnEmptyFileExportsItsHeaderOnly) {
  Outcome o = xlate(false, 0);
  ASSERT_EQ(o.result, 1) << ut_dbg;
  EXPECT_EQ(o.m1[0] + o.m1[1] + o.m1[2], 0u);
  std::vector<std::string> p = port();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].size(), kPortHdrLen);
  EXPECT_EQ(p[0][0], '0');
  EXPECT_EQ(p[0].substr(2, 8), "CUST    ");
}

// Result 1 here means only that the run completed; the single message is what tells a missing file
// from an empty one.
TEST_F(MuXlate, AMissingPortFileIsRecordedAndTheRunCompletes) {
  FDB f = plain(PATH_TYPE_PORTDATA, 900, 1);
  FM_SCRATCH(&f, FI_OPT_SCR_NOCHK);
  Outcome o = xlate(true, 0);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.messages, 1u);
  EXPECT_EQ(o.counts.read, 0u);
}

TEST_F(MuXlate, ExportThenImportAnewGivesTheSameRecords) {
  fill(250);
  const std::vector<std::string> before = data();
  Outcome out = xlate(false, 0);
  ASSERT_EQ(out.result, 1) << out.texts;
  EXPECT_EQ(out.m1[0], 250u);
  EXPECT_EQ(out.m1[1], 250u);
  EXPECT_EQ(out.m1[2], 0u);
  EXPECT_EQ(port().size(), 251u);
  // 0x64 is 100, so 250 records pass the interval twice and leave 50 over, which must be stored as
  // well although they do not fill an interval.
  setenv("KIVO_IMPORT_COMMIT", "0x64", 1);
  Outcome in = xlate(true, 2);
  ASSERT_EQ(in.result, 1) << in.texts << in.counts.read << " " << in.counts.written << " " << in.counts.failed;
  EXPECT_EQ(in.m1[0], 250u);
  EXPECT_EQ(in.m1[1], 250u);
  EXPECT_EQ(in.m1[2], 0u);
  EXPECT_EQ(data(), before);
}

TEST_F(MuXlate, ModeOneReplacesAndModeZeroStopsAtADuplicate) {
  fill(3);
  ASSERT_EQ(xlate(false, 0).result, 1);
  const std::vector<std::string> exported = port();
  // The file changes after the export: names differ, one record more.
  create_data();
  fill(4, "OTHER");
  // The PORT file has keys 0 to 2, the data file 0 to 3. Three records are replaced and 0003,
  // which the PORT file lacks, keeps its new name.
  Outcome replace = xlate(true, 1);
  ASSERT_EQ(replace.result, 1) << replace.texts;
  EXPECT_EQ(replace.m1[1], 3u);
  std::vector<std::string> d = data();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], row(0));
  EXPECT_EQ(d[3], row(3, "OTHER"));
  // Every key of the PORT file is now in the data file, so the first record is already refused.
  // One failure rather than three shows that the run stops there.
  Outcome add = xlate(true, 0);
  EXPECT_EQ(add.result, 0);
  EXPECT_EQ(add.counts.failed, 1u);
  EXPECT_GE(add.messages, 1u);
}

// An import anew that cannot store a record it was given (here a second
// record of the same key) records the record's text and fails: the file
// keeps its old records rather than being replaced short of one.
TEST_F(MuXlate, ARecordAnImportAnewCannotStoreFailsItAndKeepsTheOldFile) {
  fill(2);
  ASSERT_EQ(xlate(false, 0).result, 1);
  std::vector<std::string> p = port();
  ASSERT_EQ(p.size(), 3u);
  // The header, then keys 0000, 0001 and 0000 again: three records read, two written, the last
  // refused. The old file's one record has the name OLD, so either outcome can be told apart.
  write_port({p[0], p[1], p[2], p[1]});
  create_data();
  fill(1, "OLD");
  const std::vector<std::string> before = data();
  // Traced, the refused record's portable text is shown too.
  com->com_trace = 1;
  testing::internal::CaptureStderr();
  Outcome o = xlate(true, 2);
  const std::string traced = testing::internal::GetCapturedStderr();
  com->com_trace = 0;
  EXPECT_NE(traced.find("Portable record contains:\n" + p[1] + "\n"), std::string::npos) << traced;
  EXPECT_EQ(o.result, 0) << o.texts;
  EXPECT_EQ(o.counts.read, 3u);
  EXPECT_EQ(o.counts.written, 2u);
  EXPECT_EQ(o.counts.failed, 1u);
  EXPECT_NE(o.texts.find(p[1].substr(0, 16)), std::string::npos) << o.texts;
  EXPECT_EQ(data(), before);
}

TEST_F(MuXlate, AFailedNewImportLeavesTheOldFileAsItWas) {
  fill(5);
  ASSERT_EQ(xlate(false, 0).result, 1);
  std::vector<std::string> p = port();
  const std::vector<std::string> before = data();
  // The first case has a well-formed header stating length 99. The last keeps the good header and
  // puts an X at index 4, where the blank after the 4-character ID belongs.
  struct Case {
    const char* what;
    std::vector<std::string> recs;
  } cases[] = {
      {"a header length that is not the map's", {mu_port_header(false, "CUST    ", 99), p[1]}},
      {"no header", {"garbage"}},
      {"a field not separated by its blank", {p[0], p[1].substr(0, 4) + "X" + p[1].substr(5)}},
  };
  // The data file is not rebuilt between cases: each must leave it unchanged, and the next one
  // relies on that.
  for (const Case& c : cases) {
    write_port(c.recs);
    Outcome o = xlate(true, 2);
    EXPECT_EQ(o.result, 0) << c.what;
    EXPECT_GE(o.messages, 1u) << c.what;
    EXPECT_EQ(data(), before) << c.what;
  }
}

// The CSV text of a stream from its start.
std::string all_of(FILE* f) {
  std::string out;
  // The export leaves the stream at its end, and C requires repositioning between writing and
  // reading the same stream.
  std::rewind(f);
  char buf[4096];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, got);
  return out;
}
// The stream is handed over at its first byte, ready to import. The caller closes it, which also
// deletes the temporary file.
FILE* with_text(const std::string& text) {
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

TEST_F(MuXlate, CsvExportAndImportAnewGiveTheSameRecords) {
  fill(3, "CAF\xC9, \"X\"");
  const std::vector<std::string> before = data();
  FILE* out = std::tmpfile();
  Outcome o = xlate(false, 0, out);
  ASSERT_EQ(o.result, 1) << o.texts;
  EXPECT_EQ(o.m1[1], 3u);
  const std::string text = all_of(out);
  std::fclose(out);
  // The code page's byte C9 becomes C3 89 in UTF-8. The comma and the quotes make the value
  // quoted, with its own quotes doubled, and the 3 blanks that pad the name to 12 are not written.
  // There is no heading line: the text starts with record 0000.
  const std::string first = "0000,\"CAF\xC3\x89, \"\"X\"\"\"\r\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  FILE* in = with_text(text);
  Outcome back = xlate(true, 2, in);
  std::fclose(in);
  ASSERT_EQ(back.result, 1) << back.texts;
  EXPECT_EQ(back.m1[0], 3u);
  EXPECT_EQ(back.m1[1], 3u);
  EXPECT_EQ(data(), before);
}

TEST_F(MuXlate, CsvRecordsThatAreNotTheFilesAreCountedFailed) {
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"a field too many", "0001,ONE\r\n0002,TWO,THREE\r\n"},
      {"a character the code page lacks", "0001,ONE\r\n0002,\xE2\x82\xAC\xE2\x80\x9C\r\n"},
  };
  for (const Case& c : cases) {
    // Each case stores 0001, so the file is emptied first to keep the expected contents the same.
    // In mode 1 a refused record is only counted and the run still gives result 1; the same
    // surplus field fails an import anew.
    create_data();
    FILE* in = with_text(c.text);
    Outcome o = xlate(true, 1, in);
    std::fclose(in);
    EXPECT_EQ(o.result, 1) << c.what << o.texts;
    EXPECT_EQ(o.m1[0], 2u) << c.what;
    EXPECT_EQ(o.m1[1], 1u) << c.what;
    EXPECT_EQ(o.m1[2], 1u) << c.what;
    EXPECT_EQ(data(), (std::vector<std::string>{row(1, "ONE")})) << c.what;
  }
}

TEST_F(MuXlate, CsvThatIsNotCsvLeavesTheOldFileAsItWas) {
  fill(2);
  const std::vector<std::string> before = data();
  // Every text begins with a good record 0001 named ONE, while the old file has 0001 named NAME.
  // If anything read before the error reached the file, the comparison with the old records would
  // show it.
  struct Case {
    const char* what;
    const char* text;
    int structure;
  } cases[] = {
      {"an unterminated quote", "0001,ONE\r\n0002,\"TWO\r\n", '0'},
      {"a structure section asked of CSV", "0001,ONE\r\n", '1'},
      {"a duplicate key", "0001,ONE\r\n0001,TWO\r\n", '0'},
      {"a field too many", "0001,ONE\r\n0002,TWO,THREE\r\n", '0'},
  };
  for (const Case& c : cases) {
    FILE* in = with_text(c.text);
    structure_ = char(c.structure);
    Outcome o = xlate(true, 2, in);
    structure_ = '0';
    std::fclose(in);
    EXPECT_EQ(o.result, 0) << c.what;
    EXPECT_GE(o.messages, 1u) << c.what;
    EXPECT_EQ(data(), before) << c.what;
  }
}

}  // namespace
