// A whole session prints report buffers page by page: PV TOP
// (tests/data/prtview-run.txt) runs the OUTPUT process PV REPORT, which
// has no page frames; the stand-in's control writes its lines with keep
// flags into pushed and base buffers of a report of 10 lines a page and
// prints them through op_prt_buf and op_finish_pg. The session leaves a
// print file equal to tests/data/buffer-session.prt, each block on one
// page; a block of 12 lines fits on no page and cancels the process with
// message 103320.
//
// Regenerate the golden after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/child.h"
#include "support/session.h"
#include "report_fixture.h"

namespace {

// A heading line, then three customers' blocks of 3, 4 and 4 lines: the
// third does not fit in the 2 lines left on the first page.
const char kScript[] =
    "- ORDERS BY CUSTOMER\n"
    "print\n"
    "push\n"
    "K CUSTOMER 0001\n"
    "- 0001 FIRST\n"
    "- 0001 SECOND\n"
    "empty\n"
    "print\n"
    "push\n"
    "K CUSTOMER 0002\n"
    "- 0002 THIRD\n"
    "- 0002 FOURTH\n"
    "- 0002 FIFTH\n"
    "empty\n"
    "print\n"
    "push\n"
    "K CUSTOMER 0003\n"
    "- 0003 SIXTH\n"
    "- 0003 SEVENTH\n"
    "- 0003 EIGHTH\n"
    "empty\n"
    "print\n"
    "finish\n";


class BufferSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt"}), ""); }
  ChildResult print(const std::string& script) {
    write_file(s.dir.file("report.buffers"), script);
    return s.start("subr", "pv_top",
                   {{"KIVO_STANDIN_REPORT", "BUFFERS=" + s.dir.file("report.buffers") + ";PAGE=10;WIDTH=30;SET=49:#3|62:1"}},
                   "PVX");
  }
  Session s;
};

TEST_F(BufferSession, BlocksArePrintedPageByPage) {
  ChildResult r = print(kScript);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_NE(r.err.find("report result 2"), std::string::npos);
  EXPECT_NE(r.err.find("report cleanup 1"), std::string::npos);
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "");
  const std::string got = read_file(path);
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("buffer-session.prt"), got);
  EXPECT_EQ(got, read_file(golden("buffer-session.prt")));
}

TEST_F(BufferSession, ABlockLongerThanAPageCancelsTheProcess) {
  std::string script = "push\nK BLOCK 1\n";
  for (int i = 2; i <= 12; ++i) script += "- BLOCK " + std::to_string(i) + "\n";
  script += "empty\nprint\nfinish\n";
  ChildResult r = print(script);
  SCOPED_TRACE(r.err);
  EXPECT_NE(r.err.find("report result 4"), std::string::npos);
  EXPECT_NE(r.err.find("Lines that must stay together are longer than a page"), std::string::npos);
  EXPECT_NE(r.err.find("report cleanup 1"), std::string::npos);
  EXPECT_EQ(read_file(s.dir.file("run.out")), "after report\n");
}

}  // namespace
