// The FILE design file of an application is the dictionary itself: it has
// no structure file to check, however it is opened.
#include <gtest/gtest.h>

#include <string>

#include "filemgr/fmfi.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/com.h"
#include "mkdata.h"
#include "support/fmdata.h"

namespace {

// Application "0XY" 01 with one file in its FILE design file; the
// dictionary of "0AD" describes another design file of it.
const char* const kDictionary = R"(
file APPL
rec 4=0XY 7=01
file FILE 0AD 00
rec 0=ELEMENT 12=u8:1 98=u16:592 100=u32:93 104=u32:93 124=zero:8 132=u32:7000 136=u32:93
file FILE 0XY 01
rec 0=ORDERS 12=u8:1 98=u16:64 100=u32:11 104=u32:11 124=zero:8 132=u32:9000 136=u32:1
)";

struct DesignFile {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  DesignFile() { INIT_DFI_FDB(&f, k, s, "0XY", "01"); }
  ~DesignFile() {
    if (f.fdb_arb != nullptr) {
      f.fdb_arb->arb_mod = 0;
      fm_close(f.fdb_arb);
    }
  }
};

// Opened as a compile opens it (the dictionary consulted) and as the
// run-time reads design records (no dictionary look-up): both succeed.
TEST(DesignOpen, FileDesignOpensWithoutAStructureFile) {
  FmDataDir data{true};
  ASSERT_TRUE(data.ok());
  std::string err;
  ASSERT_EQ(mkdata_load_text(kDictionary, &err), 1) << err;
  DesignFile compile, runtime;
  EXPECT_EQ(FM_OPEN(&compile.f, com->com_gbl_scope, FI_OPT_NO_SYSDIR, 1, 15), 1) << compile.f.fdb_stat;
  EXPECT_EQ(FM_OPEN(&runtime.f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15), 1)
      << runtime.f.fdb_stat;
}

}  // namespace
