// The FILE design file of an application is the dictionary itself: it has
// no structure file to check, however it is opened.
#include <gtest/gtest.h>

#include <string>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/macros.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "support/fmdata.h"

namespace {

// Application "0XY" 01 with one compiled file in its FILE design file; the
// installation's dictionary of "0AD" describes its design files.
const char* const kDictionary = R"(
file APPL
rec 4=0XY 7=01
compile 0XY 01
filedef 0XY 01 ORDERS rlen=64 number=11
element 0XY 01 ORD-NO file=ORDERS seq=1 len=8 keyno=0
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
