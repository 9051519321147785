// The driver types without a driver of their own: start-up succeeds with
// types 4 and 8 reserved, a file whose directory record names one of them
// fails in the registry (200220); a file of the Oracle build (type 5)
// fails at its first use with the reason (no client library; then the
// logon the client library refuses, with its ORA text).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "sqlcreate_fm.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace {

TEST(ReservedTypes, TypesFourAndEightFailInTheRegistryTypeFiveSaysWhy) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "sqlcreate-run.txt"}), "");
  FmDataDir data(s.dir.path());
  ASSERT_TRUE(data.ok()) << "start-up with the reserved types";
  EXPECT_EQ(fms_table(FMS_TYPE_SB), nullptr);
  EXPECT_EQ(fms_table(FMS_TYPE_DB2), nullptr);
  ASSERT_NE(fms_table(FMS_TYPE_ORACLE), nullptr);
  EXPECT_NE(fms_table(FMS_TYPE_ORACLE), fms_table(FMS_TYPE_ODBC));

  struct Case {
    const char* file;
    uint32_t status;
    const char* text;  // the system error's text, or ""
  } cases[] = {
      {"SQL4", FI_DRIVER_REFUSED, ""},
      {"SQL8", FI_DRIVER_REFUSED, ""},
      {"SQL5", FI_SYS_ERR, "Can't load Oracle Call Interface (libclntsh)"},
  };
  for (const Case& k : cases) {
    la_sys_err("");
    FDB f = sqlcreate_fm::data_fdb(k.file);
    EXPECT_FALSE(fm_create(&f, com->com_gbl_scope)) << k.file;
    EXPECT_EQ(f.fdb_stat, k.status) << k.file << " " << la_sys_err_text();
    if (k.text[0] != 0) {
      EXPECT_NE(std::string(la_sys_err_text()).find(k.text), std::string::npos) << la_sys_err_text();
    }
    f = sqlcreate_fm::data_fdb(k.file);
    EXPECT_FALSE(FM_OPEN(&f, com->com_gbl_scope, 0, 15, 15)) << k.file;
    EXPECT_EQ(f.fdb_stat, k.status) << k.file;
  }
  // With the client library loaded the logon to a service the library
  // does not know fails with its text.
  setenv("KIVO_OCI_LIBS", "", 1);
  setenv("KIVO_OCI_LIB", KIVO_OCI_STANDIN_LIB, 1);
  setenv("KIVO_OCI_DATA", s.dir.path().c_str(), 1);
  la_sys_err("");
  FDB f = sqlcreate_fm::data_fdb("SQL5");
  EXPECT_FALSE(FM_OPEN(&f, com->com_gbl_scope, 0, 15, 15));
  EXPECT_EQ(f.fdb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("ORA-"), std::string::npos) << la_sys_err_text();
  unsetenv("KIVO_OCI_LIBS");
  unsetenv("KIVO_OCI_LIB");
  unsetenv("KIVO_OCI_DATA");
}

}  // namespace
