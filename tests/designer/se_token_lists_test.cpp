// The statement editor's token lists as an installation ships them: the
// work fields "WORK ILFSCAN ..." of "0AD", each the source of its own coded
// values, and their tokens in the TOKEN file of "0AD" 00, which a token
// scan of the operand lists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"

namespace {

std::string token_trim(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

TEST(SeTokenLists, ShippedWorkFieldsAndTheirTokens) {
  Session s;
  ASSERT_EQ(s.load({}), "");
  FmDataDir data(s.dir.path());
  ASSERT_TRUE(data.ok());
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  INIT_DTOKEN_FDB(&f, k, sd, "0AD", "00");
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& r : fm_records(f, 60))
    if (r.size() == 60 && r[0] == 0 && r.compare(1, 13, "WORK ILFSCAN ") == 0)
      groups[token_trim(r.substr(1, 22))].push_back(token_trim(r.substr(28, 30)));
  const std::map<std::string, std::vector<std::string>> want{
      {"WORK ILFSCAN INVOC", {"SUBPROCESS", "RELATED", "DETACHED"}},
      {"WORK ILFSCAN FAIL", {"0", "1", "2", "3"}},
      {"WORK ILFSCAN REL", {"EQ", "GE", "GT", "LE", "LT", "NE", "IN", "EX", "RI", "RS"}},
      {"WORK ILFSCAN FI REL", {"IN", "EX"}},
      {"WORK ILFSCAN AREA",
       {"FIELD", "RECORD", "DEFAULT RECORD", "DEFAULT FIELD", "ORIGINAL FIELD", "ORIGINAL RECORD"}},
      {"WORK ILFSCAN IPC AREA",
       {"FIELD", "FILE", "RECORD", "STORE RECORD", "STORE FIELD", "DEFAULT RECORD", "DEFAULT FIELD",
        "ORIGINAL FIELD", "ORIGINAL RECORD"}},
      {"WORK ILFSCAN IPC AREA2", {"FIELD", "FILE", "RECORD", "STORE RECORD", "STORE FIELD"}},
      {"WORK ILFSCAN SET DAY", {"L", "S"}},
      {"WORK ILFSCAN SET TEMP", {"FROM", "INTO"}},
      {"WORK ILFSCAN HOLD", {"0", "1", "2", "3", "4"}},
      {"WORK ILFSCAN CACHE", {"NONE", "LOAD", "AUTO", "NOLOAD"}},
      {"WORK ILFSCAN IF DIFF", {"STORE", "DEFAULT", "ORIGINAL"}},
  };
  EXPECT_EQ(groups, want);

  // Each list is a compiled work field of "0AD" whose coded values are its
  // own group.
  INIT_DELEM_FDB(&f, k, sd, "0AD", "00");
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  std::map<std::string, std::string> source;
  for (const std::string& r : fm_records(f, kDelemSize))
    if (r.size() == kDelemSize && r.compare(delem_off::name, 13, "WORK ILFSCAN ") == 0)
      source[token_trim(r.substr(delem_off::name, 22))] = token_trim(r.substr(delem_off::tok_name, 22));
  ASSERT_EQ(source.size(), want.size());
  for (const auto& [name, group] : source) EXPECT_EQ(group, name);
}

}  // namespace
