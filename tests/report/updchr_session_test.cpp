// A whole session: a SUBR process calls ",OP_UPD_CHR" with no report and
// no report image (tests/data/updchr-run.txt). The call answers false,
// the process ends normally and no system error is raised.
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

TEST(UpdChrSession, ACallerWithoutAReportGetsFalse) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "updchr-run.txt"}), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=upd_chr", "-d=XDB"}, "KIVO_MENU=2", s.build_log({}));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir.file("run.out")), "updchr 0\n");
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos);
}

}  // namespace
