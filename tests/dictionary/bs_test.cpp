// The bootstrap of the system dictionaries in this process: design files
// of "0XY" written natively, shipped as raw files by the raw writer and
// bootstrapped into another version (KIVO_BOOT_AP, KIVO_BOOT_VER), then
// compared record by record; the SUMMARY reader's refusals, hostile raw
// files, the statement operand table and the steps' switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bs_fixture.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation_testseam.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "rawdist.h"
#include "rawwrite.h"
#include "support/fmdata.h"
#include "support/fuzz.h"
#include "support/mutate.h"

namespace fs = std::filesystem;

namespace {

class BsBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.ok());
    os_reset_for_tests();
    // The application's versions are known to the installation.
    std::string err;
    ASSERT_EQ(mkdata_load_text("appl 0XY 01\nappl 0XY 02\nappl 0XY 03\n", &err), 1) << err;
    summary_ = bs_put_dictionary(bs_test_files());
  }
  void TearDown() override { os_reset_for_tests(); }

  // Native files under `from` (made unless they are), their raw files
  // written by the raw writer and copied to where the bootstrap of `to`
  // reads them; the SUMMARY of "0AD" then holds raw prototypes.
  void ship(const PATH& from, const PATH& to, RawLengths lengths = RawLengths::k32, bool make = true) {
    if (make) bs_make_natives(summary_, from, 3);
    bs_write_text(bs_summary_path("0AD"), summary_);
    ASSERT_EQ(bs_raw_files("0AD", from, lengths), "");
    ASSERT_EQ(rawwrite_summary("0AD", bs_summary_path("0AD")), "");
    const fs::path src = fs::path(raw_path(from, "X")).parent_path(), dst = fs::path(raw_path(to, "X")).parent_path();
    fs::create_directories(dst);
    for (auto& e : fs::directory_iterator(src))
      fs::copy_file(e.path(), dst / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  static std::string raw_path(const PATH& t, const std::string& name) {
    return bs_os_path(bs_named(t, name, PATH_TYPE_PORTDATA));
  }
  // Bootstraps the design data of "0XY" `ver`: the result, what it printed.
  int boot(const char* ver, std::string* out = nullptr) {
    BsEnv env({{"TWO_NUNS", "1"}, {"KIVO_BOOT_AP", "0XY"}, {"KIVO_BOOT_VER", ver}});
    testing::internal::CaptureStdout();
    const int r = bs_bootstrap();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return r;
  }
  std::vector<std::vector<uint8_t>> native(const std::string& name, const PATH& t) {
    return bs_native(summary_, name, t);
  }

  FmDataDir data_;
  std::string summary_;
  const PATH v01_ = bs_design_target("0XY", "01"), v02_ = bs_design_target("0XY", "02"),
             v03_ = bs_design_target("0XY", "03");
};

const std::vector<std::string> kBsShipped = {"BSKEYED", "BSONE", "BSVAR", "STMT", "BSK1000", "BSK1001"};

TEST_F(BsBoot, RawFilesGiveBackTheRecordsAndStructFilesByteForByte) {
  ship(v01_, v02_);
  std::string out;
  ASSERT_EQ(boot("02", &out), 1) << out << os_first_sys_err();
  for (const auto& name : kBsShipped) {
    SCOPED_TRACE(name);
    const auto want = native(name, v01_);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(native(name, v02_), want);
    const auto st = bs_struct(summary_, name, v01_);
    ASSERT_GE(st.size(), 2u);
    EXPECT_EQ(bs_struct(summary_, name, v02_), st);
    // Each raw file is printed as it is read, its line ended.
    EXPECT_NE(out.find(raw_path(v02_, name) + "\n"), std::string::npos) << out;
  }
  // Numbers of every kind came back native: the keyed file's first record.
  const BsTestFile f = bs_find("BSKEYED")[0];
  EXPECT_EQ(native("BSKEYED", v02_)[0], bs_record(f, 1));
  // A file whose FILE byte 14 is "1" takes no raw data and gets no file.
  EXPECT_TRUE(native("BSNORAW", v02_).empty());
}

// The descriptors the bootstrap builds from the SUMMARY agree with those
// built from the dictionary (mode 1) and from the STRUCT file it wrote
// (mode 2). STMT's descriptor, like ELEMENT's and FILE's, is the file
// manager's own whatever the dictionary or a STRUCT file says, so the
// fixture's STMT, a layout of its own, gets the built-in one in both
// modes (the round trip above checks its records and STRUCT file).
TEST_F(BsBoot, TheSummarysDescriptorsAgreeWithTheDictionaryAndTheStructFile) {
  ship(v01_, v02_);
  ASSERT_EQ(boot("02"), 1) << os_first_sys_err();
  for (const auto& name : kBsShipped) {
    BsDescr d;
    ASSERT_TRUE(bs_descr(summary_, name, v02_, &d));
    FDB built_in;
    KDB built_in_k[kSysMaxKeys];
    SDB built_in_s[kSysMaxSegs];
    INIT_DSTMT_FDB(&built_in, built_in_k, built_in_s, "0XY", "02");
    const FDB& want = name == "STMT" ? built_in : d.fdb;
    for (int mode : {1, 2}) {
      SCOPED_TRACE(name + " mode " + std::to_string(mode));
      FDB m;
      uint8_t path[sizeof(PATH)];
      std::memcpy(path, &d.fdb.fdb_path, sizeof path);
      ASSERT_EQ(mu_bld_native_fdb(&m, path, mode, nullptr, nullptr), 1) << m.fdb_stat;
      EXPECT_EQ(m.fdb_rlen, want.fdb_rlen);
      EXPECT_EQ(m.fdb_var, want.fdb_var);
      ASSERT_EQ(m.fdb_nkey, want.fdb_nkey);
      for (int k = 0; k < m.fdb_nkey; ++k) {
        const KDB &a = m.fdb_kdb[k], &b = want.fdb_kdb[k];
        EXPECT_EQ(a.kdb_no, b.kdb_no);
        EXPECT_EQ(a.kdb_flg, b.kdb_flg);
        ASSERT_EQ(a.kdb_nseg, b.kdb_nseg);
        for (int g = 0; g < a.kdb_nseg; ++g) {
          EXPECT_EQ(a.kdb_sdb[g].sdb_off, b.kdb_sdb[g].sdb_off);
          EXPECT_EQ(a.kdb_sdb[g].sdb_len, b.kdb_sdb[g].sdb_len);
          EXPECT_EQ(a.kdb_sdb[g].sdb_type, b.kdb_sdb[g].sdb_type);
        }
      }
    }
  }
}

TEST_F(BsBoot, SixteenAndThirtyTwoBitLengthsGiveEqualFiles) {
  ship(v01_, v02_, RawLengths::k16);
  const std::string short_form = read_file(raw_path(v02_, "BSKEYED"));
  ASSERT_EQ(boot("02"), 1) << os_first_sys_err();
  ship(v01_, v03_, RawLengths::k32, false);
  const std::string long_form = read_file(raw_path(v03_, "BSKEYED"));
  ASSERT_EQ(boot("03"), 1) << os_first_sys_err();
  ASSERT_GE(short_form.size(), kBsRawHeader + kBsRawRecHeader);
  EXPECT_EQ(short_form.substr(0, 4), std::string("\0\2\0\1", 4));
  EXPECT_EQ(long_form.substr(0, 4), std::string(4, '\0'));
  for (const auto& name : kBsShipped) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(native(name, v02_).empty());
    EXPECT_EQ(native(name, v02_), native(name, v03_));
  }
}

// Progress: the raw file's path, a "." every 100 records, a newline.
TEST_F(BsBoot, ProgressShowsADotEveryHundredRecords) {
  bs_make_natives(summary_, v01_, 250);
  ship(v01_, v02_, RawLengths::k32, false);
  std::string out;
  ASSERT_EQ(boot("02", &out), 1) << out << os_first_sys_err();
  EXPECT_NE(out.find(raw_path(v02_, "BSKEYED") + "..\n"), std::string::npos) << out;
  EXPECT_NE(out.find(raw_path(v02_, "BSONE") + "\n"), std::string::npos) << out;
  EXPECT_EQ(native("BSKEYED", v02_).size(), 250u);
}

TEST_F(BsBoot, ADuplicateIsReportedAndTheNextRecordsAreCopied) {
  ship(v01_, v02_);
  // The first record twice: r1 r1 r2 r3.
  const std::string path = raw_path(v02_, "BSKEYED");
  std::string raw = read_file(path);
  const size_t one = kBsRawRecHeader + 40 + kBsRawTrailer;
  raw.insert(kBsRawHeader + one, raw.substr(kBsRawHeader, one));
  write_file(path, raw);
  ASSERT_EQ(bs_seal(path), "");
  std::string out;
  ASSERT_EQ(boot("02", &out), 1) << out << os_first_sys_err();
  EXPECT_NE(out.find("Already on file at record 2 in " + path + "\n"), std::string::npos) << out;
  EXPECT_EQ(native("BSKEYED", v02_), native("BSKEYED", v01_));
}

TEST_F(BsBoot, TheCreateOfAnExistingFileAddsToItAsItStands) {
  ship(v01_, v02_);
  ASSERT_EQ(boot("02"), 1) << os_first_sys_err();
  std::string out;
  ASSERT_EQ(boot("02", &out), 1) << out << os_first_sys_err();
  const std::string path = raw_path(v02_, "BSKEYED");
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(out.find("Already on file at record " + std::to_string(i) + " in " + path + "\n"), std::string::npos)
        << out;
  // A file without keys that holds records gets no second copy of them.
  EXPECT_NE(out.find("Already on file: every record of " + raw_path(v02_, "BSVAR")), std::string::npos) << out;
  for (const auto& name : kBsShipped) EXPECT_EQ(native(name, v02_), native(name, v01_)) << name;
  EXPECT_EQ(bs_struct(summary_, "BSKEYED", v02_), bs_struct(summary_, "BSKEYED", v01_));
}

// Prototypes go into INITIAL in pieces of 1,000 bytes numbered from 1.
TEST_F(BsBoot, PrototypesAreStoredInPiecesOfAThousandBytes) {
  ship(v01_, v02_);
  ARB* init = bs_design_file(INIT_DINIT_FDB);
  ASSERT_NE(init, nullptr);
  ASSERT_EQ(dd_empty(init, uint16_t(kDinitSize)), 1);
  FM_CLOSE(init, 0);
  ASSERT_EQ(boot("02"), 1) << os_first_sys_err();
  const std::map<std::string, std::multiset<size_t>> lengths = {{"BSK1000", {1013, 1013}},
                                                                {"BSK1001", {1013, 1013, 14, 14}}};
  for (const auto& [name, want] : lengths) {
    SCOPED_TRACE(name);
    const BsTestFile f = bs_find(name)[0];
    std::multiset<size_t> got;
    std::map<uint8_t, std::vector<uint8_t>> images;
    for (auto& r : bs_initial(name)) {
      got.insert(r.size());
      const uint32_t piece = get_le32(r.data() + dinit_off::piece);
      EXPECT_EQ(images[r[dinit_off::image]].size(), (piece - 1) * kDinitPiece);
      images[r[dinit_off::image]].insert(images[r[dinit_off::image]].end(), r.begin() + kDinitHead, r.end());
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(images[DD_IMAGE_INIT], bs_proto(f, false));
    EXPECT_EQ(images[DD_IMAGE_NULL], bs_proto(f, true));
  }
}

TEST_F(BsBoot, WithoutTheMaintainerSwitchNothingIsReadOrWritten) {
  ship(v01_, v02_);
  BsEnv env({{"KIVO_BOOT_AP", "0XY"}, {"KIVO_BOOT_VER", "02"}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(bs_bootstrap(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(os_first_sys_err().find("Invalid command switch"), std::string::npos) << os_first_sys_err();
  for (const auto& name : kBsShipped) EXPECT_TRUE(native(name, v02_).empty()) << name;
}

// The application and version named in the environment become part of
// every path: anything but letters and digits is refused before a file is
// touched.
TEST_F(BsBoot, AnApplicationOrVersionThatIsNoPlainNameIsRefused) {
  ship(v01_, v02_);
  const std::pair<const char*, const char*> cases[] = {{"../", "02"}, {"0XY", "/."}, {"0XYZ", "02"}, {"0XY", "023"}};
  for (auto& [ap, ver] : cases) {
    SCOPED_TRACE(std::string(ap) + " " + ver);
    os_reset_for_tests();
    BsEnv env({{"TWO_NUNS", "1"}, {"KIVO_BOOT_AP", ap}, {"KIVO_BOOT_VER", ver}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(bs_bootstrap(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(os_first_sys_err().find("KIVO_BOOT_AP or KIVO_BOOT_VER"), std::string::npos) << os_first_sys_err();
  }
  EXPECT_TRUE(native("BSKEYED", v02_).empty());
}

// A file whose records were written in another layout keeps them and its
// STRUCT file, and the bootstrap fails.
TEST_F(BsBoot, AFileOfAnEarlierLayoutIsLeftAsItStands) {
  ship(v01_, v02_);
  ASSERT_EQ(boot("02"), 1) << os_first_sys_err();
  const auto records = native("BSKEYED", v02_);
  const auto structure = bs_struct(summary_, "BSKEYED", v02_);
  // The dictionary's layout of BSKEYED changes: a new structure date.
  ARB* fi = bs_design_file(INIT_DFI_FDB);
  ASSERT_NE(fi, nullptr);
  auto rec = bs_file_record(bs_find("BSKEYED")[0], 1);
  ASSERT_EQ(dd_read(fi, 0, rec.data(), uint16_t(rec.size()), true), 1);
  put_le32(rec.data() + structfmt::kFileDate1, 999);
  ASSERT_EQ(dd_rewrite(fi, rec.data(), uint16_t(rec.size())), 1);
  FM_CLOSE(fi, 0);
  testing::internal::CaptureStderr();
  std::string out;
  EXPECT_EQ(boot("02", &out), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("DB_RESTRUCT"), std::string::npos) << err;
  EXPECT_EQ(out.find("Already on file at record 1 in " + raw_path(v02_, "BSKEYED")), std::string::npos) << out;
  EXPECT_EQ(bs_struct(summary_, "BSKEYED", v02_), structure);
  EXPECT_EQ(native("BSKEYED", v02_), records);
}

// Each malformed SUMMARY stops with its internal error, and the run fails.
struct BadSummary {
  const char* what;
  std::string (*change)(const std::string& good);
  const char* error;
};

std::string replace_first(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

const BadSummary kBadSummaries[] = {
    {"missing", nullptr, "bs_import() - missing summary file"},
    {"first line not 1", [](const std::string& s) { return "2" + s.substr(1); }, "bs_import() - bad summary header"},
    {"file kind 7", [](const std::string& s) { return replace_first(s, "BSKEYED  1 3", "BSKEYED  7 3"); },
     "bs_import() - bad file in summary"},
    {"17 keys",
     [](const std::string& s) { return replace_first(s, "BSKEYED  1 3 0 40 0 1 7", "BSKEYED  1 3 0 40 0 17 7"); },
     "bs_import() - bad file in summary"},
    {"record length beyond 32,767",
     [](const std::string& s) { return replace_first(s, "BSKEYED  1 3 0 40", "BSKEYED  1 3 0 40000"); },
     "bs_import() - bad file in summary"},
    {"a cut file line", [](const std::string& s) { return s + "FILE:  BSCUT    1 2\n"; },
     "bs_import() - bad file in summary"},
    {"key line misspelt", [](const std::string& s) { return replace_first(s, "KEY:  ", "KEX:  "); },
     "bs_import() - bad seg in summary"},
    {"segment beyond the record", [](const std::string& s) { return replace_first(s, "+ 1 0 4 8", "+ 1 38 4 8"); },
     "bs_import() - bad seg in summary"},
    {"segment of no key type", [](const std::string& s) { return replace_first(s, "+ 1 0 4 8", "+ 1 0 4 9"); },
     "bs_import() - bad seg in summary"},
    {"field occurrences beyond the record",
     [](const std::string& s) { return replace_first(s, " 2 5 27 2\n", " 9 5 27 2\n"); },
     "bs_import() - bad fld in summary"},
    {"field not a number",
     [](const std::string& s) { return replace_first(s, " 2 5 27 2\n", " x 5 27 2\n"); },
     "bs_import() - bad fld in summary"},
    // The SUMMARY ends with the null prototype of BSNORAW, ten blanks.
    {"prototype a byte short", [](const std::string& s) { return s.substr(0, s.size() - 3) + "\n"; },
     "bs_import() - bad proto in summary"},
    {"prototype a byte long", [](const std::string& s) { return s.substr(0, s.size() - 1) + "20\n"; },
     "bs_import() - bad proto in summary"},
    {"prototype not hexadecimal", [](const std::string& s) { return s.substr(0, s.size() - 3) + "2G\n"; },
     "bs_import() - bad proto in summary"},
};

class BsBadSummary : public BsBoot, public ::testing::WithParamInterface<BadSummary> {};

TEST_P(BsBadSummary, GivesItsInternalErrorAndFails) {
  const BadSummary& c = GetParam();
  ship(v01_, v02_);
  const std::string path = bs_summary_path("0AD");
  const std::string good = read_file(path);
  if (c.change == nullptr) {
    fs::remove(path);
  } else {
    const std::string bad = c.change(good);
    ASSERT_NE(bad, good) << "the case changes nothing";
    write_file(path, bad);
  }
  os_reset_for_tests();
  EXPECT_EQ(boot("02"), 0);
  EXPECT_NE(os_first_sys_err().find(c.error), std::string::npos) << os_first_sys_err();
}

INSTANTIATE_TEST_SUITE_P(Cases, BsBadSummary, ::testing::ValuesIn(kBadSummaries),
                         [](const auto& info) {
                           std::string n = info.param.what;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Raw files that do not hold what their header and the SUMMARY say.
struct BadRaw {
  const char* what;
  std::string (*change)(const std::string& good);
  const char* error;
};

std::string with_len(std::string raw, uint32_t len) {
  uint8_t* h = reinterpret_cast<uint8_t*>(raw.data()) + kBsRawHeader;
  put_be32(h + bs_raw_off::len32, len);
  return raw;
}

const BadRaw kBadRaws[] = {
    {"record longer than the record length", [](const std::string& s) { return with_len(s, 41); },
     "copy_recs() - rec to long"},
    {"record shorter in a fixed-length file", [](const std::string& s) { return with_len(s, 39); },
     "copy_recs() - bad rec len"},
    {"record beyond any length", [](const std::string& s) { return with_len(s, 0xFFFFFFF0u); },
     "copy_recs() - rec to long"},
    {"header cut short", [](const std::string& s) { return s.substr(0, 100); }, "copy_recs() - bad fi hdr"},
    {"record cut short", [](const std::string& s) { return s.substr(0, kBsRawHeader + kBsRawRecHeader + 20); },
     "copy_recs() - bad rec read"},
    {"trailer cut short", [](const std::string& s) { return s.substr(0, kBsRawHeader + kBsRawRecHeader + 40 + 2); },
     "copy_recs() - bad trail read"},
};

class BsBadRaw : public BsBoot, public ::testing::WithParamInterface<BadRaw> {};

TEST_P(BsBadRaw, GivesItsInternalErrorAndFails) {
  const BadRaw& c = GetParam();
  ship(v01_, v02_);
  const std::string path = raw_path(v02_, "BSKEYED");
  write_file(path, c.change(read_file(path)));
  EXPECT_EQ(boot("02"), 0);
  EXPECT_NE(os_first_sys_err().find(c.error), std::string::npos) << os_first_sys_err();
}

INSTANTIATE_TEST_SUITE_P(Cases, BsBadRaw, ::testing::ValuesIn(kBadRaws), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// A damaged or incomplete distribution: each SUMMARY or raw file cut short,
// with a byte changed, with a length beyond its bytes, or without its
// checksum stops the run with an internal error naming the file, and
// nothing is installed: no data file is made, none of the installation's
// files changes.
enum class Damaged { kSummary, kRaw };
struct DamageCase {
  const char* what;
  Damaged file;
  // The damage done to the file's bytes; null: its checksum file removed.
  std::string (*change)(const std::string& good);
  const char* error;  // in the internal error, with the file's path
};

// The raw file of BSVAR with the length of its last record (27 bytes, the
// third of three) said to be 30: past its bytes with the trailer's.
std::string last_length_past_the_end(const std::string& good) {
  std::string raw = good;
  const size_t at = raw.size() - kBsRawTrailer - 27 - kBsRawRecHeader;
  put_be32(reinterpret_cast<uint8_t*>(raw.data()) + at + bs_raw_off::len32, 30);
  return raw;
}

// A byte of the last record's data changed.
std::string byte_flipped(const std::string& good) {
  std::string s = good;
  s[s.size() - 20] = char(s[s.size() - 20] ^ 0x01);
  return s;
}

const char kNoMatch[] = "its bytes do not match its checksum";
const DamageCase kDamage[] = {
    // The SUMMARY ends after a whole file: it reads, its checksum fails.
    {"SUMMARY cut after a file", Damaged::kSummary,
     [](const std::string& s) { return s.substr(0, s.find("FILE:  BSNORAW")); }, kNoMatch},
    {"SUMMARY cut in half", Damaged::kSummary, [](const std::string& s) { return s.substr(0, s.size() / 2); },
     "in summary"},
    // A field's name, which nothing else checks.
    {"SUMMARY with a byte changed", Damaged::kSummary,
     [](const std::string& s) { return replace_first(s, "BK-NAME", "BK-OAME"); }, kNoMatch},
    {"SUMMARY record length beyond its prototypes", Damaged::kSummary,
     [](const std::string& s) { return replace_first(s, "BSKEYED  1 3 0 40", "BSKEYED  1 3 0 48"); },
     "bs_import() - bad proto in summary"},
    {"SUMMARY without its checksum", Damaged::kSummary, nullptr, "no checksum beside it"},
    // The raw file of BSVAR ends after its second record: it reads.
    {"raw file cut after a record", Damaged::kRaw,
     [](const std::string& s) { return s.substr(0, s.size() - (kBsRawRecHeader + 27 + kBsRawTrailer)); }, kNoMatch},
    {"raw file cut in a record", Damaged::kRaw, [](const std::string& s) { return s.substr(0, s.size() - 10); },
     "copy_recs() - bad rec read"},
    {"raw file with a byte changed", Damaged::kRaw, byte_flipped, kNoMatch},
    {"raw record length beyond the file", Damaged::kRaw, last_length_past_the_end, "copy_recs() - bad trail read"},
    {"raw file without its checksum", Damaged::kRaw, nullptr, "no checksum beside it"},
};

// Every file under a directory with its size and time of its last change.
std::map<std::string, std::string> bs_files_under(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[e.path().string()] = std::to_string(e.file_size()) + " " +
                               std::to_string(e.last_write_time().time_since_epoch().count());
  return out;
}

class BsDamaged : public BsBoot, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(BsDamaged, StopsTheRunNamingTheFileAndInstallsNothing) {
  const DamageCase& c = GetParam();
  ship(v01_, v02_);
  const std::string path = c.file == Damaged::kSummary ? bs_summary_path("0AD") : raw_path(v02_, "BSVAR");
  if (c.change == nullptr) {
    ASSERT_TRUE(fs::remove(bs_checksum_path(path)));
  } else {
    const std::string good = read_file(path), bad = c.change(good);
    ASSERT_NE(bad, good) << "the case changes nothing";
    write_file(path, bad);
  }
  const auto before = bs_files_under(data_.dir.path());
  os_reset_for_tests();
  testing::internal::CaptureStderr();
  std::string out;
  EXPECT_EQ(boot("02", &out), 0) << out;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(os_first_sys_err().find(c.error), std::string::npos) << os_first_sys_err();
  EXPECT_NE(os_first_sys_err().find(path), std::string::npos) << os_first_sys_err();
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_NE(err.find("nothing was installed"), std::string::npos) << err;
  EXPECT_EQ(out, "") << "a file was imported";
  EXPECT_EQ(bs_files_under(data_.dir.path()), before);
  for (const auto& name : kBsShipped) EXPECT_TRUE(native(name, v02_).empty()) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BsDamaged, ::testing::ValuesIn(kDamage), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Fuzz targets (support/fuzz.h): the SUMMARY reader and the raw files'
// walk fed mutated copies of good files (support/mutate.h).

// Every SUMMARY reads whole or ends in a named refusal, and what it reads
// lies within its record length.
TEST(BootstrapSummaryFuzz, EverySummaryReadsWholeOrIsRefused) {
  com_fill();
  std::string good = "1\n";
  for (const BsTestFile& f : bs_test_files()) {
    const auto fr = bs_file_record(f, 1);
    good += dd_summary_text(fr.data(), bs_elem_records(f, 1), bs_proto(f, false).data(), bs_proto(f, true).data());
  }
  const uint32_t seed = fuzz_seed(94003);
  Mutator m(seed);
  const int rounds = fuzz_rounds(3000);
  for (int i = 0; i < rounds; ++i) {
    std::string text = i == 0 ? good : m.next(good);
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    SCOPED_TRACE(fuzz_where(seed, i));
    if (!bs_summary_header(in)) {
      std::fclose(in);
      continue;
    }
    BsFile f;
    std::string err;
    int r, files = 0;
    while ((r = bs_summary_file(in, &f, &err)) > 0) {
      ++files;
      ASSERT_LE(files, 1 + int(text.size() / 10)) << "more files than the text can hold";
      EXPECT_EQ(f.init.size(), f.rlen);
      EXPECT_EQ(f.null.size(), f.rlen);
      EXPECT_LE(f.keys.size(), size_t(kBsMaxKeys));
      for (const BsKey& k : f.keys) {
        EXPECT_LE(k.segments.size(), size_t(kBsMaxSegments));
        for (const BsSegment& g : k.segments) EXPECT_LE(size_t(g.offset) + g.length, f.rlen);
      }
      for (const BsField& fl : f.fields) {
        if (fl.length > 0) {
          EXPECT_LE(size_t(fl.offset) + size_t(fl.length) * fl.occurs, f.rlen);
        }
      }
      // The conversions stay within the record.
      std::vector<uint8_t> rec = f.init;
      bs_raw_to_native(rec.data(), rec.size(), f.fields);
      bs_native_to_raw(rec.data(), rec.size(), f.fields);
    }
    std::fclose(in);
    if (r < 0) {
      EXPECT_EQ(err.rfind("bs_import() - bad ", 0), 0u) << err;
    }
    if (HasFailure()) break;
  }
}

class BootstrapRawFuzz : public BsBoot {};

// A raw file of any bytes, shipped with its checksum: the run installs it
// or fails naming it, and a failed run leaves no data file of its target.
TEST_F(BootstrapRawFuzz, EveryRawFileInstallsOrIsNamed) {
  ship(v01_, v02_);
  const std::vector<std::string> names = {"BSKEYED", "BSVAR", "BSONE", "STMT"};
  std::map<std::string, std::string> good;
  for (const auto& n : names) good[n] = read_file(raw_path(v02_, n));
  const uint32_t seed = fuzz_seed(94004);
  Mutator m(seed);
  const int rounds = fuzz_rounds(60);
  for (int i = 0; i < rounds; ++i) {
    const std::string& name = names[size_t(i) % names.size()];
    const std::string path = raw_path(v02_, name);
    SCOPED_TRACE(fuzz_where(seed, i) + " " + name);
    for (const auto& n : names) {
      write_file(raw_path(v02_, n), n == name ? m.next(good[n]) : good[n]);
      ASSERT_EQ(bs_seal(raw_path(v02_, n)), "");
    }
    for (const char* ext : {".dat", ".key"})
      for (const auto& n : kBsShipped) fs::remove(bs_os_path(bs_named(v02_, n)) + ext);
    os_reset_for_tests();
    testing::internal::CaptureStderr();
    std::string out;
    const int r = boot("02", &out);
    const std::string err = testing::internal::GetCapturedStderr();
    if (r == 1) continue;
    EXPECT_NE(os_first_sys_err().find(path), std::string::npos) << os_first_sys_err() << "\n" << err;
    for (const auto& n : kBsShipped) EXPECT_TRUE(native(n, v02_).empty()) << n;
    if (HasFailure()) break;
  }
}

// A record that is not live is read past.
TEST_F(BsBoot, ARecordThatIsNotLiveIsReadPast) {
  ship(v01_, v02_);
  const std::string path = raw_path(v02_, "BSKEYED");
  std::string raw = read_file(path);
  raw[kBsRawHeader + bs_raw_off::state] = 1;
  write_file(path, raw);
  ASSERT_EQ(bs_seal(path), "");
  ASSERT_EQ(boot("02"), 1) << os_first_sys_err();
  auto want = native("BSKEYED", v01_);
  want.erase(want.begin());
  EXPECT_EQ(native("BSKEYED", v02_), want);
}

// The operand table, as the statement file's records use it.
const std::vector<std::pair<std::vector<uint16_t>, std::vector<uint16_t>>> kOperandRows = {
    {{3, 4, 5, 9, 10, 11, 16, 18, 20, 23, 24, 25, 27, 28, 38, 41, 46, 48, 49, 50, 52, 56, 66, 69}, {88, 118}},
    {{6, 30}, {100}},
    {{7}, {88, 92, 96, 100}},
    {{12, 13, 31, 55, 61, 62, 63, 65, 70, 75, 96, 97, 108, 109, 117, 118}, {88}},
    {{57}, {88, 118, 122, 126}},
    {{73}, {88, 92, 100, 104}},
    {{77}, {118}},
    {{98, 100}, {116}},
};

TEST(BsStmt, EveryOpcodeHasTheOffsetsOfItsRow) {
  for (uint16_t op = 0; op < 300; ++op) {
    std::vector<uint16_t> want;
    for (auto& [ops, offs] : kOperandRows)
      if (std::find(ops.begin(), ops.end(), op) != ops.end()) want = offs;
    EXPECT_EQ(bs_stmt_operands(op), want) << op;
  }
}

// One golden raw STMT record per row: each operand reference holds
// 01 02 03 04 (second number not 0) or 05 06 00 00 (second number 0).
TEST(BsStmt, OneGoldenRecordPerRowOfTheOperandTable) {
  const BsTestFile f = bs_find("STMT")[0];
  BsFile sf;
  for (auto& e : f.elems) sf.fields.push_back({e.type, e.offset, e.length, e.occurs});
  for (auto& [ops, offs] : kOperandRows) {
    SCOPED_TRACE(ops[0]);
    std::vector<uint8_t> raw(152, 0x20);
    put_be16(raw.data() + 84, ops[0]);
    for (size_t i = 0; i < offs.size(); ++i) {
      const uint8_t ref[4] = {1, 2, 3, 4}, zero[4] = {5, 6, 0, 0};
      std::memcpy(raw.data() + offs[i], i % 2 ? zero : ref, 4);
    }
    std::vector<uint8_t> rec = raw;
    bs_raw_to_native(rec.data(), rec.size(), sf.fields);
    bs_stmt_to_native(rec.data(), rec.size());
    std::vector<uint8_t> want = raw;
    put_le16(want.data() + 84, ops[0]);
    for (size_t i = 0; i < offs.size(); ++i) {
      const uint8_t ref[4] = {1, 2, 4, 3}, zero[4] = {6, 5, 0, 0};
      std::memcpy(want.data() + offs[i], i % 2 ? zero : ref, 4);
    }
    EXPECT_EQ(rec, want);
    // The raw writer's conversion gives the raw record back.
    bs_stmt_to_raw(rec.data(), rec.size());
    bs_native_to_raw(rec.data(), rec.size(), sf.fields);
    EXPECT_EQ(rec, raw);
  }
}

TEST(BsStmt, OnlyTheDesignDataStmtFileHasItsOperandsConverted) {
  BsFile stmt;
  stmt.name = "STMT    ";
  BsFile other = stmt;
  other.name = "STMTX   ";
  EXPECT_TRUE(bs_stmt_file(stmt, bs_design_target("0XY", "01")));
  EXPECT_TRUE(bs_stmt_file(stmt, bs_design_target("0AD", "00")));
  EXPECT_FALSE(bs_stmt_file(other, bs_design_target("0XY", "01")));
  EXPECT_FALSE(bs_stmt_file(stmt, bs_la_target()));
  EXPECT_FALSE(bs_stmt_file(stmt, bs_sa_target()));
}

// The conversion table, and that no conversion reaches past the bytes read.
TEST(BsConvert, EachElementTypeAsTheTableSays) {
  com_fill();
  const std::vector<BsField> fields = {{5, 0, 2, 1}, {5, 2, 4, 1}, {6, 6, 4, 1}, {7, 10, 8, 1},
                                       {8, 18, 3, 1}, {9, 21, 2, 1}, {12, 23, 3, 1}, {1, 26, 2, 1}, {5, 28, 3, 1}};
  std::vector<uint8_t> raw = {0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x12, 0x13, 0x14,
                              0x15, 0x16, 0x17, 0x18, 0x00, 0x12, 0x3D, 0x12, 0x3C, 0x12, 0x3D, 0x02, 'A',  'B',
                              0x01, 0x02, 0x03};
  std::vector<uint8_t> rec = raw;
  bs_raw_to_native(rec.data(), rec.size(), fields);
  const std::vector<uint8_t> want = {0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x14,
                                     0x13, 0x12, 0x11, 0x18, 0x17, 0x16, 0x15, 0x00, 0x12, uint8_t(0x30 | bs_neg()),
                                     0x12, uint8_t(0x30 | bs_pos()), 0x12, uint8_t(0x30 | bs_neg()), 0x02, 'A', 'B',
                                     0x01, 0x02, 0x03};
  EXPECT_EQ(rec, want);
  // A record read shorter than the fields: the bytes past it stay.
  std::vector<uint8_t> cut(raw.begin(), raw.begin() + 5);
  cut.push_back(0xEE);
  bs_raw_to_native(cut.data(), 5, fields);
  EXPECT_EQ(cut, (std::vector<uint8_t>{0x02, 0x01, 0x01, 0x02, 0x03, 0xEE}));
}

// A compiled disk file of "0SA" that the description neither fills nor
// marks as taking no raw data (byte 14) would be made empty by the
// bootstrap of a new installation: the distribution refuses it by name.
TEST(BsDistWrite, ADiskFileNeitherHeldNorMarkedIsRefused) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  os_reset_for_tests();
  std::string err;
  {
    BsEnv env({{"DD_SUMMARY_FILE", "1"}});
    ASSERT_EQ(mkdata_load_text("compile 0SA 00\n"
                               "filedef 0SA 00 BSEMPTY rlen=10 number=90 number2=190 keys=1\n"
                               "element 0SA 00 \"BSEMPTY ID\" file=BSEMPTY number=90 seq=1 offset=0 len=10 "
                               "keytype=1 keyno=0\n",
                               &err),
              1)
        << err;
  }
  TempDir out;
  const std::string refused = rawdist_write(data.dir.path(), out.path());
  EXPECT_NE(refused.find("0SA BSEMPTY: "), std::string::npos) << refused;
  os_reset_for_tests();
}

// A file of a system dictionary whose FILE record the compiler did not
// write (a record of the description as it stands) has no description of
// the compiler's: the distribution refuses it by name rather than describe
// it some other way.
TEST(BsDistWrite, AFileTheCompilerDidNotDescribeIsRefused) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  os_reset_for_tests();
  std::string err;
  ASSERT_EQ(mkdata_load_text("file FILE 0SA 00\n"
                             "rec 0=BSRAW 12=u8:1 13=u8:3 98=u16:10 100=u32:91 104=u32:191 124=zero:8\n",
                             &err),
            1)
      << err;
  TempDir out;
  const std::string refused = rawdist_write(data.dir.path(), out.path());
  EXPECT_NE(refused.find("0SA BSRAW: the compiler did not describe this file"), std::string::npos) << refused;
  os_reset_for_tests();
}

// A SUMMARY of one file of kind 0 (never stored) whose keys are listed
// by the order of their fields, numbers 0, 4 and 3.
std::string unordered_keys_summary() {
  char line[120];
  std::string s = "1\n";
  auto add = [&](const char* fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    s += line;
  };
  add("FILE:  %-8.8s %d %d %d %d %d %d %d\n", "BSORDER", 0, 3, 0, 10, 0, 3, 3);
  add("KEY:  %-22.22s + %d %d %d\n", "BS A", 0, 21, 1);
  add("SEGMENT:  %-22.22s + %d %d %d %d\n", "BS A", 1, 0, 2, 1);
  add("KEY:  %-22.22s + %d %d %d\n", "BS C", 4, 0, 1);
  add("SEGMENT:  %-22.22s + %d %d %d %d\n", "BS C", 3, 4, 4, 8);
  add("KEY:  %-22.22s + %d %d %d\n", "BS B", 3, 1, 1);
  add("SEGMENT:  %-22.22s + %d %d %d %d\n", "BS B", 2, 2, 2, 1);
  add("%-22.22s %d %d %d %d\n", "BS A", 1, 1, 0, 2);
  add("%-22.22s %d %d %d %d\n", "BS B", 1, 1, 2, 2);
  add("%-22.22s %d %d %d %d\n", "BS C", 1, 5, 4, 4);
  const std::vector<uint8_t> image(10, ' ');
  dd_summary_hex(&s, image.data(), image.size());
  dd_summary_hex(&s, image.data(), image.size());
  return s;
}

// The first file of a SUMMARY text, read as the bootstrap reads it.
BsFile first_file(const std::string& text) {
  BsFile f;
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return f;
  EXPECT_TRUE(bs_summary_header(in));
  std::string err;
  EXPECT_EQ(bs_summary_file(in, &f, &err), 1) << err;
  std::fclose(in);
  return f;
}

TEST(BsSummary, KeysAreBuiltInTheOrderOfTheirNumbers) {
  const BsFile f = first_file(unordered_keys_summary());
  BsDescr d;
  bs_build_fdb(f, bs_la_target(), &d);
  ASSERT_EQ(d.fdb.fdb_nkey, 3);
  const int numbers[] = {0, 3, 4}, offsets[] = {0, 2, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.kdb[i].kdb_no, numbers[i]) << i;
    ASSERT_EQ(d.kdb[i].kdb_nseg, 1) << i;
    EXPECT_EQ(d.kdb[i].kdb_sdb[0].sdb_off, offsets[i]) << i;
  }
}

// A file the compiler describes as never stored (kind 0, the predefined
// files) is read like a memory file: its prototypes are kept, no raw data.
TEST(BsSummary, ANeverStoredFileTakesNoRawData) {
  const BsFile f = first_file(unordered_keys_summary());
  EXPECT_EQ(f.name, "BSORDER ");
  EXPECT_EQ(f.kind, 0);
  EXPECT_FALSE(bs_takes_raw(f, bs_la_target()));
  EXPECT_EQ(f.init.size(), 10u);
}

// The types said to have a raw form of their own are those whose bytes the
// conversion changes.
TEST(BsConvert, TheConvertedTypesAreThoseTheConversionChanges) {
  com_fill();
  for (uint16_t type = 0; type <= 16; ++type) {
    std::vector<uint8_t> rec = {0x01, 0x02, 0x0B, 0x0B};
    bs_raw_to_native(rec.data(), rec.size(), {{type, 0, 4, 1}});
    EXPECT_EQ(bs_type_converted(type), rec != std::vector<uint8_t>({0x01, 0x02, 0x0B, 0x0B})) << type;
  }
}

// NO_0LA skips only the design data of "0LA": its runtime files (step 3)
// are still built.
struct StepCase {
  bool no_0la;
  bool design_0la;  // the design data of "0LA" built
};

class BsSteps : public BsBoot, public ::testing::WithParamInterface<StepCase> {};

TEST_P(BsSteps, NoSwitchSkipsOnlyTheDesignDataOfItsApplication) {
  const StepCase c = GetParam();
  const PATH design_la = bs_design_target("0LA", "00");
  // The statements of the installation's own processes of "0LA" and "0SA"
  // give way to the fixture's STMT.
  for (const PATH& design : {design_la, bs_design_target("0SA", "00")})
    for (uint8_t type : {PATH_TYPE_DATA, PATH_TYPE_STRUCT})
      for (const char* ext : {".dat", ".key"}) fs::remove(bs_os_path(bs_named(design, "STMT", type)) + ext);
  ship(v01_, design_la);
  // The runtime's own file BSRUN, described by the dictionary of "0LA".
  const BsTestFile run{"BSRUN", 3, 12, false, {{"BR-NO", 5, 0, 4, 1, true}, {"BR-TEXT", 1, 4, 8}}};
  const std::string la_summary = bs_put_dictionary({run}, "0LA");
  bs_write_text(bs_summary_path("0LA"), la_summary);
  BsDescr d;
  ASSERT_TRUE(bs_descr(la_summary, "BSRUN", bs_la_target(), &d));
  ASSERT_TRUE(FM_CREATE(&d.fdb, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR, 15, 0));
  auto r = bs_record(run, 1);
  ASSERT_TRUE(dd_write(d.fdb.fdb_arb, r.data(), uint16_t(r.size())));
  FM_CLOSE(d.fdb.fdb_arb, 0);
  ASSERT_EQ(bs_raw_files("0LA", bs_la_target()), "");
  ASSERT_EQ(rawwrite_summary("0LA", bs_summary_path("0LA")), "");
  const std::string runtime = bs_os_path(bs_named(bs_la_target(), "BSRUN"));
  fs::remove(runtime + ".dat");
  fs::remove(runtime + ".key");
  for (const char* ap : {"0DB", "0SA"}) bs_write_text(bs_summary_path(ap), "1\n");

  BsEnv env({{"TWO_NUNS", "1"}, {"NO_0AD", "1"}});
  std::optional<BsEnv> no_0la;
  if (c.no_0la) no_0la.emplace(std::initializer_list<std::pair<const char*, const char*>>{{"NO_0LA", "1"}});
  testing::internal::CaptureStdout();
  const int result = bs_bootstrap();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 1) << out << os_first_sys_err();
  EXPECT_EQ(native("BSKEYED", design_la).empty(), !c.design_0la) << out;
  EXPECT_EQ(bs_native(la_summary, "BSRUN", bs_la_target()), (std::vector<std::vector<uint8_t>>{r})) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BsSteps, ::testing::Values(StepCase{false, true}, StepCase{true, false}),
                         [](const auto& info) { return std::string(info.param.no_0la ? "NoZeroLa" : "All"); });

}  // namespace
