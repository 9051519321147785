// A whole session: a process started from the command line runs detached,
// and its print record (predefined area 1) starts with the default print
// settings of the records of its user, database and application, database
// and installation (tests/data/print-dflt-run.txt). The process prints two
// of them with RUN.
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

TEST(PiPdfSession, ADetachedProcessFindsTheDatabasesDefaultPrintSettingInItsPrintRecord) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "print-dflt-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=print_dflt", "-d=PDB"}, "KIVO_MENU=2");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The form the database gives; the second form, which no record gives,
  // keeps its blank start.
  EXPECT_EQ(r.out, "FORM DBFORM \n") << r.err;
  EXPECT_EQ(s.log(), "0XY/01/PDB SUBROUTINE PRINT DFLT\n");
}

}  // namespace
