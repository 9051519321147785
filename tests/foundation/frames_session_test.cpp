// A whole session compiles frames, images and items: kivo starts FRAMES
// (tests/data/frames-run.txt), an INPUT process with two frames, an
// image with row text and two items. The first start compiles it (the
// build log says so) and saves its EM file; the second loads that file
// without compiling: no build log, the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace {
namespace fs = std::filesystem;

class FramesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"orders-app.txt", "orders-run.txt", "frames-run.txt"})
      ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  }
  // One start of FRAMES; the build log's text ("(none)" when no compile
  // wrote one).
  std::string start(ChildResult* r) {
    const std::string log = s.dir.file("build.log");
    fs::remove(log);
    *r = s.run({"-a=0XY", "-t=input", "-p=frames", "-d=XDB"}, "KIVO_MENU=2", {{"KIVO_EM_BLD_LOG", log}});
    return fs::exists(log) ? read_file(log) : std::string("(none)");
  }
  // The EM files of "0XY" 01.
  std::vector<fs::path> em_files() const {
    std::vector<fs::path> out;
    const fs::path dir = fs::path(s.dir.path()) / "01" / "0XY" / "Em";
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
  }
  Session s;
};

std::string padded(const std::string& text, size_t n) { return text + std::string(n - text.size(), ' '); }

TEST_F(FramesSession, FirstStartCompilesAndSavesTheNextLoads) {
  ChildResult r;
  const std::string built = start(&r);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(built.find("EM Build Log for 0XY, 01, INPUT, FRAMES"), std::string::npos) << built;
  EXPECT_EQ(s.log(), "0XY/01/XDB INPUT FRAMES\n");
  std::vector<fs::path> em = em_files();
  ASSERT_EQ(em.size(), 1u);
  const std::string saved = read_file(em[0].string());
  const auto stamp = fs::last_write_time(em[0]);
  // The image's text rows (30 columns) are stored with the module.
  for (const char* row : {"   1) ADD", "   2) CHANGE", "  ENTER"})
    EXPECT_NE(saved.find(padded(row, 30)), std::string::npos) << row;

  const std::string again = start(&r);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(again, "(none)");
  EXPECT_EQ(s.log(), "0XY/01/XDB INPUT FRAMES\n");  // each session starts its usage log anew
  ASSERT_EQ(em_files(), em);
  EXPECT_EQ(fs::last_write_time(em[0]), stamp);
  EXPECT_EQ(read_file(em[0].string()), saved);
}

}  // namespace
