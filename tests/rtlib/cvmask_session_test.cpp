// A whole session translates date and number masks through the routines
// of the conversion layer as the mask editors call them
// (tests/data/cvmask-run.txt): each CALL passes the 60-character mask with
// its state word after it, and the SUBR records the routine's RETURN CODE,
// the mask and the state word it left.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(CvMaskSession, TheMaskRoutinesTranslateInPlaceAndSetTheStateWord) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "cvmask-run.txt"}), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=mask_calls", "-d=XDB"}, "KIVO_MENU=2");
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  {
    std::istringstream in(read_file(s.dir.file("mask.out")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // The routine, RETURN CODE, the mask, the state word.
  const std::vector<std::string> want = {
      "CV_XLATE_DAT_MSK 1 ~MU/\"JAN\" 1",               // a repeated month becomes a literal
      "CV_UNXLATE_DAT_MSK 1 Jan 55th, 44:03 am 1",      // the codes in the session's words
      "CV_XLATE_DAT_MSK 0 06/~5/8877 2",                // "~" in a display mask: left as it was
      "CV_XLATE_NUM_MSK 1 999,999.99cr 1",              // the CR word in its internal form
      "CV_UNXLATE_NUM_MSK 1 $999,999.99CR 1",           // and back
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
