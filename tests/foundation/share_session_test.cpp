// A whole session shares work fields: kivo starts a SUBR that sets three
// work fields of three share categories and invokes a subprocess and a
// related process; each child PASSes the fields to a RUN that prints them.
// The printed lines show which fields each child shares with its invoker
// (the invoker's value) and which it owns (the initial value), and the
// storage log (KIVO_SAA_LOG) shows the areas each process was given; both
// are compared with tests/data/share-run-expected.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

TEST(ShareSession, ChildrenSeeTheFieldsTheyShareAndTheirOwnInitialValues) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "share-run.txt"}), "");
  std::string saa = s.dir.file("saa.log");
  ChildResult r = s.start("subr", "share_top", {{"KIVO_SAA_LOG", saa}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + read_file(saa), read_file(KIVO_SOURCE_DIR "/tests/data/share-run-expected.txt")) << r.err;
  EXPECT_EQ(fs::status(saa).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(s.log(),
            "0XY/01/XDB SUBROUTINE SHARE TOP\n"
            "0XY/01/XDB SUBROUTINE SHARE SUB\n"
            "0XY/01/XDB SUBROUTINE SHARE REL\n");
}

}  // namespace
