// A whole session prints a report image: PV IMGTOP
// (tests/data/imgreport-run.txt) runs the OUTPUT process PV IMAGE, which
// reads the order 0002; the output executor runs its detail frame once (it
// has no principal file): the image is compiled into the report over the
// module's item and characteristic records, loaded, its item bound to the
// order's text (the value edited through the conversion layer) and its
// rows written as print lines. The session leaves a print
// file equal to tests/data/image-session.prt: the image's fixed text, the
// order's text at its item's place, "ORDERS" underlined and the text
// bright as overstrikes.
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


TEST(ImageSession, TheImageIsPrintedWithItsItemsEditedValue) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt"}), "");
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("subr", "pv_imgtop", {}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos);
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "");
  const std::string got = read_file(path);
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("image-session.prt"), got);
  EXPECT_EQ(got, read_file(golden("image-session.prt")));
}

}  // namespace
