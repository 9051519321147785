// A whole session prints blocks kept together page by page: PV BLOCKTOP
// runs the OUTPUT process PV BLOCKS over PVORD's six orders on the FORM
// "FORM10" of 10 lines a page (both written here, with the frames of
// tests/data/pvprint-run.txt's kind): a heading, and for each order a
// detail image of several rows, which the report keeps on one page. The
// session leaves a print file equal to tests/data/buffer-session.prt, no
// block split over two pages; an image of 12 rows fits on no page and
// cancels the process (message 103320), its report ending there with the
// message printed.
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

// PV BLOCKS, whose detail image has `rows` rows: the order's key and text,
// then "LINE 2" to "LINE n"; PV BLOCKTOP runs it and writes "after report"
// to run.out; the FORMs "FORM10" and "FORM10NF" (the same without form
// feeds); PV BLOCKS prints on `form`.
std::string blocks_text(int rows, const std::string& form = "FORM10") {
  std::string t = output_process_text("PV BLOCKS", "desc=\"Orders in blocks\" save=0 stamp=9000,240 pcf=PVX:PVORD",
                                      {{"PRINT MODE", "3"}, {"PRINT REPORT", "49"}, {"PRINT FORM", form}});
  t += "process PVX 01 SUBR \"PV BLOCKTOP\" desc=\"Prints the blocks\" save=0 stamp=9000,241\n"
       "stmt PVX 01 SUBR \"PV BLOCKTOP\" ep=1 OUTPUT PVX \"PV BLOCKS\" \"\" N 0\n"
       "stmt PVX 01 SUBR \"PV BLOCKTOP\" ep=1 SET PVX PV-LABEL \"\" \"\" \"after report\"\n"
       "stmt PVX 01 SUBR \"PV BLOCKTOP\" ep=1 PASS PVX PV-LABEL \"\" FIELD N\n"
       "stmt PVX 01 SUBR \"PV BLOCKTOP\" ep=1 RUN \"\" \"echo $*>>~/run.out\" \"\" N 0\n"
       "stmt PVX 01 SUBR \"PV BLOCKTOP\" ep=1 END\n"
       "file FORM\n"
       "rec 0=\"FORM10    \" 10=\"Ten lines\" 120=u16:10 122=u16:30 124=u8:1 125=u8:1 126=u8:0 128=\" \"\n"
       "rec 0=\"FORM10NF  \" 10=\"Ten lines, no form feeds\" 120=u16:10 122=u16:30 124=u8:0 125=u8:0 126=u8:0 "
       "128=\" \"\n";
  const std::string frame = " 66=u8:1 67=1 68=u32:1 72=u32:1 80=u32:30 84=u8:0 85=000 88=u8:0 89=0 90=00000 "
                            "95=zero:2 97=00 99=u8:0 100=u8:0 101=00 128=u16:0 131=0 132=u32:0\n";
  const std::string key = "rec 0=u8:3 1=\"PV BLOCKS\" ";
  t += "file FRAME PVX 01\n" + key + "31=u8:5 32=u32:1 76=u32:1" + frame + key + "31=u8:0 32=u32:2 76=u32:" +
       std::to_string(rows) + frame;
  t += "file IMAGE PVX 01\n" + key + "31=u8:5 32=u32:1 36=u8:1 72=u32:1 76=u32:1 80=u32:1 84=u32:30 88=u32:32767 92=u32:32767\n" +
       key + "31=u8:0 32=u32:2 36=u8:1 72=u32:1 76=u32:1 80=u32:" + std::to_string(rows) +
       " 84=u32:30 88=u32:32767 92=u32:32767\n";
  t += "file ROW PVX 01\n" + key + "31=u8:5 32=u32:1 36=u8:1 40=u32:1 44=\"ORDERS IN BLOCKS\"\n";
  for (int r = 2; r <= rows; ++r)
    t += key + "31=u8:0 32=u32:2 36=u8:1 40=u32:" + std::to_string(r) + " 44=\"LINE " + std::to_string(r) + "\"\n";
  const std::string item = " 48=u32:0 52=u32:0 56=u8:0 59=u8:0 61=PVX 64=%s 86=u16:1 88=0 95=u8:0 129=0000 196=u32:0 "
                           "201=u8:0 202=u8:0 203=u8:0\n";
  auto item_of = [&](int col, const char* field) {
    std::string i = item;
    i.replace(i.find("%s"), 2, field);
    return key + "31=u8:0 32=u32:2 36=u8:1 40=u32:1 44=u32:" + std::to_string(col) + i;
  };
  t += "file ITEM PVX 01\n" + item_of(1, "PV-KEY") + item_of(6, "PV-TEXT");
  return t;
}

class BufferSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "rptstart-run.txt"}), "");
    ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  }
  ChildResult print(int rows, const std::string& form = "FORM10") {
    if (load_description(s, blocks_text(rows, form)) != "") return ChildResult{1, "", "PV BLOCKS not loaded"};
    return s.start("subr", "pv_blocktop", {}, "PVX");
  }
  Session s;
};

// Blocks of 3 lines under a heading line: three on the first page, three
// on each page after it (the tenth line would split the fourth block).
TEST_F(BufferSession, BlocksArePrintedPageByPage) {
  ChildResult r = print(3);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ(read_file(s.dir.file("run.out")), "after report\n");
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "");
  const std::string got = read_file(path);
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("buffer-session.prt"), got);
  EXPECT_EQ(got, read_file(golden("buffer-session.prt")));
}

// A FORM without form feeds: the report heading is still a line of its
// own, the first page's end a form feed before the first order, and no
// form feed ends the report.
TEST_F(BufferSession, AFormWithoutFormFeedsKeepsTheHeadingOnItsOwnLine) {
  ChildResult r = print(3, "FORM10NF");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "");
  const std::string got = read_file(path);
  EXPECT_EQ(got.rfind("ORDERS IN BLOCKS\r\f0001 FIRST\nLINE 2\nLINE 3\n0002 SECOND", 0), 0u) << got;
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back(), '\f') << got;
}

TEST_F(BufferSession, ABlockLongerThanAPageCancelsTheProcess) {
  ChildResult r = print(12);
  SCOPED_TRACE(r.out + r.err);
  // The report ends at the first order: its heading, no order's lines;
  // PV BLOCKTOP goes on.
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "");
  const std::string got = read_file(path);
  EXPECT_NE(got.find("ORDERS IN BLOCKS"), std::string::npos) << got;
  EXPECT_EQ(got.find("LINE"), std::string::npos) << got;
  EXPECT_EQ(got.find("0001"), std::string::npos) << got;
  // The block's form feed, then the clean-up prints the report's
  // messages on the page it began (at the report's width of 30): the
  // block's message, not the cancel's.
  EXPECT_EQ(got, "ORDERS IN BLOCKS\r\f\r\fERROR - Lines that must stay t\nogether are longer than a page");
  EXPECT_EQ(read_file(s.dir.file("run.out")), "after report\n");
}

}  // namespace
