// The system files the system description compiles, as a new installation
// holds them: each field's compiled offset and length are those the code
// reads the record with, the compiled record length and variable flag
// those of its built-in descriptors, and the descriptors the file manager
// builds from the compiled dictionary (mu_bld_native_fdb) have the
// built-in keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bs_fixture.h"
#include "dictionary/pidict.h"
#include "foundation/audit.h"
#include "session/la.h"
#include "support/fmdata.h"

namespace {

struct Field {
  const char* name;
  size_t offset, length;
};

struct Layout {
  const char* ap;
  const char* file;
  void (*builtin)(FDB*, KDB*, SDB*);
  std::vector<Field> fields;
};

void message_fdb(FDB* f, KDB* k, SDB* s) { INIT_DMSG_FDB(f, k, s, "00 "); }
template <const char* Name>
void sa_fdb(FDB* f, KDB* k, SDB* s) {
  sys_fdb_by_name(Name, f, k, s, "0SA", "00");
}
constexpr char kDatabase[] = "DATABASE", kUser[] = "USER", kLogprof[] = "LOGPROF";

const Layout kLayouts[] = {
    {"0LA",
     "MESSAGE",
     message_fdb,
     {{"MESSAGE NUMBER", kLaMsgNumber, 4},
      {"MESSAGE SEVERITY", kLaMsgSeverity, 2},
      {"MESSAGE SPARE", kLaMsgSeverity + 2, 2},
      {"MESSAGE TEXT", kLaMsgText, kLaRecMax - kLaMsgText}}},
    {"0SA",
     "DATABASE",
     sa_fdb<kDatabase>,
     {{"DATABASE ID", 0, 3},
      {"DATABASE APPLICATION", kDdbAp, 3},
      {"DATABASE VERSION", kDdbVer, 2},
      {"DATABASE-FILL-8", 8, 324},
      {"DATABASE DEFAULT REC", 332, 30},
      {"DATABASE-FILL-362", 362, kDdbSize - 362}}},
    {"0SA",
     "USER",
     sa_fdb<kUser>,
     {{"USER ID", 0, 3},
      {"USER NAME", 3, 80},
      {"USER-FILL-83", 83, 40},
      {"USER PROFILE", kDusrProfile, 30},
      {"USER DATABASE", kDusrDb, 3},
      {"USER START APPLICATION", kDusrStartAp, 3},
      {"USER START TYPE", kDusrStartType, 1},
      {"USER START PROCESS", kDusrStartName, 30},
      {"USER-FILL-190", 190, 12},
      {"USER PASSWORD", 202, 30},
      {"USER-FILL-232", 232, 4},
      {"USER LOG PROFILE", 236, 30},
      {"USER ADMINISTRATOR", kDusrAdmin, 1},
      {"USER-FILL-267", 267, 172},
      {"USER PASS PHRASE", 439, 64},
      {"USER-FILL-503", 503, 1}}},
    {"0SA",
     "LOGPROF",
     sa_fdb<kLogprof>,
     {{"LOGPROF NAME", LOGPROF_NAME, 30},
      {"LOGPROF ADDRESS", LOGPROF_ADDR, 30},
      {"LOGPROF OPENING TEXT", LOGPROF_TEXT, 256},
      {"LOGPROF-FILL-316", 316, 1},
      {"LOGPROF INDENT", LOGPROF_INDENT, 1},
      {"LOGPROF SWITCH 1", LOGPROF_SW1, 1},
      {"LOGPROF-FILL-319", 319, 3},
      {"LOGPROF SWITCH 2", LOGPROF_SW2, 1},
      {"LOGPROF-FILL-323", 323, kLogProfSize - 323}}},
};

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class BsLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(BsLayouts, TheCompiledFieldsAreThoseTheCodeReads) {
  const Layout& l = GetParam();
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  FDB want;
  KDB wk[kSysMaxKeys];
  SDB ws[kSysMaxSegs];
  l.builtin(&want, wk, ws);

  FDB fi;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&fi, k, s, l.ap, "00");
  bool found = false;
  for (const auto& r : bs_records(fi, uint16_t(kDfileSize))) {
    if (trimmed(r.data(), 8) != l.file) continue;
    found = true;
    EXPECT_EQ(get_le16(r.data() + dfile_lay::rlen), want.fdb_rlen);
    EXPECT_EQ(r[18] == '1', want.fdb_var != 0);
    EXPECT_EQ(r[dfile_lay::key_count], want.fdb_nkey);
  }
  ASSERT_TRUE(found) << l.file;

  FDB ef;
  INIT_DELEM_FDB(&ef, k, s, l.ap, "00");
  std::map<std::string, std::pair<size_t, size_t>> compiled;
  for (const auto& e : bs_records(ef, uint16_t(kDelemSize)))
    if (trimmed(e.data() + delem_off::file, 8) == l.file)
      compiled[trimmed(e.data() + delem_off::name, delem_off::kNameLen)] = {get_le16(e.data() + delem_off::offset),
                                                                           get_le16(e.data() + delem_off::length)};
  EXPECT_EQ(compiled.size(), l.fields.size());
  size_t end = 0;
  for (const Field& f : l.fields) {
    auto it = compiled.find(f.name);
    ASSERT_NE(it, compiled.end()) << f.name;
    EXPECT_EQ(it->second.first, f.offset) << f.name;
    EXPECT_EQ(it->second.second, f.length) << f.name;
    end = std::max(end, f.offset + f.length);
  }
  EXPECT_EQ(end, want.fdb_rlen);

  // The descriptors the file manager builds from the dictionary.
  FDB m;
  uint8_t path[sizeof(PATH)];
  std::memcpy(path, &want.fdb_path, sizeof path);
  ASSERT_EQ(mu_bld_native_fdb(&m, path, 1, nullptr, nullptr), 1) << m.fdb_stat;
  EXPECT_EQ(m.fdb_rlen, want.fdb_rlen);
  EXPECT_EQ(m.fdb_var, want.fdb_var);
  ASSERT_EQ(m.fdb_nkey, want.fdb_nkey);
  for (int i = 0; i < want.fdb_nkey; ++i) {
    EXPECT_EQ(m.fdb_kdb[i].kdb_no, wk[i].kdb_no) << "key " << i;
    ASSERT_EQ(m.fdb_kdb[i].kdb_nseg, wk[i].kdb_nseg) << "key " << i;
    for (int g = 0; g < wk[i].kdb_nseg; ++g) {
      EXPECT_EQ(m.fdb_kdb[i].kdb_sdb[g].sdb_off, wk[i].kdb_sdb[g].sdb_off) << "key " << i;
      EXPECT_EQ(m.fdb_kdb[i].kdb_sdb[g].sdb_len, wk[i].kdb_sdb[g].sdb_len) << "key " << i;
      EXPECT_EQ(m.fdb_kdb[i].kdb_sdb[g].sdb_type & 0x7F, wk[i].kdb_sdb[g].sdb_type & 0x7F) << "key " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(System, BsLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.ap) + "_" + info.param.file; });

}  // namespace
