// The window manager's debug dumps: the surfaces with their windows line for
// line with handles, the windows by scope and in limbo, a surface's
// rectangles; and the dump file: named by a setting or in a private
// directory of the user's, made 0600, never written through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "screen/internal/wmdbg.h"
#include "support/tempdir.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

// What a dump writes into a stream.
template <class F>
std::string captured(F write) {
  // An unnamed temporary file takes the output, so the dump functions run against a real FILE*.
  // ASSERT macros can't be used in a function that returns a value, hence EXPECT plus an early
  // return of "".
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  write(f);
  std::fflush(f);
  std::string out;
  // A stream open for both has to be repositioned between writing and reading, and the text is
  // read back from its start.
  std::rewind(f);
  char b[512];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
  std::fclose(f);
  return out;
}

// A handle as the dumps print it: eight uppercase digits padded with zeros and no prefix, so 0x1A
// becomes "0000001A".
std::string dbg_hex(uint32_t h) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", h);
  return b;
}

// One window attached to a surface and one left unattached, with scopes 3 and 4, so the tests can
// tell a listing by surface from one of all windows.
class WmDump : public WmModelFixture {
 protected:
  void SetUp() override {
    WmModelFixture::SetUp();
    srf = wm_create_srf(0, 0, 2);
    shown = wm_new_wnd({1, 1}, {5, 10}, 3);
    limbo = wm_new_wnd({1, 1}, {2, 2}, 4);
    // Five rows by ten columns placed at (2, 3) end at row 2+5-1 = 6 and column 3+10-1 = 12, the
    // bottom right corner expected in the dumps.
    ASSERT_EQ(wm_reattach(shown, srf, {2, 3}), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so this setting would otherwise redirect the
    // dumps of later tests.
    unsetenv("KIVO_WM_DUMP");
    if (had_tmp)
      setenv("TMPDIR", old_tmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    WmModelFixture::TearDown();
  }
  // TMPDIR set to the test's own directory.
  void own_tmp() {
    const char* t = std::getenv("TMPDIR");
    had_tmp = t != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had_tmp) old_tmp = t;
    setenv("TMPDIR", dir.path().c_str(), 1);
  }
  Tsrf* srf = nullptr;
  Twnd* shown = nullptr;
  Twnd* limbo = nullptr;
  TempDir dir;
  // Kept apart from old_tmp so that a TMPDIR set to an empty string differs from one not set.
  bool had_tmp = false;
  std::string old_tmp;
};

TEST_F(WmDump, SurfacesAndWindowsStandLineForLineWithHandles) {
  const std::string out = captured([](std::FILE* f) { dbg_wm(f); });
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(out.rfind("Surfaces and Their Windows: XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n", 0), 0u) << out;
  char line[128];
  // The window count is 1, not 2, because the unattached window isn't counted; the last column is
  // the scope 2 given to wm_create_srf.
  std::snprintf(line, sizeof line, "%08X  %8d  (%4d,%4d)  (%4d,%4d)  (%4d,%4d)  %3d\n", srf->handle, 1, 21, 80, 1, 1, 0,
                0, 2);
  EXPECT_NE(out.find(std::string("TSRF      TWND_CNT   SRF_SIZE     POSITION     ORIGIN      SCOPE\n") + line),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    TWND       TOP-LEFT     BOT-RIGHT  REG_CNT  CUR_REG  LST_STAT\n    " + dbg_hex(shown->handle) +
                     "  (   2,   3)  (   6,  12)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Regions, Items and Characteristics for a Window:\n\n"), std::string::npos);
  for (const char* h : {"    TREG         SIZE       ROW  ACROSS   VIS\n", "    TITM      TREG       TOP-LEFT     BOT-RIGHT\n",
                        "    TCHR      TREG       TOP-LEFT    LENGTH  MASK\n"})
    EXPECT_NE(out.find(h), std::string::npos) << h;
  // The window in limbo belongs to no surface's list.
  EXPECT_EQ(out.find(dbg_hex(limbo->handle)), std::string::npos);
}

TEST_F(WmDump, ScopeLimboAndRectanglesGoToTheirStream) {
  const std::string scope = captured([](std::FILE* f) { dbg_scope(f); });
  EXPECT_NE(scope.find("twnd: 0x" + dbg_hex(shown->handle) + " - scope: 0003\n"), std::string::npos) << scope;
  EXPECT_NE(scope.find("twnd: 0x" + dbg_hex(limbo->handle) + " - scope: 0004\n"), std::string::npos) << scope;
  // Compared whole, so a line for the attached window would fail here.
  EXPECT_EQ(captured([](std::FILE* f) { dbg_limbo(f); }),
            "Windows In Limbo:\ntwnd: 0x" + dbg_hex(limbo->handle) + " - scope: 0004\n");
  const uint32_t h = srf->handle;
  const std::string rects = captured([h](std::FILE* f) { dbg_tsrf(h, f); });
  EXPECT_EQ(rects.rfind("Surfaces and Rectangles:\n", 0), 0u);
  EXPECT_NE(rects.find("    " + dbg_hex(shown->handle) + "  (   2,   3)  (         6,        12)  00000000     "),
            std::string::npos)
      << rects;
  // A surface that is not there: the heading only.
  EXPECT_EQ(captured([](std::FILE* f) { dbg_tsrf(0, f); }), "Surfaces and Rectangles:\n");
}

TEST_F(WmDump, TheFileIsTheSettingsOrInAPrivateDirectory) {
  own_tmp();
  std::string why;
  const std::string priv = dir.file("kivo-" + std::to_string(getuid()));
  EXPECT_EQ(wm_dump_path(&why), priv + "/twnd.log") << why;
  struct stat st {};
  // Nothing has been dumped yet, so wm_dump_path itself must have made the directory. lstat
  // doesn't follow links, so a link in its place would fail S_ISDIR.
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(dbg_wm(), 1);
  ASSERT_EQ(lstat((priv + "/twnd.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Appended, not truncated.
  ASSERT_EQ(dbg_twnd(shown->handle), 1);
  const std::string text = read_file(priv + "/twnd.log");
  EXPECT_EQ(text.rfind("Surfaces and Their Windows:", 0), 0u);
  // The first dump already holds this heading, so a last occurrence at another place than the
  // first shows that dbg_twnd added its own.
  EXPECT_NE(text.rfind("Regions, Items and Characteristics for a Window:"), text.find("Regions, Items"));
  EXPECT_EQ(dbg_twnd(0), 0);

  // TMPDIR is still set, so this also shows that the setting wins and is read anew after earlier
  // dumps.
  setenv("KIVO_WM_DUMP", dir.file("named.log").c_str(), 1);
  EXPECT_EQ(wm_dump_path(&why), dir.file("named.log"));
  ASSERT_EQ(dbg_wm(), 1);
  EXPECT_EQ(read_file(dir.file("named.log")).rfind("Surfaces and Their Windows:", 0), 0u);
}

// What someone else put in the dump's place is never written through.
TEST_F(WmDump, LinksAndOpenDirectoriesAreRefused) {
  own_tmp();
  write_file(dir.file("victim"), "keep");
  const std::string priv = dir.file("kivo-" + std::to_string(getuid()));
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer. An ASSERT that fails inside one leaves
    // only the lambda, not the test.
    void (*place)(const std::string& priv, const std::string& victim);
  } const cases[] = {
      {"the directory a link", [](const std::string& p, const std::string& v) { ASSERT_EQ(symlink(v.c_str(), p.c_str()), 0); }},
      {"the directory open to others",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         // mkdir's mode is reduced by the umask, 0777 becoming 0755 under 022; chmod sets the bits
         // exactly.
         ASSERT_EQ(chmod(p.c_str(), 0777), 0);
       }},
      {"the file a link",
       [](const std::string& p, const std::string& v) {
         // Mode 0700 leaves the link at the file as the only ground for refusal.
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         ASSERT_EQ(symlink(v.c_str(), (p + "/twnd.log").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.place(priv, dir.file("victim"));
    EXPECT_EQ(dbg_wm(), 0);
    EXPECT_EQ(read_file(dir.file("victim")), "keep");
    // The file goes first because rmdir needs an empty directory. unlink then removes priv if it
    // is a link and fails on a real directory, which falls to rmdir.
    unlink((priv + "/twnd.log").c_str());
    if (unlink(priv.c_str()) != 0) rmdir(priv.c_str());
  }
  std::string why;
  // Works only because the loop cleared priv after its last case; symlink fails on an existing
  // name.
  ASSERT_EQ(symlink(dir.file("victim").c_str(), priv.c_str()), 0);
  EXPECT_EQ(wm_dump_path(&why), "");
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
}

}  // namespace
