// ELEMENT records built in memory (INIT_ALP_DELEM, INIT_NUM_DELEM) and the
// directory of an application's design files (fm_src_path).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/sysfdb.h"
#include "fmopen_fixture.h"
#include "foundation/foundation.h"
#include "mkdata.h"

namespace {

// The record as its runs of equal non-zero bytes: "offset:hh" for one
// byte, "offset+count*hh" for more.
std::string runs(const uint8_t* p, size_t n) {
  std::string out;
  char buf[32];
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && p[j] == p[i]) ++j;
    if (p[i] != 0) {
      if (j - i == 1) std::snprintf(buf, sizeof buf, "%s%zu:%02x", out.empty() ? "" : " ", i, p[i]);
      else std::snprintf(buf, sizeof buf, "%s%zu+%zu*%02x", out.empty() ? "" : " ", i, j - i, p[i]);
      out += buf;
    }
    i = j;
  }
  return out;
}

TEST(ElementFillers, GoldenBytes) {
  uint8_t rec[kDelemSize];
  std::memset(rec, 0xEE, sizeof rec);
  INIT_ALP_DELEM(rec, 40);
  EXPECT_EQ(runs(rec, sizeof rec), "27:01 52:28 54:01 189:ff 302:01 303+213*20 584:20 586:30");
  std::memset(rec, 0xEE, sizeof rec);
  INIT_NUM_DELEM(rec, 4, 10);
  EXPECT_EQ(runs(rec, sizeof rec),
            "27:01 52:04 54:01 189:ff 302:05 303+213*20 518:2d 519+10*39 529+19*20 584:20 586:31 587:0a");
}

// A runtime file of "0LA" or a system file of "0SA" has one identity
// however the FDB was filled before: a compiled process (which starts from
// a zeroed FDB) names the file by the bytes the runtime created it with.
TEST(RuntimePaths, AFileOfTheRuntimeHasOneIdentity) {
  FDB made;
  INIT_ENTRY_FDB(&made);
  FDB compiled{};
  INIT_LA_PATH(&compiled, "00", "ENTRY", PATH_TYPE_DATA);
  EXPECT_EQ(std::memcmp(&compiled.fdb_path.path_ap, &made.fdb_path.path_ap, sizeof(PATH) - 4), 0);
  EXPECT_EQ(std::string(made.fdb_path.path_src_ap, 5), "   00");
}

TEST(RuntimePaths, ASystemFileHasOneIdentity) {
  FDB made;
  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
  INIT_DSYSDIR_FDB(&made, kdb, sdb);
  FDB compiled{};
  INIT_SA_PATH(&compiled, "SYSDIR", PATH_TYPE_DATA);
  EXPECT_EQ(std::memcmp(&compiled.fdb_path.path_ap, &made.fdb_path.path_ap, sizeof(PATH) - 4), 0);
  EXPECT_EQ(std::string(compiled.fdb_path.path_src_ap, 5), "   00");
  EXPECT_EQ(std::string(compiled.fdb_path.path_fill, 2), "  ");
}

class SrcPath : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    com_text_set(com->com_data_path, kRoot, std::strlen(kRoot));
  }
  void TearDown() override {
    com_text_set(com->com_data_path, nullptr, 0);
    FmSession::TearDown();
  }
  static std::string path(const char* ap, const char* ver, uint8_t type) {
    return fm_src_path(ap, ver, type);
  }
  static constexpr const char* kRoot = "/kivo/data";
};

TEST_F(SrcPath, DirectoryOfEachPathType) {
  EXPECT_EQ(path("ABC", "01", PATH_TYPE_EM), "/kivo/data/01/ABC/Em");
  EXPECT_EQ(path("ABC", "01", PATH_TYPE_RESOURCE), "/kivo/data/01/ABC/Resource");
  // A system application's design is that of version "00".
  EXPECT_EQ(path("0LA", "02", PATH_TYPE_DBG), "/kivo/data/00/0LA/Dbg");
}

TEST_F(SrcPath, DefaultRecordOfTheApplicationPlacesModules) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("file APPL\n"
                             "rec 4=APP 7=01 256=EMHOME\n"
                             "file SYSDFLT\n"
                             "rec 0=EMHOME 30=u16:1 289=\"EM=/srv/modules;\"\n",
                             &err),
            1)
      << err;
  EXPECT_EQ(path("APP", "01", PATH_TYPE_EM), "/srv/modules/01/APP/Em");
  // Other path types keep the data directory; so do other applications.
  EXPECT_EQ(path("APP", "01", PATH_TYPE_RESOURCE), "/kivo/data/01/APP/Resource");
  EXPECT_EQ(path("ABC", "01", PATH_TYPE_EM), "/kivo/data/01/ABC/Em");
}

}  // namespace
