// Every element type the compile gives, through the export and import
// driver both ways in both forms: a file compiled by DD_CMPL with text
// (paragraph marks, ISO-8859-15 letters, a comma, a quote, a line feed, a
// carriage return, a leading blank), signed and unsigned binaries, packed
// numbers of odd and even digits with negatives, a variable packed number
// at several scales, every date kind with null values, logic, and occurrences. Its records go
// in as CSV, out as PORT and back anew, and out as CSV again: the records
// come back byte for byte and a second export gives the same text. The
// same both ways for the other file kinds: a ONE RECORD file, a SEQUENTIAL
// one of variable length, a record over 1,000 bytes (PORT pieces), a
// token-coded BINARY and an 8-byte date key; and a decimal-comma session's
// own CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/dmsg2.h"
#include "dictionary/internal/mu.h"
#include "dictionary/internal/muxlate.h"
#include "filemgr/descriptors.h"
#include "foundation/conversions.h"
#include "support/structfile.h"
#include "support/mureq.h"

namespace {

constexpr uint32_t kOpt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;

constexpr const char* kAllTypes =
    "domain TST 01 KEY type=4 storage=1 len=8\n"
    "domain TST 01 TXT type=4 storage=1 len=24\n"
    "domain TST 01 SNUM type=1 storage=1 mask=-99999\n"
    "domain TST 01 UNUM type=1 storage=1 mask=999\n"
    "domain TST 01 PKE type=1 storage=2 mask=-9999.99\n"
    "domain TST 01 PKO type=1 storage=2 mask=-99999\n"
    "domain TST 01 PKV type=1 storage=3\n"
    "domain TST 01 DBG type=2 storage=1 mask=0807060504030201\n"
    "domain TST 01 DBJ type=2 storage=1 mask=0807005\n"
    "domain TST 01 DPG type=2 storage=2 mask=08070605\n"
    "domain TST 01 DPJ type=2 storage=2 mask=0807005\n"
    "domain TST 01 DAG type=2 storage=3 mask=08070605\n"
    "domain TST 01 DAJ type=2 storage=3 mask=0807005\n"
    "domain TST 01 FLAG type=3 storage=1\n"
    "file RECORD TST 01\n"
    "rec 0=CUST 12=u8:1 13=u8:3 96=1 97=1 100=u32:0 104=u32:0\n"
    "field TST 01 A-KEY domain=KEY file=CUST seq=1 189=u8:0\n"
    "field TST 01 A-TXT domain=TXT file=CUST seq=2\n"
    "field TST 01 A-DBG domain=DBG file=CUST seq=3 189=u8:1\n"
    "field TST 01 A-SNUM domain=SNUM file=CUST seq=4\n"
    "field TST 01 A-DBJ domain=DBJ file=CUST seq=5\n"
    "field TST 01 A-UNUM domain=UNUM file=CUST seq=6 occ=3\n"
    "field TST 01 A-PKE domain=PKE file=CUST seq=7\n"
    "field TST 01 A-PKO domain=PKO file=CUST seq=8\n"
    "field TST 01 A-PKV domain=PKV file=CUST seq=9\n"
    "field TST 01 A-DPG domain=DPG file=CUST seq=10\n"
    "field TST 01 A-DPJ domain=DPJ file=CUST seq=11\n"
    "field TST 01 A-DAG domain=DAG file=CUST seq=12\n"
    "field TST 01 A-DAJ domain=DAJ file=CUST seq=13\n"
    "field TST 01 A-FLAG domain=FLAG file=CUST seq=14\n";

// The records, as CSV in the raw code page's UTF-8: edge values of each
// kind, null dates, an empty text, text that needs quoting.
const char* const kCsv =
    "A00001,\"CAF\xC3\x89, \"\"Q\"\" \xC2\xB6 end\",2026121514301599,-12345,20261215,+0,+7,+999,-1234.56,-99999,"
    "+12.5,20261215,20261215,20261215,20261215,1\r\n"
    "A00002,\" lead\r\nline\nfeed\",,+0,,+1,+2,+3,+0.01,+1,-0.015,,,,,0\r\n"
    "A00003,,1900010100000000,+99999,19000101,+998,,+5,+9999.99,+12345,-123456.5,19000101,19000101,19000101,"
    "19000101,\r\n";

// A file compiled from `design` and created empty, then moved by the
// driver.
class MuDesigned : public DdCompile {
 protected:
  void make(const std::string& design, const char* file) {
    load(design);
    ASSERT_EQ(compile(file), 1u) << ut_dbg;
    ASSERT_TRUE(messages().empty()) << messages()[0];
    path_ = cust_data_path();
    std::string name = file;
    name.resize(8, ' ');
    std::memcpy(path_.path_nam, name.data(), 8);
    // The data file with its structure file, from the dictionary.
    FDB d;
    ASSERT_EQ(mu_bld_native_fdb(&d, raw_path(), MU_FROM_DICTIONARY, nullptr, nullptr), 1) << d.fdb_stat;
    ASSERT_TRUE(FM_CREATE(&d, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR, 15, 15)) << d.fdb_stat;
    rlen_ = d.fdb_rlen;
    org_ = d.fdb_org;
    var_ = d.fdb_var;
    FM_CLOSE(d.fdb_arb, 0);
  }
  const uint8_t* raw_path() const { return reinterpret_cast<const uint8_t*>(&path_); }
  std::vector<std::string> data() {
    std::vector<std::string> out;
    FDB d;
    if (!mu_bld_native_fdb(&d, raw_path(), MU_FROM_STRUCT, nullptr, nullptr)) return out;
    if (!FM_OPEN(&d, com->com_gbl_scope, kOpt, 15, 15)) return out;
    dd_each(d.fdb_arb, 0, nullptr, 0, rlen_, [&](const uint8_t* r) {
      out.emplace_back(reinterpret_cast<const char*>(r), d.fdb_arb->arb_cur_len);
      return true;
    });
    FM_CLOSE(d.fdb_arb, 0);
    return out;
  }
  // One run; the CSV form on `csv`. MESSAGE2's texts go to *texts.
  int xlate(bool import, FILE* csv, std::string* texts) {
    clear_messages();
    auto req = mu_request(&path_, import, 2, '0', csv != nullptr);
    MuCounts n;
    const int r = mu_xlate(req.data(), req.size(), msg1_, msg2_, csv, &n);
    texts->clear();
    for (auto& m : raw(msg2_, kDmsg2Size))
      *texts += std::string(reinterpret_cast<const char*>(m.data() + dmsg2_off::text),
                            get_le16(m.data() + dmsg2_off::length)) + "\n";
    return r;
  }
  std::string csv_out() {
    FILE* f = std::tmpfile();
    std::string texts;
    EXPECT_EQ(xlate(false, f, &texts), 1) << texts;
    std::string out;
    std::rewind(f);
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, got);
    std::fclose(f);
    return out;
  }
  void csv_in(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::string texts;
    EXPECT_EQ(xlate(true, f, &texts), 1) << texts;
    std::fclose(f);
  }
  std::string port_text() {
    FDB f = port_file_fdb(path_);
    std::string out;
    if (!FM_OPEN(&f, com->com_gbl_scope, kOpt, 15, 15)) return out;
    dd_each(f.fdb_arb, 0, nullptr, 0, 900, [&](const uint8_t* r) {
      out.append(reinterpret_cast<const char*>(r), f.fdb_arb->arb_cur_len);
      out += '\n';
      return true;
    });
    FM_CLOSE(f.fdb_arb, 0);
    return out;
  }
  // The records of `csv` in, out as CSV and in again, out as PORT and in
  // anew: the same records each time, the same texts from a second export.
  // The CSV the export gave.
  std::string both_ways(const std::string& csv_text, size_t rows) {
    csv_in(csv_text);
    const std::vector<std::string> records = data();
    EXPECT_EQ(records.size(), rows);
    const std::string csv = csv_out();
    csv_in(csv);
    EXPECT_EQ(data(), records);
    EXPECT_EQ(csv_out(), csv);
    std::string texts;
    EXPECT_EQ(xlate(false, nullptr, &texts), 1) << texts;
    const std::string port = port_text();
    EXPECT_FALSE(port.empty());
    EXPECT_EQ(xlate(true, nullptr, &texts), 1) << texts;
    EXPECT_EQ(data(), records);
    EXPECT_EQ(xlate(false, nullptr, &texts), 1) << texts;
    EXPECT_EQ(port_text(), port);
    return csv;
  }
  PATH path_{};
  uint16_t rlen_ = 0;
  uint8_t org_ = 0, var_ = 0;
};

class MuAllTypes : public MuDesigned {
 protected:
  void SetUp() override {
    MuDesigned::SetUp();
    make(kAllTypes, "CUST");
  }
};

TEST_F(MuAllTypes, EveryElementTypeGoesBothWaysInBothForms) {
  const std::string csv = both_ways(kCsv, 3);
  // The variable packed number kept its scale.
  EXPECT_NE(csv.find("\"-000000000000.015\""), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"-00000000123456.5\""), std::string::npos) << csv;
  // The text kept what needed quoting.
  EXPECT_NE(csv.find("\" lead\r\nline\nfeed\""), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"\"Q\"\""), std::string::npos) << csv;
}

// A decimal-comma session writes its packed numbers with a comma and
// reads its own CSV back.
TEST_F(MuAllTypes, ACommaSessionReadsItsOwnCsvBack) {
  csv_in(kCsv);
  const std::vector<std::string> records = data();
  const uint8_t was = com->com_dec_sep;
  com->com_dec_sep = ',';
  const std::string csv = csv_out();
  EXPECT_NE(csv.find("\"-000000000000,015\""), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"-1234,56\""), std::string::npos) << csv;
  csv_in(csv);
  EXPECT_EQ(data(), records);
  EXPECT_EQ(csv_out(), csv);
  com->com_dec_sep = was;
}

// The other file kinds, each designed under a name the installation's
// directory does not list, compiled and moved both ways: the converter's
// own files (the PORT file, the new data) are its own to replace.
struct KindCase {
  const char* what;
  std::string design, csv;
  size_t rows;
  uint8_t org, var;
  size_t port_lines;  // the PORT file's lines: its header and the records' pieces
};

std::vector<KindCase> kind_cases() {
  const std::string big(1100, 'x');
  return {
      {"one record",
       "domain TST 01 OTXT type=4 storage=1 len=24\n"
       "domain TST 01 ONUM type=1 storage=1 mask=-99999\n"
       "file RECORD TST 01\n"
       "rec 0=ORDR 12=u8:1 13=u8:1 96=1 97=1 100=u32:0 104=u32:0\n"
       "field TST 01 O-TXT domain=OTXT file=ORDR seq=1\n"
       "field TST 01 O-NUM domain=ONUM file=ORDR seq=2\n",
       "\"the only one\",-00042\r\n", 1, FI_ORG_ONE_RECORD, 0, 2},
      {"sequential of variable length",
       "domain TST 01 STXT type=4 storage=1 len=40\n"
       "domain TST 01 SNUM type=1 storage=1 mask=999\n"
       "file RECORD TST 01\n"
       "rec 0=ORDR 12=u8:1 13=u8:2 18=1 96=1 97=1 100=u32:0 104=u32:0\n"
       "field TST 01 S-NUM domain=SNUM file=ORDR seq=1\n"
       "field TST 01 S-TXT domain=STXT file=ORDR seq=2\n",
       "+3,third\r\n+1,first\r\n+2,\r\n", 3, FI_ORG_SEQUENTIAL, 1, 4},
      {"a record over 1,000 bytes",
       "domain TST 01 LKEY type=4 storage=1 len=8\n"
       "domain TST 01 LBIG type=4 storage=1 len=1100\n"
       "domain TST 01 LNUM type=1 storage=2 mask=-9999.99\n"
       "file RECORD TST 01\n"
       "rec 0=ORDR 12=u8:1 13=u8:3 96=1 97=1 100=u32:0 104=u32:0\n"
       "field TST 01 L-KEY domain=LKEY file=ORDR seq=1 189=u8:0\n"
       "field TST 01 L-BIG domain=LBIG file=ORDR seq=2\n"
       "field TST 01 L-NUM domain=LNUM file=ORDR seq=3\n",
       "K1," + big + ",-1234.56\r\nK2,short,+0.01\r\n", 2, FI_ORG_INDEXED, 0, 5},
      {"a token-coded BINARY",
       "file TOKEN TST 01\n"
       "rec 0=u8:0 1=STATE 24=u32:1 28=Open\n"
       "rec 0=u8:0 1=STATE 24=u32:2 28=Closed\n"
       "domain TST 01 TKEY type=4 storage=1 len=8\n"
       "domain TST 01 STATE type=4 storage=2 len=6\n"
       "file RECORD TST 01\n"
       "rec 0=ORDR 12=u8:1 13=u8:3 96=1 97=1 100=u32:0 104=u32:0\n"
       "field TST 01 T-KEY domain=TKEY file=ORDR seq=1 189=u8:0\n"
       "field TST 01 T-STATE domain=STATE file=ORDR seq=2\n",
       "A,+1\r\nB,+2\r\nC,\r\n", 3, FI_ORG_INDEXED, 0, 4},
      {"an 8-byte date key",
       "domain TST 01 KDBG type=2 storage=1 mask=0807060504030201\n"
       "domain TST 01 KTXT type=4 storage=1 len=10\n"
       "file RECORD TST 01\n"
       "rec 0=ORDR 12=u8:1 13=u8:3 96=1 97=1 100=u32:0 104=u32:0\n"
       "field TST 01 K-DATE domain=KDBG file=ORDR seq=1 189=u8:0\n"
       "field TST 01 K-TXT domain=KTXT file=ORDR seq=2\n",
       "2026121514301599,late\r\n1900010100000000,first\r\n2026121500000000,early\r\n", 3, FI_ORG_INDEXED, 0,
       4},
  };
}

class MuFileKinds : public MuDesigned, public ::testing::WithParamInterface<size_t> {};

TEST_P(MuFileKinds, GoBothWaysInBothForms) {
  const KindCase c = kind_cases()[GetParam()];
  SCOPED_TRACE(c.what);
  make(c.design, "ORDR");
  if (HasFatalFailure()) return;
  EXPECT_EQ(org_, c.org);
  EXPECT_EQ(var_, c.var);
  if (std::string(c.what).find("token") != std::string::npos) {
    const std::vector<uint8_t> e = element("T-STATE");
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[delem_off::type], kElemBinary);
    EXPECT_NE(get_le16(e.data() + delem_off::tok_len), 0);
  }
  both_ways(c.csv, c.rows);
  // A further export replaces its PORT file without a word.
  std::string texts;
  EXPECT_EQ(xlate(false, nullptr, &texts), 1) << texts;
  EXPECT_EQ(texts.find("ERROR"), std::string::npos) << texts;
  const std::string port = port_text();
  EXPECT_EQ(size_t(std::count(port.begin(), port.end(), '\n')), c.port_lines) << port;
}

INSTANTIATE_TEST_SUITE_P(EachKind, MuFileKinds, ::testing::Range(size_t(0), kind_cases().size()));

}  // namespace
