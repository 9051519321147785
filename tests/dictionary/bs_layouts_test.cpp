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

const Layout kLayouts[] = {
    {"0LA",
     "MESSAGE",
     message_fdb,
     {{"MESSAGE NUMBER", kLaMsgNumber, 4},
      {"MESSAGE SEVERITY", kLaMsgSeverity, 2},
      {"MESSAGE SPARE", kLaMsgSeverity + 2, 2},
      {"MESSAGE TEXT", kLaMsgText, kLaRecMax - kLaMsgText}}},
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
