// A whole session: the option record (NEXT LANGUAGE among its fields) is
// shared with a SUBPROCESS child, so the invoker finds what the child left
// there; a RELATED child works in an option record of its own
// (tests/data/langshare-run.txt).
#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace {

TEST(PiShrSession, ASubprocessLeavesNextLanguageToItsInvokerARelatedProcessDoesNot) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "langshare-run.txt"}), "");
  ChildResult r;
  const std::string written = s.start_writing("lang_share", &r);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Before the children, after the SUBPROCESS, after the RELATED process.
  EXPECT_EQ(written, "ENG\nFRA\nFRA\n") << r.out << r.err;
  EXPECT_EQ(s.log(),
            "0XY/01/XDB SUBROUTINE LANG SHARE\n0XY/01/XDB SUBROUTINE LANG FRA\n0XY/01/XDB SUBROUTINE LANG DEU\n");
}

}  // namespace
